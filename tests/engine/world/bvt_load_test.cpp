// Loading bounding-volume tree blocks: a block made by the test builder
// loads node for node, the builder's bytes match a hand-written block, and
// every fault of a block stops with its message before anything is read
// past the data.
#include <gtest/gtest.h>

#include "engine/core/byteorder.h"
#include "engine/file/qmstream_memory.h"
#include "engine/world/portbvt.h"
#include "tests/support/bvt_builder.h"
#include "tests/support/byte_view.h"
#include "tests/support/skb_builder.h"

#include <vector>

using bvt_test::STestTree;
using bvt_test::buildBvtBlock;

namespace {

CRoom* const kSomeRoom = reinterpret_cast<CRoom*>(0x1000);

SCollisionTri makeTri(const CVector& a, const CVector& b, const CVector& c, unsigned flags)
{
    SCollisionTri t{};
    t.setVertex(0, a);
    t.setVertex(1, b);
    t.setVertex(2, c);
    t.surfaceFlags = flags;
    return t;
}

// A strip of quads along x, two triangles each, sharing their edges.
std::vector<SCollisionTri> strip(int quads)
{
    std::vector<SCollisionTri> tris;
    for (int i = 0; i < quads; ++i) {
        const float x = float(i);
        tris.push_back(makeTri(CVector(x, 0, 0), CVector(x + 1, 0, 0), CVector(x, 0, 1), 0x09));
        tris.push_back(makeTri(CVector(x + 1, 0, 0), CVector(x + 1, 0, 1), CVector(x, 0, 1), 0x22));
    }
    return tris;
}

void load(CBoundingVolumeTree& tree, SBytesIn bytes, CRoom* room = kSomeRoom)
{
    CInStreamMemory stream(bytes.data, (int)bytes.size);
    tree.loadBinary(stream, room);
}

struct SCounts {
    int nodes = 0, leaves = 0, faces = 0;
};

// Compares the loaded nodes with the builder's, depth first.
void compare(const CBoundingVolumeNode* node, const STestTree& built, int index, SCounts& counts)
{
    const bvt_test::STestNode& want = built.nodes[index];
    counts.nodes++;
    EXPECT_EQ(node->box.min, want.box.min);
    EXPECT_EQ(node->box.max, want.box.max);
    if (want.child[0] < 0) {
        ASSERT_TRUE(node->isLeafHolder());
        const CBoundingVolumeLeaf* leaf = node->leaf();
        ASSERT_EQ(leaf->faceCount, want.count);
        counts.leaves++;
        counts.faces += leaf->faceCount;
        for (int f = 0; f < leaf->faceCount; ++f) {
            const uint32_t face = leaf->faces[f];
            const SCollisionTri& tri = built.tris[want.first + f];
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(leaf->vertices[(face >> (5 * k)) & 31], tri.vertex(k));
            EXPECT_EQ((face >> 15) & 0x3F, tri.surfaceFlags);
        }
        EXPECT_EQ(leaf->cacheSlots[0], nullptr);
        EXPECT_EQ(leaf->cacheSlots[1], nullptr);
        EXPECT_EQ(leaf->cacheTags[0], 0);
        EXPECT_EQ(leaf->cacheTags[1], 0);
        return;
    }
    ASSERT_FALSE(node->isLeafHolder());
    EXPECT_EQ(node->child0->room, nullptr);
    compare(node->child0, built, want.child[0], counts);
    compare(node->secondChild(), built, want.child[1], counts);
}

TEST(BvtBlock, BuilderWritesTheHandWrittenBlockOfOneLeaf)
{
    STestTree tree;
    tree.build({makeTri(CVector(0, 0, 0), CVector(2, 0, 0), CVector(0, 0, 2), 0x3F)}, 4);
    tree.nodes[0].partFlags = 5;
    const HostBytes block = buildBvtBlock(tree);
    const uint8_t want[] = {
        4, 0, 0, 0,                                            // version
        72, 0, 0, 0,                                           // 36 node + 32 leaf + 4 face
        3, 0, 0, 0,                                            // vertices
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                    // box minimum
        0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0x40,              // box maximum (2, 0, 2)
        0, 0, 0, 0,                                            // leaf holder
        3, 0, 1, 0,                                            // 3 vertices, 1 face
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                    // (0, 0, 0)
        0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0,                 // (2, 0, 0)
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40,                 // (0, 0, 2)
        0x20, 0x88, 0xBF, 0x00,                                // 0 | 1 << 5 | 2 << 10 | 0x3F << 15 | 5 << 21
    };
    ASSERT_EQ(std::vector<uint8_t>(block.begin(), block.end()), std::vector<uint8_t>(want, want + sizeof want));

    CBoundingVolumeTree loaded;
    load(loaded, block);
    ASSERT_FALSE(loaded.isEmpty());
    const CBoundingVolumeNode* root = loaded.getTree();
    EXPECT_EQ(root->room, kSomeRoom);
    ASSERT_TRUE(root->isLeafHolder());
    EXPECT_EQ(root->leaf()->vertexCount, 3);
    EXPECT_EQ(root->leaf()->faces[0], 0x00BF8820u);
}

TEST(BvtBlock, BuiltTreeLoadsWithItsNodeCount)
{
    STestTree built;
    built.build(strip(20), 3);
    ASSERT_GT(built.nodes.size(), 10u);
    CBoundingVolumeTree tree;
    load(tree, buildBvtBlock(built));
    EXPECT_EQ(tree.getTree()->room, kSomeRoom);
    SCounts counts;
    compare(tree.getTree(), built, 0, counts);
    EXPECT_EQ(counts.nodes, (int)built.nodes.size());
    EXPECT_EQ(counts.faces, 40);
}

TEST(BvtBlock, CollisionMeshTreeHasNoRoomAndLoadingAgainReplacesIt)
{
    STestTree small, large;
    small.build(strip(1), 4);
    large.build(strip(6), 2);
    CBoundingVolumeTree tree;
    load(tree, buildBvtBlock(small));
    load(tree, buildBvtBlock(large), nullptr);
    EXPECT_EQ(tree.getTree()->room, nullptr);
    SCounts counts;
    compare(tree.getTree(), large, 0, counts);
    EXPECT_EQ(counts.faces, 12);
}

TEST(BvtBlock, ZeroMemorySizeLeavesTheTreeEmpty)
{
    const uint8_t block[] = {4, 0, 0, 0, 0, 0, 0, 0};
    CBoundingVolumeTree tree;
    load(tree, SBytesIn(block, sizeof block));
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_EQ(tree.getTree(), nullptr);
    EXPECT_EQ(tree.getMemoryUsage(), 8);
}

// A good block with one field changed, or cut short.
struct SBadBlock {
    const char* what;
    int offset;       // byte whose 32-bit word is replaced (-1: none)
    int32_t value;
    int cutBytes;     // bytes dropped from the end
    const char* message;
};

TEST(BvtBlockDeathTest, EveryFaultOfABlockIsFatal)
{
    STestTree built;
    built.build(strip(4), 2);
    const HostBytes good = buildBvtBlock(built);
    const int32_t memorySize = (int32_t)readLE32(&good[4]);
    // Offset of the first leaf's counts: root and its first child are
    // inner nodes, so it follows three node records.
    const int firstLeaf = 12 + 3 * 28;
    ASSERT_EQ(readLE32(&good[firstLeaf - 4]), 0u);
    const SBadBlock cases[] = {
        {"version 3", 0, 3, 0, "CBoundingVolumeTree::loadBinary - Version mismatch"},
        {"memory one word short", 4, memorySize - 4, 0, "CBoundingVolumeTree::loadBinary - Memory mismatch"},
        {"memory one word over", 4, memorySize + 4, 0, "CBoundingVolumeTree::loadBinary - Memory mismatch"},
        {"fewer vertices counted", 8, (int32_t)readLE32(&good[8]) - 1, 0,
         "CBoundingVolumeTree::loadBinary - Memory mismatch"},
        {"negative vertex count", 8, -1, 0, "CBoundingVolumeTree::loadBinary - Invalid count"},
        {"no vertex count", -1, 0, (int)good.size() - 8, "CBoundingVolumeTree::loadBinary - Unexpected end of data"},
        {"cut in a node", -1, 0, (int)good.size() - 30, "CBoundingVolumeTree::loadBinary - Unexpected end of data"},
        {"cut in the last face", -1, 0, 2, "CBoundingVolumeTree::loadBinary - Unexpected end of data"},
        {"33 vertices in a leaf", firstLeaf, 33 | (2 << 16), 0, "CBoundingVolumeTree::loadBinary - Bad leaf"},
        {"17 faces in a leaf", firstLeaf, 6 | (17 << 16), 0, "CBoundingVolumeTree::loadBinary - Bad leaf"},
        {"face naming a missing vertex", firstLeaf + 4 + 12 * 4, 0x1F, 0, "CBoundingVolumeTree::loadBinary - Bad leaf"},
    };
    for (const SBadBlock& c : cases) {
        SCOPED_TRACE(c.what);
        HostBytes block = good;
        if (c.offset >= 0)
            putLE32(block, (size_t)c.offset, (uint32_t)c.value);
        block.resize(block.size() - (size_t)c.cutBytes);
        EXPECT_DEATH(
            {
                CBoundingVolumeTree tree;
                load(tree, block);
            },
            c.message);
    }
}

TEST(BvtBlockDeathTest, AChainDeeperThanTheLimitIsRefused)
{
    // Inner nodes whose second child is a leaf without faces, chained
    // through their first children.
    const int depth = CBoundingVolumeTree::kMaxDepth + 2;
    HostBytes nodes;
    uint32_t memorySize = 36;
    auto node = [&](bool inner) {
        for (int i = 0; i < 6; ++i)
            appendLE32(nodes, 0);
        appendLE32(nodes, inner ? 1 : 0);
    };
    auto emptyLeaf = [&] {
        node(false);
        appendLE32(nodes, 0);
        memorySize += 32;
    };
    for (int i = 0; i < depth; ++i) {
        node(true);
        memorySize += 72;
    }
    emptyLeaf();
    for (int i = 0; i < depth; ++i)
        emptyLeaf();
    HostBytes block;
    appendLE32(block, 4);
    appendLE32(block, memorySize);
    appendLE32(block, 0);
    block.insert(block.end(), nodes.begin(), nodes.end());
    EXPECT_DEATH(
        {
            CBoundingVolumeTree tree;
            load(tree, block);
        },
        "CBoundingVolumeTree::loadBinary - Tree too deep");
}

}  // namespace
