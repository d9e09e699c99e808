/*
 * Checks CardModel, a card's address and fault model. Locate turns a logical address and an end
 * into a store offset, or none, plus the length of the run that keeps that mapping. FailsTransfer
 * and FirstFailingAddress report where a card set to fail past its real size fails. StoredPart
 * caps how much of a write is kept, and the constructor refuses sizes no card has. Rot flips bits
 * in data read back, the way a rotting store would. Most cases use Card: 100 bytes announced over
 * a store of 40, so addresses 40 to 99 lie past the real size.
 */
#include "sim/CardModel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

using Past = CardModelConfig::PastRealSize;
using Bytes = std::vector<std::uint8_t>;

// Rot works page by page in this unit: a rotting page has one flipped bit, and RottenZeros sizes
// its stores in whole pages.
constexpr std::uint64_t kPage = CardModel::kBitRotPageBytes;

// A card announcing 100 bytes that holds 40; with a keep, the wrap spares the first 10.
CardModelConfig Card(Past past, std::uint64_t keep = 0) {
    return {.announcedBytes = 100, .realBytes = 40, .pastRealSize = past, .wrapKeepsBytes = keep};
}

// storeOffset is empty when the address has no place in the store. length counts the bytes from
// address on that keep the same mapping, capped by end.
struct PlaceCase {
    const char* label;
    CardModelConfig card;
    std::uint64_t address;
    std::uint64_t end;
    std::optional<std::uint64_t> storeOffset;
    std::uint64_t length;
};

void PrintTo(const PlaceCase& place, std::ostream* out) {
    *out << place.label;
}

class CardModelPlaces : public testing::TestWithParam<PlaceCase> {};

TEST_P(CardModelPlaces, MapTheAddressAndTheRunAfterIt) {
    const PlaceCase& c = GetParam();
    const CardModel::Place place = CardModel(c.card).Locate(c.address, c.end);
    EXPECT_EQ(place.storeOffset, c.storeOffset);
    EXPECT_EQ(place.length, c.length);
}

// Worked cases. wrapsTwice: 85 is 5 past the second wrap (85 − 80), so it lands at store offset 5,
// and the run stops at the end asked (15 bytes) before the store's end (35). keepWrapsThrice: with
// a keep of 10 the wrap cycles over offsets 10 to 39, a period of 30; 95 − 40 = 55, 55 mod 30 =
// 25, so offset 35 with 5 bytes left. discardLosesTheRest has no place but still covers the 60
// bytes to the end.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CardModelPlaces,
    testing::Values(
        PlaceCase{"honestToItsEnd", {.announcedBytes = 100}, 7, 100, 7, 93},
        PlaceCase{"belowTheRealSizeRunsUpToIt", Card(Past::wrapAround), 30, 60, 30, 10},
        PlaceCase{"lastRealByte", Card(Past::wrapAround), 39, 100, 39, 1},
        PlaceCase{"wrapsAtTheRealSize", Card(Past::wrapAround), 40, 100, 0, 40},
        PlaceCase{"wrapRunsToTheStoresEnd", Card(Past::wrapAround), 75, 100, 35, 5},
        PlaceCase{"wrapsTwice", Card(Past::wrapAround), 85, 100, 5, 15},
        PlaceCase{"wrapStopsAtTheEndAsked", Card(Past::wrapAround), 41, 45, 1, 4},
        PlaceCase{"keepIsNotWrappedOnto", Card(Past::wrapAround, 10), 40, 100, 10, 30},
        PlaceCase{"keepWrapsTwice", Card(Past::wrapAround, 10), 70, 100, 10, 30},
        PlaceCase{"keepWrapsThrice", Card(Past::wrapAround, 10), 95, 100, 35, 5},
        PlaceCase{"keepLeavesTheStartBelowTheRealSize", Card(Past::wrapAround, 10), 0, 100, 0, 40},
        PlaceCase{"discardLosesTheRest", Card(Past::discard), 40, 100, std::nullopt, 60},
        PlaceCase{"discardKeepsBelow", Card(Past::discard), 10, 100, 10, 30},
        PlaceCase{"ioErrorHasNoPlacePast", Card(Past::ioError), 55, 70, std::nullopt, 15}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.label); });

