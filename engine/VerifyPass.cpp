#include "engine/VerifyPass.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <string>

#include "engine/TestFiles.h"
#include "engine/analysis/BlockClassifier.h"

namespace {

using Clock = std::chrono::steady_clock;

// Blocks read at a time at an offset, past the cache, once a read error has lost a file's
// position: 4 KiB, the smallest read that uncached access allows everywhere.
constexpr std::uint32_t kBlocksPerChunk = 16;
// A dead stretch of a real card may take seconds for each failing read. After this many chunks
// have failed in a row, each further failure skips twice as many chunks as the last one did (up
// to 256 MiB), so a dead gibibyte costs a few dozen reads, not a quarter million.
constexpr std::uint32_t kFailuresBeforeSkipping = 16;
constexpr std::uint32_t kLongestSkipDoublings = 16;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The verify pass proper, up to the first block that differs, and, when asked, the full read on
// from there to the end of the written data.
class ReadBack {
  public:
    ReadBack(TestRun& run, FileSystem& medium)
        : m_run(run),
          m_medium(medium),
          m_fullRead(run.m_bFullRead != 0),
          m_writtenBlocks(run.m_nWrittenBlocks),
          m_classifier(run.m_nRunId, m_writtenBlocks),
          m_expected(run.m_nRunId, 0) {}

    void Run() {
        m_run.m_nVerifiedBlocks = 0;
        m_run.m_nFullReadBlocks = 0;
        {
            const std::lock_guard live(m_run.m_liveFindingsLock);
            m_run.m_blockMap.Clear();
            m_run.m_readSpeeds.Start();
        }
        m_start = m_verifyEnd = Clock::now();
        for (std::uint32_t fileNumber = 0; Verifying() || FullReadLeft(fileNumber); ++fileNumber)
            if (!ReadFile(fileNumber)) break;
        {
            const std::lock_guard live(m_run.m_liveFindingsLock);
            m_run.m_readSpeeds.Finish(m_readEnd);
        }
        m_run.m_verifySeconds = SecondsBetween(m_start, m_verifyEnd);
        m_run.m_fullReadSeconds = m_fullRead ? SecondsBetween(m_verifyEnd, Clock::now()) : 0;
    }

  private:
    bool Verifying() const { return m_run.m_bStopVerify == 0; }
    bool Abandoned() const { return m_run.m_bAbandonRead != 0; }

    void StopVerifying() {
        m_run.m_bStopVerify = 1;
        m_verifyEnd = Clock::now();
    }

    static std::uint64_t FirstBlockOf(std::uint32_t fileNumber) {
        return std::uint64_t{fileNumber} * BLOCKS_PER_FILE;
    }

    bool FullReadLeft(std::uint32_t fileNumber) const {
        return m_fullRead && FirstBlockOf(fileNumber) < m_writtenBlocks;
    }

    // The blocks of file fileNumber that the write pass wrote.
    std::uint32_t WrittenIn(std::uint32_t fileNumber) const {
        const std::uint64_t first = FirstBlockOf(fileNumber);
        if (m_writtenBlocks <= first) return 0;
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(BLOCKS_PER_FILE, m_writtenBlocks - first));
    }

    // Returns false when nothing more can be read: the medium has gone.
    bool ReadFile(std::uint32_t fileNumber) {
        const std::string name = TestFileName(m_run.m_szDrive, fileNumber);
        const std::uint64_t firstBlock = FirstBlockOf(fileNumber);
        const std::uint32_t written = WrittenIn(fileNumber);
        m_expected.SetFileNumber(fileNumber);
        CFile file(m_medium);
        std::uint32_t blockIndex = 0;
        try {
            // For reading only: a write-protected card, or read-only test files, verify as well.
            if (!file.Open(name, FileSystem::Disposition::readExisting)) {
                // Where the test files end, the verify pass ends; a missing file holds nothing
                // correct.
                if (Verifying()) {
                    m_run.m_nVerifiedMB = MegabytesAt(fileNumber, 0);
                    StopVerifying();
                }
                Classified(firstBlock, {BlockClass::missing}, written);
                return true;
            }
            for (; blockIndex < BLOCKS_PER_FILE; ++blockIndex) {
                if (Abandoned()) {
                    if (Verifying()) StopVerifying();
                    return false;
                }
                const bool verifying = Verifying();
                if (!verifying && blockIndex >= written) break;
                // Zeroed first, so a short read never matches by what the last block left behind.
                m_buffer.fill(0);
                const std::uint32_t got = file.Read(m_buffer.data(), BYTES_PER_BLOCK);
                m_expected.SetBlockIndex(blockIndex);
                const bool matches = m_expected.Matches(m_buffer.data());
                if (verifying) {
                    if (matches)
                        m_run.m_nVerifiedBlocks = firstBlock + blockIndex + 1;
                    else
                        StopVerifying();
                    m_run.m_nVerifiedMB = MegabytesAt(fileNumber, blockIndex);
                }
                if (blockIndex < written)
                    Classified(firstBlock + blockIndex,
                               matches ? BlockReading{BlockClass::intact}
                                       : m_classifier.Classify(m_buffer.data(), got, m_expected));
            }
            file.Close();
        } catch (const CFileException& failure) {
            // The file closes as it is released.
            if (Verifying()) StopVerifying();
            if (!m_fullRead || blockIndex >= written) return true;
            if (failure.m_cause == CFileException::removedMedia) {
                RestUnreadable(firstBlock + blockIndex);
                return false;
            }
            Classified(firstBlock + blockIndex, {BlockClass::unreadable});
            return ReadOnAtOffsets(name, fileNumber, blockIndex + 1, written);
        } catch (...) {
            if (Verifying()) StopVerifying();
            return false;
        }
        return true;
    }

