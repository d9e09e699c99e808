// The framework's file layer: CFile over a FileSystem, which is either the platform's own
// (PlatformFileSystem) or a simulated medium in tests and the command line's demonstration.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A failure of the file layer. cause says what kind of failure it was; osError is the system's
// own error number (errno, or GetLastError on Windows), 0 when there was none.
class CFileException : public std::exception {
  public:
    enum Cause { generic, diskFull, hardIO, removedMedia, accessDenied };

    CFileException(Cause cause, int osError, std::string description);
    const char* what() const noexcept override { return m_description.c_str(); }

    Cause m_cause;
    int m_lOsError;

  private:
    std::string m_description;
};

// One open file, held against other writers; a file opened for reading only refuses Write.
class OpenFile {
  public:
    virtual ~OpenFile() = default;  // closes the file if it is still open, ignoring failure

    // Reads up to count bytes at the current position; fewer (0 at the end) when the file ends
    // there.
    virtual std::uint32_t Read(void* buffer, std::uint32_t count) = 0;
    // Writes count bytes at the current position; writing fewer is a failure (disk full).
    virtual void Write(const void* buffer, std::uint32_t count) = 0;
    // Closes the file; afterwards it counts as closed even if closing failed.
    virtual void Close() = 0;
    // Writes the file's data through to the medium (fdatasync; FlushFileBuffers) and returns once
    // the medium has it. What the system's cache accepted is not yet on the card: a card that
    // fails only shows it here.
    virtual void Flush() = 0;
    // Starts writing the data written so far through to the medium and returns without waiting
    // for it, so that the medium is kept busy while more is written and a later Flush has little
    // left to wait for. Failures show at that Flush. Does nothing where the system cannot start
    // a write-back alone.
    virtual void StartFlush() = 0;
    // Moves the position that Read and Write start at to position bytes from the file's start.
    virtual void Seek(std::uint64_t position) = 0;
};

// A file opened past the system's cache for small transfers at given offsets, as a card's
// random-access speed is measured. Offsets and counts are multiples of 4096, the largest block
// size of the devices in use, which transfers that bypass the cache must keep to. Each call
// returns once the medium itself has answered or holds the data. Failures, a read that comes
// back short included, raise CFileException. Releasing the object closes the file.
class UncachedFile {
  public:
    virtual ~UncachedFile() = default;
    virtual void ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) = 0;
    virtual void WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) = 0;
};

// Which file system a path lies on: tells that a root still is the medium a pass started on, and
// that a re-inserted medium is the one that was written.
struct MediumIdentity {
    std::uint64_t device = 0;        // the device number (POSIX); the volume serial (Windows)
    std::uint64_t fileSystemId = 0;  // the file system's id (statvfs); the volume serial (Windows)
    // The file system's UUID or serial as the system names it; empty when it has none. Unlike
    // the device number it survives an eject and re-insertion.
    std::string uuid;
    // What a user knows the medium by: its volume label (empty when it has none or the system
    // does not tell) and the size its file system announces.
    std::string label;
    std::uint64_t totalBytes = 0;

    bool operator==(const MediumIdentity&) const = default;
};

// The device number as the system's own tools show it, so that the user can tell which medium is
// which: "8:17" (major:minor, as lsblk) on POSIX, the volume serial "1A2B-3C4D" on Windows.
std::string DeviceNumberText(std::uint64_t device);

// What stands under a name, looked at without following a link or opening it.
enum class EntryKind {
    nothing,       // no entry of that name
    file,          // a regular file with one name
    linkedFile,    // a regular file that has other names too (a hard link)
    symbolicLink,  // a symbolic link, or on Windows any reparse point
    folder,
    fifo,
    device,  // a character or block device node
    other,   // a socket or anything else
};

// A run of a file's bytes that lies in one piece on the file system's device.
struct DataExtent {
    std::uint64_t fileOffset = 0;
    std::uint64_t deviceOffset = 0;  // from the start of the file system's device or volume
    std::uint64_t bytes = 0;

    bool operator==(const DataExtent&) const = default;
};

// What removing one test file came to. The file goes only when it was a regular file with one
// name and its own content proved it to be the caller's.
struct RemovalOutcome {
    enum class Result {
        removed,
        missing,   // nothing stood under the name
        notAFile,  // something else stands there (kind says what); it stays
        notOurs,   // a file whose content is not the caller's; it stays
        failed,    // the system refused (reason says why): a write-protected card, say
    };
    Result result = Result::failed;
    EntryKind kind = EntryKind::nothing;  // what stood under the name
    std::string reason;                   // the system's message, for failed
};

