#include "engine/WritePass.h"

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "engine/ReadBackCheck.h"
#include "engine/TestFiles.h"

namespace {

// A disk-full error counts as a full medium only when the file system then reports less free
// space than this. A file's last allocation unit may stay partly unused: up to 64 KiB on FAT32
// and up to 32 MiB on exFAT; ext4 keeps back up to 4096 clusters (16 MiB with 4 KiB blocks) for
// delayed allocation and counts dirty data not yet placed as used. 64 MiB covers each of these,
// and is small against any card worth testing, so a card that says full with room left is caught.
constexpr std::uint64_t kFullMarginBytes = 64ull << 20;

// Flushed and read back every 512 MiB inside a test file, besides after each file. A flush makes
// this thread wait for the write-back the system would otherwise do beside it; every 512 MiB keeps
// that cost small while a card that drops or wraps is still caught well within 1 GiB (see
// ReadBackCheck).
constexpr std::uint32_t kBlocksPerCheckpoint = (512u << 20) / BYTES_PER_BLOCK;
// The write speed is timed per stretch of 256 MiB, as the verify pass times its reads.
constexpr std::uint32_t kBlocksPerSpeedStretch = (256u << 20) / BYTES_PER_BLOCK;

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
    std::uint64_t lostAtBlock = 0;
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
                  (std::uint64_t{NewRandomWord()} << 32) | NewRandomWord()) {}

    PassEnd Run() {
        m_run.m_nRunId = m_runId;
        try {
            m_start = m_medium.Identify(m_root);
            if (!m_start) throw PassEnd{WriteEnd::mediumGone, {}};
            for (std::uint32_t fileNumber = 0;; ++fileNumber) {
                if (m_run.m_bStopWrite != 0) throw PassEnd{WriteEnd::stoppedByUser, {}};
                // The root may have become an empty folder on the system disk: create nothing.
                if (!OnStartMedium()) throw PassEnd{WriteEnd::mediumGone, {}};
                WriteFile(fileNumber);
            }
        } catch (const PassEnd& end) {
            return end;
        }
    }

  private:
    // Returns once test file fileNumber is full, flushed, closed and checked; throws PassEnd
    // when the pass ends on it.
    void WriteFile(std::uint32_t fileNumber) {
        CFile file(m_medium);
        if (!file.Open(TestFileName(m_root, fileNumber), FileSystem::Disposition::createAlways))
            throw PassEnd{WhyNotCreated(), {}};
        const std::uint64_t firstBlock = std::uint64_t{fileNumber} * BLOCKS_PER_FILE;
        StampedBlock block(m_runId, fileNumber);
        std::optional<WriteEnd> endsHere;
        try {
            for (std::uint32_t blockIndex = 0; blockIndex < BLOCKS_PER_FILE; ++blockIndex) {
                block.SetBlockIndex(blockIndex);
                file.Write(block.Bytes().data(), BYTES_PER_BLOCK);
                m_run.m_nWrittenBlocks = firstBlock + blockIndex + 1;
                // Count the block just written, so a sound medium ends with equal counters.
                m_run.m_nWrittenMB = MegabytesAt(fileNumber, blockIndex + 1);
                if (m_run.m_bStopWrite != 0) {
                    endsHere = WriteEnd::stoppedByUser;
                    break;
                }
                if ((blockIndex + 1) % kBlocksPerSpeedStretch == 0 &&
                    blockIndex + 1 < BLOCKS_PER_FILE) {
                    if (m_options.readBackCheckpoints &&
                        (blockIndex + 1) % kBlocksPerCheckpoint == 0) {
                        Flush(file);
                        Check();
                    }
                    // A stretch's time includes any flush in it: the medium has the data only then.
                    m_run.m_writeSpeeds.Passed(m_run.m_nWrittenBlocks);
                }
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
        m_run.m_writeSpeeds.Passed(m_run.m_nWrittenBlocks);
        if (endsHere) throw PassEnd{*endsHere, {}};
    }

    void Flush(CFile& file) {
        try {
            file.Flush();
        } catch (const CFileException& failure) {
            throw PassEnd{Failure(failure), failure.what()};
        }
    }

    void Check() {
        if (!m_options.readBackCheckpoints) return;
        std::optional<std::uint64_t> lost;
        try {
            lost = m_check.Check(m_run.m_nWrittenBlocks);
        } catch (const CFileException&) {
            throw PassEnd{WriteEnd::mediumGone, {}};
        }
        if (lost) throw PassEnd{WriteEnd::dataLost, {}, *lost};
    }

    bool OnStartMedium() {
        const std::optional<MediumIdentity> now = m_medium.Identify(m_root);
        return now && now->device == m_start->device && now->fileSystemId == m_start->fileSystemId;
    }

    // Full only when the file system agrees that next to no room is left.
    bool NoRoomLeft() {
        const std::optional<std::uint64_t> free = m_medium.FreeBytes(m_root);
        return free && *free < kFullMarginBytes;
    }

    WriteEnd WhyWriteFailed(const CFileException& failure) {
        if (failure.m_cause == CFileException::diskFull && NoRoomLeft()) return WriteEnd::full;
        return Failure(failure);
    }

    WriteEnd WhyNotCreated() {
        if (!OnStartMedium()) return WriteEnd::mediumGone;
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
    std::optional<MediumIdentity> m_start;
};

}  // namespace

void RunWritePass(PassHost& host, const WritePassOptions& options) {
    TestRun& run = host.Run();
    run.m_nWrittenBlocks = 0;
    run.m_eWriteEnd = WriteEnd::running;
    run.m_szWriteError.clear();
    run.m_writeSpeeds.Start();

    const PassEnd end = WritePass(host, options).Run();
    run.m_writeSpeeds.Finish(run.m_nWrittenBlocks);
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
