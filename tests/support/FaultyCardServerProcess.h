// faulty_card_server running as a child of the test, serving one card as the file "image" in a
// folder of the test's. Stopped when the object goes, and by the kernel when the test dies.
// Needs VEXLORN_FAULTY_CARD_SERVER and /dev/fuse.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/FaultyCard.h"

class FaultyCardServerProcess {
  public:
    // Serves card on folder (which must exist), starting with what the start of formattedImage
    // holds; that file may go once the constructor returns.
    FaultyCardServerProcess(const std::string& folder, const FaultyCardServerOptions& card,
                            const std::string& formattedImage);
    ~FaultyCardServerProcess() { Stop(); }
    FaultyCardServerProcess(const FaultyCardServerProcess&) = delete;
    FaultyCardServerProcess& operator=(const FaultyCardServerProcess&) = delete;

    bool Running() const { return m_server >= 0; }
    // Set when the system's FUSE does not let the server start; the test should skip.
    const std::string& SkipReason() const { return m_skipReason; }
    // Why the server did not start otherwise.
    const std::string& Error() const { return m_error; }
    std::string ImagePath() const { return m_folder + "/image"; }

    // Ends the server; whoever still has the image open then gets errors.
    void Stop();

  private:
    std::string m_folder;
    pid_t m_server = -1;
    std::string m_skipReason;
    std::string m_error;
};
