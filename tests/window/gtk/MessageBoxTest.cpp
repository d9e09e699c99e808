// Message boxes as the program's start-up runs them: owned by the dialog, modal, the text with
// OK and Cancel and no icon, the application's name (the executable's) as caption; and the
// report of an exception that escapes a handler, after which the dialog goes on.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "res/resource.h"
#include "tests/window/gtk/support/GtkTestSupport.h"
#include "window/Dialog.h"
#include "window/ProgramEntry.h"
#include "window/WinApp.h"
#include "window/gtk/GtkBackend.h"

using namespace gtk_test;

namespace {

// The box's text has to equal this string whole, since the test compares it with the shown text
// exactly.
constexpr const char* kQuestion = "确认优盘/TF卡/SD卡弹出过并插回来了吗？";

// Runs the main template and asks one question from inside it, as the verify button does.
class QuestionApp : public CWinApp {
  public:
    // The dialog runs to its end inside start-up, so everything the test checks is stored in the
    // fields below before AfxWinMain returns.
    bool InitInstance() override {
        CDialog dialog(IDD_MAIN);
        m_pMainWnd = &dialog;
        RunDialog(dialog, [&] {
            dialogWindow = dialog.m_hWnd;
            // No caption is given, so the caption the test expects comes from the application's
            // name.
            answer = dialog.MessageBox(kQuestion, {}, MessageBoxButtons::okCancel);
            dialogEnabledAfter = dialog.IsWindowEnabled();
            dialog.EndDialog(IDCANCEL);
        });
        // The dialog is a local that is destroyed on return, so the application is not left
        // pointing at it.
        m_pMainWnd = nullptr;
        // Returning false here goes with AfxWinMain giving 0 in the test.
        return false;
    }
    WindowHandle dialogWindow = nullptr;
    int answer = 0;
    bool dialogEnabledAfter = false;
};

class MessageBoxTest : public ::testing::Test {
  protected:
    void SetUp() override { StartWindowSystem(); }
};

}  // namespace

TEST_F(MessageBoxTest, QuestionIsOwnedModalWithOkCancelAndTheExecutablesNameAsCaption) {
    for (const int chosen : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(chosen == IDOK ? "OK" : "Cancel");
        QuestionApp app;
        MessageBoxAnswers answers(chosen);
        // From the path "/opt/tools/Vexlorn.exe" the name becomes "Vexlorn": the folders and the
        // ".exe" ending are dropped, as the next line checks.
        EXPECT_EQ(AfxWinMain("/opt/tools/Vexlorn.exe"), 0);
        EXPECT_EQ(app.m_pszAppName, "Vexlorn");
        EXPECT_EQ(app.answer, chosen);
        ASSERT_EQ(answers.shown.size(), 1u);
        const ShownMessageBox& box = answers.shown[0];
        EXPECT_EQ(box.text, kQuestion);
        EXPECT_EQ(box.caption, "Vexlorn");
        EXPECT_EQ(box.buttons, (std::vector<std::string>{"确定", "取消"}));
        EXPECT_FALSE(box.hasIcon);
        EXPECT_TRUE(box.modal);
        EXPECT_EQ(box.owner, app.dialogWindow);
        // The owner is disabled while the box is up, and enabled again once it closes, as checked
        // on the next line.
        EXPECT_FALSE(box.ownerEnabled);
        EXPECT_TRUE(app.dialogEnabledAfter);
    }
}

// A name passed to the constructor wins over the executable's: "/usr/bin/vexlorn" does not replace
// "Named", and AfxGetApp returns this very instance.
TEST_F(MessageBoxTest, ApplicationNamedByItsConstructorKeepsItsName) {
    CWinApp app("Named");
    EXPECT_EQ(AfxWinMain("/usr/bin/vexlorn"), 0);
    EXPECT_EQ(app.m_pszAppName, "Named");
    EXPECT_EQ(AfxGetApp(), &app);
}

