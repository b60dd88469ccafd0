// Burrows-Wheeler block-sorting transform over blocks of up to 2,048 bytes.
//
// Block layout (counts big-endian): row count r = length + 1 (4 bytes); the
// last column, one byte per sorted suffix (the byte before the suffix, '?'
// for the row of the whole block); begin, the row of the suffix starting at
// the block's second byte (4 bytes); end, the row of the whole block
// (4 bytes). Suffixes compare as unsigned bytes and a suffix that is a
// prefix of another sorts after it, so the empty suffix is the last row.
#pragma once

#include "engine/core/codec/codec.h"

#include <cstdint>

constexpr int kBwtBlockSize = 2048;
// Byte written for the row of the whole block.
constexpr uint8_t kBwtPlaceholder = '?';

// The block being sorted, for bounded_compare.
extern const uint8_t* bounded_compare_buffer;
extern int bounded_compare_length;
// qsort comparison of two suffix starts of the block being sorted.
int bounded_compare(const unsigned int* a, const unsigned int* b);

class CBurrowsWheeler : public CCodec {
public:
    CBurrowsWheeler(int blockSize, uint8_t* block, uint32_t* index);
    ~CBurrowsWheeler() override;
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // Writes the held block, resuming where a full output stopped it.
    int end(COutStream& out) override;

private:
    int blockSize;
    int length;         // bytes of the held block, 0 none
    uint8_t* block;     // blockSize bytes
    uint32_t* index;    // blockSize + 1 sorted suffix starts
    int outputPos;      // -1 header next; 0..length rows; then begin, end
    int beginRow;
    int endRow;
};

// The decoder keeps rows as 16-bit numbers: a block has blockSize + 1 rows,
// and its maker takes block sizes below 65,535 only.
using BwtRow = uint16_t;

class CUnBurrowsWheeler : public CCodec {
public:
    CUnBurrowsWheeler(int blockSize, uint8_t* data, BwtRow* next, BwtRow* back, uint8_t* ordered);
    ~CUnBurrowsWheeler() override;
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // Writes the rest of a complete block; a block cut short fails.
    int end(COutStream& out) override;

private:
    // The rows are counted and placed in this many interleaved stretches,
    // so that runs of one byte do not chain every step on the one before.
    static constexpr int kLanes = 4;

    // Builds the row tables of a complete block and reads out its text;
    // false when the block is inconsistent.
    bool buildBlock();
    // Fills next and back from the last column.
    void placeRows(int endIndex);

    int blockSize;
    int rowCount;        // announced rows of the current block
    int received;        // bytes of the block so far, header and trailer included
    uint8_t* data;       // blockSize + 1 bytes of last column
    BwtRow* next;        // blockSize + 1 entries: the row of the text's next byte
    BwtRow* back;        // blockSize + 1 entries: the row of the text's byte before (next's inverse)
    uint8_t* ordered;    // blockSize bytes: the block's text, from the walk that checks it
    BwtRow firstRow[kLanes][256];  // counts per stretch, then where each stretch's rows of a byte go
    uint8_t header[4];
    uint8_t trailer[8];
    int written;         // bytes of the block written
    int beginRow;        // -1 until received
    int endRow;
};

// Make the codecs with their buffers in the codec heap (the destructors
// free them); out of memory is fatal.
CBurrowsWheeler* createBurrowsWheeler(int blockSize);
CUnBurrowsWheeler* createUnBurrowsWheeler(int blockSize);
