// The tree writer's bytes, the triangles and memory report of a loaded
// tree, and the set tree over the rooms of gPortalSet: which axis splits
// a node, where a room on the mean goes, rooms that share a centre, a set
// with one or no room and the release of the set tree's own nodes.
#include <gtest/gtest.h>

#include <vector>

#include "engine/collide/collision_tri.h"
#include "engine/core/heap.h"
#include "engine/file/qmstream_memory.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbvt.h"
#include "tests/support/bvt_writer.h"

namespace {

using bvt_write::SNode;
using bvt_write::STriangle;

std::vector<uint8_t> bytesOf(const HostBytes& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void load(CBoundingVolumeTree& tree, const HostBytes& block, CRoom* room)
{
    CInStreamMemory stream(block.data(), (int)block.size());
    tree.loadBinary(stream, room);
}

STriangle triangle(const CVector& a, const CVector& b, const CVector& c, uint32_t flags, uint32_t part)
{
    STriangle t;
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    t.flags = flags;
    t.part = part;
    return t;
}

TEST(BvtWriter, TwoLeafTreeMatchesHandWrittenBytes)
{
    const HostVector<STriangle> tris = {
        triangle(CVector(4, 0, 0), CVector(5, 0, 0), CVector(4, 0, 1), 0, 0),
        triangle(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 0, 1), 1, 2),
    };
    const HostBytes block = bvt_write::writeBvtBlock(bvt_write::buildBvtNodes(tris, 1));
    const uint8_t want[] = {
        4, 0, 0, 0,                                        // version
        180, 0, 0, 0,                                      // 3 nodes x 36 + 2 leaves x 32 + 2 faces x 4
        6, 0, 0, 0,                                        // vertices
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                // root box minimum
        0, 0, 0xA0, 0x40, 0, 0, 0, 0, 0, 0, 0x80, 0x3F,    // maximum (5, 0, 1)
        1, 0, 0, 0,                                        // children
        // First child: the triangle with the lower centre along x.
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                // box (0, 0, 0)
        0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0x80, 0x3F,    // to (1, 0, 1)
        0, 0, 0, 0,                                        // leaf holder
        3, 0, 1, 0,                                        // 3 vertices, 1 face
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                // (0, 0, 0)
        0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0,          // (1, 0, 0)
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F,          // (0, 0, 1)
        0x20, 0x88, 0x40, 0x00,                            // 0 | 1 << 5 | 2 << 10 | 1 << 15 | 2 << 21
        // Second child.
        0, 0, 0x80, 0x40, 0, 0, 0, 0, 0, 0, 0, 0,          // box (4, 0, 0)
        0, 0, 0xA0, 0x40, 0, 0, 0, 0, 0, 0, 0x80, 0x3F,    // to (5, 0, 1)
        0, 0, 0, 0,
        3, 0, 1, 0,
        0, 0, 0x80, 0x40, 0, 0, 0, 0, 0, 0, 0, 0,          // (4, 0, 0)
        0, 0, 0xA0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0,          // (5, 0, 0)
        0, 0, 0x80, 0x40, 0, 0, 0, 0, 0, 0, 0x80, 0x3F,    // (4, 0, 1)
        0x20, 0x08, 0x00, 0x00,
    };
    EXPECT_EQ(bytesOf(block), std::vector<uint8_t>(want, want + sizeof want));
    const uint8_t empty[] = {4, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytesOf(bvt_write::writeBvtBlock(bvt_write::buildBvtNodes({}))),
              std::vector<uint8_t>(empty, empty + sizeof empty));
}

TEST(BvtWriter, LargeInputLoadsWithEveryTriangle)
{
    // A grid of 30 x 30 quads: many leaves, shared vertices.
    HostVector<STriangle> tris;
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 30; ++j) {
            const CVector p((float)i, 0, (float)j);
            tris.push_back(triangle(p, p + CVector(1, 0, 0), p + CVector(0, 0, 1), 0x3F, uint32_t(i)));
            tris.push_back(triangle(p + CVector(1, 0, 0), p + CVector(1, 0, 1), p + CVector(0, 0, 1), 0, 2047));
        }
    CBoundingVolumeTree tree;
    load(tree, bvt_write::writeBvtBlock(bvt_write::buildBvtNodes(tris)), nullptr);
    int faces = 0;
    std::vector<const CBoundingVolumeNode*> stack = {tree.getTree()};
    while (!stack.empty()) {
        const CBoundingVolumeNode* node = stack.back();
        stack.pop_back();
        if (!node->isLeafHolder()) {
            stack.push_back(node->child0);
            stack.push_back(node->secondChild());
            continue;
        }
        const CBoundingVolumeLeaf* leaf = node->leaf();
        EXPECT_LE(leaf->vertexCount, 32);
        for (int f = 0; f < leaf->faceCount; ++f) {
            SCollisionTri tri;
            leaf->getTri(f, tri);
            for (int k = 0; k < 3; ++k) {
                EXPECT_GE(tri.vertex(k).x, node->box.min.x);
                EXPECT_LE(tri.vertex(k).z, node->box.max.z);
            }
            ++faces;
        }
    }
    EXPECT_EQ(faces, 1800);
}

