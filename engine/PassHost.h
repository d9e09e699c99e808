// What a worker pass needs from the one who started it: the shared state, the medium to work on,
// whether its owner is still there, and where to announce the pass's end. The card test
// (engine/CardSession.h) is the one host; it passes the announcements on to its owner.
#pragma once

#include "engine/TestRun.h"
#include "platform/File.h"

class PassHost {
  public:
    virtual TestRun& Run() = 0;
    virtual FileSystem& Medium() = 0;
    // True once the owner has gone (the dialog was closed) while a worker still ran: the verify
    // pass then removes nothing, so the files written so far stay, as when the process ends
    // under a worker; the next run on the card removes them first.
    virtual bool Abandoned() const = 0;
    // Called on the write worker as its very last act, after m_bWriteDone is set.
    virtual void OnWritePassEnded() = 0;
    // Returns once the write worker has ended (m_bWriteDone set).
    virtual void WaitForWritePassEnd() = 0;
    // Called on the verify worker as its very last act, after the clean-up; the pass touches
    // neither the host nor the medium afterwards.
    virtual void OnVerifyPassEnded() = 0;

  protected:
    ~PassHost() = default;
};
