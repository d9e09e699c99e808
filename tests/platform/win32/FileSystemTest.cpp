// The Win32 file layer on the real file system, under Wine.
#include "platform/win32/Win32Api.h"

#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/File.h"
#include "support/win32/TestDrive.h"

namespace fs = std::filesystem;

using Disposition = FileSystem::Disposition;
using Result = RemovalOutcome::Result;

namespace {

// Gives the path as UTF-8 bytes in a plain string, the form in which these tests hand names to the
// file layer.
std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// False when the attributes cannot be read, so a missing path never counts as a reparse point.
bool IsReparsePoint(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A junction at path to the folder target, as mklink /J makes one. False where the system cannot
// make one: Wine 8 does not take FSCTL_SET_REPARSE_POINT.
bool MakeJunction(const fs::path& path, const fs::path& target) {
    // The junction begins as an empty folder, and the reparse data is then set on it.
    if (!CreateDirectoryW(path.c_str(), nullptr)) return false;
    const std::wstring substitute = L"\\??\\" + target.wstring();
    const std::wstring print = target.wstring();
    // Lengths are in bytes, not characters, and are kept in 16 bits as the header stores them.
    const auto substituteBytes = static_cast<std::uint16_t>(substitute.size() * sizeof(wchar_t));
    const auto printBytes = static_cast<std::uint16_t>(print.size() * sizeof(wchar_t));
    // The mount point's data: the tag, its length, then the offsets and lengths of the two
    // names, each followed by a zero character, after the fixed part of 16 bytes.
    const std::uint16_t dataBytes = 8 + substituteBytes + 2 + printBytes + 2;
    // An 8-byte header (tag, data length, reserved) comes before the data, and the zero fill
    // already supplies each name's closing zero. For target C:\f the substitute is 16 bytes and
    // the print name 8, so dataBytes is 8+16+2+8+2 = 36 and the buffer is 44 bytes.
    std::vector<std::uint8_t> buffer(8 + dataBytes, 0);
    const std::uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
    // In order: data length, reserved, substitute offset 0 and its length, print offset just past
    // the substitute's closing zero, and print length. Offsets count from byte 16.
    const std::uint16_t fields[] = {
        dataBytes, 0, 0, substituteBytes, static_cast<std::uint16_t>(substituteBytes + 2),
        printBytes};
    std::memcpy(buffer.data(), &tag, sizeof tag);
    // Six 16-bit fields fill bytes 4 to 15, which is why the names start at byte 16.
    std::memcpy(buffer.data() + 4, fields, sizeof fields);
    std::memcpy(buffer.data() + 16, substitute.data(), substituteBytes);
    std::memcpy(buffer.data() + 16 + substituteBytes + 2, print.data(), printBytes);

    // Backup semantics lets a folder be opened, and opening the reparse point keeps the handle on
    // the folder itself rather than on any target.
    HANDLE folder = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    // Its result goes unchecked; the attribute read afterwards decides whether a junction was
    // made.
    DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                    static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    CloseHandle(folder);
    if (IsReparsePoint(path)) return true;
    // A folder left behind would sit under the link's name as a plain folder, so it is removed.
    RemoveDirectoryW(path.c_str());
    return false;
}

// A symbolic link at path to the file target. False where the system cannot make one: Wine 8
// reports success and makes nothing, and Windows wants a privilege or developer mode.
bool MakeSymbolicLink(const fs::path& path, const fs::path& target) {
    // The call's result is not relied on; only the reparse attribute shows that a link exists.
    CreateSymbolicLinkW(path.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    return IsReparsePoint(path);
}

// A ContentCheck that accepts or refuses everything and keeps what it was shown.
struct Check {
    bool accept = true;
    int calls = 0;
    std::string shown;

    // The function captures this, so the Check must outlive every call. Each call increments the
    // count and overwrites shown with the bytes it was given.
    FileSystem::ContentCheck Function() {
        return [this](const std::uint8_t* bytes, std::uint32_t count) {
            ++calls;
            shown.assign(reinterpret_cast<const char*>(bytes), count);
            return accept;
        };
    }
};

class Win32FileSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and tick count keep the folder apart from other runs' folders.
        root =
            fs::temp_directory_path() / ("vexlorn-files-" + std::to_string(GetCurrentProcessId()) +
                                         "-" + std::to_string(GetTickCount()));
        ASSERT_TRUE(fs::create_directory(root));
    }
    void TearDown() override {
        // Top-level entries are made writable first, so a read-only file left by a test cannot
        // stop remove_all.
        for (const auto& entry : fs::directory_iterator(root))
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(root);
    }

    static void MakeFile(const fs::path& path, const std::string& content) {
        // The temporary stream is flushed and closed by the end of the statement, before the file
        // is used.
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string Content(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    // Names go into a set of wide strings, so comparisons ignore listing order.
    static std::set<std::wstring> Names(const fs::path& folder) {
        std::set<std::wstring> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().wstring());
        return names;
    }
    // The folder as the framework takes roots: UTF-8, ending in a backslash.
    static std::string RootText(const fs::path& folder) { return Utf8(folder) + "\\"; }

    // A file with two names: a hard link to it.
    void MakeLinkedFile(const fs::path& path, const fs::path& other) {
        MakeFile(path, "linked");
        // CreateHardLinkW takes the new name first, so other becomes a second name of path's file.
        ASSERT_TRUE(CreateHardLinkW(other.c_str(), path.c_str(), nullptr)) << GetLastError();
    }

    FileSystem& files = PlatformFileSystem();
    fs::path root;
};

}  // namespace

// createNew makes and writes the file. readExisting refuses a missing file, reads to the end and
// turns a write away with accessDenied.
TEST_F(Win32FileSystemTest, CreateNewWritesAndReadExistingOnlyReads) {
    const std::string name = Utf8(root / "test0.vexlorn");
    CFile file(files);
    EXPECT_FALSE(file.Open(name, Disposition::readExisting));

    ASSERT_TRUE(file.Open(name, Disposition::createNew));
    file.Write("abc", 3);
    file.Close();
    file.Close();  // a closed file object closes once
    EXPECT_EQ(fs::file_size(root / "test0.vexlorn"), 3u);

    ASSERT_TRUE(file.Open(name, Disposition::readExisting));
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);  // the end reads nothing and raises nothing
    // If Write returns normally, the test records a failure; the expected outcome is a
    // CFileException.
    try {
        file.Write("x", 1);
        ADD_FAILURE() << "a file opened for reading took a write";
    } catch (const CFileException& failure) {
        EXPECT_EQ(failure.m_cause, CFileException::accessDenied) << failure.what();
    }
    file.Close();
    EXPECT_EQ(Content(root / "test0.vexlorn"), "abc");
}

