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

constexpr int kEndSymbol = 256;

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

CUnBurrowsWheeler::CUnBurrowsWheeler(int size, uint8_t* dataBuffer, uint32_t* nextTable, uint8_t* orderedBuffer)
    : blockSize(size), data(dataBuffer), next(nextTable), ordered(orderedBuffer)
{
    start();
}

CUnBurrowsWheeler::~CUnBurrowsWheeler()
{
    codecFree(data);
    codecFree(next);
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

bool CUnBurrowsWheeler::buildBlock()
{
    uint32_t begin = readBE32(trailer);
    uint32_t endValue = readBE32(trailer + 4);
    if (begin >= static_cast<uint32_t>(rowCount) || endValue >= static_cast<uint32_t>(rowCount))
        return false;
    int endIndex = static_cast<int>(endValue);
    std::memset(counts, 0, sizeof(counts));
    for (int i = 0; i < rowCount; ++i)
        ++counts[i == endIndex ? kEndSymbol : data[i]];
    uint32_t sum = 0;
    for (int s = 0; s <= kEndSymbol; ++s) {
        starts[s] = sum;
        sum += counts[s];
    }
    for (int i = 0; i < rowCount; ++i)
        next[starts[i == endIndex ? kEndSymbol : data[i]]++] = static_cast<uint32_t>(i);
    // A consistent block walks from its first byte through every other row
    // and arrives at the block's own row last; the walk reads out the
    // block's text on the way.
    uint32_t row = begin;
    for (int k = 0; k < rowCount - 1; ++k) {
        if (row == endValue)
            return false;
        ordered[k] = data[row];
        row = next[row];
    }
    if (row != endValue)
        return false;
    beginRow = static_cast<int>(begin);
    endRow = endIndex;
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
    uint8_t* data = static_cast<uint8_t*>(codecAlloc(blockSize + 1));
    uint32_t* next = static_cast<uint32_t*>(codecAlloc((blockSize + 1) * static_cast<int>(sizeof(uint32_t))));
    uint8_t* ordered = static_cast<uint8_t*>(codecAlloc(blockSize + 1));
    if (!data || !next || !ordered)
        GTFO("Out of memory");
    CUnBurrowsWheeler* codec = codecNew<CUnBurrowsWheeler>(blockSize, data, next, ordered);
    if (!codec)
        GTFO("Out of memory allocating codec");
    return codec;
}
