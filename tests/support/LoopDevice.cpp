/*
 * Attaches a backing file to a free loop device. It opens the loop control device and the file,
 * asks for a free device number, opens that device and binds the file to it in one LOOP_CONFIGURE
 * call. When another process takes the offered device first (EBUSY), it retries, up to kAttempts
 * times. Any other failure leaves the reason in m_error and m_descriptor at -1. The destructor and
 * DropCache act only through m_descriptor.
 */
#include "support/LoopDevice.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Other test programs take loop devices at the same time; a device offered as free may be gone
// by the time it is configured.
constexpr int kAttempts = 16;

// Reads errno, so it must run right after the failing call. For example, it yields "configuring
// /dev/loop7: Device or resource busy".
std::string Failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

LoopDevice::LoopDevice(const std::string& backing) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        m_error = Failure("/dev/loop-control");
        return;
    }
    // Direct I/O is tried first. A file system that refuses O_DIRECT still gets the file opened
    // plainly.
    int file = ::open(backing.c_str(), O_RDWR | O_CLOEXEC | O_DIRECT);
    if (file < 0) file = ::open(backing.c_str(), O_RDWR | O_CLOEXEC);
    if (file < 0) {
        m_error = Failure(backing);
        ::close(control);
        return;
    }
    // Ends on the first configured device, on a failure other than EBUSY, or after kAttempts
    // offers.
    for (int attempt = 0; attempt < kAttempts && m_descriptor < 0; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            m_error = Failure("no free loop device");
            break;
        }
        m_path = "/dev/loop" + std::to_string(number);
        const int device = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
        if (device < 0) {
            m_error = Failure(m_path);
            break;
        }
        loop_config config{};
        config.fd = static_cast<__u32>(file);
        // With AUTOCLEAR, the device detaches itself once its last holder closes it.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR | LO_FLAGS_DIRECT_IO;
        if (::ioctl(device, LOOP_CONFIGURE, &config) == 0) {
            m_descriptor = device;
            // Drops the busy message an earlier attempt left.
            m_error.clear();
        } else {
            m_error = Failure("configuring " + m_path);
            ::close(device);
            if (errno != EBUSY) break;
        }
    }
    ::close(file);
    ::close(control);
}

// A device that never got attached has nothing to release.
LoopDevice::~LoopDevice() {
    if (m_descriptor < 0) return;
    ::ioctl(m_descriptor, LOOP_CLR_FD);
    ::close(m_descriptor);
}

bool LoopDevice::DropCache() {
    return ::ioctl(m_descriptor, BLKFLSBUF) == 0;
}
