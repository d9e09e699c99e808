/*
 * Runs the guest machine that the kernel file system tests use: the constructor has
 * prepare-guest.sh build a kernel and initramfs, and Run boots them under qemu with each card
 * attached as a raw virtio disk. Run picks KVM or TCG, calls Start, and retries once under TCG
 * when an automatically chosen KVM never shows the guest's up marker. Start spawns qemu with its
 * serial console on a pipe and collects that console into m_console. It calls the caller's hook
 * while the guest runs and classifies the end as powered off, never up or killed. m_skipReason and
 * m_error carry why nothing could run.
 */
#include "kernelfs/GuestMachine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/ProgramRun.h"

namespace {

constexpr char kQemu[] = "qemu-system-x86_64";
// prepare-guest.sh's exit status when the kernel or busybox cannot be had.
constexpr int kCannotBeHad = 77;
// What init prints once the host's root is there and the cases start.
constexpr char kUpMarker[] = "vexlorn-guest: up";
// A working KVM boots the guest in seconds; one that only seems to work hangs in the boot.
constexpr auto kKvmUpLimit = std::chrono::seconds(20);
// Software emulation boots far slower, so it gets nine times the KVM limit.
constexpr auto kTcgUpLimit = std::chrono::seconds(180);
// qemu reads a bare -m value as MiB.
constexpr char kGuestMemory[] = "1024";
constexpr char kGuestProcessors[] = "2";
// The disks' PCI slots: eight functions to a slot, so that tens of cards fit on the bus.
constexpr int kFirstDiskSlot = 4;
// Disk k goes to slot kFirstDiskSlot + k / 8, function k % 8; for example, disk 9 goes to slot 5,
// function 1.
constexpr int kFunctionsPerSlot = 8;

// Looks for an executable file of that name in each PATH folder, the way posix_spawnp will search.
// When PATH is unset, it falls back to /usr/bin and /bin.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// qemu's option values separate their fields with commas; a comma in a value is doubled.
std::string OptionValue(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        escaped += c;
        if (c == ',') escaped += ',';
    }
    return escaped;
}

// Drops trailing newlines and returns the last line. For example, "log\n/cache/k\n\n" gives
// "/cache/k". Text that is empty or only newlines gives an empty string.
std::string LastLine(const std::string& text) {
    std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return std::string();
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end + 1 - (start == std::string::npos ? 0 : start + 1));
}

// With -no-reboot, a reboot by the guest ends qemu. With panic=-1, a kernel panic reboots at once,
// so a panicking guest also ends qemu instead of hanging. The serial console goes to qemu's
// standard output, which Start reads.
std::vector<std::string> QemuArguments(bool kvm, const std::string& kernel,
                                       const std::string& initramfs,
                                       const std::vector<GuestDisk>& disks,
                                       const std::string& resultsFolder) {
    std::vector<std::string> arguments = {
        kQemu,
        "-nodefaults",
        "-display",
        "none",
        "-serial",
        "stdio",
        "-no-reboot",
        "-accel",
        kvm ? "kvm" : "tcg",
        "-m",
        kGuestMemory,
        "-smp",
        kGuestProcessors,
        "-kernel",
        kernel,
        "-initrd",
        initramfs,
        "-append",
        "console=ttyS0 panic=-1 quiet",
        "-virtfs",
        "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap",
        "-virtfs",
        "local,path=" + OptionValue(resultsFolder) + ",mount_tag=results,security_model=none"};
    for (std::size_t k = 0; k < disks.size(); ++k) {
        const std::string id = "card" + std::to_string(k);
        // cache=none: qemu opens the card with O_DIRECT and keeps nothing of it; the server
        // gives the page cache nothing either, so every guest transfer reaches the card.
        arguments.push_back("-drive");
        arguments.push_back("file=" + OptionValue(disks[k].image) + ",if=none,id=" + id +
                            ",format=raw,cache=none,file.locking=off");
        // Function 0 of each slot carries multifunction=on; without it the guest would not look
        // for the slot's other seven functions.
        const std::size_t slot = kFirstDiskSlot + k / kFunctionsPerSlot;
        const std::size_t function = k % kFunctionsPerSlot;
        arguments.push_back("-device");
        arguments.push_back("virtio-blk-pci,drive=" + id + ",serial=" +
                            OptionValue(disks[k].serial) + ",addr=" + std::to_string(slot) + "." +
                            std::to_string(function) + (function == 0 ? ",multifunction=on" : ""));
    }
    return arguments;
}

}  // namespace

