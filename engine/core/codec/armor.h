// Text armour: bytes as printable characters, six bits per character, from
// an alphabet without the easily confused I, O and l. The reader skips any
// character outside the alphabet (line breaks, spaces) and reads O as the
// digit zero and I or l as the digit one.
//
// Bits are taken least significant first: the first character carries the
// low six bits of the first byte; three bytes make four characters.
#pragma once

#include "engine/core/codec/bitstream.h"
#include "engine/core/codec/codec.h"

extern const char armorTable[65];

// Position of a character in the alphabet (with the substitutes), or -1.
int lookupArmorChar(int c);

class CAsciiArmor : public CCodec {
public:
    CAsciiArmor() { start(); }
    void start() override;
    // Writes a character for every six bits; 2 when the output is full
    // (the character waits), 0 on an input or output error.
    int convertData(CInStream& in, COutStream& out) override;
    // Writes the last character for the bits that remain.
    int end(COutStream& out) override;

private:
    CBitStream bits;
    int pendingChar;  // character refused by a full output, -1 none
};

class CAsciiUnarmor : public CCodec {
public:
    CAsciiUnarmor() { start(); }
    void start() override { bits.reset(); }
    // 2 when the output is full (the character stays unread), 0 on an
    // input or output error.
    int convertData(CInStream& in, COutStream& out) override;
    // Writes the completed bytes still held and drops the fill bits.
    int end(COutStream& out) override;

private:
    CBitStream bits;
};
