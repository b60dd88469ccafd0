#include "engine/core/codec/fibonacci.h"

#include "engine/core/codec/codec_cpu.h"
#include "engine/core/codec/codec_io.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

const uint16_t fibonacciNums[kFibonacciCount] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
int gFiboDecodeWidest = kFiboDecodeAvx512;

namespace {

// A code has at most kFibonacciCount terms plus its terminating bit.
constexpr int kMaxCodeBits = kFibonacciCount + 1;
// The encoder pads its last byte with fewer than 8 zero bits.
constexpr int kMaxFillBits = 7;
// Fewer held input bits than this and more input is read first.
constexpr uint64_t kRefillBits = 512;

// The code of byte b as a value of `bitCount` bits, entry 0's bit lowest.
uint32_t fiboCode(int b, int& bitCount)
{
    int v = b + 1;
    uint32_t code = 0;
    int largest = -1;
    for (int i = kFibonacciCount - 1; i >= 0; --i) {
        if (fibonacciNums[i] <= v) {
            v -= fibonacciNums[i];
            code |= 1u << i;
            if (largest < 0)
                largest = i;
        }
    }
    code |= 1u << (largest + 1);
    bitCount = largest + 2;
    return code;
}

// The byte of every run of up to kFibonacciCount terms, entry 0's bit
// lowest, as the sum of the terms less one: one lookup for a whole code's
// terms. Sums above 256, and no terms at all, give values above 255.
struct SFiboBytes {
    uint16_t byte[1 << kFibonacciCount];
    SFiboBytes()
    {
        for (unsigned terms = 0; terms < (1u << kFibonacciCount); ++terms) {
            unsigned total = 0;
            for (int k = 0; k < kFibonacciCount; ++k)
                if (terms & (1u << k))
                    total += fibonacciNums[k];
            byte[terms] = static_cast<uint16_t>(total - 1);
        }
    }
};
const SFiboBytes kFiboBytes;

// Bits of a window that codes may end in: a window is read from any bit of
// its first byte, so 57 bits of it are always input bits.
constexpr int kWindowBits = 56;
// Most codes that end in one window, and in one 64-bit word: every code
// takes at least two bits.
constexpr int kMaxWindowCodes = kWindowBits / 2;
constexpr int kMaxWordCodes = 64 / 2;

// The 64 bits from p on, its first byte lowest.
inline uint64_t loadBits(const uint8_t* p)
{
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    return x;
}

// The loop of decodeWindows, built once for each instruction set it is
// dispatched on.
__attribute__((always_inline)) inline int decodeWindowsWith(const uint8_t* src, uint64_t& bitPos, uint64_t endBit,
                                                            uint8_t* dst, int room)
{
    uint8_t* d = dst;
    uint64_t pos = bitPos;
    while (pos < endBit && room >= kMaxWindowCodes) {
        const uint64_t x = loadBits(src + (pos >> 3)) >> (pos & 7);
        // A code ends at its first two 1 bits in a row. The window starts at
        // a code's first bit, and a run of 1 bits begins either there or
        // after a 0 inside a code, so every run's first bit opens a code or
        // is one of its terms: the run's second, fourth, sixth... bits are
        // code ends. Adding the runs that begin on even bits carries through
        // them and leaves their bits marked in x & ~sum.
        const uint64_t starts = x & ~(x << 1);
        const uint64_t sum = x + (starts & 0x5555555555555555ull);
        const uint64_t evenRuns = x & ~sum;
        const uint64_t oddRuns = x & sum;
        uint64_t ends = (evenRuns & 0xAAAAAAAAAAAAAAAAull) | (oddRuns & 0x5555555555555555ull);
        uint64_t limit = endBit - pos;
        if (limit > kWindowBits)
            limit = kWindowBits;
        ends &= (1ull << limit) - 1;
        if (ends == 0)
            break;
        const int used = 64 - __builtin_clzll(ends);
        // Every code must end within kMaxCodeBits of its first bit: `near`
        // marks the bits with an end at most kMaxCodeBits - 1 above them.
        // A longer code is left to the bit-by-bit steps, which fail it; so
        // every code decoded below has at most kFibonacciCount terms.
        uint64_t near = ends | (ends >> 1);
        near |= near >> 2;
        near |= near >> 4;
        near |= near >> (kMaxCodeBits - 8);
        const uint64_t firsts = ((ends << 1) | 1) & ((1ull << used) - 1);
        if ((firsts & ~near) != 0)
            break;
        uint8_t* o = d;
        int first = 0;
        // Sums above 256 show as values above 0xFF.
        unsigned bad = 0;
        do {
            const int last = __builtin_ctzll(ends);
            ends &= ends - 1;
            // The terms are the bits before the terminator.
            const unsigned value = kFiboBytes.byte[(x >> first) & ((1ull << (last - first)) - 1)];
            bad |= value;
            *o++ = static_cast<uint8_t>(value);
            first = last + 1;
        } while (ends != 0);
        if (bad > 0xFF)
            break;
        room -= static_cast<int>(o - d);
        d = o;
        pos += used;
    }
    bitPos = pos;
    return static_cast<int>(d - dst);
}

int decodeWindowsPortable(const uint8_t* src, uint64_t& bitPos, uint64_t endBit, uint8_t* dst, int room)
{
    return decodeWindowsWith(src, bitPos, endBit, dst, room);
}

#if defined(__x86_64__)
__attribute__((target("bmi,bmi2"))) int decodeWindowsBmi2(const uint8_t* src, uint64_t& bitPos, uint64_t endBit,
                                                          uint8_t* dst, int room)
{
    return decodeWindowsWith(src, bitPos, endBit, dst, room);
}

// The vector decoder's tables: a code's value (b + 1) is the sum of the
// values of its terms 0..5 and its terms 6..11, one 64-entry table each.
struct alignas(64) SFiboHalfSums {
    uint16_t low[64];
    uint16_t high[64];
    SFiboHalfSums()
    {
        for (unsigned bits = 0; bits < 64; ++bits) {
            unsigned lowSum = 0;
            unsigned highSum = 0;
            for (int k = 0; k < 6; ++k) {
                if (bits & (1u << k)) {
                    lowSum += fibonacciNums[k];
                    highSum += fibonacciNums[k + 6];
                }
            }
            low[bits] = static_cast<uint16_t>(lowSum);
            high[bits] = static_cast<uint16_t>(highSum);
        }
    }
};
const SFiboHalfSums kFiboHalfSums;

// Input words one vector decode scans at most.
constexpr int kVectorWords = 64;

// GCC 12 takes the undefined upper halves its AVX-512 intrinsics start
// from for uninitialized values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// decodeWindows with AVX-512: the code ends of many input words are found
// first (a run of 1 bits only needs to know how the previous word ended),
// their bit positions packed into a list, and then 32 codes at a time are
// gathered, summed with two table permutes and checked.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt"))) int
decodeWindowsAvx512(const uint8_t* src, uint64_t& bitPos, uint64_t endBit, uint8_t* dst, int room)
{
    if (bitPos >= endBit)
        return 0;
    // Bit positions count from the start of bitPos's byte; ends[0] is the
    // bit before the first code (0xFFFF for none), ends[1..n] the code ends.
    const uint8_t* base = src + (bitPos >> 3);
    const uint64_t limit = endBit - (bitPos & ~7ull);
    const int start = static_cast<int>(bitPos & 7);
    int words = static_cast<int>((limit + 63) / 64);
    if (words > room / kMaxWordCodes)
        words = room / kMaxWordCodes;
    if (words > kVectorWords)
        words = kVectorWords;
    if (words <= 0)
        return 0;
    // Up to kMaxWordCodes ends a word, and a whole vector stored past the
    // last.
    alignas(64) uint16_t ends[1 + kVectorWords * kMaxWordCodes + 32];
    ends[0] = static_cast<uint16_t>(start - 1);
    int n = 0;
    uint64_t carryOne = 0;
    uint64_t carryEnd = 0;
    const __m512i lanes = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                           12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    for (int w = 0; w < words; ++w) {
        uint64_t x = loadBits(base + w * 8);
        if (w == 0)
            x &= ~0ull << start;
        const uint64_t left = limit - static_cast<uint64_t>(w) * 64;
        if (left < 64)
            x &= (1ull << left) - 1;
        // As in decodeWindowsWith; a run going on from the previous word
        // counts as begun on an even bit when that word ended in a code end.
        const uint64_t starts = x & ~((x << 1) | carryOne);
        const uint64_t sum = x + (starts & 0x5555555555555555ull) + carryEnd;
        const uint64_t wordEnds = (x & ~sum & 0xAAAAAAAAAAAAAAAAull) | (x & sum & 0x5555555555555555ull);
        carryOne = x >> 63;
        carryEnd = wordEnds >> 63;
        const __m512i at = _mm512_add_epi16(lanes, _mm512_set1_epi16(static_cast<int16_t>(w * 64)));
        const __mmask32 lowEnds = static_cast<__mmask32>(wordEnds);
        const __mmask32 highEnds = static_cast<__mmask32>(wordEnds >> 32);
        _mm512_storeu_si512(ends + 1 + n, _mm512_maskz_compress_epi16(lowEnds, at));
        n += __builtin_popcount(lowEnds);
        _mm512_storeu_si512(ends + 1 + n,
                            _mm512_maskz_compress_epi16(highEnds, _mm512_add_epi16(at, _mm512_set1_epi16(32))));
        n += __builtin_popcount(highEnds);
    }
    const __m512i lowSums0 = _mm512_load_si512(kFiboHalfSums.low);
    const __m512i lowSums1 = _mm512_load_si512(kFiboHalfSums.low + 32);
    const __m512i highSums0 = _mm512_load_si512(kFiboHalfSums.high);
    const __m512i highSums1 = _mm512_load_si512(kFiboHalfSums.high + 32);
    const __m512i one = _mm512_set1_epi16(1);
    int done = 0;
    while (done < n) {
        const int count = n - done < 32 ? n - done : 32;
        const __mmask32 live = static_cast<__mmask32>(_bzhi_u32(~0u, static_cast<unsigned>(count)));
        const __m512i last = _mm512_maskz_loadu_epi16(live, ends + 1 + done);
        const __m512i first = _mm512_add_epi16(_mm512_maskz_loadu_epi16(live, ends + done), one);
        const __m512i terms = _mm512_sub_epi16(last, first);
        // Each code's bits from the 32-bit word at its first bit's byte: a
        // code of at most 12 terms lies within it.
        const __m512i lowFirst = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(first));
        const __m512i highFirst = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(first, 1));
        const __m512i lowWords = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), static_cast<__mmask16>(live),
                                                             _mm512_srli_epi32(lowFirst, 3), base, 1);
        const __m512i highWords = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(),
                                                              static_cast<__mmask16>(live >> 16),
                                                              _mm512_srli_epi32(highFirst, 3), base, 1);
        const __m512i seven = _mm512_set1_epi32(7);
        const __m512i lowBits = _mm512_srlv_epi32(lowWords, _mm512_and_si512(lowFirst, seven));
        const __m512i highBits = _mm512_srlv_epi32(highWords, _mm512_and_si512(highFirst, seven));
        const __m512i packed = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(lowBits)),
                                                  _mm512_cvtepi32_epi16(highBits), 1);
        const __m512i mask = _mm512_sub_epi16(_mm512_sllv_epi16(one, terms), one);
        const __m512i value = _mm512_and_si512(packed, mask);
        const __m512i sums = _mm512_add_epi16(_mm512_permutex2var_epi16(lowSums0, value, lowSums1),
                                              _mm512_permutex2var_epi16(highSums0, _mm512_srli_epi16(value, 6),
                                                                        highSums1));
        const __mmask32 bad = live & (_mm512_cmpgt_epu16_mask(terms, _mm512_set1_epi16(kFibonacciCount)) |
                                      _mm512_cmpgt_epu16_mask(sums, _mm512_set1_epi16(256)));
        const __mmask32 good = bad ? static_cast<__mmask32>(_bzhi_u32(~0u, __builtin_ctz(bad))) : live;
        _mm256_mask_storeu_epi8(dst + done, good, _mm512_cvtepi16_epi8(_mm512_sub_epi16(sums, one)));
        if (bad) {
            done += __builtin_ctz(bad);
            break;
        }
        done += count;
    }
    if (done > 0)
        bitPos = (bitPos & ~7ull) + ends[done] + 1;
    return done;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool hasAvx512()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
               __builtin_cpu_supports("bmi2") &&
               __builtin_cpu_supports("popcnt");
    }();
    return has;
}

