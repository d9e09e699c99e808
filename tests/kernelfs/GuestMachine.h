// A virtual machine under qemu that runs Debian's own kernel, so that tests reach the kernel's
// exFAT, FAT and ext4 drivers where the machine's own kernel lacks them. Its guest (see
// guest/prepare-guest.sh) sees the host's root read-only, runs the cases a results folder names
// (guest/run-cases.sh), leaves what it found there and powers off.
//
// KVM where it boots the guest, TCG otherwise; VEXLORN_VM_ACCEL=kvm or =tcg forces one.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// A disk of the guest: an image file, which the guest finds by the serial number it is given.
struct GuestDisk {
    std::string image;
    std::string serial;
};

class GuestMachine {
  public:
    // Makes the guest's kernel and initramfs in cacheFolder, fetching the kernel the first time.
    explicit GuestMachine(const std::string& cacheFolder);

    // Set when qemu or the guest cannot be had on this machine; the test should skip.
    const std::string& SkipReason() const { return m_skipReason; }
    // Why the last step failed otherwise.
    const std::string& Error() const { return m_error; }

    // Boots the guest with disks attached, uncached, and resultsFolder shared with it for
    // writing, and waits until it powers off, calling whileRunning about twice a second. A guest
    // still running after limit is killed. Returns whether it powered off by itself.
    bool Run(const std::vector<GuestDisk>& disks, const std::string& resultsFolder,
             std::chrono::seconds limit, const std::function<void()>& whileRunning);

    // "KVM" or "TCG", with why not KVM where that was tried first.
    const std::string& Accelerator() const { return m_accelerator; }
    // What the guest printed on its console.
    const std::string& Console() const { return m_console; }

  private:
    enum class Boot { poweredOff, neverUp, killed };
    Boot Start(bool kvm, const std::vector<GuestDisk>& disks, const std::string& resultsFolder,
               std::chrono::seconds upLimit, std::chrono::seconds limit,
               const std::function<void()>& whileRunning);

    std::string m_kernel;
    std::string m_initramfs;
    std::string m_accelerator;
    std::string m_console;
    std::string m_skipReason;
    std::string m_error;
};
