// A card's real size as the write pass measured it, and how.
#pragma once

#include <cstdint>

struct MeasuredSize {
    // In blocks; 0 when the data is lost in the shape of a smaller card but what it holds is not
    // known.
    std::uint64_t blocks = 0;
    // Along the card (the places the file system gave the data), which is the card's own size
    // whatever the file placement; otherwise along the test data in writing order, which leaves
    // out whatever lies on the card before the test data.
    bool alongCard = false;
    // Along the card: where on the card the test data begins, which a size along the test data
    // would have left out.
    std::uint64_t testDataStartBytes = 0;

    bool operator==(const MeasuredSize&) const = default;
};
