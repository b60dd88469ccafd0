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

// A stretch of the text one walk lane read: `length` bytes at `from` in the
// lanes' scratch, in text order; the marked row the walk stopped at, the row
// of the byte just before the stretch; and the span that follows it in the
// text (-1 none found).
struct SBwtSpan {
    uint32_t from;
    uint32_t length;
    uint32_t stop;
    int after;
};

class CUnBurrowsWheeler : public CCodec {
public:
    // Walk lanes stepping side by side, and the spacing of the marked rows
    // they start from: every row that is a multiple of 1 << kMarkShift, and
    // the block's own row. Closer marks even out the lanes' work but cost a
    // mispredicted branch each.
    static constexpr int kWalkLanes = 8;
    static constexpr int kMarkShift = 7;
    // Marked rows of a block of blockSize bytes, at most.
    static constexpr int maxSpans(int blockSize) { return (blockSize >> kMarkShift) + 2; }
    // Bytes of one lane's scratch: a lane writes one byte a round, and a walk
    // takes at most one round per row and one per span. Blocks up to
    // kBwtBlockSize bytes get the lane size of that block size, a constant
    // the walk's stores can use as their offsets.
    static constexpr int laneBytes(int blockSize)
    {
        const int size = blockSize > kBwtBlockSize ? blockSize : kBwtBlockSize;
        return size + 1 + maxSpans(size) + 2;
    }

    CUnBurrowsWheeler(int blockSize, uint8_t* data, uint32_t* table, uint8_t* scratch, SBwtSpan* spans,
                      uint8_t* ordered);
    ~CUnBurrowsWheeler() override;
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // Writes the rest of a complete block; a block cut short fails.
    int end(COutStream& out) override;

private:
    // The rows are counted and ranked in this many stretches of the last
    // column, side by side, so that runs of one byte do not chain every step
    // on the one before.
    static constexpr int kLanes = 4;

    // Builds the row table of a complete block and reads out its text;
    // false when the block is inconsistent.
    bool buildBlock();
    // Fills table from the last column: each row's byte, the row of the
    // text's byte before it, and the marks the walk stops at.
    void placeRows(int endIndex);
    // Reads the text into ordered; false unless the rows form one cycle.
    bool walkRows(unsigned int endIndex);
    // walkRows with lanes of kLaneBytes bytes, or of laneSize bytes when
    // kLaneBytes is 0.
    template <int kLaneBytes>
    bool walkRowsIn(unsigned int endIndex, int laneSize);

    int blockSize;
    int rowCount;        // announced rows of the current block
    int received;        // bytes of the block so far, header and trailer included
    uint8_t* data;       // blockSize + 1 bytes of last column
    // blockSize + 2 entries: per row its last-column byte (bits 0-7), the row
    // of the text's byte before it (bits 8-23) and kMarked for a walk start;
    // the entry past the rows is the row idle walk lanes circle on. Rows fit
    // the 16 bits as the maker takes block sizes below 65,535 only.
    uint32_t* table;
    uint8_t* scratch;    // kWalkLanes * laneBytes(blockSize) bytes and slack: the lanes' text, written downwards
    SBwtSpan* spans;     // maxSpans(blockSize) entries, one per marked row
    uint8_t* ordered;    // blockSize bytes and slack: the block's text, from the walk that checks it
    uint32_t nextEntry[kLanes][256];  // per stretch and byte: a count, then the next row's entry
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
