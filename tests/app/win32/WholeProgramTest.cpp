// Vexlorn.exe from start to verdict under Wine, driven from outside as a person drives it: on the
// removable test drive it fills the drive, asks before verifying, verifies, gives the sound
// verdict with the size actually written, removes its test files and leaves the user's own, and
// shows its report window, whose map is read from the screen and which saves the report through
// the system's save dialog; its system menu opens the About box; the close box ends it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/win32/RunningProgram.h"
#include "engine/StatusText.h"
#include "engine/TestFiles.h"
#include "report/BlockClassTable.h"
#include "res/resource.h"
#include "support/win32/TestDrive.h"
#include "ui/ReportColors.h"

namespace {

using std::chrono::seconds;

constexpr char kMainCaption[] = "Quendral2014";
constexpr char kAboutCaption[] = "关于 Quendral2014";
constexpr char kReportCaption[] = "检测报告";
constexpr char kReadyText[] = "请一定按步骤进行鉴定！弹出TF卡/U盘/SD卡会比较慢，等耐心等候！";

std::string Item(HWND dialog, int id) {
    return WindowText(GetDlgItem(dialog, id));
}

bool Enabled(HWND dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

// The test files on the drive and their bytes: only names the program gives its files, as the
// user's own *.vexlorn files may lie beside them.
struct TestFilesOnDrive {
    int count = 0;
    std::uint64_t bytes = 0;
};
TestFilesOnDrive FindTestFiles(const std::string& root) {
    TestFilesOnDrive files;
    WIN32_FIND_DATAW found;
    const std::wstring pattern = WideFromUtf8(root + "*.vexlorn").value();
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        if (!TestFileNumberOf(Utf8FromWide(found.cFileName))) continue;
        ++files.count;
        files.bytes += (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return files;
}

// The status control's text: the verdict's lines joined with CR LF.
std::string SoundVerdict(std::uint64_t bytes) {
    const auto megabytes = static_cast<std::uint32_t>(bytes >> 20);
    return JoinLines(FormatVerdictLines(true, megabytes, megabytes), "\r\n");
}

// How many of the points of a 2-pixel grid over control id of window show color on the screen.
int PointsOfColor(HWND window, int id, ColorValue color) {
    RECT area{};
    GetWindowRect(GetDlgItem(window, id), &area);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&area), 2);
    const HDC screen = GetDC(window);
    int count = 0;
    for (int y = area.top; y < area.bottom; y += 2)
        for (int x = area.left; x < area.right; x += 2)
            count += GetPixel(screen, x, y) == color ? 1 : 0;
    ReleaseDC(window, screen);
    return count;
}

// The report window beside dialog after a sound verdict: its texts (a summary, then the verdict),
// the intact data's green in its map and no other class's colour, and a save through the system's
// save dialog; then closed, which only hides it. The dialog stays usable meanwhile.
void CheckSoundReportAndClose(const RunningProgram& program, HWND dialog,
                              const std::string& verdict) {
    const HWND report = program.WaitForDialog(kReportCaption, dialog, seconds(60));
    ASSERT_NE(report, nullptr) << "no report window after the verdict";
    EXPECT_TRUE(IsWindowEnabled(dialog));
    EXPECT_TRUE(WaitUntil(
        [&] { return Item(report, IDC_REPORT_VERDICT).ends_with("\r\n" + verdict); }, seconds(30)))
        << Item(report, IDC_REPORT_VERDICT);
    EXPECT_TRUE(Item(report, IDC_REPORT_VERDICT).starts_with("结论：容量真实"))
        << Item(report, IDC_REPORT_VERDICT);
    const std::string findings = Item(report, IDC_REPORT_FINDINGS);
    EXPECT_NE(findings.find("估计实际容量"), std::string::npos) << findings;
    RedrawWindow(report, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const ColorValue intact = ColorFromHex(BlockClassColour(BlockClass::intact));
    EXPECT_TRUE(
        WaitUntil([&] { return PointsOfColor(report, IDC_REPORT_MAP, intact) > 50; }, seconds(30)))
        << "no intact cell on the screen";
    for (std::size_t k = 1; k < kBlockClassCount; ++k) {
        const auto faulty = static_cast<BlockClass>(k);
        // The legend shows every class's colour: below the map's cells, a swatch of about 100.
        EXPECT_LT(PointsOfColor(report, IDC_REPORT_MAP, ColorFromHex(BlockClassColour(faulty))), 60)
            << BlockClassKey(faulty);
    }

    // Saved where the system's save dialog is told, under a name outside ASCII.
    wchar_t temporary[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temporary);
    const std::filesystem::path saved = std::filesystem::path(temporary) / L"检测报告测试.svg";
    std::filesystem::remove(saved);
    Press(GetDlgItem(report, IDC_REPORT_SAVE));
    const HWND save = program.WaitForDialog("保存检测报告", report, seconds(30));
    ASSERT_NE(save, nullptr) << "no save dialog";
    // The common dialog's file name box (edt1, or the combo box cmb13 holding it).
    const std::wstring name = saved.wstring();
    if (!SetDlgItemTextW(save, 0x480, name.c_str())) SetDlgItemTextW(save, 0x47c, name.c_str());
    Press(GetDlgItem(save, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(saved); }, seconds(30)))
        << "the report was not saved";
    std::ifstream file(saved, std::ios::binary);
    std::string start(5, '\0');
    file.read(start.data(), 5);
    EXPECT_EQ(start, "<?xml");
    file.close();
    std::filesystem::remove(saved);

    Press(GetDlgItem(report, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(report); }, seconds(30)));
    EXPECT_TRUE(IsWindowEnabled(dialog));
}

