#include "support/FaultyCardMount.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kServerStartMilliseconds = 10000;
constexpr auto kServerStopTime = std::chrono::seconds(10);
// How faulty_card_server ends when its arguments or its image do not give a card.
constexpr int kServerNoCardStatus = 2;

std::string Failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Mounts made from here on stay in a namespace of this thread's own, inherited by the threads
// and programs it starts, and vanish with the process. Once per process.
const std::string& EnterPrivateMountNamespace() {
    static const std::string error = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return Failure("cannot make a mount namespace");
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return Failure("cannot make the mount namespace private");
        return std::string();
    }();
    return error;
}

std::string MissingPrerequisite() {
    if (::geteuid() != 0) return "a faulty card on a real file system needs root";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return Failure("/dev/fuse");
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) return Failure("/dev/loop-control");
    return EnterPrivateMountNamespace();
}

std::vector<char*> ArgumentVector(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

int WaitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Runs a program with fixed arguments and returns whether it succeeded; output holds what it
// printed.
bool Run(std::vector<std::string> arguments, std::string& output) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        output = Failure("pipe");
        return false;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    std::vector<char*> argv = ArgumentVector(arguments);
    pid_t child;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    output.clear();
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) output.append(buffer, static_cast<std::size_t>(got));
        if (got < 0 && errno != EINTR) break;
    }
    ::close(pipeEnds[0]);
    if (spawned != 0) {
        output = arguments[0] + ": " + std::strerror(spawned);
        return false;
    }
    const int status = WaitFor(child);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

FaultyCardMount::FaultyCardMount(const CardModelConfig& card, const CardSpeeds& speeds) {
    m_skipReason = MissingPrerequisite();
    if (!m_skipReason.empty()) return;
    char folder[] = "/tmp/vexlorn-faulty-card-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        m_error = Failure("mkdtemp");
        return;
    }
    m_folder = folder;
    m_serverFolder = m_folder + "/server";
    m_cardFolder = m_folder + "/card";
    if (::mkdir(m_serverFolder.c_str(), 0700) != 0 || ::mkdir(m_cardFolder.c_str(), 0755) != 0) {
        m_error = Failure("mkdir");
        return;
    }
    const std::string formatted = m_folder + "/formatted.img";
    const bool started =
        Format(formatted, card.announcedBytes) && StartServer({card, speeds}, formatted);
    ::unlink(formatted.c_str());
    if (!started) return;
    m_loop = std::make_unique<LoopDevice>(m_serverFolder + "/image");
    if (!m_loop->Attached()) {
        m_skipReason = m_loop->Error();
        return;
    }
    Mount();
}

FaultyCardMount::~FaultyCardMount() {
    if (m_mounted && ::umount2(m_cardFolder.c_str(), 0) != 0)
        ::umount2(m_cardFolder.c_str(), MNT_DETACH);
    m_loop.reset();
    StopServer();
    for (const std::string& folder : {m_cardFolder, m_serverFolder, m_folder})
        if (!folder.empty()) ::rmdir(folder.c_str());
}

bool FaultyCardMount::StartServer(const FaultyCardServerOptions& options,
                                  const std::string& formattedImage) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        m_error = Failure("pipe");
        return false;
    }
    // The server finds the write end of the pipe as descriptor 3.
    std::vector<std::string> arguments = {VEXLORN_FAULTY_CARD_SERVER, m_serverFolder, "3",
                                          formattedImage};
    for (const std::string& option : options.ToArguments()) arguments.push_back(option);
    std::vector<char*> argv = ArgumentVector(arguments);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    const int spawned = ::posix_spawn(&m_server, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (spawned != 0) {
        m_server = -1;
        errno = spawned;
        m_error = Failure(arguments[0]);
        ::close(ready[0]);
        return false;
    }
    pollfd waiting{ready[0], POLLIN, 0};
    char signal = 0;
    const bool started =
        ::poll(&waiting, 1, kServerStartMilliseconds) == 1 && ::read(ready[0], &signal, 1) == 1;
    ::close(ready[0]);
    if (started) return true;
    // A card the server cannot make is this fixture's fault; anything else is the system's FUSE.
    ::kill(m_server, SIGKILL);
    const int status = WaitFor(m_server);
    m_server = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kServerNoCardStatus)
        m_error = "the FUSE server could not make the card (see its message above)";
    else
        m_skipReason = "the FUSE server could not mount its file system (see its message above)";
    return false;
}

void FaultyCardMount::StopServer() {
    if (m_server < 0) return;
    ::kill(m_server, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kServerStopTime;
    int status = 0;
    while (::waitpid(m_server, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_server, SIGKILL);
            WaitFor(m_server);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_server = -1;
    // Left behind by a server that had to be killed; a dead connection unmounts at once.
    ::umount2(m_serverFolder.c_str(), MNT_DETACH);
}

bool FaultyCardMount::Format(const std::string& image, std::uint64_t bytes) {
    const int file = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool sized = file >= 0 && ::ftruncate(file, static_cast<off_t>(bytes)) == 0;
    if (file >= 0) ::close(file);
    if (!sized) {
        m_error = Failure(image);
        return false;
    }
    // No journal and no backup superblocks: ext4's tables all lie in its first MiB, within the
    // real size of any card, and nothing is written behind the test's back later.
    std::string output;
    if (Run({"mkfs.ext4", "-q", "-F", "-m", "0", "-O", "^has_journal,sparse_super2", "-E",
             "num_backup_sb=0,lazy_itable_init=0,nodiscard", "-N", "256", image},
            output))
        return true;
    m_error = "mkfs.ext4 failed: " + output;
    return false;
}

bool FaultyCardMount::Mount() {
    // The default reaction to a damaged file system table, stated so that no flag a damaged
    // superblock carries can make the kernel panic instead.
    m_mounted = ::mount(m_loop->Path().c_str(), m_cardFolder.c_str(), "ext4", MS_NOSUID | MS_NODEV,
                        "errors=remount-ro") == 0;
    if (!m_mounted) m_error = Failure("mounting ext4 from " + m_loop->Path());
    return m_mounted;
}

bool FaultyCardMount::Reinsert() {
    if (m_mounted) {
        if (::umount2(m_cardFolder.c_str(), 0) != 0) {
            m_error = Failure("unmounting " + m_cardFolder);
            return false;
        }
        m_mounted = false;
    }
    if (!m_loop->DropCache()) {
        m_error = Failure("dropping the cache of " + m_loop->Path());
        return false;
    }
    return Mount();
}

bool FaultyCardMount::DetachLazily() {
    if (!m_mounted) return false;
    m_mounted = ::umount2(m_cardFolder.c_str(), MNT_DETACH) != 0;
    return !m_mounted;
}
