// The adaptive Huffman decoder against a plain bit-at-a-time reference of
// the same tree rules, on seeded random inputs: encodings of many symbol
// mixes and raw random bytes. Every path of the decoder (streaming in one
// go and in pieces, buffer to buffer, with and without a limit) must give
// the reference's bytes and its success or failure.
#include "engine/core/codec/huffman.h"

#include "tests/engine/core/codec/codec_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// The tree kept as simply as possible: 512 numbered nodes ordered by weight
// key (2 * count, + 1 for an internal node), root 511, an internal node's
// value its upper child (bit 1) with the lower child right below it.
class CReferenceHuffman {
public:
    struct SResult {
        Bytes out;
        bool ok;
    };

    // Decodes `data` bit by bit. A limit (>= 0) stops after that many bytes
    // with success; without one the stream must end within 7 bits of the
    // last symbol.
    static SResult decode(const Bytes& data, int limit)
    {
        CReferenceHuffman tree;
        SResult result{Bytes(), true};
        const size_t totalBits = data.size() * 8;
        size_t pos = 0;
        size_t symbolEnd = 0;
        auto bit = [&](size_t p) { return (data[p >> 3] >> (p & 7)) & 1; };
        for (;;) {
            if (limit >= 0 && static_cast<int>(result.out.size()) == limit)
                return result;
            int n = kHuffmanRoot;
            bool ended = false;
            while (!isLeaf(tree.nodes[n])) {
                if (pos >= totalBits) {
                    ended = true;
                    break;
                }
                int next = bit(pos++) ? tree.nodes[n].value : tree.nodes[n].value - 1;
                if (next <= 0 || next >= kHuffmanNodes) {
                    result.ok = false;
                    return result;
                }
                n = next;
            }
            if (!ended && tree.nodes[n].key == 0) {
                if (pos + 8 > totalBits) {
                    ended = true;
                } else {
                    int symbol = 0;
                    for (int i = 0; i < 8; ++i)
                        symbol |= bit(pos++) << i;
                    n = tree.add(symbol);
                }
            }
            if (ended) {
                result.ok = limit >= 0 || totalBits - symbolEnd <= 7;
                return result;
            }
            result.out.push_back(static_cast<uint8_t>(tree.nodes[n].value));
            tree.increment(n);
            symbolEnd = pos;
        }
    }

private:
    struct SNode {
        int parent = 0;
        uint32_t key = 0;
        int value = 0;
    };
    static bool isLeaf(const SNode& n) { return (n.key & 1) == 0; }

    int add(int symbol)
    {
        int e = escape;
        if (e == 1) {
            nodes[1].key = 0;
            nodes[1].value = symbol;
            escape = 0;
            return 1;
        }
        nodes[e].key = 1;
        nodes[e].value = e - 1;
        nodes[e - 1] = SNode{e, 0, symbol};
        nodes[e - 2] = SNode{e, 0, 0};
        escape = e - 2;
        return e - 1;
    }

    // Moves a leaf to the highest number of its weight block.
    int makeLeader(int n)
    {
        int leader = n;
        while (leader < kHuffmanRoot && nodes[leader + 1].key == nodes[n].key)
            ++leader;
        std::swap(nodes[n].value, nodes[leader].value);
        return leader;
    }

    // Exchanges a node with the next one up (a leaf) or with the last one
    // of lower key (an internal node); parent fields stay with the numbers.
    int slide(int n)
    {
        int target = n + 1;
        if (!isLeaf(nodes[n]))
            while (target < kHuffmanRoot && nodes[n].key > nodes[target + 1].key)
                ++target;
        std::swap(nodes[n].key, nodes[target].key);
        std::swap(nodes[n].value, nodes[target].value);
        for (int m : {n, target}) {
            if (!isLeaf(nodes[m])) {
                nodes[nodes[m].value].parent = m;
                nodes[nodes[m].value - 1].parent = m;
            }
        }
        return target;
    }

    void increment(int n)
    {
        if (nodes[n].parent == n + 1) {
            nodes[n].key += 2;
            n = nodes[n].parent;
        } else {
            n = makeLeader(n);
        }
        nodes[n].key += 2;
        while (nodes[n].parent != 0) {
            int oldParent = nodes[n].parent;
            while (n < kHuffmanRoot && nodes[n].key > nodes[n + 1].key)
                n = slide(n);
            n = isLeaf(nodes[n]) ? nodes[n].parent : oldParent;
            nodes[n].key += 2;
        }
    }

