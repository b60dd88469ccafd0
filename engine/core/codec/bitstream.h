// CBitStream: the bit packer shared by the bit-level codecs.
//
// Bits are packed least significant first: the first bit of the stream is
// bit 0 of its first byte, and an n-bit value occupies the next n positions
// with its least significant bit first. The packer holds the bits not yet
// written (or not yet taken) between calls, so a codec can stop at any point
// and resume exactly. At most 31 bits are ever held pending for a full
// output; the buffer is wider only so that a whole byte can be read in
// while bits are still held.
#pragma once

#include <cstdint>

class CInStream;
class COutStream;

class CBitStream {
public:
    // Empties the packer.
    void reset()
    {
        bitCount = 0;
        bitBuffer = 0;
    }

    // The next n bits (1..31). When the input ends or fails part-way, the
    // bits already taken stay held so that a later call resumes exactly,
    // and the input's code (-1 or below) is returned.
    int get(int n, CInStream& in);
    // Appends the low n bits (1..32) of value, after writing out every
    // complete byte held. 0 written or held; -2 the output is full but the
    // bits are held; -1 the output is full and nothing was taken (more than
    // 31 bits would be pending); -3 an output error.
    int put(int n, uint32_t value, COutStream& out);
    // Writes out the complete bytes held: 0 done, -1 output full, -3 error.
    int writeBytes(COutStream& out);
    // Writes out everything held, the last partial byte padded with zeros:
    // 1 done, 2 output full, 0 error.
    int flush(COutStream& out);
    // Reads whole bytes until at least n bits are held: 0, or the input's
    // code when it ends or fails first (the bits read stay held).
    int fill(int n, CInStream& in);
    // Drops the n lowest held bits (n <= bitCount).
    void skip(int n)
    {
        bitBuffer >>= n;
        bitCount -= n;
    }

    int bitCount = 0;        // valid bits held
    uint64_t bitBuffer = 0;  // held bits, the oldest at bit 0
};
