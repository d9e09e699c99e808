// vexlorn-cli against hostile media: whatever stands under a test file's name before the run, and
// whatever becomes of the card while it runs, the run ends promptly, says what it found, and
// leaves every file but its own test files as it was. Needs root (tmpfs, bind mounts, the faulty
// card); skips where it cannot mount.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/TestFiles.h"
#include "support/FaultyCardMount.h"
#include "support/OtherMediumOnTop.h"
#include "support/RunningCli.h"
#include "support/SizeLimitedMount.h"

namespace fs = std::filesystem;

namespace {

constexpr char kQuestion[] = "确认优盘/TF卡/SD卡弹出过并插回来了吗？";
constexpr char kVerdict[] = "鉴定结束";
constexpr char kSoundVerdict[] = "鉴定结束！ 您的U盘/TF卡/SD卡一切正常！";
constexpr char kFilesRemoved[] = "测试文件已删除。";
constexpr char kMediumNotBack[] = "测试文件未删除：写入的介质不在原处，没有动那里的任何文件。";
// A progress line of the verify pass: it has read its first MiB.
constexpr char kVerifying[] = "已校验正确大小";

// A run on a card of a few MiB takes a second or two; one that waits on a FIFO, or on a card that
// no longer answers, would never end.
constexpr std::chrono::seconds kPromptly{30};

// Not a run id the program would draw by chance in these tests.
constexpr std::uint32_t kEarlierRunId = 0x5EED;

// Every entry under a folder by its path below it: a regular file by its size and checksum, a
// link by where it points, anything else by its kind. Opens nothing but regular files and follows
// no link, so that a FIFO or a device among them is looked at without being used.
using Tree = std::map<std::string, std::string>;

std::string Checksum(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "unreadable";
    // FNV-1a, 64 bits: any change to a file's bytes shows.
    std::uint64_t hash = 0xcbf29ce484222325u;
    char buffer[65536];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        for (std::streamsize k = 0; k < file.gcount(); ++k) {
            hash ^= static_cast<unsigned char>(buffer[k]);
            hash *= 0x100000001b3u;
        }
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

Tree Snapshot(const std::string& folder) {
    Tree tree;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string path = entry->path().string();
        const std::string name = entry->path().lexically_relative(folder).generic_string();
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0) {
            tree[name] = std::string("cannot be looked at: ") + std::strerror(errno);
            continue;
        }
        switch (status.st_mode & S_IFMT) {
            case S_IFREG:
                tree[name] = "file of " + std::to_string(status.st_size) + " bytes, checksum " +
                             Checksum(path);
                break;
            case S_IFLNK:
                tree[name] = "link to " + fs::read_symlink(entry->path()).string();
                break;
            case S_IFDIR:
                tree[name] = "folder";
                break;
            case S_IFIFO:
                tree[name] = "FIFO";
                break;
            case S_IFCHR:
                tree[name] = "device " + std::to_string(major(status.st_rdev)) + ":" +
                             std::to_string(minor(status.st_rdev));
                break;
            default:
                tree[name] = "other";
        }
    }
    if (error) tree["(listing " + folder + ")"] = error.message();
    return tree;
}

Tree Without(Tree tree, const std::vector<std::string>& names) {
    for (const std::string& name : names) tree.erase(name);
    return tree;
}

// One line for each entry that is gone, changed or new in found; empty when found is expected.
std::string Differences(const Tree& expected, const Tree& found) {
    std::string text;
    for (const auto& [name, what] : expected) {
        const auto there = found.find(name);
        if (there == found.end())
            text += "gone: " + name + " (" + what + ")\n";
        else if (there->second != what)
            text += "changed: " + name + ": " + what + " -> " + there->second + "\n";
    }
    for (const auto& [name, what] : found)
        if (!expected.contains(name)) text += "new: " + name + " (" + what + ")\n";
    return text;
}

bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    ASSERT_TRUE(file.flush()) << path;
}

// The start of a test file of an earlier run, as a run stopped early leaves it: its first blocks,
// stamped as that run stamped them.
void WriteEarlierTestFile(const std::string& path, std::uint32_t fileNumber, std::uint32_t blocks) {
    StampedBlock block(kEarlierRunId, fileNumber);
    std::string bytes;
    for (std::uint32_t index = 0; index < blocks; ++index) {
        block.SetBlockIndex(index);
        bytes.append(reinterpret_cast<const char*>(block.Bytes().data()), BYTES_PER_BLOCK);
    }
    WriteFile(path, bytes);
}

