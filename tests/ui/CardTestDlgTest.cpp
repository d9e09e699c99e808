// The main dialog through whole card tests on simulated cards, driven by synthesised input: its
// states row by row, Enter as the write button, the confirmation before the verify pass, a drive
// chosen between the passes, the final written size, an empty drive list, the About entry, a
// failing handler, closing during either pass, a verify pass confirmed while the write worker
// is still finishing, and the quick check from the system menu.
#include "ui/CardTestDlg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/StatusText.h"
#include "engine/TestFiles.h"
#include "engine/quick/QuickCheck.h"
#include "report/CardReport.h"
#include "res/resource.h"
#include "sim/SimulatedMedium.h"
#include "sim/SimulatedRawDevice.h"
#include "tests/ui/support/MainDialogView.h"
#include "tests/ui/support/WatchedMedium.h"
#include "tests/window/gtk/support/GtkTestSupport.h"
#include "window/Dialog.h"
#include "window/MessageBox.h"
#include "window/Messages.h"
#include "window/WinApp.h"
#include "window/gtk/GtkBackend.h"

using namespace gtk_test;

namespace {

// Sizes are given in MiB; the status shows them in G, 1024 MiB to the G, to two decimals, so 21
// MiB (0.0205) shows as 0.02G and 8 MiB (0.0078) as 0.01G.
constexpr std::uint64_t MiB = 1024 * 1024;
constexpr char kRoot[] = "sim:/";
// The first file the write pass creates on kRoot; tests read its size to see where writing
// stopped, and look for it to see whether the clean-up ran.
constexpr char kTest0[] = "sim:/test0.vexlorn";
// Compared in full with the confirmation box that comes before each verify pass.
constexpr char kReinsertQuestionText[] = "确认优盘/TF卡/SD卡弹出过并插回来了吗？";

using Disposition = FileSystem::Disposition;

// The vector is captured by value, so the lister returns the same roots on every call, however
// long the dialog keeps it.
CCardTestDlg::DriveLister Drives(std::vector<std::string> roots) {
    return [roots] { return roots; };
}

// A row of the state table; the drive list stays enabled in every state.
MainDialogView View(bool writeEnabled, const char* writeCaption, bool verifyEnabled,
                    std::string status) {
    // The designated initialisers follow MainDialogView's declared order; listEnabled is fixed to
    // true.
    return MainDialogView{.writeEnabled = writeEnabled,
                          .writeCaption = writeCaption,
                          .verifyEnabled = verifyEnabled,
                          .listEnabled = true,
                          .status = std::move(status)};
}

// The state before any pass: write enabled under its write caption, verify disabled, the
// template's status text.
const MainDialogView kReady = View(true, kWriteCaption, false, kTemplateStatus);

// The report is the report window's to show; these tests look at the main dialog alone.
const CCardTestDlg::ReportShower kReportUnshown = [](CCardTestDlg&, const CardReport&) {};

GtkWidget* Window(const CDialog& dialog) {
    return WidgetOf(dialog.m_hWnd);
}

// Clicks a control, each click later than the one before (so no two make a double click).
void Press(GtkWidget* control) {
    // The time is static, shared by every test in the process, and grows by 1000 on each click, so
    // no two clicks are close enough in time to be taken as a double click.
    static guint32 time = 100000;
    time += 1000;
    Click(control, time);
}

// True only while the dialog's modal loop runs; the tests use it to show that a key or a close
// left the dialog open.
bool ModalLoopRunning(const CDialog& dialog) {
    return dialog.m_hWnd && g_main_loop_is_running(dialog.m_hWnd->dialog->modalLoop);
}

// Waits inside the modal loop until the dialog is on the screen.
::testing::AssertionResult Mapped(const CDialog& dialog) {
    // PumpUntil handles pending events until the condition holds or it gives up, so the dialog
    // comes onto the screen through the modal loop's own processing.
    if (PumpUntil([&] { return gtk_widget_get_mapped(Window(dialog)); })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the dialog was never shown";
}

// Lets a few status ticks pass (each 100 ms).
void LetTicksPass() {
    // The condition never holds, so the pump runs the full 350 ms, three ticks of the status
    // timer, long enough for any late update to show.
    PumpUntil([] { return false; }, std::chrono::milliseconds(350));
}

class CardTestDlgTest : public ::testing::Test {
  protected:
    // Each test starts the window system before it builds a dialog.
    void SetUp() override { StartWindowSystem(); }
};

}  // namespace

// Walks one card test through each row of the main dialog's state table: ready, writing, stopped
// by the user, verifying and the verdict, comparing buttons, captions and status at each.
TEST_F(CardTestDlgTest, StateTableRowByRowWhenTheUserStopsTheWritePass) {
    // No real size is given, so the card keeps all 32 MiB it announces.
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 32 * MiB}});
    // The dialog is given the watching wrapper, so holds, opened names, workers and removals are
    // seen; the card itself is read directly for file sizes and names.
    WatchedMedium medium(card);
    // The write worker waits before its first block past 21 MiB, its read back before the first
    // block past 6 MiB: the states in between hold still while they are looked at.
    medium.HoldWritesAfter(21 * MiB);
    MessageBoxAnswers confirming(IDOK);
    // Two drives are listed; the first is selected at the start and is the one written.
    CCardTestDlg dialog(medium, Drives({kRoot, "sim2:/"}), kReportUnshown);
    RunDialog(dialog, [&] {
        ASSERT_TRUE(Mapped(dialog));
        GtkWidget* write = ControlWidget(dialog, IDOK);
        GtkWidget* verify = ControlWidget(dialog, IDC_VERIFY);

        // Ready.
        EXPECT_TRUE(ComesToShow(dialog, kReady));
        // The write button is the default one and has the focus, which is what lets Enter act as
        // it in later tests.
        EXPECT_TRUE(gtk_widget_has_default(write));
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(Window(dialog))), write);
        EXPECT_EQ(DriveListItems(dialog), (std::vector<std::string>{kRoot, "sim2:/"}));
        EXPECT_EQ(DriveListSelection(dialog), 0);
        LetTicksPass();
        EXPECT_EQ(ViewOf(dialog), kReady) << "no pass runs: the template text stays";

        // Writing, after the first press.
        Press(write);
        // The writer is parked at its hold, so the status timer has a fixed size to show.
        ASSERT_TRUE(PumpUntil([&] { return medium.Holding(); }));
        EXPECT_TRUE(ComesToShow(dialog, View(true, kStopCaption, false, "已写入数据大小：0.02G")))
            << "Writing";

        // Write ended, by the user's stop.
        const MainDialogView writeEnded = View(false, kWriteCaption, true, "已写入数据大小：0.02G");
        // A second press on the same button, now under the stop caption, is the stop.
        Press(write);
        EXPECT_TRUE(ComesToShow(dialog, writeEnded)) << "Write ended";
        // m_bWriteDone is still 0 because the worker is still held: the button changes came from
        // the stop handler, not from the worker's end.
        EXPECT_EQ(dialog.Run().m_bWriteDone, 0u) << "the dialog changed the buttons itself";
        // The worker finishes the block in hand and ends; its end repeats the same changes.
        medium.Release();
        // Once the writer has gone, PumpPending delivers its posted end before the view is
        // compared again.
        ASSERT_TRUE(PumpUntil([&] { return medium.WorkersEnded() == 1; }));
        PumpPending();
        LetTicksPass();
        EXPECT_EQ(ViewOf(dialog), writeEnded) << "Write ended, after the worker's end";
        // The file ends just after the block the writer held, far short of the 32 MiB announced.
        EXPECT_EQ(card.FileSize(kTest0), 21 * MiB + 256);

        // Verifying, after the confirmation.
        medium.HoldReadsAfter(6 * MiB + 256);
        // MessageBoxAnswers answers the confirmation with IDOK, so the pass starts at once.
        Press(verify);
        ASSERT_TRUE(PumpUntil([&] { return medium.Holding(); }));
        EXPECT_TRUE(ComesToShow(dialog, View(false, kWriteCaption, false,
                                             "已写入数据大小：0.02G\r\n已校验正确大小：0.01G")))
            << "Verifying";

        // Verdict.
        medium.Release();
        const MainDialogView verdict = View(
            false, kWriteCaption, false,
            "鉴定结束！ 您的U盘/TF卡/SD卡一切正常！写入数据大小：0.02G\r\n校验正确大小：0.02G");
        EXPECT_TRUE(ComesToShow(dialog, verdict)) << "Verdict";
        // The view keeps the status with carriage returns, while the label on the screen shows the
        // same text with plain line feeds.
        EXPECT_EQ(ShownStatus(dialog),
                  "鉴定结束！ 您的U盘/TF卡/SD卡一切正常！写入数据大小：0.02G\n校验正确大小：0.02G");
        // The verdict shows before the worker has finished cleaning up, so the removal and file
        // checks wait for the workers first.
        ASSERT_TRUE(medium.WaitForWorkersToEnd());
        // The clean-up ran once, on the root that was written and verified.
        EXPECT_EQ(medium.RemovalRoots(), std::vector<std::string>{kRoot});
        EXPECT_TRUE(card.FileNames().empty());
        LetTicksPass();
        EXPECT_EQ(ViewOf(dialog), verdict) << "no state returns to Ready";
        dialog.EndDialog(IDCANCEL);
    });
    // Over the whole run a single box was shown: the confirmation before the verify pass.
    EXPECT_EQ(confirming.shown.size(), 1u);
}