// A transfer of 10 bytes at 30 ends on byte 39, the last real one, and does not fail. One byte
// more touches 40 and fails. A zero-length transfer fails nowhere, even past the real size.
TEST(CardModel, OnlyACardThatFailsPastItsRealSizeFailsTransfersThatTouchIt) {
    const CardModel failing(Card(Past::ioError));
    EXPECT_EQ(failing.FirstFailingAddress(), 40u);
    EXPECT_FALSE(failing.FailsTransfer(30, 10));
    EXPECT_TRUE(failing.FailsTransfer(30, 11));
    EXPECT_TRUE(failing.FailsTransfer(60, 1));
    EXPECT_FALSE(failing.FailsTransfer(60, 0));

    // The third config leaves realBytes unset, so the real size equals the announced size and
    // nothing lies past it to fail.
    for (const CardModelConfig& card :
         {Card(Past::wrapAround), Card(Past::discard),
          CardModelConfig{.announcedBytes = 100, .pastRealSize = Past::ioError}}) {
        EXPECT_EQ(CardModel(card).FirstFailingAddress(), std::nullopt);
        EXPECT_FALSE(CardModel(card).FailsTransfer(30, 70));
    }
}

// StoredPart(address, length) gives how many leading bytes of a write are kept. With no limit,
// even a write at 1000, beyond the announced 100, is kept whole. With a limit of 100, a write of
// 50 at 90 keeps 100 − 90 = 10.
TEST(CardModel, StopsStoringMidWriteOnceItsAmountIsWritten) {
    CardModelConfig card = Card(Past::wrapAround);
    EXPECT_EQ(CardModel(card).StoredPart(1000, 50), 50u);
    card.stopStoringAfterBytes = 100;
    const CardModel stopping(card);
    EXPECT_EQ(stopping.StoredPart(0, 50), 50u);
    EXPECT_EQ(stopping.StoredPart(90, 50), 10u);
    EXPECT_EQ(stopping.StoredPart(100, 50), 0u);
    EXPECT_EQ(stopping.StoredPart(150, 50), 0u);
    // An explicit limit of zero stores nothing, so zero is a real limit and not the same as
    // leaving the field unset.
    EXPECT_EQ(CardModel({.announcedBytes = 100, .stopStoringAfterBytes = 0}).StoredPart(0, 5), 0u);
}

// The keep must stay below the real size: 40 of 40 is refused, 39 is accepted. realBytes 0 reads
// back as the announced size.
TEST(CardModel, RefusesSizesNoCardHas) {
    EXPECT_THROW(CardModel({.announcedBytes = 100, .realBytes = 101}), std::invalid_argument);
    EXPECT_THROW(CardModel(Card(Past::wrapAround, 40)), std::invalid_argument);
    EXPECT_EQ(CardModel(Card(Past::wrapAround, 39)).RealBytes(), 40u);
    EXPECT_EQ(CardModel({.announcedBytes = 100}).RealBytes(), 100u) << "0: as much as announced";
}

// The store's pages as the card reads them back after zeros were written all over.
Bytes RottenZeros(std::uint64_t everyNthPage, std::uint64_t pages) {
    // The store starts as zeros, so every bit Rot sets shows as a nonzero byte for Changed to
    // find.
    Bytes store(pages * kPage);
    CardModel({.announcedBytes = store.size(), .bitRotEveryNthPage = everyNthPage})
        .Rot(0, store.data(), store.size());
    return store;
}

// Where the store reads back wrong: the offsets of the bytes that changed.
std::vector<std::uint64_t> Changed(const Bytes& store) {
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t k = 0; k < store.size(); ++k)
        if (store[k] != 0) offsets.push_back(k);
    return offsets;
}

