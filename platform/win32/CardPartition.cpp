// Windows: a card's volume is named by its drive letter. Its place on the disk and the disk's
// size and serial come from the storage driver's queries, which need no rights beyond opening
// the volume for nothing; reading and writing it raw needs an elevated process, which locks the
// volume (no file on it may be open) and dismounts its file system for the check. Closing the
// volume's handle lets the system mount it again at its next use.
#include "platform/CardPartition.h"

#include "platform/win32/Win32Api.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <winioctl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/FileErrors.h"
#include "platform/win32/MediumIdentity.h"
#include "platform/win32/OwnedHandle.h"
#include "platform/win32/RawVolume.h"
#include "platform/win32/WideText.h"

namespace {

constexpr std::uint32_t kFallbackSectorBytes = 512;

// A device (\\.\E:, \\.\PhysicalDrive1) opened for the storage driver's queries only.
OwnedHandle OpenForQueries(const std::wstring& device) {
    return OwnedHandle(CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
}

template <typename Answer>
bool Query(HANDLE device, DWORD code, Answer* answer, const void* question = nullptr,
           DWORD questionBytes = 0) {
    DWORD returned = 0;
    return DeviceIoControl(device, code, const_cast<void*>(question), questionBytes, answer,
                           sizeof(Answer), &returned, nullptr) != 0;
}

bool DeviceNumber(HANDLE device, STORAGE_DEVICE_NUMBER* number) {
    return Query(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, number);
}

// The disk's serial as its driver tells it, without the padding some devices put around it.
std::string DiskSerial(HANDLE disk) {
    STORAGE_PROPERTY_QUERY question{};
    question.PropertyId = StorageDeviceProperty;
    question.QueryType = PropertyStandardQuery;
    std::vector<char> answer(4096);
    DWORD returned = 0;
    if (!DeviceIoControl(disk, IOCTL_STORAGE_QUERY_PROPERTY, &question, sizeof question,
                         answer.data(), static_cast<DWORD>(answer.size()), &returned, nullptr) ||
        returned < sizeof(STORAGE_DEVICE_DESCRIPTOR))
        return std::string();
    const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(answer.data());
    const DWORD at = descriptor->SerialNumberOffset;
    if (at == 0 || at >= returned) return std::string();
    std::string serial(answer.data() + at, strnlen(answer.data() + at, returned - at));
    const auto first = serial.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return serial.substr(first, serial.find_last_not_of(" \t") - first + 1);
}

std::wstring DriveRoot(wchar_t letter) {
    return std::wstring(1, letter) + L":\\";
}

std::wstring VolumeDevice(wchar_t letter) {
    return L"\\\\.\\" + std::wstring(1, letter) + L":";
}

// The other drive letters whose volumes lie on disk.
std::vector<std::string> OtherVolumesOn(const STORAGE_DEVICE_NUMBER& disk, wchar_t self) {
    std::vector<std::string> others;
    const DWORD letters = GetLogicalDrives();
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        if (letter == self || !(letters & (1u << (letter - L'A')))) continue;
        const OwnedHandle volume = OpenForQueries(VolumeDevice(letter));
        STORAGE_DEVICE_NUMBER number{};
        if (volume.Valid() && DeviceNumber(volume.Get(), &number) &&
            number.DeviceType == disk.DeviceType && number.DeviceNumber == disk.DeviceNumber)
            others.push_back(Utf8FromWide(DriveRoot(letter)));
    }
    return others;
}

std::string Failed(const std::string& what, DWORD error) {
    return what + "：" + SystemMessage(error);
}

class VolumeRawAccess final : public RawAccess {
  public:
    explicit VolumeRawAccess(const CardPartition& partition) : m_partition(partition) {}
    ~VolumeRawAccess() override { MountAgain(); }
    VolumeRawAccess(const VolumeRawAccess&) = delete;
    VolumeRawAccess& operator=(const VolumeRawAccess&) = delete;

