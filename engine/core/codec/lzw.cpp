#include "engine/core/codec/lzw.h"

#include "engine/core/codec/codec_heap.h"
#include "engine/core/codec/codec_io.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

#include <cstring>

namespace {
// The encoder pads its last byte with fewer than 8 zero bits.
constexpr int kMaxFillBits = 7;
} // namespace

// ---------------------------------------------------------------------------
// Dictionary

void CLZWDictionary::init(int maxCount, int initWidth, bool decoding)
{
    const bool sameTable = decoding ? words != nullptr : entries != nullptr;
    if (!sameTable || maxCount != maxEntries) {
        kill();
        if (decoding) {
            words = static_cast<SLZWWord*>(
                codecAlloc(maxCount * static_cast<int>(sizeof(SLZWWord) + sizeof(uint16_t))));
            prefixes = words ? reinterpret_cast<uint16_t*>(words + maxCount) : nullptr;
        } else {
            entries = static_cast<SLZWEntry*>(codecAlloc(maxCount * static_cast<int>(sizeof(SLZWEntry))));
        }
        if (!words && !entries)
            GTFO("CLZWDictionary::init - out of memory");
        maxEntries = maxCount;
    }
    initialWidth = initWidth;
    reset();
}

void CLZWDictionary::kill()
{
    codecFree(entries);
    codecFree(words);
    entries = nullptr;
    words = nullptr;
    prefixes = nullptr;
    maxEntries = 0;
}

void CLZWDictionary::reset()
{
    count = 1 << initialWidth;
    width = initialWidth;
    for (int i = 0; i < count; ++i) {
        if (entries)
            entries[i] = {i, -1, -1, -1};
        if (words) {
            words[i] = {0, 1, static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
            prefixes[i] = 0xFFFF;
        }
    }
}

bool CLZWDictionary::add(unsigned int value, int prefix, uint32_t pos)
{
    if (count >= maxEntries) {
        reset();
        return true;
    }
    if ((count & (count - 1)) == 0)
        ++width;
    if (entries) {
        SLZWEntry& e = entries[count];
        e.value = static_cast<int32_t>(value);
        e.prefix = prefix;
        e.child = -1;
        e.sibling = entries[prefix].child;
        entries[prefix].child = count;
    }
    if (words) {
        words[count] = {pos, static_cast<uint16_t>(words[prefix].length + 1), static_cast<uint8_t>(value),
                        words[prefix].first};
        prefixes[count] = static_cast<uint16_t>(prefix);
    }
    ++count;
    return false;
}

// Truncated binary against M = count - 1, from the highest position down:
// while the code agrees with M, positions where M has 0 are not sent and a
// position where M has 1 sends the code's bit (a 0 ends the agreement);
// after that every position is sent.
int CLZWDictionary::writeCode(int code, CBitStream& bits, COutStream& out)
{
    uint32_t m = static_cast<uint32_t>(count - 1);
    uint32_t v = static_cast<uint32_t>(code);
    uint32_t sent = 0;
    int n = 0;
    bool agree = true;
    for (int p = width - 1; p >= 0; --p) {
        uint32_t vb = (v >> p) & 1;
        if (agree) {
            if (((m >> p) & 1) == 0)
                continue;
            if (vb == 0)
                agree = false;
        }
        sent |= vb << n;
        ++n;
    }
    return bits.put(n, sent, out);
}

namespace {

// Each byte with its bits in the opposite order.
struct SReversedBytes {
    uint8_t v[256];
};

constexpr SReversedBytes makeReversedBytes()
{
    SReversedBytes t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            r |= ((i >> b) & 1) << (7 - b);
        t.v[i] = static_cast<uint8_t>(r);
    }
    return t;
}

constexpr SReversedBytes kReversed = makeReversedBytes();

// Each byte value at its own place, and 32 more: a single byte's string is
// copied from here as 32 bytes, like the other short strings.
struct SByteValues {
    uint8_t v[256 + 32];
};

constexpr SByteValues makeByteValues()
{
    SByteValues t{};
    for (int i = 0; i < 256; ++i)
        t.v[i] = static_cast<uint8_t>(i);
    return t;
}

constexpr SByteValues kByteValues = makeByteValues();

// Each of the n bytes at p with its bits in the opposite order: eight at a
// time, by swapping halves, then quarters, then single bits.
void reverseEachByte(uint8_t* p, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        v = (v >> 4 & 0x0F0F0F0F0F0F0F0Full) | (v & 0x0F0F0F0F0F0F0F0Full) << 4;
        v = (v >> 2 & 0x3333333333333333ull) | (v & 0x3333333333333333ull) << 2;
        v = (v >> 1 & 0x5555555555555555ull) | (v & 0x5555555555555555ull) << 1;
        std::memcpy(p + i, &v, 8);
    }
    for (; i < n; ++i)
        p[i] = kReversed.v[p[i]];
}

