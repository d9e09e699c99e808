#include "engine/WritePass.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/EarlierTestFiles.h"
#include "engine/ReadBackCheck.h"
#include "engine/RealSizeProbe.h"
#include "engine/SameMedium.h"
#include "engine/TestFiles.h"

namespace {

// A disk-full error counts as a full medium only when the file system then reports less free
// space than this. A file's last allocation unit may stay partly unused: up to 64 KiB on FAT32
// and up to 32 MiB on exFAT; ext4 keeps back up to 4096 clusters (16 MiB with 4 KiB blocks) for
// delayed allocation and counts dirty data not yet placed as used. 64 MiB covers each of these,
// and is small against any card worth testing, so a card that says full with room left is caught.
constexpr std::uint64_t kFullMarginBytes = 64ull << 20;

// Every 4 MiB the write-back of what was written is started without waiting for it, so that the
// medium stays busy while the pass writes on, and a checkpoint's flush finds little left to wait
// for: a slow card never idles while the pass fills the cache at memory speed.
constexpr std::uint32_t kBlocksPerStartedFlush = (4u << 20) / BYTES_PER_BLOCK;
// The write speed is timed per stretch of 256 MiB, as the verify pass times its reads.
constexpr std::uint32_t kBlocksPerSpeedStretch = SpeedLog::kBlocksPerStretch;
// Data found lost that the real-size probe cannot place (a block of the file system's tables that
// a wrapping card put among the test data, or a rotten bit) ends the pass after this many more
// checkpoints, unless one of them finds the loss that tells the card's size.
constexpr std::uint32_t kCheckpointsAfterUnplacedLoss = 2;

std::uint32_t NewRandomWord() {
    std::random_device device;
    auto clock =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return device() ^ static_cast<std::uint32_t>(clock) ^ static_cast<std::uint32_t>(clock >> 32);
}

// How the pass ends; thrown from wherever the end is found, caught once.
struct PassEnd {
    WriteEnd why;
    std::string message;  // the system's message, for an ioError
};

class WritePass {
  public:
    WritePass(PassHost& host, const WritePassOptions& options)
        : m_run(host.Run()),
          m_medium(host.Medium()),
          m_root(m_run.m_szDrive),
          m_options(options),
          m_runId(NewRandomWord()),
          m_check(m_medium, m_root, m_runId,
                  (std::uint64_t{NewRandomWord()} << 32) | NewRandomWord()),
          m_probe(m_medium, m_root, m_runId) {}

    // The card's real size, where the pass measured it.
    const MeasuredSize& RealSize() const { return m_realSize; }

    PassEnd Run() {
        m_run.m_nRunId = m_runId;
        try {
            m_start = m_medium.Identify(m_root);
            if (!m_start) throw PassEnd{WriteEnd::mediumGone, {}};
            m_run.m_writtenMedium = m_start;
            m_run.m_nAnnouncedBytes = m_start->totalBytes;
            // Before anything is written: what stands under the test files' names decides
            // whether the run may go on.
            EarlierTestFiles earlier = ClearEarlierTestFiles(m_medium, m_root);
            m_run.m_earlierFilesRemoved = std::move(earlier.removed);
            if (earlier.inTheWay) {
                m_run.m_nameInTheWay = std::move(*earlier.inTheWay);
                throw PassEnd{WriteEnd::nameTaken, {}};
            }
            m_run.m_nFreeBytesAtStart = m_medium.FreeBytes(m_root).value_or(0);
            // What a checkpoint reads may then be the system's memory: enough to see a loss once
            // the cache lets go of it, not to measure by.
            m_measures = m_medium.ReadsReachTheMedium(m_root);
            for (std::uint32_t fileNumber = 0;; ++fileNumber) {
                if (m_run.m_bStopWrite != 0) throw PassEnd{WriteEnd::stoppedByUser, {}};
                // The root may have become an empty folder on the system disk: create nothing.
                if (!OnStartMedium()) throw PassEnd{WriteEnd::mediumGone, {}};
                WriteFile(fileNumber);
            }
        } catch (const PassEnd& end) {
            return Concluded(end);
        }
    }

