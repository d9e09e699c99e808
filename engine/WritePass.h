#pragma once

#include "engine/PassHost.h"

struct WritePassOptions {
    // Checkpoints: flushing every 512 MiB inside a test file and reading back a sample of the
    // flushed data there and after each file. Only a benchmark of what they cost turns them off;
    // each file is still flushed before it is closed.
    bool readBackCheckpoints = true;
    // Flushing at the end of every stretch of the write speed's log, so that each stretch is
    // timed until the medium has its data rather than until the system's cache took it. Only a
    // benchmark of what it costs turns it off.
    bool flushEachStretch = true;
};

// Fills host.Run().m_szDrive with test files until the medium is full, m_bStopWrite is set, or
// something fails: a write, a flush, a test file's creation, the medium's identity, or a
// checkpoint's read-back of data already written. Keeps m_nWrittenMB and m_nWrittenBlocks
// current, records why it ended in m_eWriteEnd, then sets m_bStopWrite and m_bWriteDone and calls
// host.OnWritePassEnded(). Creates nothing once the root is no longer the medium it started on.
void RunWritePass(PassHost& host, const WritePassOptions& options);

// The write worker: RunWritePass with the checkpoints on. Returns 0.
unsigned WriteThreadProc(PassHost* host);