// What a run killed at the re-insertion question leaves on the card (the terminal closed, the
// power cut): test files filling it.
void LeaveTestFilesOfAKilledRun(const std::string& root) {
    RunningCli cli({"--allow-non-removable", root});
    ASSERT_TRUE(cli.WaitFor(kQuestion)) << cli.Output();
    cli.Kill();
    cli.Finish();
    ASSERT_TRUE(fs::is_regular_file(root + "test0.vexlorn"));
}

// The line for a name that something not the program's stands under.
std::string NameTaken(const std::string& name, const std::string& what) {
    return "测试文件名 " + name + " 已被占用，那里是" + what +
           "。为了不动它，写入已停止；这不是卡的问题，请把它移走或改名后再测。";
}

// A card as a folder of its own on a tmpfs, beside a folder that is not the card's: a hard link
// reaches only within one file system, so the files outside the card that links on it reach lie on
// the same one. The card holds a photo, the folder beside it the user's notes.
class CardAmongOtherFiles {
  public:
    CardAmongOtherFiles() : m_disk("32m") {
        if (!m_disk.Mounted()) return;
        fs::create_directories(Card() + "DCIM");
        fs::create_directory(Outside());
        WriteFile(Photo(), "\xFF\xD8\xFF\xE0 a photo");
        WriteFile(Notes(), "the user's notes");
    }

    const SizeLimitedMount& Disk() const { return m_disk; }
    // The card's root, as the program is given it.
    std::string Card() const { return m_disk.Root() + "card/"; }
    std::string Outside() const { return m_disk.Root() + "outside/"; }
    std::string Photo() const { return Card() + "DCIM/IMG_0001.JPG"; }
    std::string Notes() const { return Outside() + "notes.txt"; }
    // The test file name that the rows plant things under, on the card.
    std::string FirstTestFile() const { return Card() + "test0.vexlorn"; }

  private:
    SizeLimitedMount m_disk;
};

// What stands on the card before the run, and what the run is to make of it.
struct BeforeTheRunCase {
    const char* name;
    std::function<void(const CardAmongOtherFiles&)> plant;
    std::string keyLine;  // a whole line of the output
    int status;
    // Below the tmpfs: the test files of earlier runs, which the run removes before writing.
    std::vector<std::string> removed;
    // Where the program does not do right yet: what it does instead. The row expects the right.
    const char* wrongToday = nullptr;
};

void PrintTo(const BeforeTheRunCase& row, std::ostream* out) {
    *out << row.name;
}

// The sound verdict on the whole 32 MiB card (31 MiB written: 0.03G), which a run that left a stale
// test file of the card's size in place could not give.
const std::string kWholeCardSound = std::string(kSoundVerdict) + "写入数据大小：0.03G";

