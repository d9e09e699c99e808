/*
 * Returns every field but m_szDrive to its starting value, with both stop flags set so no pass
 * counts as running. Speed logs, the name in the way and the clean-up get fresh default objects.
 */
#include "engine/TestRun.h"

void TestRun::Reset() {
    m_bStopWrite = 1;
    m_bStopVerify = 1;
    m_bWriteDone = 0;
    m_nWrittenMB = 0;
    m_nVerifiedMB = 0;
    m_bVerifyDone = 0;
    m_bWriteStarted = 0;
    m_nWrittenBlocks = 0;
    m_nVerifiedBlocks = 0;
    m_eWriteEnd = WriteEnd::running;
    m_nRealSizeBlocks = 0;
    m_bRealSizeAlongCard = false;
    m_nTestDataStartBytes = 0;
    m_szWriteError.clear();
    m_nFreeBytesAtStart = 0;
    m_nRecentWriteBytesPerSecond = 0;
    m_nRecentReadBytesPerSecond = 0;
    m_nAnnouncedBytes = 0;
    m_nRunId = 0;
    m_bFullRead = 0;
    m_nFullReadBlocks = 0;
    m_bAbandonRead = 0;
    m_writeSpeeds = SpeedLog();
    m_readSpeeds = SpeedLog();
    m_blockMap.Clear();
    m_verifySeconds = 0;
    m_fullReadSeconds = 0;
    m_nFilesCreated = 0;
    m_writtenMedium.reset();
    m_earlierFilesRemoved.clear();
    m_nameInTheWay = NameInTheWay();
    m_cleanUp = TestFileCleanUp();
    m_bCleanUpDone = 0;
}
