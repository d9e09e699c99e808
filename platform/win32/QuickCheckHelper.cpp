// Windows: a process that is not elevated cannot open a volume raw. The quick check then runs in
// the program started again through the shell's "runas" verb, whose consent dialog is the
// system's own; the helper connects back over a named pipe that the starter made for it alone
// (checked by the connecting process's id) and writes its lines there.
#include "platform/QuickCheckHelper.h"

#include "platform/win32/Win32Api.h"

#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/FileErrors.h"
#include "platform/win32/ProgramPath.h"
#include "platform/win32/WideText.h"

namespace {

constexpr wchar_t kHelperSwitch[] = L"--quick-check-helper";
constexpr wchar_t kPipePrefix[] = L"\\\\.\\pipe\\Vexlorn-quick-check-";
constexpr DWORD kHelperStartMilliseconds = 60 * 1000;

// argument quoted so that the program's command line parsing gives it back unchanged.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring NewPipeName() {
    static std::atomic<unsigned> made{0};
    return kPipePrefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++made);
}

struct FreeLocal {
    void operator()(void* memory) const { LocalFree(memory); }
};
using PipeSecurity = std::unique_ptr<void, FreeLocal>;

// Who may open the pipe: this user, and the administrators; the consent dialog may elevate
// another account than the one running the program (a standard user's "over the shoulder"
// consent), whose process is still the helper. The connecting process's id is checked anyway.
PipeSecurity HelperMayConnect() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    std::vector<char> user(256);
    DWORD bytes = 0;
    const bool known = GetTokenInformation(token, TokenUser, user.data(),
                                           static_cast<DWORD>(user.size()), &bytes) != 0;
    CloseHandle(token);
    wchar_t* sid = nullptr;
    if (!known ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid))
        return nullptr;
    const std::wstring rules = L"D:P(A;;GA;;;" + std::wstring(sid) + L")(A;;GA;;;SY)(A;;GA;;;BA)";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(rules.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return nullptr;
    return PipeSecurity(descriptor);
}

class PipeHelper final : public QuickCheckHelper {
  public:
    PipeHelper(HANDLE pipe, HANDLE process)
        : m_pipe(pipe),
          m_process(process),
          m_readDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~PipeHelper() override {
        if (m_readDone) CloseHandle(m_readDone);
        CloseHandle(m_pipe);
        CloseHandle(m_process);
    }
    PipeHelper(const PipeHelper&) = delete;
    PipeHelper& operator=(const PipeHelper&) = delete;

    bool ReadLine(std::string* line) override {
        for (;;) {
            if (const auto end = m_pending.find('\n'); end != std::string::npos) {
                line->assign(m_pending, 0, end);
                m_pending.erase(0, end + 1);
                return true;
            }
            char part[4096];
            if (const DWORD got = ReadPart(part, sizeof part); got != 0) {
                m_pending.append(part, got);
            } else {
                // A last line without its end is one the helper did not finish.
                WaitForSingleObject(m_process, INFINITE);
                return false;
            }
        }
    }

  private:
    // The pipe is opened for overlapped transfers (to wait for the helper beside its process):
    // each read waits for its own end. 0 once the helper's end has closed.
    DWORD ReadPart(char* part, DWORD size) {
        OVERLAPPED reading{};
        reading.hEvent = m_readDone;
        DWORD got = 0;
        if (!ReadFile(m_pipe, part, size, nullptr, &reading) && GetLastError() != ERROR_IO_PENDING)
            return 0;
        if (!GetOverlappedResult(m_pipe, &reading, &got, TRUE)) return 0;
        return got;
    }

    HANDLE m_pipe;
    HANDLE m_process;
    HANDLE m_readDone;
    std::string m_pending;
};

// Waits until the helper process connects to pipe: false when it ended first or another
// process connected.
bool AwaitHelper(HANDLE pipe, HANDLE process, std::string* why) {
    OVERLAPPED connecting{};
    connecting.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!connecting.hEvent) {
        *why = "快速检测的进程无法连接：" + SystemMessage(GetLastError());
        return false;
    }
    bool connected = ConnectNamedPipe(pipe, &connecting) != 0;
    if (!connected) {
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) {
            connected = true;
        } else if (error == ERROR_IO_PENDING) {
            const HANDLE either[] = {connecting.hEvent, process};
            const DWORD which = WaitForMultipleObjects(2, either, FALSE, kHelperStartMilliseconds);
            DWORD ignored = 0;
            if (which == WAIT_OBJECT_0) {
                connected = GetOverlappedResult(pipe, &connecting, &ignored, FALSE) != 0;
            } else {
                CancelIo(pipe);
                GetOverlappedResult(pipe, &connecting, &ignored, TRUE);
            }
        }
    }
    CloseHandle(connecting.hEvent);
    if (!connected) {
        *why = "快速检测的进程没有连回本程序";
        return false;
    }
    ULONG client = 0;
    if (!GetNamedPipeClientProcessId(pipe, &client) || client != GetProcessId(process)) {
        *why = "连到快速检测通道的不是它自己的进程，已拒绝";
        return false;
    }
    return true;
}

