// How long the write pass has left, for the progress line: the free space it started with less
// what it wrote, at the speed the medium itself took the last few stretches at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// "约剩 12 分钟", "约剩 1 小时 35 分钟", "约剩不到 1 分钟"; nothing while the speed is not known
// yet (0) or the free space is unknown (0). Minutes are rounded up: a user plans by the later
// end. A pass that wrote past the free space it started with has about nothing left.
std::optional<std::string> TimeLeftText(std::uint64_t freeBytesAtStart, std::uint64_t writtenBytes,
                                        std::uint64_t bytesPerSecond);
