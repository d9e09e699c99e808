// The per-medium lock on Windows: a file in the temporary folder held open with no other writer
// admitted. The system closes a process's handles however it ends, so a run that was killed leaves
// the file free. The file holds the holder's process id for the run that is refused.
#include "platform/win32/Win32Api.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/MediumLock.h"
#include "platform/MediumLockFile.h"
#include "platform/win32/FileErrors.h"
#include "platform/win32/WideText.h"

namespace {

class Win32MediumLock final : public MediumLock {
  public:
    explicit Win32MediumLock(HANDLE handle) : m_handle(handle) {}
    // The file stays: were it deleted, a run that opened it just before would hold the deleted
    // file while the next run takes a new one under the same name.
    ~Win32MediumLock() override { CloseHandle(m_handle); }
    Win32MediumLock(const Win32MediumLock&) = delete;
    Win32MediumLock& operator=(const Win32MediumLock&) = delete;

  private:
    HANDLE m_handle;
};

bool IsAlive(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    // Another user's process may be closed to this one, and is there all the same.
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD status = 0;
    const bool running = GetExitCodeProcess(process, &status) && status == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

// The id in the file, if a live process has it. The file is read with every kind of sharing, so
// that the holder's handle admits this one. The holder writes its id just after opening the file,
// so a taker that comes in between is given a moment for it.
std::uint32_t HolderId(const std::wstring& path) {
    const ULONGLONG end = GetTickCount64() + 250;
    for (;;) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        char text[12];
        DWORD got = 0;
        if (file != INVALID_HANDLE_VALUE) {
            if (!ReadFile(file, text, sizeof text, &got, nullptr)) got = 0;
            CloseHandle(file);
        }
        std::uint64_t id = 0;
        for (DWORD at = 0; at < got && at < 10 && text[at] >= '0' && text[at] <= '9'; ++at)
            id = id * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (id > 0 && id <= UINT32_MAX && IsAlive(static_cast<DWORD>(id)))
            return static_cast<std::uint32_t>(id);
        if (GetTickCount64() >= end) return 0;
        Sleep(5);
    }
}

// Failures are left alone: the lock holds without the id, which only the refused run reads.
void WriteOwnId(HANDLE file) {
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !SetEndOfFile(file))
        return;
    const std::string id = std::to_string(GetCurrentProcessId()) + "\r\n";
    DWORD written = 0;
    WriteFile(file, id.data(), static_cast<DWORD>(id.size()), &written, nullptr);
}

MediumLockResult LockMediumAt(const std::wstring& folder, const std::string& key) {
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    path += WideFromUtf8(MediumLockFileName(key)).value_or(L"");
    // Readers are admitted so that a refused run can read the holder's id; a second writer is
    // not, which is the lock. The handle is not inherited: a program this one starts must not
    // keep the lock after this run ends.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) return MediumHeldBy{HolderId(path)};
        return MediumLockError{Utf8FromWide(path) + ": " + SystemMessage(error)};
    }
    WriteOwnId(file);
    return std::make_unique<Win32MediumLock>(file);
}

}  // namespace

MediumLockResult LockMediumIn(const std::string& folder, const std::string& key) {
    const std::optional<std::wstring> wideFolder = WideFromUtf8(folder);
    if (!wideFolder) return MediumLockError{folder + ": not a valid folder name"};
    return LockMediumAt(*wideFolder, key);
}

MediumLockResult LockMedium(const std::string& key) {
    const DWORD size = GetTempPathW(0, nullptr);
    std::wstring folder(size, L'\0');
    const DWORD length = size == 0 ? 0 : GetTempPathW(size, folder.data());
    if (length == 0 || length >= size)
        return MediumLockError{"temporary folder: " + SystemMessage(GetLastError())};
    folder.resize(length);
    return LockMediumAt(folder, key);
}