// An existing file, a folder and both names of a hard-linked file must each make createNew fail,
// with nothing overwritten or added.
TEST_F(Win32FileSystemTest, CreateNewRefusesAnythingUnderTheName) {
    MakeFile(root / "test0.vexlorn", "precious");
    fs::create_directory(root / "test1.vexlorn");
    MakeLinkedFile(root / "test2.vexlorn", root / "photo.jpg");

    CFile file(files);
    for (const char* name : {"test0.vexlorn", "test1.vexlorn", "test2.vexlorn", "photo.jpg"})
        EXPECT_FALSE(file.Open(Utf8(root / name), Disposition::createNew)) << name;
    EXPECT_EQ(Content(root / "test0.vexlorn"), "precious");
    EXPECT_EQ(Content(root / "photo.jpg"), "linked");
    EXPECT_TRUE(fs::is_empty(root / "test1.vexlorn"));
    EXPECT_EQ(Names(root), (std::set<std::wstring>{L"photo.jpg", L"test0.vexlorn", L"test1.vexlorn",
                                                   L"test2.vexlorn"}));
}

// Each kind of link the system can make is checked; when it makes neither, the test is skipped.
TEST_F(Win32FileSystemTest, AReparsePointIsNeverOpenedExaminedAsItsTargetOrRemoved) {
    fs::create_directory(root / "folder");
    MakeFile(root / "folder" / "inside.txt", "x");
    MakeFile(root / "target.vexlorn", "ours");
    std::vector<fs::path> links;
    if (MakeJunction(root / "junction.vexlorn", root / "folder"))
        links.push_back(root / "junction.vexlorn");
    if (MakeSymbolicLink(root / "link.vexlorn", root / "target.vexlorn"))
        links.push_back(root / "link.vexlorn");
    if (links.empty())
        GTEST_SKIP()
            << "this system makes neither junctions nor symbolic links (Wine 8 makes none)";

    // For each link, both opens fail and Examine calls it a symbolic link even when it is a
    // junction. RemoveFileIf reports notAFile without calling the check, leaving both the link and
    // what it points to.
    for (const fs::path& link : links) {
        CFile file(files);
        EXPECT_FALSE(file.Open(Utf8(link), Disposition::createNew)) << link;
        EXPECT_FALSE(file.Open(Utf8(link), Disposition::readExisting)) << link;
        EXPECT_EQ(files.Examine(Utf8(link)), EntryKind::symbolicLink) << link;
        Check check;
        const RemovalOutcome outcome = files.RemoveFileIf(Utf8(link), check.Function());
        EXPECT_EQ(outcome.result, Result::notAFile) << link;
        EXPECT_EQ(outcome.kind, EntryKind::symbolicLink) << link;
        EXPECT_EQ(check.calls, 0) << link;
        EXPECT_TRUE(IsReparsePoint(link)) << link;
    }
    EXPECT_EQ(Content(root / "target.vexlorn"), "ours");
    EXPECT_TRUE(fs::exists(root / "folder" / "inside.txt"));
}

