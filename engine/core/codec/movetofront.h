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

class CUnMoveToFront : public CCodec {
public:
    CUnMoveToFront() { start(); }
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;

private:
    uint8_t table[256];
};
