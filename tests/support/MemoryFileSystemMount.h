// A file system kept in memory (tmpfs, ramfs) mounted on a fresh folder for the object's
// lifetime. Mounting needs root; where it is not permitted, Error() tells why, for the skip.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

class MemoryFileSystemMount {
  public:
    MemoryFileSystemMount(const MemoryFileSystemMount&) = delete;
    MemoryFileSystemMount& operator=(const MemoryFileSystemMount&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }
    // The mount point with a trailing '/', as the drive list shows roots.
    std::string Root() const { return m_folder + "/"; }

  protected:
    // Mounts a file system of type with options on a fresh folder in /tmp named after
    // folderPrefix; unmounted, the error names what running as root would include.
    MemoryFileSystemMount(const std::string& type, const std::string& options,
                          const std::string& folderPrefix, const std::string& rootIncludes) {
        std::string folder = "/tmp/" + folderPrefix + "-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) {
            m_error = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        m_folder = folder;
        if (::mount("vexlorn-test", folder.c_str(), type.c_str(), MS_NOSUID | MS_NODEV,
                    options.c_str()) != 0) {
            m_error = "cannot mount a " + type + " (" + std::strerror(errno) +
                      "); run the tests as root to include " + rootIncludes;
            return;
        }
        m_mounted = true;
    }
    ~MemoryFileSystemMount() {
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
        if (!m_folder.empty()) ::rmdir(m_folder.c_str());
    }

  private:
    std::string m_folder;
    std::string m_error;
    bool m_mounted = false;
};
