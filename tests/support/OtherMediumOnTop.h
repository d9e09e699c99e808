// A tmpfs mounted over a folder that already holds a mount, hiding it until removed: another
// medium at the same directory. Mounting needs root; Error() tells why when it failed.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

class OtherMediumOnTop {
  public:
    explicit OtherMediumOnTop(const std::string& folder) : m_folder(folder) {
        if (::mount("vexlorn-other", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
            m_error = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        else
            m_mounted = true;
    }
    ~OtherMediumOnTop() { Remove(); }
    OtherMediumOnTop(const OtherMediumOnTop&) = delete;
    OtherMediumOnTop& operator=(const OtherMediumOnTop&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }
    void Remove() {
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
        m_mounted = false;
    }

  private:
    std::string m_folder;
    std::string m_error;
    bool m_mounted = false;
};
