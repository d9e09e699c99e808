// CReportDlg: the report window, template IDD_REPORT. While a card test runs it follows it: the
// answer so far at the top in plain words, the running pass with a progress bar, its speed and
// the time left, the speed chart stretch by stretch and the map as the full read reads. Once the
// test is over it shows what it found: a one-line summary and the verdict, why the write pass
// ended, the estimated real capacity and safe size (or why there is none), the map of the test
// data in writing order with its legend, the write and read speeds along the card, the speed
// classes, and saves it all as an SVG picture. On request it measures random reads and writes
// (the application classes) on the medium and adds them. OK, Esc and the close box close it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/SessionProgress.h"
#include "report/CardReport.h"
#include "window/Controls.h"
#include "window/Dialog.h"

class CReportDlg : public CDialog {
  public:
    // Measures random reads and writes on the tested medium, on a worker thread; returns early
    // once stop is set.
    using IopsMeasurer = std::function<IopsResult(const std::atomic<int>& stop)>;

    // The report of a finished test. Without a measurer the random reads and writes cannot be
    // asked for.
    explicit CReportDlg(CardReport report, CWnd* parent = nullptr, IopsMeasurer measureIops = {});
    // A window that follows a test from its start; it shows what ShowProgress gives it.
    explicit CReportDlg(CWnd* parent);

    // While the test runs: the answer so far, the running pass, the speeds and the map as far as
    // the passes have logged them.
    void ShowProgress(const SessionProgress& progress, const SessionSnapshot& snapshot,
                      const FindingsSoFar& findings);
    // The test is over: the window shows its report from now on.
    void ShowFinished(CardReport report, IopsMeasurer measureIops);
    bool Finished() const { return m_finished; }

    // The report, with the random reads and writes once they were measured.
    const CardReport& Report() const { return m_report; }

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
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

    void ShowReportTexts();
    void ShowFindings();
    // Stacks the texts at the heights they take (the progress row while the test runs, the
    // findings once they are in) and the map, the chart and the buttons below them, and fits the
    // window's height to the whole.
    void LayOut();
    void TakeIopsResult();
    // Closing stops a measurement that still runs and waits a moment for it to end.
    void StopMeasuring();

    // The controls as the template places them: the layout keeps their widths, heights of the
    // map, the chart and the buttons, and the gaps between them.
    struct TemplatePlaces {
        CRect verdict, progressText, progress, findings, map, chart, iops, save, close;
        int bottomMargin = 0;
    };
    TemplatePlaces m_template;

    CardReport m_report;
    bool m_finished = true;
    // While the test runs: how far the full read has read, for the map.
    std::uint64_t m_blocksReadSoFar = 0;
    std::string m_answerShown;
    std::string m_passLineShown;
    CProgressCtrl m_progress;
    IopsMeasurer m_measureIops;
    std::shared_ptr<IopsRun> m_iopsRun;
    std::string m_iopsButtonText;  // shown again once a measurement has ended
};