#endif

// Decodes whole codes that end before bit `endBit` of src, from bit
// `bitPos` (a code's first bit), into dst, never more than `room` bytes;
// bitPos follows. Stops at the latest before a bad code or one not wholly
// there, which the bit-by-bit steps then take. src must be readable for 8
// bytes from every byte that holds a bit before endBit. Returns the bytes
// written (bytes of dst past them may have been written over).
int decodeWindows(const uint8_t* src, uint64_t& bitPos, uint64_t endBit, uint8_t* dst, int room)
{
#if defined(__x86_64__)
    if (gFiboDecodeWidest >= kFiboDecodeAvx512 && hasAvx512())
        return decodeWindowsAvx512(src, bitPos, endBit, dst, room);
    if (gFiboDecodeWidest >= kFiboDecodeBmi2 && codecCpuHasBmi2())
        return decodeWindowsBmi2(src, bitPos, endBit, dst, room);
#endif
    return decodeWindowsPortable(src, bitPos, endBit, dst, room);
}

} // namespace

int CFiboCompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int c = in.peek();
        if (c == -1)
            return 1;
        if (c < 0)
            return 0;
        int n;
        uint32_t code = fiboCode(c, n);
        int r = bits.put(n, code, out);
        if (r == -1)
            return 2;
        if (r == -3)
            return 0;
        if (in.getChar() != c)
            GTFO("Hell froze - peek and getChar returned different values");
        if (r == -2)
            return 2;
    }
}

