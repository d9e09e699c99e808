/*
 * Runs a card's quick check on a worker thread and follows it in a modeless window. Start creates
 * the window and then starts the worker, which calls the checker with a Shared as its listener.
 * The listener's callbacks append lines and replace the progress under a mutex; when the check
 * returns, the worker stores the outcome and then sets ended. Every 200 ms the timer copies the
 * lines and progress out under the lock and shows them. Once ended is set, it stops polling and
 * shows the report built from the outcome. LayOut restacks the controls from their template places
 * whenever the text changes height.
 */
#include "ui/QuickCheckDlg.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/StatusText.h"
#include "platform/Thread.h"
#include "report/QuickCheckText.h"
#include "report/Units.h"
#include "res/resource.h"

namespace {

constexpr std::uintptr_t kPollTimer = 1;
constexpr unsigned kPollMilliseconds = 200;
// The bar stops short of its end until the check has ended: a search may take a round more.
constexpr std::uint64_t kMostPermilleBeforeTheEnd = 990;

}  // namespace

// Written by the worker, read by the window's timer, under mutex.
struct CQuickCheckDlg::Shared final : CardQuickCheckListener {
    // Guards doing, progress and outcome across the worker and the window's timer.
    std::mutex mutex;
    std::vector<std::string> doing;  // what the check does, line by line
    QuickCheckProgress progress;
    // Atomic so the timer can test it without the lock; it is set only after outcome is stored, so
    // a reader that sees true finds the outcome complete.
    std::atomic<bool> ended{false};
    CardQuickCheckOutcome outcome;  // the worker's until it sets ended

    // Called on the worker thread once the card is off its mount point; the line names both the
    // mount point and the device.
    void Unmounted(const CardPartition& partition) override {
        const std::lock_guard<std::mutex> lock(mutex);
        doing.push_back("已卸载 " + partition.mountPoint + "，正在快速检测 " +
                        partition.devicePath + "，约一分钟，请勿拔卡，检测完会重新挂载。");
    }
    // Appends the put-back lines of an interrupted earlier check, in order, after any lines
    // already there.
    void EarlierCheckPutBack(const RestoreOutcome& restored) override {
        const std::lock_guard<std::mutex> lock(mutex);
        for (std::string& line : EarlierRestoreLines(restored)) doing.push_back(std::move(line));
    }
    // Replaces the progress as a whole: the timer shows only the latest, never the steps in
    // between.
    void Progressed(const QuickCheckProgress& now) override {
        const std::lock_guard<std::mutex> lock(mutex);
        progress = now;
    }
};

BEGIN_MESSAGE_MAP(CQuickCheckDlg, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

CQuickCheckDlg::CQuickCheckDlg(CWnd* parent) : CDialog(IDD_QUICK_CHECK, parent) {}

CQuickCheckDlg::~CQuickCheckDlg() = default;

void CQuickCheckDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_QUICK_PROGRESS, m_progress);
}

bool CQuickCheckDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Captured before LayOut moves anything, so every later layout starts from the template's own
    // places and spacing.
    m_template = {GetDlgItemRect(IDC_QUICK_ANSWER), GetDlgItemRect(IDC_QUICK_PROGRESS_TEXT),
                  GetDlgItemRect(IDC_QUICK_PROGRESS), GetDlgItemRect(IDOK)};
    CRect client;
    GetClientRect(&client);
    // The space under the button, kept when LayOut resizes the window.
    m_template.bottomMargin = client.bottom - m_template.close.bottom;
    // The bar counts in permille: 0 to 1000.
    m_progress.SetRange32(0, 1000);
    m_answerShown = "正在快速检测 " + m_mountPoint + "：要先卸载它，检测约一分钟。";
    SetDlgItemText(IDC_QUICK_ANSWER, m_answerShown);
    SetDlgItemText(IDC_QUICK_PROGRESS_TEXT, "准备中…");
    LayOut();
    return true;
}

// The mount point is stored before Create because OnInitDialog reads it for the first line. The
// worker captures only the shared state, the mount point and the checker, never the window, so it
// can outlive the window.
bool CQuickCheckDlg::Start(const std::string& mountPoint, Checker check) {
    m_mountPoint = mountPoint;
    if (!Create()) return false;
    auto shared = std::make_shared<Shared>();
    const bool started = StartWorkerThread([shared, mountPoint, check = std::move(check)] {
        CardQuickCheckOutcome outcome = check(mountPoint, *shared);
        {
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->outcome = std::move(outcome);
        }
        // Set after the outcome is stored, so the timer never reports a half-written outcome.
        shared->ended = true;
    });
    // With no worker, m_shared stays null: Running stays false and no timer is set.
    if (!started) return false;
    m_shared = std::move(shared);
    SetTimer(kPollTimer, kPollMilliseconds, nullptr);
    return true;
}

// False before Start, after a failed start, and once the worker has set ended.
bool CQuickCheckDlg::Running() const {
    return m_shared && !m_shared->ended;
}

