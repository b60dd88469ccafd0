// Best-of-eight block codec: each block of up to 8,192 bytes is compressed
// with every simple compression type (0, 1, 2, 4, 5, 6, 7) and the smallest
// result is kept (the lower type on a tie, so stored bytes win unless a codec
// is strictly smaller).
//
// Block layout, 32-bit little-endian fields: compression type (0..7),
// payload size, decoded size (not below the payload size), then the payload
// as that type's codec wrote it (for type 0 the bytes themselves).
#pragma once

#include "engine/core/codec/codec.h"

#include <cstdint>

constexpr int kDBCBlockSize = 8192;
constexpr int kDBCHeaderSize = 12;
// Largest decoded block a reader accepts: well above any block our encoder
// writes, small enough that a corrupt size cannot exhaust the codec heap.
constexpr int kDBCMaxDecodedSize = 8 * kDBCBlockSize;

class CDBCCompress : public CCodec {
public:
    explicit CDBCCompress(int blockSize);
    ~CDBCCompress() override;
    // Creates the trial codecs and buffers; false when the codec heap is
    // full.
    bool init();

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // Copies out the chosen block still pending.
    int end(COutStream& out) override;

    static constexpr int kTrialCount = 7;
    static const int kTrialTypes[kTrialCount];

private:
    int blockSize;
    uint8_t* block;
    CCodec* trialCodec[kTrialCount];
    uint8_t* trialBuffer[kTrialCount];  // blockSize + 12 bytes each
    const uint8_t* pending;             // chosen header and payload
    int pendingSize;
    int pendingPos;
};

class CDBCDecompress : public CCodec {
public:
    CDBCDecompress();
    ~CDBCDecompress() override;

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // Writes the decoded bytes waiting: 1 done, 2 output full, 0 an error
    // or a block cut short by the end of the data.
    int end(COutStream& out) override;
    // Skips whole blocks that end before the target without decoding them.
    int skipData(CInStream& in, int count, bool doEnd) override;
    // Fast path for whole blocks: 1 done, 0 a bad header, a block that does
    // not fit, or a block whose codec fails.
    int convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, bool doEnd) override;

    // 2 a valid header, 1 the input ended before or inside it, 0 an error
    // or an invalid header (the bytes read are given back).
    int readBlockHeader(CInStream& in, int& type, int& payloadSize, int& decodedSize);

private:
    // Writes the decoded bytes waiting: 1 none left, 2 output full, 0 error.
    int writeWaiting(COutStream& out);
    // Decodes a complete payload in place of the payload buffer.
    bool decodePayload();
    // Decodes one block's payload into dst with the cached codec of its type.
    bool decodeBlock(int type, const uint8_t* src, int payloadSize, uint8_t* dst, int decodedSize);

    uint8_t* payload;
    int payloadCapacity;
    int blockType;
    int decodedSize;
    int waitingEnd;       // decoded bytes to write (the payload buffer's first)
    int waitingOffset;    // of which written
    int payloadToRead;
    int payloadRead;
    bool payloadComplete;
    bool inPayload;
    bool partialHeader;   // the input ended inside a block header
    int skipBudget;
    CCodec* blockCodec;   // decoder of blockCodecType, kept between blocks
    int blockCodecType;
};

// Makes the compressing codec with its trial codecs; out of memory is fatal.
CDBCCompress* createDBCCompress(int blockSize);
