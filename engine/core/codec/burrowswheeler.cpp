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

namespace {

// Table entry bits: the row's last-column byte, the row before it in the
// text, and the mark of a row walks start from and stop at.
constexpr int kRowShift = 8;
constexpr uint32_t kMarked = 1u << 31;
// Four table words, for four bytes' counts and entries at a time.
using Words = uint32_t __attribute__((vector_size(16)));
// Sixteen column bytes at a time.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
// Slack after the lanes' scratch and the text for copySpan.
constexpr int kCopyStep = 16;

// Copies a span in whole 16-byte steps: up to 15 bytes past its end are
// read and written too, which the scratch's and the text's slack allow and
// the next span's copy overwrites. Spans are short, so this beats a call.
void copySpan(uint8_t* to, const uint8_t* from, uint32_t length)
{
    for (uint32_t k = 0; k < length; k += kCopyStep)
        std::memcpy(to + k, from + k, kCopyStep);
}

} // namespace

CUnBurrowsWheeler::CUnBurrowsWheeler(int size, uint8_t* dataBuffer, uint32_t* rowTable, uint8_t* laneScratch,
                                     SBwtSpan* spanTable, uint8_t* orderedBuffer)
    : blockSize(size), data(dataBuffer), table(rowTable), scratch(laneScratch), spans(spanTable),
      ordered(orderedBuffer)
{
    start();
}

