#include "cipher/sealbox32.h"
#include "cipher/des_tables.h"

// Table-driven DES over 8-byte blocks. Everything lives on the stack: no state, no allocation, so both
// exports are reentrant.

namespace wavepost::des {
namespace {

// Packs the source bits named by the table into dst, most significant bit first.
template<std::size_t N>
void select(const SelectionTable<N> &table, const uint8_t *src, uint8_t *dst)
{
    static_assert(N % 8 == 0, "selections fill whole bytes");
    for (std::size_t byte = 0; byte < N / 8; ++byte) {
        uint8_t value = 0;
        for (std::size_t bit = 0; bit < 8; ++bit) {
            const BitRef &ref = table[byte * 8 + bit];
            value = uint8_t(value << 1) | ((src[ref.byte] & ref.mask) ? 1 : 0);
        }
        dst[byte] = value;
    }
}

// Kn for round 1..16, from the key itself: the schedule is recomputed, never cached.
void roundKey(int round, const uint8_t *key, uint8_t k[6])
{
    uint8_t cd[7];
    select(roundKeyTables[round - 1], key, cd);
    select(pc2Table, cd, k);
}

// f(R, K) of the standard.
void feistel(const uint8_t r[4], const uint8_t k[6], uint8_t out[4])
{
    // The seventh byte keeps the two-byte read of the last group inside the array.
    uint8_t scratch[7] = {};
    uint8_t substituted[4] = {};
    select(eTable, r, scratch);
    for (int i = 0; i < 6; ++i)
        scratch[i] ^= k[i];
    for (int box = 0; box < 8; ++box) {
        const int offset = 6 * box;
        const int shift = offset % 8;
        const unsigned pair = scratch[offset / 8] * 256u + scratch[offset / 8 + 1];
        const unsigned group = (pair & (0xFC00u >> shift)) >> (10 - shift);
        substituted[box / 2] |= sBoxTables[box][group];
    }
    select(pTable, substituted, out);
}

void encipherBlock(const uint8_t *key, const uint8_t *input, uint8_t *output)
{
    uint8_t work[8];
    select(ipTable, input, work);
    uint8_t *l = work;
    uint8_t *r = work + 4;
    for (int round = 1; round <= 16; ++round) {
        uint8_t k[6];
        uint8_t f[4];
        roundKey(round, key, k);
        feistel(r, k, f);
        for (int i = 0; i < 4; ++i) {
            const uint8_t newR = l[i] ^ f[i];
            l[i] = r[i];
            r[i] = newR;
        }
    }
    const uint8_t preOutput[8] = {r[0], r[1], r[2], r[3], l[0], l[1], l[2], l[3]};
    select(ipInverseTable, preOutput, output);
}

void decipherBlock(const uint8_t *key, const uint8_t *input, uint8_t *output)
{
    uint8_t permuted[8];
    select(ipTable, input, permuted);
    // The enciphering ended with R16||L16; swapping back gives (A, B) = (L16, R16).
    uint8_t work[8] = {permuted[4], permuted[5], permuted[6], permuted[7],
                       permuted[0], permuted[1], permuted[2], permuted[3]};
    uint8_t *a = work;
    uint8_t *b = work + 4;
    for (int round = 16; round >= 1; --round) {
        uint8_t k[6];
        uint8_t f[4];
        roundKey(round, key, k);
        feistel(a, k, f);
        for (int i = 0; i < 4; ++i) {
            const uint8_t newA = b[i] ^ f[i];
            b[i] = a[i];
            a[i] = newA;
        }
    }
    select(ipInverseTable, work, output);
}

// Each block is read whole into a local work block before its output is written, so in place is safe.
void forEachBlock(void (*process)(const uint8_t *, const uint8_t *, uint8_t *), const uint8_t *key,
                  const uint8_t *input, uint8_t *output, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        process(key, input + std::size_t(i) * 8, output + std::size_t(i) * 8);
}

} // namespace
} // namespace wavepost::des

extern "C" {

SEALBOX32_API int32_t SEALBOX32_CALL DesEnCrypt(const uint8_t *key, const uint8_t *input, uint8_t *output,
                                                uint32_t count)
{
    wavepost::des::forEachBlock(wavepost::des::encipherBlock, key, input, output, count);
    return 0;
}

SEALBOX32_API int32_t SEALBOX32_CALL DesDeCrypt(const uint8_t *key, const uint8_t *input, uint8_t *output,
                                                uint32_t count)
{
    wavepost::des::forEachBlock(wavepost::des::decipherBlock, key, input, output, count);
    return 0;
}

} // extern "C"