// Each test starts the program and, once it has seen what it tests, ends it as a person would.
// The test drive is taken first, so that the program finds it and the drive's clean-up comes
// after the program has gone.
class WholeProgram : public ::testing::Test {
  protected:
    void Start() {
        m_program.emplace(VEXLORN_PROGRAM_PATH);
        ASSERT_TRUE(m_program->Started()) << m_program->Error();
        m_dialog = m_program->WaitForDialog(kMainCaption);
        ASSERT_NE(m_dialog, nullptr) << "the main dialog did not appear";
    }

    // Posts the message to the main dialog, which should end the program with status 0.
    void ExpectEndedBy(UINT message, WPARAM wParam, const char* what) {
        PostMessageW(m_dialog, message, wParam, 0);
        const std::optional<DWORD> status = m_program->WaitForExit(seconds(30));
        ASSERT_TRUE(status.has_value()) << what << " did not end the program";
        EXPECT_EQ(*status, 0u);
    }

    TestDrive m_drive;
    std::optional<RunningProgram> m_program;
    HWND m_dialog = nullptr;
};

// Chooses the entry place-th from the end of the dialog's title bar menu, opened with the keyboard
// (Alt+Space): Up from its first entry goes to the last. (Wine shows no process another's menus,
// so the menu is used, not read, and Wine's own "About Wine" entry shares the access key A.)
void ChooseFromTheEndOfTheSystemMenu(const RunningProgram& program, HWND dialog, int place) {
    PostMessageW(dialog, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    ASSERT_TRUE(WaitUntil([&] { return program.HasVisibleWindowOfClass("#32768"); }, seconds(30)))
        << "the system menu did not open";
    for (int step = 0; step < place; ++step) PostMessageW(dialog, WM_KEYDOWN, VK_UP, 0);
    PostMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0);
}

}  // namespace

