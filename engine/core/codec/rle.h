// Run-length codec with 1-, 2- or 4-byte units.
//
// The stream is a sequence of packets: a control byte c, then for a run
// (bit 7 set) one unit standing for (c & 0x7F) + 1 copies of itself, or for
// a literal (c & 0x7F) + 1 units as they are. A packet covers 1 to 128
// units; the input must be a whole number of units. The encoder writes
// whole packets only (its output must have room for 1 + 128 units to make
// progress) and the decoder whole units.
#pragma once

#include "engine/core/codec/codec.h"

#include <cstdint>

// Largest unit and packet.
constexpr int kRleMaxUnit = 4;
constexpr int kRleMaxPacketUnits = 128;

// Expanding the packets of one-byte units held whole in a buffer, the
// decoder's inner step. Every way gives the same result; the decoder takes
// the fastest this machine has.
enum ERleExpand { kRleExpand_Plain, kRleExpand_Wide };
// Bytes past the input's end that may be read, and past the output's room
// that may be written.
constexpr int kRleExpandSlack = 32;
// Whether this machine can take `way` (the plain way it always can).
bool rleExpandAvailable(ERleExpand way);
// Expands the packets held whole in [src, srcEnd) into dst while each fits
// before dstEnd; src and dst move past what was used and made. True when it
// stopped for the output's room, false at the input's end or at a packet
// the input holds only part of. A way this machine cannot take falls back
// to the plain one.
bool rleExpandBytePackets(ERleExpand way, const uint8_t*& src, const uint8_t* srcEnd, uint8_t*& dst, uint8_t* dstEnd);

class CRLECompress : public CCodec {
public:
    // unitSize 1, 2 or 4; buffer holds kRleMaxPacketUnits units.
    CRLECompress(int unitSize, uint8_t* buffer);
    ~CRLECompress() override;

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    bool unitsEqual(int a, int b) const;
    // Writes `units` held units from `first` as one packet, whole or not at
    // all: 1 written, 2 output full, 0 error.
    int writePacket(COutStream& out, int first, int units, bool run);
    // Applies the packet rules to the newest unit: 1 done, 2/0 as above.
    int step(COutStream& out);

    int unitSize;
    uint8_t* buffer;   // kRleMaxPacketUnits units
    int heldBytes;     // bytes held in the buffer
    bool runFlag;      // the held units form a run
    bool stepPending;  // the newest unit is held but its step is not done
};

class CRLEDecompress : public CCodec {
public:
    CRLEDecompress(int unitSize, uint8_t* unitBuffer);
    ~CRLEDecompress() override;

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // Finishes a pending run; a packet cut short fails (0).
    int end(COutStream& out) override;
    // Fast path over whole buffers: 1 input used up, 2 output full (the
    // packet that does not fit stays unread), 0 a packet cut short by the
    // end of the input when doEnd says the input is complete.
    int convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, bool doEnd) override;

private:
    // convertData: the input a block at a time, packets expanded into
    // staged[] and written from there.
    int convertBytes(CInStream& in, COutStream& out);
    // Puts the next n bytes of the current run at dst.
    void fillRun(uint8_t* dst, int n) const;
    // From a packet boundary, expands the packets held whole in input[]
    // into staged[] while they fit; true when it stopped for staged[]'s room.
    bool expandWholePackets();

    int unitSize;
    uint8_t* unit;        // one unit
    int remainingBytes;   // bytes still to produce for the current packet
    bool runFlag;
    bool unitLoaded;
    int unitFill;         // bytes of a run's unit read so far
    // Input bytes read and not yet used, and bytes made and not yet written.
    // Whole packets move in pieces of up to 32 bytes, which may read and
    // write up to kSlack bytes past a packet's end. A block as large as the
    // chain's buffers keeps the per-block steps rare.
    static constexpr int kBlock = 2048;
    static constexpr int kSlack = kRleExpandSlack;
    uint8_t input[kBlock + kSlack] = {};
    int inputStart = 0;
    int inputCount = 0;
    uint8_t staged[kBlock + kSlack] = {};
    int stagedStart = 0;
    int stagedEnd = 0;
};

// Make the codecs with their buffers in the codec heap (the destructors
// free the buffers); out of memory is fatal.
CRLECompress* createRLECompress(int unitSize);
CRLEDecompress* createRLEDecompress(int unitSize);