std::vector<BeforeTheRunCase> BeforeTheRunCases() {
    using Card = CardAmongOtherFiles;
    const std::string hardLink = "一个硬链接（和别的文件共用数据）";
    const std::string symbolicLink = "一个符号链接";
    const std::string earlierFileRemoved = "已删除上次留下的测试文件：test0.vexlorn。";
    return {
        {"HardLinkToAPhotoOnTheCard",
         [](const Card& card) {
             ASSERT_EQ(::link(card.Photo().c_str(), card.FirstTestFile().c_str()), 0);
         },
         NameTaken("test0.vexlorn", hardLink),
         2,
         {}},
        {"HardLinkToAFileOutsideTheCard",
         [](const Card& card) {
             ASSERT_EQ(::link(card.Notes().c_str(), card.FirstTestFile().c_str()), 0);
         },
         NameTaken("test0.vexlorn", hardLink),
         2,
         {}},
        {"SymbolicLinkToAPhotoOnTheCard",
         [](const Card& card) {
             ASSERT_EQ(::symlink("DCIM/IMG_0001.JPG", card.FirstTestFile().c_str()), 0);
         },
         NameTaken("test0.vexlorn", symbolicLink),
         2,
         {}},
        {"SymbolicLinkToAFileOutsideTheCard",
         [](const Card& card) {
             ASSERT_EQ(::symlink(card.Notes().c_str(), card.FirstTestFile().c_str()), 0);
         },
         NameTaken("test0.vexlorn", symbolicLink),
         2,
         {}},
        // Creating the test file through it would make a file outside the card.
        {"SymbolicLinkToWhereNoFileIsYet",
         [](const Card& card) {
             const std::string nowhere = card.Outside() + "planted.txt";
             ASSERT_EQ(::symlink(nowhere.c_str(), card.FirstTestFile().c_str()), 0);
         },
         NameTaken("test0.vexlorn", symbolicLink),
         2,
         {}},
        {"Folder",
         [](const Card& card) {
             fs::create_directory(card.FirstTestFile());
             WriteFile(card.FirstTestFile() + "/kept.txt", "kept");
         },
         NameTaken("test0.vexlorn", "一个文件夹"),
         2,
         {}},
        // Opened to be read or written, it would wait for a partner that never comes.
        {"Fifo",
         [](const Card& card) { ASSERT_EQ(::mkfifo(card.FirstTestFile().c_str(), 0666), 0); },
         NameTaken("test0.vexlorn", "一个命名管道（FIFO）"),
         2,
         {}},
        // /dev/null's numbers; the tmpfs is mounted nodev, so the node is only looked at.
        {"DeviceNode",
         [](const Card& card) {
             ASSERT_EQ(
                 ::mknod((card.Card() + "test1.vexlorn").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0)
                 << std::strerror(errno);
         },
         NameTaken("test1.vexlorn", "一个设备文件"),
         2,
         {}},
        {"TestFileOfARunKilledAtTheQuestion",
         [](const Card& card) { LeaveTestFilesOfAKilledRun(card.Card()); },
         earlierFileRemoved,
         0,
         {"card/test0.vexlorn"}},
        {"TestFileOfAnEarlierRunOnABiggerCard",
         [](const Card& card) {
             WriteEarlierTestFile(card.Card() + "test3.vexlorn", 3, kBlocksPerMB);
         },
         "已删除上次留下的测试文件：test3.vexlorn。",
         0,
         {"card/test3.vexlorn"}},
        // Only a file system that ignores letter case takes TEST0.VEXLORN for test0.vexlorn.
        {"UserFilesNamedLikeTestFiles",
         [](const Card& card) {
             WriteFile(card.Card() + "my-data.vexlorn", "the user's data");
             WriteFile(card.Card() + "TEST0.VEXLORN", "the user's data in capitals");
         },
         kFilesRemoved,
         0,
         {}},
        // The two rows below expect what is right; the program does otherwise today, as their
        // wrongToday says.
        {"UserFileInCapitalsBesideAStaleTestFile",
         [](const Card& card) {
             WriteFile(card.Card() + "TEST0.VEXLORN", "the user's data in capitals");
             LeaveTestFilesOfAKilledRun(card.Card());
         },
         earlierFileRemoved,
         0,
         {"card/test0.vexlorn"},
         "with test0.vexlorn there, TEST0.VEXLORN is taken for its other spelling on a file "
         "system that tells them apart: the run stops with \"测试文件名 TEST0.VEXLORN 已被占用，"
         "那里是一个不是本程序写的文件。...\" and status 2, and asks the user to move a file that "
         "stands in no test file's way"},
        {"EmptyUserFileInCapitalsBesideAStaleTestFile",
         [](const Card& card) {
             WriteFile(card.Card() + "TEST0.VEXLORN", "");
             LeaveTestFilesOfAKilledRun(card.Card());
         },
         earlierFileRemoved,
         0,
         {"card/test0.vexlorn"},
         "with test0.vexlorn there, an empty TEST0.VEXLORN counts as a test file of an earlier "
         "run on a file system that tells them apart: the user's file is deleted (\"已删除上次"
         "留下的测试文件：TEST0.VEXLORN、test0.vexlorn。\")"},
    };
}

class BeforeTheRun : public testing::TestWithParam<BeforeTheRunCase> {};

}  // namespace

TEST_P(BeforeTheRun, TheRunSaysWhatItFoundAndTouchesNoFileButTestFiles) {
    const BeforeTheRunCase& row = GetParam();
    SCOPED_TRACE(row.wrongToday ? std::string("wrong in the program today: ") + row.wrongToday
                                : std::string(row.name));
    CardAmongOtherFiles card;
    SKIP_UNLESS_MOUNTED(card.Disk());
    row.plant(card);
    if (HasFatalFailure()) return;
    const Tree before = Snapshot(card.Disk().Root());

    RunningCli cli({"--no-prompt", "--allow-non-removable", card.Card()});
    const Outcome outcome = cli.Finish(kPromptly);

    EXPECT_TRUE(outcome.endedInTime) << outcome.out;
    EXPECT_TRUE(HasLine(outcome.out, row.keyLine)) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.status, row.status) << outcome.err;
    if (row.status == 2) {
        EXPECT_EQ(outcome.err,
                  "vexlorn-cli: 未写入，未校验：" + card.Card() + " 上有东西占用了测试文件名\n");
        EXPECT_EQ(outcome.out.find(kVerdict), std::string::npos) << outcome.out;
    } else {
        EXPECT_EQ(outcome.err, "");
        EXPECT_TRUE(HasLine(outcome.out, kWholeCardSound)) << outcome.out;
        EXPECT_TRUE(HasLine(outcome.out, kFilesRemoved)) << outcome.out;
    }
    EXPECT_EQ(Differences(Without(before, row.removed), Snapshot(card.Disk().Root())), "");
}

