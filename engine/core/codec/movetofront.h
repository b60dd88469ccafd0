// Move-to-front transform: each byte is replaced by its position in a table
// of the 256 byte values, and then moved to the table's front, so recently
// seen bytes become small numbers. Used inside the Burrows-Wheeler pipes.
#pragma once

#include "engine/core/codec/codec.h"

#include <cstdint>

class CMoveToFront : public CCodec {
public:
    CMoveToFront() { start(); }
    // Table back to 0, 1, ..., 255.
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;

private:
    uint8_t table[256];
};

// Ways to undo the moves over a block of positions; all give the same
// bytes, and the decoder takes the fastest this machine has.
enum EUnMoveWay { kUnMove_Plain, kUnMove_Shuffle, kUnMove_Permute };
// Whether this machine can take `way` (the plain way it always can).
bool unMoveAvailable(EUnMoveWay way);
// Replaces each position in bytes[0 .. n) by the byte at that position of
// table (256 bytes), moving it to the front. A way this machine cannot take
// falls back to the plain one.
void unMoveToFrontBytes(EUnMoveWay way, uint8_t* table, uint8_t* bytes, int n);

// The decoder takes its input a block at a time; bytes the output did not
// take yet are held and go out first, at the next call or at end.
class CUnMoveToFront : public CCodec {
public:
    CUnMoveToFront() { start(); }
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // Writes the bytes held: 1 done, 2 output full, 0 error.
    int end(COutStream& out) override;

private:
    static constexpr int kHeldSize = 512;
    uint8_t table[256];
    uint8_t held[kHeldSize];  // held[heldStart .. heldEnd) not written yet
    int heldStart = 0;
    int heldEnd = 0;
};
