#include "platform/posix/RootRawAccess.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "platform/File.h"
#include "platform/posix/RawDeviceFile.h"

namespace {

class RootRawAccess final : public RawAccess {
  public:
    explicit RootRawAccess(const CardPartition& partition) : m_partition(partition) {}

    // A partition mounted nowhere is left so.
    std::string Unmount() override {
        if (m_partition.mountPoint.empty()) return std::string();
        if (::umount2(m_partition.mountPoint.c_str(), 0) != 0)
            return "卸载 " + m_partition.mountPoint + " 失败：" + std::strerror(errno) +
                   (errno == EBUSY ? "（卡上的文件可能正被使用）" : "");
        return std::string();
    }

    std::unique_ptr<RawDevice> Open(std::string* why) override {
        try {
            std::unique_ptr<RawDevice> device =
                OpenRawDevice(m_partition.devicePath, m_partition.device);
            if (device->Bytes() != m_partition.bytes) {
                *why = m_partition.devicePath + " 的大小变了，不再是卸载的那个分区";
                return nullptr;
            }
            return device;
        } catch (const CFileException& failure) {
            *why = "打不开 " + m_partition.devicePath + "：" + failure.what();
            return nullptr;
        }
    }

    std::string MountAgain() override {
        const CardPartition& p = m_partition;
        if (p.mountPoint.empty()) return std::string();
        if (::mount(p.devicePath.c_str(), p.mountPoint.c_str(), p.fileSystemType.c_str(),
                    p.mountFlags, p.mountData.c_str()) == 0)
            return std::string();
        // Some options the table shows are not accepted back (ones the kernel only reports);
        // the file system's defaults then.
        if (errno == EINVAL && ::mount(p.devicePath.c_str(), p.mountPoint.c_str(),
                                       p.fileSystemType.c_str(), p.mountFlags, nullptr) == 0)
            return std::string();
        return "重新挂载 " + p.devicePath + " 到 " + p.mountPoint + " 失败：" +
               std::strerror(errno);
    }

    std::string MountedAt() const override { return m_partition.mountPoint; }

  private:
    CardPartition m_partition;
};

}  // namespace

std::unique_ptr<RawAccess> MakeRootRawAccess(const CardPartition& partition) {
    return std::make_unique<RootRawAccess>(partition);
}
