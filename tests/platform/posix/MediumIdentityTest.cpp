// Which medium a root lies on, and how much room is left on it, on real mounts.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/File.h"
#include "support/LoopMountedImage.h"
#include "support/SizeLimitedMount.h"

namespace fs = std::filesystem;

// Each SizeLimitedMount is a separate mount, so the two must differ in device and in whole
// identity, while a subfolder shares its mount's identity. Root() is joined to names with no
// separator, so it ends in one.
TEST(MediumIdentity, OneMountIsOneMediumAndTwoMountsAreTwo) {
    SizeLimitedMount first("1m"), second("1m");
    SKIP_UNLESS_MOUNTED(first);
    SKIP_UNLESS_MOUNTED(second);
    fs::create_directory(first.Root() + "sub");
    FileSystem& files = PlatformFileSystem();
    const std::optional<MediumIdentity> identity = files.Identify(first.Root());
    ASSERT_TRUE(identity);
    EXPECT_EQ(files.Identify(first.Root() + "sub"), identity);
    const std::optional<MediumIdentity> other = files.Identify(second.Root());
    ASSERT_TRUE(other);
    EXPECT_NE(other->device, identity->device);
    EXPECT_NE(other, identity);
}

TEST(MediumIdentity, AnEjectedCardLeavesAnotherMediumBehindAndComesBackWithItsUuid) {
    // 32 << 20 is 33554432 bytes, a 32 MiB image for each card.
    LoopMountedImage card(32 << 20), otherCard(32 << 20);
    SKIP_UNLESS_MOUNTED(card);
    SKIP_UNLESS_MOUNTED(otherCard);
    FileSystem& files = PlatformFileSystem();
    const std::optional<MediumIdentity> inserted = files.Identify(card.Root());
    ASSERT_TRUE(inserted);
    EXPECT_FALSE(inserted->uuid.empty());

    // The test expects the empty mount point to read as the same medium as /tmp, and a remount to
    // bring back the uuid seen before, different from the other card's.
    card.Unmount();
    // What is left is the empty mount-point folder on the system's own disk.
    const std::optional<MediumIdentity> ejected = files.Identify(card.Root());
    ASSERT_TRUE(ejected);
    EXPECT_NE(ejected, inserted);
    EXPECT_EQ(ejected, files.Identify("/tmp"));

    ASSERT_TRUE(card.Mount());
    const std::optional<MediumIdentity> reinserted = files.Identify(card.Root());
    ASSERT_TRUE(reinserted);
    EXPECT_EQ(reinserted->uuid, inserted->uuid);
    EXPECT_NE(files.Identify(otherCard.Root())->uuid, inserted->uuid);
}

TEST(MediumIdentity, NothingForARootThatCannotBeExamined) {
    FileSystem& files = PlatformFileSystem();
    // A path that does not exist yields an empty optional from both Identify and FreeBytes.
    EXPECT_FALSE(files.Identify("/tmp/vexlorn-nowhere/"));
    EXPECT_FALSE(files.FreeBytes("/tmp/vexlorn-nowhere/"));
}

TEST(FreeBytes, DropAsAFileGrows) {
    SizeLimitedMount medium("1m");
    SKIP_UNLESS_MOUNTED(medium);
    FileSystem& files = PlatformFileSystem();
    const std::optional<std::uint64_t> before = files.FreeBytes(medium.Root());
    ASSERT_TRUE(before);
    // The mount is limited to 1 MiB, so free space is at most 1048576 bytes and, after file system
    // overhead, at least 524288.
    EXPECT_LE(*before, 1u << 20);
    EXPECT_GE(*before, 512u << 10);

    std::unique_ptr<OpenFile> file =
        files.Open(medium.Root() + "test0.vexlorn", FileSystem::Disposition::createNew);
    ASSERT_TRUE(file);
    // Four blocks of 65536 bytes make 262144 bytes, 256 KiB; Flush comes before measuring so the
    // written data is counted, and free space must drop by at least that much.
    const std::string block(64 << 10, 'x');
    for (int written = 0; written < 4; ++written)
        file->Write(block.data(), static_cast<std::uint32_t>(block.size()));
    file->Flush();
    const std::optional<std::uint64_t> after = files.FreeBytes(medium.Root());
    ASSERT_TRUE(after);
    EXPECT_LE(*after, *before - (256u << 10));
}
