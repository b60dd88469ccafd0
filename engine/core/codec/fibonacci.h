// Fibonacci codec: each byte b is sent as the Zeckendorf representation of
// b + 1 over fibonacciNums, one bit per table entry from entry 0 up to the
// largest term, then a terminating 1 bit, so every code ends in two 1 bits.
// Bits are packed with CBitStream; the last byte is padded with zeros, which
// never complete a code.
#pragma once

#include "engine/core/codec/bitstream.h"
#include "engine/core/codec/codec.h"

#include <cstdint>

constexpr int kFibonacciCount = 12;
extern const uint16_t fibonacciNums[kFibonacciCount];
// The widest instructions the decoder may use where the processor has
// them; all give the same results (the tests compare them).
constexpr int kFiboDecodePortable = 0;
constexpr int kFiboDecodeBmi2 = 1;
constexpr int kFiboDecodeAvx512 = 2;
extern int gFiboDecodeWidest;

class CFiboCompress : public CCodec {
public:
    CFiboCompress() { start(); }
    void start() override { bits.reset(); }
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    CBitStream bits;
};

class CFiboDecompress : public CCodec {
public:
    CFiboDecompress() { start(); }
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // Writes a completed code still waiting. Trailing bits must be the
    // encoder's fill (fewer than 8 zero bits); anything else is a truncated
    // or corrupt stream and fails.
    int end(COutStream& out) override;
    // Fast path over a buffer, from bit 0 of the input after start: 1 input
    // used up, 0 a bad code (or, with doEnd, trailing bits that are not
    // fill), 2 output full. After 2 the decoded byte that did not fit and
    // the unread bits of the input's first byte are kept: the next call,
    // given the unconsumed input, resumes exactly.
    int convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, bool doEnd) override;

private:
    // Adds one bit; -1 no code yet, -2 bad code, else the decoded byte.
    int addBit(int bit);
    // Writes the run and the held byte: 1 all written, 2 output full, 0 error.
    int writeWaiting(COutStream& out);
    // Moves the unread input to the front of `held` and reads more after
    // it: the read's result.
    int readInput(CInStream& in);
    // The next held input bit.
    int nextHeldBit();

    uint32_t code;      // bits of the code being read, newest lowest
    int codeBits;       // their count
    int waiting;        // decoded byte not yet written, -1 none
    int fastBitPos;     // fast path: bits of the first input byte already used
    // Bytes decoded a window at a time that the output has not taken yet:
    // run[runDone .. runCount).
    static constexpr int kRunSize = 2048;
    uint8_t run[kRunSize];
    int runCount;
    int runDone;
    // Input read ahead and not decoded yet: bits heldBit .. heldEnd * 8 of
    // `held`, read least significant first. The spare bytes at the end let
    // a whole 64-bit word be loaded from any held byte.
    static constexpr int kHeldSize = 1024;
    uint8_t held[kHeldSize + 8];
    int heldBit;
    int heldEnd;
};
