// vexlorn-cli --quick on faulty cards under a real ext4: a loop device over the faulty-card
// server's image, in a mount namespace of the test's own. Needs root, /dev/fuse and loop devices.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "cli/JsonReport.h"
#include "engine/SameMedium.h"
#include "platform/File.h"
#include "platform/MediumLock.h"
#include "platform/posix/RawDeviceFile.h"
#include "support/FaultyCardMount.h"
#include "support/RunningCli.h"

namespace {

namespace fs = std::filesystem;
using Past = CardModelConfig::PastRealSize;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// ext4 rewrites its superblock's counters and times at every mount and unmount.
constexpr std::uint64_t kSuperblockEnd = 4096;

// What the card's store holds, as its controller serves it, past the superblock. Past the real
// size a wrapping card shows the store again, the superblock included.
std::uint64_t CardContentHash(const FaultyCardMount& card, const CardModelConfig& model) {
    const auto image = OpenRawDevice(card.ImageFolder() + "/image");
    const std::uint64_t end = model.realBytes != 0 ? model.realBytes : image->Bytes();
    std::vector<std::uint8_t> bytes(4 * kMiB);
    std::uint64_t hash = 0xCBF29CE484222325;
    for (std::uint64_t at = 0; at < end; at += bytes.size()) {
        bytes.resize(std::min<std::uint64_t>(bytes.size(), end - at));
        image->ReadAt(at, bytes.data(), bytes.size());
        for (std::size_t k = at == 0 ? kSuperblockEnd : 0; k < bytes.size(); ++k)
            hash = (hash ^ bytes[k]) * 0x100000001B3;
    }
    return hash;
}

bool Unmount(const FaultyCardMount& card) {
    return ::umount2(card.MountPoint().c_str(), 0) == 0;
}
bool MountAgain(const FaultyCardMount& card) {
    return ::mount(card.DevicePath().c_str(), card.MountPoint().c_str(), "ext4",
                   MS_NOSUID | MS_NODEV, "errors=remount-ro") == 0;
}

// The card's content once what the system caches of it is on the card; 0 when it could not be
// taken off its mount point and back.
std::uint64_t ContentHashAsItStands(const FaultyCardMount& card, const CardModelConfig& model) {
    ::sync();
    if (!Unmount(card)) return 0;
    const std::uint64_t hash = CardContentHash(card, model);
    return MountAgain(card) ? hash : 0;
}

// Wraps past 300 MiB onto what follows its first 16 MiB.
constexpr CardModelConfig kWrappingCard{
    .announcedBytes = 512 * kMiB, .realBytes = 300 * kMiB, .wrapKeepsBytes = 16 * kMiB};

class JournalFolder {
  public:
    JournalFolder() {
        std::random_device random;
        m_path = fs::temp_directory_path() / ("vexlorn-quick-cli-" + std::to_string(random()));
        fs::create_directories(m_path);
        ::setenv("VEXLORN_JOURNAL_DIR", m_path.c_str(), 1);
    }
    ~JournalFolder() {
        ::unsetenv("VEXLORN_JOURNAL_DIR");
        fs::remove_all(m_path);
    }
    // The bytes of the journals in it.
    std::uint64_t Bytes() const {
        std::uint64_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(m_path)) bytes += entry.file_size();
        return bytes;
    }
    std::size_t Files() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(m_path), fs::directory_iterator()));
    }
    const fs::path& Path() const { return m_path; }

  private:
    fs::path m_path;
};

#define SKIP_UNLESS_READY(card)                                                \
    do {                                                                       \
        if (!(card).SkipReason().empty()) GTEST_SKIP() << (card).SkipReason(); \
        ASSERT_TRUE((card).Mounted()) << (card).Error();                       \
    } while (false)

struct CliCase {
    const char* name;
    CardModelConfig card;
    const char* kind;
    std::uint64_t realBytes;
    int status;
};

void PrintTo(const CliCase& c, std::ostream* out) {
    *out << c.name;
}

class QuickCheckCommand : public ::testing::TestWithParam<CliCase> {};

