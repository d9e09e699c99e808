/*
 * Shows a card test's report, either following a test live or holding a finished one. While
 * m_finished is false, ShowProgress takes the status lines, the pass line with its permille bar,
 * and the findings so far, and repaints the map and speed chart as they grow. ShowFinished then
 * puts in the final report and the random read/write measurer, and the findings text replaces the
 * progress row. LayOut stacks the controls from places captured in OnInitDialog. The measure
 * button runs the measurer on a worker thread polled by a timer, and Save writes the report as
 * SVG.
 */
#include "ui/ReportDlg.h"

#include <optional>
#include <string>
#include <utility>

#include "engine/StatusText.h"
#include "platform/Thread.h"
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
constexpr std::uintptr_t kIopsTimer = 1;
constexpr unsigned kIopsPollMilliseconds = 200;
// How long closing waits for a stopped measurement to remove its file.
constexpr unsigned kStopWaitMilliseconds = 5000;

// Inside a group box: below its caption, off its frame.
CRect InsideGroupBox(const CRect& box, int captionHeight) {
    // For example, a box at (0,0)–(200,100) with a 12-pixel caption gives (8,16)–(192,94).
    return CRect(box.left + 8, box.top + captionHeight + 4, box.right - 8, box.bottom - 6);
}

}  // namespace

BEGIN_MESSAGE_MAP(CReportDlg, CDialog)
    ON_WM_PAINT()
    ON_BN_CLICKED(IDC_REPORT_SAVE, &CReportDlg::OnSave)
    ON_BN_CLICKED(IDC_REPORT_IOPS, &CReportDlg::OnMeasureIops)
    ON_WM_TIMER()
END_MESSAGE_MAP()

CReportDlg::CReportDlg(CardReport report, CWnd* parent, IopsMeasurer measureIops)
    : CDialog(IDD_REPORT, parent),
      m_report(std::move(report)),
      m_measureIops(std::move(measureIops)) {}

// The window that follows a test: unfinished, with no report or measurer until ShowFinished.
CReportDlg::CReportDlg(CWnd* parent) : CDialog(IDD_REPORT, parent), m_finished(false) {}

void CReportDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_REPORT_PROGRESS, m_progress);
}

bool CReportDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Captured before any move, so every LayOut starts from the template's places and spacing.
    m_template = {GetDlgItemRect(IDC_REPORT_VERDICT),
                  GetDlgItemRect(IDC_REPORT_PROGRESS_TEXT),
                  GetDlgItemRect(IDC_REPORT_PROGRESS),
                  GetDlgItemRect(IDC_REPORT_FINDINGS),
                  GetDlgItemRect(IDC_REPORT_MAP),
                  GetDlgItemRect(IDC_REPORT_CHART),
                  GetDlgItemRect(IDC_REPORT_IOPS),
                  GetDlgItemRect(IDC_REPORT_SAVE),
                  GetDlgItemRect(IDOK)};
    CRect client;
    GetClientRect(&client);
    // The space under the bottom buttons, kept when LayOut resizes the window.
    m_template.bottomMargin = client.bottom - m_template.close.bottom;
    m_progress.SetRange32(0, 1000);
    // A report that finished before the window was created is shown at once; otherwise both
    // buttons wait for the verdict and the findings text stays hidden.
    if (m_finished) {
        ShowReportTexts();
    } else {
        GetDlgItem(IDC_REPORT_IOPS)->EnableWindow(false);
        GetDlgItem(IDC_REPORT_SAVE)->EnableWindow(false);
        GetDlgItem(IDC_REPORT_FINDINGS)->ShowWindow(false);
        LayOut();
    }
    return true;
}

