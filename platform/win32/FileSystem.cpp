// The real file system on Windows: test files through CreateFileW, ReadFile, WriteFile,
// FlushFileBuffers and CloseHandle, the entries of a folder, what stands under a name, the removal
// of a test file through the handle that proved it one, the volume's identity, free space and
// uncached reads and files. Names are UTF-8 and reach Windows as UTF-16, so they work whatever
// the ANSI code page.
#include "platform/win32/Win32Api.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "platform/win32/DataPlacement.h"
#include "platform/win32/FileErrors.h"
#include "platform/win32/MediumIdentity.h"
#include "platform/win32/UncachedFile.h"
#include "platform/win32/UncachedRead.h"
#include "platform/win32/WideText.h"

namespace {

// How many of a file's first bytes RemoveFileIf shows the caller: one block of the test data,
// whose header names the run that wrote it.
constexpr std::uint32_t kCheckedBytes = 256;

class ScopedHandle {
  public:
    explicit ScopedHandle(HANDLE handle) : m_handle(handle) {}
    ~ScopedHandle() { CloseHandle(m_handle); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    operator HANDLE() const { return m_handle; }

  private:
    HANDLE m_handle;
};

bool NotFound(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Whether the system takes name for a device: CON, NUL, COM1 and the other reserved names stand
// for the device in every folder, with any extension, and the system maps them to "\\.\NAME".
// Such a name is never opened, as a serial port or a printer may keep the opener waiting. A name
// given in the device namespace itself is left to the type of the handle it opens.
bool NamesADevice(const std::wstring& name) {
    if (name.starts_with(L"\\\\")) return false;
    const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) return false;
    std::vector<wchar_t> full(size);
    const DWORD length = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    return length > 0 && length < size &&
           std::wstring_view(full.data(), length).starts_with(L"\\\\.\\");
}

// What an open handle refers to; nothing when the system cannot say. The handle was opened with
// FILE_FLAG_OPEN_REPARSE_POINT, so a link shows as itself.
std::optional<EntryKind> KindOf(HANDLE handle) {
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_CHAR:
            return EntryKind::device;
        case FILE_TYPE_PIPE:
            return EntryKind::fifo;
        default:
            return EntryKind::other;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::symbolicLink;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::folder;
    return information.nNumberOfLinks == 1 ? EntryKind::file : EntryKind::linkedFile;
}

RemovalOutcome Outcome(RemovalOutcome::Result result, EntryKind kind, std::string reason = {}) {
    return RemovalOutcome{result, kind, std::move(reason)};
}

RemovalOutcome Failure(EntryKind kind, DWORD error) {
    return Outcome(RemovalOutcome::Result::failed, kind, SystemMessage(error));
}

// One open file; one opened for reading only refuses Write with the system's own error.
class Win32OpenFile final : public OpenFile {
  public:
    explicit Win32OpenFile(HANDLE handle) : m_handle(handle) {}
    ~Win32OpenFile() override {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }

    std::uint32_t Read(void* buffer, std::uint32_t count) override {
        DWORD got = 0;
        if (!ReadFile(m_handle, buffer, count, &got, nullptr))
            RaiseFileError("read", GetLastError());
        return got;
    }

    void Write(const void* buffer, std::uint32_t count) override {
        DWORD put = 0;
        if (!WriteFile(m_handle, buffer, count, &put, nullptr))
            RaiseFileError("write", GetLastError());
        if (put != count)
            RaiseFileError("write", ERROR_DISK_FULL);  // a short write means the medium is full
    }

    void Flush() override {
        if (!FlushFileBuffers(m_handle)) RaiseWriteBackError(GetLastError());
    }

    // Windows writes a file's cached data back on its own within a second or so; it has no call
    // that starts it without waiting.
    void StartFlush() override {}

    void Seek(std::uint64_t position) override {
        LARGE_INTEGER distance;
        distance.QuadPart = static_cast<LONGLONG>(position);
        if (!SetFilePointerEx(m_handle, distance, nullptr, FILE_BEGIN))
            RaiseFileError("seek", GetLastError());
    }

    void Close() override {
        HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        if (!CloseHandle(handle)) RaiseFileError("close", GetLastError());
    }

