// The block-sort chain's decoders against plain reference decoders written
// from the formats: the inverse block sort on blocks of every small length
// and on damaged blocks (same bytes, same verdict), move-to-front over
// positions from every depth of the table, and run-length packet streams of
// every packet length, each fed in pieces that split packets and blocks.
#include "engine/core/codec/burrowswheeler.h"
#include "engine/core/codec/codec_heap.h"
#include "engine/core/codec/movetofront.h"
#include "engine/core/codec/rle.h"

#include "tests/engine/core/codec/codec_test_util.h"
#include "tests/support/codec_blocks.h"

#include <gtest/gtest.h>

namespace {

// The block sort's inverse the plain way: rows ordered by last-column byte
// with the block's own row last, one walk from the first byte that must
// reach the block's own row after every other row. False for a block the
// format rejects.
bool referenceUnsort(const Bytes& block, Bytes& text)
{
    text.clear();
    auto be32 = [&](size_t at) {
        return (uint32_t(block[at]) << 24) | (uint32_t(block[at + 1]) << 16) | (uint32_t(block[at + 2]) << 8) |
               block[at + 3];
    };
    if (block.size() < 12)
        return false;
    const uint32_t rows = be32(0);
    if (rows == 0 || rows > uint32_t(kBwtBlockSize) + 1 || block.size() != 12 + rows)
        return false;
    const uint32_t begin = be32(4 + rows), end = be32(8 + rows);
    if (begin >= rows || end >= rows)
        return false;
    std::vector<uint32_t> order;  // rows sorted by (symbol, row)
    for (int symbol = 0; symbol <= 256; ++symbol)
        for (uint32_t r = 0; r < rows; ++r)
            if ((r == end ? 256 : block[4 + r]) == symbol)
                order.push_back(r);
    uint32_t row = begin;
    for (uint32_t k = 0; k + 1 < rows; ++k) {
        if (row == end)
            return false;
        text.push_back(block[4 + row]);
        row = order[row];
    }
    return row == end;
}

// Runs the block sort's decoder over one block fed in pieces of `piece`
// bytes: 1 with the text, or 0.
int decodeBlockInPieces(const Bytes& block, size_t piece, Bytes& text)
{
    CodecPtr dec = makeCodec(eCodec_BurrowsWheeler, false);
    dec->start();
    CGrowingInStream in;
    CTrickleOutStream out;
    int r = 1;
    for (size_t at = 0; at < block.size() && r == 1; at += piece) {
        in.append(Bytes(block.begin() + at, block.begin() + std::min(block.size(), at + piece)));
        r = dec->convertData(in, out);
    }
    if (r == 1)
        r = dec->end(out);
    text = out.bytes();
    return r;
}

Bytes sortBlock(const Bytes& text)
{
    CodecPtr enc = makeCodec(eCodec_BurrowsWheeler, true);
    return convertAllOk(*enc, text);
}

TEST(BlockSortDecoder, EveryLengthAndEveryPlaceOfTheBlocksOwnRowDecodes)
{
    // Lengths around the four lanes' stride and its remainders, and the
    // longest block; text and runs of one byte put the block's own row
    // into each lane and into the rows past the last stride.
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 40; ++n)
        lengths.push_back(n);
    for (size_t n : {63u, 64u, 65u, 66u, 511u, 512u, 1000u, 2045u, 2046u, 2047u, 2048u})
        lengths.push_back(n);
    for (size_t n : lengths) {
        for (int kind = 0; kind < 3; ++kind) {
            Bytes text = kind == 0 ? textBytes(n, uint32_t(n)) : kind == 1 ? randomBytes(n, uint32_t(n) + 7)
                                                                           : Bytes(n, 'a');
            if (kind == 2 && n > 2)
                text[n / 3] = 'z';
            Bytes block = sortBlock(text);
            Bytes decoded;
            EXPECT_EQ(decodeBlockInPieces(block, block.size(), decoded), 1) << n << " kind " << kind;
            EXPECT_EQ(decoded, text) << n << " kind " << kind;
        }
    }
}

