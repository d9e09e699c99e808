// A file attached to a free loop device, so that it can carry a kernel file system. The device
// lets go of the file by itself once nothing holds it any more, so a test that dies leaves no
// device bound. Needs root.
#pragma once

#include <string>

class LoopDevice {
  public:
    // Attaches backing with direct I/O where the device allows it, retrying when another process
    // takes the device it was offered first.
    explicit LoopDevice(const std::string& backing);
    // Detaches the file, or, while a file system still holds the device, leaves that to the
    // file system's release.
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool Attached() const { return m_descriptor >= 0; }
    // Why it is not attached.
    const std::string& Error() const { return m_error; }
    // "/dev/loopN".
    const std::string& Path() const { return m_path; }

    // Drops the blocks of the device the kernel keeps cached, so that whoever reads next reads
    // the file. Only blocks no mounted file system holds are dropped.
    bool DropCache();

  private:
    int m_descriptor = -1;
    std::string m_path;
    std::string m_error;
};
