#pragma once

#include "engine/PassHost.h"

// Waits for the write pass to be done, then reads the test files back in order, for reading only,
// and stops at the first block that differs from the block written at that place, at a file that
// cannot be opened, or at a read failure, keeping m_nVerifiedMB at the whole MiB and
// m_nVerifiedBlocks at the blocks that read back correctly. With m_bFullRead set it then reads on
// to the end of the written data (m_nWrittenBlocks), classifying every written block into
// m_blockMap and counting m_nFullReadBlocks; a read error costs the blocks it hides and no more.
// Read speeds go into m_readSpeeds. With m_bAbandonRead set it reads no further. Then sets
// m_bVerifyDone, removes the test files this run wrote where the written medium is at the root
// (m_cleanUp, m_bCleanUpDone) unless its owner has gone, and calls host->OnVerifyPassEnded(). Runs
// on a worker thread; returns 0.
unsigned VerifyThreadProc(PassHost* host);
