/*
 * New bits are stacked above those held, and values or whole bytes leave from the bottom. Bits are
 * dropped only once delivered, so a call stopped by its stream can be repeated.
 */
#include "engine/core/codec/bitstream.h"

#include "engine/file/qmstream.h"

namespace {
// Most bits that may be left pending when the output refuses a byte.
constexpr int kMaxPendingBits = 31;
} // namespace

int CBitStream::fill(int n, CInStream& in)
{
    while (bitCount < n) {
        int c = in.getChar();
        if (c < 0)
            return c;
        // With n = 31 and 30 bits held, the new byte reaches bit 37, hence the 64-bit buffer.
        bitBuffer |= static_cast<uint64_t>(c) << bitCount;
        bitCount += 8;
    }
    return 0;
}

int CBitStream::get(int n, CInStream& in)
{
    int r = fill(n, in);
    if (r < 0)
        return r;
    int value = static_cast<int>(bitBuffer & ((1u << n) - 1));
    skip(n);
    return value;
}

int CBitStream::writeBytes(COutStream& out)
{
    while (bitCount >= 8) {
        int r = out.putChar(static_cast<unsigned char>(bitBuffer & 0xFF));
        if (r == -1)
            return -1;
        if (r != 0)
            return -3;
        skip(8);
    }
    return 0;
}

int CBitStream::put(int n, uint32_t value, COutStream& out)
{
    uint64_t bits = value & (n >= 32 ? 0xFFFFFFFFull : ((1ull << n) - 1));
    int r = writeBytes(out);
    if (r == -3)
        return -3;
    // On a full output with 25 bits held, a 6-bit value still fits (31); with 26 it is refused and
    // the caller must offer it again.
    if (r == -1 && bitCount + n > kMaxPendingBits)
        return -1;
    bitBuffer |= bits << bitCount;
    bitCount += n;
    return r == -1 ? -2 : 0;
}

int CBitStream::flush(COutStream& out)
{
    int r = writeBytes(out);
    if (r == -1)
        return 2;
    if (r != 0)
        return 0;
    if (bitCount > 0) {
        r = out.putChar(static_cast<unsigned char>(bitBuffer & 0xFF));
        if (r == -1)
            return 2;
        if (r != 0)
            return 0;
        // Reached only after the padded byte is accepted; until then a repeated flush sends the
        // same bits.
        reset();
    }
    return 1;
}
