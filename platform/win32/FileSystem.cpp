// The real file system on Windows: test files through CreateFileW, ReadFile, WriteFile,
// FlushFileBuffers and CloseHandle, the volume's identity, free space and uncached reads and
// files, and the removal of the test files by the command interpreter's del, started hidden.
// Names are UTF-8 and reach Windows as UTF-16, so they work whatever the ANSI code page.
#include "platform/win32/Win32Api.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/win32/CleanUpCommand.h"
#include "platform/win32/FileErrors.h"
#include "platform/win32/MediumIdentity.h"
#include "platform/win32/UncachedFile.h"
#include "platform/win32/UncachedRead.h"
#include "platform/win32/WideText.h"

namespace {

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
        if (!wideName) return nullptr;
        // Read and write access, an inheritable handle with the default descriptor, and no flag
        // beyond the normal attribute: the data goes through the system's cache. Readers are
        // admitted, unlike in a plain exclusive open, so that the write pass can read back what
        // it flushed past the cache while it holds the file; no second writer is.
        SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE handle =
            CreateFileW(wideName->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, &security,
                        disposition == Disposition::createAlways ? CREATE_ALWAYS : OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return nullptr;
        auto file = std::make_unique<Win32OpenFile>(handle);
        // CON, NUL and the other device names open in any folder; only a file on a disk will do.
        if (GetFileType(handle) != FILE_TYPE_DISK) return nullptr;
        return file;
    }

    void StartRemoveFiles(const std::string& root, const std::string& suffix) override {
        std::optional<std::wstring> commandLine = CleanUpCommandLine(root, suffix);
        if (!commandLine) return;
        const std::wstring interpreter = CommandInterpreterPath();
        if (interpreter.empty()) return;

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION process{};
        // The interpreter is named by its full path so that no cmd.exe in the program's or the
        // current folder is run instead. No handle is inherited: an open test file held by the
        // command would keep del from removing it.
        if (!CreateProcessW(interpreter.c_str(), commandLine->data(), nullptr, nullptr, FALSE,
                            CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process))
            return;
        CloseHandle(process.hThread);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_removals.push_back(process.hProcess);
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

    void WaitForRemovals() override {
        std::vector<HANDLE> removals;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            removals.swap(m_removals);
        }
        for (HANDLE process : removals) {
            WaitForSingleObject(process, INFINITE);
            CloseHandle(process);
        }
    }

  private:
    static std::wstring CommandInterpreterPath() {
        wchar_t folder[MAX_PATH];
        const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return std::wstring();
        return std::wstring(folder, length) + L"\\cmd.exe";
    }

    std::mutex m_mutex;
    std::vector<HANDLE> m_removals;  // processes started and not yet waited for
};

}  // namespace

FileSystem& PlatformFileSystem() {
    // Never destroyed: a worker may still use it while the process exits.
    static auto* fileSystem = new Win32FileSystem;
    return *fileSystem;
}