int CFiboCompress::end(COutStream& out)
{
    return bits.flush(out);
}

void CFiboDecompress::start()
{
    code = 0;
    codeBits = 0;
    waiting = -1;
    fastBitPos = 0;
    runCount = 0;
    runDone = 0;
    heldBit = 0;
    heldEnd = 0;
    // Words loaded near the end of the held input take in bytes past it;
    // their bits are never used, but they are always defined.
    std::memset(held, 0, sizeof held);
}

int CFiboDecompress::writeWaiting(COutStream& out)
{
    int r = writeHeldBytes(out, run, runDone, runCount);
    if (r != 1)
        return r;
    return writeHeldByte(out, waiting);
}

int CFiboDecompress::addBit(int bit)
{
    code = (code << 1) | static_cast<uint32_t>(bit);
    ++codeBits;
    if (codeBits >= 2 && (code & 3) == 3) {
        // Terms in reading order: the first bit read is entry 0; the newest
        // bit is the terminator.
        int sum = 0;
        for (int k = 0; k < codeBits - 1; ++k) {
            if (code & (1u << (codeBits - 1 - k)))
                sum += fibonacciNums[k];
        }
        code = 0;
        codeBits = 0;
        if (sum < 1 || sum > 256)
            return -2;
        return sum - 1;
    }
    if (codeBits >= kMaxCodeBits)
        return -2;
    return -1;
}

