// The write pass alone on the platform's file system or a medium given, with the options a test
// gives it, on the calling thread.
#pragma once

#include <string>
#include <utility>

#include "engine/PassHost.h"
#include "engine/WritePass.h"

class WriteHost final : public PassHost {
  public:
    WriteHost(FileSystem& medium, std::string root) : m_medium(medium) {
        run.m_szDrive = std::move(root);
    }
    TestRun& Run() override { return run; }
    FileSystem& Medium() override { return m_medium; }
    bool Abandoned() const override { return false; }
    void OnWritePassEnded() override {}
    void WaitForWritePassEnd() override {}
    void OnVerifyPassEnded() override {}

    void Write(const WritePassOptions& options) {
        run.m_bStopWrite = 0;
        RunWritePass(*this, options);
    }

    TestRun run;

  private:
    FileSystem& m_medium;
};
