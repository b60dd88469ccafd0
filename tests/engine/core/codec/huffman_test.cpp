#include "engine/core/codec/huffman.h"

#include "tests/engine/core/codec/codec_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

std::string streamBits(const Bytes& bytes, size_t count)
{
    std::string bits;
    for (size_t i = 0; i < count; ++i)
        bits += ((bytes[i / 8] >> (i % 8)) & 1) ? '1' : '0';
    return bits;
}

std::string byteBits(uint8_t b)
{
    std::string bits;
    for (int i = 0; i < 8; ++i)
        bits += ((b >> i) & 1) ? '1' : '0';
    return bits;
}

// Sibling property and link consistency of a tree in use.
::testing::AssertionResult treeIsConsistent(const CHuffmanTree& tree)
{
    int lowest = tree.escapeNode ? tree.escapeNode : 1;
    for (int n = lowest; n < kHuffmanRoot; ++n) {
        if (tree.nodes[n].key > tree.nodes[n + 1].key)
            return ::testing::AssertionFailure() << "keys out of order at " << n;
        int p = tree.nodes[n].parent;
        if (p <= n || p > kHuffmanRoot)
            return ::testing::AssertionFailure() << "bad parent of " << n;
        if (tree.nodes[p].value != n && tree.nodes[p].value - 1 != n)
            return ::testing::AssertionFailure() << "parent " << p << " does not hold " << n;
    }
    for (int n = lowest; n <= kHuffmanRoot; ++n) {
        const CHuffmanTree::SNode& node = tree.nodes[n];
        if (CHuffmanTree::isLeaf(node))
            continue;
        uint32_t sum = tree.nodes[node.value].key / 2 + tree.nodes[node.value - 1].key / 2;
        if (node.key / 2 != sum)
            return ::testing::AssertionFailure() << "weight of " << n << " is not its children's sum";
    }
    return ::testing::AssertionSuccess();
}

TEST(Huffman, FirstSymbolIsSentAsItsEightBitsAlone)
{
    CodecPtr enc = makeCompressor(eCompressionType_Huffman, true);
    EXPECT_EQ(convertAllOk(*enc, toBytes("a")), toBytes("a"));
}

TEST(Huffman, RepeatedSymbolCostsOneBit)
{
    CodecPtr enc = makeCompressor(eCompressionType_Huffman, true);
    Bytes encoded = convertAllOk(*enc, toBytes("aa"));
    ASSERT_EQ(encoded.size(), 2u);
    EXPECT_EQ(streamBits(encoded, 9), byteBits('a') + "1");
}

TEST(Huffman, NewSymbolIsTheEscapeCodeAndItsEightBits)
{
    CodecPtr enc = makeCompressor(eCompressionType_Huffman, true);
    Bytes encoded = convertAllOk(*enc, toBytes("ab"));
    ASSERT_EQ(encoded.size(), 3u);
    EXPECT_EQ(streamBits(encoded, 17), byteBits('a') + "0" + byteBits('b'));
}

TEST(Huffman, EscapeNodeDisappearsOnceEverySymbolIsSeen)
{
    CHuffmanCompress enc;
    enc.start();
    Bytes input;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 256; ++i)
            input.push_back(static_cast<uint8_t>(i * 7 + round));
    CGrowingInStream in(input);
    CTrickleOutStream out;
    ASSERT_EQ(runCodec(enc, in, out), 1);
    EXPECT_EQ(enc.escapeNode, 0);
    EXPECT_TRUE(treeIsConsistent(enc));
    CodecPtr dec = makeCompressor(eCompressionType_Huffman, false);
    EXPECT_EQ(convertAllOk(*dec, out.bytes()), input);
}

TEST(Huffman, TreeKeepsTheSiblingPropertyOverSkewedInput)
{
    CHuffmanCompress enc;
    enc.start();
    Bytes input = textBytes(30000, 21);
    Bytes skew = randomBytes(5000, 22);
    for (auto& b : skew)
        b = static_cast<uint8_t>(b % 5 == 0 ? b : b % 3);
    input.insert(input.end(), skew.begin(), skew.end());
    CGrowingInStream in(input);
    CTrickleOutStream out;
    ASSERT_EQ(runCodec(enc, in, out), 1);
    EXPECT_TRUE(treeIsConsistent(enc));
}