// With 64 groups of everyNth pages, exactly one byte per group must change, in one bit. The sets
// then check that the byte within the page, the gap between hits and the page within the group all
// vary.
TEST(CardModelBitRot, FlipsOneBitInOnePageOfEachGroupScatteredOverIt) {
    constexpr std::uint64_t kGroups = 64;
    for (const std::uint64_t everyNth : {1u, 8u}) {
        SCOPED_TRACE("every " + std::to_string(everyNth) + " pages");
        const Bytes store = RottenZeros(everyNth, kGroups * everyNth);
        const std::vector<std::uint64_t> rotten = Changed(store);
        ASSERT_EQ(rotten.size(), kGroups);
        std::set<std::uint64_t> pagesInGroup, bytesInPage, gaps;
        for (std::uint64_t k = 0; k < rotten.size(); ++k) {
            EXPECT_EQ(std::popcount(store[rotten[k]]), 1) << "one bit at " << rotten[k];
            EXPECT_EQ(rotten[k] / (everyNth * kPage), k) << "one in each group";
            pagesInGroup.insert(rotten[k] / kPage % everyNth);
            bytesInPage.insert(rotten[k] % kPage);
            if (k > 0) gaps.insert(rotten[k] - rotten[k - 1]);
        }
        // Nothing that repeats at one distance, as a wrap's damage would.
        EXPECT_GT(bytesInPage.size(), kGroups / 2);
        EXPECT_GT(gaps.size(), kGroups / 2);
        // With one page per group, the page within the group is always 0, so that spread is only
        // checked for groups of 8, where more than 4 distinct pages are needed.
        if (everyNth > 1) {
            EXPECT_GT(pagesInGroup.size(), everyNth / 2);
        }
    }
}

TEST(CardModelBitRot, IsTheSameOnEveryReadHoweverTheReadsCutTheStore) {
    constexpr std::uint64_t kPages = 40;
    const Bytes whole = RottenZeros(3, kPages);
    // Two separate models give the same rot, so the rot depends only on the config and the offset.
    EXPECT_EQ(RottenZeros(3, kPages), whole);

    const CardModel card({.announcedBytes = kPages * kPage, .bitRotEveryNthPage = 3});
    Bytes pieces(whole.size());
    // Piece sizes run 1, 7, 49, 343, 2401, 1798 … (each times 7 mod 5003), so the cuts fall
    // anywhere inside pages. Rot gets each piece's absolute offset, and the result must match a
    // single call over the whole store.
    for (std::uint64_t at = 0, piece = 1; at < pieces.size(); at += piece, piece = piece * 7 % 5003)
        card.Rot(at, pieces.data() + at, std::min<std::uint64_t>(piece, pieces.size() - at));
    EXPECT_EQ(pieces, whole);
}

// The pattern k*131+7 gives varied bytes, so a flipped bit shows in the XOR whatever value it hit.
TEST(CardModelBitRot, KeepsWhatWasWrittenElsewhereAndIsOffByDefault) {
    constexpr std::uint64_t kPages = 16;
    Bytes written(kPages * kPage);
    for (std::uint64_t k = 0; k < written.size(); ++k)
        written[k] = static_cast<std::uint8_t>(k * 131 + 7);
    Bytes read = written;
    CardModel({.announcedBytes = read.size(), .bitRotEveryNthPage = 1})
        .Rot(0, read.data(), read.size());
    std::uint64_t flippedBits = 0;
    for (std::uint64_t k = 0; k < read.size(); ++k)
        flippedBits +=
            static_cast<std::uint64_t>(std::popcount<std::uint8_t>(read[k] ^ written[k]));
    // Rot on every page with kPages pages gives kPages flipped bits in all: one per page, even
    // where the bytes are not zero.
    EXPECT_EQ(flippedBits, kPages);

    Bytes unrotten = written;
    // Without bitRotEveryNthPage, Rot leaves the bytes unchanged.
    CardModel({.announcedBytes = unrotten.size()}).Rot(0, unrotten.data(), unrotten.size());
    EXPECT_EQ(unrotten, written);
}

}  // namespace