    // After a read error the file's position is lost: its remaining written blocks are read at
    // their offsets, a chunk at a time, and a chunk that cannot be read counts unreadable, as do
    // the chunks a long run of failures skips.
    bool ReadOnAtOffsets(const std::string& name, std::uint32_t fileNumber, std::uint32_t from,
                         std::uint32_t written) {
        const std::uint64_t firstBlock = FirstBlockOf(fileNumber);
        std::array<std::uint8_t, std::size_t{kBlocksPerChunk} * BYTES_PER_BLOCK> chunk;
        std::uint32_t failuresInRow = 0;
        for (std::uint32_t index = from; index < written;) {
            if (Abandoned()) return false;
            const std::uint32_t end =
                std::min(written, (index / kBlocksPerChunk + 1) * kBlocksPerChunk);
            chunk.fill(0);
            std::uint32_t got = 0;
            try {
                got = m_medium.ReadUncached(name, std::uint64_t{index} * BYTES_PER_BLOCK,
                                            chunk.data(), (end - index) * BYTES_PER_BLOCK);
            } catch (const CFileException& failure) {
                if (failure.m_cause == CFileException::removedMedia) {
                    RestUnreadable(firstBlock + index);
                    return false;
                }
                ++failuresInRow;
                const std::uint32_t skipChunks =
                    failuresInRow <= kFailuresBeforeSkipping
                        ? 1
                        : 1u << std::min(failuresInRow - kFailuresBeforeSkipping,
                                         kLongestSkipDoublings);
                const std::uint32_t skipEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                    written,
                    (std::uint64_t{index} / kBlocksPerChunk + skipChunks) * kBlocksPerChunk));
                Classified(firstBlock + index, {BlockClass::unreadable}, skipEnd - index);
                index = skipEnd;
                continue;
            }
            failuresInRow = 0;
            for (std::uint32_t k = 0; index < end; ++index, ++k) {
                const std::uint32_t offset = k * BYTES_PER_BLOCK;
                const std::uint32_t bytes =
                    got > offset ? std::min(got - offset, BYTES_PER_BLOCK) : 0;
                m_expected.SetBlockIndex(index);
                Classified(firstBlock + index,
                           m_classifier.Classify(chunk.data() + offset, bytes, m_expected));
            }
        }
        return true;
    }

    // The medium has gone: nothing from place on can be read.
    void RestUnreadable(std::uint64_t place) {
        if (place < m_writtenBlocks)
            Classified(place, {BlockClass::unreadable}, m_writtenBlocks - place);
    }

    // count written blocks from place on read as reading (for otherPlace, consecutive places from
    // its source on).
    void Classified(std::uint64_t place, BlockReading reading, std::uint64_t count = 1) {
        if (count == 0) return;
        const std::uint64_t end = place + count;
        m_readEnd = end;
        const std::lock_guard live(m_run.m_liveFindingsLock);
        // Blocks skipped, failing or missing took no reading that a speed could tell.
        if (reading.blockClass == BlockClass::unreadable ||
            reading.blockClass == BlockClass::missing)
            m_run.m_readSpeeds.PassedWithoutData(end);
        else
            m_run.m_readSpeeds.Passed(end);
        if (m_run.m_readSpeeds.Stretches().size() != m_stretchesTimed) {
            m_stretchesTimed = m_run.m_readSpeeds.Stretches().size();
            m_run.m_nRecentReadBytesPerSecond =
                static_cast<std::uint64_t>(m_run.m_readSpeeds.RecentBytesPerSecond());
        }
        if (!m_fullRead) return;
        m_run.m_blockMap.Add(reading.blockClass, count, reading.sourceBlock);
        m_run.m_nFullReadBlocks = end;
    }

    TestRun& m_run;
    FileSystem& m_medium;
    const bool m_fullRead;
    const std::uint64_t m_writtenBlocks;
    const BlockClassifier m_classifier;
    StampedBlock m_expected;
    Block m_buffer{};
    std::uint64_t m_readEnd = 0;
    std::size_t m_stretchesTimed = 0;  // the read speed last reckoned over this many stretches
    Clock::time_point m_start;
    Clock::time_point m_verifyEnd;
};

}  // namespace

unsigned VerifyThreadProc(PassHost* host) {
    TestRun& run = host->Run();
    host->WaitForWritePassEnd();

    ReadBack(run, host->Medium()).Run();

    run.m_bVerifyDone = 1;
    // With the owner gone the files stay, as when the process ends under this worker.
    if (!host->Abandoned()) {
        run.m_cleanUp = RemoveOwnTestFiles(host->Medium(), run.m_szDrive, run.m_writtenMedium,
                                           run.m_nRunId, run.m_nFilesCreated);
        run.m_bCleanUpDone = 1;
    }
    host->OnVerifyPassEnded();
    return 0;
}