// A card written until it is full ends the write pass on its own, with no stop; its verdict then
// depends on what reads back.
TEST_F(CardTestDlgTest, AFullCardEndsTheWritePassAndGetsItsVerdict) {
    struct Case {
        const char* what;
        SimulatedMediumConfig card;
        const char* written;
        const char* verdict;
    } cases[] = {
        {"an honest card of 24 MiB",
         {.card = {.announcedBytes = 24 * MiB}},
         "已写入数据大小：0.02G",
         "鉴定结束！ 您的U盘/TF卡/SD卡一切正常！写入数据大小：0.02G\r\n校验正确大小：0.02G"},
        // What lands past 16 MiB overwrites the start of test0; the card is full before the first
        // checkpoint, and whether the check at the end of the file or the verify pass finds it,
        // the verdict is the same.
        {"a fake of 24 MiB that wraps around after 16 MiB",
         {.card = {.announcedBytes = 24 * MiB, .realBytes = 16 * MiB}},
         "已写入数据大小：0.02G",
         "鉴定结束！ 您的U盘/TF卡/SD卡有问题！写入数据大小：0.02G\r\n校验正确大小：0.00G\r\n"
         "请找商家退货或者不向优盘拷贝大于校验正确大小的数据量！"},
    };
    // Each case gets its own card, watcher, answers and dialog.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedMedium card(kRoot, c.card);
        WatchedMedium medium(card);
        // Held for the status timer to show the size written 1 MiB before the end (the same text
        // as at the end), then written to the end without a stop.
        medium.HoldWritesAfter(c.card.card.announcedBytes - MiB);
        MessageBoxAnswers confirming(IDOK);
        CCardTestDlg dialog(medium, Drives({kRoot}), kReportUnshown);
        RunDialog(dialog, [&] {
            ASSERT_TRUE(Mapped(dialog));
            ASSERT_TRUE(ComesToShow(dialog, kReady));
            // Enter presses the default write button.
            SendKey(Window(dialog), GDK_KEY_Return);
            ASSERT_TRUE(PumpUntil([&] { return medium.Holding(); }));
            ASSERT_TRUE(ComesToShow(dialog, View(true, kStopCaption, false, c.written)));
            medium.Release();
            EXPECT_TRUE(ComesToShow(dialog, View(false, kWriteCaption, true, c.written)));
            EXPECT_EQ(dialog.Run().m_bWriteDone, 1u) << "the worker's own end, not a stop";
            // test0 reaches the announced size on both cards: the fake refuses no write past its
            // real size.
            EXPECT_EQ(card.FileSize(kTest0), c.card.card.announcedBytes);

            // The confirmation gets IDOK; the verdict follows once the verify pass has read the
            // file back.
            Press(ControlWidget(dialog, IDC_VERIFY));
            EXPECT_TRUE(ComesToShow(dialog, View(false, kWriteCaption, false, c.verdict)));
            ASSERT_TRUE(medium.WaitForWorkersToEnd());
            EXPECT_TRUE(card.FileNames().empty());
            dialog.EndDialog(IDCANCEL);
        });
        // One confirmation per case.
        EXPECT_EQ(confirming.shown.size(), 1u);
    }
}

// A file already under the test file's name is not the run's: the dialog names it and writes
// nothing over it, and once the user removes it the next Enter runs the test from the start.
TEST_F(CardTestDlgTest, SomethingUnderATestFilesNameIsNamedAndTheTestStartsAfreshOnceItIsGone) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 8 * MiB}});
    // Four bytes, so the file can be told from anything the write pass makes.
    card.AddFile(kTest0, {'m', 'i', 'n', 'e'});
    WatchedMedium medium(card);
    MessageBoxAnswers answers(IDOK);
    CCardTestDlg dialog(medium, Drives({kRoot}), kReportUnshown);
    RunDialog(dialog, [&] {
        ASSERT_TRUE(Mapped(dialog));
        SendKey(Window(dialog), GDK_KEY_Return);
        // The first Enter yields a box rather than a pass.
        ASSERT_TRUE(PumpUntil([&] { return answers.shown.size() == 1; }));
        const std::string& said = answers.shown[0].text;
        EXPECT_NE(said.find("test0.vexlorn"), std::string::npos) << said;
        EXPECT_NE(said.find("不是卡的问题"), std::string::npos) << said;
        EXPECT_TRUE(ComesToShow(dialog, kReady));
        // Sixteen bytes are asked for and only the file's four come back, unchanged.
        EXPECT_EQ(card.ReadFileBytes(kTest0, 0, 16),
                  (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));

        // Removed with a check that accepts any contents, as a user deleting it would.
        card.RemoveFileIf(kTest0, [](const std::uint8_t*, std::uint32_t) { return true; });
        SendKey(Window(dialog), GDK_KEY_Return);
        // Nothing holds this writer, so it fills the 8 MiB card (0.01G) and ends on its own with
        // verify enabled.
        EXPECT_TRUE(ComesToShow(dialog, View(false, kWriteCaption, true, "已写入数据大小：0.01G")));
        ASSERT_TRUE(medium.WaitForWorkersToEnd());
        EXPECT_EQ(card.FileSize(kTest0), 8 * MiB);
        dialog.EndDialog(IDCANCEL);
    });
    // The second write showed no box.
    EXPECT_EQ(answers.shown.size(), 1u);
}

// A medium another session has claimed is refused, and the refusal names the process holding the
// claim.
TEST_F(CardTestDlgTest, AMediumAnotherRunTestsIsRefusedWithItsProcess) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 8 * MiB}});
    // A second session over the same card, with no listener, claims the card's identity before the
    // dialog runs.
    CardSession other(card, nullptr);
    ASSERT_FALSE(other.ClaimMedium(*card.Identify(kRoot)));
    MessageBoxAnswers answers(IDOK);
    // Here the dialog is given the card itself, without a watching wrapper.
    CCardTestDlg dialog(card, Drives({kRoot}), kReportUnshown);
    RunDialog(dialog, [&] {
        ASSERT_TRUE(Mapped(dialog));
        SendKey(Window(dialog), GDK_KEY_Return);
        ASSERT_TRUE(PumpUntil([&] { return answers.shown.size() == 1; }));
        const std::string& said = answers.shown[0].text;
        // Both sessions live in this process, so the process named is the test's own.
        EXPECT_NE(said.find("进程 " + std::to_string(::getpid())), std::string::npos) << said;
        EXPECT_TRUE(ComesToShow(dialog, kReady));
        // Nothing was written to the refused card.
        EXPECT_TRUE(card.FileNames().empty());
        dialog.EndDialog(IDCANCEL);
    });
}

// A write pass that ends between two status ticks still shows its final size.
TEST_F(CardTestDlgTest, TheFinalWrittenSizeIsShownOnceTheWritePassHasEnded) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 40 * MiB}});
    WatchedMedium medium(card);
    // Held at 4 MiB, 0.0039 of a G, which shows as 0.00G.
    medium.HoldWritesAfter(4 * MiB);
    CCardTestDlg dialog(medium, Drives({kRoot}), kReportUnshown);
    RunDialog(dialog, [&] {
        ASSERT_TRUE(Mapped(dialog));
        SendKey(Window(dialog), GDK_KEY_Return);
        ASSERT_TRUE(PumpUntil([&] { return medium.Holding(); }));
        ASSERT_TRUE(ComesToShow(dialog, View(true, kStopCaption, false, "已写入数据大小：0.00G")));
        // With no further tick the pass ends between two of them, as a fast card's may: only the
        // end of the pass can bring the final size.
        dialog.KillTimer(TIMER_STATUS);
        medium.Release();
        ASSERT_TRUE(medium.WaitForWorkersToEnd());
        // The 40 MiB file shows as 0.04G only through the update the pass's end brings, the timer
        // being gone.
        EXPECT_TRUE(ComesToShow(dialog, View(false, kWriteCaption, true, "已写入数据大小：0.04G")));
        dialog.EndDialog(IDCANCEL);
    });
}