namespace {

// Its empty what() makes the report fall back to the generic text, as kFailures expects.
class NoText : public std::exception {
  public:
    const char* what() const noexcept override { return ""; }
};

struct Failure {
    const char* name;
    void (*raise)();
    const char* reported;
};

// A std::runtime_error's own text is shown as it is, std::bad_alloc gets a fixed text, and an
// exception without text or a thrown int gets the generic one.
const Failure kFailures[] = {
    {"its own text", [] { throw std::runtime_error("无法读取驱动器。"); }, "无法读取驱动器。"},
    {"memory exhaustion", [] { throw std::bad_alloc(); }, "内存不足。"},
    {"no text", [] { throw NoText(); }, "内部应用程序出错。"},
    {"not an exception class", [] { throw 42; }, "内部应用程序出错。"},
};

// This is a global because OnVerify takes no arguments. It is set before each dialog runs, so its
// handler raises that case's failure.
const Failure* g_failure = nullptr;

class FailingDialog : public CDialog {
  public:
    FailingDialog() : CDialog(IDD_MAIN) {}
    int commandsAfter = 0;

  protected:
    // The exception leaves the handler that the message map called; OnLinkClicked counts commands
    // that arrive afterwards.
    void OnVerify() { g_failure->raise(); }
    void OnLinkClicked() { ++commandsAfter; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FailingDialog, CDialog)
    ON_BN_CLICKED(IDC_VERIFY, &FailingDialog::OnVerify)
    ON_STN_CLICKED(IDC_LINK, &FailingDialog::OnLinkClicked)
END_MESSAGE_MAP()

}  // namespace

TEST_F(MessageBoxTest, ExceptionEscapingAHandlerIsReportedAndTheDialogGoesOn) {
    for (const Failure& failure : kFailures) {
        SCOPED_TRACE(failure.name);
        g_failure = &failure;
        CWinApp app("Vexlorn");
        MessageBoxAnswers answers(IDOK);
        FailingDialog dialog;
        const std::intptr_t result = RunDialog(dialog, [&] {
            ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(WidgetOf(dialog.m_hWnd)); }));
            // The button is enabled before it is pressed, so the press can produce its command.
            dialog.GetDlgItem(IDC_VERIFY)->EnableWindow(true);
            GtkWidget* verify = WidgetOf(dialog.GetDlgItem(IDC_VERIFY)->m_hWnd);
            SendEnter(verify);
            Click(verify, 1000);
            // Only one report is allowed (checked after the dialog ends), although the button gets
            // both the enter and the click.
            ASSERT_TRUE(PumpUntil([&] { return !answers.shown.empty(); }));
            // The dialog still takes input and runs its handlers.
            Click(WidgetOf(dialog.GetDlgItem(IDC_LINK)->m_hWnd), 5000);
            ASSERT_TRUE(PumpUntil([&] { return dialog.commandsAfter == 1; }));
            // Escape ends the dialog with IDCANCEL, which is the result checked below.
            SendKey(WidgetOf(dialog.m_hWnd), GDK_KEY_Escape);
        });
        EXPECT_EQ(result, IDCANCEL);
        ASSERT_EQ(answers.shown.size(), 1u);
        EXPECT_EQ(answers.shown[0].text, failure.reported);
        EXPECT_EQ(answers.shown[0].caption, "Vexlorn");
        EXPECT_EQ(answers.shown[0].buttons, std::vector<std::string>{"确定"});
        EXPECT_NE(answers.shown[0].owner, nullptr);
    }
}

namespace {

class FailingInitialisation : public CDialog {
  public:
    FailingInitialisation() : CDialog(IDD_ABOUT) {}
    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        // The base class's initialisation has already run when the exception is thrown, and the
        // dialog still comes up: Return then ends it with IDOK.
        throw std::runtime_error("初始化失败");
    }
};

}  // namespace

TEST_F(MessageBoxTest, ExceptionInInitialisationIsReportedAndTheDialogStillRuns) {
    MessageBoxAnswers answers(IDOK);
    FailingInitialisation dialog;
    // The report comes up before the dialog is shown; the dialog then takes input.
    const std::intptr_t result = RunDialog(dialog, [&] {
        WhenTrue([&] { return gtk_widget_get_mapped(WidgetOf(dialog.m_hWnd)); },
                 [&] { SendKey(WidgetOf(dialog.m_hWnd), GDK_KEY_Return); });
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].text, "初始化失败");
}
