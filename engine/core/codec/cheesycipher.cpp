/*
 * Scrambles or unscrambles a stream byte by byte, with a key that carries over between calls. Both
 * directions step the key alike, once per byte passed on, so unscrambling must begin where
 * scrambling began. The tables are built at compile time and shared by all instances.
 */
#include "engine/core/codec/cheesycipher.h"

#include "engine/core/codec/codec_io.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

namespace {

// Key schedule: a full-period congruential step modulo 2^24.
constexpr uint32_t kKeySeed = 0x5A17C3u;
constexpr uint32_t kKeyMultiplier = 0x0BC8F5u;  // 1 mod 4
constexpr uint32_t kKeyIncrement = 0x3C6EF3u;   // odd
constexpr uint32_t kKeyMask = 0xFFFFFFu;

uint32_t nextKey(uint32_t key)
{
    // Overflow past 32 bits does no harm, as the mask keeps only the low 24.
    return (key * kKeyMultiplier + kKeyIncrement) & kKeyMask;
}

// The substitution is a fixed shuffle of the 256 byte values; the inverse
// table undoes it exactly.
struct SCipherTables {
    uint8_t forward[256];
    uint8_t inverse[256];
    constexpr SCipherTables() : forward(), inverse()
    {
        for (int i = 0; i < 256; ++i)
            forward[i] = static_cast<uint8_t>(i);
        uint32_t state = 0x2545F491u;
        // Swaps keep forward a permutation, so the last loop fills every inverse slot.
        for (int i = 255; i > 0; --i) {
            state = state * 1664525u + 1013904223u;
            int j = static_cast<int>((state >> 8) % static_cast<uint32_t>(i + 1));
            uint8_t t = forward[i];
            forward[i] = forward[j];
            forward[j] = t;
        }
        for (int i = 0; i < 256; ++i)
            inverse[forward[i]] = static_cast<uint8_t>(i);
    }
};

constexpr SCipherTables kTables;

} // namespace

CCheesyCipher::CCheesyCipher(int cipherMode) : mode(cipherMode), key(kKeySeed) {}

int CCheesyCipher::convertData(CInStream& in, COutStream& out)
{
    if (mode != eMode_Scramble && mode != eMode_Unscramble)
        GTFO("Invalid mode.");
    for (;;) {
        int c = in.getChar();
        if (c == -1)
            return 1;
        if (c < 0)
            return 0;
        uint32_t previousKey = key;
        key = nextKey(key);
        uint8_t offset = static_cast<uint8_t>(key & 0xFF);
        // The sum wraps at 256: with offset 10, byte 250 looks up entry 4; going back, 4 - 10
        // wraps to 250.
        uint8_t result = mode == eMode_Scramble ? kTables.forward[static_cast<uint8_t>(c + offset)]
                                                : static_cast<uint8_t>(kTables.inverse[c] - offset);
        int r = out.putChar(result);
        if (r != 0) {
            // The refused byte is converted again later and must meet the same key.
            key = previousKey;
            return giveBackRefusedByte(in, c, r);
        }
    }
}
