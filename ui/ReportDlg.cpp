#include "ui/ReportDlg.h"

#include <optional>
#include <string>

#include "engine/StatusText.h"
#include "report/ReportText.h"
#include "report/SvgReport.h"
#include "res/resource.h"
#include "ui/ReportMapPainter.h"
#include "ui/SpeedChartPainter.h"
#include "window/DC.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"

namespace {

constexpr char kSuggestedName[] = "检测报告.svg";

// Inside a group box: below its caption, off its frame.
CRect InsideGroupBox(const CRect& box, int captionHeight) {
    return CRect(box.left + 8, box.top + captionHeight + 4, box.right - 8, box.bottom - 6);
}

}  // namespace

BEGIN_MESSAGE_MAP(CReportDlg, CDialog)
    ON_WM_PAINT()
    ON_BN_CLICKED(IDC_REPORT_SAVE, &CReportDlg::OnSave)
END_MESSAGE_MAP()

CReportDlg::CReportDlg(CardReport report, CWnd* parent)
    : CDialog(IDD_REPORT, parent), m_report(std::move(report)) {}

bool CReportDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Static controls break their lines at CR LF, as on Windows.
    SetDlgItemText(IDC_REPORT_VERDICT, JoinLines(m_report.verdictLines, "\r\n"));
    SetDlgItemText(IDC_REPORT_FINDINGS, JoinLines(FormatFindingLines(m_report), "\r\n"));
    return true;
}

void CReportDlg::OnPaint() {
    CPaintDC dc(this);
    const int captionHeight = dc.GetTextExtent("测").cy;
    PaintReportMap(dc, InsideGroupBox(GetDlgItemRect(IDC_REPORT_MAP), captionHeight), m_report);
    PaintSpeedChart(dc, InsideGroupBox(GetDlgItemRect(IDC_REPORT_CHART), captionHeight), m_report);
}

void CReportDlg::OnSave() {
    const std::optional<std::string> path =
        AskSaveFilePath(this, SaveFileRequest{.title = "保存检测报告",
                                              .suggestedName = kSuggestedName,
                                              .filterName = "SVG 图片",
                                              .pattern = "*.svg"});
    if (!path) return;
    if (!WriteSvgReport(m_report, *path))
        MessageBox("无法写入 " + *path + "，报告没有保存。", {}, MessageBoxButtons::ok,
                   MessageBoxIcon::error);
}