TEST(Huffman, RoundTripsWithoutAndWithALimit)
{
    for (const Bytes& input : {textBytes(20000, 1), randomBytes(20000, 2), Bytes(5000, 0), Bytes(1, 200)}) {
        CodecPtr enc = makeCompressor(eCompressionType_Huffman, true);
        Bytes encoded = convertAllOk(*enc, input);
        CodecPtr dec = makeCompressor(eCompressionType_Huffman, false);
        int r = 0;
        EXPECT_EQ(convertAllOk(*dec, encoded, &r), input);
        EXPECT_EQ(r, 1);

        CHuffmanDecompress limited;
        limited.start();
        limited.setOutputLimit(static_cast<int>(input.size()));
        Bytes fast;
        EXPECT_EQ(fastConvert(limited, encoded, static_cast<int>(input.size()), fast), 1);
        EXPECT_EQ(fast, input);
    }
}

// Shifting statistics (one symbol leading, then another; new symbols late)
// reshape the tree near the root, and input that arrives a few bytes at a
// time stops the decoder in the middle of codes: every path gives the
// input back. Pieces of a dozen bytes or more let the fast loop run on a
// short window, whose end its stops then reach, with the bytes of earlier
// pieces lying past it.
TEST(Huffman, RoundTripsAsTheTreeReshapesAndInputArrivesInPieces)
{
    std::vector<Bytes> inputs;
    Bytes phases;
    for (int p = 0; p < 8; ++p)
        for (int i = 0; i < 3000; ++i)
            phases.push_back(static_cast<uint8_t>(p * 31 + (i % (p + 1))));
    inputs.push_back(phases);
    Bytes late = textBytes(4000, 9);
    Bytes noise = randomBytes(4000, 10);
    late.insert(late.end(), noise.begin(), noise.end());
    inputs.push_back(late);
    Bytes ramp;
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k <= i / 8; ++k)
            ramp.push_back(static_cast<uint8_t>(i));
    inputs.push_back(ramp);
    for (const Bytes& input : inputs) {
        CodecPtr enc = makeCompressor(eCompressionType_Huffman, true);
        Bytes encoded = convertAllOk(*enc, input);
        CodecPtr dec = makeCompressor(eCompressionType_Huffman, false);
        EXPECT_EQ(convertAllOk(*dec, encoded), input);

        CHuffmanDecompress limited;
        limited.start();
        limited.setOutputLimit(static_cast<int>(input.size()));
        Bytes fast;
        EXPECT_EQ(fastConvert(limited, encoded, static_cast<int>(input.size()), fast), 1);
        EXPECT_EQ(fast, input);

        for (size_t piece : {1u, 3u, 7u, 13u, 17u, 29u, 61u}) {
            CHuffmanDecompress pieces;
            pieces.start();
            CGrowingInStream in;
            CTrickleOutStream out;
            for (size_t at = 0; at < encoded.size(); at += piece) {
                in.append(Bytes(encoded.begin() + at, encoded.begin() + std::min(encoded.size(), at + piece)));
                ASSERT_EQ(pieces.convertData(in, out), 1) << at;
            }
            EXPECT_EQ(pieces.end(out), 1);
            EXPECT_EQ(out.bytes(), input) << piece;
        }
    }
}

TEST(Huffman, LimitStopsTheDecoderBeforeTheFill)
{
    // After 'a', every 1 bit is another 'a': sixteen are available, the
    // limit lets five out.
    Bytes encoded = {'a', 0xFF, 0xFF};
    CHuffmanDecompress dec;
    dec.start();
    dec.setOutputLimit(5);
    CGrowingInStream in(encoded);
    CTrickleOutStream out;
    EXPECT_EQ(dec.convertData(in, out), 1);
    EXPECT_EQ(dec.end(out), 1);
    EXPECT_EQ(out.bytes().size(), 5u);
}

TEST(Huffman, OneByteOfOutputRoomAtATimeGivesTheSameBytes)
{
    expectTrickleMatchesOneShot(compressorOf(eCompressionType_Huffman, true),
                                compressorOf(eCompressionType_Huffman, false), textBytes(10000, 4));
}

TEST(Huffman, EightBitsAfterTheLastSymbolAreNotFill)
{
    // "ab" is 'a', the escape bit and 'b' (17 bits); its first two bytes end
    // eight bits into the escape sequence, which fill never is.
    CodecPtr enc = makeCompressor(eCompressionType_Huffman, true);
    Bytes encoded = convertAllOk(*enc, toBytes("ab"));
    Bytes cut(encoded.begin(), encoded.begin() + 2);
    CodecPtr dec = makeCompressor(eCompressionType_Huffman, false);
    int r = -5;
    EXPECT_EQ(convertAllOk(*dec, cut, &r), toBytes("a"));
    EXPECT_EQ(r, 0);
    Bytes out;
    dec->start();
    EXPECT_EQ(fastConvert(*dec, cut, 8, out), 0);
}

