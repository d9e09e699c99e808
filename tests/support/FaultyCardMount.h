// A faulty card under a real kernel file system: the card served as an image file by
// faulty_card_server, that file attached to a loop device, and the ext4 on it mounted on a fresh
// folder, all in a mount namespace of this process's own, so that nothing shows outside it and
// the kernel drops it all when the process ends. The system's cache, write-back and direct I/O
// all act between the passes and the card. Torn down in reverse order, whatever the test did.
//
// Needs root, /dev/fuse and loop devices; where any is missing, SkipReason says so. The card
// comes formatted as a seller formats it: ext4 made on an image of the announced size (see
// CardImage), of which the card keeps what fits in its real size. Its tables all lie in the first
// MiB, so the card holds them whatever it does past its real size (bit rot spares no place); the
// files' own tables (directories, extent blocks) may lie anywhere.
#pragma once

#include <memory>
#include <string>

#include "support/FaultyCard.h"
#include "support/FaultyCardServerProcess.h"
#include "support/LoopDevice.h"

class FaultyCardMount {
  public:
    explicit FaultyCardMount(const CardModelConfig& card, const CardSpeeds& speeds = {});
    ~FaultyCardMount();
    FaultyCardMount(const FaultyCardMount&) = delete;
    FaultyCardMount& operator=(const FaultyCardMount&) = delete;

    // Set when something the fixture needs is missing from this system; the test should skip.
    const std::string& SkipReason() const { return m_skipReason; }
    // Why the card is not mounted, when it is not.
    const std::string& Error() const { return m_error; }
    bool Mounted() const { return m_mounted; }

    // The mount point with a trailing '/', as the drive list shows roots.
    std::string Root() const { return m_cardFolder + "/"; }
    const std::string& MountPoint() const { return m_cardFolder; }
    // The loop device the card's file system lies on.
    const std::string& DevicePath() const { return m_loop->Path(); }
    // Where the server's FUSE file system, which holds the card's image, is mounted.
    const std::string& ImageFolder() const { return m_serverFolder; }

    // Ejecting the card and putting it back: unmounts, drops what the system cached of the card
    // and mounts it again. Returns whether the file system could be mounted again.
    bool Reinsert();
    // Takes the file system off the mount point at once, while files on it may still be open,
    // as a card pulled out with a pass running. Returns whether it was mounted.
    bool DetachLazily();

  private:
    bool Mount();

    std::string m_folder;
    std::string m_serverFolder;
    std::string m_cardFolder;
    std::unique_ptr<FaultyCardServerProcess> m_server;
    std::unique_ptr<LoopDevice> m_loop;
    bool m_mounted = false;
    std::string m_skipReason;
    std::string m_error;
};