// The low 32 bits of v, the first (lowest) at bit 31.
uint32_t reversedWord(uint32_t v)
{
    return static_cast<uint32_t>(kReversed.v[v & 0xFF]) << 24 | static_cast<uint32_t>(kReversed.v[(v >> 8) & 0xFF]) << 16 |
           static_cast<uint32_t>(kReversed.v[(v >> 16) & 0xFF]) << 8 | kReversed.v[v >> 24];
}

int leadingZeros(uint32_t v)
{
    return v ? __builtin_clz(v) : 32;
}

// Reading the truncated binary: while the code agrees with M, each of M's
// set bits, from the top, reads a 1 and the code keeps agreeing; the first
// 0 read ends the agreement at that set bit, at position q, and the q bits
// below follow, highest first. So the window's leading ones count the set
// bits of M that read 1; when M has no more set bits than that, the code is
// M itself.
inline int agreeingCode(uint32_t window, uint32_t m, int& used)
{
    const int ones = leadingZeros(~window);
    // M's set bits that read 1, from the top, are passed over.
    uint32_t rest = m;
    for (int k = 0; k < ones && rest != 0; ++k)
        rest &= ~(0x80000000u >> __builtin_clz(rest));
    if (rest == 0) {
        used = __builtin_popcount(m);
        return static_cast<int>(m);
    }
    const int q = 31 - __builtin_clz(rest);
    used = ones + 1 + q;
    const uint32_t high = m & ~((2u << q) - 1);
    const uint32_t low = q ? (ones + 1 < 32 ? window << (ones + 1) : 0) >> (32 - q) : 0;
    return static_cast<int>(high | low);
}

// The set bits of M, highest first: where agreeingCode's walk stops after
// a given number of ones, looked up instead of walked. The decoder's M grows
// by one per code, which changes one place of the list. M fits 16 bits (the
// words' fields do too), so the list is 16 positions of 4 bits, in one
// register.
struct SSetBits {
    uint64_t at;  // bits 4i..4i+3: where the i-th highest set bit is
    int count;

    void build(uint32_t m)
    {
        at = 0;
        count = 0;
        for (int p = 15; p >= 0; --p)
            if ((m >> p) & 1)
                at |= static_cast<uint64_t>(p) << (4 * count++);
    }
    // From M - 1 to M (M > 0): M - 1's trailing ones clear and the bit
    // above them sets, the last set bit; the bits above it stay.
    void next(uint32_t m)
    {
        const int trailingOnes = __builtin_ctz(m);
        count += 1 - trailingOnes;
        const int shift = 4 * (count - 1);
        at = (at & ~(0xFull << shift)) | static_cast<uint64_t>(trailingOnes) << shift;
    }
    int position(int i) const { return static_cast<int>((at >> (4 * i)) & 0xF); }
};

// frontCode against M, whose set bits are set, without branching on the
// first bit (a code below M's top bit is the case of no leading ones), on
// the window's 64 bits.
inline int codeOf(uint64_t window, uint32_t m, const SSetBits& set, int& used)
{
    // All ones reads as 63, still no fewer than M's set bits.
    const int ones = __builtin_clzll(~window | 1u);
    if (ones >= set.count) {
        used = set.count;
        return static_cast<int>(m);
    }
    const int q = set.position(ones);
    used = ones + 1 + q;
    const uint32_t high = m & ~((2u << q) - 1);
    // The q bits after the ones and the 0 (none when q is 0).
    const uint32_t low = static_cast<uint32_t>(((window << (ones + 1)) >> 1) >> (63 - q));
    return static_cast<int>(high | low);
}

} // namespace

int CLZWDictionary::frontCodeAgreeing(uint32_t window, int& used) const
{
    return agreeingCode(window, static_cast<uint32_t>(count - 1), used);
}

int CLZWDictionary::readCode(CBitStream& bits, CInStream& in)
{
    int r = bits.fill(width, in);
    int used = 0;
    int code = frontCode(reversedWord(static_cast<uint32_t>(bits.bitBuffer)), used);
    if (used > bits.bitCount)
        return r < 0 ? r : -1;
    bits.skip(used);
    return code;
}

