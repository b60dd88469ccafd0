// LZW codec with a growing trie dictionary.
//
// The dictionary starts with the 256 single bytes and code width 8; each
// code written (or read) adds the previous string plus the first byte of
// this one, one step late, so both ends grow it identically. Codes are sent
// with a truncated binary form against the largest code in use (see
// writeCode). When the dictionary holds its maximum (8,192), the next add
// resets it to the 256 single bytes on both sides at the same code.
#pragma once

#include "engine/core/codec/bitstream.h"
#include "engine/core/codec/codec.h"

#include <cstdint>

constexpr int kLZWMaxEntries = 8192;
// The decoder's words keep entries and lengths in 16 bits.
static_assert(kLZWMaxEntries <= 65536, "LZW entries must fit 16 bits");
constexpr int kLZWInitialWidth = 8;

// An entry as the encoder keeps it: a trie, to find the longest match.
struct SLZWEntry {
    int32_t value;    // the string's last byte
    int32_t prefix;   // entry of the string without its last byte, -1 none
    int32_t child;    // newest child, -1 none
    int32_t sibling;  // next sibling, -1 none
};

// An entry as the decoder keeps it, in 8 bytes (one load, never across two
// cache lines). A string the decoder adds has already been written out
// whole, at pos: the previous code's string and the first byte after it.
// The entry of the string without its last byte is kept apart (prefixes),
// as only strings no longer in the output are walked through it.
struct SLZWWord {
    uint32_t pos;     // where the string was written (bytes decoded before it)
    uint16_t length;  // bytes in the string
    uint8_t value;    // the string's last byte
    uint8_t first;    // the string's first byte
};

class CLZWDictionary {
public:
    CLZWDictionary() {}
    ~CLZWDictionary() { kill(); }

    // Allocates the table (fatal when the codec heap is full) and resets it:
    // the encoder's trie, or with decoding the decoder's words.
    void init(int maxEntries, int initialWidth, bool decoding = false);
    void kill();
    // Back to the single bytes.
    void reset();
    // Adds (value, prefix), decoding with where the string was written;
    // true when the dictionary was full and was reset instead.
    bool add(unsigned int value, int prefix, uint32_t pos = 0);
    // Sends code (0..count-1): 0, -2 bits held for a full output, -1 output
    // full and nothing written, -3 error.
    int writeCode(int code, CBitStream& bits, COutStream& out);
    // The next code, or -1 at the end of the input (the bits read stay
    // held), or the input's error code.
    int readCode(CBitStream& bits, CInStream& in);
    // The next code from a raw buffer of totalBits bits at bitPos, or -1 when
    // the buffer ends first (bitPos unchanged).
    int readCodeUnsafe(const unsigned char* data, int& bitPos, int totalBits) const;
    // The code at the front of window (the next stream bits, the first one
    // at bit 31) and in used the bits it takes, which may be more than the
    // window holds when the stream ends too soon.
    int frontCode(uint32_t window, int& used) const
    {
        // Most often the top bit reads 0 (a code below the top half): the
        // other width - 1 bits follow.
        if (!(window >> 31)) {
            used = width;
            return width > 1 ? static_cast<int>((window << 1) >> (33 - width)) : 0;
        }
        return frontCodeAgreeing(window, used);
    }
    // frontCode when the window starts with a 1.
    int frontCodeAgreeing(uint32_t window, int& used) const;
    // Decoding: the length of a code's string.
    int wordLength(int code) const { return words[code].length; }
    // Decoding: writes a code's string into dst (wordLength bytes) and
    // returns its first byte.
    int expandWordUnsafe(int code, unsigned char* dst) const;

    int maxEntries = 0;
    int initialWidth = kLZWInitialWidth;
    int width = kLZWInitialWidth;
    int count = 0;
    SLZWEntry* entries = nullptr;  // encoding
    SLZWWord* words = nullptr;     // decoding
    uint16_t* prefixes = nullptr;  // decoding, after the words: 0xFFFF none
};

class CLZWCompress : public CCodec {
public:
    CLZWCompress(int maxEntries, int initialWidth, unsigned int inputMask);
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    // Writes the waiting code and takes its dictionary step: 1 done, 2
    // output full, 0 error.
    int flushWaiting(COutStream& out);

    CLZWDictionary dict;
    CBitStream bits;
    int configuredMax;
    int configuredWidth;
    unsigned int inputMask;
    int firstByte;      // first byte of the current match
    int match;          // current match, -1 none
    int waitCode;       // code waiting to be written, -1 none
    int prevCode;       // previous code written, -1 none
    int waitByte;       // byte that starts the next match, -1 none
};

class CLZWDecompress : public CCodec {
public:
    CLZWDecompress(int maxEntries, int initialWidth);
    ~CLZWDecompress() override;
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // Writes out the strings decoded; trailing bits must be the encoder's
    // fill (fewer than 8 zero bits), else the stream is truncated or corrupt
    // and the result is 0.
    int end(COutStream& out) override;
    // Fast path for a whole block: 1 input used up (an incomplete last code
    // is fill), 2 output full (the output is expected to hold the whole
    // result; start again after 2), 0 trailing bits that are not fill when
    // doEnd is set.
    int convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, bool doEnd) override;

private:
    // Writes the strings decoded and not yet written: 1 done, 2 output
    // full, 0 error. Once all is written, the last kLZWHistory bytes move
    // to the front.
    int writePending(COutStream& out);
    // Decodes strings into the batch until it is full (true) or the input
    // ends or fails inside a code (false, inputEnd tells which).
    bool decodeStrings(CInStream& in);
    // The dictionary's step after code, whose string starts with first and
    // was written at pos.
    void step(int code, int first, uint32_t pos);
    // Room kept after the strings made: a whole string (no longer than the
    // dictionary has entries) and the 32 bytes a short string is copied as.
    int stringRoom() const { return configuredMax + 32; }

    CLZWDictionary dict;
    int fastBitPos;     // bit position within the first input byte (fast path)
    // Unread input bits, the next one at bit 63: each byte's bits reversed
    // as they come in, so that a code's bits read from the top down.
    uint64_t window;
    int windowBits;
    int inputEnd;       // this call's input: -1 ended, -2 failed, 0 while it lasts
    // Input bytes read and not yet wholly in the window (the input is read
    // to its end in any case), each with its bits reversed as it came in:
    // input[inputStart .. inputCount). The window may already hold some
    // bits of these bytes below its windowBits, the same bits.
    static constexpr int kInputBlock = 256;
    uint8_t input[kInputBlock];
    int inputStart;
    int inputCount;
    int configuredMax;
    int configuredWidth;
    int prevCode;       // -1 none
    uint32_t prevPos;   // where prevCode's string was written
    uint32_t produced;  // bytes decoded
    // The bytes decoded last, from which a string still there is copied
    // whole instead of walked through its prefixes: pending[0 ..
    // pendingEnd), of which pending[pendingStart .. pendingEnd) are not
    // written yet. It holds the history, a batch of strings and at least one
    // whole string (configuredMax bytes) more.
    unsigned char* pending = nullptr;
    int pendingSize;
    int pendingStart;
    int pendingEnd;
};