// Enter starts the write, a second Enter stops it, and a third meets a disabled button; none of
// them ends the modal loop.
TEST_F(CardTestDlgTest, EnterStartsThenStopsTheWritePassAndNeverClosesTheDialog) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 16 * MiB}});
    WatchedMedium medium(card);
    medium.HoldWritesAfter(2 * MiB);
    CCardTestDlg dialog(medium, Drives({kRoot}), kReportUnshown);
    const std::intptr_t result = RunDialog(dialog, [&] {
        ASSERT_TRUE(Mapped(dialog));
        GtkWidget* window = Window(dialog);
        SendKey(window, GDK_KEY_Return);
        ASSERT_TRUE(PumpUntil([&] { return medium.Holding(); }));
        // Two MiB is 0.00G.
        EXPECT_TRUE(ComesToShow(dialog, View(true, kStopCaption, false, "已写入数据大小：0.00G")));
        EXPECT_TRUE(ModalLoopRunning(dialog));

        SendKey(window, GDK_KEY_Return);
        const MainDialogView stopped = View(false, kWriteCaption, true, "已写入数据大小：0.00G");
        EXPECT_TRUE(ComesToShow(dialog, stopped));
        EXPECT_TRUE(ModalLoopRunning(dialog));
        medium.Release();
        ASSERT_TRUE(medium.WaitForWorkersToEnd());
        EXPECT_EQ(card.FileSize(kTest0), 2 * MiB + 256) << "stopped after the block in hand";

        // The write button is disabled now: a further Enter does nothing at all.
        SendKey(window, GDK_KEY_Return);
        LetTicksPass();
        EXPECT_TRUE(ModalLoopRunning(dialog));
        EXPECT_EQ(ViewOf(dialog), stopped);
        // Only one file was ever created new: the third Enter started no pass.
        EXPECT_EQ(medium.Opened(Disposition::createNew), std::vector<std::string>{kTest0});
        // Esc is what closes the dialog, and RunDialog returns IDCANCEL for it.
        SendKey(window, GDK_KEY_Escape);
    });
    EXPECT_EQ(result, IDCANCEL);
}

// Cancelling the confirmation leaves the dialog in its write-ended state; a later, confirmed press
// still runs the verify pass.
TEST_F(CardTestDlgTest, CancellingTheConfirmationStartsNothingAndLeavesVerifyEnabled) {
    // The application object supplies the name the message box takes as its caption.
    CWinApp app("CardChecker");
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 8 * MiB}});
    WatchedMedium medium(card);
    CCardTestDlg dialog(medium, Drives({kRoot}), kReportUnshown);
    RunDialog(dialog, [&] {
        ASSERT_TRUE(Mapped(dialog));
        SendKey(Window(dialog), GDK_KEY_Return);
        // No hold here: the 8 MiB card fills and the writer ends by itself.
        ASSERT_TRUE(ButtonsComeToShow(dialog, false, kWriteCaption, true));
        ASSERT_TRUE(medium.WaitForWorkersToEnd());
        const MainDialogView writeEnded = ViewOf(dialog);
        GtkWidget* verify = ControlWidget(dialog, IDC_VERIFY);
        {
            // The cancelling answerer lives only within this block, so it answers only the first
            // press; the answerer after the block confirms the second.
            MessageBoxAnswers cancelling(IDCANCEL);
            Press(verify);
            ASSERT_TRUE(PumpUntil([&] { return cancelling.shown.size() == 1; }));
            const ShownMessageBox& box = cancelling.shown[0];
            EXPECT_EQ(box.text, kReinsertQuestionText);
            EXPECT_EQ(box.caption, "CardChecker") << "the application's name";
            EXPECT_EQ(box.buttons, (std::vector<std::string>{"确定", "取消"}));
            EXPECT_FALSE(box.hasIcon);
            EXPECT_TRUE(box.modal);
            EXPECT_EQ(box.owner, dialog.m_hWnd);
            // While the box is open its owner is disabled, so the dialog takes no input behind it.
            EXPECT_FALSE(box.ownerEnabled);

            LetTicksPass();
            EXPECT_EQ(ViewOf(dialog), writeEnded);
            // The cancel leaves m_bStopVerify set to 1.
            EXPECT_EQ(dialog.Run().m_bStopVerify, 1u);
            EXPECT_TRUE(medium.Opened(Disposition::readExisting).empty());
            // The one worker counted is the writer.
            EXPECT_EQ(medium.Workers(), 1) << "no verify worker was started";
        }
        // Pressed again later, the confirmed verify pass runs.
        MessageBoxAnswers confirming(IDOK);
        Press(verify);
        EXPECT_TRUE(ComesToShow(
            dialog, View(false, kWriteCaption, false,
                         "鉴定结束！ "
                         "您的U盘/TF卡/SD卡一切正常！写入数据大小：0.01G\r\n校验正确大小：0.01G")));
        EXPECT_EQ(confirming.shown.size(), 1u);
        dialog.EndDialog(IDCANCEL);
    });
}

namespace {

// Several drives behind one file system: a name goes to the medium whose root it begins with.
class DriveRouter final : public FileSystem {
  public:
    // Roots are kept in a std::map, so MediumOf tries them in sorted order and the first root a
    // name begins with wins.
    void Add(const std::string& root, FileSystem& medium) { m_drives.emplace(root, &medium); }
    // The card at root is the one that was at cardRoot, come back under another drive: it names
    // itself as that card does.
    void SameCardAs(const std::string& root, const std::string& cardRoot) {
        // Only Identify consults this map; opens, reads, listings and removals still go to the
        // drive whose root the name begins with.
        m_sameCardAs.emplace(root, cardRoot);
    }

    // A name under no listed root opens nothing, as on a drive that is gone.
    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override {
        FileSystem* medium = MediumOf(name);
        return medium ? medium->Open(name, disposition) : nullptr;
    }
    std::optional<std::vector<std::string>> ListNames(const std::string& root) override {
        FileSystem* medium = MediumOf(root);
        return medium ? medium->ListNames(root) : std::nullopt;
    }
    std::optional<EntryKind> Examine(const std::string& name) override {
        FileSystem* medium = MediumOf(name);
        return medium ? medium->Examine(name) : std::nullopt;
    }
    RemovalOutcome RemoveFileIf(const std::string& name, const ContentCheck& ours) override {
        FileSystem* medium = MediumOf(name);
        return medium ? medium->RemoveFileIf(name, ours) : RemovalOutcome{};
    }
    // A redirected root is identified as the root it stands for, through a recursive call, so
    // "sim-b:/" reports the identity of "sim-a:/" and the verify pass takes it for the written
    // card.
    std::optional<MediumIdentity> Identify(const std::string& root) override {
        if (const auto same = m_sameCardAs.find(root); same != m_sameCardAs.end())
            return Identify(same->second);
        FileSystem* medium = MediumOf(root);
        return medium ? medium->Identify(root) : std::nullopt;
    }
    std::optional<std::uint64_t> FreeBytes(const std::string& root) override {
        FileSystem* medium = MediumOf(root);
        return medium ? medium->FreeBytes(root) : std::nullopt;
    }
    // An uncached read or open of a name under no root throws a removed-media file exception
    // rather than returning nothing.
    std::uint32_t ReadUncached(const std::string& name, std::uint64_t offset, void* buffer,
                               std::uint32_t count) override {
        FileSystem* medium = MediumOf(name);
        if (!medium) throw CFileException(CFileException::removedMedia, 0, name + ": no medium");
        return medium->ReadUncached(name, offset, buffer, count);
    }
    std::unique_ptr<UncachedFile> OpenUncached(const std::string& name) override {
        FileSystem* medium = MediumOf(name);
        if (!medium) throw CFileException(CFileException::removedMedia, 0, name + ": no medium");
        return medium->OpenUncached(name);
    }
    // A root under no drive answers true.
    bool ReadsReachTheMedium(const std::string& root) override {
        FileSystem* medium = MediumOf(root);
        return !medium || medium->ReadsReachTheMedium(root);
    }

  private:
    // With "sim-a:/" and "sim-b:/" neither root begins the other, so at most one matches any name.
    FileSystem* MediumOf(const std::string& name) const {
        for (const auto& [root, medium] : m_drives) {
            if (name.starts_with(root)) return medium;
        }
        return nullptr;
    }
    std::map<std::string, FileSystem*> m_drives;
    std::map<std::string, std::string> m_sameCardAs;
};

}  // namespace