int CLZWDictionary::readCodeUnsafe(const unsigned char* data, int& bitPos, int totalBits) const
{
    // Up to 32 bits from bitPos, none past the data.
    const int byte = bitPos >> 3;
    const int bytes = (totalBits + 7) >> 3;
    uint64_t v = 0;
    for (int i = 0; i < 5 && byte + i < bytes; ++i)
        v |= static_cast<uint64_t>(data[byte + i]) << (8 * i);
    v >>= bitPos & 7;
    int used = 0;
    int code = frontCode(reversedWord(static_cast<uint32_t>(v)), used);
    if (used > totalBits - bitPos)
        return -1;
    bitPos += used;
    return code;
}

int CLZWDictionary::expandWordUnsafe(int code, unsigned char* dst) const
{
    // Prefix links run from the last byte to the first; fill backwards.
    const SLZWWord* w = words;
    int i = w[code].length;
    int e = code;
    while (i > 0) {
        dst[--i] = w[e].value;
        e = prefixes[e];
    }
    return dst[0];
}

// ---------------------------------------------------------------------------
// Encoder

CLZWCompress::CLZWCompress(int maxEntries, int initialWidth, unsigned int mask)
    : configuredMax(maxEntries), configuredWidth(initialWidth), inputMask(mask)
{
    start();
}

void CLZWCompress::start()
{
    dict.init(configuredMax, configuredWidth);
    bits.reset();
    firstByte = 0;
    match = -1;
    waitCode = -1;
    prevCode = -1;
    waitByte = -1;
}

int CLZWCompress::flushWaiting(COutStream& out)
{
    if (waitCode == -1)
        return 1;
    int r = dict.writeCode(waitCode, bits, out);
    if (r == -1)
        return 2;
    if (r == -3)
        return 0;
    int written = waitCode;
    waitCode = -1;
    // The string before this code, plus this code's first byte.
    if (prevCode != -1 && dict.add(static_cast<unsigned int>(firstByte), prevCode))
        prevCode = -1;
    else
        prevCode = written;
    match = waitByte;
    firstByte = waitByte;
    waitByte = -1;
    return r == -2 ? 2 : 1;
}

int CLZWCompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int r = flushWaiting(out);
        if (r != 1)
            return r;
        int c = in.getChar();
        if (c == -1)
            return 1;
        if (c < 0)
            return 0;
        c &= static_cast<int>(inputMask);
        if (match == -1) {
            match = c;
            firstByte = c;
            continue;
        }
        int child = dict.entries[match].child;
        while (child != -1 && dict.entries[child].value != c)
            child = dict.entries[child].sibling;
        if (child != -1) {
            match = child;
        } else {
            waitCode = match;
            waitByte = c;
        }
    }
}

int CLZWCompress::end(COutStream& out)
{
    int r = flushWaiting(out);
    if (r != 1)
        return r;
    if (match != -1) {
        r = dict.writeCode(match, bits, out);
        if (r == -1)
            return 2;
        if (r == -3)
            return 0;
        match = -1;
        if (r == -2)
            return 2;
    }
    return bits.flush(out);
}

// ---------------------------------------------------------------------------
// Decoder

namespace {
// Bytes of strings gathered before they are written, and bytes kept after
// that to copy strings from.
constexpr int kLZWBatch = 24 * 1024;
constexpr int kLZWHistory = 32 * 1024;  // most strings still in use lie within it
} // namespace

CLZWDecompress::CLZWDecompress(int maxEntries, int initialWidth)
    : configuredMax(maxEntries), configuredWidth(initialWidth)
{
    // Entries link to each other by 16-bit numbers, and a code is read in
    // at most 16 bits.
    if (maxEntries < 1 || maxEntries > 65536)
        GTFO("LZW dictionary size %d out of range", maxEntries);
    start();
}

CLZWDecompress::~CLZWDecompress()
{
    codecFree(pending);
}

void CLZWDecompress::start()
{
    if (!pending || dict.maxEntries != configuredMax) {
        codecFree(pending);
        pendingSize = kLZWHistory + kLZWBatch + stringRoom();
        pending = static_cast<unsigned char*>(codecAlloc(pendingSize));
        if (!pending)
            GTFO("CLZWDictionary::init - out of memory");
    }
    dict.init(configuredMax, configuredWidth, true);
    fastBitPos = 0;
    window = 0;
    windowBits = 0;
    inputEnd = 0;
    inputStart = inputCount = 0;
    prevCode = -1;
    prevPos = 0;
    produced = 0;
    pendingStart = pendingEnd = 0;
}

void CLZWDecompress::step(int code, int first, uint32_t pos)
{
    if (prevCode != -1 && dict.add(static_cast<unsigned int>(first), prevCode, prevPos)) {
        prevCode = -1;
    } else {
        prevCode = code;
        prevPos = pos;
    }
}

