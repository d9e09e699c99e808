/*
 * Checks how write speeds and IOPS turn into SD speed and application classes, and how a rating is
 * written as text. The speed cases sit at, just under and just over each threshold, and each gives
 * the classes met and the text. The text names the highest class met and the lowest class missed
 * in each of the C, U and V families. SustainedWriteMBps picks the figure for a rating from the
 * whole stretches only. RateApplicationClasses combines the IOPS with that figure.
 */
#include "report/SpeedClass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The text for 6.0 MB/s names C6 and V6 as met and C10, U1 and V10 as missed. A family that is
// fully met, such as C at 30 MB/s and above, has no missed class in the text.
struct SpeedCase {
    double writeMBps;
    std::vector<std::string_view> met;
    std::string text;
};

// At, just under and just over each threshold of the C, U and V classes.
const SpeedCase kSpeedCases[] = {
    {0.5, {}, "达不到 C2、U1、V6"},
    {1.99, {}, "达不到 C2、U1、V6"},
    {2.0, {"C2"}, "达到 C2，达不到 C4、U1、V6"},
    {5.99, {"C2", "C4"}, "达到 C4，达不到 C6、U1、V6"},
    {6.0, {"C2", "C4", "C6", "V6"}, "达到 C6、V6，达不到 C10、U1、V10"},
    {9.99, {"C2", "C4", "C6", "V6"}, "达到 C6、V6，达不到 C10、U1、V10"},
    {10.0, {"C2", "C4", "C6", "C10", "U1", "V6", "V10"}, "达到 C10、U1、V10，达不到 U3、V30"},
    {12.0, {"C2", "C4", "C6", "C10", "U1", "V6", "V10"}, "达到 C10、U1、V10，达不到 U3、V30"},
    {29.99, {"C2", "C4", "C6", "C10", "U1", "V6", "V10"}, "达到 C10、U1、V10，达不到 U3、V30"},
    {30.0,
     {"C2", "C4", "C6", "C10", "U1", "U3", "V6", "V10", "V30"},
     "达到 C10、U3、V30，达不到 V60"},
    {60.0,
     {"C2", "C4", "C6", "C10", "U1", "U3", "V6", "V10", "V30", "V60"},
     "达到 C10、U3、V60，达不到 V90"},
    {89.9,
     {"C2", "C4", "C6", "C10", "U1", "U3", "V6", "V10", "V30", "V60"},
     "达到 C10、U3、V60，达不到 V90"},
    {90.0,
     {"C2", "C4", "C6", "C10", "U1", "U3", "V6", "V10", "V30", "V60", "V90"},
     "达到 C10、U3、V90"},
};

TEST(SpeedClasses, FollowTheSlowestWholeStretchAtAndAroundEachThreshold) {
    for (const SpeedCase& c : kSpeedCases) {
        const ClassRating rating = RateSpeedClasses(c.writeMBps);
        EXPECT_EQ(rating.met, c.met) << c.writeMBps << " MB/s";
        // Every class in kSpeedClasses lands in exactly one of met and notMet.
        EXPECT_EQ(rating.met.size() + rating.notMet.size(), std::size(kSpeedClasses));
        EXPECT_EQ(ClassRatingText(rating), c.text) << c.writeMBps << " MB/s";
    }
}

TEST(SpeedClasses, AreRatedOnWholeStretchesOnly) {
    constexpr std::uint64_t kWhole = SpeedLog::kStretchBytes;
    // 256 MiB in 20 s is 13.4 MB/s, in 40 s 6.7 MB/s; the short last stretch is slower still.
    const std::vector<SpeedStretch> stretches = {
        {0, kWhole, 20.0}, {kWhole, kWhole, 40.0}, {2 * kWhole, kWhole / 8, 30.0}};
    const std::optional<double> sustained = SustainedWriteMBps(stretches);
    ASSERT_TRUE(sustained);
    // 256 MiB is 268435456 bytes. The 40-second stretch is the slowest whole one, at 268435456 /
    // 40 / 1e6, which is about 6.71 MB/s. The short stretch of 32 MiB in 30 s is slower still, but
    // it is ignored.
    EXPECT_NEAR(*sustained, kWhole / 40.0 / 1e6, 1e-9);

    // With no whole stretch there is no figure at all, not a figure of zero.
    EXPECT_FALSE(SustainedWriteMBps({{0, kWhole / 2, 1.0}})) << "no whole stretch";
    EXPECT_FALSE(SustainedWriteMBps({}));
}

struct ApplicationCase {
    double readIops;
    double writeIops;
    std::optional<double> sustainedMBps;
    std::vector<std::string_view> met;
};

TEST(ApplicationClasses, NeedReadsWritesAndSustainedWritingAlike) {
    // A1 needs at least 1500 read IOPS, 500 write IOPS and 10 MB/s sustained. Missing any one of
    // these by a single step, or having no sustained figure, gives nothing. A2 adds 4000 and 2000
    // IOPS, and at 9.0 MB/s no class is met whatever the IOPS.
    const ApplicationCase cases[] = {
        {1500, 500, 10, {"A1"}},
        {1499, 500, 10, {}},
        {1500, 499, 10, {}},
        {1500, 500, 9.9, {}},
        {1500, 500, std::nullopt, {}},
        {4000, 2000, 10, {"A1", "A2"}},
        {3999, 2000, 30, {"A1"}},
        {4000, 1999, 30, {"A1"}},
        {9000, 5000, 9.0, {}},
    };
    for (const ApplicationCase& c : cases) {
        IopsResult iops;
        iops.measured = true;
        iops.readIops = c.readIops;
        iops.writeIops = c.writeIops;
        EXPECT_EQ(RateApplicationClasses(iops, c.sustainedMBps).met, c.met)
            << c.readIops << " / " << c.writeIops << " IOPS";
    }
    // The IOPS here are high, but measured stays false, so no class is rated.
    IopsResult failed;
    failed.readIops = failed.writeIops = 10000;
    EXPECT_TRUE(RateApplicationClasses(failed, 100).met.empty()) << "nothing measured";

    IopsResult a1;
    a1.measured = true;
    a1.readIops = 2000;
    a1.writeIops = 600;
    // At 2000 and 600 IOPS only A1 is met, and the text names A2 as the class missed.
    EXPECT_EQ(ClassRatingText(RateApplicationClasses(a1, 20)), "达到 A1，达不到 A2");
}

}  // namespace