// The card written as one drive comes back as another; verifying and cleaning up must follow the
// drive selected when verify is pressed, not the one written.
TEST_F(CardTestDlgTest, ADriveChosenBetweenThePassesIsTheOneVerifiedAndCleaned) {
    // The card is written as drive a and comes back from its re-insertion as drive b.
    SimulatedMedium driveA("sim-a:/", {.card = {.announcedBytes = 12 * MiB}});
    // Drive b announces 64 MiB and holds, before the test, a user's photo and an unrelated file
    // with the test file's extension.
    SimulatedMedium driveB("sim-b:/", {.card = {.announcedBytes = 64 * MiB}});
    driveB.AddFile("sim-b:/photo.jpg", {'j', 'p', 'g'});
    driveB.AddFile("sim-b:/left-over.vexlorn", {'o', 'l', 'd'});
    DriveRouter drives;
    drives.Add("sim-a:/", driveA);
    drives.Add("sim-b:/", driveB);
    drives.SameCardAs("sim-b:/", "sim-a:/");
    WatchedMedium medium(drives);
    MessageBoxAnswers confirming(IDOK);
    CCardTestDlg dialog(medium, Drives({"sim-a:/", "sim-b:/"}), kReportUnshown);
    RunDialog(dialog, [&] {
        ASSERT_TRUE(Mapped(dialog));
        ASSERT_EQ(DriveListSelection(dialog), 0);
        SendKey(Window(dialog), GDK_KEY_Return);
        ASSERT_TRUE(ButtonsComeToShow(dialog, false, kWriteCaption, true));
        ASSERT_TRUE(medium.WaitForWorkersToEnd());
        // The 12 MiB card was written full.
        const std::uint64_t written = driveA.FileSize("sim-a:/test0.vexlorn").value_or(0);
        ASSERT_EQ(written, 12 * MiB);
        // The written bytes are copied to drive b, so b's test0 holds what the re-inserted card
        // would.
        driveB.AddFile("sim-b:/test0.vexlorn",
                       driveA.ReadFileBytes("sim-a:/test0.vexlorn", 0, written));

        // Drive b is selected between the passes.
        gtk_combo_box_set_active(GTK_COMBO_BOX(ControlWidget(dialog, IDC_DRIVES)), 1);
        Press(ControlWidget(dialog, IDC_VERIFY));
        EXPECT_TRUE(ComesToShow(
            dialog, View(false, kWriteCaption, false,
                         "鉴定结束！ "
                         "您的U盘/TF卡/SD卡一切正常！写入数据大小：0.01G\r\n校验正确大小：0.01G")));
        ASSERT_TRUE(medium.WaitForWorkersToEnd());
        dialog.EndDialog(IDCANCEL);
    });
    // After the dialog has gone, every name opened for reading is on drive b.
    const std::vector<std::string> verified = medium.Opened(Disposition::readExisting);
    ASSERT_FALSE(verified.empty());
    for (const std::string& name : verified) EXPECT_TRUE(name.starts_with("sim-b:/")) << name;
    EXPECT_EQ(medium.RemovalRoots(), std::vector<std::string>{"sim-b:/"});
    // The run's own file goes; a user's file that merely ends alike stays.
    EXPECT_EQ(driveB.FileNames(),
              (std::vector<std::string>{"sim-b:/left-over.vexlorn", "sim-b:/photo.jpg"}));
    // Drive a was never cleaned: its test0 stays.
    EXPECT_EQ(driveA.FileNames(), std::vector<std::string>{"sim-a:/test0.vexlorn"});
}

// With an empty drive list neither Enter, the write button nor the verify button starts a pass,
// asks anything or touches the medium.
TEST_F(CardTestDlgTest, WithNoDriveListedNeitherButtonStartsAnything) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 8 * MiB}});
    WatchedMedium medium(card);
    MessageBoxAnswers answers(IDOK);
    CCardTestDlg dialog(medium, Drives({}), kReportUnshown);
    const std::intptr_t result = RunDialog(dialog, [&] {
        ASSERT_TRUE(Mapped(dialog));
        EXPECT_TRUE(DriveListItems(dialog).empty());
        // An empty list has no selection, which reads as -1.
        EXPECT_EQ(DriveListSelection(dialog), -1);
        ASSERT_TRUE(ComesToShow(dialog, kReady));

        SendKey(Window(dialog), GDK_KEY_Return);
        Press(ControlWidget(dialog, IDOK));
        LetTicksPass();
        EXPECT_EQ(ViewOf(dialog), kReady);
        EXPECT_EQ(dialog.Run().m_bWriteStarted, 0u);

        // Nothing enables the verify button with an empty list; enabled here to reach its handler.
        dialog.GetDlgItem(IDC_VERIFY)->EnableWindow(true);
        Press(ControlWidget(dialog, IDC_VERIFY));
        LetTicksPass();
        EXPECT_TRUE(answers.shown.empty()) << "no confirmation for no drive";
        // The verify handler set m_bStopVerify to 1 and showed no box.
        EXPECT_EQ(dialog.Run().m_bStopVerify, 1u);
        EXPECT_EQ(ViewOf(dialog).status, kTemplateStatus);
        EXPECT_TRUE(ModalLoopRunning(dialog));
        dialog.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    // The medium was never opened and no worker ran.
    EXPECT_TRUE(medium.Openings().empty());
    EXPECT_EQ(medium.Workers(), 0);
}

// The About entry sits in the system menu; choosing it opens the About box modally over the
// dialog, and closing it leaves the dialog as it was, in Ready.
TEST_F(CardTestDlgTest, TheAboutEntryOpensTheAboutBoxOverTheDialog) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 8 * MiB}});
    WatchedMedium medium(card);
    CCardTestDlg dialog(medium, Drives({kRoot}), kReportUnshown);
    RunDialog(dialog, [&] {
        ASSERT_TRUE(Mapped(dialog));
        GtkWidget* window = Window(dialog);
        // At the end of the system menu, after a separator, with the quick check after it.
        const std::vector<SystemMenuEntry>& entries = dialog.m_hWnd->dialog->systemMenu;
        // Three entries: a separator, About and the quick check.
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_TRUE(entries[0].separator);
        EXPECT_FALSE(entries[1].separator);
        EXPECT_EQ(entries[1].id, static_cast<unsigned>(IDM_ABOUT));
        EXPECT_EQ(entries[1].text, "关于 Vexlorn(&A)...");
        EXPECT_EQ(entries[2].id, static_cast<unsigned>(IDM_QUICK_CHECK));
        EXPECT_EQ(entries[2].text, "快速检测(&Q)...");

        Click(window, 1000, GDK_BUTTON_SECONDARY);
        ASSERT_TRUE(PumpUntil([&] { return !MenusAttachedTo(window).empty(); }));
        GtkWidget* menu = MenusAttachedTo(window).front();
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        // Two items in the popped-up menu, the first of them About.
        ASSERT_EQ(g_list_length(items), 2u);
        GtkWidget* aboutEntry = GTK_WIDGET(items->data);
        g_list_free(items);
        // The entry's "&" mnemonic marker appears in the GTK label as "_".
        EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(aboutEntry)), "关于 Vexlorn(_A)...");

        bool seen = false;
        // Registered before activation, which returns only once the modal box has closed.
        WhenTrue(
            [] {
                GtkWidget* about = ShownWindowTitled("关于 Quendral2014");
                return about && gtk_widget_get_mapped(about);
            },
            [&] {
                GtkWidget* about = ShownWindowTitled("关于 Quendral2014");
                EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(about)), GTK_WINDOW(window));
                EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(about)));
                EXPECT_FALSE(dialog.IsWindowEnabled());
                seen = true;
                SendKey(about, GDK_KEY_Escape);
            });
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), aboutEntry, TRUE);
        EXPECT_TRUE(seen);
        EXPECT_EQ(ShownWindowTitled("关于 Quendral2014"), nullptr);
        // After the box, the dialog is enabled again and still in its loop.
        EXPECT_TRUE(dialog.IsWindowEnabled());
        EXPECT_TRUE(ModalLoopRunning(dialog));
        EXPECT_EQ(ViewOf(dialog), kReady);
        dialog.EndDialog(IDCANCEL);
    });
}

// A failure thrown out of a handler is shown in a box with a text fitting its kind, and the dialog
// is then shown and usable as ever.
TEST_F(CardTestDlgTest, AFailureEscapingAHandlerIsShownAndTheDialogGoesOn) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        const char* shown;
    } cases[] = {
        {"memory exhausted", [] { throw std::bad_alloc(); }, "内存不足。"},
        {"a failure with a text", [] { throw std::runtime_error("读不出挂载表。"); },
         "读不出挂载表。"},
        {"a failure without one", [] { throw 42; }, "内部应用程序出错。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The application object supplies the box's caption.
        CWinApp app("CardChecker");
        SimulatedMedium card(kRoot, {.card = {.announcedBytes = 8 * MiB}});
        WatchedMedium medium(card);
        MessageBoxAnswers answers(IDOK);
        // The drive list is filled during the dialog's initialisation.
        CCardTestDlg dialog(
            medium,
            [&]() -> std::vector<std::string> {
                // The lister throws before it returns, so the drive list gets nothing from it.
                c.fail();
                return {kRoot};
            },
            kReportUnshown);
        // The failure's box runs a loop of its own before the dialog is shown, so the checks wait
        // for the dialog to appear rather than for the first loop to run.
        ModalWatchdog watchdog;
        bool checked = false;
        // Fires once the dialog exists and is mapped; by then the failure's box has been answered.
        WhenTrue([&] { return dialog.m_hWnd && gtk_widget_get_mapped(Window(dialog)); },
                 [&] {
                     checked = true;
                     ASSERT_EQ(answers.shown.size(), 1u);
                     EXPECT_EQ(answers.shown[0].text, c.shown);
                     EXPECT_EQ(answers.shown[0].caption, "CardChecker");
                     EXPECT_EQ(answers.shown[0].buttons, std::vector<std::string>{"确定"});
                     // The box was owned by the dialog's window, though the dialog had not been
                     // shown yet.
                     EXPECT_EQ(answers.shown[0].owner, dialog.m_hWnd);
                     LetTicksPass();
                     EXPECT_TRUE(ModalLoopRunning(dialog));
                     EXPECT_EQ(ViewOf(dialog), kReady);
                     SendKey(Window(dialog), GDK_KEY_Escape);
                 });
        // The Esc sent in the check ends this call with IDCANCEL.
        const std::intptr_t result = dialog.DoModal();
        EXPECT_TRUE(checked);
        EXPECT_EQ(result, IDCANCEL);
    }
}

