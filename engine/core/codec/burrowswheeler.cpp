#include "engine/core/codec/burrowswheeler.h"

#include "engine/core/byteorder.h"
#include "engine/core/codec/codec_heap.h"
#include "engine/core/codec/codec_io.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

#include <cstdlib>
#include <cstring>

const uint8_t* bounded_compare_buffer = nullptr;
int bounded_compare_length = 0;

int bounded_compare(const unsigned int* a, const unsigned int* b)
{
    int lengthA = bounded_compare_length - static_cast<int>(*a);
    int lengthB = bounded_compare_length - static_cast<int>(*b);
    int shorter = lengthA < lengthB ? lengthA : lengthB;
    int c = std::memcmp(bounded_compare_buffer + *a, bounded_compare_buffer + *b, shorter);
    if (c != 0)
        return c;
    // The end of the block counts as greater than every byte.
    return lengthA > lengthB ? -1 : (lengthA < lengthB ? 1 : 0);
}

namespace {

int compareSuffixes(const void* a, const void* b)
{
    return bounded_compare(static_cast<const unsigned int*>(a), static_cast<const unsigned int*>(b));
}

// Writes a 4-byte field whole or withdraws it: 1, 2 or 0.
int writeField(COutStream& out, uint32_t value)
{
    uint8_t bytes[4];
    writeBE32(bytes, value);
    return writeWholeOrNothing(out, bytes, 4);
}

} // namespace

// ---------------------------------------------------------------------------
// Encoder

CBurrowsWheeler::CBurrowsWheeler(int size, uint8_t* blockBuffer, uint32_t* indexTable)
    : blockSize(size), block(blockBuffer), index(indexTable)
{
    start();
}

CBurrowsWheeler::~CBurrowsWheeler()
{
    codecFree(block);
    codecFree(index);
}

void CBurrowsWheeler::start()
{
    length = 0;
    outputPos = -1;
    beginRow = 0;
    endRow = 0;
}

int CBurrowsWheeler::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        if (length > 0) {
            int r = end(out);
            if (r != 1)
                return r;
        }
        int n = in.read(block, blockSize);
        if (n == -1 || n == 0)
            return 1;
        if (n < 0)
            return 0;
        length = n;
        for (int i = 0; i <= n; ++i)
            index[i] = static_cast<uint32_t>(i);
        bounded_compare_buffer = block;
        bounded_compare_length = n;
        std::qsort(index, n + 1, sizeof(uint32_t), compareSuffixes);
        for (int row = 0; row <= n; ++row) {
            if (index[row] == 0)
                endRow = row;
            else if (index[row] == 1)
                beginRow = row;
        }
        outputPos = -1;
    }
}

int CBurrowsWheeler::end(COutStream& out)
{
    if (length == 0)
        return 1;
    if (outputPos < 0) {
        int r = writeField(out, static_cast<uint32_t>(length + 1));
        if (r != 1)
            return r;
        outputPos = 0;
    }
    while (outputPos <= length) {
        uint32_t s = index[outputPos];
        uint8_t c = s == 0 ? kBwtPlaceholder : block[s - 1];
        int r = out.putChar(c);
        if (r == -1)
            return 2;
        if (r != 0)
            return 0;
        ++outputPos;
    }
    if (outputPos == length + 1) {
        int r = writeField(out, static_cast<uint32_t>(beginRow));
        if (r != 1)
            return r;
        ++outputPos;
    }
    if (outputPos == length + 2) {
        int r = writeField(out, static_cast<uint32_t>(endRow));
        if (r != 1)
            return r;
        ++outputPos;
    }
    length = 0;
    outputPos = -1;
    return 1;
}

// ---------------------------------------------------------------------------
// Decoder

CUnBurrowsWheeler::CUnBurrowsWheeler(int size, uint8_t* dataBuffer, BwtRow* nextTable, BwtRow* backTable,
                                     uint8_t* orderedBuffer)
    : blockSize(size), data(dataBuffer), next(nextTable), back(backTable), ordered(orderedBuffer)
{
    start();
}

