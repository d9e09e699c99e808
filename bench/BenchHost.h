// The write pass's host in a benchmark: a test run on a given root and medium, timed.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

#include "engine/PassHost.h"
#include "engine/WritePass.h"

class BenchHost final : public PassHost {
  public:
    BenchHost(FileSystem& medium, std::string root) : m_medium(medium) {
        run.m_szDrive = std::move(root);
    }
    TestRun& Run() override { return run; }
    FileSystem& Medium() override { return m_medium; }
    bool Abandoned() const override { return false; }
    void OnWritePassEnded() override {}
    void OnVerifyPassEnded() override {}

    struct Times {
        double seconds;
        double cpuSeconds;  // the process's, less disturbed by other loads than the wall clock
    };
    Times Write(const WritePassOptions& options) {
        run.m_bStopWrite = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t startCpu = std::clock();
        RunWritePass(*this, options);
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                static_cast<double>(std::clock() - startCpu) / CLOCKS_PER_SEC};
    }

    TestRun run;

  private:
    FileSystem& m_medium;
};