// Closing the dialog, by Esc or the close button, while a worker is held ends it at once; the
// worker, let go only once the dialog is destroyed, starts no clean-up.
TEST_F(CardTestDlgTest, ClosingDuringAPassEndsAtOnceAndNoCleanUpFollows) {
    enum class During { writing, verifying };
    struct Case {
        const char* what;
        During during;
        // A plain function pointer: the captureless lambdas and SendDelete both convert to it.
        void (*close)(GtkWidget* window);
    } cases[] = {
        {"Esc while writing", During::writing,
         [](GtkWidget* window) { SendKey(window, GDK_KEY_Escape); }},
        {"the close button while writing", During::writing, SendDelete},
        {"Esc while verifying", During::verifying,
         [](GtkWidget* window) { SendKey(window, GDK_KEY_Escape); }},
        {"the close button while verifying", During::verifying, SendDelete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedMedium card(kRoot, {.card = {.announcedBytes = 8 * MiB}});
        WatchedMedium medium(card);
        MessageBoxAnswers confirming(IDOK);
        // Built without a report shower and held by pointer, so it can be destroyed before the
        // worker is let go.
        auto dialog = std::make_unique<CCardTestDlg>(medium, Drives({kRoot}));
        // Only the writing cases hold the writer; in the verifying cases the write runs to the
        // full 8 MiB first.
        if (c.during == During::writing) medium.HoldWritesAfter(2 * MiB);
        std::chrono::steady_clock::time_point closedAt;
        const std::intptr_t result = RunDialog(*dialog, [&] {
            ASSERT_TRUE(Mapped(*dialog));
            SendKey(Window(*dialog), GDK_KEY_Return);
            if (c.during == During::verifying) {
                ASSERT_TRUE(ButtonsComeToShow(*dialog, false, kWriteCaption, true));
                // The read hold is set only once writing has ended, so it holds the verifier
                // alone.
                medium.HoldReadsAfter(2 * MiB);
                Press(ControlWidget(*dialog, IDC_VERIFY));
            }
            ASSERT_TRUE(PumpUntil([&] { return medium.Holding(); }));
            // Taken just before the close, to show that closing did not wait for the held worker.
            closedAt = std::chrono::steady_clock::now();
            c.close(Window(*dialog));
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_LT(std::chrono::steady_clock::now() - closedAt, std::chrono::seconds(2));
        EXPECT_TRUE(medium.Holding()) << "the dialog closed while its worker was still held";

        // The worker goes on only once the dialog is gone.
        dialog.reset();
        medium.Release();
        ASSERT_TRUE(medium.WaitForWorkersToEnd());
        // PumpPending delivers whatever the ended worker posted; none of it may start a clean-up.
        PumpPending();
        EXPECT_TRUE(medium.RemovalRoots().empty()) << "a clean-up started after the close";
        // The test file stays on the card in every case.
        EXPECT_EQ(card.FileNames(), std::vector<std::string>{kTest0});
    }
}

// A verify pass confirmed while the stopped writer still holds its last block runs exactly once,
// and the writer's later end does not enable the verify button again.
TEST_F(CardTestDlgTest, AVerifyPassConfirmedWhileTheWriterFinishesIsTheOnlyOne) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 32 * MiB}});
    WatchedMedium medium(card);
    // 11 MiB shows as 0.01G.
    medium.HoldWritesAfter(11 * MiB);
    MessageBoxAnswers confirming(IDOK);
    CCardTestDlg dialog(medium, Drives({kRoot}), kReportUnshown);
    RunDialog(dialog, [&] {
        ASSERT_TRUE(Mapped(dialog));
        GtkWidget* verify = ControlWidget(dialog, IDC_VERIFY);
        SendKey(Window(dialog), GDK_KEY_Return);
        ASSERT_TRUE(PumpUntil([&] { return medium.Holding(); }));
        ASSERT_TRUE(ComesToShow(dialog, View(true, kStopCaption, false, "已写入数据大小：0.01G")));
        // The second Enter stops the writer while it is held.
        SendKey(Window(dialog), GDK_KEY_Return);
        ASSERT_TRUE(ComesToShow(dialog, View(false, kWriteCaption, true, "已写入数据大小：0.01G")));

        // Confirmed while the write worker still holds its last block.
        Press(verify);
        ASSERT_TRUE(PumpUntil([&] { return confirming.shown.size() == 1; }));
        // The confirmed pass disables verify at once, though the writer has not ended yet.
        ASSERT_TRUE(
            ComesToShow(dialog, View(false, kWriteCaption, false, "已写入数据大小：0.01G")));
        EXPECT_EQ(dialog.Run().m_bWriteDone, 0u);

        // The worker's end arrives now; it must leave the verify button disabled.
        medium.Release();
        // Waits for the writer's end; PumpPending then delivers its posted end to the dialog.
        ASSERT_TRUE(PumpUntil([&] { return medium.WorkersEnded() >= 1; }));
        PumpPending();
        EXPECT_FALSE(gtk_widget_is_sensitive(verify));
        // A press on the disabled button starts nothing; the verdict that follows is the pass
        // confirmed before.
        Press(verify);
        EXPECT_TRUE(ComesToShow(
            dialog, View(false, kWriteCaption, false,
                         "鉴定结束！ "
                         "您的U盘/TF卡/SD卡一切正常！写入数据大小：0.01G\r\n校验正确大小：0.01G")));
        ASSERT_TRUE(medium.WaitForWorkersToEnd());
        dialog.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(confirming.shown.size(), 1u) << "a second verify pass was offered";
    EXPECT_EQ(medium.Opened(Disposition::readExisting), std::vector<std::string>{kTest0})
        << "one verify pass, reading test0 back once";
    // Two workers in all: the writer and the one verifier.
    EXPECT_EQ(medium.Workers(), 2);
}

namespace {

// The card to be written at sim-a:/, and another card at sim-b:/, behind one file system.
struct WrittenAndAnotherCard {
    // The written card's configuration comes from the test; the other card is fixed at 64 MiB and
    // nothing is written to it.
    explicit WrittenAndAnotherCard(const SimulatedMediumConfig& config)
        : written("sim-a:/", config), another("sim-b:/", {.card = {.announcedBytes = 64 * MiB}}) {
        drives.Add("sim-a:/", written);
        drives.Add("sim-b:/", another);
    }

    SimulatedMedium written;
    SimulatedMedium another;
    DriveRouter drives;
    // Declared after drives, so the router exists when the watcher is built on it; the drives are
    // added in the constructor's body, before any test uses them.
    WatchedMedium medium{drives};
};

// Inside the dialog's modal loop: presses Enter and waits until the write pass has ended.
void WriteUntilTheEnd(CCardTestDlg& dialog, WatchedMedium& medium) {
    // Uses ASSERT, so callers wrap it in ASSERT_NO_FATAL_FAILURE: a fatal failure here returns
    // only from this helper.
    ASSERT_TRUE(Mapped(dialog));
    SendKey(Window(dialog), GDK_KEY_Return);
    ASSERT_TRUE(ButtonsComeToShow(dialog, false, kWriteCaption, true));
    // Waits for the writer's thread too, so nothing of the write pass is running when this
    // returns.
    ASSERT_TRUE(medium.WaitForWorkersToEnd());
}

// Keeps the reports the dialog shows, instead of opening the report window.
struct ShownReports {
    std::vector<CardReport> reports;
    // The shower keeps a pointer to this object, which must outlive the dialog calling it.
    CCardTestDlg::ReportShower Shower() {
        // Each call keeps a copy of the report shown, so repeated showings can be counted.
        return [this](CCardTestDlg&, const CardReport& report) { reports.push_back(report); };
    }
};

}  // namespace

// The verify pass starts only on the card that was written: another card selected gets a refusal
// and nothing read; the written one gets its verdict and a report, which the system menu then
// shows again.
TEST_F(CardTestDlgTest, TheVerifyPassStartsOnlyOnTheWrittenMediumAndTheReportFollowsTheVerdict) {
    WrittenAndAnotherCard cards({.card = {.announcedBytes = 12 * MiB}});
    WatchedMedium& medium = cards.medium;
    ShownReports shown;
    MessageBoxAnswers answers(IDOK);
    CCardTestDlg dialog(medium, Drives({"sim-a:/", "sim-b:/"}), shown.Shower());
    RunDialog(dialog, [&] {
        ASSERT_NO_FATAL_FAILURE(WriteUntilTheEnd(dialog, medium));
        const MainDialogView writeEnded = ViewOf(dialog);

        // Another card where the written one was: said, and nothing read from it.
        gtk_combo_box_set_active(GTK_COMBO_BOX(ControlWidget(dialog, IDC_DRIVES)), 1);
        Press(ControlWidget(dialog, IDC_VERIFY));
        // Two boxes: the confirmation, then the refusal.
        ASSERT_TRUE(PumpUntil([&] { return answers.shown.size() == 2; }));
        EXPECT_EQ(answers.shown[0].text, kReinsertQuestionText);
        const std::string& refusal = answers.shown[1].text;
        // In a user's words: the cards by label and size, no identifiers.
        EXPECT_EQ(
            refusal.rfind("写入的卡还没有插回来：写入的是 VEXLORN（0.01G），现在选中的 sim-b:/ "
                          "是 VEXLORN（0.06G）。",
                          0),
            0u)
            << refusal;
        EXPECT_NE(refusal.find("请插回写入的卡"), std::string::npos) << refusal;
        EXPECT_EQ(refusal.find("UUID"), std::string::npos) << refusal;
        LetTicksPass();
        EXPECT_EQ(ViewOf(dialog), writeEnded) << "the user re-inserts and presses again";
        EXPECT_TRUE(medium.Opened(Disposition::readExisting).empty());
        // Four entries already, before any verdict.
        EXPECT_EQ(dialog.m_hWnd->dialog->systemMenu.size(), 4u)
            << "the report entry comes with the window that follows the test";

        // With the written card selected again, the press confirms and verifies.
        gtk_combo_box_set_active(GTK_COMBO_BOX(ControlWidget(dialog, IDC_DRIVES)), 0);
        Press(ControlWidget(dialog, IDC_VERIFY));
        ASSERT_TRUE(PumpUntil([&] { return shown.reports.size() == 1; }));
        EXPECT_TRUE(shown.reports[0].sound);
        EXPECT_TRUE(shown.reports[0].verifyRan);
        EXPECT_EQ(shown.reports[0].verdictLines,
                  (TextLines{"鉴定结束！ 您的U盘/TF卡/SD卡一切正常！写入数据大小：0.01G",
                             "校验正确大小：0.01G"}));
        // The dialog keeps the last report, which the menu's report entry shows again.
        ASSERT_TRUE(dialog.Report().has_value());

        // The report entry follows the About and quick check entries, and opens the report again.
        const std::vector<SystemMenuEntry>& entries = dialog.m_hWnd->dialog->systemMenu;
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_EQ(entries[1].id, static_cast<unsigned>(IDM_ABOUT));
        EXPECT_EQ(entries[2].id, static_cast<unsigned>(IDM_QUICK_CHECK));
        EXPECT_EQ(entries[3].id, static_cast<unsigned>(IDM_REPORT));
        EXPECT_EQ(entries[3].text, "检测报告(&R)...");
        // Once SendMessage returns the shower has run a second time.
        dialog.SendMessage(wm::sysCommand, IDM_REPORT, 0);
        EXPECT_EQ(shown.reports.size(), 2u);
        ASSERT_TRUE(medium.WaitForWorkersToEnd());
        dialog.EndDialog(IDCANCEL);
    });
}

// After a write pass ended by a write error, verifying on another drive offers a verdict without
// the written medium; the user takes it or declines in order to re-insert first.
TEST_F(CardTestDlgTest, AfterAFailedWritePassTheVerdictComesWithoutTheMediumWhenTheUserTakesIt) {
    struct Case {
        const char* what;
        int answer;
        bool verdictGiven;
    } cases[] = {
        {"the verdict taken without the medium", IDOK, true},
        {"the verdict declined: the user re-inserts first", IDCANCEL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A card that fails past 5 MiB; it does not come back (no drive holds it at verify).
        WrittenAndAnotherCard cards(
            {.card = {.announcedBytes = 16 * MiB}, .writeErrorsFromMediumByte = 5 * MiB});
        WatchedMedium& medium = cards.medium;
        ShownReports shown;
        CCardTestDlg dialog(medium, Drives({"sim-a:/", "sim-b:/"}), shown.Shower());
        RunDialog(dialog, [&] {
            ASSERT_NO_FATAL_FAILURE(WriteUntilTheEnd(dialog, medium));
            ASSERT_EQ(dialog.Run().m_eWriteEnd, WriteEnd::ioError);
            const MainDialogView writeEnded = ViewOf(dialog);

            // The written card is pulled out and the other card selected, so no drive holds the
            // written one.
            cards.written.PullOut();
            gtk_combo_box_set_active(GTK_COMBO_BOX(ControlWidget(dialog, IDC_DRIVES)), 1);
            std::vector<ShownMessageBox> boxes;
            // The test's own responder records both boxes and answers the confirmation with IDOK
            // and the second box with the case's answer.
            const MessageBoxResponder previous =
                SetMessageBoxResponder([&](const ShownMessageBox& box) {
                    boxes.push_back(box);
                    return boxes.size() == 1 ? IDOK : c.answer;
                });
            Press(ControlWidget(dialog, IDC_VERIFY));
            const bool bothAsked = PumpUntil([&] { return boxes.size() == 2; });
            // The previous responder is put back before any assertion, so a failed one cannot
            // leave installed this responder, which refers to the local boxes.
            SetMessageBoxResponder(previous);
            ASSERT_TRUE(bothAsked) << boxes.size() << " boxes";
            EXPECT_NE(boxes[1].text.find("不插回也能给出结论"), std::string::npos) << boxes[1].text;
            // Either way nothing is read.
            EXPECT_TRUE(medium.Opened(Disposition::readExisting).empty());
            LetTicksPass();
            if (!c.verdictGiven) {
                EXPECT_EQ(ViewOf(dialog), writeEnded);
                EXPECT_TRUE(shown.reports.empty());
            } else {
                // The written size is whatever the failed pass reached, read from the run rather
                // than fixed.
                const std::string verdict =
                    "鉴定结束！ 您的U盘/TF卡/SD卡有问题！写入数据大小：" +
                    FormatGigabytes(dialog.Run().m_nWrittenMB) +
                    "G\r\n校验正确大小：0.00G\r\n"
                    "请找商家退货或者不向优盘拷贝大于校验正确大小的数据量！";
                EXPECT_EQ(ViewOf(dialog), View(false, kWriteCaption, false, verdict));
                ASSERT_EQ(shown.reports.size(), 1u);
                EXPECT_FALSE(shown.reports[0].sound);
                // The verify pass did not run; the report explains that in its verify-not-run
                // text.
                EXPECT_FALSE(shown.reports[0].verifyRan);
                // The report's details name the file systems by their identifiers.
                EXPECT_NE(shown.reports[0].verifyNotRunText.find("sim-b:/ 上不是写入的介质"),
                          std::string::npos);
                EXPECT_NE(shown.reports[0].verifyNotRunText.find("UUID"), std::string::npos);
            }
            dialog.EndDialog(IDCANCEL);
        });
    }
}

// A card whose verify pass fails at its first block gets a full read of the rest before its
// report: meanwhile the status shows the verdict with the read's progress, and the files stay
// until it ends.
TEST_F(CardTestDlgTest, WhileTheFullReadGoesOnTheVerdictShowsWithItsProgressAndTheReportFollows) {
    // Announces 30 MiB, holds 8: the verify pass stops at the first block, which later data
    // overwrote; the full read then reads the rest and is held halfway.
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 30 * MiB, .realBytes = 8 * MiB}});
    WatchedMedium medium(card);
    ShownReports shown;
    MessageBoxAnswers answers(IDOK);
    CCardTestDlg dialog(medium, Drives({kRoot}), shown.Shower());
    RunDialog(dialog, [&] {
        ASSERT_NO_FATAL_FAILURE(WriteUntilTheEnd(dialog, medium));
        // written is the size as the status shows it; total comes from the blocks written,
        // BYTES_PER_BLOCK each, in whole MiB.
        const std::string written = FormatGigabytes(dialog.Run().m_nWrittenMB);
        const std::string total = FormatGigabytes(
            static_cast<std::uint32_t>(dialog.Run().m_nWrittenBlocks * BYTES_PER_BLOCK / MiB));
        // Reads held at 12 MiB, which shows as 0.01G in the progress line.
        medium.HoldReadsAfter(12 * MiB);
        Press(ControlWidget(dialog, IDC_VERIFY));
        ASSERT_TRUE(PumpUntil([&] { return medium.Holding(); }));
        const std::string verdict =
            "鉴定结束！ 您的U盘/TF卡/SD卡有问题！写入数据大小：" + written +
            "G\r\n校验正确大小：0.00G\r\n请找商家退货或者不向优盘拷贝大于校验正确大小的数据量！";
        EXPECT_TRUE(ComesToShow(dialog, View(false, kWriteCaption, false,
                                             verdict + "\r\n全盘读取：0.01G / " + total +
                                                 "G，读完后删除测试文件并显示报告")));
        EXPECT_TRUE(shown.reports.empty()) << "the report waits for the full read";
        EXPECT_FALSE(card.FileNames().empty()) << "the files stay until the full read has ended";

        medium.Release();
        ASSERT_TRUE(PumpUntil([&] { return shown.reports.size() == 1; }));
        // Once the report is out the progress line goes and the verdict stands alone.
        EXPECT_TRUE(ComesToShow(dialog, View(false, kWriteCaption, false, verdict)));
        EXPECT_FALSE(shown.reports[0].map.empty());
        ASSERT_TRUE(medium.WaitForWorkersToEnd());
        // The clean-up comes after the full read.
        EXPECT_TRUE(card.FileNames().empty());
        dialog.EndDialog(IDCANCEL);
    });
}

