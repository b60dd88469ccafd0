#include "engine/core/codec/movetofront.h"

#include "engine/core/codec/codec_io.h"
#include "engine/file/qmstream.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VADIV_MTF_SHUFFLE 1
#endif

namespace {

void resetTable(uint8_t* table)
{
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i);
}

void moveToFront(uint8_t* table, int position)
{
    uint8_t value = table[position];
    std::memmove(table + 1, table, position);
    table[0] = value;
}

// Replaces each position in bytes[0 .. n) by the table's byte there,
// moving it to the front: positions are mostly small after the block sort,
// so the shift goes by hand.
void unMoveBytes(uint8_t* table, uint8_t* bytes, int n)
{
    for (int i = 0; i < n; ++i) {
        int position = bytes[i];
        uint8_t value = table[position];
        for (int j = position; j > 0; --j)
            table[j] = table[j - 1];
        table[0] = value;
        bytes[i] = value;
    }
}

#ifdef VADIV_MTF_SHUFFLE
// The table's first 32 bytes stay in two registers, where a move from
// position p < 16 is one byte shuffle (byte p first, bytes 0 .. p - 1 one
// place on, the rest where they are) and a move from 16 .. 31 a shuffle of
// the second register and a byte carried over between the two. Deeper
// positions (a few in a thousand after the block sort) move the rest of
// the table in memory.
struct SFrontShuffles {
    alignas(16) uint8_t control[16][16];
    constexpr SFrontShuffles() : control{}
    {
        for (int p = 0; p < 16; ++p)
            for (int j = 0; j < 16; ++j)
                control[p][j] = static_cast<uint8_t>(j == 0 ? p : j <= p ? j - 1 : j);
    }
};
constexpr SFrontShuffles kFrontShuffles;

__attribute__((target("ssse3"))) void unMoveBytesShuffled(uint8_t* table, uint8_t* bytes, int n)
{
    __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
    __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16));
    uint8_t* rest = table + 32;  // table[32 .. 255], kept in memory
    const __m128i firstByte = _mm_cvtsi32_si128(0xFF);
    auto control = [](unsigned int p) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(kFrontShuffles.control[p]));
    };
    // Unrolled, the loop's own steps weigh less against the one shuffle
    // most bytes take.
#pragma GCC unroll 4
    for (int i = 0; i < n; ++i) {
        const unsigned int position = bytes[i];
        // Laid out for the common move, from the first 16 places, to fall
        // through: a taken jump there and back costs it more than the
        // shuffle itself.
        if (__builtin_expect(position < 16, 1)) {
            head = _mm_shuffle_epi8(head, control(position));
        } else if (__builtin_expect(position < 32, 1)) {
            // The byte comes first in the second register, whose first
            // place then takes the head's last byte.
            const __m128i moved = _mm_shuffle_epi8(second, control(position - 16));
            second = _mm_or_si128(_mm_andnot_si128(firstByte, moved), _mm_srli_si128(head, 15));
            head = _mm_alignr_epi8(head, _mm_slli_si128(moved, 15), 15);
        } else {
            const unsigned int deep = position - 32;
            const uint8_t value = rest[deep];
            std::memmove(rest + 1, rest, deep);
            rest[0] = static_cast<uint8_t>(_mm_extract_epi16(second, 7) >> 8);
            second = _mm_alignr_epi8(second, head, 15);
            head = _mm_or_si128(_mm_slli_si128(head, 1), _mm_cvtsi32_si128(value));
        }
        bytes[i] = static_cast<uint8_t>(_mm_cvtsi128_si32(head));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(table), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(table + 16), second);
}

// With byte permutes over 64 lanes one register holds the table's first
// 56 bytes in lanes 8 .. 63 and the last 8 bytes made in lanes 0 .. 7. A
// move from position p < 56 is one permute (control row p): lane 8 takes
// lane 8 + p, lanes 9 .. 8 + p take the lane below, the bytes made move
// down one lane and lane 7 takes the moved byte. Permutes compose, so the
// rows of 8 positions are combined among themselves, off the register's
// chain, and the register takes one permute per 8 bytes, which leaves
// them made in lanes 0 .. 7. A group with a position of 56 or more (a few
// in a hundred after the block sort) goes one move at a time, the deep
// ones moving the rest of the table in memory.
constexpr int kPermuteFront = 56;
constexpr int kPermuteMade = 64 - kPermuteFront;

struct SFrontPermutes {
    alignas(64) uint8_t control[kPermuteFront][64];
    alignas(64) uint8_t fromTable[64];  // lane 8 + x takes table byte x
    alignas(64) uint8_t toTable[64];    // lane x takes lane 8 + x
    constexpr SFrontPermutes() : control{}, fromTable{}, toTable{}
    {
        for (int p = 0; p < kPermuteFront; ++p) {
            for (int j = 0; j < 64; ++j) {
                const int front = j - kPermuteMade;
                int from = j;
                if (j < kPermuteMade - 1)
                    from = j + 1;
                else if (j == kPermuteMade - 1 || front == 0)
                    from = kPermuteMade + p;
                else if (front <= p)
                    from = j - 1;
                control[p][j] = static_cast<uint8_t>(from);
            }
        }
        for (int j = 0; j < 64; ++j) {
            fromTable[j] = static_cast<uint8_t>(j < kPermuteMade ? 0 : j - kPermuteMade);
            toTable[j] = static_cast<uint8_t>(j < kPermuteFront ? j + kPermuteMade : 0);
        }
    }
};
constexpr SFrontPermutes kFrontPermutes;

#define VADIV_MTF_PERMUTE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The permute and extract intrinsics start from a deliberately undefined
// register, which some compilers take for an uninitialized read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