    SNode nodes[kHuffmanNodes];
    int escape = kHuffmanRoot;
};

// Seeded symbol streams of many shapes: few or many symbols, flat or
// skewed, with the mix changing part-way.
Bytes symbolMix(std::mt19937& rng)
{
    size_t n = 1 + rng() % 6000;
    int alphabet = 1 + static_cast<int>(rng() % 256);
    int skew = static_cast<int>(rng() % 4);
    int base = static_cast<int>(rng() % 256);
    Bytes out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (rng() % 1500 == 0) {
            alphabet = 1 + static_cast<int>(rng() % 256);
            base = static_cast<int>(rng() % 256);
        }
        uint32_t r = rng() % static_cast<uint32_t>(alphabet);
        for (int k = 0; k < skew; ++k)
            r = std::min<uint32_t>(r, rng() % static_cast<uint32_t>(alphabet));
        out.push_back(static_cast<uint8_t>(base + r));
    }
    return out;
}

// Every decoder path over `data` against the reference.
void expectMatchesReference(const Bytes& data, int limit, const std::string& what)
{
    CReferenceHuffman::SResult want = CReferenceHuffman::decode(data, -1);

    CodecPtr dec = makeCompressor(eCompressionType_Huffman, false);
    int r = -9;
    Bytes got = convertAllOk(*dec, data, &r);
    EXPECT_EQ(got, want.out) << what;
    EXPECT_EQ(r, want.ok ? 1 : 0) << what;

    // Input arriving a few bytes at a time stops the decoder mid-code.
    CHuffmanDecompress pieces;
    pieces.start();
    CGrowingInStream in;
    CTrickleOutStream out;
    int pr = 1;
    for (size_t at = 0; at < data.size() && pr == 1; at += 5) {
        in.append(Bytes(data.begin() + at, data.begin() + std::min(data.size(), at + 5)));
        pr = pieces.convertData(in, out);
    }
    if (pr == 1)
        pr = pieces.end(out);
    EXPECT_EQ(out.bytes(), want.out) << what << " in pieces";
    EXPECT_EQ(pr, want.ok ? 1 : 0) << what << " in pieces";

    CHuffmanDecompress fast;
    fast.start();
    Bytes fastOut;
    int fr = fastConvert(fast, data, static_cast<int>(want.out.size()) + 64, fastOut);
    EXPECT_EQ(fastOut, want.out) << what << " buffer to buffer";
    EXPECT_EQ(fr, want.ok ? 1 : 0) << what << " buffer to buffer";

    CReferenceHuffman::SResult wantLimited = CReferenceHuffman::decode(data, limit);
    CHuffmanDecompress limited;
    limited.start();
    limited.setOutputLimit(limit);
    CGrowingInStream limitedIn(data);
    CTrickleOutStream limitedOut;
    int lr = runCodec(limited, limitedIn, limitedOut);
    EXPECT_EQ(limitedOut.bytes(), wantLimited.out) << what << " limited to " << limit;
    EXPECT_EQ(lr, wantLimited.ok ? 1 : 0) << what << " limited to " << limit;
}

TEST(HuffmanReference, EncodedSymbolMixesDecodeAsTheReferenceDoes)
{
    std::mt19937 rng(4242);
    for (int round = 0; round < 150; ++round) {
        Bytes input = symbolMix(rng);
        CodecPtr enc = makeCompressor(eCompressionType_Huffman, true);
        Bytes encoded = convertAllOk(*enc, input);
        CReferenceHuffman::SResult ref = CReferenceHuffman::decode(encoded, static_cast<int>(input.size()));
        ASSERT_TRUE(ref.ok);
        ASSERT_EQ(ref.out, input) << "round " << round;
        expectMatchesReference(encoded, static_cast<int>(rng() % (input.size() + 1)),
                               "round " + std::to_string(round));
    }
}