TEST_F(WholeProgram, FillsTheDriveVerifiesGivesTheSoundVerdictAndRemovesOnlyItsFiles) {
    const TestDrive& drive = m_drive;
    USE_TEST_DRIVE(drive);
    // The user's own file under the test files' suffix, which a removal by suffix would take.
    const std::filesystem::path notes = std::filesystem::path(drive.Root()) / "notes.vexlorn";
    const std::string notesText = "the user's own notes";
    std::ofstream(notes, std::ios::binary) << notesText;
    ASSERT_TRUE(std::filesystem::exists(notes));
    ASSERT_NO_FATAL_FAILURE(Start());
    const RunningProgram& program = *m_program;
    const HWND dialog = m_dialog;

    // Ready: the texts of the template, the test drive listed and chosen.
    EXPECT_EQ(Item(dialog, IDOK), "1.写入数据");
    EXPECT_EQ(Item(dialog, IDC_VERIFY), "3.数据检验");
    EXPECT_EQ(Item(dialog, IDC_STATUS), kReadyText);
    EXPECT_EQ(Item(dialog, IDC_LINK),
              "我刚发现一个很好很好玩的网站，1元就能买iPhone 5s哦，快去看看吧！");
    EXPECT_TRUE(Enabled(dialog, IDOK));
    EXPECT_FALSE(Enabled(dialog, IDC_VERIFY));
    const HWND drives = GetDlgItem(dialog, IDC_DRIVES);
    const std::vector<std::string> entries = ComboEntries(drives);
    const auto selected = SendMessageW(drives, CB_GETCURSEL, 0, 0);
    ASSERT_EQ(entries, std::vector<std::string>{drive.Root()});
    ASSERT_EQ(selected, 0);

    // Writing until the drive is full: the button stops, the status shows the size written.
    Press(GetDlgItem(dialog, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return Item(dialog, IDOK) == "1.停止写入"; }, seconds(30)));
    EXPECT_TRUE(WaitUntil([&] { return Item(dialog, IDC_STATUS).starts_with("已写入数据大小："); },
                          seconds(30)))
        << Item(dialog, IDC_STATUS);
    // The dialog shows the end in steps (verify enabled, write disabled, its caption back), so
    // the test waits for all of them together rather than checking between the steps.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Enabled(dialog, IDC_VERIFY) && !Enabled(dialog, IDOK) &&
                   Item(dialog, IDOK) == "1.写入数据";
        },
        seconds(900)))
        << "the write pass did not end; status: " << Item(dialog, IDC_STATUS)
        << "; verify enabled: " << Enabled(dialog, IDC_VERIFY)
        << "; write enabled: " << Enabled(dialog, IDOK)
        << "; write caption: " << Item(dialog, IDOK);
    const TestFilesOnDrive written = FindTestFiles(drive.Root());
    ASSERT_GE(written.count, 1);
    EXPECT_LT(drive.FreeBytes(), 1u << 20) << "the drive was not filled";

    // The question before verifying, owned by the dialog, in Chinese whatever the system's
    // language; the dialog takes no input while it is up.
    Press(GetDlgItem(dialog, IDC_VERIFY));
    const HWND question = program.WaitForDialog("Vexlorn", dialog, seconds(30));
    ASSERT_NE(question, nullptr) << "no question before verifying";
    EXPECT_EQ(Item(question, 0xFFFF), kReinsertQuestion);
    EXPECT_EQ(Item(question, IDOK), "确定");
    EXPECT_EQ(Item(question, IDCANCEL), "取消");
    EXPECT_FALSE(IsWindowEnabled(dialog));
    Press(GetDlgItem(question, IDOK));

    // The verdict, with the size on the drive, and the test files gone afterwards.
    const std::string verdict = SoundVerdict(written.bytes);
    ASSERT_TRUE(WaitUntil([&] { return Item(dialog, IDC_STATUS) == verdict; }, seconds(900)))
        << "status: " << Item(dialog, IDC_STATUS) << "\nexpected: " << verdict;
    EXPECT_FALSE(Enabled(dialog, IDOK));
    EXPECT_FALSE(Enabled(dialog, IDC_VERIFY));
    EXPECT_TRUE(WaitUntil([&] { return FindTestFiles(drive.Root()).count == 0; }, seconds(60)))
        << FindTestFiles(drive.Root()).count << " test files stayed on the drive";
    CheckSoundReportAndClose(program, dialog, verdict);
    // Looked at once the report is up: the verdict shows before the clean-up ends, the report
    // only after it.
    std::ifstream kept(notes, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), notesText)
        << "the user's notes.vexlorn did not survive the test";
    kept.close();

    ExpectEndedBy(WM_SYSCOMMAND, SC_CLOSE, "the close box");
}

// Keys as the dialog manager takes them: Enter presses the default button, Esc cancels.
TEST_F(WholeProgram, StoppedEarlyTheQuestionCanBeDeclinedAndTheVerdictCoversWhatWasWritten) {
    const TestDrive& drive = m_drive;
    USE_TEST_DRIVE(drive);
    ASSERT_NO_FATAL_FAILURE(Start());
    const RunningProgram& program = *m_program;
    const HWND dialog = m_dialog;

    PostMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(WaitUntil([&] { return Item(dialog, IDC_STATUS).starts_with("已写入数据大小："); },
                          seconds(30)))
        << "Enter started no write pass; status: " << Item(dialog, IDC_STATUS);
    Press(GetDlgItem(dialog, IDOK));
    ASSERT_TRUE(WaitUntil([&] { return Item(dialog, IDOK) == "1.写入数据"; }, seconds(30)));
    EXPECT_TRUE(Enabled(dialog, IDC_VERIFY));
    EXPECT_FALSE(Enabled(dialog, IDOK));
    // The writer finishes the block in hand and closes its file.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const TestFilesOnDrive written = FindTestFiles(drive.Root());
    ASSERT_GE(written.count, 1);
    EXPECT_GT(drive.FreeBytes(), 1u << 20) << "the write pass ran until the drive was full";

    // Declined: nothing is verified, nothing removed, and the question can be asked again.
    Press(GetDlgItem(dialog, IDC_VERIFY));
    HWND question = program.WaitForDialog("Vexlorn", dialog, seconds(30));
    ASSERT_NE(question, nullptr) << "no question before verifying";
    Press(GetDlgItem(question, IDCANCEL));
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(dialog) != FALSE; }, seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Enabled(dialog, IDC_VERIFY));
    EXPECT_FALSE(Item(dialog, IDC_STATUS).starts_with("鉴定结束！"));
    EXPECT_EQ(FindTestFiles(drive.Root()).bytes, written.bytes);

    Press(GetDlgItem(dialog, IDC_VERIFY));
    question = program.WaitForDialog("Vexlorn", dialog, seconds(30));
    ASSERT_NE(question, nullptr) << "no question the second time";
    Press(GetDlgItem(question, IDOK));
    const std::string verdict = SoundVerdict(written.bytes);
    ASSERT_TRUE(WaitUntil([&] { return Item(dialog, IDC_STATUS) == verdict; }, seconds(900)))
        << "status: " << Item(dialog, IDC_STATUS) << "\nexpected: " << verdict;
    EXPECT_TRUE(WaitUntil([&] { return FindTestFiles(drive.Root()).count == 0; }, seconds(60)));
    const HWND report = program.WaitForDialog(kReportCaption, dialog, seconds(60));
    ASSERT_NE(report, nullptr) << "no report window after the verdict";
    PostMessageW(GetDlgItem(report, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(report); }, seconds(30)));

    ExpectEndedBy(WM_KEYDOWN, VK_ESCAPE, "Esc");
}