    std::string Unmount() override {
        const std::optional<std::wstring> device = WideFromUtf8(m_partition.devicePath);
        if (!device) return "卷名无效：" + m_partition.devicePath;
        m_volume = OwnedHandle(CreateFileW(
            device->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
            nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH, nullptr));
        if (!m_volume.Valid()) {
            const DWORD error = GetLastError();
            if (error == ERROR_ACCESS_DENIED)
                return "要以管理员身份运行才能直接读写 " + m_partition.mountPoint;
            return Failed("打不开 " + m_partition.devicePath, error);
        }
        // The card may have been swapped since it was looked at.
        PARTITION_INFORMATION_EX place{};
        if (!Query(m_volume.Get(), IOCTL_DISK_GET_PARTITION_INFO_EX, &place) ||
            static_cast<std::uint64_t>(place.StartingOffset.QuadPart) != m_partition.startBytes ||
            static_cast<std::uint64_t>(place.PartitionLength.QuadPart) != m_partition.bytes) {
            m_volume.Close();
            return m_partition.mountPoint + " 上的卡已经换过，请重新选择";
        }
        // Files other programs hold open keep the volume from being locked; they may close soon.
        bool locked = false;
        DWORD error = 0;
        for (int attempt = 0; attempt < 10 && !locked; ++attempt) {
            DWORD returned = 0;
            locked = DeviceIoControl(m_volume.Get(), FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0,
                                     &returned, nullptr) != 0;
            if (!locked) {
                error = GetLastError();
                Sleep(200);
            }
        }
        if (!locked) {
            m_volume.Close();
            return m_partition.mountPoint + " 上还有文件被其他程序打开着（" + SystemMessage(error) +
                   "），关闭它们再试";
        }
        m_locked = true;
        DWORD returned = 0;
        if (!DeviceIoControl(m_volume.Get(), FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0,
                             &returned, nullptr)) {
            const std::string why = Failed("无法卸载 " + m_partition.mountPoint, GetLastError());
            MountAgain();
            return why;
        }
        // Transfers are bounded by the file system's size otherwise, which may end short of the
        // partition's: the check writes up to the partition's last sector.
        DeviceIoControl(m_volume.Get(), FSCTL_ALLOW_EXTENDED_DASD_IO, nullptr, 0, nullptr, 0,
                        &returned, nullptr);
        return std::string();
    }

    std::unique_ptr<RawDevice> Open(std::string* why) override {
        if (!m_volume.Valid()) {
            *why = m_partition.mountPoint + " 没有卸载";
            return nullptr;
        }
        DISK_GEOMETRY geometry{};
        const std::uint32_t sectorBytes =
            Query(m_volume.Get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, &geometry) &&
                    geometry.BytesPerSector != 0
                ? geometry.BytesPerSector
                : kFallbackSectorBytes;
        return MakeRawVolumeDevice(m_volume.Get(), m_partition.devicePath, m_partition.bytes,
                                   sectorBytes);
    }

    std::string MountAgain() override {
        if (!m_volume.Valid()) return std::string();
        if (m_locked) {
            DWORD returned = 0;
            DeviceIoControl(m_volume.Get(), FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned,
                            nullptr);
            m_locked = false;
        }
        m_volume.Close();
        // The system mounts the volume again when it is next used: use it.
        const std::optional<std::wstring> root = WideFromUtf8(m_partition.mountPoint);
        if (!root || !GetVolumeInformationW(root->c_str(), nullptr, 0, nullptr, nullptr, nullptr,
                                            nullptr, 0))
            return Failed(m_partition.mountPoint + " 没能重新挂载", GetLastError());
        return std::string();
    }

    std::string MountedAt() const override { return m_partition.mountPoint; }

  private:
    CardPartition m_partition;
    OwnedHandle m_volume;
    bool m_locked = false;
};

}  // namespace

