// Whether the full read keeps up with the verify pass's own reading.
//
//   fullread_bench DIR [ROUNDS]  fills DIR (a small file system of its own, e.g. a tmpfs of a few
//                                hundred MiB) and reads it back, in turn: once as the window does,
//                                without a full read, every block intact, so that the verify pass
//                                reads it all; once with the full read and the first block
//                                spoilt, so that the verify pass stops there and the full read
//                                reads the rest. Prints each speed's median and their ratio.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/CardSession.h"
#include "engine/TestFiles.h"
#include "platform/File.h"

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One card test on root; spoilFirstBlock overwrites the first block of test0 between the passes
// and asks for the full read.
// Returns the MB/s of the reading that went over nearly everything: the verify pass's when
// nothing is spoilt, the full read's when the first block is.
double ReadSpeed(const std::string& root, bool spoilFirstBlock) {
    FileSystem& medium = PlatformFileSystem();
    CardSession test(medium, nullptr, CardSession::Threads::caller);
    test.SetFullRead(spoilFirstBlock);
    test.StartWrite(root);
    if (spoilFirstBlock) {
        std::fstream file(TestFileName(root, 0), std::ios::in | std::ios::out | std::ios::binary);
        const std::string zeros(BYTES_PER_BLOCK, '\0');
        file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    test.StartVerify(root);
    // The clean-up leaves a test file whose first block is not the run's; this one spoilt it.
    if (spoilFirstBlock) std::filesystem::remove(TestFileName(root, 0));
    const TestRun& run = test.Run();
    const double bytes = static_cast<double>(run.m_nWrittenBlocks * BYTES_PER_BLOCK);
    const double seconds = spoilFirstBlock ? run.m_fullReadSeconds : run.m_verifySeconds;
    return seconds > 0 ? bytes / 1e6 / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fullread_bench DIR [ROUNDS]\n");
        return 0;
    }
    std::string root = argv[1];
    if (root.back() != '/') root += '/';
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<double> verify, fullRead;
    for (int round = 0; round < rounds; ++round) {
        verify.push_back(ReadSpeed(root, false));
        fullRead.push_back(ReadSpeed(root, true));
        std::printf("round %d: verify %.1f MB/s, full read %.1f MB/s\n", round + 1, verify.back(),
                    fullRead.back());
    }
    const double medianVerify = Median(verify), medianFullRead = Median(fullRead);
    std::printf("median verify %.1f MB/s, full read %.1f MB/s, ratio full read / verify %.3f\n",
                medianVerify, medianFullRead, medianVerify > 0 ? medianFullRead / medianVerify : 0);
    return 0;
}