// Without a report shower the report window opens beside the dialog as writing starts, follows the
// write and verify passes, and ends as the report, which the system menu shows again after it is
// closed.
TEST_F(CardTestDlgTest, TheReportWindowFollowsTheTestBesideTheDialogAndEndsInTheReport) {
    struct Case {
        const char* what;
        SimulatedMediumConfig card;
        const char* writeEnd;  // the answer once writing has ended
        const char* summary;   // the report's first line
    } cases[] = {
        {"a counterfeit announcing 96 MiB that holds 24",
         {.card = {.announcedBytes = 96 * MiB, .realBytes = 24 * MiB}},
         "扩容卡",
         "结论：这张卡存不下它标称的容量：标称 0.09G，实际约 0.02G"},
        {"an honest card of 48 MiB",
         {.card = {.announcedBytes = 48 * MiB}},
         "卡已写满",
         "结论：容量真实，写满的 0.05G 全部读回正确"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedMedium card(kRoot, c.card);
        WatchedMedium medium(card);
        // Held at 12 MiB on both cards.
        medium.HoldWritesAfter(12 * MiB);
        MessageBoxAnswers confirming(IDOK);
        // No shower is passed, so the dialog opens its own report window.
        CCardTestDlg dialog(medium, Drives({kRoot}));
        RunDialog(dialog, [&] {
            ASSERT_TRUE(Mapped(dialog));
            GtkWidget* write = ControlWidget(dialog, IDOK);
            SendKey(Window(dialog), GDK_KEY_Return);
            ASSERT_TRUE(PumpUntil([&] { return medium.Holding(); }));
            CReportDlg* report = dialog.ReportWindow();
            ASSERT_NE(report, nullptr) << "the window opens as writing starts";
            ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(Window(*report)); }));
            EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(Window(dialog))), write)
                << "the dialog keeps the focus and its Enter";
            // The report window is not modal, so the dialog keeps working beside it.
            EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(Window(*report))));

            // Writing: the pass against the free space, its bar, the dialog's own text as ever.
            const auto text = [&](int id) { return report->GetDlgItem(id)->GetWindowText(); };
            ASSERT_TRUE(PumpUntil([&] {
                return text(IDC_REPORT_PROGRESS_TEXT).rfind("写入：0.01G / ", 0) == 0;
            })) << text(IDC_REPORT_PROGRESS_TEXT);
            const auto fraction = [&] {
                return gtk_progress_bar_get_fraction(
                    GTK_PROGRESS_BAR(WidgetOf(report->GetDlgItem(IDC_REPORT_PROGRESS)->m_hWnd)));
            };
            // Where the bar should stand: 12 of 96 MiB is 0.125, 12 of 48 MiB is 0.25; the MiB
            // count is an integer before the division.
            const double expected = 12.0 / (c.card.card.announcedBytes / MiB);
            // The writer waits at the hold: the bar comes to stand there.
            EXPECT_TRUE(PumpUntil([&] { return std::abs(fraction() - expected) <= 0.03; }))
                << fraction() << " of " << expected;
            // While writing, the verdict area carries the writing notice.
            EXPECT_NE(text(IDC_REPORT_VERDICT).find("正在写入测试数据"), std::string::npos);
            EXPECT_TRUE(
                ComesToShow(dialog, View(true, kStopCaption, false, "已写入数据大小：0.01G")));

            // Writing's end, in plain words; the dialog's status stays the written size.
            medium.Release();
            ASSERT_TRUE(ButtonsComeToShow(dialog, false, kWriteCaption, true));
            // Each case has its own wording for how writing ended.
            ASSERT_TRUE(PumpUntil([&] {
                return text(IDC_REPORT_VERDICT).find(c.writeEnd) != std::string::npos;
            })) << text(IDC_REPORT_VERDICT);
            EXPECT_EQ(ViewOf(dialog).status.rfind("已写入数据大小：", 0), 0u);

            // The verdict: the window turns into the report, summed up in its first line.
            Press(ControlWidget(dialog, IDC_VERIFY));
            // Finished: the window has become the report.
            ASSERT_TRUE(PumpUntil([&] { return report->Finished(); }));
            EXPECT_EQ(text(IDC_REPORT_VERDICT).rfind(c.summary, 0), 0u) << text(IDC_REPORT_VERDICT);
            // The finished report hides its bar.
            EXPECT_FALSE(
                gtk_widget_get_visible(WidgetOf(report->GetDlgItem(IDC_REPORT_PROGRESS)->m_hWnd)));
            EXPECT_NE(text(IDC_REPORT_FINDINGS).find("测试文件"), std::string::npos);

            // Closed, it comes back from the dialog's menu with the same report.
            report->SendMessage(wm::command, IDOK, 0);
            PumpPending();
            EXPECT_FALSE(gtk_widget_get_visible(Window(*report)));
            // The report entry shows the same window with the same summary.
            dialog.SendMessage(wm::sysCommand, IDM_REPORT, 0);
            EXPECT_TRUE(gtk_widget_get_visible(Window(*report)));
            EXPECT_EQ(text(IDC_REPORT_VERDICT).rfind(c.summary, 0), 0u);
            ASSERT_TRUE(medium.WaitForWorkersToEnd());
            dialog.EndDialog(IDCANCEL);
        });
    }
}

