// The measurement of random transfers on a real medium, as both platforms check it: it measures
// in a file of its own and leaves the medium as it found it, another program's file and an earlier
// run's test file included.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "engine/ApplicationPerformance.h"

inline void CheckIopsInItsOwnFile(const std::string& root) {
    std::ofstream(root + "photo.jpg") << "not a test file";
    std::ofstream(root + "test0.vexlorn") << "the last run's data";
    const std::atomic<int> stop{0};

    const IopsResult result =
        MeasureIops(PlatformFileSystem(), root, PlatformFileSystem().Identify(root).value(),
                    {.secondsEach = 0.1, .areaBytes = 16 << 20}, stop);

    ASSERT_TRUE(result.measured) << result.failure;
    EXPECT_EQ(result.areaBytes, 16u << 20);
    EXPECT_GT(result.readIops, 0);
    EXPECT_GT(result.writeIops, 0);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"photo.jpg", "test0.vexlorn"}));
}