// The fast path stopped by a full output resumes exactly where it stopped
// when given the input it did not consume, with or without a limit.
// Inputs of every shape, decoded through the stream and the block path:
// the bytes come back, and the decoder's tree (its one-pass update of
// short paths included) ends equal to the encoder's, node for node. A
// stream cut short gives back at most a start of the input, never more.
TEST(Huffman, DecoderTreeFollowsTheEncoderOnEveryShapeOfInput)
{
    Bytes everyByte;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b)
            everyByte.push_back(static_cast<uint8_t>((b * 7 + round) & 0xFF));
    Bytes runs;
    for (int i = 0; i < 40; ++i)
        runs.insert(runs.end(), static_cast<size_t>(50 + i * 37), static_cast<uint8_t>('a' + i % 5));
    Bytes skewed;
    std::mt19937 rng(31);
    for (int i = 0; i < 30000; ++i) {
        int depth = 0;
        while (depth < 40 && (rng() & 1))
            ++depth;
        skewed.push_back(static_cast<uint8_t>(depth * 5));
    }
    // 64 symbols of six-bit codes whose favourites change every phase:
    // checks fire at every level of full-length short paths, and lower
    // levels then take back what they had added.
    Bytes shifting;
    for (int phase = 0; phase < 12; ++phase)
        for (int i = 0; i < 4000; ++i) {
            unsigned pick = rng();
            unsigned symbol = (pick & 1) ? (pick >> 1) % 64 : (phase * 5 + (pick >> 1) % 8) % 64;
            shifting.push_back(static_cast<uint8_t>('0' + symbol));
        }
    // Ranks as a move-to-front stage leaves them: a few frequent symbols
    // over a long flat tail whose codes wander across the table's reach,
    // so internal nodes keep moving into and out of it.
    Bytes ranks;
    for (int i = 0; i < 60000; ++i) {
        unsigned pick = rng();
        unsigned rank = (pick & 3) ? (pick >> 2) % 3 : (pick >> 2) % (40 + (i / 3000) * 10);
        ranks.push_back(static_cast<uint8_t>(rank));
    }
    const struct {
        const char* name;
        Bytes input;
    } cases[] = {
        {"empty", {}},
        {"one symbol", {'x'}},
        {"one symbol repeated", Bytes(3000, 'x')},
        {"every byte", everyByte},
        {"long runs", runs},
        {"deep codes", skewed},
        {"random", randomBytes(30000, 32)},
        {"text", textBytes(60000, 33)},
        {"shifting favourites", shifting},
        {"flat tail", ranks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHuffmanCompress enc;
        enc.start();
        Bytes encoded = convertAllOk(enc, c.input);
        const int size = static_cast<int>(c.input.size());
        CHuffmanDecompress stream;
        stream.start();  // no limit: the encoder's fill decodes to nothing
        int r = 0;
        EXPECT_EQ(convertAllOk(stream, encoded, &r), c.input);
        EXPECT_EQ(r, 1);
        CHuffmanDecompress block;
        block.start();
        block.setOutputLimit(size);
        Bytes fast;
        EXPECT_EQ(fastConvert(block, encoded, size, fast), 1);
        EXPECT_EQ(fast, c.input);
        for (const CHuffmanTree* tree : {static_cast<const CHuffmanTree*>(&stream), static_cast<const CHuffmanTree*>(&block)}) {
            EXPECT_TRUE(treeIsConsistent(*tree));
            EXPECT_EQ(tree->escapeNode, enc.escapeNode);
            for (int n = 1; n < kHuffmanNodes; ++n) {
                const CHuffmanTree::SNode& a = tree->nodes[n];
                const CHuffmanTree::SNode& b = enc.nodes[n];
                ASSERT_TRUE(a.key == b.key && a.parent == b.parent && a.value == b.value) << "node " << n;
            }
        }
        if (encoded.size() > 2) {
            Bytes cut(encoded.begin(), encoded.begin() + encoded.size() / 2);
            CodecPtr dec = makeCompressor(eCompressionType_Huffman, false);
            Bytes part = convertAllOk(*dec, cut, &r);
            EXPECT_LT(part.size(), c.input.size());
            EXPECT_TRUE(std::equal(part.begin(), part.end(), c.input.begin()));
        }
    }
}