CUnBurrowsWheeler::~CUnBurrowsWheeler()
{
    codecFree(data);
    codecFree(next);
    codecFree(back);
    codecFree(ordered);
}

void CUnBurrowsWheeler::start()
{
    rowCount = 0;
    received = 0;
    written = 0;
    beginRow = -1;
    endRow = -1;
}

void CUnBurrowsWheeler::placeRows(int endIndex)
{
    // Rows sort by their last-column byte, rows of one byte in row order,
    // and the block's own row (endIndex) sorts after all of them. Lane l
    // takes the rows from l * stride, the last lane also the rows past
    // kLanes * stride; the lanes step side by side. The tables go through
    // local pointers: stores into them cannot then change the members as
    // far as the compiler knows.
    static_assert(kLanes == 4, "the loops below step four lanes");
    const uint8_t* __restrict column = data;
    BwtRow* __restrict nextRow = next;
    BwtRow* __restrict backRow = back;
    BwtRow (*__restrict lanes)[256] = firstRow;
    const int rows = rowCount;
    const int stride = rows / kLanes;
    std::memset(firstRow, 0, sizeof(firstRow));
    for (int k = 0; k < stride; ++k) {
        ++lanes[0][column[k]];
        ++lanes[1][column[k + stride]];
        ++lanes[2][column[k + 2 * stride]];
        ++lanes[3][column[k + 3 * stride]];
    }
    for (int i = kLanes * stride; i < rows; ++i)
        ++lanes[3][column[i]];
    const int endLane = stride > 0 && endIndex / stride < kLanes ? endIndex / stride : kLanes - 1;
    --lanes[endLane][column[endIndex]];
    // Counts become each lane's first row for each byte.
    unsigned int base = 0;
    for (int c = 0; c < 256; ++c) {
        const unsigned int n0 = lanes[0][c], n1 = lanes[1][c], n2 = lanes[2][c], n3 = lanes[3][c];
        lanes[0][c] = static_cast<BwtRow>(base);
        lanes[1][c] = static_cast<BwtRow>(base + n0);
        lanes[2][c] = static_cast<BwtRow>(base + n0 + n1);
        lanes[3][c] = static_cast<BwtRow>(base + n0 + n1 + n2);
        base += n0 + n1 + n2 + n3;
    }
    auto place = [&](int l, int i) {
        const BwtRow p = lanes[l][column[i]]++;
        nextRow[p] = static_cast<BwtRow>(i);
        backRow[i] = p;
    };
    auto placeStep = [&](int k) {
        place(0, k);
        place(1, k + stride);
        place(2, k + 2 * stride);
        place(3, k + 3 * stride);
    };
    // The step that meets the block's own row goes apart, so that the
    // others need no check.
    const int endStep = endIndex < kLanes * stride ? endIndex % stride : stride;
    for (int k = 0; k < endStep; ++k)
        placeStep(k);
    if (endStep < stride) {
        for (int l = 0; l < kLanes; ++l)
            if (endStep + l * stride != endIndex)
                place(l, endStep + l * stride);
    }
    for (int k = endStep + 1; k < stride; ++k)
        placeStep(k);
    for (int i = kLanes * stride; i < rows; ++i)
        if (i != endIndex)
            place(3, i);
    nextRow[rows - 1] = static_cast<BwtRow>(endIndex);
    backRow[endIndex] = static_cast<BwtRow>(rows - 1);
}

