#include "engine/core/codec/fibonacci.h"

#include "engine/core/codec/codec_io.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

const uint16_t fibonacciNums[kFibonacciCount] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};

namespace {

// A code has at most kFibonacciCount terms plus its terminating bit.
constexpr int kMaxCodeBits = kFibonacciCount + 1;
// The encoder pads its last byte with fewer than 8 zero bits.
constexpr int kMaxFillBits = 7;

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

// The value (b + 1) of every run of up to kFibonacciCount terms, entry 0's
// bit lowest: one lookup for a whole code's terms.
struct SFiboSums {
    uint16_t sum[1 << kFibonacciCount];
    SFiboSums()
    {
        for (unsigned terms = 0; terms < (1u << kFibonacciCount); ++terms) {
            unsigned total = 0;
            for (int k = 0; k < kFibonacciCount; ++k)
                if (terms & (1u << k))
                    total += fibonacciNums[k];
            sum[terms] = static_cast<uint16_t>(total);
        }
    }
};
const SFiboSums kFiboSums;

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
    bits.reset();
    code = 0;
    codeBits = 0;
    waiting = -1;
    fastBitPos = 0;
    runCount = 0;
    runDone = 0;
}

int CFiboDecompress::writeWaiting(COutStream& out)
{
    int r = writeHeldBytes(out, run, runDone, runCount);
    if (r != 1)
        return r;
    return writeHeldByte(out, waiting);
}

int CFiboDecompress::decodeHeldCodes(CInStream& in, COutStream& out)
{
    // The bits are kept in locals: the stream calls could change members as
    // far as the compiler knows.
    uint64_t buffer = bits.bitBuffer;
    int count = bits.bitCount;
    int decoded = 0;
    int r = 1;
    for (;;) {
        // The bits not used here stay held for the bit-by-bit steps.
        if (count < kMaxCodeBits)
            fillBitWord(in, buffer, count);
        // Bit j of `pairs` is set where bits j and j + 1 are both 1: the
        // first such j is a code's last term, its terminator right above.
        // The held bits above `count` are zero, so a pair lies wholly
        // inside them.
        uint64_t pairs = buffer & (buffer >> 1);
        if (pairs == 0)
            break;
        int last = __builtin_ctzll(pairs);
        if (last >= kFibonacciCount)
            break;  // no end within the longest code: the bit-by-bit steps fail it
        unsigned value = kFiboSums.sum[buffer & ((2u << last) - 1)];
        if (value > 256)
            break;  // a bad code: likewise
        buffer >>= last + 2;
        count -= last + 2;
        run[decoded++] = static_cast<uint8_t>(value - 1);
        if (decoded == kRunSize) {
            runCount = decoded;
            decoded = 0;
            r = writeWaiting(out);
            if (r != 1)
                break;
        }
    }
    bits.bitBuffer = buffer;
    bits.bitCount = count;
    if (decoded > 0) {
        runCount = decoded;
        r = writeWaiting(out);
    }
    return r;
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

int CFiboDecompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int r = writeWaiting(out);
        if (r != 1)
            return r;
        if (codeBits == 0) {
            r = decodeHeldCodes(in, out);
            if (r != 1)
                return r;
        }
        int bit = bits.get(1, in);
        if (bit == -1)
            return 1;
        if (bit < 0)
            return 0;
        int b = addBit(bit);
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
    if (code != 0 || bits.bitBuffer != 0 || codeBits + bits.bitCount > kMaxFillBits)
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
    while (result == 1 && byteIndex < inSize) {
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