TEST(Huffman, FastPathResumesExactlyInOutputChunks)
{
    // The longer inputs run past the stream's first symbols, which go
    // without the lookup table, into those that use it.
    for (size_t size : {size_t(300), size_t(5000)}) {
        for (unsigned seed : {3u, 9u}) {
            Bytes input = textBytes(size, seed);
            CodecPtr enc = makeCompressor(eCompressionType_Huffman, true);
            Bytes encoded = convertAllOk(*enc, input);
            for (bool limited : {false, true}) {
                for (int chunk = 1; chunk <= 64; chunk += size > 300 ? 9 : 1) {
                    CodecPtr dec = makeCompressor(eCompressionType_Huffman, false);
                    if (limited)
                        static_cast<CHuffmanDecompress*>(dec.get())->setOutputLimit((int)input.size());
                    int r = 0;
                    Bytes decoded = fastConvertInChunks(*dec, encoded, chunk, r);
                    if (!limited)
                        decoded.resize(std::min(decoded.size(), input.size()));  // the fill decodes too
                    EXPECT_EQ(decoded, input) << "size " << size << " seed " << seed << " chunk " << chunk
                                              << " limited " << limited;
                }
            }
        }
    }
}

// Counts scaled up part-way through (the order of the keys and the sums of
// the weights stay) bring the root's key close to 2^30, where the decoder's
// one-pass update gives way to the general steps: the decoder must stay on
// the encoder's tree across the change, and stop at the same point when a
// limit ends its first part.
TEST(Huffman, DecoderKeepsStepWithTheEncoderPastTheOnePassKeyRange)
{
    const Bytes input = textBytes(40000, 21);
    const size_t prefix = 10000;
    // Keys below 2^30 by about 20000 symbols once the prefix is in.
    const uint32_t factor = ((1u << 30) - 40000) / (2 * prefix);
    auto scale = [factor](CHuffmanTree& tree) {
        for (int n = 1; n <= kHuffmanRoot; ++n) {
            uint32_t key = tree.nodes[n].key;
            tree.nodes[n].key = (((key >> 1) * factor) << 1) | (key & 1);
        }
    };

    CHuffmanCompress enc;
    enc.start();
    CGrowingInStream plain(Bytes(input.begin(), input.begin() + prefix));
    CTrickleOutStream packed;
    ASSERT_EQ(enc.convertData(plain, packed), 1);
    scale(enc);
    ASSERT_TRUE(treeIsConsistent(enc));
    plain.append(Bytes(input.begin() + prefix, input.end()));
    ASSERT_EQ(enc.convertData(plain, packed), 1);
    ASSERT_EQ(enc.end(packed), 1);
    EXPECT_GT(enc.nodes[kHuffmanRoot].key, 1u << 30);

    CHuffmanDecompress dec;
    dec.start();
    dec.setOutputLimit(static_cast<int>(prefix));
    CGrowingInStream in(packed.bytes());
    CTrickleOutStream out;
    ASSERT_EQ(dec.convertData(in, out), 1);
    ASSERT_EQ(out.bytes().size(), prefix);
    scale(dec);
    dec.setOutputLimit(-1);
    ASSERT_EQ(dec.convertData(in, out), 1);
    EXPECT_EQ(dec.end(out), 1);
    EXPECT_EQ(out.bytes(), input);
    for (int n = 1; n <= kHuffmanRoot; ++n) {
        const CHuffmanTree::SNode& a = dec.nodes[n];
        const CHuffmanTree::SNode& b = enc.nodes[n];
        ASSERT_TRUE(a.key == b.key && a.parent == b.parent && a.value == b.value) << "node " << n;
    }
}

// A long stream whose favourites drift: the decoder's tight loop lets most
// internal keys fall behind for stretches and brings them back from the
// leaves' when it stops, so wherever its output fills its tree must be the
// encoder's after the same symbols, and the rest must still decode.
TEST(Huffman, DecoderTreeMatchesTheEncoderWhereverItsOutputFills)
{
    const Bytes text = textBytes(400000, 41);
    std::mt19937 rng(77);
    Bytes input;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned phase = static_cast<unsigned>(i / 40000);
        bool extra = rng() % 6 == 0;
        input.push_back(extra ? static_cast<uint8_t>('A' + (phase * 3 + rng() % 5) % 26) : text[i]);
    }
    CodecPtr packer = makeCompressor(eCompressionType_Huffman, true);
    const Bytes encoded = convertAllOk(*packer, input);
    for (int room : {1, 999, 65536, 200003, 399999}) {
        SCOPED_TRACE(room);
        CHuffmanDecompress dec;
        dec.start();
        CGrowingInStream in(encoded);
        CTrickleOutStream out(room);
        ASSERT_EQ(dec.convertData(in, out), 2);
        ASSERT_EQ(out.bytes(), Bytes(input.begin(), input.begin() + room));
        // The root counts every symbol decoded, held ones too.
        size_t decoded = dec.nodes[kHuffmanRoot].key / 2;
        ASSERT_GE(decoded, static_cast<size_t>(room));
        ASSERT_LE(decoded, input.size());
        CHuffmanCompress enc;
        enc.start();
        CGrowingInStream plain(Bytes(input.begin(), input.begin() + decoded));
        CTrickleOutStream packed;
        ASSERT_EQ(enc.convertData(plain, packed), 1);
        EXPECT_TRUE(treeIsConsistent(dec));
        for (int n = 1; n <= kHuffmanRoot; ++n) {
            const CHuffmanTree::SNode& a = dec.nodes[n];
            const CHuffmanTree::SNode& b = enc.nodes[n];
            ASSERT_TRUE(a.key == b.key && a.parent == b.parent && a.value == b.value) << "node " << n;
        }
        out.setLimit(INT_MAX);
        ASSERT_EQ(dec.convertData(in, out), 1);
        EXPECT_EQ(dec.end(out), 1);
        EXPECT_EQ(out.bytes(), input);
    }
}

