#include "support/FaultyCardServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "support/ProgramRun.h"

namespace {

constexpr int kServerStartMilliseconds = 10000;
constexpr auto kServerStopTime = std::chrono::seconds(10);
// How faulty_card_server ends when its arguments or its image do not give a card.
constexpr int kServerNoCardStatus = 2;

}  // namespace

FaultyCardServerProcess::FaultyCardServerProcess(const std::string& folder,
                                                 const FaultyCardServerOptions& card,
                                                 const std::string& formattedImage)
    : m_folder(folder) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // The server finds the write end of the pipe as descriptor 3.
    std::vector<std::string> arguments = {VEXLORN_FAULTY_CARD_SERVER, m_folder, "3",
                                          formattedImage};
    for (const std::string& option : card.ToArguments()) arguments.push_back(option);
    std::vector<char*> argv = ArgumentVector(arguments);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    const int spawned = ::posix_spawn(&m_server, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (spawned != 0) {
        m_server = -1;
        m_error = arguments[0] + ": " + std::strerror(spawned);
        ::close(ready[0]);
        return;
    }
    pollfd waiting{ready[0], POLLIN, 0};
    char signal = 0;
    const bool started =
        ::poll(&waiting, 1, kServerStartMilliseconds) == 1 && ::read(ready[0], &signal, 1) == 1;
    ::close(ready[0]);
    if (started) return;
    // A card the server cannot make is the test's fault; anything else is the system's FUSE.
    ::kill(m_server, SIGKILL);
    const int status = WaitForChild(m_server);
    m_server = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kServerNoCardStatus)
        m_error = "the FUSE server could not make the card (see its message above)";
    else
        m_skipReason = "the FUSE server could not mount its file system (see its message above)";
}

void FaultyCardServerProcess::Stop() {
    if (m_server < 0) return;
    ::kill(m_server, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kServerStopTime;
    int status = 0;
    while (::waitpid(m_server, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_server, SIGKILL);
            WaitForChild(m_server);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_server = -1;
    // Left behind by a server that had to be killed; a dead connection unmounts at once.
    ::umount2(m_folder.c_str(), MNT_DETACH);
}
