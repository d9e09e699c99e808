/*
 * Tests PrepareJournalFolder and JournalFileRefusal on folders and files laid out under a fresh
 * mkdtemp folder. Each test builds its cases with Folder, File, Link and GiveAway. ExpectFolders
 * and ExpectJournals then compare each call's returned text with one built by Unsafe or Unused,
 * where an empty string means accepted. The card's device starts as all ones so that no real
 * folder lies on it, until a test points it at a folder's own device. Tests that give files to
 * another user need root and skip otherwise.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/CardPartition.h"

namespace fs = std::filesystem;

namespace {

// GiveAway hands ownership to this id; changing a file's owner needs root, which is why the tests
// that use it skip without it.
constexpr uid_t kAnotherUser = 65534;  // nobody

// A temporary folder of this user's under /tmp (root's, sticky), in which each test lays out
// journal folders and journals, and a card on no device of this machine.
class JournalTrustTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array
        // rather than a literal.
        char folder[] = "/tmp/vexlorn-journals-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        root = folder;
        // All ones matches no real st_dev, so no folder is refused for lying on the card unless a
        // test sets this to a folder's device.
        card.device = ~std::uint64_t(0);
    }
    // remove_all deletes symlinks themselves rather than what they point to, so links made by Link
    // never reach outside root.
    void TearDown() override { fs::remove_all(root); }

    std::string At(const std::string& name) const { return (root / name).string(); }
    void Folder(const std::string& name, mode_t mode) {
        ASSERT_EQ(::mkdir(At(name).c_str(), mode), 0) << name;
        ASSERT_EQ(::chmod(At(name).c_str(), mode), 0) << name;  // past the umask
    }
    void File(const std::string& name, mode_t mode) {
        // The temporary stream creates the file under the umask and closes at the end of the
        // statement, before chmod sets the exact mode.
        std::ofstream(At(name)) << "journal";
        ASSERT_EQ(::chmod(At(name).c_str(), mode), 0) << name;
    }
    void Link(const std::string& name, const std::string& target) {
        // The link's target is an absolute path, so it resolves the same from wherever the link
        // sits.
        fs::create_symlink(At(target), At(name));
    }
    void GiveAway(const std::string& name) {
        // lchown changes the named entry itself, so on a link it would change the link and not its
        // target.
        ASSERT_EQ(::lchown(At(name).c_str(), kAnotherUser, kAnotherUser), 0) << name;
    }
    struct stat Status(const std::string& name) const {
        struct stat status {};
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void; on failure a zeroed stat is returned.
        EXPECT_EQ(::stat(At(name).c_str(), &status), 0) << name;
        return status;
    }

    // Each journal folder asked for, and its refusal ("" for none).
    void ExpectFolders(std::initializer_list<std::pair<std::string, std::string>> cases) {
        // The name is streamed with each failure so the report says which case differed.
        for (const auto& [name, refusal] : cases)
            EXPECT_EQ(PrepareJournalFolder(At(name), card), refusal) << name;
    }
    void ExpectJournals(std::initializer_list<std::pair<std::string, std::string>> cases) {
        for (const auto& [name, refusal] : cases)
            EXPECT_EQ(JournalFileRefusal(At(name)), refusal) << name;
    }
    // Builds the refusal text expected for a folder: a fixed lead, the full path, the reason and a
    // fixed tail; each reason passed in starts with its own space. Unused does the same for a
    // journal.
    std::string Unsafe(const std::string& name, const std::string& why) const {
        return "日志目录 " + At(name) + why + "，不能用它存放日志";
    }
    std::string Unused(const std::string& name, const std::string& why) const {
        return "日志 " + At(name) + why + "，没有使用它";
    }

    fs::path root;
    CardPartition card;
};

// A missing nested folder is created with mode 0700, and a second call with a trailing slash
// accepts it as it stands; once the card's device is the folder's own, the same folder is refused.
TEST_F(JournalTrustTest, MakesAMissingFolderForItsOwnerAloneOffTheCard) {
    const std::string folder = "state/vexlorn/quick-check";
    EXPECT_EQ(PrepareJournalFolder(At(folder), card), "");
    // Masking with 07777 drops the file-type bits and keeps permission and special bits, so the
    // mode must be exactly 0700.
    EXPECT_EQ(Status(folder).st_mode & 07777, 0700u);
    // 022 is the group and other write bits, so the intermediate folder made on the way must not
    // be writable by others.
    EXPECT_EQ(Status("state").st_mode & 022, 0u);
    EXPECT_EQ(PrepareJournalFolder(At(folder) + "/", card), "");  // there already

    card.device = Status(folder).st_dev;
    EXPECT_EQ(PrepareJournalFolder(At(folder), card), "日志目录 " + At(folder) + " 在被检测的卡上");
}

// A folder is refused if others may write it or its parent; a sticky parent of this user's passes.
// For links, the refusal names the first link on the path, and link/../own is refused at link, not
// resolved first. A plain file gets a separate cannot-use refusal.
TEST_F(JournalTrustTest, RefusesAFolderOthersMayWriteOrSwapOnTheWay) {
    Folder("own", 0700);
    Folder("readable", 0755);
    Folder("group", 0770);
    Folder("world", 0777);
    Folder("sticky", 01777);
    Folder("sticky/own", 0700);
    Folder("open", 0777);
    Folder("open/own", 0700);
    Link("link", "own");
    Link("linked-way", ".");
    File("file", 0600);
    ExpectFolders({
        {"own", ""},
        {"readable", ""},
        {"sticky/own", ""},  // as /tmp/x is
        {"group", Unsafe("group", " 别的用户也能写入")},
        {"world", Unsafe("world", " 别的用户也能写入")},
        {"sticky", Unsafe("sticky", " 别的用户也能写入")},
        {"open/own", Unsafe("open/own", " 的上级目录 " + At("open") + " 别的用户可以改动")},
        {"link", Unsafe("link", " 是符号链接")},
        {"link/", Unsafe("link/", " 是符号链接")},
        {"linked-way/own",
         Unsafe("linked-way/own", " 的路径上 " + At("linked-way") + " 是符号链接")},
        {"link/../own", Unsafe("link/../own", " 的路径上 " + At("link") + " 是符号链接")},
        {"file", "无法使用日志目录 " + At("file")},
    });
}

// Folders owned by another user are refused, and so is a folder under one, even under that user's
// sticky folder.
TEST_F(JournalTrustTest, RefusesAFolderOfAnotherUserOrUnderOne) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
    Folder("theirs", 0700);
    GiveAway("theirs");
    Folder("above", 0755);
    Folder("above/own", 0700);
    GiveAway("above");
    Folder("their-sticky", 01777);
    Folder("their-sticky/own", 0700);
    GiveAway("their-sticky");
    ExpectFolders({
        {"theirs", Unsafe("theirs", " 不属于当前用户")},
        {"above/own", Unsafe("above/own", " 的上级目录 " + At("above") + " 别的用户可以改动")},
        // Its owner may rename what is in it.
        {"their-sticky/own",
         Unsafe("their-sticky/own", " 的上级目录 " + At("their-sticky") + " 别的用户可以改动")},
    });
}

// A journal passes whether it is read-only or readable by others; it is refused if group or others
// may write it, if it has a second hard link, if it is a link, fifo or folder, and if it is
// missing.
TEST_F(JournalTrustTest, TrustsOnlyAJournalThatIsItsOwnersAloneUnderOneName) {
    File("journal", 0600);
    File("read-only", 0400);
    File("readable", 0644);
    File("group", 0620);
    File("world", 0606);
    File("linked", 0600);
    // The hard link raises the link count of both names to 2, so each name is refused.
    fs::create_hard_link(At("linked"), At("second-name"));
    Link("link", "journal");
    Folder("folder", 0700);
    ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
    ExpectJournals({
        {"journal", ""},
        {"read-only", ""},
        {"readable", ""},
        {"group", Unused("group", " 别的用户也能改写")},
        {"world", Unused("world", " 别的用户也能改写")},
        {"linked", Unused("linked", " 另有硬链接")},
        {"second-name", Unused("second-name", " 另有硬链接")},
        {"link", Unused("link", " 是符号链接")},
        {"folder", Unused("folder", " 不是普通文件")},
        {"fifo", Unused("fifo", " 不是普通文件")},
        {"missing", "无法读取日志 " + At("missing")},
    });
}

TEST_F(JournalTrustTest, RefusesAJournalOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give journals to another user";
    File("theirs", 0600);
    GiveAway("theirs");
    ExpectJournals({{"theirs", Unused("theirs", " 不属于当前用户")}});
}

}  // namespace