std::variant<CardPartition, std::string> FindCardPartition(const std::string& folder,
                                                           const SystemView&) {
    const std::optional<std::wstring> wideFolder = WideFromUtf8(folder);
    if (!wideFolder) return "文件夹名无效：" + folder;
    const std::wstring root = VolumeRootOf(*wideFolder);
    if (root.size() != 3 || root[1] != L':' || !iswalpha(root[0]))
        return folder + " 不在带盘符的卷上，快速检测要用卡的盘符（如 E:\\）";
    std::wstring asked = *wideFolder;
    if (asked.back() != L'\\') asked += L'\\';
    if (_wcsicmp(asked.c_str(), root.c_str()) != 0)
        return folder + " 不是卡的根目录，请选 " + Utf8FromWide(root);
    const wchar_t letter = towupper(root[0]);

    CardPartition partition;
    partition.mountPoint = Utf8FromWide(DriveRoot(letter));
    partition.devicePath = Utf8FromWide(VolumeDevice(letter));
    // A volume whose file system no longer mounts (an interrupted check may have written over
    // its tables) keeps its drive letter: it is still the card, and its journals wait for it.
    wchar_t fileSystem[MAX_PATH + 1] = {};
    if (GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                              MAX_PATH + 1))
        partition.fileSystemType = Utf8FromWide(fileSystem);

    const OwnedHandle volume = OpenForQueries(VolumeDevice(letter));
    if (!volume.Valid()) return Failed("打不开 " + partition.devicePath, GetLastError());
    PARTITION_INFORMATION_EX place{};
    if (!Query(volume.Get(), IOCTL_DISK_GET_PARTITION_INFO_EX, &place))
        return Failed("读不到 " + partition.mountPoint + " 在卡上的位置", GetLastError());
    partition.startBytes = static_cast<std::uint64_t>(place.StartingOffset.QuadPart);
    partition.bytes = static_cast<std::uint64_t>(place.PartitionLength.QuadPart);
    STORAGE_DEVICE_NUMBER number{};
    if (!DeviceNumber(volume.Get(), &number))
        return Failed("读不到 " + partition.mountPoint + " 所在的设备", GetLastError());
    partition.device = (std::uint64_t{number.DeviceNumber} << 32) | number.PartitionNumber;

    const OwnedHandle disk =
        OpenForQueries(L"\\\\.\\PhysicalDrive" + std::to_wstring(number.DeviceNumber));
    DISK_GEOMETRY_EX geometry{};
    partition.diskBytes =
        disk.Valid() && Query(disk.Get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, &geometry)
            ? static_cast<std::uint64_t>(geometry.DiskSize.QuadPart)
            : partition.startBytes + partition.bytes;
    if (disk.Valid()) partition.diskSerial = DiskSerial(disk.Get());
    partition.removable = GetDriveTypeW(root.c_str()) == DRIVE_REMOVABLE;
    partition.otherMounts = OtherVolumesOn(number, letter);
    return partition;
}

std::variant<CardPartition, std::string> FindUnmountedPartition(const std::string& devicePath,
                                                                const SystemView&) {
    // A volume whose file system no longer mounts keeps its drive letter on Windows: the check
    // of that letter puts back what an interrupted check left, where the card tells a serial.
    return devicePath + "：Windows 上请用卡的盘符（如 E:\\）";
}

std::unique_ptr<RawAccess> MakeRawAccess(const CardPartition& partition) {
    return std::make_unique<VolumeRawAccess>(partition);
}

std::string QuickCheckJournalFolder() {
    if (const wchar_t* chosen = _wgetenv(L"VEXLORN_JOURNAL_DIR"); chosen && *chosen)
        return Utf8FromWide(chosen);
    return RootQuickCheckJournalFolder();
}

std::string RootQuickCheckJournalFolder() {
    // Every check runs elevated, whichever administrator consented: one folder for the machine.
    wchar_t common[MAX_PATH] = {};
    if (FAILED(
            SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)))
        return std::string();
    return Utf8FromWide(std::wstring(common) + L"\\Vexlorn\\quick-check");
}