namespace {

// A quick check of a simulated counterfeit, its journal in a folder of its own; it waits once it
// has moved holdAfter bytes until let go, with the card "off its mount point".
class HeldQuickCheck {
  public:
    // The raw device announces 1 GiB, stores 256 MiB and wraps past it; the journals go to a
    // folder named with the process id, made here and removed by the destructor.
    explicit HeldQuickCheck(std::uint64_t holdAfter)
        : m_device({.announcedBytes = 1024 * MiB,
                    .realBytes = 256 * MiB,
                    .pastRealSize = CardModelConfig::PastRealSize::wrapAround}),
          m_holdAfter(holdAfter),
          m_journals(std::filesystem::temp_directory_path() /
                     ("vexlorn-ui-quick-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(m_journals);
    }
    // A check still held (a test that failed midway) is let go and waited for.
    ~HeldQuickCheck() {
        // letGo first, so a check parked in tell leaves its wait; the destructor then waits until
        // the check has returned before removing the folder it writes its journal to.
        letGo = true;
        while (checking) ::usleep(1000);
        std::filesystem::remove_all(m_journals);
    }

    CQuickCheckDlg::Checker Checker() {
        // The checker runs on a thread other than the one pumping events, since the test pumps
        // while the check is parked; the flags it shares with the test are atomic for that reason.
        return [this](const std::string& mountPoint, CardQuickCheckListener& listener) {
            ++checks;
            checking = true;
            CardPartition partition;
            partition.mountPoint = mountPoint;
            partition.devicePath = "/dev/sim0";
            // The listener hears of the unmount before any progress, with the device path the
            // window's text later names.
            listener.Unmounted(partition);
            CardQuickCheckOutcome outcome;
            outcome.mountPoint = mountPoint;
            // The answer's announced size is the device's, 1 GiB.
            outcome.answer.announcedBytes = m_device.Bytes();
            const auto tell = [&](const QuickCheckProgress& progress) {
                listener.Progressed(progress);
                // Below holdAfter progress passes straight on; at or past it each report parks
                // until letGo, and once let go none parks again.
                if (progress.bytesMoved < m_holdAfter) return;
                // holding is true only while parked and not yet let go, so the test can wait for
                // it.
                holding = !letGo;
                while (!letGo) ::usleep(1000);
                holding = false;
            };
            outcome.answer.result = RunQuickCheck(
                m_device,
                {PlatformFileSystem(), m_journals.string(), {"1234-ABCD", "", 0, 1}, 0, tell});
            // checking drops only after RunQuickCheck has returned, which the destructor waits
            // for.
            checking = false;
            return outcome;
        };
    }
    // The test expects this to be 0 once the check has ended.
    std::uint64_t ChangedSectors() const { return m_device.ChangedSectors(); }

    // Checks started so far.
    std::atomic<int> checks{0};
    std::atomic<bool> holding{false};
    std::atomic<bool> letGo{false};
    std::atomic<bool> checking{false};

  private:
    SimulatedRawDevice m_device;
    const std::uint64_t m_holdAfter;
    const std::filesystem::path m_journals;
};

}  // namespace

// The quick check runs in a modeless window of its own after a confirmation; while the card is off
// its mount point the program neither closes nor starts anything, and once done the window shows
// the report and the menu offers a new check.
TEST_F(CardTestDlgTest,
       TheQuickCheckRunsInAWindowOfItsOwnHoldsTheProgramMeanwhileAndEndsInItsReport) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 8 * MiB}});
    WatchedMedium medium(card);
    HeldQuickCheck quick(64 * MiB);
    CCardTestDlg dialog(medium, Drives({kRoot}), kReportUnshown,
                        {quick.Checker(), [](const std::string&) { return false; }});
    RunDialog(dialog, [&] {
        ASSERT_TRUE(Mapped(dialog));
        {
            // Asked first: cancelled, nothing starts.
            MessageBoxAnswers cancelling(IDCANCEL);
            // With IDCANCEL nothing starts and no window is made.
            dialog.SendMessage(wm::sysCommand, IDM_QUICK_CHECK, 0);
            ASSERT_EQ(cancelling.shown.size(), 1u);
            EXPECT_EQ(cancelling.shown[0].text.rfind("快速检测 sim:/：先卸载它", 0), 0u)
                << cancelling.shown[0].text;
            EXPECT_EQ(dialog.QuickCheckWindow(), nullptr);
        }
        MessageBoxAnswers answers(IDOK);
        dialog.SendMessage(wm::sysCommand, IDM_QUICK_CHECK, 0);
        ASSERT_NE(dialog.QuickCheckWindow(), nullptr);
        CQuickCheckDlg& window = *dialog.QuickCheckWindow();
        // The check is parked after 64 MiB of progress.
        ASSERT_TRUE(PumpUntil([&] { return quick.holding.load(); }));
        ASSERT_TRUE(PumpUntil([&] {
            return window.GetDlgItem(IDC_QUICK_PROGRESS_TEXT)
                       ->GetWindowText()
                       .rfind("已读写 ", 0) == 0;
        }));
        EXPECT_TRUE(window.IsWindowVisible());
        EXPECT_TRUE(window.IsModeless());
        EXPECT_EQ(window.GetDlgItem(IDC_QUICK_ANSWER)->GetWindowText(),
                  "已卸载 sim:/，正在快速检测 /dev/sim0，约一分钟，请勿拔卡，检测完会重新挂载。");
        // The bar stands where the check is held (64 MiB of some 700 a check of 1 GiB moves) once
        // the window's next look at it has come.
        const auto fraction = [&] {
            return gtk_progress_bar_get_fraction(
                GTK_PROGRESS_BAR(ControlWidget(window, IDC_QUICK_PROGRESS)));
        };
        // The bar stands near 64 of some 700 MiB, about 0.09: above 0.05 and well below half.
        EXPECT_TRUE(PumpUntil([&] { return fraction() > 0.05; })) << fraction();
        EXPECT_LT(fraction(), 0.5);

        // While the card is off its mount point the program neither closes nor starts a test.
        SendKey(Window(dialog), GDK_KEY_Escape);
        PumpPending();
        SendDelete(Window(dialog));
        PumpPending();
        Press(ControlWidget(dialog, IDOK));
        PumpPending();
        dialog.SendMessage(wm::sysCommand, IDM_QUICK_CHECK, 0);
        EXPECT_TRUE(ModalLoopRunning(dialog));
        EXPECT_FALSE(dialog.Run().m_bWriteStarted);
        EXPECT_EQ(quick.checks.load(), 1);
        ASSERT_EQ(answers.shown.size(), 4u)
            << "the confirmation, then the close twice and the write";
        // Every box after the first confirmation is such a refusal.
        for (std::size_t at = 1; at < answers.shown.size(); ++at)
            EXPECT_EQ(answers.shown[at].text.rfind("快速检测正在进行", 0), 0u)
                << answers.shown[at].text;

        quick.letGo = true;
        ASSERT_TRUE(
            PumpUntil([&] { return !window.ReportText().empty(); }, std::chrono::seconds(60)));
        EXPECT_EQ(window.GetDlgItem(IDC_QUICK_ANSWER)->GetWindowText(), window.ReportText());
        // The report opens with the counterfeit finding, its 256 MiB shown as 0.25G of the 1.00G
        // announced.
        EXPECT_EQ(window.ReportText().rfind("快速检测：这是扩容卡，实际容量约 0.25G（标称 1.00G），"
                                            "超出部分写入后会覆盖前面的数据。\r\n"
                                            "检测改写过的地方都已恢复原样",
                                            0),
                  0u)
            << window.ReportText();
        EXPECT_NE(window.ReportText().find("\r\n已重新挂载到 sim:/。"), std::string::npos);
        EXPECT_FALSE(gtk_widget_get_visible(ControlWidget(window, IDC_QUICK_PROGRESS)));
        // No sector of the device is left changed.
        EXPECT_EQ(quick.ChangedSectors(), 0u);

        // Its window closes and the program is free again: the menu offers a new check.
        SendKey(Window(window), GDK_KEY_Escape);
        EXPECT_TRUE(PumpUntil([&] { return !window.IsWindowVisible(); }));
        EXPECT_TRUE(ModalLoopRunning(dialog));
        MessageBoxAnswers cancelling(IDCANCEL);
        dialog.SendMessage(wm::sysCommand, IDM_QUICK_CHECK, 0);
        ASSERT_EQ(cancelling.shown.size(), 1u);
        EXPECT_EQ(cancelling.shown[0].text.rfind("快速检测 sim:/：先卸载它", 0), 0u);
        // The cancelled request started no second check.
        EXPECT_EQ(quick.checks.load(), 1);
        dialog.EndDialog(IDCANCEL);
    });
}