// Move-to-front output of block-sorted text: mostly zeros and small ranks,
// a long flat tail of rare ranks whose codes run past 8 bits, and a mix
// that changes from stretch to stretch. Long enough for the weights near
// the root to drift far apart.
Bytes moveToFrontLike(std::mt19937& rng, size_t n)
{
    Bytes out;
    out.reserve(n);
    int zeroPercent = 60;
    for (size_t i = 0; i < n; ++i) {
        if (i % 20000 == 0)
            zeroPercent = 35 + static_cast<int>(rng() % 50);
        uint32_t pick = rng() % 100;
        uint8_t rank = 0;
        if (pick >= static_cast<uint32_t>(zeroPercent)) {
            rank = 1;
            while (rank < 40 && rng() % 3 != 0)
                ++rank;
            if (rng() % 50 == 0)
                rank = static_cast<uint8_t>(40 + rng() % 216);
        }
        out.push_back(rank);
    }
    return out;
}

TEST(HuffmanReference, MoveToFrontLikeStreamWithLongCodesDecodesAsTheReferenceDoes)
{
    std::mt19937 rng(9091);
    Bytes input = moveToFrontLike(rng, 200000);
    CHuffmanCompress enc;
    enc.start();
    CGrowingInStream in(input);
    CTrickleOutStream out;
    ASSERT_EQ(runCodec(enc, in, out), 1);
    // The rare ranks' codes are longer than a byte.
    unsigned int code = 0;
    unsigned short deepest = 0;
    for (unsigned short n = 1; n < kHuffmanRoot; ++n) {
        unsigned short length = 0;
        if (CHuffmanTree::isLeaf(enc.nodes[n]) && enc.getCode(n, code, length))
            deepest = std::max(deepest, length);
    }
    EXPECT_GT(deepest, 12);
    const Bytes encoded = out.bytes();
    CReferenceHuffman::SResult ref = CReferenceHuffman::decode(encoded, -1);
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(ref.out, input);
    expectMatchesReference(encoded, 150001, "move-to-front-like");
    // Damaged: a flipped bit part-way sends the decoders down other codes.
    Bytes damaged = encoded;
    damaged[damaged.size() / 3] ^= 0x10;
    expectMatchesReference(damaged, 120000, "move-to-front-like, damaged");
}

TEST(HuffmanReference, RandomAndDamagedBytesDecodeAsTheReferenceDoes)
{
    std::mt19937 rng(777);
    for (int round = 0; round < 200; ++round) {
        Bytes data;
        if (round % 2 == 0) {
            data = randomBytes(rng() % 2000, rng());
        } else {
            // A good stream with a few bits flipped: long stretches decode
            // before the damage shows.
            CodecPtr enc = makeCompressor(eCompressionType_Huffman, true);
            data = convertAllOk(*enc, symbolMix(rng));
            for (int k = 0; k < 1 + round % 4 && !data.empty(); ++k)
                data[rng() % data.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        expectMatchesReference(data, static_cast<int>(rng() % 3000), "round " + std::to_string(round));
    }
}

// Puts back the decoder's default loop when a test ends.
struct SWidestHuffmanDecode {
    explicit SWidestHuffmanDecode(int widest) { gHuffmanDecodeWidest = widest; }
    ~SWidestHuffmanDecode() { gHuffmanDecodeWidest = kHuffmanDecodeBmi2; }
};

// The portable loop and the one built for the processor's extensions both
// decode as the reference does, on mixes, long codes and damage.
TEST(HuffmanReference, EveryDecodingLoopDecodesAsTheReferenceDoes)
{
    for (int widest : {kHuffmanDecodePortable, kHuffmanDecodeBmi2}) {
        SWidestHuffmanDecode use(widest);
        const std::string loop = "loop " + std::to_string(widest) + ", ";
        std::mt19937 rng(515);
        for (int round = 0; round < 20; ++round) {
            CodecPtr enc = makeCompressor(eCompressionType_Huffman, true);
            Bytes encoded = convertAllOk(*enc, symbolMix(rng));
            expectMatchesReference(encoded, static_cast<int>(rng() % 3000), loop + "round " + std::to_string(round));
            encoded[rng() % encoded.size()] ^= 0x04;
            expectMatchesReference(encoded, 2000, loop + "damaged round " + std::to_string(round));
        }
        CodecPtr enc = makeCompressor(eCompressionType_Huffman, true);
        Bytes encoded = convertAllOk(*enc, moveToFrontLike(rng, 60000));
        expectMatchesReference(encoded, 50000, loop + "move-to-front-like");
    }
}

} // namespace