int CFiboDecompress::nextHeldBit()
{
    int bit = (held[heldBit >> 3] >> (heldBit & 7)) & 1;
    ++heldBit;
    return bit;
}

int CFiboDecompress::readInput(CInStream& in)
{
    int start = heldBit >> 3;
    if (start > 0) {
        std::memmove(held, held + start, heldEnd - start);
        heldEnd -= start;
        heldBit &= 7;
    }
    int got = in.read(held + heldEnd, kHeldSize - heldEnd);
    if (got > 0)
        heldEnd += got;
    return got;
}

int CFiboDecompress::convertData(CInStream& in, COutStream& out)
{
    // The input's end for this call: -1 at its end, below that an error.
    int inputEnd = 0;
    for (;;) {
        int r = writeWaiting(out);
        if (r != 1)
            return r;
        const uint64_t heldBits = static_cast<uint64_t>(heldEnd) * 8;
        if (inputEnd == 0 && heldBits - heldBit < kRefillBits) {
            int got = readInput(in);
            if (got <= 0)
                inputEnd = got < -1 ? got : -1;
            continue;
        }
        if (codeBits == 0) {
            uint64_t pos = heldBit;
            static_assert(kRunSize >= kMaxWindowCodes && kRunSize >= kMaxWordCodes,
                          "the run takes a step's codes");
            runCount = decodeWindows(held, pos, static_cast<uint64_t>(heldEnd) * 8, run, kRunSize);
            heldBit = static_cast<int>(pos);
            if (runCount > 0)
                continue;
        }
        // One bit at a time up to the end of a code; the input's end or
        // error once every held bit is used.
        if (static_cast<uint64_t>(heldBit) == heldBits)
            return inputEnd == -1 ? 1 : 0;
        int b = addBit(nextHeldBit());
        if (b == -2)
            return 0;
        if (b >= 0)
            waiting = b;
    }
}