namespace {

// An entry on the journals' way opened as itself, not as what a link in its place leads to.
OwnedHandle OpenEntry(const std::wstring& path) {
    return OwnedHandle(
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Whether entry belongs to whom an elevated check runs as: the machine's administrators, the
// system, or this process's user (Windows XP, and Wine, give new files their creator).
bool OwnedByAdministrators(HANDLE entry) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool trusted = owner && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                             IsWellKnownSid(owner, WinLocalSystemSid));
    HANDLE token = nullptr;
    if (owner && !trusted && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        DWORD bytes = 0;
        trusted = GetTokenInformation(token, TokenUser, user, sizeof user, &bytes) &&
                  EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return trusted;
}

}  // namespace

std::string PrepareJournalFolder(const std::string& folder, const CardPartition& partition) {
    const std::optional<std::wstring> wide = WideFromUtf8(folder);
    if (folder.empty() || !wide) return "没有放快速检测日志的文件夹";
    // Administrators and the system write journals, users may read them (to see that a card
    // waits to be put back). Folders above it are made as the system makes them.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FRFX;;;BU)", SDDL_REVISION_1, &descriptor,
            nullptr))
        return Failed("无法准备日志文件夹的权限", GetLastError());
    SECURITY_ATTRIBUTES ownersOnly{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    for (std::size_t at = wide->find(L'\\', 3); at != std::wstring::npos;
         at = wide->find(L'\\', at + 1))
        CreateDirectoryW(wide->substr(0, at).c_str(), nullptr);
    const bool made = CreateDirectoryW(wide->c_str(), &ownersOnly) != 0;
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (!made && error != ERROR_ALREADY_EXISTS)
        return Failed("无法建立日志文件夹 " + folder, error);
    // A journal is written back onto a card: no folder on the way below the volume's root may
    // be a link elsewhere or another user's, who could swap it or fill it.
    for (std::size_t at = wide->find(L'\\', 3);; at = wide->find(L'\\', at + 1)) {
        const std::wstring step = wide->substr(0, at);
        const OwnedHandle entry = OpenEntry(step);
        BY_HANDLE_FILE_INFORMATION information{};
        if (!entry.Valid() || !GetFileInformationByHandle(entry.Get(), &information))
            return Failed("无法使用日志文件夹 " + folder, GetLastError());
        if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return "日志文件夹 " + folder + " 的路径上 " + Utf8FromWide(step) +
                   " 是链接，不能用它存放日志";
        if (!OwnedByAdministrators(entry.Get()))
            return "日志文件夹 " + folder + " 的路径上 " + Utf8FromWide(step) +
                   " 不属于管理员，不能用它存放日志";
        if (at == std::wstring::npos) break;
    }
    if (_wcsicmp(VolumeRootOf(*wide).c_str(),
                 WideFromUtf8(partition.mountPoint).value_or(L"").c_str()) == 0)
        return "日志文件夹 " + folder + " 在被检测的卡上，检测会改写它";
    return std::string();
}

std::string JournalFileRefusal(const std::string& path) {
    const std::optional<std::wstring> wide = WideFromUtf8(path);
    const OwnedHandle entry = wide ? OpenEntry(*wide) : OwnedHandle();
    BY_HANDLE_FILE_INFORMATION information{};
    if (!entry.Valid() || !GetFileInformationByHandle(entry.Get(), &information))
        return "无法读取日志 " + path;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "日志 " + path + " 是链接，没有使用它";
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return "日志 " + path + " 不是普通文件，没有使用它";
    // A second name means it was linked in from elsewhere, not written here by a check.
    if (information.nNumberOfLinks != 1) return "日志 " + path + " 另有硬链接，没有使用它";
    if (!OwnedByAdministrators(entry.Get())) return "日志 " + path + " 不属于管理员，没有使用它";
    return std::string();
}