bool CUnBurrowsWheeler::buildBlock()
{
    uint32_t begin = readBE32(trailer);
    uint32_t endValue = readBE32(trailer + 4);
    if (begin >= static_cast<uint32_t>(rowCount) || endValue >= static_cast<uint32_t>(rowCount))
        return false;
    const unsigned int endIndex = endValue;
    placeRows(static_cast<int>(endIndex));
    // A consistent block walks from its first byte through every other row
    // and arrives at the block's own row last; the walk reads out the
    // block's text on the way. It goes as two walks at once: forwards from
    // the first byte over the first half, backwards from the block's own
    // row over the second, which must meet. Neither may pass the block's
    // own row before its end.
    const uint8_t* __restrict column = data;
    const BwtRow* __restrict nextRow = next;
    const BwtRow* __restrict backRow = back;
    uint8_t* __restrict text = ordered;
    const int n = rowCount - 1;
    const int half = n / 2;
    unsigned int forward = begin;
    unsigned int backward = endIndex;
    int k = n - 1;
    if (n - half > half) {
        backward = backRow[backward];
        if (backward == endIndex)
            return false;
        text[k--] = column[backward];
    }
    for (int j = 0; j < half; ++j, --k) {
        const unsigned int from = forward;
        forward = nextRow[from];
        backward = backRow[backward];
        if (from == endIndex || backward == endIndex)
            return false;
        text[j] = column[from];
        text[k] = column[backward];
    }
    if (forward != backward)
        return false;
    beginRow = static_cast<int>(begin);
    endRow = static_cast<int>(endIndex);
    written = 0;
    return true;
}

int CUnBurrowsWheeler::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        if (beginRow >= 0) {
            int r = end(out);
            if (r != 1)
                return r;
        }
        int got;
        if (received < 4) {
            got = in.read(header + received, 4 - received);
        } else if (received < 4 + rowCount) {
            got = in.read(data + (received - 4), 4 + rowCount - received);
        } else {
            got = in.read(trailer + (received - 4 - rowCount), 12 + rowCount - received);
        }
        if (got == -1 || got == 0)
            return 1;
        if (got < 0)
            return 0;
        bool hadHeader = received >= 4;
        received += got;
        if (!hadHeader && received == 4) {
            uint32_t rows = readBE32(header);
            if (rows == 0 || rows > static_cast<uint32_t>(blockSize) + 1)
                return 0;
            rowCount = static_cast<int>(rows);
        }
        if (received == 12 + rowCount && !buildBlock())
            return 0;
    }
}

int CUnBurrowsWheeler::end(COutStream& out)
{
    if (beginRow < 0)
        return received == 0 ? 1 : 0;
    if (written < rowCount - 1) {
        int r = writeAsFarAsPossible(out, ordered, rowCount - 1, written);
        if (r != 1)
            return r;
    }
    received = 0;
    rowCount = 0;
    written = 0;
    beginRow = -1;
    endRow = -1;
    return 1;
}

// ---------------------------------------------------------------------------

CBurrowsWheeler* createBurrowsWheeler(int blockSize)
{
    uint8_t* block = static_cast<uint8_t*>(codecAlloc(blockSize));
    uint32_t* index = static_cast<uint32_t*>(codecAlloc((blockSize + 1) * static_cast<int>(sizeof(uint32_t))));
    if (!block || !index)
        GTFO("Out of memory!");
    CBurrowsWheeler* codec = codecNew<CBurrowsWheeler>(blockSize, block, index);
    if (!codec)
        GTFO("Out of memory allocating codec");
    return codec;
}

CUnBurrowsWheeler* createUnBurrowsWheeler(int blockSize)
{
    if (blockSize < 1 || blockSize >= 0xFFFF)
        GTFO("Block size %d out of range", blockSize);
    const int rows = blockSize + 1;
    uint8_t* data = static_cast<uint8_t*>(codecAlloc(rows));
    BwtRow* next = static_cast<BwtRow*>(codecAlloc(rows * static_cast<int>(sizeof(BwtRow))));
    BwtRow* back = static_cast<BwtRow*>(codecAlloc(rows * static_cast<int>(sizeof(BwtRow))));
    uint8_t* ordered = static_cast<uint8_t*>(codecAlloc(rows));
    if (!data || !next || !back || !ordered)
        GTFO("Out of memory");
    CUnBurrowsWheeler* codec = codecNew<CUnBurrowsWheeler>(blockSize, data, next, back, ordered);
    if (!codec)
        GTFO("Out of memory allocating codec");
    return codec;
}