int CFiboDecompress::end(COutStream& out)
{
    int r = writeWaiting(out);
    if (r != 1)
        return r;
    // Whatever convertData left is a code not finished; held input bits
    // count too, should the input not have been read to its end.
    int bitsLeft = codeBits + heldEnd * 8 - heldBit;
    if (code != 0 || bitsLeft > kMaxFillBits)
        return 0;
    while (heldBit < heldEnd * 8)
        if (nextHeldBit() != 0)
            return 0;
    return 1;
}

int CFiboDecompress::convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, bool doEnd)
{
    const uint8_t* src = static_cast<const uint8_t*>(in);
    uint8_t* dst = static_cast<uint8_t*>(out);
    int space = outSize;
    int byteIndex = 0;
    int bit = fastBitPos;
    int result = 1;
    // A byte decoded when the output was full waits for the next call.
    if (waiting >= 0) {
        if (space == 0)
            return 2;
        *dst++ = static_cast<uint8_t>(waiting);
        --space;
        waiting = -1;
    }
    // The wide loads read 8 bytes from any byte that holds a code's bit.
    const uint64_t wideEnd = inSize > 7 ? static_cast<uint64_t>(inSize - 7) * 8 : 0;
    while (result == 1 && byteIndex < inSize) {
        if (codeBits == 0) {
            uint64_t pos = static_cast<uint64_t>(byteIndex) * 8 + bit;
            if (pos < wideEnd) {
                int got = decodeWindows(src, pos, wideEnd, dst, space);
                dst += got;
                space -= got;
                byteIndex = static_cast<int>(pos >> 3);
                bit = static_cast<int>(pos & 7);
            }
        }
        int b = addBit((src[byteIndex] >> bit) & 1);
        if (++bit == 8) {
            ++byteIndex;
            bit = 0;
        }
        if (b == -2) {
            result = 0;
        } else if (b >= 0) {
            if (space == 0) {
                // Keep the byte and the unread bits of this input byte so
                // that the next call resumes exactly here.
                waiting = b;
                result = 2;
            } else {
                *dst++ = static_cast<uint8_t>(b);
                --space;
            }
        }
    }
    fastBitPos = (result == 2) ? bit : 0;
    if (space < 0)
        GTFO("CFiboDecompress::convertBufferToBuffer decompressed %d too many bytes", -space);
    if (result == 1 && doEnd && (code != 0 || codeBits > kMaxFillBits))
        result = 0;
    inSize -= byteIndex;
    outSize = space;
    return result;
}