INSTANTIATE_TEST_SUITE_P(HostileMedium, BeforeTheRun, testing::ValuesIn(BeforeTheRunCases()),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// The folder a medium is mounted on as it is on the disk beneath: its parent bound elsewhere
// without the mounts in it. What is left at the directory once the card is pulled. What is put
// there goes with it, so that the folder can be removed.
class FolderBeneath {
  public:
    explicit FolderBeneath(const std::string& mountPoint) {
        char view[] = "/tmp/vexlorn-beneath-XXXXXX";
        if (::mkdtemp(view) == nullptr) return;
        m_view = view;
        fs::path point = fs::path(mountPoint).lexically_normal();
        if (point.filename().empty()) point = point.parent_path();
        if (::mount(point.parent_path().c_str(), view, nullptr, MS_BIND, nullptr) != 0) return;
        m_mounted = true;
        m_folder = m_view + "/" + point.filename().string() + "/";
    }
    ~FolderBeneath() {
        for (const std::string& name : m_put) ::unlink((m_folder + name).c_str());
        if (m_mounted) ::umount2(m_view.c_str(), MNT_DETACH);
        if (!m_view.empty()) ::rmdir(m_view.c_str());
    }
    FolderBeneath(const FolderBeneath&) = delete;
    FolderBeneath& operator=(const FolderBeneath&) = delete;

    bool Made() const { return m_mounted; }
    void Put(const std::string& name, const std::string& bytes) {
        m_put.push_back(name);
        WriteFile(m_folder + name, bytes);
    }

  private:
    std::string m_view;
    std::string m_folder;
    std::vector<std::string> m_put;
    bool m_mounted = false;
};

// What becomes of the card while the program runs.
enum class Event {
    comesBackReadOnly,      // at the re-insertion question: write-protected, or the kernel's doing
    swappedWhileVerifying,  // another card at the directory while the verify pass reads
    pulledWhileVerifying,   // the card gone from the directory, and answering nothing more
};

struct DuringTheRunCase {
    const char* name;
    Event event;
    std::string keyLine;  // a whole line of the output
    int status;
    // An entry that must be at the directory right after the event: that the look there saw what
    // the event left.
    std::string atDirectory;
};

void PrintTo(const DuringTheRunCase& row, std::ostream* out) {
    *out << row.name;
}

std::vector<DuringTheRunCase> DuringTheRunCases() {
    return {
        {"ComesBackReadOnly", Event::comesBackReadOnly,
         "测试文件未能全部删除，仍留在介质上：test0.vexlorn（系统不让删除：" +
             std::string(std::strerror(EROFS)) + "）。",
         0, "DCIM/IMG_0001.JPG"},
        // The verify pass reads on through the file it holds open, on the card it wrote.
        {"SwappedForAnotherCardWhileVerifying", Event::swappedWhileVerifying, kMediumNotBack, 0,
         "backup.vexlorn"},
        // What it could not read counts against it, as against a card that drops off the bus
        // under load.
        {"PulledWhileVerifying", Event::pulledWhileVerifying, kMediumNotBack, 1, "x.vexlorn"},
    };
}

// Long enough to act while the verify pass reads: 16 MiB read at 2 MB/s, some 8 seconds.
constexpr CardModelConfig kSlowCard{.announcedBytes = 16 << 20};
constexpr CardSpeeds kSlowCardSpeeds{.readBytesPerSecond = 2'000'000};

// The slow card's whole run, and the verify pass's own bound on a card that stopped answering.
constexpr std::chrono::minutes kSlowCardRun{2};

// Cuts the faulty card off as pulling it out does: every transfer from then on fails, as the FUSE
// connection that serves it is aborted (through a fusectl file system mounted here for it).
// Returns why not; empty when done.
std::string CutOff(const FaultyCardMount& card) {
    struct stat image;
    if (::stat(card.ImageFolder().c_str(), &image) != 0)
        return card.ImageFolder() + ": " + std::strerror(errno);
    char folder[] = "/tmp/vexlorn-fusectl-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return std::string("mkdtemp: ") + std::strerror(errno);
    std::string failure;
    if (::mount("fusectl", folder, "fusectl", 0, nullptr) != 0) {
        failure = std::string("cannot mount fusectl: ") + std::strerror(errno);
    } else {
        // fusectl names a connection by the kernel's own form of its device number.
        const unsigned connection = (major(image.st_dev) << 20) | minor(image.st_dev);
        const std::string abort = std::string(folder) + "/" + std::to_string(connection) + "/abort";
        const int file = ::open(abort.c_str(), O_WRONLY | O_CLOEXEC);
        if (file < 0 || ::write(file, "1", 1) != 1) failure = abort + ": " + std::strerror(errno);
        if (file >= 0) ::close(file);
        ::umount2(folder, MNT_DETACH);
    }
    ::rmdir(folder);
    return failure;
}

class DuringTheRun : public testing::TestWithParam<DuringTheRunCase> {};

}  // namespace