void CReportDlg::ShowProgress(const SessionProgress& progress, const SessionSnapshot& snapshot,
                              const FindingsSoFar& findings) {
    // Once the verdict is in, the report itself comes; until then the last answer stays.
    if (m_finished || !m_hWnd || (snapshot.phase == SessionPhase::done && !snapshot.interrupted))
        return;
    // Static controls break their lines at CR LF, as on Windows.
    const std::string answer = JoinLines(progress.answer, "\r\n");
    // A changed answer may wrap to another height, so it needs a full layout, not just a repaint.
    const bool reflow = answer != m_answerShown;
    if (reflow) {
        m_answerShown = answer;
        SetDlgItemText(IDC_REPORT_VERDICT, answer);
    }
    // Between the passes the last line and bar stay.
    if (!progress.passLine.empty() && progress.passLine != m_passLineShown) {
        m_passLineShown = progress.passLine;
        SetDlgItemText(IDC_REPORT_PROGRESS_TEXT, progress.passLine);
        // A pass with no permille yet sets the bar to 0.
        m_progress.SetPos(progress.permille ? static_cast<int>(*progress.permille) : 0);
    }
    // Growth is judged by the counts alone, so a tick that brings nothing new repaints nothing.
    const bool grown = findings.writeSpeeds.size() != m_report.writeSpeeds.size() ||
                       findings.readSpeeds.size() != m_report.readSpeeds.size() ||
                       snapshot.fullReadBlocks != m_blocksReadSoFar ||
                       snapshot.writtenBlocks != m_report.writtenBlocks;
    if (grown) {
        m_report.writtenBlocks = snapshot.writtenBlocks;
        m_report.writeSpeeds = findings.writeSpeeds;
        m_report.readSpeeds = findings.readSpeeds;
        // The map and class blocks are copied only with a growth, since they change along with the
        // counts tested above.
        m_report.map = findings.map;
        m_report.mapGranuleBlocks = findings.mapGranuleBlocks;
        m_report.classBlocks = findings.classBlocks;
        m_blocksReadSoFar = snapshot.fullReadBlocks;
    }
    // LayOut already invalidates the window, so the repaint alone is needed only when the text
    // kept its height.
    if (reflow) {
        LayOut();
    } else if (grown) {
        Invalidate();
    }
}

void CReportDlg::ShowFinished(CardReport report, IopsMeasurer measureIops) {
    m_report = std::move(report);
    m_measureIops = std::move(measureIops);
    m_finished = true;
    // Without a window yet, OnInitDialog shows the texts, since m_finished is already set.
    if (m_hWnd) ShowReportTexts();
}

void CReportDlg::ShowReportTexts() {
    TextLines top{FormatVerdictSummary(m_report)};
    top.insert(top.end(), m_report.verdictLines.begin(), m_report.verdictLines.end());
    SetDlgItemText(IDC_REPORT_VERDICT, JoinLines(top, "\r\n"));
    GetDlgItem(IDC_REPORT_PROGRESS_TEXT)->ShowWindow(false);
    m_progress.ShowWindow(false);
    GetDlgItem(IDC_REPORT_FINDINGS)->ShowWindow(true);
    // The measure button needs a measurer and no run under way; Save waits while a measurement
    // runs.
    GetDlgItem(IDC_REPORT_IOPS)->EnableWindow(static_cast<bool>(m_measureIops) && !m_iopsRun);
    GetDlgItem(IDC_REPORT_SAVE)->EnableWindow(!m_iopsRun);
    ShowFindings();
}

void CReportDlg::ShowFindings() {
    SetDlgItemText(IDC_REPORT_FINDINGS, JoinLines(FormatFindingLines(m_report), "\r\n"));
    LayOut();
}

void CReportDlg::LayOut() {
    const TemplatePlaces& at = m_template;
    const int gap = at.progressText.top - at.verdict.bottom;
    int top = at.verdict.top;
    // Each part at top, as wide and (unless given) as high as the template makes it.
    const auto place = [&](int id, const CRect& shape, int height) {
        MoveDlgItem(id, CRect(shape.left, top, shape.right, top + height));
        top += height + gap;
    };
    // The verdict takes exactly the height its wrapped text needs, with no template minimum.
    place(IDC_REPORT_VERDICT, at.verdict,
          GetDlgItemTextHeight(IDC_REPORT_VERDICT, at.verdict.Width()));
    if (!m_finished) {
        place(IDC_REPORT_PROGRESS_TEXT, at.progressText, at.progressText.Height());
        place(IDC_REPORT_PROGRESS, at.progress, at.progress.Height());
    } else {
        place(IDC_REPORT_FINDINGS, at.findings,
              GetDlgItemTextHeight(IDC_REPORT_FINDINGS, at.findings.Width()));
    }
    place(IDC_REPORT_MAP, at.map, at.map.Height());
    place(IDC_REPORT_CHART, at.chart, at.chart.Height());
    // Takes back the extra gap after the chart and adds the template's spacing between the chart
    // and the buttons; all three buttons share that top.
    const int buttonsTop = top - gap + (at.close.top - at.chart.bottom);
    for (const auto& [id, shape] : {std::pair{IDC_REPORT_IOPS, at.iops},
                                    std::pair{IDC_REPORT_SAVE, at.save}, std::pair{IDOK, at.close}})
        MoveDlgItem(id, CRect(shape.left, buttonsTop, shape.right, buttonsTop + shape.Height()));
    CRect client;
    GetClientRect(&client);
    // Keeps the width and fits the height to the buttons plus the template's bottom margin.
    SetClientSize(client.Width(), buttonsTop + at.close.Height() + at.bottomMargin);
    Invalidate();
}

