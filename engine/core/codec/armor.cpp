/*
 * Encoding takes six-bit groups from the packer and maps each to a table character; decoding looks
 * characters up and packs their six bits back into bytes. Both can stop on a full output and
 * resume, as the encoder keeps its refused character and the decoder consumes one only once its
 * bits are held. Calling end after the last convertData delivers what is still held.
 */
#include "engine/core/codec/armor.h"

#include "engine/core/codec/codec_io.h"
#include "engine/file/qmstream.h"

#include <cstring>

// Ten digits, 24 upper-case letters (no I, O), 25 lower-case (no l), five
// punctuation marks.
const char armorTable[65] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz#+-=_";

namespace {
constexpr int kArmorBits = 6;
} // namespace

int lookupArmorChar(int c)
{
    // Zero must stay out: strchr would match the table's terminator and return position 64.
    if (c > 0 && c < 256) {
        const char* found = std::strchr(armorTable, c);
        if (found)
            return static_cast<int>(found - armorTable);
    }
    if (c == 'O')
        return lookupArmorChar('0');
    if (c == 'I' || c == 'l')
        return lookupArmorChar('1');
    return -1;
}

void CAsciiArmor::start()
{
    bits.reset();
    pendingChar = -1;
}

int CAsciiArmor::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int r = writeHeldByte(out, pendingChar);
        if (r != 1)
            return r;
        int v = bits.get(kArmorBits, in);
        if (v == -1)
            return 1;
        if (v < 0)
            return 0;
        pendingChar = armorTable[v];
    }
}

int CAsciiArmor::end(COutStream& out)
{
    int r = writeHeldByte(out, pendingChar);
    if (r != 1)
        return r;
    if (bits.bitCount > 0) {
        // Bits above bitCount are zero, so the last group is zero-padded: a lone byte 0xFF gives
        // '_' (63), then '3' from its two remaining bits.
        pendingChar = armorTable[bits.bitBuffer & ((1u << kArmorBits) - 1)];
        // Emptied before the write, so repeating end after a full output retries only the waiting
        // character.
        bits.reset();
        return writeHeldByte(out, pendingChar);
    }
    return 1;
}

int CAsciiUnarmor::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int c = in.peek();
        if (c == -1)
            return 1;
        if (c < 0)
            return 0;
        int v = lookupArmorChar(c);
        int r = 0;
        if (v >= 0) {
            r = bits.put(kArmorBits, static_cast<uint32_t>(v), out);
            if (r == -1)
                return 2;
            if (r == -3)
                return 0;
        }
        // Reached for skipped characters and for held bits. After -2 the bits are already in the
        // packer, so leaving the character unread would add them twice.
        in.getChar();
        if (r == -2)
            return 2;
    }
}

int CAsciiUnarmor::end(COutStream& out)
{
    int r = bits.writeBytes(out);
    if (r == -1)
        return 2;
    if (r != 0)
        return 0;
    bits.reset();
    return 1;
}
