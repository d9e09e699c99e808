// CReportDlg: the report window, template IDD_REPORT. Shows what a finished card test found: the
// verdict, why the write pass ended, the estimated real capacity and safe size (or why there is
// none), the map of the test data in writing order with its legend, the write and read speeds
// along the card, and saves it all as an SVG picture. OK, Esc and the close box close it.
#pragma once

#include "report/CardReport.h"
#include "window/Dialog.h"

class CReportDlg : public CDialog {
  public:
    explicit CReportDlg(CardReport report, CWnd* parent = nullptr);

    const CardReport& Report() const { return m_report; }

  protected:
    bool OnInitDialog() override;
    void OnPaint();
    void OnSave();

    DECLARE_MESSAGE_MAP()

  private:
    CardReport m_report;
};
