// A ramfs mounted on a fresh folder: a real file system that refuses direct I/O (O_DIRECT), for
// the paths that must do without it. Mounting needs root; tests skip where it is not permitted.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

class RamFileSystemMount {
  public:
    RamFileSystemMount() {
        char folder[] = "/tmp/vexlorn-ramfs-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            m_error = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        m_folder = folder;
        if (::mount("vexlorn-test", folder, "ramfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
            m_error = std::string("cannot mount a ramfs (") + std::strerror(errno) +
                      "); run the tests as root to include it";
            return;
        }
        m_mounted = true;
    }
    ~RamFileSystemMount() {
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
        if (!m_folder.empty()) ::rmdir(m_folder.c_str());
    }
    RamFileSystemMount(const RamFileSystemMount&) = delete;
    RamFileSystemMount& operator=(const RamFileSystemMount&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }
    std::string Root() const { return m_folder + "/"; }

  private:
    std::string m_folder;
    std::string m_error;
    bool m_mounted = false;
};