TEST(BlockSortDecoder, DamagedBlocksGetTheReferenceVerdict)
{
    // Begin and end rows moved, column bytes changed or swapped: the
    // decoder accepts exactly the blocks the reference walk accepts, with
    // the same text, whether a block comes whole or in pieces.
    std::mt19937 rng(424242);
    int accepted = 0, rejected = 0;
    for (int round = 0; round < 600; ++round) {
        const size_t n = 1 + rng() % (round < 400 ? 24 : kBwtBlockSize);
        Bytes text = round % 2 ? textBytes(n, rng()) : randomBytes(n, rng());
        Bytes block = sortBlock(text);
        const uint32_t rows = uint32_t(n + 1);
        std::string column(block.begin() + 4, block.begin() + 4 + rows);
        uint32_t begin = (uint32_t(block[4 + rows + 2]) << 8) | block[4 + rows + 3];
        uint32_t end = (uint32_t(block[8 + rows + 2]) << 8) | block[8 + rows + 3];
        switch (round % 4) {
        case 0: begin = rng() % rows; break;
        case 1: end = rng() % rows; break;
        case 2: column[rng() % rows] = char(rng()); break;
        default: std::swap(column[rng() % rows], column[rng() % rows]); break;
        }
        Bytes damaged = buildBwtBlock(column, begin, end);
        Bytes expected;
        const bool ok = referenceUnsort(damaged, expected);
        (ok ? accepted : rejected)++;
        for (size_t piece : {damaged.size(), size_t(5)}) {
            Bytes decoded;
            int r = decodeBlockInPieces(damaged, piece, decoded);
            EXPECT_EQ(r, ok ? 1 : 0) << "round " << round << " piece " << piece;
            if (ok)
                EXPECT_EQ(decoded, expected) << "round " << round;
            else
                EXPECT_TRUE(decoded.empty()) << "round " << round;
        }
    }
    // Both verdicts were seen often enough to mean something.
    EXPECT_GT(accepted, 50);
    EXPECT_GT(rejected, 50);
}

// The rows of a block the plain way: for each row, the row its walk goes
// to next (rows ordered by last-column byte, the block's own row last).
// Empty for a block too damaged to have rows.
std::vector<uint32_t> referenceRows(const Bytes& block)
{
    const uint32_t rows = (uint32_t(block[0]) << 24) | (uint32_t(block[1]) << 16) | (uint32_t(block[2]) << 8) | block[3];
    const uint32_t end = (uint32_t(block[8 + rows + 2]) << 8) | block[8 + rows + 3];
    std::vector<uint32_t> order;
    for (int symbol = 0; symbol <= 256; ++symbol)
        for (uint32_t r = 0; r < rows; ++r)
            if ((r == end ? 256 : block[4 + r]) == symbol)
                order.push_back(r);
    return order;
}

// Whether a row is one the decoder's walks start from: a multiple of the
// mark spacing, or the block's own row.
bool isMarkedRow(uint32_t row, uint32_t end)
{
    return row % (1u << CUnBurrowsWheeler::kMarkShift) == 0 || row == end;
}

TEST(BlockSortDecoder, TheBlocksOwnRowOnAndBetweenMarkedRowsDecodes)
{
    // A first byte with exactly `below` smaller bytes after it, and none
    // equal, puts the block's own row at row `below`: on a marked row, next
    // to one, and last before the empty suffix's row.
    CodecPtr decoder = makeCodec(eCodec_BurrowsWheeler, false);
    const uint32_t spacing = 1u << CUnBurrowsWheeler::kMarkShift;
    for (uint32_t below : {0u, 1u, spacing - 1, spacing, spacing + 1, 2 * spacing, 1000u, 2047u}) {
        Bytes text(2048, 'x');
        text[0] = 'm';
        std::fill(text.begin() + 1, text.begin() + 1 + below, 'a');
        Bytes block = sortBlock(text);
        const uint32_t rows = 2049;
        ASSERT_EQ((uint32_t(block[8 + rows + 2]) << 8) | block[8 + rows + 3], below);
        Bytes decoded;
        EXPECT_EQ(convertAll(*decoder, block, decoded), 1) << below;
        EXPECT_EQ(decoded, text) << below;
    }
}

TEST(BlockSortDecoder, UnevenWalksDecode)
{
    // Texts that give the decoder's walks very different lengths: a text of
    // period 32 over 32 bytes has its marked rows among its first 32 bytes
    // and its end, so that one walk goes over nearly the whole block; a run of one byte
    // spaces them evenly; short blocks have fewer walks than lanes.
    auto periodic = [](size_t n, int period) {
        Bytes text(n);
        for (size_t i = 0; i < n; ++i)
            text[i] = uint8_t('A' + i % period);
        return text;
    };
    const struct {
        const char* what;
        Bytes text;
    } cases[] = {
        {"period 32", periodic(2048, 32)},
        {"period 32, one byte short", periodic(2047, 32)},
        {"period 64", periodic(2048, 64)},
        {"period 3", periodic(2048, 3)},
        {"one byte", Bytes(2048, 'q')},
        {"one byte, short", Bytes(5, 'q')},
        {"period 7, short", periodic(9, 7)},
    };
    CodecPtr decoder = makeCodec(eCodec_BurrowsWheeler, false);
    for (const auto& c : cases) {
        Bytes block = sortBlock(c.text);
        Bytes decoded;
        EXPECT_EQ(convertAll(*decoder, block, decoded), 1) << c.what;
        EXPECT_EQ(decoded, c.text) << c.what;
    }
}