// A quick check refused by its checker explains why and changes nothing, a card with an
// interrupted quick check is not written, and no quick check starts beside a running full test.
TEST_F(CardTestDlgTest, AQuickCheckThatMayNotRunSaysWhyAndNoneStartsBesideAFullTest) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 8 * MiB}});
    WatchedMedium medium(card);
    // This checker refuses outright with a reason, without touching the card or the listener.
    const auto refused = [](const std::string& mountPoint, CardQuickCheckListener&) {
        CardQuickCheckOutcome outcome;
        outcome.mountPoint = mountPoint;
        outcome.refusal = "快速检测要直接读写卡的设备，需要管理员（root）权限";
        return outcome;
    };
    // Captured by reference, so setting it to false later changes what the dialog is told the next
    // time it asks.
    bool interrupted = true;
    CCardTestDlg dialog(
        medium, Drives({kRoot}), kReportUnshown,
        {refused, [&](const std::string& root) { return root == kRoot && interrupted; }});
    MessageBoxAnswers answers(IDOK);
    RunDialog(dialog, [&] {
        ASSERT_TRUE(Mapped(dialog));
        // A card an interrupted quick check left changed is not written before it is put back.
        Press(ControlWidget(dialog, IDOK));
        ASSERT_TRUE(PumpUntil([&] { return answers.shown.size() == 1; }));
        EXPECT_EQ(answers.shown[0].text.rfind(
                      "这张卡上次快速检测被中断，卡上被改写的地方还没有恢复。", 0),
                  0u)
            << answers.shown[0].text;
        EXPECT_FALSE(dialog.Run().m_bWriteStarted);
        EXPECT_TRUE(medium.Opened(Disposition::createNew).empty());
        interrupted = false;

        dialog.SendMessage(wm::sysCommand, IDM_QUICK_CHECK, 0);
        ASSERT_NE(dialog.QuickCheckWindow(), nullptr);
        CQuickCheckDlg& window = *dialog.QuickCheckWindow();
        ASSERT_TRUE(PumpUntil([&] { return !window.ReportText().empty(); }));
        // The window's report wraps the checker's refusal in text saying nothing on the card
        // changed.
        EXPECT_EQ(window.ReportText(),
                  "快速检测没有进行：快速检测要直接读写卡的设备，需要管理员（root）权限。\r\n"
                  "卡上什么都没有改动；完整检测（写入数据、弹出再插回、数据检验）仍然可以用。");

        // Writes held at 2 MiB, so a full test is running when the quick check is asked for.
        medium.HoldWritesAfter(2 * MiB);
        Press(ControlWidget(dialog, IDOK));
        ASSERT_TRUE(PumpUntil([&] { return medium.Holding(); }));
        const std::size_t asked = answers.shown.size();
        // The request meets its box at once, counted as soon as SendMessage returns.
        dialog.SendMessage(wm::sysCommand, IDM_QUICK_CHECK, 0);
        ASSERT_EQ(answers.shown.size(), asked + 1);
        EXPECT_EQ(answers.shown.back().text.rfind("完整检测已经开始，不能同时快速检测", 0), 0u)
            << answers.shown.back().text;
        medium.Release();
        // A second press on the write button stops the writer, which ends after its held block.
        Press(ControlWidget(dialog, IDOK));
        ASSERT_TRUE(medium.WaitForWorkersToEnd());
        // The writer's end, posted as it ended, reaches the dialog before the dialog goes.
        PumpPending();
        dialog.EndDialog(IDCANCEL);
    });
}