class PipeStarter final : public QuickCheckStarter {
  public:
    explicit PipeStarter(HANDLE pipe) : m_pipe(pipe) {}
    ~PipeStarter() override { CloseHandle(m_pipe); }
    PipeStarter(const PipeStarter&) = delete;
    PipeStarter& operator=(const PipeStarter&) = delete;

    bool SendLine(const std::string& line) override {
        if (m_gone) return false;
        const std::string whole = line + "\n";
        DWORD written = 0;
        m_gone =
            !WriteFile(m_pipe, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr) ||
            written != whole.size();
        return !m_gone;
    }

  private:
    HANDLE m_pipe;
    bool m_gone = false;
};

}  // namespace

bool QuickCheckNeedsHelper() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
    TOKEN_ELEVATION elevation{};
    DWORD returned = 0;
    const bool elevated =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &returned) &&
        elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return !elevated;
}

std::unique_ptr<QuickCheckHelper> StartQuickCheckHelper(const std::string& mountPoint,
                                                        std::string* why,
                                                        const std::string& program) {
    const std::optional<std::wstring> wideMountPoint = WideFromUtf8(mountPoint);
    const std::optional<std::wstring> wideProgram =
        program.empty() ? std::optional<std::wstring>(ThisProgramPath()) : WideFromUtf8(program);
    if (!wideMountPoint || !wideProgram || wideProgram->empty()) {
        *why = "无法启动快速检测的进程：名字无效";
        return nullptr;
    }
    const std::wstring pipeName = NewPipeName();
    const PipeSecurity security = HelperMayConnect();
    if (!security) {
        *why = "无法准备快速检测的通道：" + SystemMessage(GetLastError());
        return nullptr;
    }
    SECURITY_ATTRIBUTES access{sizeof(SECURITY_ATTRIBUTES), security.get(), FALSE};
    const HANDLE pipe = CreateNamedPipeW(
        pipeName.c_str(),
        PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        64 * 1024, 0, &access);
    if (pipe == INVALID_HANDLE_VALUE) {
        *why = "无法准备快速检测的通道：" + SystemMessage(GetLastError());
        return nullptr;
    }
    const std::wstring arguments =
        std::wstring(kHelperSwitch) + L" " + Quoted(pipeName) + L" " + Quoted(*wideMountPoint);
    // The shell wants COM on the thread that asks it, for the consent dialog among others.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    start.lpVerb = L"runas";
    start.lpFile = wideProgram->c_str();
    start.lpParameters = arguments.c_str();
    start.nShow = SW_HIDE;
    const bool started = ShellExecuteExW(&start) && start.hProcess;
    const DWORD error = GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (!started) {
        CloseHandle(pipe);
        *why = error == ERROR_CANCELLED ? "没有得到管理员授权：快速检测要以管理员身份直接读写卡"
                                        : "无法以管理员身份启动快速检测：" + SystemMessage(error);
        return nullptr;
    }
    if (!AwaitHelper(pipe, start.hProcess, why)) {
        CloseHandle(pipe);
        CloseHandle(start.hProcess);
        return nullptr;
    }
    return std::make_unique<PipeHelper>(pipe, start.hProcess);
}

std::optional<QuickCheckAssignment> QuickCheckAssignedToThisProcess() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return std::nullopt;
    std::optional<QuickCheckAssignment> assignment;
    if (count == 4 && std::wstring(arguments[1]) == kHelperSwitch) {
        assignment.emplace();
        assignment->mountPoint = Utf8FromWide(arguments[3]);
        const std::wstring pipeName = arguments[2];
        // The channel is a pipe of the program's own, never a file some command line names.
        if (pipeName.rfind(kPipePrefix, 0) == 0) {
            const HANDLE pipe =
                CreateFileW(pipeName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (pipe != INVALID_HANDLE_VALUE)
                assignment->starter = std::make_unique<PipeStarter>(pipe);
        }
    }
    LocalFree(arguments);
    return assignment;
}