  private:
    HANDLE m_handle;
};

class Win32FileSystem final : public FileSystem {
  public:
    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override {
        const std::optional<std::wstring> wideName = WideFromUtf8(name);
        if (!wideName || NamesADevice(*wideName)) return nullptr;
        const bool create = disposition == Disposition::createNew;
        // An inheritable handle with the default descriptor, and no flag that bypasses the
        // system's cache: the data goes through it. Readers are admitted, unlike in a plain
        // exclusive open, so that the write pass can read back what it flushed past the cache
        // while it holds the file; no second writer is. CREATE_NEW fails on any entry under the
        // name, a link or a dangling one included, and never follows it; an existing entry is
        // opened as itself, so that a symbolic link or junction shows as one and is refused.
        SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE handle =
            CreateFileW(wideName->c_str(), create ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                        FILE_SHARE_READ, &security, create ? CREATE_NEW : OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return nullptr;
        auto file = std::make_unique<Win32OpenFile>(handle);
        // Only a regular file on a disk will do; a new one must have no other name, which a
        // link made to it between the creation and now would give it.
        const std::optional<EntryKind> kind = KindOf(handle);
        if (kind != EntryKind::file && (create || kind != EntryKind::linkedFile)) return nullptr;
        return file;
    }

    std::optional<std::vector<std::string>> ListNames(const std::string& root) override {
        const std::optional<std::wstring> wideRoot = WideFromUtf8(root);
        if (!wideRoot) return std::nullopt;
        std::wstring pattern = *wideRoot;
        if (!pattern.ends_with(L'\\') && !pattern.ends_with(L'/')) pattern += L'\\';
        pattern += L'*';
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(pattern.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            // A drive's root has no "." and "..": empty, it lists nothing at all.
            const DWORD error = GetLastError();
            const DWORD attributes = GetFileAttributesW(wideRoot->c_str());
            if (error == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY))
                return std::vector<std::string>();
            return std::nullopt;
        }
        std::vector<std::string> names;
        do {
            const std::wstring entry = found.cFileName;
            if (entry != L"." && entry != L"..") names.push_back(Utf8FromWide(entry));
        } while (FindNextFileW(search, &found));
        const DWORD error = GetLastError();
        FindClose(search);
        // Anything but the end of the listing leaves it incomplete.
        if (error != ERROR_NO_MORE_FILES) return std::nullopt;
        return names;
    }

    std::optional<EntryKind> Examine(const std::string& name) override {
        const std::optional<std::wstring> wideName = WideFromUtf8(name);
        if (!wideName) return std::nullopt;
        if (NamesADevice(*wideName)) return EntryKind::device;
        // No access beyond the attributes, which no other opener's sharing refuses, and backup
        // semantics, without which a folder does not open.
        HANDLE handle = CreateFileW(
            wideName->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (NotFound(GetLastError())) return EntryKind::nothing;
            return std::nullopt;
        }
        const ScopedHandle entry(handle);
        return KindOf(entry);
    }

    RemovalOutcome RemoveFileIf(const std::string& name, const ContentCheck& ours) override {
        using Result = RemovalOutcome::Result;
        const std::optional<std::wstring> wideName = WideFromUtf8(name);
        if (!wideName) return Failure(EntryKind::other, ERROR_INVALID_NAME);
        if (NamesADevice(*wideName)) return Outcome(Result::notAFile, EntryKind::device);
        // The handle that reads the content is the one that deletes the file, so a file swapped
        // in after the check is never the one that goes. Readers may share it; a writer or
        // another deleter may not, so the content read stays the content removed.
        HANDLE handle = CreateFileW(wideName->c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (NotFound(error)) return Outcome(Result::missing, EntryKind::nothing);
            // A folder does not open this way; a file held by another may not either.
            const std::optional<EntryKind> kind = Examine(name);
            if (kind == EntryKind::nothing) return Outcome(Result::missing, EntryKind::nothing);
            if (kind && *kind != EntryKind::file) return Outcome(Result::notAFile, *kind);
            return Failure(kind.value_or(EntryKind::other), error);
        }
        const ScopedHandle file(handle);
        const std::optional<EntryKind> kind = KindOf(file);
        if (!kind) return Failure(EntryKind::other, GetLastError());
        if (*kind != EntryKind::file) return Outcome(Result::notAFile, *kind);

        std::uint8_t bytes[kCheckedBytes];
        std::uint32_t count = 0;
        while (count < kCheckedBytes) {
            DWORD got = 0;
            if (!ReadFile(file, bytes + count, kCheckedBytes - count, &got, nullptr))
                return Failure(EntryKind::file, GetLastError());
            if (got == 0) break;
            count += got;
        }
        if (!ours(bytes, count)) return Outcome(Result::notOurs, EntryKind::file);

        // The file goes as the handle closes. A read-only file or a write-protected medium
        // refuses here.
        FILE_DISPOSITION_INFO disposition{TRUE};
        if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition))
            return Failure(EntryKind::file, GetLastError());
        return Outcome(Result::removed, EntryKind::file);
    }

    std::optional<MediumIdentity> Identify(const std::string& root) override {
        return IdentifyMedium(root);
    }

    std::optional<std::uint64_t> FreeBytes(const std::string& root) override {
        const std::optional<std::wstring> wideRoot = WideFromUtf8(root);
        ULARGE_INTEGER available{};
        // The bytes free to this caller, which quotas may make fewer than the volume's.
        if (!wideRoot || !GetDiskFreeSpaceExW(wideRoot->c_str(), &available, nullptr, nullptr))
            return std::nullopt;
        return available.QuadPart;
    }

    std::uint32_t ReadUncached(const std::string& name, std::uint64_t offset, void* buffer,
                               std::uint32_t count) override {
        return ReadFromMedium(name, offset, buffer, count);
    }

    std::unique_ptr<UncachedFile> OpenUncached(const std::string& name) override {
        return OpenUncachedFile(name);
    }

    // Every file system Windows mounts on a removable drive is the system's own, which honours
    // FILE_FLAG_NO_BUFFERING.
    bool ReadsReachTheMedium(const std::string&) override { return true; }

    std::optional<std::vector<DataExtent>> DataPlacement(const std::string& name) override {
        return QueryDataPlacement(name);
    }
};

}  // namespace

FileSystem& PlatformFileSystem() {
    // Never destroyed: a worker may still use it while the process exits.
    static auto* fileSystem = new Win32FileSystem;
    return *fileSystem;
}