CUnBurrowsWheeler::~CUnBurrowsWheeler()
{
    codecFree(data);
    codecFree(table);
    codecFree(scratch);
    codecFree(spans);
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
    // and the block's own row (endIndex) sorts after all of them: the row
    // of a row's text byte before it is where the row falls in that order.
    // Lane l takes the rows from l * stride, the last lane also the rows
    // past kLanes * stride; the lanes step side by side. A first pass
    // counts each lane's rows of each byte; the counts become each lane's
    // next entry for each byte (its row in the order, and the byte), which a
    // second pass hands out. The tables go through local pointers: stores
    // into them cannot then change the members as far as the compiler knows.
    const uint8_t* __restrict column = data;
    uint32_t* __restrict rowOf = table;
    uint32_t (*__restrict lanes)[256] = nextEntry;
    const int rows = rowCount;
    const int stride = rows / kLanes;
    // Only the bytes from the column's least to its greatest take part, in
    // groups of four: text keeps to fewer than half of the 256.
    Bytes16 least, greatest;
    std::memset(&least, 0xFF, sizeof(least));
    std::memset(&greatest, 0, sizeof(greatest));
    int i = 0;
    for (; i + 16 <= rows; i += 16) {
        Bytes16 v;
        std::memcpy(&v, column + i, sizeof(v));
        least = v < least ? v : least;
        greatest = v > greatest ? v : greatest;
    }
    int low = 255, high = 0;
    for (int k = 0; k < 16; ++k) {
        low = least[k] < low ? least[k] : low;
        high = greatest[k] > high ? greatest[k] : high;
    }
    for (; i < rows; ++i) {
        low = column[i] < low ? column[i] : low;
        high = column[i] > high ? column[i] : high;
    }
    const int lowGroup = low & ~3;
    const int highGroup = (high | 3) + 1;
    for (int l = 0; l < kLanes; ++l)
        std::memset(&lanes[l][lowGroup], 0, (highGroup - lowGroup) * sizeof(uint32_t));
    for (int k = 0; k < stride; ++k) {
#pragma GCC unroll 8
        for (int l = 0; l < kLanes; ++l)
            ++lanes[l][column[k + l * stride]];
    }
    for (int i = kLanes * stride; i < rows; ++i)
        ++lanes[kLanes - 1][column[i]];
    const int endLane = endIndex < kLanes * stride ? endIndex / stride : kLanes - 1;
    --lanes[endLane][column[endIndex]];
    // Counts become each lane's first entry for each byte: four bytes at a
    // time, their totals summed up across the lanes.
    Words base = {0, 0, 0, 0};
    const Words bytes0 = {0, 1, 2, 3};
    for (int c = lowGroup; c < highGroup; c += 4) {
        Words n[kLanes];
        Words total = {0, 0, 0, 0};
        for (int l = 0; l < kLanes; ++l) {
            std::memcpy(&n[l], &lanes[l][c], sizeof(Words));
            total += n[l];
        }
        Words upTo = total + Words{0, total[0], total[1], total[2]};
        upTo += Words{0, 0, upTo[0], upTo[1]};
        Words first = base + upTo - total;
        const Words byte = bytes0 + static_cast<uint32_t>(c);
        for (int l = 0; l < kLanes; ++l) {
            const Words entry = (first << kRowShift) | byte;
            std::memcpy(&lanes[l][c], &entry, sizeof(Words));
            first += n[l];
        }
        base += upTo[3];
    }
    auto place = [&](int l, int i) {
        uint32_t& next = lanes[l][column[i]];
        rowOf[i] = next;
        next += 1u << kRowShift;
    };
    auto placeStep = [&](int k) {
#pragma GCC unroll 8
        for (int l = 0; l < kLanes; ++l)
            place(l, k + l * stride);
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
            place(kLanes - 1, i);
    rowOf[endIndex] = (static_cast<uint32_t>(rows - 1) << kRowShift) | column[endIndex];
    for (int r = 0; r < rows; r += 1 << kMarkShift)
        rowOf[r] |= kMarked;
    rowOf[endIndex] |= kMarked;
    rowOf[rows] = static_cast<uint32_t>(rows) << kRowShift;
}

bool CUnBurrowsWheeler::walkRows(unsigned int endIndex)
{
    constexpr int kSmallLanes = laneBytes(kBwtBlockSize);
    const int laneSize = laneBytes(blockSize);
    return laneSize == kSmallLanes ? walkRowsIn<kSmallLanes>(endIndex, laneSize) : walkRowsIn<0>(endIndex, laneSize);
}

template <int kLaneBytes>
bool CUnBurrowsWheeler::walkRowsIn(unsigned int endIndex, int laneSizeNow)
{
    // Every marked row starts a span: from it the walk goes to the row of
    // the text's byte before, and before that, writing each row's byte,
    // until it comes to a marked row. Spans cannot share a row, since each
    // row has one row before it, so all spans together take at most one
    // step per row. kWalkLanes lanes walk spans side by side, each taking
    // the next unwalked mark when it finishes one, and circle on the idle
    // row once none are left. Each round every lane writes one byte, at
    // the round's place in its own scratch, going down, so that each span
    // lies there in text order.
    const uint32_t* __restrict rowOf = table;
    const int rows = rowCount;
    const int lastMultiple = (rows - 1) >> kMarkShift;
    const uint32_t spacing = 1u << kMarkShift;
    const int spanCount = endIndex % spacing != 0 ? lastMultiple + 2 : lastMultiple + 1;
    auto markedRow = [&](int id) { return id <= lastMultiple ? static_cast<uint32_t>(id) << kMarkShift : endIndex; };
    auto spanOf = [&](uint32_t row) { return row % spacing != 0 ? lastMultiple + 1 : static_cast<int>(row >> kMarkShift); };
    const int laneSize = kLaneBytes != 0 ? kLaneBytes : laneSizeNow;
    uint8_t* const lanesBase = scratch;
    uint8_t* round = lanesBase + laneSize - 1;  // lane l writes at round + l * laneSize
    int walking[kWalkLanes];                    // the span each lane walks, -1 idle
    int nextSpan = 0;
    int active = kWalkLanes;
    auto startSpan = [&](int l, size_t& row) __attribute__((always_inline)) {
        if (nextSpan < spanCount) {
            uint8_t* at = round + l * laneSize;
            const uint32_t entry = rowOf[markedRow(nextSpan)];
            spans[nextSpan].from = static_cast<uint32_t>(at + 1 - lanesBase);
            walking[l] = nextSpan++;
            *at = static_cast<uint8_t>(entry);
            row = (entry & ~kMarked) >> kRowShift;
        } else {
            walking[l] = -1;
            row = static_cast<size_t>(rows);
            --active;
        }
    };
    // One lane's step.
    auto step = [&](int l, size_t& row) __attribute__((always_inline)) {
        const size_t entry = rowOf[row];
        if (__builtin_expect((entry & kMarked) != 0, 0)) {
            SBwtSpan& span = spans[walking[l]];
            const uint32_t from = static_cast<uint32_t>(round + 1 + l * laneSize - lanesBase);
            span.length = span.from - from;
            span.from = from;
            span.stop = static_cast<uint32_t>(row);
            startSpan(l, row);
            return;
        }
        round[l * laneSize] = static_cast<uint8_t>(entry);
        row = entry >> kRowShift;
    };
    static_assert(kWalkLanes == 8, "the loop below steps eight lanes");
    size_t row0, row1, row2, row3, row4, row5, row6, row7;
    startSpan(0, row0);
    startSpan(1, row1);
    startSpan(2, row2);
    startSpan(3, row3);
    startSpan(4, row4);
    startSpan(5, row5);
    startSpan(6, row6);
    startSpan(7, row7);
    // Once no spans are left the lanes go idle one by one, and an idle
    // lane's steps are stores for nothing: once at most four lanes walk,
    // they go on four side by side, and once at most two, two.
    constexpr int kTailLanes = kWalkLanes / 2;
    for (--round;; --round) {
        step(0, row0);
        step(1, row1);
        step(2, row2);
        step(3, row3);
        step(4, row4);
        step(5, row5);
        step(6, row6);
        step(7, row7);
        if (__builtin_expect(active <= kTailLanes, 0))
            break;
    }
    if (active > 0) {
        // The walking lanes first, then idle ones to make up four.
        const size_t rowOfLane[kWalkLanes] = {row0, row1, row2, row3, row4, row5, row6, row7};
        int tail[kTailLanes];
        int taken = 0;
        for (int l = 0; l < kWalkLanes; ++l)
            if (walking[l] >= 0)
                tail[taken++] = l;
        for (int l = 0; l < kWalkLanes && taken < kTailLanes; ++l)
            if (walking[l] < 0)
                tail[taken++] = l;
        const int lane0 = tail[0], lane1 = tail[1], lane2 = tail[2], lane3 = tail[3];
        size_t tail0 = rowOfLane[lane0], tail1 = rowOfLane[lane1], tail2 = rowOfLane[lane2], tail3 = rowOfLane[lane3];
        for (--round;; --round) {
            step(lane0, tail0);
            step(lane1, tail1);
            step(lane2, tail2);
            step(lane3, tail3);
            if (__builtin_expect(active <= 2, 0))
                break;
        }
        if (active > 0) {
            // The same for the last two.
            const size_t rowOfTail[kTailLanes] = {tail0, tail1, tail2, tail3};
            int last[2];
            int kept = 0;
            for (int t = 0; t < kTailLanes; ++t)
                if (walking[tail[t]] >= 0)
                    last[kept++] = t;
            for (int t = 0; t < kTailLanes && kept < 2; ++t)
                if (walking[tail[t]] < 0)
                    last[kept++] = t;
            const int laneA = tail[last[0]], laneB = tail[last[1]];
            size_t rowA = rowOfTail[last[0]], rowB = rowOfTail[last[1]];
            for (--round;; --round) {
                step(laneA, rowA);
                step(laneB, rowB);
                if (active == 0)
                    break;
            }
        }
    }
    // The rows form one cycle when the spans take every row and, following
    // one another from the block's own row, come back to it after all of
    // them. The block's own row is the end of the text: its span comes last
    // and its own byte is not text.
    uint32_t total = 0;
    for (int id = 0; id < spanCount; ++id)
        spans[id].after = -1;
    for (int id = 0; id < spanCount; ++id) {
        total += spans[id].length;
        SBwtSpan& before = spans[spanOf(spans[id].stop)];
        if (before.after >= 0)
            return false;
        before.after = id;
    }
    if (total != static_cast<uint32_t>(rows))
        return false;
    const int last = spanOf(endIndex);
    uint8_t* text = ordered;
    int id = last;
    for (int seen = 1;; ++seen) {
        id = spans[id].after;
        if (id < 0)
            return false;
        if (id == last) {
            if (seen != spanCount)
                return false;
            break;
        }
        copySpan(text, lanesBase + spans[id].from, spans[id].length);
        text += spans[id].length;
    }
    copySpan(text, lanesBase + spans[last].from, spans[last].length - 1);
    return true;
}

bool CUnBurrowsWheeler::buildBlock()
{
    uint32_t begin = readBE32(trailer);
    uint32_t endValue = readBE32(trailer + 4);
    if (begin >= static_cast<uint32_t>(rowCount) || endValue >= static_cast<uint32_t>(rowCount))
        return false;
    const unsigned int endIndex = endValue;
    placeRows(static_cast<int>(endIndex));
    // A consistent block's rows form one cycle, and its first byte's row
    // comes right after the block's own row: the row before it is the
    // block's own.
    if (((table[begin] & ~kMarked) >> kRowShift) != endIndex || !walkRows(endIndex))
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
    uint32_t* table = static_cast<uint32_t*>(codecAlloc((rows + 1) * static_cast<int>(sizeof(uint32_t))));
    uint8_t* scratch =
        static_cast<uint8_t*>(codecAlloc(CUnBurrowsWheeler::kWalkLanes * CUnBurrowsWheeler::laneBytes(blockSize) + kCopyStep));
    SBwtSpan* spans = static_cast<SBwtSpan*>(
        codecAlloc(CUnBurrowsWheeler::maxSpans(blockSize) * static_cast<int>(sizeof(SBwtSpan))));
    uint8_t* ordered = static_cast<uint8_t*>(codecAlloc(rows + kCopyStep));
    if (!data || !table || !scratch || !spans || !ordered)
        GTFO("Out of memory");
    CUnBurrowsWheeler* codec = codecNew<CUnBurrowsWheeler>(blockSize, data, table, scratch, spans, ordered);
    if (!codec)
        GTFO("Out of memory allocating codec");
    return codec;
}