// Where the passes find their files: the medium under test, real or simulated.
class FileSystem {
  public:
    enum class Disposition {
        // A new file for reading and writing. Fails when anything at all stands under the name,
        // a link included: nothing is ever written through an existing file.
        createNew,
        // An existing regular file, for reading only; never through a symbolic link, and a FIFO
        // or device under the name is refused without waiting on it.
        readExisting,
    };

    // Whether ours accepts a file's first bytes (at most BYTES_PER_BLOCK, fewer in a short file).
    using ContentCheck = std::function<bool(const std::uint8_t* bytes, std::uint32_t count)>;

    virtual ~FileSystem() = default;

    // Opens name as disposition says, with no other writer admitted while it is open, except
    // that ReadUncached, and on Windows any reader that lets it be written, may read it
    // meanwhile. Returns nullptr when the file cannot be opened; nothing is raised.
    virtual std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) = 0;

    // The names of every entry directly in the folder root (files, folders, links alike), without
    // the root; nothing when root cannot be listed.
    virtual std::optional<std::vector<std::string>> ListNames(const std::string& root) = 0;

    // What stands under name; nothing when the system cannot tell (an I/O error, a medium gone).
    virtual std::optional<EntryKind> Examine(const std::string& name) = 0;

    // Removes name only if it is a regular file with one name whose first bytes ours accepts,
    // checked on the very file that goes: a link is never followed, and a file swapped in
    // between the check and the removal stays.
    virtual RemovalOutcome RemoveFileIf(const std::string& name, const ContentCheck& ours) = 0;

    // The identity of the file system root lies on; nothing when root cannot be examined.
    virtual std::optional<MediumIdentity> Identify(const std::string& root) = 0;

    // The bytes still free for this process on root's file system; nothing on failure.
    virtual std::optional<std::uint64_t> FreeBytes(const std::string& root) = 0;

    // Reads up to count bytes at offset of the file name from the medium itself, not from the
    // system's cache of it. Works on a file this process holds open for writing, once its data
    // has been flushed. Returns the bytes read, fewer at the end of the file; raises
    // CFileException when the file cannot be opened or read.
    virtual std::uint32_t ReadUncached(const std::string& name, std::uint64_t offset, void* buffer,
                                       std::uint32_t count) = 0;

    // Opens the existing file name for reading and writing past the system's cache, sharing as
    // Open does. Raises CFileException when it cannot.
    virtual std::unique_ptr<UncachedFile> OpenUncached(const std::string& name) = 0;

    // Whether ReadUncached on root's file system reaches the medium itself. A driver that runs
    // as a program (FUSE: exfat-fuse, ntfs-3g) may read the device through the system's cache,
    // so that what it returns is what was written, not what the card kept.
    virtual bool ReadsReachTheMedium(const std::string& root) = 0;

    // Where the data of the file name lies on its device, in file order from the file's start,
    // as far as it lies there plainly (data not yet placed, or whose write failed, ends it);
    // nothing where the system cannot tell (a file system that does not say, a file gone).
    // Read-only: it asks, it never moves anything.
    virtual std::optional<std::vector<DataExtent>> DataPlacement(const std::string& name) {
        static_cast<void>(name);
        return std::nullopt;
    }
};

// The platform's real file system. It lives as long as the process.
FileSystem& PlatformFileSystem();

// The framework's file object: one file at a time, opened through a FileSystem. Read, Write, Flush
// and Close raise CFileException; a failed Open is a plain false result.
class CFile {
  public:
    explicit CFile(FileSystem& fileSystem) : m_fileSystem(fileSystem) {}
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile() = default;  // releasing a file object that is still open closes it

    bool Open(const std::string& name, FileSystem::Disposition disposition);
    std::uint32_t Read(void* buffer, std::uint32_t count);
    void Write(const void* buffer, std::uint32_t count);
    void Flush();
    void StartFlush();
    void Seek(std::uint64_t position);
    void Close();  // closing a closed file object does nothing
    bool IsOpen() const { return m_file != nullptr; }

  private:
    FileSystem& m_fileSystem;
    std::unique_ptr<OpenFile> m_file;
};