TEST(BlockSortDecoder, TextsOverNarrowByteRangesDecode)
{
    // The decoder ranks only the bytes from the column's least to its
    // greatest. Texts over two neighbouring bytes at either end of the byte
    // range, inside and across a group of four, with one byte outside them
    // at every place of short texts (its row falls past the column's last
    // whole sixteen bytes for some) and at a few places of a whole block.
    const struct {
        uint8_t low, high, odd;
    } sets[] = {{0, 0, 255}, {255, 255, 0}, {0, 1, 2}, {254, 255, 3}, {4, 5, 6}, {3, 4, 2}, {0x7F, 0x80, 0x81}};
    CodecPtr decoder = makeCodec(eCodec_BurrowsWheeler, false);
    std::mt19937 rng(31);
    for (const auto& set : sets) {
        for (size_t n : {1u, 2u, 15u, 16u, 17u, 31u, 33u, 40u, 2048u}) {
            Bytes text(n);
            for (uint8_t& b : text)
                b = uint8_t(set.low + rng() % (set.high - set.low + 1));
            std::vector<size_t> places{0, n / 2, n - 1};
            if (n <= 40) {
                places.clear();
                for (size_t at = 0; at < n; ++at)
                    places.push_back(at);
            }
            for (size_t at : places) {
                Bytes odd = text;
                odd[at] = set.odd;
                Bytes decoded;
                EXPECT_EQ(convertAll(*decoder, sortBlock(odd), decoded), 1) << int(set.low) << " " << n << " " << at;
                EXPECT_EQ(decoded, odd) << int(set.low) << " " << n << " " << at;
            }
        }
    }
}

TEST(BlockSortDecoder, ColumnsWithNeighbouringBytesSwappedSplitTheRowsAndAreRejected)
{
    // Swapping two neighbouring last-column bytes that differ swaps where
    // the two rows go, splitting the one cycle of rows in two. The decoder
    // must reject the block both when the cycle without the block's own row
    // holds a marked row and when it holds none.
    const Bytes text = textBytes(2048, 99);
    const Bytes block = sortBlock(text);
    const uint32_t rows = 2049;
    const uint32_t end = (uint32_t(block[8 + rows + 2]) << 8) | block[8 + rows + 3];
    CodecPtr decoder = makeCodec(eCodec_BurrowsWheeler, false);
    int withMark = 0, withoutMark = 0;
    for (uint32_t i = 0; i + 1 < rows; i += 3) {
        if (i == end || i + 1 == end || block[4 + i] == block[5 + i])
            continue;
        Bytes damaged = block;
        std::swap(damaged[4 + i], damaged[5 + i]);
        Bytes expected;
        ASSERT_FALSE(referenceUnsort(damaged, expected)) << i;
        // The rows off the block's own row's cycle.
        const std::vector<uint32_t> next = referenceRows(damaged);
        std::vector<bool> onOwnCycle(rows, false);
        for (uint32_t r = end; !onOwnCycle[r]; r = next[r])
            onOwnCycle[r] = true;
        bool marked = false;
        for (uint32_t r = 0; r < rows; ++r)
            marked = marked || (!onOwnCycle[r] && isMarkedRow(r, end));
        (marked ? withMark : withoutMark)++;
        Bytes decoded;
        EXPECT_EQ(convertAll(*decoder, damaged, decoded), 0) << i;
        EXPECT_TRUE(decoded.empty()) << i;
    }
    // Both kinds came up often enough to mean something.
    EXPECT_GT(withMark, 50) << withoutMark;
    EXPECT_GT(withoutMark, 5) << withMark;
}

