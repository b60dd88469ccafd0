// Builds the contents of the colour-curve package chunks "_ccf" and "_cch"
// in memory, for tests and for the curvetool program, from a set of tables
// or from curvetool's text table.
//
// Layout: u32 version (1), little-endian, then one set of 4 x 4 tables
// (input channel, then output channel, then entry): "_ccf" 256 entries of
// one byte per table, "_cch" 1024 entries of two bytes stored most
// significant byte first. The builder keeps its own copy of the layout so
// that it cannot share a misreading with the engine's reader; it is
// checked against hand-written bytes.
//
// Text table, one item a line ('#' starts a comment):
//   IN OUT FIRST VALUE...   entries FIRST, FIRST + 1, ... of table (IN, OUT)
// IN and OUT are red, green, blue or alpha; values run from 0 to 255 (to
// 1023 for "_cch"). Tables not written keep the identity: x at entry x of
// the four diagonal tables, 0 elsewhere.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>

constexpr uint32_t kColorCurvesBuildVersion = 1;

class CColorCurvesBuilder
{
public:
    // hdr: a "_cch" set of 1024 16-bit entries per table.
    explicit CColorCurvesBuilder(bool hdr);

    bool hdr() const { return mHdr; }
    int entries() const { return mHdr ? 1024 : 256; }
    int maxValue() const { return entries() - 1; }

    // Every diagonal table x at entry x, every other table 0.
    void setIdentity();
    uint16_t& at(int in, int out, int entry);
    uint16_t at(int in, int out, int entry) const;

    // The chunk's contents: the version word, then the set.
    HostBytes build(uint32_t version = kColorCurvesBuildVersion) const;

private:
    bool mHdr;
    HostVector<uint16_t> mValues;
};

// The channel of a text table's name (red, green, blue, alpha); -1 when
// the word is none of them.
int colorCurveChannel(const HostString& word);

// Applies the lines of a text table to the builder; false with
// ":LINE: message" for the first bad line.
bool parseColorCurvesTable(const HostVector<HostString>& lines, CColorCurvesBuilder& builder, HostString& error);
