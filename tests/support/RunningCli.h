// vexlorn-cli run as a child of the test, with pipes for its standard input, output and error (not
// a terminal), for tests that act while it waits or writes. Needs VEXLORN_CLI_PATH.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

struct Outcome {
    int status = -1;  // the exit status; -1 when a signal ended the program
    std::string out;
    std::string err;
    bool endedInTime = true;  // false: the program was still running at the bound, and killed
};

class RunningCli {
  public:
    explicit RunningCli(std::vector<std::string> arguments) {
        int in[2], out[2], err[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        for (int descriptor : {in[0], in[1], out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&actions, descriptor);

        arguments.insert(arguments.begin(), VEXLORN_CLI_PATH);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        EXPECT_EQ(
            ::posix_spawn(&m_child, VEXLORN_CLI_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
    }
    ~RunningCli() { Finish(); }
    RunningCli(const RunningCli&) = delete;
    RunningCli& operator=(const RunningCli&) = delete;

    // Reads the output until text appears in what came after the previous wait's text; false when
    // the output ends first or a minute goes by.
    bool WaitFor(const std::string& text) {
        for (;;) {
            const std::size_t at = m_output.find(text, m_seen);
            if (at != std::string::npos) {
                m_seen = at + text.size();
                return true;
            }
            pollfd ready = {m_out, POLLIN, 0};
            char buffer[4096];
            if (::poll(&ready, 1, 60000) <= 0) return false;
            const ssize_t got = ::read(m_out, buffer, sizeof buffer);
            if (got <= 0) return false;
            m_output.append(buffer, got);
        }
    }
    // The output read so far.
    const std::string& Output() const { return m_output; }

    void Answer(const std::string& input) {
        EXPECT_EQ(::write(m_in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    void Interrupt() { Signal(SIGINT); }
    void Signal(int signal) { ::kill(m_child, signal); }
    // Ends the program at once, as a closed terminal or a power cut would: nothing of it runs on.
    void Kill() { ::kill(m_child, SIGKILL); }

    // Ends the input, then waits for the program to end. One still running at bound is killed,
    // so that a program that hangs fails the test instead of hanging it.
    Outcome Finish(std::chrono::milliseconds bound = std::chrono::minutes(10)) {
        Outcome outcome;
        if (m_child < 0) return outcome;
        ::close(m_in);
        outcome.out = m_output;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        pollfd pipes[] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        std::string* texts[] = {&outcome.out, &outcome.err};
        bool stuck = false;
        while (pipes[0].fd >= 0 || pipes[1].fd >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 && outcome.endedInTime) {
                outcome.endedInTime = false;
                Kill();
            }
            // Once killed, a program that still holds its pipes is stuck in the kernel: its
            // output is left unread.
            const int waited = outcome.endedInTime ? static_cast<int>(left.count()) + 1 : 10000;
            if (::poll(pipes, 2, waited) == 0 && !outcome.endedInTime) {
                stuck = true;
                break;
            }
            for (std::size_t k = 0; k < 2; ++k) {
                if (pipes[k].fd < 0 || pipes[k].revents == 0) continue;
                char buffer[4096];
                const ssize_t got = ::read(pipes[k].fd, buffer, sizeof buffer);
                if (got > 0) {
                    texts[k]->append(buffer, got);
                } else {
                    ::close(pipes[k].fd);
                    pipes[k].fd = -1;
                }
            }
        }
        for (const pollfd& pipe : pipes)
            if (pipe.fd >= 0) ::close(pipe.fd);
        int status = 0;
        const bool ended = ::waitpid(m_child, &status, stuck ? WNOHANG : 0) == m_child;
        m_child = -1;
        outcome.status = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return outcome;
    }

  private:
    pid_t m_child = -1;
    int m_in = -1, m_out = -1, m_err = -1;
    std::string m_output;
    std::size_t m_seen = 0;
};

// Runs the program with arguments, input as its standard input.
inline Outcome RunCli(std::vector<std::string> arguments, const std::string& input = "") {
    RunningCli cli(std::move(arguments));
    cli.Answer(input);
    return cli.Finish();
}
