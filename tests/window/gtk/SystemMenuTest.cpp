// The system menu's entries a dialog appends, offered in its context menu (right button,
// Shift+F10, the Menu key); choosing one sends the system command to the dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/window/gtk/support/GtkTestSupport.h"
#include "window/Dialog.h"
#include "window/Menu.h"
#include "window/gtk/GtkBackend.h"
#include "window/resources/Resources.h"

using namespace gtk_test;

namespace {

// A dialog on the main template whose constructor flag decides whether initialisation appends a
// separator and the about entry to the system menu. It records each system command it receives, in
// order.
class MenuDialog : public CDialog {
  public:
    explicit MenuDialog(bool addAboutEntry) : CDialog(IDD_MAIN), m_addAboutEntry(addAboutEntry) {}
    std::vector<unsigned> sysCommands;

    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        CMenu* systemMenu = GetSystemMenu(false);
        const std::string text = LoadString(IDS_ABOUT_MENU);
        // Nothing is appended unless all three hold, so a dialog built with false keeps its system
        // menu as the base class left it, which is the case the second test checks.
        if (m_addAboutEntry && systemMenu && !text.empty()) {
            systemMenu->AppendMenu(MenuFlag::separator);
            systemMenu->AppendMenu(MenuFlag::string, IDM_ABOUT, text);
        }
        return true;
    }

  protected:
    // The command is recorded before the base class handles it, so a test sees exactly which
    // commands the menu sent and how many.
    void OnSysCommand(unsigned id, std::intptr_t lParam) {
        sysCommands.push_back(id);
        CDialog::OnSysCommand(id, lParam);
    }
    DECLARE_MESSAGE_MAP()

  private:
    bool m_addAboutEntry;
};

BEGIN_MESSAGE_MAP(MenuDialog, CDialog)
    ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

struct Trigger {
    const char* name;
    void (*open)(GtkWidget* window);
};

// Each trigger puts synthesised GDK events on the dialog's toplevel. The right click lands at 3,3
// inside the window's input window.
const Trigger kTriggers[] = {
    {"right button", [](GtkWidget* window) { Click(window, 1000, GDK_BUTTON_SECONDARY); }},
    {"Shift+F10", [](GtkWidget* window) { SendKey(window, GDK_KEY_F10, GDK_SHIFT_MASK); }},
    {"Menu key", [](GtkWidget* window) { SendKey(window, GDK_KEY_Menu); }},
};

// Copies the menu's children in order and frees only the list. The widgets stay owned by the menu.
std::vector<GtkWidget*> MenuItems(GtkWidget* menu) {
    std::vector<GtkWidget*> items;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* child = children; child; child = child->next) {
        items.push_back(GTK_WIDGET(child->data));
    }
    g_list_free(children);
    return items;
}

class SystemMenuTest : public ::testing::Test {
  protected:
    void SetUp() override { StartWindowSystem(); }
};

}  // namespace

TEST_F(SystemMenuTest, ContextMenuOffersTheAboutEntryAndChoosingItSendsItsCommand) {
    for (const Trigger& trigger : kTriggers) {
        // All three triggers run in one test, so the trace names the one that failed.
        SCOPED_TRACE(trigger.name);
        MenuDialog dialog(true);
        RunDialog(dialog, [&] {
            GtkWidget* window = WidgetOf(dialog.m_hWnd);
            // Input is put only once the window is mapped, since the send helpers need the
            // widget's GdkWindow.
            ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(window); }));
            trigger.open(window);
            // The popup appears only after the queued events are dispatched, so the test pumps
            // until some menu is attached.
            ASSERT_TRUE(PumpUntil([&] { return !MenusAttachedTo(window).empty(); }));
            GtkWidget* menu = MenusAttachedTo(window).front();
            // The separator before the entry has nothing above it in this menu.
            const std::vector<GtkWidget*> items = MenuItems(menu);
            ASSERT_EQ(items.size(), 1u);
            EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[0])), "关于 Vexlorn(_A)...");
            EXPECT_TRUE(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(items[0])));

            // Activating with force_deactivate closes the menu as a user's choice would. The
            // command then arrives through the main loop, hence the wait.
            gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), items[0], TRUE);
            ASSERT_TRUE(PumpUntil([&] { return !dialog.sysCommands.empty(); }));
            EXPECT_EQ(dialog.sysCommands, std::vector<unsigned>{IDM_ABOUT});
            dialog.EndDialog(IDOK);
        });
    }
}

TEST_F(SystemMenuTest, WithoutAppendedEntriesThereIsNoContextMenu) {
    MenuDialog dialog(false);
    RunDialog(dialog, [&] {
        GtkWidget* window = WidgetOf(dialog.m_hWnd);
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(window); }));
        Click(window, 1000, GDK_BUTTON_SECONDARY);
        SendKey(window, GDK_KEY_Menu);
        // A condition that never holds makes this a fixed 50 ms pump. That gives a popup time to
        // appear before the check that none did.
        PumpUntil([] { return false; }, 50ms);
        EXPECT_TRUE(MenusAttachedTo(window).empty());
        dialog.EndDialog(IDOK);
    });
}
