// The simulated card of --simulate: how large it may be on this machine, and how it is announced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The simulated store keeps a 16-byte entry for each 256-byte sector the test writes, and the test
// writes every sector it can hold: a whole run of --simulate 64G peaks at 4.1 GB resident.
inline constexpr std::uint64_t kSimulatedBytesPerMemoryByte = 16;

// The machine's physical memory in bytes; nothing where the system does not say.
std::optional<std::uint64_t> PhysicalMemoryBytes();

// The largest card that holds (its real size where it has one) what a run keeps of it in at most
// half of physicalMemory, in whole GiB, so that the run leaves the machine room to work.
std::uint64_t LargestSimulatedBytes(std::uint64_t physicalMemory);

// Empty when a card announcing reportedBytes and holding realBytes (or all of it) fits; otherwise
// one line naming the option to lower and the largest size it allows.
std::string CheckSimulatedSize(std::uint64_t reportedBytes, std::optional<std::uint64_t> realBytes,
                               std::uint64_t physicalMemory);

// The line that introduces the card: what it announces and what it holds, at any size.
std::string DescribeSimulatedCard(std::uint64_t reportedBytes,
                                  std::optional<std::uint64_t> realBytes);