void CQuickCheckDlg::OnTimer(std::uintptr_t id) {
    // Other timers, or a tick before any check has started, go to the base handler.
    if (id != kPollTimer || !m_shared) {
        CDialog::OnTimer(id);
        return;
    }
    if (m_shared->ended) {
        KillTimer(kPollTimer);
        ShowReport();
    } else {
        ShowProgress();
    }
}

// Copies under the lock and updates the controls after releasing it, so the worker's callbacks
// never wait on window work.
void CQuickCheckDlg::ShowProgress() {
    // Static controls break their lines at CR LF, as on Windows.
    std::string answer;
    QuickCheckProgress progress;
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        answer = JoinLines(m_shared->doing, "\r\n");
        progress = m_shared->progress;
    }
    // An empty list keeps the opening text, and the layout is redone only when the text has
    // changed.
    if (!answer.empty() && answer != m_answerShown) {
        m_answerShown = answer;
        SetDlgItemText(IDC_QUICK_ANSWER, answer);
        LayOut();
    }
    // A zero typical size means no progress has come yet, and it also keeps the division below
    // from dividing by zero.
    if (progress.typicalBytes == 0) return;
    SetDlgItemText(IDC_QUICK_PROGRESS_TEXT,
                   (progress.puttingBack ? "正在恢复卡上被改写的地方，已读写 " : "已读写 ") +
                       DataAmountText(progress.bytesMoved));
    // For example, 3 GB moved of a typical 4 GB gives 750; 5 GB of 4 GB gives 1250, which is held
    // at 990 until the check ends.
    m_progress.SetPos(static_cast<int>(
        std::min(kMostPermilleBeforeTheEnd, progress.bytesMoved * 1000 / progress.typicalBytes)));
}

// Reads the outcome without the lock: once ended is set, the worker no longer writes it.
void CQuickCheckDlg::ShowReport() {
    const CardQuickCheckOutcome& outcome = m_shared->outcome;
    std::vector<std::string> lines;
    if (!outcome.refusal.empty()) {
        lines.push_back("快速检测没有进行：" + outcome.refusal + "。");
        lines.push_back(
            "卡上什么都没有改动；完整检测（写入数据、弹出再插回、数据检验）仍然可以用。");
    } else {
        for (const RestoreOutcome& earlier : outcome.earlier)
            for (std::string& line : EarlierRestoreLines(earlier)) lines.push_back(std::move(line));
        // When putting back an earlier check failed, the answer's lines are left out and only the
        // put-back lines and the remount line follow.
        if (!outcome.earlierFailed)
            for (std::string& line : QuickCheckLines(outcome.answer))
                lines.push_back(std::move(line));
        lines.push_back(outcome.mountAgainFailure.empty()
                            ? "已重新挂载到 " + outcome.mountPoint + "。"
                            : outcome.mountAgainFailure);
    }
    // Set before LayOut, so the layout skips the progress row.
    m_ended = true;
    m_reportText = JoinLines(lines, "\r\n");
    m_answerShown = m_reportText;
    SetDlgItemText(IDC_QUICK_ANSWER, m_reportText);
    GetDlgItem(IDC_QUICK_PROGRESS_TEXT)->ShowWindow(false);
    m_progress.ShowWindow(false);
    LayOut();
    // Brings the window back if it was closed, which only hid it, so the report is seen.
    ShowAgain();
}

void CQuickCheckDlg::LayOut() {
    const TemplatePlaces& at = m_template;
    // For example, an answer ending at 40 with the progress text starting at 48 gives a gap of 8,
    // which is kept between every stacked part.
    const int gap = at.progressText.top - at.answer.bottom;
    int top = at.answer.top;
    const auto place = [&](int id, const CRect& shape, int height) {
        MoveDlgItem(id, CRect(shape.left, top, shape.right, top + height));
        top += height + gap;
    };
    // The answer takes at least its template height and grows to the height its wrapped text
    // needs.
    place(IDC_QUICK_ANSWER, at.answer,
          std::max(at.answer.Height(), GetDlgItemTextHeight(IDC_QUICK_ANSWER, at.answer.Width())));
    if (!m_ended) {
        place(IDC_QUICK_PROGRESS_TEXT, at.progressText, at.progressText.Height());
        place(IDC_QUICK_PROGRESS, at.progress, at.progress.Height());
    }
    // The last place added one gap too many; that gap is taken back, and the template's spacing
    // between the bar and the button is added instead. With the progress row skipped, the button
    // then sits that same distance below the answer.
    const int buttonTop = top - gap + (at.close.top - at.progress.bottom);
    MoveDlgItem(IDOK,
                CRect(at.close.left, buttonTop, at.close.right, buttonTop + at.close.Height()));
    CRect client;
    GetClientRect(&client);
    // Keeps the width and fits the height to the button plus the template's bottom margin.
    SetClientSize(client.Width(), buttonTop + at.close.Height() + at.bottomMargin);
    Invalidate();
}
