// The arithmetic of layout and start-up that needs no display: dialog units to pixels with the
// system's rounding, where dialogs go, the application's name, access keys in GTK labels, and the
// texts of exception reports.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "window/ExceptionReport.h"
#include "window/ProgramEntry.h"
#include "window/gtk/GtkBackend.h"
#include "window/resources/DialogLayout.h"

// Each case is number times numerator over denominator: 41 * 6 / 4 is 61.5 and gives 62, the same
// with any one sign negative gives -62, so a half goes away from zero, while 7 / 3 = 2.33 just
// drops to 2.
TEST(DialogLayoutTest, ScalingRoundsHalvesAwayFromZero) {
    struct Case {
        int number, numerator, denominator, expected;
    } cases[] = {
        {41, 6, 4, 62},   {137, 6, 4, 206},  {25, 12, 8, 38},  {10, 12, 8, 15},
        {-41, 6, 4, -62}, {41, -6, 4, -62},  {41, 6, -4, -62}, {7, 1, 3, 2},
        {386, 6, 4, 579}, {192, 12, 8, 288}, {0, 6, 4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleRounded(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
    }
}

// 338 / 52 is 6.5 and rounds up to 7, while 337 / 52 is 6.48 and stays 6; the divisor is tied to
// the sample's length checked below.
TEST(DialogLayoutTest, AverageWidthIsTheSampleWidthOverFiftyTwoRoundedHalfUp) {
    EXPECT_EQ(AverageCharWidth(312), 6);  // 宋体 9 point at 96 dots per inch
    EXPECT_EQ(AverageCharWidth(337), 6);  // 6.48
    EXPECT_EQ(AverageCharWidth(338), 7);  // 6.5
    EXPECT_EQ(AverageCharWidth(364), 7);
    EXPECT_EQ(kAverageWidthSample.size(), 52u);
}

// Horizontal units scale by 6/4 and vertical ones by 12/8, so 145 * 12 / 8 = 217.5 gives 218 and
// 373 * 6 / 4 = 559.5 gives 560.
TEST(DialogLayoutTest, DialogUnitsToPixelsWithTheBaseUnitsOf宋体) {
    const DialogBaseUnits simSun{6, 12};
    EXPECT_EQ(DialogUnitsToPixels(CRect(0, 0, 386, 192), simSun), CRect(0, 0, 579, 288));
    EXPECT_EQ(DialogUnitsToPixels(CRect(41, 120, 137, 145), simSun), CRect(62, 180, 206, 218));
    EXPECT_EQ(DialogUnitsToPixels(CRect(61, 164, 373, 174), simSun), CRect(92, 246, 560, 261));
}

// The work area is 1280 by 994 from y 30, so a lone 580 by 330 dialog starts at x 350 and y 30 +
// 332 = 362; near the edge it is shifted to end at 1280 and 1024; one too large keeps the work
// area's top left corner.
TEST(DialogLayoutTest, DialogsAreCentredOverTheirOwnerOrTheWorkAreaAndKeptInside) {
    const CRect workArea(0, 30, 1280, 1024);
    const CRect owner(100, 130, 700, 530);
    const CRect nearTheEdge(1000, 900, 1200, 1000);
    struct Case {
        const char* name;
        int width, height;
        const CRect* owner;
        CRect expected;
    } cases[] = {
        {"no owner: the work area", 580, 330, nullptr, CRect(350, 362, 930, 692)},
        {"over the owner", 354, 140, &owner, CRect(223, 260, 577, 400)},
        {"moved back inside", 580, 330, &nearTheEdge, CRect(700, 694, 1280, 1024)},
        {"larger than the work area", 1400, 1100, nullptr, CRect(0, 30, 1400, 1130)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CentredWindowRect(c.width, c.height, c.owner, workArea), c.expected) << c.name;
    }
}

// The window keeps the owner's top and goes right if it ends by 1280, else left if it starts at 0
// or more, else against the right edge; a bottom past 1024 lifts the top to 1024 - 600 = 424.
TEST(DialogLayoutTest, AWatchedWindowGoesBesideItsOwnerWhereTheWorkAreaHasRoom) {
    const CRect workArea(0, 30, 1280, 1024);
    struct Case {
        const char* name;
        CRect owner;
        int width, height;
        CRect expected;
    } cases[] = {
        {"right of it", CRect(100, 130, 700, 530), 500, 600, CRect(700, 130, 1200, 730)},
        {"left of it where the right has no room", CRect(700, 130, 1200, 530), 500, 600,
         CRect(200, 130, 700, 730)},
        {"at the right edge where neither side has room", CRect(300, 130, 1000, 530), 500, 600,
         CRect(780, 130, 1280, 730)},
        {"top kept inside", CRect(100, 700, 700, 1000), 500, 600, CRect(700, 424, 1200, 1024)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BesideWindowRect(c.width, c.height, c.owner, workArea), c.expected) << c.name;
    }
}

// Only the text after the last slash or backslash counts, and only its last extension is cut, so
// the dots in a.b and in .v2 stay, and a leading dot stays too.
TEST(DialogLayoutTest, ApplicationNameIsTheExecutablesFileNameWithoutExtension) {
    EXPECT_EQ(AppNameFromExecutablePath("C:\\Tools\\Vexlorn.exe"), "Vexlorn");
    EXPECT_EQ(AppNameFromExecutablePath("/usr/bin/vexlorn"), "vexlorn");
    EXPECT_EQ(AppNameFromExecutablePath("/home/a.b/卡测试.v2.exe"), "卡测试.v2");
    EXPECT_EQ(AppNameFromExecutablePath("Vexlorn"), "Vexlorn");
    EXPECT_EQ(AppNameFromExecutablePath("/opt/.hidden"), ".hidden");
}

// A single & becomes GTK's _, a doubled && a plain &, a literal _ is doubled; CR LF becomes LF
// while a lone CR stays.
TEST(DialogLayoutTest, TemplateTextsInGtkLabels) {
    EXPECT_EQ(gtk_backend::MnemonicText("关于 Vexlorn(&A)..."), "关于 Vexlorn(_A)...");
    EXPECT_EQ(gtk_backend::MnemonicText("R&&D_1"), "R&D__1");
    EXPECT_EQ(gtk_backend::MnemonicText("&_x"), "___x");
    EXPECT_EQ(gtk_backend::DisplayText("意义！  \r\n*****"), "意义！  \n*****");
    EXPECT_EQ(gtk_backend::DisplayText("a\rb\n"), "a\rb\n");
}

// A std::exception shows its what() unless that is empty, and an empty message or a thrown
// non-exception gives one generic text.
TEST(DialogLayoutTest, ExceptionReportTexts) {
    auto reportOf = [](auto raise) {
        try {
            raise();
        } catch (...) {
            return ExceptionReportText(std::current_exception());
        }
        // Reached only when nothing is thrown, so a missing throw fails the comparison.
        return std::string("nothing thrown");
    };
    EXPECT_EQ(reportOf([] { throw std::bad_alloc(); }), "内存不足。");
    EXPECT_EQ(reportOf([] { throw std::length_error("太长了"); }), "太长了");
    EXPECT_EQ(reportOf([] { throw std::runtime_error(""); }), "内部应用程序出错。");
    EXPECT_EQ(reportOf([] { throw "text"; }), "内部应用程序出错。");
}