  private:
    // Returns once test file fileNumber is full, flushed, closed and checked; throws PassEnd
    // when the pass ends on it.
    void WriteFile(std::uint32_t fileNumber) {
        CFile file(m_medium);
        const std::string name = TestFileName(m_root, fileNumber);
        if (!file.Open(name, FileSystem::Disposition::createNew))
            throw PassEnd{WhyNotCreated(fileNumber), {}};
        m_run.m_nFilesCreated = fileNumber + 1;
        const std::uint64_t firstBlock = std::uint64_t{fileNumber} * BLOCKS_PER_FILE;
        StampedBlock block(m_runId, fileNumber);
        std::optional<WriteEnd> endsHere;
        try {
            for (std::uint32_t blockIndex = 0; blockIndex < BLOCKS_PER_FILE; ++blockIndex) {
                block.SetBlockIndex(blockIndex);
                file.Write(block.Bytes().data(), BYTES_PER_BLOCK);
                const std::uint64_t written = firstBlock + blockIndex + 1;
                m_run.m_nWrittenBlocks = written;
                // Count the block just written, so a sound medium ends with equal counters.
                m_run.m_nWrittenMB = MegabytesAt(fileNumber, blockIndex + 1);
                if (m_run.m_bStopWrite != 0) {
                    endsHere = WriteEnd::stoppedByUser;
                    break;
                }
                // The file's last block ends a stretch too, once the file is flushed below.
                const bool stretchEnds = (blockIndex + 1) % kBlocksPerSpeedStretch == 0 &&
                                         blockIndex + 1 < BLOCKS_PER_FILE;
                if (written >= m_nextCheckpoint && blockIndex + 1 < BLOCKS_PER_FILE &&
                    m_options.readBackCheckpoints) {
                    Flush(file);
                    Check();
                } else if (stretchEnds && m_options.flushEachStretch) {
                    Flush(file);
                } else if ((blockIndex + 1) % kBlocksPerStartedFlush == 0) {
                    file.StartFlush();
                }
                if (stretchEnds) StretchWritten(written);
            }
        } catch (const CFileException& failure) {
            const WriteEnd why = WhyWriteFailed(failure);
            if (why != WriteEnd::full) throw PassEnd{why, failure.what()};
            endsHere = why;
        }
        // What was written counts only once the medium has it.
        Flush(file);
        try {
            file.Close();
        } catch (const CFileException& failure) {
            throw PassEnd{Failure(failure), failure.what()};
        }
        Check();
        StretchWritten(m_run.m_nWrittenBlocks);
        if (endsHere) throw PassEnd{*endsHere, {}};
    }

    // A stretch's time runs until the medium has its data, flush included.
    void StretchWritten(std::uint64_t written) {
        const std::lock_guard live(m_run.m_liveFindingsLock);
        m_run.m_writeSpeeds.Passed(written);
        m_run.m_nRecentWriteBytesPerSecond =
            static_cast<std::uint64_t>(m_run.m_writeSpeeds.RecentBytesPerSecond());
    }

    void Flush(CFile& file) {
        try {
            file.Flush();
        } catch (const CFileException& failure) {
            throw PassEnd{Failure(failure), failure.what()};
        }
    }

    // A checkpoint: reads back a sample of what the medium has, and when data is lost, measures
    // the card's real size and ends the pass.
    void Check() {
        if (!m_options.readBackCheckpoints) return;
        const SpeedLog::SetAside reading(m_run.m_writeSpeeds);
        const std::uint64_t flushed = m_run.m_nWrittenBlocks;
        m_nextCheckpoint = ReadBackCheck::NextCheckpoint(flushed);
        try {
            const std::vector<std::uint64_t> lost = m_check.Check(flushed);
            for (const std::uint64_t block : lost) {
                if (!m_measures) break;
                if (const std::optional<MeasuredSize> size = m_probe.Measure(block, flushed)) {
                    m_realSize = *size;
                    throw PassEnd{WriteEnd::dataLost, {}};
                }
            }
            if (m_checkpointsSinceUnplacedLoss)
                ++*m_checkpointsSinceUnplacedLoss;
            else if (!lost.empty())
                m_checkpointsSinceUnplacedLoss = 0;
        } catch (const CFileException&) {
            throw PassEnd{WriteEnd::mediumGone, {}};
        }
        if (m_checkpointsSinceUnplacedLoss &&
            *m_checkpointsSinceUnplacedLoss >= kCheckpointsAfterUnplacedLoss)
            throw PassEnd{WriteEnd::dataLost, {}};
    }