// A leaf of four vertices and three faces.
HostBytes oneLeafBlock()
{
    HostVector<SNode> nodes(1);
    nodes[0].box = CBoundingBox3D(CVector(0, 0, 0), CVector(4, 4, 0));
    nodes[0].vertices = {CVector(0, 0, 0), CVector(4, 0, 0), CVector(0, 4, 0), CVector(2, 0, 0)};
    nodes[0].faces = {bvt_write::faceWord(0, 1, 2, 0x3F, 7), bvt_write::faceWord(0, 2, 1, 0x05, 2047),
                      bvt_write::faceWord(0, 3, 1, 0, 0)};
    return bvt_write::writeBvtBlock(nodes);
}

TEST(BvtTree, TriangleOfAFace)
{
    CBoundingVolumeTree tree;
    load(tree, oneLeafBlock(), nullptr);
    const CBoundingVolumeLeaf* leaf = tree.getTree()->leaf();
    const struct {
        int face;
        CVector normal;
        unsigned flags;
    } cases[] = {
        {0, CVector(0, 0, 1), 0x3F},
        {1, CVector(0, 0, -1), 0x05},  // the other winding; the part bits stay out
        {2, CVector(0, 0, 0), 0},      // three points on a line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        SCollisionTri tri;
        leaf->getTri(c.face, tri);
        EXPECT_EQ(tri.vertex(0), CVector(0, 0, 0));
        // The square root is the console's estimate, a few units of the
        // last place off.
        EXPECT_NEAR(tri.nx, c.normal.x, 1e-6f);
        EXPECT_NEAR(tri.ny, c.normal.y, 1e-6f);
        EXPECT_NEAR(tri.nz, c.normal.z, 1e-6f);
        EXPECT_EQ(tri.surfaceFlags, c.flags);
    }
    SCollisionTri tri;
    leaf->getTri(0, tri);
    EXPECT_EQ(tri.vertex(1), CVector(4, 0, 0));
    EXPECT_EQ(tri.vertex(2), CVector(0, 4, 0));
}

TEST(BvtTree, MemoryReportCountsTheConsoleRecords)
{
    CBoundingVolumeTree empty;
    EXPECT_EQ(empty.getMemoryUsage(), 8);
    CBoundingVolumeTree leaf;
    load(leaf, oneLeafBlock(), nullptr);
    EXPECT_EQ(leaf.getMemoryUsage(), 8 + 36 + 20 + 4 * 12 + 3 * 4);
    const HostVector<STriangle> tris = {
        triangle(CVector(4, 0, 0), CVector(5, 0, 0), CVector(4, 0, 1), 0, 0),
        triangle(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 0, 1), 0, 0),
    };
    CBoundingVolumeTree two;
    load(two, bvt_write::writeBvtBlock(bvt_write::buildBvtNodes(tris, 1)), nullptr);
    EXPECT_EQ(two.getMemoryUsage(), 8 + 3 * 36 + 2 * 20 + 6 * 12 + 2 * 4);
}