int CLZWDecompress::writePending(COutStream& out)
{
    if (pendingStart < pendingEnd) {
        int r = writeAsFarAsPossible(out, pending, pendingEnd, pendingStart);
        if (r != 1)
            return r;
    }
    if (pendingEnd > kLZWHistory) {
        std::memmove(pending, pending + pendingEnd - kLZWHistory, kLZWHistory);
        pendingEnd = kLZWHistory;
    }
    pendingStart = pendingEnd;
    return 1;
}

bool CLZWDecompress::decodeStrings(CInStream& in)
{
    // The loop's state lives in locals, which stay in registers: the
    // members are read once and written back once.
    uint64_t bitWindow = window;
    int bits = windowBits;
    int end = pendingEnd;
    uint32_t made = produced;
    int prev = prevCode;
    uint32_t prevAt = prevPos;
    int count = dict.count;
    const int maxCount = dict.maxEntries;
    SLZWWord* const words = dict.words;
    uint16_t* const prefixes = dict.prefixes;
    SSetBits setBits;
    setBits.build(static_cast<uint32_t>(count - 1));
    // The previous code's length and first byte, for the word it makes.
    int prevLength = prev != -1 ? words[prev].length : 0;
    uint8_t prevFirst = prev != -1 ? words[prev].first : 0;
    unsigned char* const buffer = pending;
    const int limit = pendingSize - stringRoom();
    // Writes code's string at end and takes the dictionary's step.
    auto emit = [&](int code) __attribute__((always_inline)) {
        const SLZWWord word = words[code];
        const int length = word.length;
        unsigned char* dst = buffer + end;
        const uint32_t back = made - word.pos;
        // One test, whose outcome is mostly the same, sends the long
        // strings and those no longer in the buffer aside.
        const bool single = length == 1;
        const bool before = back <= static_cast<uint32_t>(end);
        if (__builtin_expect((length > 32) | (!single & !before), 0)) {
            if (before)
                std::memcpy(dst, dst - back, static_cast<size_t>(length));
            else
                dict.expandWordUnsafe(code, dst);
        } else {
            // A single byte, or a short string wholly before dst: two
            // 16-byte copies (the buffer has the room), each of which may
            // overlap its source; the second may read what the first wrote,
            // past the string's source, and writes it past its end.
            const unsigned char* src = single ? kByteValues.v + word.value : dst - back;
            std::memmove(dst, src, 16);
            std::memmove(dst + 16, src + 16, 16);
        }
        // The dictionary's step (CLZWDictionary::add and step, inline):
        // the previous string plus this one's first byte.
        if (prev != -1) {
            if (count >= maxCount) {
                dict.reset();
                count = dict.count;
                setBits.build(static_cast<uint32_t>(count - 1));
                prev = -1;
            } else {
                words[count] = {prevAt, static_cast<uint16_t>(prevLength + 1), word.first,
                                static_cast<uint8_t>(prevFirst)};
                prefixes[count] = static_cast<uint16_t>(prev);
                setBits.next(static_cast<uint32_t>(count));
                ++count;
                prev = code;
                prevAt = made;
                prevLength = length;
                prevFirst = word.first;
            }
        } else {
            prev = code;
            prevAt = made;
            prevLength = length;
            prevFirst = word.first;
        }
        end += length;
        made += static_cast<uint32_t>(length);
    };
    // The code at the front of the window, its bits known to be there.
    auto emitFront = [&]() __attribute__((always_inline)) {
        int used;
        const int code = codeOf(bitWindow, static_cast<uint32_t>(count - 1), setBits, used);
        bitWindow <<= used;
        bits -= used;
        emit(code);
    };
    // With M below 8192 (the usual dictionary) codes take at most 13 bits,
    // and a fourth fits too.
    const bool fourCodes = maxCount <= 8192;
    bool batchFull = true;
    // Strings into the batch while a whole string more still fits.
    while (end <= limit) {
        if (inputCount - inputStart >= 8) {
            // Eight bytes at once, which leaves at least 57 bits in the
            // window: three codes of at most 16 bits each (M fits 16 bits)
            // are read with no further test. Bytes that do not fit whole
            // are taken again next time, and their bits already in the
            // window are the same bits.
            uint64_t next;
            std::memcpy(&next, input + inputStart, 8);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
            next = __builtin_bswap64(next);
#endif
            bitWindow |= bits < 64 ? next >> bits : 0;
            const int take = (64 - bits) >> 3;
            inputStart += take;
            bits += take * 8;
            emitFront();
            if (end <= limit) {
                emitFront();
                if (end <= limit) {
                    emitFront();
                    if (fourCodes && end <= limit)
                        emitFront();
                }
            }
            continue;
        }
        if (bits <= 56) {
            if (inputStart == inputCount && inputEnd == 0) {
                int got = in.read(input, kInputBlock);
                if (got <= 0)
                    inputEnd = got < 0 ? got : -1;
                inputStart = 0;
                inputCount = got > 0 ? got : 0;
                reverseEachByte(input, inputCount);
            }
            // Whole bytes, as many as the window holds.
            for (; bits <= 56 && inputStart < inputCount; bits += 8)
                bitWindow |= static_cast<uint64_t>(input[inputStart++]) << (56 - bits);
        }
        // frontCode, with M's set bits at hand.
        int used;
        const int code = codeOf(bitWindow, static_cast<uint32_t>(count - 1), setBits, used);
        if (used > bits) {
            // The input ended (or failed) inside this code.
            if (inputEnd == 0 || inputStart < inputCount)
                continue;
            batchFull = false;
            break;
        }
        // A code takes at most 16 bits, never the whole window.
        bitWindow <<= used;
        bits -= used;
        emit(code);
    }
    window = bitWindow;
    windowBits = bits;
    pendingEnd = end;
    produced = made;
    prevCode = prev;
    prevPos = prevAt;
    dict.count = count;
    // Codes take as many bits as M has (at least the initial width).
    const int mBits = count > 1 ? 32 - __builtin_clz(static_cast<uint32_t>(count - 1)) : 0;
    dict.width = mBits > dict.initialWidth ? mBits : dict.initialWidth;
    return batchFull;
}

