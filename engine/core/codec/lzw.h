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
constexpr int kLZWInitialWidth = 8;

struct SLZWEntry {
    int32_t value;    // the string's last byte
    int32_t prefix;   // entry of the string without its last byte, -1 none
    int32_t child;    // newest child, -1 none
    int32_t sibling;  // next sibling, -1 none
};

class CLZWDictionary {
public:
    CLZWDictionary() {}
    ~CLZWDictionary() { kill(); }

    // Allocates the table (fatal when the codec heap is full) and resets it.
    void init(int maxEntries, int initialWidth);
    void kill();
    // Back to the single bytes.
    void reset();
    // Adds (value, prefix); true when the dictionary was full and was reset
    // instead.
    bool add(unsigned int value, int prefix);
    // Sends code (0..count-1): 0, -2 bits held for a full output, -1 output
    // full and nothing written, -3 error.
    int writeCode(int code, CBitStream& bits, COutStream& out);
    // The next code, or -1 at the end of the input (the bits read stay
    // held), or the input's error code.
    int readCode(CBitStream& bits, CInStream& in);
    // The next code from a raw buffer of totalBits bits at bitPos, or -1 when
    // the buffer ends first (bitPos unchanged).
    int readCodeUnsafe(const unsigned char* data, int& bitPos, int totalBits) const;
    // Length of a code's string.
    int wordLength(int code) const;
    // Writes a code's string into dst (wordLength bytes) and returns its
    // first byte.
    int expandWordUnsafe(int code, unsigned char* dst) const;

    int maxEntries = 0;
    int initialWidth = kLZWInitialWidth;
    int width = kLZWInitialWidth;
    int count = 0;
    SLZWEntry* entries = nullptr;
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
    // Writes out the current code's string; trailing bits must be the
    // encoder's fill (fewer than 8 zero bits), else the stream is truncated
    // or corrupt and the result is 0.
    int end(COutStream& out) override;
    // Fast path for a whole block: 1 input used up (an incomplete last code
    // is fill), 2 output full (the output is expected to hold the whole
    // result; start again after 2), 0 trailing bits that are not fill when
    // doEnd is set.
    int convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, bool doEnd) override;

private:
    // Writes the current code's string from the resume point and takes the
    // dictionary step: 1 done, 2 output full, 0 error.
    int expandCurrent(COutStream& out);
    void step(int code, int first);

    CLZWDictionary dict;
    int fastBitPos;     // bit position within the first input byte (fast path)
    CBitStream bits;
    int configuredMax;
    int configuredWidth;
    int prevCode;       // -1 none
    int currentCode;    // -1 none
    int resumePos;      // bytes of the current string written, -1 none
    int wordLen;
    unsigned char* word = nullptr;  // the current string (configuredMax bytes)
};
