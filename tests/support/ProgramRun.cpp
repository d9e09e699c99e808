/*
 * Spawns a program with standard input from /dev/null and both output streams into one pipe. It
 * reads the pipe to its end, then reaps the child.
 */
#include "support/ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::vector<char*> ArgumentVector(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // The pointers stay valid only while arguments lives unchanged, which is why RunProgram takes
    // its own copy.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

int WaitForChild(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int RunProgram(std::vector<std::string> arguments, std::string& output) {
    int pipeEnds[2];
    // With O_CLOEXEC, only the dup2'd copies reach the child.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        output = std::string("pipe: ") + std::strerror(errno);
        return -1;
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
        // posix_spawnp returns the error number itself instead of setting errno.
        output = arguments[0] + ": " + std::strerror(spawned);
        return -1;
    }
    const int status = WaitForChild(child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
