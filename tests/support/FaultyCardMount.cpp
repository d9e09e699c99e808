/*
 * Builds a faulty card under ext4 one step at a time: it checks the prerequisites and enters a
 * private mount namespace, then creates a temporary folder with the server's and the card's mount
 * points. It then makes a formatted image, starts the server process, attaches a loop device to
 * the server's image file and mounts it. Any failing step records a skip reason or an error and
 * returns, leaving the later members empty. The destructor undoes the steps in reverse and checks
 * each one.
 */
#include "support/FaultyCardMount.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/CardImage.h"
#include "support/PrivateMountNamespace.h"

namespace {

std::string Failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string MissingPrerequisite() {
    if (::geteuid() != 0) return "a faulty card on a real file system needs root";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return Failure("/dev/fuse");
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) return Failure("/dev/loop-control");
    // Its result becomes the skip reason, and setup goes on only when it is empty.
    return EnterPrivateMountNamespace();
}

}  // namespace

FaultyCardMount::FaultyCardMount(const CardModelConfig& card, const CardSpeeds& speeds) {
    m_skipReason = MissingPrerequisite();
    if (!m_skipReason.empty()) return;
    char folder[] = "/tmp/vexlorn-faulty-card-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        m_error = Failure("mkdtemp");
        return;
    }
    m_folder = folder;
    m_serverFolder = m_folder + "/server";
    m_cardFolder = m_folder + "/card";
    if (::mkdir(m_serverFolder.c_str(), 0700) != 0 || ::mkdir(m_cardFolder.c_str(), 0755) != 0) {
        m_error = Failure("mkdir");
        return;
    }
    const std::string formatted = m_folder + "/formatted.img";
    m_error = MakeFormattedImage(formatted, card.announcedBytes, CardFileSystem::ext4);
    if (m_error.empty()) {
        m_server = std::make_unique<FaultyCardServerProcess>(
            m_serverFolder, FaultyCardServerOptions{card, speeds}, formatted);
        m_skipReason = m_server->SkipReason();
        m_error = m_server->Error();
    }
    ::unlink(formatted.c_str());
    // The formatted image is gone by now; a server that started loaded it before signalling ready.
    // A missing or failed server has already left its reason.
    if (!m_server || !m_server->Running()) return;
    m_loop = std::make_unique<LoopDevice>(m_server->ImagePath());
    if (!m_loop->Attached()) {
        m_skipReason = m_loop->Error();
        return;
    }
    Mount();
}

FaultyCardMount::~FaultyCardMount() {
    // A busy file system is detached lazily instead, so the loop device and the server can still
    // be torn down.
    if (m_mounted && ::umount2(m_cardFolder.c_str(), 0) != 0)
        ::umount2(m_cardFolder.c_str(), MNT_DETACH);
    m_loop.reset();
    m_server.reset();
    // Children go before their parent, since rmdir removes only empty folders; names left empty by
    // a failed mkdtemp are skipped.
    for (const std::string& folder : {m_cardFolder, m_serverFolder, m_folder})
        if (!folder.empty()) ::rmdir(folder.c_str());
}

bool FaultyCardMount::Mount() {
    // The default reaction to a damaged file system table, stated so that no flag a damaged
    // superblock carries can make the kernel panic instead.
    m_mounted = ::mount(m_loop->Path().c_str(), m_cardFolder.c_str(), "ext4", MS_NOSUID | MS_NODEV,
                        "errors=remount-ro") == 0;
    if (!m_mounted) m_error = Failure("mounting ext4 from " + m_loop->Path());
    return m_mounted;
}

bool FaultyCardMount::Reinsert() {
    if (m_mounted) {
        if (::umount2(m_cardFolder.c_str(), 0) != 0) {
            m_error = Failure("unmounting " + m_cardFolder);
            return false;
        }
        m_mounted = false;
    }
    // Dropping the cache between unmount and mount makes the new mount read the card itself, not
    // what the system kept of it.
    if (!m_loop->DropCache()) {
        m_error = Failure("dropping the cache of " + m_loop->Path());
        return false;
    }
    return Mount();
}

bool FaultyCardMount::DetachLazily() {
    if (!m_mounted) return false;
    // m_mounted stays true only when the detach fails.
    m_mounted = ::umount2(m_cardFolder.c_str(), MNT_DETACH) != 0;
    return !m_mounted;
}