TEST(BlockSortDecoder, OtherBlockSizesRoundTripAndRejectDamage)
{
    // Block sizes below and above the standard one; the larger lays out its
    // walk lanes by its own size.
    for (int size : {100, 4096}) {
        CBurrowsWheeler* enc = createBurrowsWheeler(size);
        CUnBurrowsWheeler* dec = createUnBurrowsWheeler(size);
        const Bytes text = textBytes(size_t(size) * 2 + 17, uint32_t(size));
        Bytes sorted, decoded;
        EXPECT_EQ(convertAll(*enc, text, sorted), 1) << size;
        EXPECT_EQ(convertAll(*dec, sorted, decoded), 1) << size;
        EXPECT_EQ(decoded, text) << size;
        // The first block with two neighbouring column bytes swapped, away
        // from the block's own row: its rows form two cycles.
        const size_t rows = size_t(size) + 1;
        Bytes damaged(sorted.begin(), sorted.begin() + 12 + rows);
        const size_t end = (size_t(damaged[8 + rows + 2]) << 8) | damaged[8 + rows + 3];
        size_t at = 0;
        while (damaged[4 + at] == damaged[5 + at] || at == end || at + 1 == end)
            ++at;
        std::swap(damaged[4 + at], damaged[5 + at]);
        EXPECT_EQ(convertAll(*dec, damaged, decoded), 0) << size;
        codecDelete(enc);
        codecDelete(dec);
    }
}

// Move-to-front decoded the plain way.
Bytes referenceUnMoveOn(Bytes& table, const Bytes& positions)
{
    Bytes out;
    for (uint8_t p : positions) {
        uint8_t value = table[p];
        table.erase(table.begin() + p);
        table.insert(table.begin(), value);
        out.push_back(value);
    }
    return out;
}

Bytes orderedTable()
{
    Bytes table(256);
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = uint8_t(i);
    return table;
}

Bytes referenceUnMove(const Bytes& positions)
{
    Bytes table = orderedTable();
    return referenceUnMoveOn(table, positions);
}

TEST(MoveToFrontDecoder, PositionsFromEveryDepthMatchThePlainTable)
{
    // Mostly shallow positions as after a block sort, with moves from the
    // second sixteen and from deep in the table mixed in, and all of them
    // at random; decoded whole, in pieces and into a trickle.
    std::mt19937 rng(77);
    const struct {
        const char* what;
        int shallow, second;  // per cent below 16, and from 16 to 31
    } mixes[] = {{"shallow", 100, 0}, {"second sixteen", 50, 50}, {"block-sort like", 90, 6}, {"any", 0, 0}};
    for (const auto& mix : mixes) {
        Bytes positions(5000);
        for (uint8_t& p : positions) {
            const int roll = int(rng() % 100);
            p = roll < mix.shallow ? uint8_t(rng() % 16)
                : roll < mix.shallow + mix.second ? uint8_t(16 + rng() % 16)
                                                  : uint8_t(rng() % 256);
        }
        const Bytes expected = referenceUnMove(positions);
        CodecPtr dec = makeCodec(eCodec_MoveToFront, false);
        EXPECT_EQ(convertAllOk(*dec, positions), expected) << mix.what;
        for (size_t piece : {1u, 7u, 600u}) {
            dec->start();
            CGrowingInStream in;
            CTrickleOutStream out;
            for (size_t at = 0; at < positions.size(); at += piece) {
                in.append(Bytes(positions.begin() + at, positions.begin() + std::min(positions.size(), at + piece)));
                ASSERT_EQ(dec->convertData(in, out), 1);
            }
            ASSERT_EQ(dec->end(out), 1);
            EXPECT_EQ(out.bytes(), expected) << mix.what << " piece " << piece;
        }
        Bytes trickled;
        EXPECT_EQ(convertTrickle(*makeCodec(eCodec_MoveToFront, false), positions, trickled), 1);
        EXPECT_EQ(trickled, expected) << mix.what;
    }
}