TEST_P(DuringTheRun, TheRunEndsAndRemovesNothingThatIsNotAtTheDirectoryAsItWrote) {
    const DuringTheRunCase& row = GetParam();
    SCOPED_TRACE(row.name);
    // Only a card read slowly gives time to act while the verify pass runs.
    const bool atQuestion = row.event == Event::comesBackReadOnly;
    std::optional<SizeLimitedMount> quick;
    std::optional<FaultyCardMount> slow;
    std::string root;
    if (atQuestion) {
        quick.emplace("8m");
        SKIP_UNLESS_MOUNTED(*quick);
        root = quick->Root();
    } else {
        slow.emplace(kSlowCard, kSlowCardSpeeds);
        if (!slow->SkipReason().empty()) GTEST_SKIP() << slow->SkipReason();
        ASSERT_TRUE(slow->Mounted()) << slow->Error();
        root = slow->Root();
    }
    fs::create_directory(root + "DCIM");
    WriteFile(root + "DCIM/IMG_0001.JPG", "\xFF\xD8\xFF\xE0 a photo");
    const Tree cardBefore = Snapshot(root);
    // Put into the bare folder while the card hides it, as a program may have written there while
    // no card was in.
    std::optional<FolderBeneath> beneath;
    if (row.event == Event::pulledWhileVerifying) {
        beneath.emplace(slow->MountPoint());
        ASSERT_TRUE(beneath->Made()) << std::strerror(errno);
        beneath->Put("x.vexlorn", "on the system disk");
    }

    std::vector<std::string> arguments = {"--allow-non-removable", root};
    if (!atQuestion) arguments.insert(arguments.begin(), "--no-prompt");
    RunningCli cli(arguments);
    ASSERT_TRUE(cli.WaitFor(atQuestion ? kQuestion : kVerifying)) << cli.Output();
    std::optional<OtherMediumOnTop> other;
    switch (row.event) {
        case Event::comesBackReadOnly:
            ASSERT_EQ(::mount(nullptr, root.c_str(), nullptr,
                              MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
                      0)
                << std::strerror(errno);
            break;
        case Event::swappedWhileVerifying:
            other.emplace(root);
            ASSERT_TRUE(other->Mounted()) << other->Error();
            WriteFile(root + "backup.vexlorn", "the other card's backup");
            // A test file of another run, under the one name on it that the clean-up looks at.
            WriteEarlierTestFile(root + "test0.vexlorn", 0, 16);
            break;
        case Event::pulledWhileVerifying:
            ASSERT_TRUE(slow->DetachLazily());
            ASSERT_EQ(CutOff(*slow), "");
            break;
    }
    const Tree atDirectory = Snapshot(root);
    ASSERT_TRUE(atDirectory.contains(row.atDirectory)) << Differences({}, atDirectory);
    if (atQuestion) cli.Answer("\n");
    const Outcome outcome =
        cli.Finish(atQuestion ? std::chrono::milliseconds(kPromptly) : kSlowCardRun);

    EXPECT_TRUE(outcome.endedInTime) << outcome.out;
    EXPECT_TRUE(HasLine(outcome.out, row.keyLine)) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.status, row.status) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out.find(kFilesRemoved), std::string::npos) << outcome.out;
    EXPECT_EQ(Differences(atDirectory, Snapshot(root)), "");
    // The written card at the directory again, where it still is: its own files as they were,
    // and the test file it could not remove.
    other.reset();
    if (row.event != Event::pulledWhileVerifying) {
        const Tree cardAfter = Snapshot(root);
        EXPECT_TRUE(cardAfter.contains("test0.vexlorn")) << Differences(cardBefore, cardAfter);
        EXPECT_EQ(Differences(cardBefore, Without(cardAfter, {"test0.vexlorn"})), "");
    }
}

INSTANTIATE_TEST_SUITE_P(HostileMedium, DuringTheRun, testing::ValuesIn(DuringTheRunCases()),
                         [](const auto& info) { return std::string(info.param.name); });
