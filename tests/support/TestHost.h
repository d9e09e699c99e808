// A card test for tests: runs each pass on the calling thread, started the way the dialog starts
// them, and counts the announcements of the passes' ends.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "engine/CardSession.h"

class TestHost final : public PassEndListener {
  public:
    TestHost(FileSystem& medium, std::string root)
        : test(medium, this, CardSession::Threads::caller),
          run(test.Run()),
          m_medium(medium),
          m_root(std::move(root)) {}

    void WritePassEnded() override { writePassEnds += 1; }
    void VerifyPassEnded() override { verifyPassEnds += 1; }

    void Write() { EXPECT_TRUE(test.StartWrite(m_root)); }

    // Verifies, cleans up, and tells whether the verdict is the sound one.
    bool Verify() {
        EXPECT_TRUE(test.StartVerify(m_root));
        EXPECT_EQ(verifyPassEnds, 1);
        EXPECT_NE(test.GetVerdict(), CardSession::Verdict::pending);
        return test.GetVerdict() == CardSession::Verdict::sound;
    }

    CardSession test;
    TestRun& run;  // test's state
    std::atomic<int> writePassEnds{0};
    std::atomic<int> verifyPassEnds{0};

  private:
    FileSystem& m_medium;
    std::string m_root;
};
