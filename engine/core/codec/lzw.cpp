#include "engine/core/codec/lzw.h"

#include "engine/core/codec/codec_heap.h"
#include "engine/core/codec/codec_io.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

namespace {
// The encoder pads its last byte with fewer than 8 zero bits.
constexpr int kMaxFillBits = 7;
} // namespace

// ---------------------------------------------------------------------------
// Dictionary

void CLZWDictionary::init(int maxCount, int initWidth)
{
    if (!entries || maxCount != maxEntries) {
        kill();
        entries = static_cast<SLZWEntry*>(codecAlloc(maxCount * static_cast<int>(sizeof(SLZWEntry))));
        if (!entries)
            GTFO("CLZWDictionary::init - out of memory");
        maxEntries = maxCount;
    }
    initialWidth = initWidth;
    reset();
}

void CLZWDictionary::kill()
{
    codecFree(entries);
    entries = nullptr;
    maxEntries = 0;
}

void CLZWDictionary::reset()
{
    count = 1 << initialWidth;
    width = initialWidth;
    for (int i = 0; i < count; ++i)
        entries[i] = {i, -1, -1, -1};
}

bool CLZWDictionary::add(unsigned int value, int prefix)
{
    if (count >= maxEntries) {
        reset();
        return true;
    }
    if ((count & (count - 1)) == 0)
        ++width;
    SLZWEntry& e = entries[count];
    e.value = static_cast<int32_t>(value);
    e.prefix = prefix;
    e.child = -1;
    e.sibling = entries[prefix].child;
    entries[prefix].child = count;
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

int CLZWDictionary::readCode(CBitStream& bits, CInStream& in)
{
    int r = bits.fill(width, in);
    uint32_t m = static_cast<uint32_t>(count - 1);
    uint32_t v = 0;
    int used = 0;
    bool agree = true;
    for (int p = width - 1; p >= 0; --p) {
        if (agree && ((m >> p) & 1) == 0)
            continue;
        if (used >= bits.bitCount)
            return r < 0 ? r : -1;
        uint32_t b = static_cast<uint32_t>(bits.bitBuffer >> used) & 1;
        ++used;
        v |= b << p;
        if (agree && b == 0)
            agree = false;
    }
    bits.skip(used);
    return static_cast<int>(v);
}

int CLZWDictionary::readCodeUnsafe(const unsigned char* data, int& bitPos, int totalBits) const
{
    uint32_t m = static_cast<uint32_t>(count - 1);
    uint32_t v = 0;
    int pos = bitPos;
    bool agree = true;
    for (int p = width - 1; p >= 0; --p) {
        if (agree && ((m >> p) & 1) == 0)
            continue;
        if (pos >= totalBits)
            return -1;
        uint32_t b = (data[pos >> 3] >> (pos & 7)) & 1;
        ++pos;
        v |= b << p;
        if (agree && b == 0)
            agree = false;
    }
    bitPos = pos;
    return static_cast<int>(v);
}

int CLZWDictionary::wordLength(int code) const
{
    int length = 0;
    for (int e = code; e >= 0; e = entries[e].prefix)
        ++length;
    return length;
}

int CLZWDictionary::expandWordUnsafe(int code, unsigned char* dst) const
{
    // Prefix links run from the last byte to the first; fill backwards.
    int i = wordLength(code);
    int e = code;
    int first = 0;
    while (e >= 0) {
        first = entries[e].value;
        dst[--i] = static_cast<unsigned char>(first);
        e = entries[e].prefix;
    }
    return first;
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

CLZWDecompress::CLZWDecompress(int maxEntries, int initialWidth)
    : configuredMax(maxEntries), configuredWidth(initialWidth)
{
    start();
}

CLZWDecompress::~CLZWDecompress()
{
    codecFree(word);
}

void CLZWDecompress::start()
{
    if (!word || dict.maxEntries != configuredMax) {
        codecFree(word);
        word = static_cast<unsigned char*>(codecAlloc(configuredMax));
        if (!word)
            GTFO("CLZWDictionary::init - out of memory");
    }
    dict.init(configuredMax, configuredWidth);
    fastBitPos = 0;
    bits.reset();
    prevCode = -1;
    currentCode = -1;
    resumePos = -1;
    wordLen = 0;
}

void CLZWDecompress::step(int code, int first)
{
    if (prevCode != -1 && dict.add(static_cast<unsigned int>(first), prevCode))
        prevCode = -1;
    else
        prevCode = code;
}

int CLZWDecompress::expandCurrent(COutStream& out)
{
    if (currentCode == -1)
        return 1;
    if (resumePos < 0) {
        wordLen = dict.wordLength(currentCode);
        dict.expandWordUnsafe(currentCode, word);
        resumePos = 0;
    }
    int r = writeAsFarAsPossible(out, word, wordLen, resumePos);
    if (r != 1)
        return r;
    step(currentCode, word[0]);
    currentCode = -1;
    resumePos = -1;
    return 1;
}

int CLZWDecompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        if (currentCode == -1) {
            int code = dict.readCode(bits, in);
            if (code == -1)
                return 1;
            if (code < 0)
                return 0;
            currentCode = code;
        }
        int r = expandCurrent(out);
        if (r != 1)
            return r;
    }
}

int CLZWDecompress::end(COutStream& out)
{
    int r = expandCurrent(out);
    if (r != 1)
        return r;
    if (bits.bitCount > kMaxFillBits || bits.bitBuffer != 0)
        return 0;
    return 1;
}

int CLZWDecompress::convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, bool doEnd)
{
    const unsigned char* src = static_cast<const unsigned char*>(in);
    unsigned char* dst = static_cast<unsigned char*>(out);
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
        int first = dict.expandWordUnsafe(code, dst);
        dst += length;
        space -= length;
        step(code, first);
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
