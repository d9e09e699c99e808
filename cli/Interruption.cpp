#include "cli/Interruption.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace {

volatile sig_atomic_t g_signal = 0;

// Said by the handler itself, which may run while the program waits on a medium that hangs.
constexpr char kSecondSignal[] =
    "\nvexlorn-cli: 再次收到中断，立即退出，不再删除测试文件：卡上可能还留有本次的测试文件"
    "（testN.vexlorn），下次在这张卡上测试时会先删除它们。\n";

void OnSignal(int signal) {
    if (g_signal != 0) {
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, kSecondSignal, sizeof kSecondSignal - 1);
        ::_exit(interruption::ExitStatus(signal));
    }
    g_signal = signal;
}

}  // namespace

namespace interruption {

void Catch() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read waiting for the user's answer returns, so the run can end.
    action.sa_flags = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int Pending() {
    return g_signal;
}

bool TakeStopRequest() {
    if (g_signal != SIGINT) return false;
    g_signal = 0;
    return true;
}

int ExitStatus(int signal) {
    return 128 + signal;
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "Ctrl-C";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "信号";
    }
}

}  // namespace interruption