// Weights that cross slowly in a steady stream: a pair of rarer symbols
// starts far behind a third and overtakes it only after many thousands of
// symbols with nothing else reshaping the tree on the way. The decoder must
// see the crossing at the same symbol as the encoder.
TEST(Huffman, DecoderFollowsWeightsThatCrossSlowly)
{
    std::mt19937 rng(5);
    Bytes input;
    for (int b = 0; b < 256; ++b)
        input.push_back(static_cast<uint8_t>(b));  // no escape left to take
    input.insert(input.end(), 3000, 'w');
    for (int i = 0; i < 600000; ++i) {
        unsigned pick = rng() % 1000;
        input.push_back(pick < 400 ? 'x' : pick < 600 ? 'y' : pick < 720 ? 'z' : 'w');
    }
    CHuffmanCompress enc;
    enc.start();
    Bytes encoded = convertAllOk(enc, input);
    CHuffmanDecompress dec;
    dec.start();
    int r = 0;
    EXPECT_EQ(convertAllOk(dec, encoded, &r), input);
    EXPECT_EQ(r, 1);
    for (int n = 1; n <= kHuffmanRoot; ++n) {
        const CHuffmanTree::SNode& a = dec.nodes[n];
        const CHuffmanTree::SNode& b = enc.nodes[n];
        ASSERT_TRUE(a.key == b.key && a.parent == b.parent && a.value == b.value) << "node " << n;
    }
}


// Streams whose shape keeps changing near the root: skewed runs of
// favourites (a chain of leaves one level apart, many right below their
// parent), new favourites from stretch to stretch, new symbols now and
// then and a flat tail. Leaves and internal nodes keep moving across the
// table's reach and between the tight loop's node classes, so its table is
// redone from every kind of node. The decoder must keep to the encoder's
// tree and bytes on every seed.
TEST(Huffman, DecoderFollowsTheEncoderWhileTheTreeNearTheRootReshapes)
{
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // Every third seed keeps its favourites and has no tail.
        const bool steady = seed % 3 == 0;
        const unsigned stretch = steady ? 1u << 30 : 200 + rng() % 3000;
        const unsigned tailShare = steady ? 1u << 30 : 2 + rng() % 30;  // one in this many
        unsigned seen = 1 + rng() % 8;
        unsigned first = 0;
        unsigned step = 1;
        Bytes input;
        for (int i = 0; i < 40000; ++i) {
            if (i % stretch == 0) {
                first = rng() % 256;
                step = 1 + rng() % 9;
            }
            if (!steady && seen < 256 && rng() % 97 == 0)
                ++seen;
            unsigned symbol;
            if (rng() % tailShare == 0) {
                symbol = rng() % seen;
            } else {
                unsigned rank = 0;
                while (rank < 30 && (rng() & 1))
                    ++rank;
                symbol = first + rank * step;
            }
            input.push_back(static_cast<uint8_t>(symbol));
        }
        CHuffmanCompress enc;
        enc.start();
        const Bytes encoded = convertAllOk(enc, input);
        CHuffmanDecompress dec;
        dec.start();
        int r = 0;
        ASSERT_EQ(convertAllOk(dec, encoded, &r), input);
        EXPECT_EQ(r, 1);
        for (int n = 1; n <= kHuffmanRoot; ++n) {
            const CHuffmanTree::SNode& a = dec.nodes[n];
            const CHuffmanTree::SNode& b = enc.nodes[n];
            ASSERT_TRUE(a.key == b.key && a.parent == b.parent && a.value == b.value) << "node " << n;
        }
    }
}

} // namespace