// Rooms of gPortalSet for the set tree: each a box and, unless it is
// empty, a one-leaf tree.
class SetTreeTest : public testing::Test {
protected:
    static constexpr int kRooms = 5;

    void SetUp() override
    {
        savedRooms = gPortalSet->rooms;
        savedCount = gPortalSet->roomCount;
        gPortalSet->rooms = rooms;
        gPortalSet->roomCount = 0;
    }
    void TearDown() override
    {
        CBoundingVolumeNode::freeSetBVT();
        gPortalSet->rooms = savedRooms;
        gPortalSet->roomCount = savedCount;
    }

    // Adds a room of half size h around c; withTree false leaves its tree
    // empty.
    void addRoom(const CVector& c, const CVector& h, bool withTree = true)
    {
        CRoom& room = rooms[gPortalSet->roomCount++];
        room.bounds = CBoundingBox3D(c - h, c + h);
        if (withTree)
            load(room.tree, oneLeafBlock(), &room);
    }
    static CBoundingVolumeNode* treeOf(int room) { return gPortalSet->rooms[room].tree.getTree(); }
    static bool isSetNode(const CBoundingVolumeNode* node)
    {
        return node && node->room == CBoundingVolumeNode::kSetNodeRoom;
    }

    CRoom rooms[kRooms];
    CRoom* savedRooms = nullptr;
    int savedCount = 0;
};

