// What became of the test files, in the words the command line, the window and the report use.
#pragma once

#include <string>
#include <vector>

#include "engine/TestFileCleanUp.h"

// The line for every program output: "测试文件已删除。" only when no test file of this run is left.
std::string FormatCleanUpLine(const TestFileCleanUp& cleanUp);

// Why one test file stayed, in a few words.
std::string DescribeLeftTestFile(const LeftTestFile& left);

// The test files of earlier runs removed before writing, as one line; empty when there were none.
std::string FormatEarlierFilesLine(const std::vector<std::string>& removed);

inline constexpr char kTestFilesRemoved[] = "测试文件已删除。";
