#include "cli/MediumCheck.h"

#include <gtest/gtest.h>

#include "sim/SimulatedMedium.h"

TEST(MediumCheck, TheUuidDecidesWhereBothHaveOne) {
    const MediumIdentity card{0x0801, 0xabc, "1234-ABCD"};
    struct Case {
        const char* what;
        MediumIdentity found;
        bool same;
    } cases[] = {
        {"re-inserted on another device", {0x0811, 0xdef, "1234-ABCD"}, true},
        {"another card on the same device", {0x0801, 0xabc, "5678-EF01"}, false},
        {"a file system without a UUID on the same device", {0x0801, 0xabc, ""}, true},
        {"a file system without a UUID elsewhere", {0x0811, 0xabc, ""}, false},
        {"a UUID of zeros elsewhere",
         {0x0811, 0xabc, "00000000-0000-0000-0000-000000000000"},
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSameMedium(card, c.found), c.same) << c.what;

    // Without UUIDs both the device and the file system's id must match.
    const MediumIdentity bare{0x0801, 0xabc, ""};
    EXPECT_TRUE(IsSameMedium(bare, bare));
    EXPECT_FALSE(IsSameMedium(bare, {0x0801, 0xabd, ""}));
    const MediumIdentity zeros{0x0801, 0xabc, "00000000-0000-0000-0000-000000000000"};
    EXPECT_FALSE(IsSameMedium(zeros, {0x0900, 0x123, "00000000-0000-0000-0000-000000000000"}));
}

TEST(MediumCheck, AMismatchNamesWhatWasWrittenAndWhatIsThere) {
    SimulatedMediumConfig config;
    config.reportedBytes = 1 << 20;
    SimulatedMedium medium("card:/", config);
    const MediumIdentity written = *medium.Identify("card:/");
    EXPECT_EQ(FindMediumMismatch(medium, "card:/", written), "");

    const MediumIdentity other{written.device, written.fileSystemId + 1, "5678-EF01"};
    const std::string mismatch = FindMediumMismatch(medium, "card:/", other);
    EXPECT_NE(mismatch.find("5678-EF01"), std::string::npos) << mismatch;
    EXPECT_NE(mismatch.find(written.uuid), std::string::npos) << mismatch;

    medium.PullOut();
    const std::string missing = FindMediumMismatch(medium, "card:/", written);
    EXPECT_EQ(missing.rfind("找不到 card:/", 0), 0u) << missing;
    EXPECT_NE(missing.find(written.uuid), std::string::npos) << missing;
}
