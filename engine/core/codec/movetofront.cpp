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
        if (position < 16) {
            head = _mm_shuffle_epi8(head, control(position));
        } else if (position < 32) {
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

bool hasByteShuffle()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}
#endif

} // namespace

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
#ifdef VADIV_MTF_SHUFFLE
        if (hasByteShuffle())
            unMoveBytesShuffled(table, held, got);
        else
#endif
            unMoveBytes(table, held, got);
        heldEnd = got;
    }
}

int CUnMoveToFront::end(COutStream& out)
{
    return writeHeldBytes(out, held, heldStart, heldEnd);
}