// Every way of undoing the moves that this machine can take, each against
// the plain table, with the table carried from one call to the next as the
// decoder does. The wide ways move 8 positions at once from the table's
// first 56 bytes and one at a time otherwise, so the cases put deep and
// boundary positions at every place in a group and blocks of every length
// around a group's.
TEST(MoveToFrontDecoder, EveryWayMatchesThePlainTableAcrossCalls)
{
    std::mt19937 rng(5);
    auto shallowThen = [&](size_t n, std::initializer_list<uint8_t> tail) {
        Bytes positions;
        for (size_t i = 0; i < n; ++i)
            positions.push_back(uint8_t(rng() % 8));
        positions.insert(positions.end(), tail);
        return positions;
    };
    struct SCase {
        const char* what;
        Bytes positions;
    };
    std::vector<SCase> cases = {
        {"nothing", {}},
        {"one deep", {255}},
        {"last of the front, first past it", shallowThen(6, {55, 56})},
        {"seven then the deepest", shallowThen(7, {255})},
        {"tops of bytes that carry in a word", {0, 200, 1, 184, 2, 255, 3, 128, 0, 0}},
    };
    for (int slot = 0; slot < 8; ++slot) {
        for (uint8_t deep : {uint8_t(56), uint8_t(63), uint8_t(64), uint8_t(127), uint8_t(255)}) {
            Bytes positions = shallowThen(size_t(8 + slot), {deep});
            positions.resize(positions.size() + size_t(7 - slot), 3);
            cases.push_back({"deep at each place in a group", positions});
        }
    }
    for (size_t n : {9u, 15u, 17u, 100u, 511u, 513u, 4001u}) {
        Bytes positions(n);
        for (uint8_t& p : positions) {
            const int roll = int(rng() % 100);
            p = roll < 60 ? 0 : roll < 92 ? uint8_t(rng() % 56) : uint8_t(rng() % 256);
        }
        cases.push_back({"block-sort like mix", positions});
    }
    for (EUnMoveWay way : {kUnMove_Plain, kUnMove_Shuffle, kUnMove_Permute}) {
        if (!unMoveAvailable(way))
            continue;
        Bytes table = orderedTable();
        Bytes reference = orderedTable();
        for (const SCase& c : cases) {
            Bytes bytes = c.positions;
            unMoveToFrontBytes(way, table.data(), bytes.data(), int(bytes.size()));
            ASSERT_EQ(bytes, referenceUnMoveOn(reference, c.positions))
                << "way " << way << ": " << c.what << ", " << c.positions.size() << " positions";
            ASSERT_EQ(table, reference) << "way " << way << ": table after " << c.what;
        }
    }
    EXPECT_TRUE(unMoveAvailable(kUnMove_Plain));
}

// A run-length stream of random packets of every length, and what it
// stands for.
void randomPackets(int unit, uint32_t seed, Bytes& packets, Bytes& plain)
{
    std::mt19937 rng(seed);
    for (int k = 0; k < 400; ++k) {
        const bool run = rng() % 2 != 0;
        // Short packets mostly, the longest ones now and then.
        const int units = rng() % 4 == 0 ? 1 + int(rng() % 128) : 1 + int(rng() % 6);
        packets.push_back(uint8_t((run ? 0x80 : 0) | (units - 1)));
        Bytes data = randomBytes(size_t(run ? unit : units * unit), rng());
        packets.insert(packets.end(), data.begin(), data.end());
        for (int u = 0; u < units; ++u)
            plain.insert(plain.end(), data.begin() + (run ? 0 : u * unit), data.begin() + (run ? 0 : u * unit) + unit);
    }
}

TEST(RleDecoder, PacketsOfEveryLengthDecodeWholeInPiecesAndIntoATrickle)
{
    for (int type : {eCompressionType_RLE, eCompressionType_RLE16, eCompressionType_RLE32}) {
        const int unit = type == eCompressionType_RLE ? 1 : type == eCompressionType_RLE16 ? 2 : 4;
        Bytes packets, plain;
        randomPackets(unit, 900 + unit, packets, plain);
        CodecPtr dec = makeCompressor(type, false);
        int r = -5;
        EXPECT_EQ(convertAllOk(*dec, packets, &r), plain) << unit;
        EXPECT_EQ(r, 1);
        // Pieces that end inside packets, at every offset of a packet
        // over the stream, and across the decoder's input blocks.
        for (size_t piece : {1u, 2u, 3u, 129u, 130u, 513u}) {
            dec->start();
            CGrowingInStream in;
            CTrickleOutStream out;
            for (size_t at = 0; at < packets.size(); at += piece) {
                in.append(Bytes(packets.begin() + at, packets.begin() + std::min(packets.size(), at + piece)));
                ASSERT_EQ(dec->convertData(in, out), 1) << unit << " piece " << piece;
            }
            EXPECT_EQ(dec->end(out), 1);
            EXPECT_EQ(out.bytes(), plain) << unit << " piece " << piece;
        }
        Bytes trickled;
        EXPECT_EQ(convertTrickle(*makeCompressor(type, false), packets, trickled), 1);
        EXPECT_EQ(trickled, plain) << unit;
        // Cut inside the last packet: what came whole is written, and the
        // end reports the cut.
        Bytes cut(packets.begin(), packets.end() - 1);
        Bytes partial = convertAllOk(*dec, cut, &r);
        EXPECT_EQ(r, 0) << unit;
        EXPECT_LE(partial.size(), plain.size());
        EXPECT_TRUE(std::equal(partial.begin(), partial.end(), plain.begin())) << unit;
    }
}

} // namespace
