// The platform's file system, with the time spent in flushes and in uncached reads added up: the
// checkpoints' own share of a run, which the load of other processes disturbs less than the whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "support/ForwardingFileSystem.h"

class TimedMedium final : public ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;

    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override {
        std::unique_ptr<OpenFile> file = ForwardingFileSystem::Open(name, disposition);
        if (!file) return nullptr;
        return std::make_unique<TimedFile>(std::move(file), flushSeconds);
    }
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

    class TimedFile final : public OpenFile {
      public:
        TimedFile(std::unique_ptr<OpenFile> file, double& flushSeconds)
            : m_file(std::move(file)), m_flushSeconds(flushSeconds) {}
        std::uint32_t Read(void* buffer, std::uint32_t count) override {
            return m_file->Read(buffer, count);
        }
        void Write(const void* buffer, std::uint32_t count) override {
            m_file->Write(buffer, count);
        }
        void Close() override { m_file->Close(); }
        void Flush() override {
            const auto start = Clock::now();
            m_file->Flush();
            m_flushSeconds += SecondsSince(start);
        }
        void StartFlush() override {
            const auto start = Clock::now();
            m_file->StartFlush();
            m_flushSeconds += SecondsSince(start);
        }

      private:
        std::unique_ptr<OpenFile> m_file;
        double& m_flushSeconds;
    };
};