TEST_F(WholeProgram, TheSystemMenuOpensTheAboutBoxOverTheDisabledDialog) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const RunningProgram& program = *m_program;
    const HWND dialog = m_dialog;

    // Next to last in the title bar's menu, before the quick check.
    ASSERT_NO_FATAL_FAILURE(ChooseFromTheEndOfTheSystemMenu(program, dialog, 2));
    const HWND about = program.WaitForDialog(kAboutCaption, dialog, seconds(30));
    ASSERT_NE(about, nullptr) << "no About box";
    EXPECT_FALSE(IsWindowEnabled(dialog));
    // The icon first, then the texts (an icon's own text is its resource number).
    const HWND icon = GetWindow(about, GW_CHILD);
    EXPECT_NE(SendMessageW(icon, STM_GETICON, 0, 0), 0) << "the About box shows no icon";
    std::vector<std::string> texts;
    for (HWND child = GetWindow(icon, GW_HWNDNEXT); child; child = GetWindow(child, GW_HWNDNEXT))
        texts.push_back(WindowText(child));
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Quendral2014版", "Copyright (C) 2026 Vexlorn", "确定"}));

    // Enter presses its default button; the dialog takes input again.
    PostMessageW(GetDlgItem(about, IDOK), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(about); }, seconds(30)));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(dialog) != FALSE; }, seconds(30)));

    ExpectEndedBy(WM_SYSCOMMAND, SC_CLOSE, "the close box");
}

// Wine's drives are folders of the host, with no disk behind them for the storage driver's
// queries: the check is refused before anything is locked or written, and says why.
TEST_F(WholeProgram, TheQuickCheckOfADriveWithNoDiskBehindItSaysWhyAndTouchesNothing) {
    USE_TEST_DRIVE(m_drive);
    std::ofstream(m_drive.Root() + "photo.jpg") << "the user's";
    ASSERT_NO_FATAL_FAILURE(Start());
    const RunningProgram& program = *m_program;
    const HWND dialog = m_dialog;

    // The last entry of the title bar's menu.
    ASSERT_NO_FATAL_FAILURE(ChooseFromTheEndOfTheSystemMenu(program, dialog, 1));
    const HWND question = program.WaitForDialog("Vexlorn", dialog, seconds(30));
    ASSERT_NE(question, nullptr) << "no question before the quick check";
    EXPECT_TRUE(Item(question, 0xFFFF).starts_with("快速检测 ")) << Item(question, 0xFFFF);
    Press(GetDlgItem(question, IDOK));

    const HWND window = program.WaitForDialog("快速检测", dialog, seconds(30));
    ASSERT_NE(window, nullptr) << "no quick check window";
    const std::string refused = "快速检测没有进行：读不到 " + m_drive.Root() + " 在卡上的位置：";
    const std::string untouched =
        "。\r\n卡上什么都没有改动；完整检测（写入数据、弹出再插回、数据检验）仍然可以用。";
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string answer = Item(window, IDC_QUICK_ANSWER);
            return answer.starts_with(refused) && answer.ends_with(untouched);
        },
        seconds(30)))
        << Item(window, IDC_QUICK_ANSWER);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, IDC_QUICK_PROGRESS)));
    EXPECT_TRUE(IsWindowEnabled(dialog)) << "the dialog stays usable beside it";
    EXPECT_TRUE(Enabled(dialog, IDOK));

    ExpectEndedBy(WM_SYSCOMMAND, SC_CLOSE, "the close box");
    std::ifstream photo(m_drive.Root() + "photo.jpg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(photo), {}), "the user's");
}
