// The platform's file system, with the time spent in flushes and in uncached reads added up: the
// checkpoints' own share of a run, which the load of other processes disturbs less than the whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "support/ForwardingFileSystem.h"

// Sums the time spent in file flushes and in uncached reads into two public counters, while
// passing every call on to the wrapped file system.
class TimedMedium final : public ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;

    // Each opened file is wrapped so its flushes add to flushSeconds. A failed open still returns
    // null.
    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override {
        std::unique_ptr<OpenFile> file = ForwardingFileSystem::Open(name, disposition);
        if (!file) return nullptr;
        return std::make_unique<TimedFile>(std::move(file), flushSeconds);
    }
    // Only uncached reads are timed; other reads are passed on without timing.
    std::uint32_t ReadUncached(const std::string& name, std::uint64_t offset, void* buffer,
                               std::uint32_t count) override {
        const auto start = Clock::now();
        const std::uint32_t got = ForwardingFileSystem::ReadUncached(name, offset, buffer, count);
        readSeconds += SecondsSince(start);
        return got;
    }

    double flushSeconds = 0;
    double readSeconds = 0;

  private:
    using Clock = std::chrono::steady_clock;
    static double SecondsSince(Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    class TimedFile final : public ForwardingOpenFile {
      public:
        TimedFile(std::unique_ptr<OpenFile> file, double& flushSeconds)
            : ForwardingOpenFile(std::move(file)), m_flushSeconds(flushSeconds) {}
        // Both Flush and StartFlush add only the time spent inside the call.
        void Flush() override {
            const auto start = Clock::now();
            ForwardingOpenFile::Flush();
            m_flushSeconds += SecondsSince(start);
        }
        void StartFlush() override {
            const auto start = Clock::now();
            ForwardingOpenFile::StartFlush();
            m_flushSeconds += SecondsSince(start);
        }

      private:
        // Refers to the medium's counter, so a file must not outlive the TimedMedium that opened
        // it.
        double& m_flushSeconds;
    };
};