void CReportDlg::OnMeasureIops() {
    // Does nothing without a measurer or while a run is under way, so a double click starts only
    // one run.
    if (!m_measureIops || m_iopsRun) return;
    auto run = std::make_shared<IopsRun>();
    IopsMeasurer measure = m_measureIops;
    // The worker holds its own copies of the run and the measurer, never the window, so it can
    // finish after the window is gone.
    const bool started = StartWorkerThread([run, measure] {
        run->result = measure(run->stop);
        run->ended = true;
    });
    if (!started) {
        MessageBox("无法启动测试线程，没有测随机读写。", {}, MessageBoxButtons::ok,
                   MessageBoxIcon::error);
        return;
    }
    m_iopsRun = std::move(run);
    // The button's text is saved so TakeIopsResult can restore it after showing the progress text.
    m_iopsButtonText = GetDlgItem(IDC_REPORT_IOPS)->GetWindowText();
    GetDlgItem(IDC_REPORT_IOPS)->EnableWindow(false);
    GetDlgItem(IDC_REPORT_SAVE)->EnableWindow(false);
    SetDlgItemText(IDC_REPORT_IOPS, "正在测随机读写…");
    SetTimer(kIopsTimer, kIopsPollMilliseconds, nullptr);
}

void CReportDlg::OnTimer(std::uintptr_t id) {
    if (id != kIopsTimer) {
        CDialog::OnTimer(id);
        return;
    }
    // Until the worker sets ended, ticks do nothing.
    if (m_iopsRun && m_iopsRun->ended) TakeIopsResult();
}

void CReportDlg::TakeIopsResult() {
    KillTimer(kIopsTimer);
    // Read only after ended is set, when the worker has finished writing the result.
    m_report.iops = m_iopsRun->result;
    m_iopsRun.reset();
    ShowFindings();
    SetDlgItemText(IDC_REPORT_IOPS, m_iopsButtonText);
    GetDlgItem(IDC_REPORT_IOPS)->EnableWindow(true);
    GetDlgItem(IDC_REPORT_SAVE)->EnableWindow(true);
}

void CReportDlg::StopMeasuring() {
    if (!m_iopsRun) return;
    // Asks the measurer to stop, then polls every 50 ms for at most 5000 ms, that is 100 sleeps.
    // The run is dropped either way, and a worker still running keeps its own share of it.
    m_iopsRun->stop = 1;
    for (unsigned waited = 0; !m_iopsRun->ended && waited < kStopWaitMilliseconds; waited += 50)
        SleepMilliseconds(50);
    KillTimer(kIopsTimer);
    m_iopsRun.reset();
}

void CReportDlg::OnOK() {
    // A window that follows the test only hides: its measurement may go on meanwhile.
    if (!IsModeless()) StopMeasuring();
    CDialog::OnOK();
}

void CReportDlg::OnCancel() {
    if (!IsModeless()) StopMeasuring();
    CDialog::OnCancel();
}

void CReportDlg::OnPaint() {
    CPaintDC dc(this);
    // The group box caption's height is taken from one glyph of the dialog's text, so the map and
    // chart sit below the caption.
    const int captionHeight = dc.GetTextExtent("测").cy;
    PaintReportMap(dc, InsideGroupBox(GetDlgItemRect(IDC_REPORT_MAP), captionHeight), m_report,
                   m_finished ? std::nullopt : std::optional<std::uint64_t>(m_blocksReadSoFar));
    PaintSpeedChart(dc, InsideGroupBox(GetDlgItemRect(IDC_REPORT_CHART), captionHeight), m_report);
}

void CReportDlg::OnSave() {
    const std::optional<std::string> path =
        AskSaveFilePath(this, SaveFileRequest{.title = "保存检测报告",
                                              .suggestedName = kSuggestedName,
                                              .filterName = "SVG 图片",
                                              .pattern = "*.svg"});
    // A cancelled file dialog returns nothing and saves nothing.
    if (!path) return;
    // An empty reason means the file was written; otherwise the reason is shown with the path.
    if (const std::string why = WriteSvgReport(m_report, *path); !why.empty())
        MessageBox("无法写入 " + *path + "（" + why + "），报告没有保存。", {},
                   MessageBoxButtons::ok, MessageBoxIcon::error);
}
