// CReportDlg: the report window, template IDD_REPORT. Shows what a finished card test found: the
// verdict, why the write pass ended, the estimated real capacity and safe size (or why there is
// none), the map of the test data in writing order with its legend, the write and read speeds
// along the card, the speed classes, and saves it all as an SVG picture. On request it measures
// random reads and writes (the application classes) on the medium and adds them. OK, Esc and the
// close box close it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "report/CardReport.h"
#include "window/Dialog.h"

class CReportDlg : public CDialog {
  public:
    // Measures random reads and writes on the tested medium, on a worker thread; returns early
    // once stop is set.
    using IopsMeasurer = std::function<IopsResult(const std::atomic<int>& stop)>;

    // Without a measurer the random reads and writes cannot be asked for.
    explicit CReportDlg(CardReport report, CWnd* parent = nullptr, IopsMeasurer measureIops = {});

    // The report, with the random reads and writes once they were measured.
    const CardReport& Report() const { return m_report; }

  protected:
    bool OnInitDialog() override;
    void OnPaint();
    void OnSave();
    void OnMeasureIops();
    void OnTimer(std::uintptr_t id);
    void OnOK() override;
    void OnCancel() override;

    DECLARE_MESSAGE_MAP()

  private:
    // What the worker and the window share: the worker may outlive a window that stopped waiting.
    struct IopsRun {
        std::atomic<int> stop{0};
        std::atomic<bool> ended{false};
        IopsResult result;  // the worker's until it sets ended
    };

    void ShowFindings();
    // Stacks the texts at the heights they take and the map, the chart and the buttons below
    // them, and fits the window's height to the whole.
    void LayOut();
    void TakeIopsResult();
    // Closing stops a measurement that still runs and waits a moment for it to end.
    void StopMeasuring();

    // The controls as the template places them: the layout keeps their widths, heights of the
    // map, the chart and the buttons, and the gaps between them.
    struct TemplatePlaces {
        CRect verdict, findings, map, chart, iops, save, close;
        int bottomMargin = 0;
    };
    TemplatePlaces m_template;

    CardReport m_report;
    IopsMeasurer m_measureIops;
    std::shared_ptr<IopsRun> m_iopsRun;
    std::string m_iopsButtonText;  // shown again once a measurement has ended
};