TEST_P(QuickCheckCommand, AnswersAndLeavesTheCardAsItWas) {
    const CliCase& c = GetParam();
    FaultyCardMount card(c.card);
    SKIP_UNLESS_READY(card);
    JournalFolder journals;
    std::ofstream(card.Root() + "photo.jpg") << "mine";
    ::sync();
    ASSERT_TRUE(Unmount(card));
    const std::uint64_t before = CardContentHash(card, c.card);
    ASSERT_TRUE(MountAgain(card));

    const Outcome outcome = RunCli({"--quick", "--allow-non-removable", "--json", card.Root()});
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    const nlohmann::json report = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(report["kind"], c.kind) << outcome.err;
    // Exact but for a wrap keeping less than the first MiB, which the check never writes.
    const std::uint64_t found = report["realSizeBytes"].get<std::uint64_t>();
    EXPECT_LE(found > c.realBytes ? found - c.realBytes : c.realBytes - found, kMiB) << found;
    EXPECT_TRUE(report["restore"]["complete"].get<bool>()) << outcome.err;
    EXPECT_TRUE(report["mountedAgain"].get<bool>()) << outcome.err;
    EXPECT_NE(outcome.err.find("已重新挂载到 " + card.MountPoint()), std::string::npos);

    ASSERT_TRUE(Unmount(card));
    EXPECT_EQ(CardContentHash(card, c.card), before);
    EXPECT_EQ(journals.Files(), 0u);
    ASSERT_TRUE(MountAgain(card));
    if (c.card.realBytes == 0) {
        std::string content;
        std::getline(std::ifstream(card.Root() + "photo.jpg"), content);
        EXPECT_EQ(content, "mine");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cards, QuickCheckCommand,
    ::testing::Values(CliCase{"Honest", {.announcedBytes = 512 * kMiB}, "noneFound", 0, 0},
                      CliCase{"Wraps",
                              {.announcedBytes = 512 * kMiB, .realBytes = 200 * kMiB},
                              "wraps",
                              200 * kMiB,
                              1},
                      CliCase{"DropsReadingOnes",
                              {.announcedBytes = 512 * kMiB,
                               .realBytes = 160 * kMiB + 512,
                               .pastRealSize = Past::discard,
                               .erasedValue = 0xFF},
                              "dropsWrites",
                              160 * kMiB + 512,
                              1}),
    [](const ::testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

// Starts a quick check of card and kills it once it has written some of the card, as a closed
// terminal or a power cut would; the card's file system is then left unmounted.
void KillAQuickCheckMidway(const FaultyCardMount& card, const JournalFolder& journals) {
    RunningCli cli({"--quick", "--allow-non-removable", card.Root()});
    ASSERT_TRUE(cli.WaitFor("正在快速检测"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (journals.Bytes() < 8 * kMiB && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A batch goes into the journal (in parts) before its writes reach the card, the next one
    // after them: once the journal has stood still and then grows again, the card holds the first.
    std::uint64_t size = journals.Bytes();
    auto still = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - still < std::chrono::milliseconds(300) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (journals.Bytes() != size) {
            size = journals.Bytes();
            still = std::chrono::steady_clock::now();
        }
    }
    while (journals.Bytes() == size && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cli.Kill();
    cli.Finish();
}

// Slow enough that the kill comes midway.
constexpr CardSpeeds kSlowCard{.writeBytesPerSecond = 40'000'000, .readBytesPerSecond = 80'000'000};

// A check of a wrapping card killed midway, as a closed terminal or a power cut would end it.
class AQuickCheckKilledMidway : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_UNLESS_READY(m_card);
        m_before = ContentHashAsItStands(m_card, kWrappingCard);
        ASSERT_NE(m_before, 0u);
        KillAQuickCheckMidway(m_card, m_journals);
        ASSERT_EQ(m_journals.Files(), 1u);
        EXPECT_NE(CardContentHash(m_card, kWrappingCard), m_before)
            << "the check was killed before it wrote the card";
    }

    FaultyCardMount m_card{kWrappingCard, kSlowCard};
    JournalFolder m_journals;
    std::uint64_t m_before = 0;  // the card's content before the check
};

TEST_F(AQuickCheckKilledMidway, IsPutBackTheNextTimeTheCardIsMet) {
    // The card met again: its file system's tables lie before anything the check writes.
    ASSERT_TRUE(MountAgain(m_card));
    const Outcome outcome = RunCli({"--quick", "--allow-non-removable", m_card.Root()});
    EXPECT_NE(outcome.out.find("上次快速检测被中断，卡上被改写的"), std::string::npos)
        << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("超出部分写入后会覆盖前面的数据"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.status, 1);
    ASSERT_TRUE(Unmount(m_card));
    EXPECT_EQ(CardContentHash(m_card, kWrappingCard), m_before);
    EXPECT_EQ(m_journals.Files(), 0u);
    MountAgain(m_card);
}

// A check's interruption may leave a file system that no longer mounts (exFAT keeps its tables
// where the check writes): the card is then put back through its device.
TEST_F(AQuickCheckKilledMidway, OnACardThatNoLongerMountsIsPutBackThroughItsDevice) {
    // Its mount point is none any more: the refusal says how to put the card back.
    const Outcome byFolder = RunCli({"--quick", "--allow-non-removable", m_card.Root()});
    EXPECT_EQ(byFolder.status, 2);
    EXPECT_NE(byFolder.err.find("先用 vexlorn-cli --quick /dev/卡的分区"), std::string::npos)
        << byFolder.err;

    const Outcome byDevice = RunCli({"--quick", m_card.DevicePath()});
    EXPECT_EQ(byDevice.status, 0) << byDevice.out << byDevice.err;
    EXPECT_NE(byDevice.out.find("上次快速检测被中断，卡上被改写的"), std::string::npos)
        << byDevice.out << byDevice.err;
    EXPECT_EQ(CardContentHash(m_card, kWrappingCard), m_before);
    EXPECT_EQ(m_journals.Files(), 0u);

    const Outcome nothingLeft = RunCli({"--quick", m_card.DevicePath()});
    EXPECT_EQ(nothingLeft.status, 0);
    EXPECT_NE(nothingLeft.out.find("卡上没有要恢复的"), std::string::npos) << nothingLeft.out;
    ASSERT_TRUE(MountAgain(m_card));
    const Outcome whileMounted = RunCli({"--quick", m_card.DevicePath()});
    EXPECT_EQ(whileMounted.status, 2);
    EXPECT_NE(whileMounted.err.find("挂载在 " + m_card.MountPoint()), std::string::npos)
        << whileMounted.err;
}

// The check stopped with its card unmounted: the folder is an empty one on the system disk, which
// a full test must not fill.
TEST_F(AQuickCheckKilledMidway, LeavesAFolderTheFullTestRefuses) {
    const Outcome outcome = RunCli({"--no-prompt", "--allow-non-removable", m_card.Root()});
    EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
    EXPECT_NE(outcome.err.find("现在那里没有挂载卡"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("vexlorn-cli --quick " + m_card.DevicePath()), std::string::npos)
        << outcome.err;
    EXPECT_TRUE(fs::is_empty(m_card.Root()));
    EXPECT_EQ(m_journals.Files(), 1u);
}

// A full test holds its card until it ends, also while it waits for the card to come back: a
// quick check meanwhile would write under it.
TEST(QuickCheckCommand, RefusesACardAnotherRunHolds) {
    FaultyCardMount card(kWrappingCard);
    SKIP_UNLESS_READY(card);
    JournalFolder journals;
    const std::optional<MediumIdentity> identity = PlatformFileSystem().Identify(card.Root());
    ASSERT_TRUE(identity);
    MediumLockResult held = LockMedium(MediumLockKey(*identity));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MediumLock>>(held));
    const Outcome outcome = RunCli({"--quick", "--allow-non-removable", card.Root()});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("这张卡正被另一个检测使用（进程 " + std::to_string(::getpid())),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(journals.Files(), 0u);
}

TEST(QuickCheckCommand, TheFullTestPutsBackAKilledCheckBeforeItWrites) {
    const CardModelConfig model{.announcedBytes = 256 * kMiB};
    FaultyCardMount card(model, kSlowCard);
    SKIP_UNLESS_READY(card);
    JournalFolder journals;
    KillAQuickCheckMidway(card, journals);
    ASSERT_EQ(journals.Files(), 1u);
    ASSERT_TRUE(MountAgain(card));
    const Outcome outcome = RunCli({"--no-prompt", "--allow-non-removable", card.Root()});
    const std::size_t restored = outcome.out.find("上次快速检测被中断，卡上被改写的");
    EXPECT_NE(restored, std::string::npos) << outcome.out << outcome.err;
    EXPECT_LT(restored, outcome.out.find("已写入数据大小"));
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_EQ(journals.Files(), 0u);
}

// What a held signal is answered with, on standard error.
constexpr char kRestoringAnswer[] = "正在恢复卡上改写的地方，请稍候…\n";

TEST(QuickCheckCommand, CtrlCWaitsUntilTheCardIsBackAndMountedAgain) {
    const CardModelConfig model{.announcedBytes = 256 * kMiB};
    FaultyCardMount card(model, kSlowCard);
    SKIP_UNLESS_READY(card);
    JournalFolder journals;
    const std::uint64_t before = ContentHashAsItStands(card, model);
    ASSERT_NE(before, 0u);

    RunningCli cli({"--quick", "--allow-non-removable", card.Root()});
    ASSERT_TRUE(cli.WaitFor("正在快速检测"));
    cli.Interrupt();
    const Outcome outcome = cli.Finish();
    EXPECT_NE(outcome.out.find("已重新挂载到 " + card.MountPoint()), std::string::npos)
        << outcome.out << outcome.err;
    EXPECT_EQ(outcome.err, kRestoringAnswer);
    EXPECT_EQ(journals.Files(), 0u);
    ASSERT_TRUE(Unmount(card));
    EXPECT_EQ(CardContentHash(card, model), before);
    MountAgain(card);
}

TEST(QuickCheckCommand, RefusesAFolderThatIsNoMountPointAndADeviceNotRemovable) {
    FaultyCardMount card({.announcedBytes = 256 * kMiB});
    SKIP_UNLESS_READY(card);
    JournalFolder journals;
    fs::create_directory(card.Root() + "folder");
    const Outcome inside = RunCli({"--quick", "--allow-non-removable", card.Root() + "folder"});
    EXPECT_EQ(inside.status, 2);
    EXPECT_NE(inside.err.find("不是一个文件系统的挂载点"), std::string::npos) << inside.err;
    const Outcome fixed = RunCli({"--quick", card.Root()});
    EXPECT_EQ(fixed.status, 2);
    EXPECT_NE(fixed.err.find("不在可移动介质上"), std::string::npos) << fixed.err;
    EXPECT_EQ(journals.Files(), 0u);
}

// vexlorn-cli with its standard output and error in one pipe, in the order it wrote them, the held
// signals acting as they do by default however the test was started (a shell's background job
// ignores Ctrl-C and Ctrl-\), and no core file where a signal that leaves one ends it.
class CliWithOneOutput {
  public:
    explicit CliWithOneOutput(std::vector<std::string> arguments) {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t byDefault;
        sigemptyset(&byDefault);
        for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&byDefault, signal);
        posix_spawnattr_setsigdefault(&attributes, &byDefault);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        arguments.insert(arguments.begin(),
                         {"/bin/sh", "-c", "ulimit -c 0 && exec \"$0\" \"$@\"", VEXLORN_CLI_PATH});
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&m_child, "/bin/sh", &actions, &attributes, argv.data(), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(out[1]);
        m_out = out[0];
    }
    ~CliWithOneOutput() {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            EndingSignal();
        }
    }
    CliWithOneOutput(const CliWithOneOutput&) = delete;
    CliWithOneOutput& operator=(const CliWithOneOutput&) = delete;

    // Reads the output until text appears after the previous wait's text; false when the output
    // ends first or a minute goes by.
    bool WaitFor(const std::string& text) {
        for (;;) {
            const std::size_t at = m_output.find(text, m_seen);
            if (at != std::string::npos) {
                m_seen = at + text.size();
                return true;
            }
            if (!ReadSome(60000)) return false;
        }
    }
    void Signal(int signal) { ::kill(m_child, signal); }
    // Reads the output to its end and waits for the program: the signal that ended it, or 0.
    int EndingSignal() {
        while (ReadSome(10 * 60000)) {
        }
        ::close(m_out);
        int status = 0;
        ::waitpid(m_child, &status, 0);
        m_child = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    const std::string& Output() const { return m_output; }

  private:
    bool ReadSome(int milliseconds) {
        pollfd ready = {m_out, POLLIN, 0};
        char buffer[4096];
        if (::poll(&ready, 1, milliseconds) <= 0) return false;
        const ssize_t got = ::read(m_out, buffer, sizeof buffer);
        if (got <= 0) return false;
        m_output.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    pid_t m_child = -1;
    int m_out = -1;
    std::string m_output;
    std::size_t m_seen = 0;
};

// Ctrl-\ waits as Ctrl-C does; every held signal is answered the moment it comes, long before the
// card is back, and then they end the program, as they would have had they come then.
TEST(QuickCheckCommand, HeldSignalsAreAnsweredAtOnceAndEndTheProgramOnceTheCardIsBack) {
    const CardModelConfig model{.announcedBytes = 256 * kMiB};
    FaultyCardMount card(model, kSlowCard);
    SKIP_UNLESS_READY(card);
    JournalFolder journals;
    const std::uint64_t before = ContentHashAsItStands(card, model);
    ASSERT_NE(before, 0u);

    CliWithOneOutput cli({"--quick", "--allow-non-removable", card.Root()});
    ASSERT_TRUE(cli.WaitFor("正在快速检测"));
    cli.Signal(SIGQUIT);
    ASSERT_TRUE(cli.WaitFor(kRestoringAnswer)) << cli.Output();
    cli.Signal(SIGTERM);
    ASSERT_TRUE(cli.WaitFor(kRestoringAnswer)) << cli.Output();
    EXPECT_EQ(cli.EndingSignal(), SIGQUIT) << cli.Output();
    const std::string& output = cli.Output();
    const std::size_t mounted = output.find("已重新挂载到 " + card.MountPoint());
    ASSERT_NE(mounted, std::string::npos) << output;
    EXPECT_LT(output.rfind(kRestoringAnswer), mounted) << output;
    EXPECT_EQ(journals.Files(), 0u);
    ASSERT_TRUE(Unmount(card));
    EXPECT_EQ(CardContentHash(card, model), before);
    MountAgain(card);
}

// Whatever the reason, a check that did not run is a report too with --json, its refusal as said
// on standard error; paths that are no UTF-8 keep their bytes as \xNN.
TEST(QuickCheckCommand, WithJsonARefusalIsAReportToo) {
    FaultyCardMount card({.announcedBytes = 256 * kMiB});
    SKIP_UNLESS_READY(card);
    JournalFolder journals;
    const std::string folder = card.Root() + "folder\xFF";
    fs::create_directory(folder);
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string journalFolder;  // in place of the test's
        std::string refusal;        // a part of it
    } cases[] = {
        {"a folder that is no mount point",
         {"--quick", "--allow-non-removable", "--json", folder},
         "",
         card.Root() + "folder\\xFF 不是一个文件系统的挂载点"},
        {"a device not removable", {"--quick", "--json", card.Root()}, "", "不在可移动介质上"},
        {"the journals' folder on the card",
         {"--quick", "--allow-non-removable", "--json", card.Root()},
         card.Root() + "journals\xE9",
         "日志目录 " + card.Root() + "journals\\xE9 在被检测的卡上"},
        {"a device", {"--quick", "--json", card.DevicePath()}, "", "不能用 --json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.journalFolder.empty()) ::setenv("VEXLORN_JOURNAL_DIR", c.journalFolder.c_str(), 1);
        const Outcome outcome = RunCli(c.arguments);
        ::setenv("VEXLORN_JOURNAL_DIR", journals.Path().c_str(), 1);
        EXPECT_EQ(outcome.status, 2);
        ASSERT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1) << outcome.out;
        const nlohmann::json report = nlohmann::json::parse(outcome.out);
        EXPECT_EQ(report["check"], "quick");
        EXPECT_EQ(report["kind"], "refused");
        const std::string refusal = report["refusal"];
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        EXPECT_EQ("vexlorn-cli: " + refusal + "\n", JsonText(outcome.err));
    }
    EXPECT_EQ(journals.Files(), 0u);
}

}  // namespace
