// The save dialog as the program sees it, answered by a responder in place of the user: the
// request reaches it whole, its answer comes back with the pattern's extension added where it is
// missing, and a file the added extension names is only replaced once the user agrees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "res/resource.h"
#include "tests/window/gtk/support/GtkTestSupport.h"
#include "window/Dialog.h"
#include "window/FileDialog.h"

using namespace gtk_test;

namespace {

const SaveFileRequest kSvgRequest{"保存报告", "报告.svg", "SVG 图片", "*.svg"};

// Answers every save dialog with the next of answers (nothing once they run out) and keeps
// each request.
class SaveFileAnswers {
  public:
    explicit SaveFileAnswers(std::vector<std::optional<std::string>> answers)
        : m_answers(std::move(answers)),
          m_previous(SetSaveFileResponder([this](const SaveFileRequest& request) {
              requests.push_back(request);
              return requests.size() <= m_answers.size() ? m_answers[requests.size() - 1]
                                                         : std::nullopt;
          })) {}
    ~SaveFileAnswers() { SetSaveFileResponder(std::move(m_previous)); }
    SaveFileAnswers(const SaveFileAnswers&) = delete;
    SaveFileAnswers& operator=(const SaveFileAnswers&) = delete;

    std::vector<SaveFileRequest> requests;

  private:
    std::vector<std::optional<std::string>> m_answers;
    SaveFileResponder m_previous;
};

// A folder of its own for one test, removed with everything in it.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        gchar* made = g_dir_make_tmp("vexlorn-save-XXXXXX", nullptr);
        m_path = made ? made : "";
        g_free(made);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string Path(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

class FileDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { StartWindowSystem(); }
};

}  // namespace

TEST_F(FileDialogTest, TheResponderGetsTheRequestAndItsAnswerComesBack) {
    const TemporaryFolder folder;
    {
        SaveFileAnswers answers({folder.Path("报告.svg")});
        EXPECT_EQ(AskSaveFilePath(nullptr, kSvgRequest), folder.Path("报告.svg"));
        ASSERT_EQ(answers.requests.size(), 1u);
        const SaveFileRequest& asked = answers.requests[0];
        EXPECT_EQ(asked.title, kSvgRequest.title);
        EXPECT_EQ(asked.suggestedName, kSvgRequest.suggestedName);
        EXPECT_EQ(asked.filterName, kSvgRequest.filterName);
        EXPECT_EQ(asked.pattern, kSvgRequest.pattern);
    }
    {
        SaveFileAnswers answers({std::nullopt});
        EXPECT_EQ(AskSaveFilePath(nullptr, kSvgRequest), std::nullopt);
        EXPECT_EQ(answers.requests.size(), 1u);
    }
}

TEST_F(FileDialogTest, APathWithoutThePatternsExtensionGetsIt) {
    const TemporaryFolder folder;
    struct Case {
        const char* pattern;
        const char* answer;
        const char* expected;
    } cases[] = {
        {"*.svg", "report", "report.svg"},
        {"*.svg", "report.svg", "report.svg"},
        {"*.svg", "report.SVG", "report.SVG"},
        {"*.svg", "report.txt", "report.txt.svg"},
        {"*.svg", "report-svg", "report-svg.svg"},
        {"*.tar.gz", "backup.tar", "backup.tar.tar.gz"},
        {"*", "report", "report"},
        {"*.*", "report", "report"},
        {"", "report", "report"},
    };
    for (const Case& c : cases) {
        SaveFileAnswers answers({folder.Path(c.answer)});
        EXPECT_EQ(AskSaveFilePath(nullptr, SaveFileRequest{"", "", "", c.pattern}),
                  folder.Path(c.expected))
            << c.pattern << " " << c.answer;
    }
}

// The box that asks is owned by the dialog of the owner given, or by the modal dialog running.
TEST_F(FileDialogTest, AFileTheAddedExtensionNamesIsReplacedOnlyOnceTheUserAgrees) {
    const TemporaryFolder folder;
    std::ofstream(folder.Path("报告.svg")) << "<svg/>";
    struct Case {
        const char* name;
        bool ownerIsControl;
        int answer;
        std::optional<std::string> expected;
        std::size_t dialogsShown;
    } cases[] = {
        {"replace", false, IDOK, folder.Path("报告.svg"), 1},
        {"choose again", true, IDCANCEL, folder.Path("新报告.svg"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDialog dialog(IDD_ABOUT);
        SaveFileAnswers answers({folder.Path("报告"), folder.Path("新报告")});
        MessageBoxAnswers boxes(c.answer);
        std::optional<std::string> chosen;
        WindowHandle dialogWindow = nullptr;
        RunDialog(dialog, [&] {
            dialogWindow = dialog.m_hWnd;
            chosen =
                AskSaveFilePath(c.ownerIsControl ? dialog.GetDlgItem(IDOK) : nullptr, kSvgRequest);
            dialog.EndDialog(IDOK);
        });
        ASSERT_EQ(boxes.shown.size(), 1u);
        const ShownMessageBox& box = boxes.shown[0];
        EXPECT_EQ(box.owner, dialogWindow);
        EXPECT_TRUE(box.modal);
        EXPECT_NE(box.text.find("“报告.svg”"), std::string::npos) << box.text;
        EXPECT_EQ(box.buttons.size(), 2u);
        EXPECT_EQ(chosen, c.expected);
        EXPECT_EQ(answers.requests.size(), c.dialogsShown);
    }
}
