// Root's raw access on a real card: a small ext4 on a loop device, mounted in a folder of the
// test's own, taken off and mounted again; and not mounted again where its mount point was
// swapped meanwhile, as a user who may write the folder holding it could do.
#include "platform/posix/RootRawAccess.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/LoopDevice.h"
#include "support/LoopMountedImage.h"

namespace {

namespace fs = std::filesystem;

// The tests' mounts go into a mount namespace of this process's own, and vanish with it.
std::string EnterOwnMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("cannot make a mount namespace: ") + std::strerror(errno);
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mount namespace private: ") + std::strerror(errno);
    return std::string();
}

struct Mount {
    std::string device;  // "major:minor" of what is mounted
    std::string at;
};

std::vector<Mount> Mounts() {
    std::vector<Mount> mounts;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, at;
        fields >> id >> parent >> device >> root >> at;
        mounts.push_back({device, at});
    }
    return mounts;
}

// A card whose file system a fresh image holds, attached to a loop device of the test's own so
// that it stays while unmounted; and a folder for its mount points and whatever is swapped in.
class RootRawAccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
        static const std::string noNamespace = EnterOwnMountNamespace();
        if (!noNamespace.empty()) GTEST_SKIP() << noNamespace;
        image = std::make_unique<LoopMountedImage>(16 << 20);
        if (!image->Mounted()) GTEST_SKIP() << image->Error();
        image->Unmount();
        card = std::make_unique<LoopDevice>(image->ImagePath());
        if (!card->Attached()) GTEST_SKIP() << card->Error();
        char folder[] = "/tmp/vexlorn-mount-point-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        root = folder;
        fs::create_directory(root / "elsewhere");
        struct stat status {};
        ASSERT_EQ(::stat(card->Path().c_str(), &status), 0);
        partition.device = status.st_rdev;
        partition.devicePath = card->Path();
        partition.fileSystemType = "ext4";
    }
    void TearDown() override {
        for (const Mount& mount : Mounts())
            if (mount.at.rfind(root.string() + "/", 0) == 0)
                ::umount2(mount.at.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
        if (!root.empty()) fs::remove_all(root);
    }

    // Mounts the card on a new folder under name, as it was before the check.
    void MountCardOn(const std::string& name) {
        partition.mountPoint = (root / name).string();
        fs::create_directory(partition.mountPoint);
        ASSERT_EQ(::mount(card->Path().c_str(), partition.mountPoint.c_str(), "ext4", 0, nullptr),
                  0)
            << std::strerror(errno);
    }
    std::vector<std::string> CardMountPoints() const {
        const std::string number =
            std::to_string(major(partition.device)) + ":" + std::to_string(minor(partition.device));
        std::vector<std::string> at;
        for (const Mount& mount : Mounts())
            if (mount.device == number) at.push_back(mount.at);
        return at;
    }

    std::unique_ptr<LoopMountedImage> image;
    std::unique_ptr<LoopDevice> card;
    fs::path root;
    CardPartition partition;
};

TEST_F(RootRawAccessTest, MountsTheCardAgainWhereItWas) {
    MountCardOn("card");
    // Options the file system does not take back give way to its defaults.
    for (const std::string data : {"", "not_an_ext4_option"}) {
        partition.mountData = data;
        const std::unique_ptr<RawAccess> access = MakeRootRawAccess(partition);
        ASSERT_EQ(access->Unmount(), "") << data;
        EXPECT_EQ(CardMountPoints(), std::vector<std::string>()) << data;
        EXPECT_EQ(access->MountAgain(), "") << data;
        EXPECT_EQ(access->MountedAt(), partition.mountPoint) << data;
        EXPECT_EQ(CardMountPoints(), std::vector<std::string>{partition.mountPoint}) << data;
    }
}

// A link on the way to the mount point could lead root to take another file system off its
// mount point.
TEST_F(RootRawAccessTest, UnmountsOnlyTheCardItsMountPointLeadsTo) {
    MountCardOn("card");
    CardPartition throughLink = partition;
    fs::create_directory_symlink(root, root / "link");
    throughLink.mountPoint = (root / "link" / "card").string();
    EXPECT_EQ(MakeRootRawAccess(throughLink)->Unmount(),
              "挂载点 " + throughLink.mountPoint + " 的路径上有链接，为安全起见没有卸载它");
    CardPartition another = partition;
    another.mountPoint = (root / "elsewhere").string();
    EXPECT_NE(MakeRootRawAccess(another)->Unmount(), "");
    EXPECT_EQ(CardMountPoints(), std::vector<std::string>{partition.mountPoint});
}

TEST_F(RootRawAccessTest, MountsAgainOnlyOnTheFolderItLeft) {
    const fs::path elsewhere = root / "elsewhere";
    const struct {
        const char* name;
        // Done to the mount point between unmounting and mounting again.
        void (*change)(const fs::path& mountPoint, const fs::path& elsewhere);
        bool mountedAgain;
    } cases[] = {
        {"replaced by a link to another folder",
         [](const fs::path& mountPoint, const fs::path& elsewhere) {
             fs::rename(mountPoint, mountPoint.string() + "-before");
             fs::create_directory_symlink(elsewhere, mountPoint);
         },
         false},
        {"replaced by another folder",
         [](const fs::path& mountPoint, const fs::path&) {
             fs::rename(mountPoint, mountPoint.string() + "-before");
             fs::create_directory(mountPoint);
         },
         false},
        {"covered by another mount",
         [](const fs::path& mountPoint, const fs::path&) {
             ASSERT_EQ(::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m"), 0);
         },
         false},
        {"moved away and back, the same folder",
         [](const fs::path& mountPoint, const fs::path&) {
             fs::rename(mountPoint, mountPoint.string() + "-before");
             fs::rename(mountPoint.string() + "-before", mountPoint);
         },
         true},
    };
    int number = 0;
    for (const auto& swap : cases) {
        MountCardOn("card" + std::to_string(++number));
        const std::unique_ptr<RawAccess> access = MakeRootRawAccess(partition);
        ASSERT_EQ(access->Unmount(), "") << swap.name;
        swap.change(partition.mountPoint, elsewhere);
        const std::string refusal = "挂载点 " + partition.mountPoint +
                                    " 在检测中被换掉了，为安全起见没有重新挂载；卡在 " +
                                    card->Path() + "，可以自己挂载它";
        EXPECT_EQ(access->MountAgain(), swap.mountedAgain ? "" : refusal) << swap.name;
        EXPECT_EQ(access->MountedAt(), swap.mountedAgain ? partition.mountPoint : "") << swap.name;
        EXPECT_EQ(CardMountPoints(), swap.mountedAgain ? std::vector{partition.mountPoint}
                                                       : std::vector<std::string>())
            << swap.name;
        for (const std::string& at : CardMountPoints()) ::umount2(at.c_str(), 0);  // next case
    }
}

}  // namespace