// On a skip or an error, m_kernel and m_initramfs stay empty; the caller must check SkipReason and
// Error before calling Run.
GuestMachine::GuestMachine(const std::string& cacheFolder) {
    if (!OnPath(kQemu)) {
        m_skipReason = std::string(kQemu) + " is not installed (Debian package qemu-system-x86)";
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(cacheFolder, ignored);
    std::string output;
    const int status =
        RunProgram({"bash", VEXLORN_KERNEL_FS_GUEST_DIR "/prepare-guest.sh", cacheFolder}, output);
    if (status == kCannotBeHad) {
        m_skipReason = "the guest cannot be made: " + output;
        return;
    }
    if (status != 0) {
        m_error = "prepare-guest.sh failed: " + output;
        return;
    }
    // prepare-guest.sh names the folder holding the kernel and initramfs on the last line of its
    // output.
    const std::string folder = LastLine(output);
    m_kernel = folder + "/vmlinuz";
    m_initramfs = folder + "/initramfs.img";
}

bool GuestMachine::Run(const std::vector<GuestDisk>& disks, const std::string& resultsFolder,
                       std::chrono::seconds limit, const std::function<void()>& whileRunning) {
    const char* forced = std::getenv("VEXLORN_VM_ACCEL");
    const std::string accel = forced != nullptr ? forced : "";
    if (!accel.empty() && accel != "kvm" && accel != "tcg") {
        m_error = "VEXLORN_VM_ACCEL must be kvm or tcg, not " + accel;
        return false;
    }
    // A forced "tcg" leaves kvm false, and the ", forced" suffix then explains why it is not KVM.
    bool kvm = accel == "kvm";
    std::string whyNotKvm = ", forced";
    if (accel.empty()) {
        // Opening /dev/kvm for reading and writing shows whether this process may use KVM; the
        // errno text is kept for the accelerator string.
        const int device = ::open("/dev/kvm", O_RDWR | O_CLOEXEC);
        kvm = device >= 0;
        if (device >= 0)
            ::close(device);
        else
            whyNotKvm = std::string(", /dev/kvm: ") + std::strerror(errno);
    }
    // The conditional binds before the concatenation, so the suffix follows "TCG" only.
    m_accelerator = kvm ? "KVM" : "TCG" + whyNotKvm;
    Boot boot =
        Start(kvm, disks, resultsFolder, kvm ? kKvmUpLimit : kTcgUpLimit, limit, whileRunning);
    // The fallback applies only when KVM was chosen automatically; a forced KVM that never comes
    // up is reported as an error.
    if (boot == Boot::neverUp && kvm && accel.empty()) {
        m_accelerator =
            "TCG, KVM did not boot the guest within " + std::to_string(kKvmUpLimit.count()) + " s";
        boot = Start(false, disks, resultsFolder, kTcgUpLimit, limit, whileRunning);
    }
    if (boot == Boot::neverUp) m_error = "the guest did not come up (see its console)";
    if (boot == Boot::killed)
        m_error = "the guest was still running after " + std::to_string(limit.count()) + " s";
    // A guest killed for overrunning its limit, or one that never came up, returns false with
    // m_error set.
    return boot == Boot::poweredOff;
}

GuestMachine::Boot GuestMachine::Start(bool kvm, const std::vector<GuestDisk>& disks,
                                       const std::string& resultsFolder,
                                       std::chrono::seconds upLimit, std::chrono::seconds limit,
                                       const std::function<void()>& whileRunning) {
    // The console is cleared on each attempt, so after a TCG fallback it holds only the second
    // boot.
    m_console.clear();
    std::vector<std::string> arguments =
        QemuArguments(kvm, m_kernel, m_initramfs, disks, resultsFolder);
    std::vector<char*> argv = ArgumentVector(arguments);
    int console[2];
    // Both pipe ends are close-on-exec; the dup2 onto descriptors 1 and 2 in the child makes
    // copies without that flag, so qemu keeps only those.
    if (::pipe2(console, O_CLOEXEC) != 0) return Boot::neverUp;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, console[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, console[1], 2);
    pid_t qemu = -1;
    const int spawned = ::posix_spawnp(&qemu, kQemu, &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(console[1]);
    if (spawned != 0) {
        ::close(console[0]);
        // posix_spawnp returns its error number rather than setting errno, hence
        // strerror(spawned).
        m_console = std::string(kQemu) + ": " + std::strerror(spawned);
        return Boot::neverUp;
    }
    const auto started = std::chrono::steady_clock::now();
    bool up = false;
    bool overdue = false;
    for (;;) {
        pollfd output{console[0], POLLIN, 0};
        // The 500 ms poll timeout is what makes whileRunning run about twice a second even when
        // the console is quiet.
        if (::poll(&output, 1, 500) > 0) {
            char buffer[4096];
            const ssize_t got = ::read(console[0], buffer, sizeof buffer);
            // End of file, meaning qemu closed its output, or a read error other than EINTR ends
            // the watch; EINTR just loops again.
            if (got == 0 || (got < 0 && errno != EINTR)) break;
            if (got > 0) m_console.append(buffer, static_cast<std::size_t>(got));
        }
        // The marker is searched in the whole console text, so one split across two reads is still
        // found.
        up = up || m_console.find(kUpMarker) != std::string::npos;
        if (up) whileRunning();
        const auto elapsed = std::chrono::steady_clock::now() - started;
        // Before the marker, only upLimit applies; limit covers the whole run, boot time included.
        if ((!up && elapsed > upLimit) || elapsed > limit) {
            overdue = true;
            ::kill(qemu, SIGKILL);
            break;
        }
    }
    ::close(console[0]);
    const int status = WaitForChild(qemu);
    // The up check comes before the overdue check, so a qemu killed or exiting during boot counts
    // as never up, which is what allows Run's TCG retry.
    if (!up) return Boot::neverUp;
    if (overdue) return Boot::killed;
    // A nonzero exit after coming up still counts as powered off; only a note is appended to the
    // console.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        m_console += "\n" + std::string(kQemu) + " ended with status " + std::to_string(status);
    // One last call lets the caller act on what the guest wrote just before powering off.
    whileRunning();
    return Boot::poweredOff;
}
