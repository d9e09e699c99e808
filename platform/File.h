// The framework's file layer: CFile over a FileSystem, which is either the platform's own
// (PlatformFileSystem) or a simulated medium in tests and the command line's demonstration.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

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

// One open file, opened for reading and writing and held against other writers.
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

    bool operator==(const MediumIdentity&) const = default;
};

// The device number as the system's own tools show it, so that the user can tell which medium is
// which: "8:17" (major:minor, as lsblk) on POSIX, the volume serial "1A2B-3C4D" on Windows.
std::string DeviceNumberText(std::uint64_t device);

// Where the passes find their files: the medium under test, real or simulated.
class FileSystem {
  public:
    enum class Disposition {
        createAlways,  // create the file, or truncate an existing one to zero length
        openExisting,  // open the file only if it exists
    };

    virtual ~FileSystem() = default;

    // Opens name for reading and writing with no sharing (a second opener is refused while it is
    // open), except that ReadUncached, and on Windows any reader that lets it be written, may
    // read it meanwhile. Returns nullptr when the file cannot be opened; nothing is raised.
    virtual std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) = 0;

    // Starts removing every regular file directly in root whose name ends in suffix (letters
    // compared without case) and returns without waiting for it. Failures go unnoticed.
    virtual void StartRemoveFiles(const std::string& root, const std::string& suffix) = 0;

    // Blocks until every removal started so far has ended. The window never waits; the command
    // line does, so that it can say the test files are gone.
    virtual void WaitForRemovals() = 0;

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
    void Close();  // closing a closed file object does nothing
    bool IsOpen() const { return m_file != nullptr; }

  private:
    FileSystem& m_fileSystem;
    std::unique_ptr<OpenFile> m_file;
};
