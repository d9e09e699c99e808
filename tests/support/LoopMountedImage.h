// A real block-device file system for tests: an ext4 image in a file, mounted through a loop
// device on a fresh folder. The image file stands for the card itself: changing its bytes changes
// the medium behind the file system's back. Needs root, mkfs.ext4 and a free loop device; tests
// skip with the reason where any is missing.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class LoopMountedImage {
  public:
    // An image of imageSize bytes holding a fresh ext4, mounted. imageFolder is where the image
    // file lies (the card's "hardware").
    explicit LoopMountedImage(long imageSize, const std::string& imageFolder = "/tmp") {
        if (::geteuid() != 0) {
            m_error = "mounting a loop device needs root; run the tests as root to include it";
            return;
        }
        char folder[] = "/tmp/vexlorn-card-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            m_error = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        m_folder = folder;
        std::string image = imageFolder + "/vexlorn-card-XXXXXX.img";
        int descriptor = ::mkstemps(image.data(), 4);
        if (descriptor < 0) {
            m_error = std::string("mkstemps: ") + std::strerror(errno);
            return;
        }
        m_image = image;
        const bool sized = ::ftruncate(descriptor, imageSize) == 0;
        ::close(descriptor);
        if (!sized) {
            m_error = std::string("ftruncate: ") + std::strerror(errno);
            return;
        }
        // No lazy initialisation: nothing writes to the image on its own after the mount.
        if (!Run({"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0",
                  m_image})) {
            m_error = "mkfs.ext4 failed or is missing (e2fsprogs)";
            return;
        }
        Mount();
    }
    ~LoopMountedImage() {
        Unmount();
        if (!m_folder.empty()) ::rmdir(m_folder.c_str());
        if (!m_image.empty()) ::unlink(m_image.c_str());
    }
    LoopMountedImage(const LoopMountedImage&) = delete;
    LoopMountedImage& operator=(const LoopMountedImage&) = delete;

    // Ejecting and re-inserting the card: the loop device is released on unmount and a new one
    // is taken on mounting again.
    void Unmount() {
        if (m_mounted && ::umount2(m_folder.c_str(), 0) == 0) m_mounted = false;
    }
    bool Mount() {
        if (m_mounted) return true;
        m_mounted = Run({"mount", "-t", "ext4", "-o", "loop", m_image, m_folder});
        if (!m_mounted) m_error = "no loop device could be mounted";
        return m_mounted;
    }

    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }
    // The mount point with a trailing '/', as the drive list shows roots.
    std::string Root() const { return m_folder + "/"; }
    const std::string& ImagePath() const { return m_image; }

  private:
    // Runs a program with fixed arguments, its output discarded; true when it succeeded.
    static bool Run(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child;
        const int spawned =
            ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return false;
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string m_folder;
    std::string m_image;
    std::string m_error;
    bool m_mounted = false;
};
