#pragma once

// The DES tables of FIPS 46-3, kept as printed there (1-based bit numbers, S-boxes by row and column),
// and turned at compile time into the forms the algorithm runs on: selection tables of (byte, mask)
// pairs and S-box tables indexed directly by the 6-bit input group.

#include <array>
#include <cstddef>
#include <cstdint>

namespace wavepost::des {

// One selected bit: the byte it lives in and the one-bit mask within that byte.
struct BitRef
{
    uint8_t byte = 0;
    uint8_t mask = 0;
};

template<std::size_t N>
using SelectionTable = std::array<BitRef, N>;

// Bit 1 is the most significant bit of byte 0, bit 64 the least significant bit of byte 7.
constexpr BitRef bitRef(int bit)
{
    return {uint8_t((bit - 1) / 8), uint8_t(0x80 >> ((bit - 1) % 8))};
}

template<std::size_t N>
constexpr SelectionTable<N> toSelection(const std::array<uint8_t, N> &bits)
{
    SelectionTable<N> table{};
    for (std::size_t i = 0; i < N; ++i)
        table[i] = bitRef(bits[i]);
    return table;
}

namespace fips {

constexpr std::array<uint8_t, 64> ip = {
    58, 50, 42, 34, 26, 18, 10, 2,
    60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6,
    64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17,  9, 1,
    59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5,
    63, 55, 47, 39, 31, 23, 15, 7,
};

constexpr std::array<uint8_t, 64> ipInverse = {
    40, 8, 48, 16, 56, 24, 64, 32,
    39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30,
    37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28,
    35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26,
    33, 1, 41,  9, 49, 17, 57, 25,
};

constexpr std::array<uint8_t, 48> e = {
    32,  1,  2,  3,  4,  5,
     4,  5,  6,  7,  8,  9,
     8,  9, 10, 11, 12, 13,
    12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21,
    20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29,
    28, 29, 30, 31, 32,  1,
};

constexpr std::array<uint8_t, 32> p = {
    16,  7, 20, 21,
    29, 12, 28, 17,
     1, 15, 23, 26,
     5, 18, 31, 10,
     2,  8, 24, 14,
    32, 27,  3,  9,
    19, 13, 30,  6,
    22, 11,  4, 25,
};

// The first 28 entries give C, the last 28 give D.
constexpr std::array<uint8_t, 56> pc1 = {
    57, 49, 41, 33, 25, 17,  9,
     1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27,
    19, 11,  3, 60, 52, 44, 36,

    63, 55, 47, 39, 31, 23, 15,
     7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29,
    21, 13,  5, 28, 20, 12,  4,
};

constexpr std::array<uint8_t, 48> pc2 = {
    14, 17, 11, 24,  1,  5,
     3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8,
    16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32,
};

// Left rotations of C and D before rounds 1 to 16.
constexpr std::array<uint8_t, 16> shifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

using SBox = std::array<std::array<uint8_t, 16>, 4>;

constexpr std::array<SBox, 8> sBoxes = {{
    {{
        {14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7},
        { 0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8},
        { 4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0},
        {15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13},
    }},
    {{
        {15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10},
        { 3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5},
        { 0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15},
        {13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9},
    }},
    {{
        {10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8},
        {13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1},
        {13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7},
        { 1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12},
    }},
    {{
        { 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15},
        {13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9},
        {10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4},
        { 3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14},
    }},
    {{
        { 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9},
        {14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6},
        { 4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14},
        {11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3},
    }},
    {{
        {12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11},
        {10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8},
        { 9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6},
        { 4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13},
    }},
    {{
        { 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1},
        {13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6},
        { 1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2},
        { 6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12},
    }},
    {{
        {13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7},
        { 1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2},
        { 7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8},
        { 2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11},
    }},
}};

} // namespace fips

constexpr SelectionTable<64> ipTable = toSelection(fips::ip);
constexpr SelectionTable<64> ipInverseTable = toSelection(fips::ipInverse);
constexpr SelectionTable<48> eTable = toSelection(fips::e);     // over the 4-byte right half
constexpr SelectionTable<32> pTable = toSelection(fips::p);     // over the 4-byte S-box output
constexpr SelectionTable<48> pc2Table = toSelection(fips::pc2); // over the 7-byte Cn||Dn

// PC-1 with C and D each rotated left by the shifts of rounds 1..round, so that one selection from the
// key gives Cn||Dn of that round directly.
constexpr SelectionTable<56> roundKeySelection(int round)
{
    int rotation = 0;
    for (int n = 0; n < round; ++n)
        rotation += fips::shifts[n];
    std::array<uint8_t, 56> bits{};
    for (int i = 0; i < 28; ++i) {
        bits[i] = fips::pc1[(i + rotation) % 28];
        bits[28 + i] = fips::pc1[28 + (i + rotation) % 28];
    }
    return toSelection(bits);
}

// Index n - 1 holds the table of round n.
constexpr std::array<SelectionTable<56>, 16> roundKeyTables = [] {
    std::array<SelectionTable<56>, 16> tables{};
    for (int round = 1; round <= 16; ++round)
        tables[round - 1] = roundKeySelection(round);
    return tables;
}();

// Index b1..b6 (b1 most significant) holds the value at row b1b6, column b2b3b4b5. Boxes 1, 3, 5, 7
// (even indices here) put it in the high nibble, boxes 2, 4, 6, 8 in the low nibble, so two boxes
// combine into one output byte with a plain OR.
using SBoxTable = std::array<uint8_t, 64>;

constexpr std::array<SBoxTable, 8> sBoxTables = [] {
    std::array<SBoxTable, 8> tables{};
    for (int box = 0; box < 8; ++box) {
        for (int index = 0; index < 64; ++index) {
            const int row = ((index >> 4) & 0x2) | (index & 0x1);
            const int column = (index >> 1) & 0xF;
            const uint8_t value = fips::sBoxes[box][row][column];
            tables[box][index] = box % 2 == 0 ? uint8_t(value << 4) : value;
        }
    }
    return tables;
}();

// Compile-time checks on the transcription of the standard's tables.
namespace check {

template<std::size_t N>
constexpr bool isPermutationOf(const std::array<uint8_t, N> &bits, std::size_t first, std::size_t last)
{
    if (last - first + 1 != N)
        return false;
    for (std::size_t value = first; value <= last; ++value) {
        int seen = 0;
        for (uint8_t bit : bits)
            seen += bit == value;
        if (seen != 1)
            return false;
    }
    return true;
}

constexpr bool ipInverseUndoesIp()
{
    for (int i = 0; i < 64; ++i) {
        if (fips::ip[fips::ipInverse[i] - 1] != i + 1)
            return false;
    }
    return true;
}

constexpr bool pc1SkipsParityBits()
{
    for (uint8_t bit : fips::pc1) {
        if (bit % 8 == 0 || bit > 64)
            return false;
    }
    for (int bit = 1; bit <= 64; ++bit) {
        int seen = 0;
        for (uint8_t b : fips::pc1)
            seen += b == bit;
        if (seen != (bit % 8 == 0 ? 0 : 1))
            return false;
    }
    return true;
}

constexpr bool sBoxRowsArePermutations()
{
    for (const auto &box : fips::sBoxes) {
        for (const auto &row : box) {
            if (!isPermutationOf(row, 0, 15))
                return false;
        }
    }
    return true;
}

constexpr int totalShift()
{
    int total = 0;
    for (uint8_t s : fips::shifts)
        total += s;
    return total;
}

static_assert(isPermutationOf(fips::ip, 1, 64));
static_assert(ipInverseUndoesIp());
static_assert(isPermutationOf(fips::p, 1, 32));
static_assert(pc1SkipsParityBits());
static_assert(sBoxRowsArePermutations());
static_assert(totalShift() == 28, "after round 16 C and D are back where they started");
static_assert(ipTable[0].byte == 7 && ipTable[0].mask == 0x40, "IP starts with bit 58");

} // namespace check

} // namespace wavepost::des