VADIV_MTF_PERMUTE_TARGET inline __m512i permuteRow(unsigned int p)
{
    return _mm512_load_si512(kFrontPermutes.control[p]);
}

// Either row applied after the other.
VADIV_MTF_PERMUTE_TARGET inline __m512i thenRow(__m512i first, __m512i second)
{
    return _mm512_permutexvar_epi8(second, first);
}

// One move, from any position.
VADIV_MTF_PERMUTE_TARGET inline __m512i moveOne(__m512i state, uint8_t* rest, unsigned int position)
{
    if (position < static_cast<unsigned int>(kPermuteFront))
        return _mm512_permutexvar_epi8(permuteRow(position), state);
    // The front's last byte goes first in the rest; the deep byte is both
    // the front's first and the newest made.
    const unsigned int deep = position - kPermuteFront;
    const uint8_t value = rest[deep];
    std::memmove(rest + 1, rest, deep);
    rest[0] = static_cast<uint8_t>(_mm_extract_epi8(_mm512_extracti32x4_epi32(state, 3), 15));
    state = _mm512_permutexvar_epi8(permuteRow(kPermuteFront - 1), state);
    return _mm512_mask_set1_epi8(state, __mmask64(3) << (kPermuteMade - 1), static_cast<char>(value));
}

VADIV_MTF_PERMUTE_TARGET void unMoveBytesPermuted(uint8_t* table, uint8_t* bytes, int n)
{
    static_assert(kPermuteMade == 8, "a group is one 64-bit word");
    __m512i state = _mm512_permutexvar_epi8(_mm512_load_si512(kFrontPermutes.fromTable), _mm512_loadu_si512(table));
    uint8_t* rest = table + kPermuteFront;  // table[56 .. 255], kept in memory
    int i = 0;
    for (; i + kPermuteMade <= n; i += kPermuteMade) {
        uint8_t* group = bytes + i;
        uint64_t word;
        std::memcpy(&word, group, 8);
        // Adding 128 - 56 to each byte sets its top bit from 56 up; a
        // carry out of a byte only follows a byte that is itself deep.
        if (__builtin_expect((((word + 0x4848484848484848ull) | word) & 0x8080808080808080ull) == 0, 1)) {
            const __m512i r01 = thenRow(permuteRow(group[0]), permuteRow(group[1]));
            const __m512i r23 = thenRow(permuteRow(group[2]), permuteRow(group[3]));
            const __m512i r45 = thenRow(permuteRow(group[4]), permuteRow(group[5]));
            const __m512i r67 = thenRow(permuteRow(group[6]), permuteRow(group[7]));
            const __m512i all = thenRow(thenRow(r01, r23), thenRow(r45, r67));
            state = _mm512_permutexvar_epi8(all, state);
        } else {
            for (int k = 0; k < kPermuteMade; ++k)
                state = moveOne(state, rest, group[k]);
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(group), _mm512_castsi512_si128(state));
    }
    for (; i < n; ++i) {
        state = moveOne(state, rest, bytes[i]);
        bytes[i] = static_cast<uint8_t>(_mm_extract_epi8(_mm512_castsi512_si128(state), kPermuteMade - 1));
    }
    const __m512i front = _mm512_permutexvar_epi8(_mm512_load_si512(kFrontPermutes.toTable), state);
    _mm512_mask_storeu_epi8(table, (__mmask64(1) << kPermuteFront) - 1, front);
}
#pragma GCC diagnostic pop

bool hasByteShuffle()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

bool hasBytePermute()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
               __builtin_cpu_supports("avx512vbmi") != 0;
    }();
    return has;
}
#endif

EUnMoveWay fastestUnMove()
{
    static const EUnMoveWay way = unMoveAvailable(kUnMove_Permute)   ? kUnMove_Permute
                                  : unMoveAvailable(kUnMove_Shuffle) ? kUnMove_Shuffle
                                                                     : kUnMove_Plain;
    return way;
}

} // namespace

bool unMoveAvailable(EUnMoveWay way)
{
    switch (way) {
#ifdef VADIV_MTF_SHUFFLE
    case kUnMove_Permute:
        return hasBytePermute();
    case kUnMove_Shuffle:
        return hasByteShuffle();
#endif
    case kUnMove_Plain:
        return true;
    default:
        return false;
    }
}

void unMoveToFrontBytes(EUnMoveWay way, uint8_t* table, uint8_t* bytes, int n)
{
#ifdef VADIV_MTF_SHUFFLE
    if (way == kUnMove_Permute && hasBytePermute()) {
        unMoveBytesPermuted(table, bytes, n);
        return;
    }
    if (way == kUnMove_Shuffle && hasByteShuffle()) {
        unMoveBytesShuffled(table, bytes, n);
        return;
    }
#endif
    unMoveBytes(table, bytes, n);
}

void CMoveToFront::start()
{
    resetTable(table);
}

int CMoveToFront::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int c = in.peek();
        if (c == -1)
            return 1;
        if (c < 0)
            return 0;
        int position = static_cast<int>(static_cast<const uint8_t*>(std::memchr(table, c, 256)) - table);
        int r = out.putChar(static_cast<unsigned char>(position));
        if (r == -1)
            return 2;
        if (r != 0)
            return 0;
        in.getChar();
        moveToFront(table, position);
    }
}

void CUnMoveToFront::start()
{
    resetTable(table);
    heldStart = heldEnd = 0;
}

int CUnMoveToFront::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int r = end(out);
        if (r != 1)
            return r;
        int got = in.read(held, kHeldSize);
        if (got == -1 || got == 0)
            return 1;
        if (got < 0)
            return 0;
        unMoveToFrontBytes(fastestUnMove(), table, held, got);
        heldEnd = got;
    }
}

int CUnMoveToFront::end(COutStream& out)
{
    return writeHeldBytes(out, held, heldStart, heldEnd);
}