// While one CFile writes, the file refuses every other writer, including readExisting through the
// layer, yet admits a raw reader that shares everything.
TEST_F(Win32FileSystemTest, AnOpenTestFileAdmitsNoOtherWriterButReaders) {
    const fs::path path = root / "test0.vexlorn";
    CFile first(files);
    ASSERT_TRUE(first.Open(Utf8(path), Disposition::createNew));
    first.Write("data", 4);

    CFile second(files);
    // This is refused although readExisting only reads, because the layer's opener does not share
    // writing with the holder.
    EXPECT_FALSE(second.Open(Utf8(path), Disposition::readExisting));
    // Not even another program that asks to write and shares everything.
    const DWORD everything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, everything, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    // The last error is read straight after the failed CreateFileW, before anything else can
    // change it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    // A reader that lets the test file be written is admitted: the write pass reads back through
    // one while it holds the file.
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, everything, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    // Looking at it takes no access its writer's sharing could refuse; removing it does.
    EXPECT_EQ(files.Examine(Utf8(path)), EntryKind::file);
    Check check;
    const RemovalOutcome held = files.RemoveFileIf(Utf8(path), check.Function());
    // Removal needs an access that the writer's sharing refuses, so it fails and gives a reason.
    EXPECT_EQ(held.result, Result::failed);
    EXPECT_FALSE(held.reason.empty());

    first.Close();
    EXPECT_EQ(Content(path), "data");
    // Once the writer has closed, readers may open alongside one another.
    ASSERT_TRUE(second.Open(Utf8(path), Disposition::readExisting));
    // A reader admits other readers but no writer.
    CFile third(files);
    EXPECT_TRUE(third.Open(Utf8(path), Disposition::readExisting));
    writer = CreateFileW(path.c_str(), GENERIC_WRITE, everything, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    // A reader through the layer still shuts out any writer, even one that shares everything.
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

// Handle values are multiples of four. The scan keeps disk files whose final path names the test
// file, and it expects exactly one of them, marked inheritable.
TEST_F(Win32FileSystemTest, TheHandleIsInheritable) {
    CFile file(files);
    ASSERT_TRUE(file.Open(Utf8(root / "test0.vexlorn"), Disposition::createNew));
    // Find the handle among the process's own by the file it refers to.
    int inheritable = 0;
    for (ULONG_PTR value = 4; value < 4096; value += 4) {
        HANDLE handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        BY_HANDLE_FILE_INFORMATION information;
        if (!GetHandleInformation(handle, &flags) || GetFileType(handle) != FILE_TYPE_DISK ||
            !GetFileInformationByHandle(handle, &information))
            continue;
        wchar_t path[MAX_PATH];
        // A length at or above MAX_PATH means the buffer was too short, so that handle is passed
        // over.
        const DWORD length = GetFinalPathNameByHandleW(handle, path, MAX_PATH, 0);
        if (length == 0 || length >= MAX_PATH ||
            std::wstring(path, length).find(L"test0.vexlorn") == std::wstring::npos)
            continue;
        EXPECT_NE(flags & HANDLE_FLAG_INHERIT, 0u);
        ++inheritable;
    }
    EXPECT_EQ(inheritable, 1);
}

// The system opens a device under any folder, so the layer must tell a disk file from a device. It
// must refuse both dispositions for a folder, for reserved device names with or without an
// extension, and for a device path.
TEST_F(Win32FileSystemTest, OpensNothingButAFileOnADisk) {
    fs::create_directory(root / "test1.vexlorn");
    // The system itself opens a device name in any folder, as the device.
    HANDLE device = CreateFileW((root / "NUL").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    EXPECT_NE(GetFileType(device), static_cast<DWORD>(FILE_TYPE_DISK));
    CloseHandle(device);

    CFile file(files);
    for (const char* name : {"test1.vexlorn", "NUL", "CON", "nul.vexlorn", "COM1"}) {
        EXPECT_FALSE(file.Open(Utf8(root / name), Disposition::createNew)) << name;
        EXPECT_FALSE(file.Open(Utf8(root / name), Disposition::readExisting)) << name;
    }
    EXPECT_FALSE(file.Open("\\\\.\\NUL", Disposition::readExisting));
    // Only the folder made at the start remains, so no refused open created an entry.
    EXPECT_EQ(Names(root), std::set<std::wstring>{L"test1.vexlorn"});
}

// Examine sorts entries into file, linkedFile, folder, device or nothing without opening them for
// use.
TEST_F(Win32FileSystemTest, ExaminesWithoutOpeningForUse) {
    MakeFile(root / "test0.vexlorn", "x");
    MakeFile(root / "empty.vexlorn", "");
    MakeLinkedFile(root / "test1.vexlorn", root / "other.vexlorn");
    fs::create_directory(root / "folder.vexlorn");
    fs::create_directory(root / L"卡测试");
    // Either name of a hard link is a linkedFile, and an empty file is still a file. A name under
    // a missing folder is nothing, and a reserved name keeps its device meaning even with an
    // extension.
    const struct {
        std::string name;
        EntryKind kind;
    } cases[] = {
        {Utf8(root / "test0.vexlorn"), EntryKind::file},
        {Utf8(root / "empty.vexlorn"), EntryKind::file},
        {Utf8(root / "test1.vexlorn"), EntryKind::linkedFile},
        {Utf8(root / "other.vexlorn"), EntryKind::linkedFile},
        {Utf8(root / "folder.vexlorn"), EntryKind::folder},
        {RootText(root), EntryKind::folder},
        {Utf8(root / L"卡测试"), EntryKind::folder},
        {Utf8(root / "missing.vexlorn"), EntryKind::nothing},
        {Utf8(root / "gone" / "test0.vexlorn"), EntryKind::nothing},
        {Utf8(root / "NUL"), EntryKind::device},
        {Utf8(root / "CON"), EntryKind::device},
        {Utf8(root / "COM1"), EntryKind::device},
        {Utf8(root / "nul.vexlorn"), EntryKind::device},
        {"\\\\.\\NUL", EntryKind::device},
    };
    for (const auto& c : cases) EXPECT_EQ(files.Examine(c.name), c.kind) << c.name;
    // Text that is not UTF-8 names nothing the system could be asked about.
    EXPECT_EQ(files.Examine(RootText(root) + "\xBF\xA8.vexlorn"), std::nullopt);
}

// ListNames gives the UTF-8 names directly in a folder, with or without the closing backslash.
// They come in no set order, hence the sort.
TEST_F(Win32FileSystemTest, ListsEveryEntryDirectlyInTheFolder) {
    fs::create_directory(root / "sub");
    MakeFile(root / "sub" / "deeper.vexlorn", "x");
    fs::create_directory(root / "empty");
    MakeFile(root / "test0.vexlorn", "x");
    MakeFile(root / L"照片.jpg", "x");
    MakeLinkedFile(root / "a", root / "b");

    // Both names of the hard link are listed, but the subfolder's own file is not.
    const std::vector<std::string> expected = {"a",       "b", "empty", "sub", "test0.vexlorn",
                                               "照片.jpg"};
    for (const std::string& text : {RootText(root), Utf8(root)}) {
        std::optional<std::vector<std::string>> names = files.ListNames(text);
        ASSERT_TRUE(names) << text;
        std::sort(names->begin(), names->end());
        EXPECT_EQ(*names, expected) << text;
    }
    // An empty folder gives an empty list. A missing folder, a file, or text that is not UTF-8
    // gives nullopt.
    EXPECT_EQ(files.ListNames(RootText(root / "empty")), std::vector<std::string>());
    EXPECT_EQ(files.ListNames(RootText(root / "gone")), std::nullopt);
    EXPECT_EQ(files.ListNames(RootText(root / "test0.vexlorn")), std::nullopt);
    EXPECT_EQ(files.ListNames(RootText(root) + "\xBF\xA8\\"), std::nullopt);
}

// A name given in UTF-8 must reach the system as those characters. The root then holds only the
// non-ASCII folder, with no second, differently spelled entry.
TEST_F(Win32FileSystemTest, NamesReachWindowsAsUnicodeWhateverTheCodePage) {
    const fs::path folder = root / L"卡测试";
    fs::create_directory(folder);
    CFile file(files);
    ASSERT_TRUE(file.Open(RootText(folder) + "test0.vexlorn", Disposition::createNew));
    file.Write("abc", 3);
    file.Close();
    EXPECT_EQ(Names(root), std::set<std::wstring>{L"卡测试"});
    EXPECT_EQ(fs::file_size(folder / "test0.vexlorn"), 3u);

    // Text that is not UTF-8 names no file.
    EXPECT_FALSE(file.Open(RootText(root) + "\xBF\xA8.vexlorn", Disposition::createNew));
    EXPECT_EQ(Names(root), std::set<std::wstring>{L"卡测试"});
}

// The check sees the first 256 bytes, or the whole file when it is shorter: 1000 bytes show 256,
// 256 show 256, 10 show 10, and an empty file shows nothing.
TEST_F(Win32FileSystemTest, RemovesAFileWhoseFirstBytesTheCallerAccepts) {
    const struct {
        const char* name;
        std::size_t size;
        std::size_t shown;
    } cases[] = {{"test0.vexlorn", 1000, 256},
                 {"test1.vexlorn", 256, 256},
                 {"test2.vexlorn", 10, 10},
                 {"test3.vexlorn", 0, 0}};
    for (const auto& c : cases) {
        std::string content(c.size, '\0');
        // The bytes run from 0 to 250 and repeat, so any slip in offset changes what the check was
        // shown.
        for (std::size_t at = 0; at < c.size; ++at) content[at] = static_cast<char>(at % 251);
        MakeFile(root / c.name, content);
        Check check;
        const RemovalOutcome outcome = files.RemoveFileIf(Utf8(root / c.name), check.Function());
        EXPECT_EQ(outcome.result, Result::removed) << c.name << ": " << outcome.reason;
        EXPECT_EQ(outcome.kind, EntryKind::file) << c.name;
        EXPECT_EQ(check.shown, content.substr(0, c.shown)) << c.name;
        EXPECT_FALSE(fs::exists(root / c.name)) << c.name;
    }
    // The same in a folder with a name outside ASCII.
    const fs::path folder = root / L"卡测试";
    fs::create_directory(folder);
    MakeFile(folder / L"测试.vexlorn", "ours");
    Check check;
    EXPECT_EQ(files.RemoveFileIf(RootText(folder) + "测试.vexlorn", check.Function()).result,
              Result::removed);
    EXPECT_TRUE(fs::is_empty(folder));
}

// Only an ordinary file that the check accepts is removed. Every other case leaves the entry, and
// only the refused ordinary file reaches the check.
TEST_F(Win32FileSystemTest, RemovalLeavesWhatIsNotAnAcceptedFile) {
    MakeFile(root / "photo.vexlorn", "someone else's");
    fs::create_directory(root / "folder.vexlorn");
    MakeLinkedFile(root / "test0.vexlorn", root / "other.jpg");
    const struct {
        std::string name;
        bool accept;
        Result result;
        EntryKind kind;
        int checks;
    } cases[] = {
        {Utf8(root / "photo.vexlorn"), false, Result::notOurs, EntryKind::file, 1},
        {Utf8(root / "missing.vexlorn"), true, Result::missing, EntryKind::nothing, 0},
        {Utf8(root / "gone" / "test0.vexlorn"), true, Result::missing, EntryKind::nothing, 0},
        {Utf8(root / "folder.vexlorn"), true, Result::notAFile, EntryKind::folder, 0},
        {Utf8(root / "test0.vexlorn"), true, Result::notAFile, EntryKind::linkedFile, 0},
        {Utf8(root / "other.jpg"), true, Result::notAFile, EntryKind::linkedFile, 0},
        {Utf8(root / "NUL"), true, Result::notAFile, EntryKind::device, 0},
        {Utf8(root / "con.vexlorn"), true, Result::notAFile, EntryKind::device, 0},
        {"\\\\.\\NUL", true, Result::notAFile, EntryKind::device, 0},
    };
    for (const auto& c : cases) {
        Check check;
        check.accept = c.accept;
        const RemovalOutcome outcome = files.RemoveFileIf(c.name, check.Function());
        EXPECT_EQ(outcome.result, c.result) << c.name << ": " << outcome.reason;
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(check.calls, c.checks) << c.name;
    }
    // The refused file and the other name of the linked file keep their content, and no name is
    // gone.
    EXPECT_EQ(Content(root / "photo.vexlorn"), "someone else's");
    EXPECT_EQ(Content(root / "other.jpg"), "linked");
    EXPECT_EQ(Names(root), (std::set<std::wstring>{L"folder.vexlorn", L"other.jpg",
                                                   L"photo.vexlorn", L"test0.vexlorn"}));
}

// A read-only file is not removed; the outcome is failed with a reason. TearDown's attribute reset
// then lets the folder be removed.
TEST_F(Win32FileSystemTest, AReadOnlyFileStaysAndSaysWhy) {
    const fs::path path = root / "test0.vexlorn";
    MakeFile(path, "ours");
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    Check check;
    const RemovalOutcome outcome = files.RemoveFileIf(Utf8(path), check.Function());
    EXPECT_EQ(outcome.result, Result::failed);
    EXPECT_EQ(outcome.kind, EntryKind::file);
    EXPECT_FALSE(outcome.reason.empty());
    EXPECT_EQ(Content(path), "ours");
}

// On a drive of its own, the bare root lists as an empty vector rather than nullopt. After
// removal, the check has been shown all four bytes written.
TEST(Win32FileSystemDrive, AnEmptyDriveRootListsNothingAndATestFileLeavesIt) {
    TestDrive drive;
    USE_TEST_DRIVE(drive);
    FileSystem& files = PlatformFileSystem();
    EXPECT_EQ(files.ListNames(drive.Root()), std::vector<std::string>());

    const std::string name = drive.Root() + "test0.vexlorn";
    CFile file(files);
    ASSERT_TRUE(file.Open(name, Disposition::createNew));
    file.Write("ours", 4);
    file.Close();
    EXPECT_EQ(files.ListNames(drive.Root()), std::vector<std::string>{"test0.vexlorn"});
    Check check;
    const RemovalOutcome outcome = files.RemoveFileIf(name, check.Function());
    EXPECT_EQ(outcome.result, Result::removed) << outcome.reason;
    EXPECT_EQ(check.shown, "ours");
    EXPECT_EQ(files.ListNames(drive.Root()), std::vector<std::string>());
}

TEST(Win32FileSystemFull, AWriteThatDoesNotFitRaisesDiskFull) {
    TestDrive drive;
    USE_TEST_DRIVE(drive);
    const std::uint64_t free = drive.FreeBytes();
    CFile file(PlatformFileSystem());
    ASSERT_TRUE(file.Open(drive.Root() + "test0.vexlorn", Disposition::createNew));
    char block[256] = {};
    std::uint64_t written = 0;
    try {
        // The step adds a block only after its Write has returned, so written counts only whole
        // blocks stored and not the block that raised.
        for (;; written += sizeof block) file.Write(block, sizeof block);
    } catch (const CFileException& failure) {
        EXPECT_EQ(failure.m_cause, CFileException::diskFull) << failure.what();
        EXPECT_EQ(failure.m_lOsError, ERROR_DISK_FULL);
    }
    // The writes take exactly the free space, and the file's size after closing matches what was
    // counted.
    EXPECT_EQ(written, free);
    file.Close();
    EXPECT_EQ(fs::file_size(drive.Root() + "test0.vexlorn"), written);
}
