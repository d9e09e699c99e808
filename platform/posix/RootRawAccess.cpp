#include "platform/posix/RootRawAccess.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <utility>

#include "platform/File.h"
#include "platform/posix/RawDeviceFile.h"

namespace {

// Closes a descriptor as it goes out of scope or is replaced.
class Descriptor {
  public:
    explicit Descriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    ~Descriptor() {
        if (m_descriptor >= 0) ::close(m_descriptor);
    }
    Descriptor(Descriptor&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    int Get() const { return m_descriptor; }

  private:
    int m_descriptor;
};

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The folder an absolute path names, reached component by component without following any link
// (which a user who may write a folder on the way could put there to lead root's mount
// elsewhere); not open where a link, or no folder, is on the way.
Descriptor OpenFolderWithoutLinks(const std::string& path) {
    Descriptor folder(::open("/", kFolderFlags));
    std::istringstream components(path);
    std::string component;
    while (folder.Get() >= 0 && std::getline(components, component, '/'))
        if (!component.empty())
            folder =
                Descriptor(::openat(folder.Get(), component.c_str(), kFolderFlags | O_NOFOLLOW));
    return folder;
}

bool SameFolder(int one, int other) {
    struct stat oneStatus {};
    struct stat otherStatus {};
    return ::fstat(one, &oneStatus) == 0 && ::fstat(other, &otherStatus) == 0 &&
           oneStatus.st_dev == otherStatus.st_dev && oneStatus.st_ino == otherStatus.st_ino;
}

class RootRawAccess final : public RawAccess {
  public:
    explicit RootRawAccess(const CardPartition& partition) : m_partition(partition) {}

    // A partition mounted nowhere is left so. The folder it leaves is held from then on: the
    // file system goes back onto that folder only.
    std::string Unmount() override {
        if (m_partition.mountPoint.empty()) return std::string();
        // Through a link on the way, another file system could be taken off its mount point.
        if (!LeadsToTheCard())
            return "挂载点 " + m_partition.mountPoint + " 的路径上有链接，为安全起见没有卸载它";
        if (::umount2(m_partition.mountPoint.c_str(), UMOUNT_NOFOLLOW) != 0)
            return "卸载 " + m_partition.mountPoint + " 失败：" + std::strerror(errno) +
                   (errno == EBUSY ? "（卡上的文件可能正被使用）" : "");
        m_unmountedFrom = OpenFolderWithoutLinks(m_partition.mountPoint);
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

    // Mounts only where the mount point's path, without links, still leads to the folder left
    // at the unmount (not a link put there since, another folder, another mount), and onto that
    // very folder, so that the path changing once more leads nowhere else.
    std::string MountAgain() override {
        const CardPartition& p = m_partition;
        if (p.mountPoint.empty()) return std::string();
        const Descriptor nowThere = OpenFolderWithoutLinks(p.mountPoint);
        if (m_unmountedFrom.Get() < 0 || nowThere.Get() < 0 ||
            !SameFolder(m_unmountedFrom.Get(), nowThere.Get()))
            return "挂载点 " + p.mountPoint + " 在检测中被换掉了，为安全起见没有重新挂载；卡在 " +
                   p.devicePath + "，可以自己挂载它";
        const std::string folder = "/proc/self/fd/" + std::to_string(m_unmountedFrom.Get());
        // Some options the table shows are not accepted back (ones the kernel only reports);
        // the file system's defaults then.
        if (::mount(p.devicePath.c_str(), folder.c_str(), p.fileSystemType.c_str(), p.mountFlags,
                    p.mountData.c_str()) == 0 ||
            (errno == EINVAL && ::mount(p.devicePath.c_str(), folder.c_str(),
                                        p.fileSystemType.c_str(), p.mountFlags, nullptr) == 0)) {
            m_mountedAt = p.mountPoint;
            return std::string();
        }
        return "重新挂载 " + p.devicePath + " 到 " + p.mountPoint + " 失败：" +
               std::strerror(errno);
    }

    std::string MountedAt() const override { return m_mountedAt; }

  private:
    // The mount point's path reaches the folder its links would lead to without any: a link on
    // the way, put there since the card was found, fails the walk.
    bool LeadsToTheCard() const {
        const Descriptor mounted = OpenFolderWithoutLinks(m_partition.mountPoint);
        const Descriptor followed(::open(m_partition.mountPoint.c_str(), kFolderFlags));
        return mounted.Get() >= 0 && followed.Get() >= 0 &&
               SameFolder(mounted.Get(), followed.Get());
    }

    CardPartition m_partition;
    Descriptor m_unmountedFrom;
    std::string m_mountedAt;
};

}  // namespace

std::unique_ptr<RawAccess> MakeRootRawAccess(const CardPartition& partition) {
    return std::make_unique<RootRawAccess>(partition);
}