TEST_F(SetTreeTest, SplitAxisIsTheLongestWithTiesToTheLaterAxis)
{
    // Rooms low on x, on y and on z in turn: the lone room of the first
    // child tells the axis. The rooms' half sizes set the box's extents
    // (1 + 2h on each axis).
    const struct {
        const char* what;
        CVector half;
        int loneRoom;
    } cases[] = {
        {"x longest", CVector(1, 0.5f, 0.5f), 0},
        {"y longest", CVector(0.5f, 1, 0.5f), 1},
        {"z longer than x and y", CVector(0.5f, 0.5f, 1), 2},
        {"x and y equal, z shorter", CVector(1, 1, 0.5f), 1},
        {"all three equal", CVector(0.5f, 0.5f, 0.5f), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The set tree goes before the room trees it holds.
        CBoundingVolumeNode::freeSetBVT();
        gPortalSet->roomCount = 0;
        addRoom(CVector(0, 1, 1), c.half);
        addRoom(CVector(1, 0, 1), c.half);
        addRoom(CVector(1, 1, 0), c.half);
        CBoundingVolumeNode::buildSetBVT();
        const CBoundingVolumeNode* root = CBoundingVolumeNode::root;
        ASSERT_TRUE(isSetNode(root));
        EXPECT_EQ(root->child0, treeOf(c.loneRoom));
        EXPECT_TRUE(isSetNode(root->secondChild()));
        EXPECT_EQ(CBoundingVolumeNode::leafCount, 3);
        EXPECT_EQ(CBoundingVolumeNode::maxDepth, 1);
        EXPECT_EQ(root->box.min, CVector(0, 0, 0) - c.half);
        EXPECT_EQ(root->box.max, CVector(1, 1, 1) + c.half);
    }
}

TEST_F(SetTreeTest, RoomOnTheMeanGoesToTheSecondChild)
{
    const CVector h(0.5f, 0.5f, 0.5f);
    addRoom(CVector(0, 0, 0), h);
    addRoom(CVector(10, 0, 0), h);
    addRoom(CVector(20, 0, 0), h);
    CBoundingVolumeNode::buildSetBVT();
    const CBoundingVolumeNode* root = CBoundingVolumeNode::root;
    EXPECT_EQ(root->child0, treeOf(0));
    const CBoundingVolumeNode* second = root->secondChild();
    ASSERT_TRUE(isSetNode(second));
    EXPECT_EQ(second->child0, treeOf(1));
    EXPECT_EQ(second->secondChild(), treeOf(2));
    EXPECT_EQ(second->box.min, CVector(9.5f, -0.5f, -0.5f));
    // Every node of a hung room tree names its room.
    EXPECT_EQ(treeOf(2)->room, &rooms[2]);
}

TEST_F(SetTreeTest, RoomsSharingACentreSplitByOrder)
{
    const CVector h(1, 1, 1);
    for (int i = 0; i < 3; ++i)
        addRoom(CVector(5, 5, 5), h);
    CBoundingVolumeNode::buildSetBVT();
    const CBoundingVolumeNode* root = CBoundingVolumeNode::root;
    EXPECT_EQ(root->child0, treeOf(0));
    ASSERT_TRUE(isSetNode(root->secondChild()));
    EXPECT_EQ(root->secondChild()->child0, treeOf(1));
    EXPECT_EQ(root->secondChild()->secondChild(), treeOf(2));
    EXPECT_EQ(CBoundingVolumeNode::leafCount, 3);
}

TEST_F(SetTreeTest, OneOrNoRoomWithATree)
{
    addRoom(CVector(0, 0, 0), CVector(1, 1, 1), false);
    CBoundingVolumeNode::buildSetBVT();
    const CBoundingVolumeNode* root = CBoundingVolumeNode::root;
    ASSERT_TRUE(isSetNode(root));
    EXPECT_EQ(root->child0, nullptr);
    EXPECT_EQ(root->child1, nullptr);
    EXPECT_FALSE(root->isLeafHolder());
    // An empty box: nothing can touch it.
    EXPECT_GT(root->box.min.x, root->box.max.x);
    EXPECT_EQ(CBoundingVolumeNode::leafCount, 0);

    // A lone room is not below its own centre: the second child.
    addRoom(CVector(8, 0, 0), CVector(1, 1, 1));
    CBoundingVolumeNode::buildSetBVT();
    root = CBoundingVolumeNode::root;
    EXPECT_EQ(root->child0, nullptr);
    EXPECT_EQ(root->child1, treeOf(1));
    EXPECT_EQ(root->box.min, CVector(7, -1, -1));
    EXPECT_EQ(CBoundingVolumeNode::leafCount, 1);
}

TEST_F(SetTreeTest, RebuildingAndFreeingReleaseOnlyTheSetNodes)
{
    const CVector h(1, 1, 1);
    for (int i = 0; i < 4; ++i)
        addRoom(CVector(3.0f * i, 0, 0), h);
    // Reserved up front: a list growing while the nodes are freed could
    // take a freed node's place in the heap.
    std::vector<const void*> setNodes;
    setNodes.reserve(6);
    for (int build = 0; build < 2; ++build) {
        CBoundingVolumeNode::buildSetBVT();
        const CBoundingVolumeNode* root = CBoundingVolumeNode::root;
        setNodes.push_back(root);
        setNodes.push_back(root->child0);
        setNodes.push_back(root->secondChild());
        for (const void* node : {setNodes.end()[-2], setNodes.end()[-1]})
            ASSERT_TRUE(isSetNode(static_cast<const CBoundingVolumeNode*>(node)));
    }
    CBoundingVolumeNode::freeSetBVT();
    EXPECT_EQ(CBoundingVolumeNode::root, nullptr);
    for (const void* node : setNodes)
        EXPECT_FALSE(heapIsUsedBlock(&gOurMem2Heap, node));
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(treeOf(i), nullptr);
        EXPECT_EQ(treeOf(i)->room, &rooms[i]);
        EXPECT_EQ(treeOf(i)->leaf()->faceCount, 3);
    }
}

}  // namespace