int CLZWDecompress::convertData(CInStream& in, COutStream& out)
{
    // Each call's input is read to its end afresh: more may come later.
    inputEnd = 0;
    for (;;) {
        int r = writePending(out);
        if (r != 1)
            return r;
        if (!decodeStrings(in)) {
            // The input ended (or failed) inside a code: what was decoded
            // is written first, then the end is reported.
            r = writePending(out);
            if (r != 1)
                return r;
            return inputEnd == -1 ? 1 : 0;
        }
    }
}

int CLZWDecompress::end(COutStream& out)
{
    int r = writePending(out);
    if (r != 1)
        return r;
    // The bits held below windowBits belong to input bytes not yet taken.
    const uint64_t held = windowBits > 0 ? window >> (64 - windowBits) : 0;
    if (windowBits > kMaxFillBits || held != 0)
        return 0;
    return 1;
}

int CLZWDecompress::convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, bool doEnd)
{
    const unsigned char* src = static_cast<const unsigned char*>(in);
    unsigned char* dst = static_cast<unsigned char*>(out);
    unsigned char* const outStart = dst;
    int totalBits = inSize * 8;
    int bitPos = fastBitPos;
    int space = outSize;
    int result = 1;
    for (;;) {
        int code = dict.readCodeUnsafe(src, bitPos, totalBits);
        if (code < 0)
            break;
        int length = dict.wordLength(code);
        if (length > space) {
            // The output was meant to hold the whole result.
            space -= length;
            result = 2;
            break;
        }
        // A string this call wrote lies wholly before dst: it is copied
        // whole instead of walked through its prefixes, a short one as one
        // 16-byte copy while the output has the room.
        const uint32_t back = produced - dict.words[code].pos;
        int first;
        if (length > 1 && back <= static_cast<uint32_t>(dst - outStart)) {
            // The 16 bytes may overlap the string's source.
            if (length <= 16 && space >= 16)
                std::memmove(dst, dst - back, 16);
            else
                std::memcpy(dst, dst - back, static_cast<size_t>(length));
            first = dst[0];
        } else {
            first = dict.expandWordUnsafe(code, dst);
        }
        dst += length;
        space -= length;
        step(code, first, produced);
        produced += static_cast<uint32_t>(length);
    }
    if (result == 2) {
        space = 0;
        inSize -= bitPos >> 3;
        fastBitPos = bitPos & 7;
    } else {
        // Whatever is left is an incomplete last code: the encoder's fill.
        int leftover = totalBits - bitPos;
        if (doEnd && leftover > 0) {
            bool zero = true;
            for (int p = bitPos; p < totalBits && zero; ++p)
                zero = ((src[p >> 3] >> (p & 7)) & 1) == 0;
            if (leftover > kMaxFillBits || !zero)
                result = 0;
        }
        inSize = 0;
        fastBitPos = 0;
    }
    if (space < 0)
        GTFO("CLZWDecompress::convertBufferToBuffer decompressed %d too many bytes", -space);
    outSize = space;
    return result;
}