    // Data found lost makes the pass a failed one however else it ends; a write that failed
    // may have met the card's real size, which the data written before it tells.
    PassEnd Concluded(PassEnd end) {
        if (m_checkpointsSinceUnplacedLoss &&
            (end.why == WriteEnd::full || end.why == WriteEnd::stoppedByUser))
            end = PassEnd{WriteEnd::dataLost, {}};
        if (end.why == WriteEnd::ioError && m_options.readBackCheckpoints && m_measures &&
            m_run.m_nWrittenBlocks > 0) {
            try {
                const std::uint64_t written = m_run.m_nWrittenBlocks;
                m_realSize = m_probe.Measure(written - 1, written).value_or(MeasuredSize{});
            } catch (const CFileException&) {
                // Gone while measuring: the write error stands, with no size.
            }
        }
        return end;
    }

    bool OnStartMedium() { return IsSameMedium(m_medium, m_root, *m_start, m_runId); }

    // Full only when the file system agrees that next to no room is left.
    bool NoRoomLeft() {
        const std::optional<std::uint64_t> free = m_medium.FreeBytes(m_root);
        return free && *free < kFullMarginBytes;
    }

    WriteEnd WhyWriteFailed(const CFileException& failure) {
        if (failure.m_cause == CFileException::diskFull && NoRoomLeft()) return WriteEnd::full;
        return Failure(failure);
    }

    WriteEnd WhyNotCreated(std::uint32_t fileNumber) {
        if (!OnStartMedium()) return WriteEnd::mediumGone;
        // Something put there since the run began (another program, say) is not the card's fault.
        const std::string inRoot = TestFileName(std::string(), fileNumber);
        const std::optional<EntryKind> kind = m_medium.Examine(m_root + inRoot);
        if (kind && *kind != EntryKind::nothing) {
            m_run.m_nameInTheWay = NameInTheWay{
                inRoot,
                *kind == EntryKind::file ? NameInTheWay::Why::notOurs : NameInTheWay::Why::notAFile,
                *kind,
                {}};
            return WriteEnd::nameTaken;
        }
        return NoRoomLeft() ? WriteEnd::full : WriteEnd::notCreated;
    }

    static WriteEnd Failure(const CFileException& failure) {
        return failure.m_cause == CFileException::removedMedia ? WriteEnd::mediumGone
                                                               : WriteEnd::ioError;
    }

    TestRun& m_run;
    FileSystem& m_medium;
    const std::string m_root;
    const WritePassOptions m_options;
    const std::uint32_t m_runId;
    ReadBackCheck m_check;
    RealSizeProbe m_probe;
    std::optional<MediumIdentity> m_start;
    std::uint64_t m_nextCheckpoint = ReadBackCheck::NextCheckpoint(0);
    // Counts the checkpoints since data was first found lost where no real size could be told.
    std::optional<std::uint32_t> m_checkpointsSinceUnplacedLoss;
    MeasuredSize m_realSize;
    // Whether uncached reads reach the card, so that the real size can be measured by them.
    bool m_measures = true;
};

}  // namespace

void RunWritePass(PassHost& host, const WritePassOptions& options) {
    TestRun& run = host.Run();
    run.m_nWrittenBlocks = 0;
    run.m_eWriteEnd = WriteEnd::running;
    run.m_szWriteError.clear();
    {
        const std::lock_guard live(run.m_liveFindingsLock);
        run.m_writeSpeeds.Start();
    }

    WritePass pass(host, options);
    const PassEnd end = pass.Run();
    {
        const std::lock_guard live(run.m_liveFindingsLock);
        run.m_writeSpeeds.Finish(run.m_nWrittenBlocks);
    }
    run.m_nRealSizeBlocks = pass.RealSize().blocks;
    run.m_bRealSizeAlongCard = pass.RealSize().alongCard;
    run.m_nTestDataStartBytes = pass.RealSize().testDataStartBytes;
    if (end.why == WriteEnd::ioError) run.m_szWriteError = end.message;
    run.m_eWriteEnd = end.why;
    run.m_bStopWrite = 1;
    // The last state change: whoever sees it set may read all of the above.
    run.m_bWriteDone = 1;
    host.OnWritePassEnded();
}

unsigned WriteThreadProc(PassHost* host) {
    RunWritePass(*host, WritePassOptions{});
    return 0;
}
