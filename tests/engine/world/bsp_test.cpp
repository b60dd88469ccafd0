// The room BSP: its block as the writer lays it out and the loader takes
// it, rooms by point and by box, actors filed at the deepest node their
// volume does not cross with the rooms they reach, and the vicinity and
// geometry-change walks checked against a scan of every actor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/entity/actorbase.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/file/qmstream_memory.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbsp.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/byte_view.h"
#include "tests/support/filed_actor.h"
#include "tests/support/skb_builder.h"

using bsp_write::SBsp;

namespace {

// A class derived from CFiledActor with its own type entry, so the type queries can tell a derived
// actor from a plain one while both match the base name.
class CBspDoor : public CFiledActor {
public:
    static CEntityClassType registryEntry;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};
// The entry refers to CFiledActor's own entry. The type test below relies on that link: a query
// for "cfiledactor" must find a door as well as a plain actor.
CEntityClassType CBspDoor::registryEntry("CBspDoor", nullptr, nullptr, 1, &CFiledActor::registryEntry,
                                         sizeof(CBspDoor), nullptr);

// Returns a copy of the stored entry, so a test can check the position kept in the node apart from
// the one kept in the actor.
SBspNode::SActorPosRad entry(int node, int i)
{
    return bspNodeList[node].actors[i];
}

// Builds an inner node. Its room is left at the default of -1, which the loader requires of a node
// with children. Front is the side where normal · point >= d, back the side below it.
bsp_write::SNode plane(float nx, float ny, float nz, float d, int front, int back)
{
    bsp_write::SNode n;
    n.normal = CVector(nx, ny, nz);
    n.distance = d;
    n.front = int16_t(front);
    n.back = int16_t(back);
    return n;
}

// Builds a leaf. Both children stay at the default of -1, since the loader refuses a node that has
// a room and a child.
bsp_write::SNode leaf(int room)
{
    bsp_write::SNode n;
    n.room = int16_t(room);
    return n;
}

// Three rooms: x < 10 and the foot x >= 10, z < 0 are room 0 (two
// leaves); beyond, y < 5 is room 1 and y >= 5 room 2.
SBsp threeRooms()
{
    SBsp bsp;
    bsp.root = 0;
    // The list order gives the indices the tests use: 0 splits on x, 2 on z and 3 on y, while 1
    // and 4 are the leaves of room 0, 5 of room 2 and 6 of room 1.
    bsp.nodes = {plane(1, 0, 0, 10, 2, 1), leaf(0), plane(0, 0, 1, 0, 3, 4), plane(0, 1, 0, 5, 5, 6),
                 leaf(0),                  leaf(2), leaf(1)};
    return bsp;
}

// Gives each test a freshly loaded threeRooms() tree and puts the shared portal set and hook table
// back afterwards. The tree and the actor count are globals, so a test that loads another block
// replaces what SetUp loaded.
class BspTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The old values are saved before anything is overwritten, because TearDown restores them
        // from these members.
        savedRooms = gPortalSet->roomCount;
        savedHooks = gActorBspHooks;
        // The room count must be set before the load: the loader checks leaf rooms against it, and
        // with 3 rooms a leaf of room 3 is refused.
        gPortalSet->roomCount = 3;
        installWorldBspServices();
        ASSERT_TRUE(load(bsp_write::writeBspBlock(threeRooms())));
    }
    void TearDown() override
    {
        // The actors go first, while the nodes still exist, because a destroyed actor takes itself
        // out of the node that holds it. Resetting the tree first would leave them with node
        // indices into a list that is gone.
        actors.clear();
        CPortalSet::resetBsp();
        gPortalSet->roomCount = savedRooms;
        gActorBspHooks = savedHooks;
    }

    // Loads a block over whatever tree is present. On failure it returns false, leaves the reason
    // in error and leaves no tree behind, not even the earlier one.
    bool load(const HostBytes& block)
    {
        CInStreamMemory stream(block.data(), (int)block.size());
        return gPortalSet->loadBspBinary(stream, error);
    }

    // An actor with a box of (-1, -2, -2) to (1, 2, 2): a sphere of radius 3.
    template <class T = CFiledActor> T* place(const CVector& at)
    {
        T* actor = new T;
        // The fixture owns the actor from here on. The returned pointer is only borrowed and dies
        // with its element in actors.
        actors.emplace_back(actor);
        // Half extents of 1, 2 and 2 give the radius: sqrt(1 + 4 + 4) = 3. The box is narrower
        // along x than the sphere, which lets the tests separate the sphere check from the box
        // check.
        actor->setBoundingBox(CBoundingBox3D(CVector(-1, -2, -2), CVector(1, 2, 2)));
        actor->setPos(&at, nullptr);
        // Box and position are set before the first filing, as both decide the node. Later calls
        // to setPos or setBoundingBox re-file the actor by themselves.
        actor->insertIntoBsp();
        return actor;
    }
    static std::vector<int> rooms(const CActorBase* actor)
    {
        return std::vector<int>(actor->rooms, actor->rooms + actor->roomCount);
    }
    // Lists a node's actors in stored order, so comparing the result also checks that order.
    static std::vector<CActor*> held(int node)
    {
        std::vector<CActor*> out;
        for (int i = 0; i < bspNodeList[node].actors.n(); ++i)
            out.push_back(bspNodeList[node].actors[i].actor);
        return out;
    }

    int savedRooms = 0;
    SActorBspHooks savedHooks{};
    DynamicString error;
    std::vector<std::unique_ptr<CActorBase>> actors;
};

// Pins the writer to bytes spelled out by hand. The other tests feed the writer's output to the
// loader, so an error shared by both would otherwise go unnoticed.
TEST(BspBlock, WriterMatchesHandWrittenBytes)
{
    SBsp bsp;
    bsp.root = 0;
    bsp.nodes = {plane(1, 0, 0, 2, 1, 2), leaf(1), leaf(0)};
    bsp.nodes[0].bounds = CBoundingBox3D(CVector(-1, 0, 0), CVector(4, 0, 0));
    const HostBytes bytes = bsp_write::writeBspBlock(bsp);
    // The header takes 8 bytes, the count and the root at 4 each, and a node takes 48: 8 + 3 * 48
    // = 152.
    ASSERT_EQ(bytes.size(), 8u + 3 * 48);
    const uint8_t head[] = {
        3, 0, 0, 0,                                    // nodes
        0, 0, 0, 0,                                    // root
        0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0,      // normal (1, 0, 0)
        0, 0, 0, 0x40,                                 // distance 2
        0xFF, 0xFF, 1, 0, 2, 0, 0, 0,                  // room -1, front 1, back 2, padding
        0, 0, 0x80, 0xBF, 0, 0, 0, 0, 0, 0, 0, 0,      // bounds minimum (-1, 0, 0)
        0, 0, 0x80, 0x40, 0, 0, 0, 0, 0, 0, 0, 0,      // bounds maximum (4, 0, 0)
    };
    // The expected bytes cover the header and the whole first node, 8 + 48 = 56 bytes.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + sizeof head),
              std::vector<uint8_t>(head, head + sizeof head));
    // The second node: a leaf of room 1 without children.
    const uint8_t leafWords[] = {1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    // Skips the header, the first node and the second node's normal and distance (12 + 4 bytes),
    // so the range is bytes 72 to 79: room, front, back and padding.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8 + 48 + 16, bytes.begin() + 8 + 48 + 24),
              std::vector<uint8_t>(leafWords, leafWords + sizeof leafWords));
}

TEST_F(BspTest, LoadsEveryFieldOfTheNodes)
{
    SBsp bsp = threeRooms();
    // Node 3 gets bounds with six different values, so that a swapped axis or a swapped minimum
    // and maximum would show.
    bsp.nodes[3].bounds = CBoundingBox3D(CVector(10, -1, 0), CVector(30, 20, 40));
    ASSERT_TRUE(load(bsp_write::writeBspBlock(bsp)));
    ASSERT_EQ(bspNodeCount, 7);
    EXPECT_EQ(bspRoot, 0);
    const SBspNode& node = bspNodeList[3];
    EXPECT_EQ(node.normal, CVector(0, 1, 0));
    EXPECT_EQ(node.distance, 5.0f);
    EXPECT_EQ(node.room, -1);
    EXPECT_EQ(node.front, 5);
    EXPECT_EQ(node.back, 6);
    EXPECT_EQ(node.bounds.min, CVector(10, -1, 0));
    EXPECT_EQ(node.bounds.max, CVector(30, 20, 40));
    EXPECT_EQ(bspNodeList[6].room, 1);
    EXPECT_TRUE(bspNodeList[6].isLeaf());
    EXPECT_EQ(bspNodeList[6].actors.n(), 0);
}

TEST_F(BspTest, EmptyBlockLeavesNoBsp)
{
    // A block with no nodes is valid and replaces the tree from SetUp. Queries must then answer -1
    // or 0 instead of reading the null node list.
    ASSERT_TRUE(load(bsp_write::writeBspBlock(SBsp())));
    EXPECT_EQ(bspRoot, -1);
    EXPECT_EQ(bspNodeList, nullptr);
    EXPECT_EQ(gPortalSet->findRoomForPoint(CVector(0, 0, 0)), -1);
    int found[3];
    EXPECT_EQ(gPortalSet->findRoomsForBoundingBox(CBoundingBox3D(CVector(-50, -50, -50), CVector(50, 50, 50)), found, 3),
              0);
    CActor* out[4];
    EXPECT_EQ(gPortalSet->findActorsInVicinity(CVector(0, 0, 0), 100, out, 4, nullptr, 0xFFFFFFFFu), 0);
    // Filing without a tree must do nothing and leave the actor marked as held by no node.
    CActorBase* actor = place(CVector(0, 0, 0));
    EXPECT_EQ(actor->bspNode, -1);
}

TEST_F(BspTest, BadBlocksAreRefusedAndKeepNothing)
{
    // One way to damage a good block: overwrite a single field, cut bytes off the end, or both.
    // The message names the node at which the loader must stop.
    struct SCase {
        const char* what;
        int offset;        // byte of the 16- or 32-bit field replaced (-1: none)
        int bytes;         // 2 or 4
        int32_t value;
        // For the header case the cut is 8 + 7 * 48 - 6 = 338 of 344 bytes, which leaves 6 of the
        // 8 header bytes. A cut of 1 spoils only the last node.
        int cut;           // bytes dropped from the end
        const char* message;
    };
    // Node i starts at 8 + 48 i; its room at +16, front +18, back +20.
    const SCase cases[] = {
        {"cut in the header", -1, 0, 0, 8 + 7 * 48 - 6, "Corrupt reading BSP header"},
        {"cut in the last node", -1, 0, 0, 1, "Corrupt reading BSP node 6"},
        {"negative node count", 0, 4, -1, 0, "Corrupt BSP header (-1 nodes, root 0)"},
        {"more nodes than 16-bit children reach", 0, 4, 40000, 0, "Corrupt BSP header (40000 nodes, root 0)"},
        {"root beyond the nodes", 4, 4, 7, 0, "Corrupt BSP header (7 nodes, root 7)"},
        {"nodes without a root", 4, 4, -1, 0, "Corrupt BSP header (7 nodes, root -1)"},
        {"child beyond the nodes", 8 + 2 * 48 + 18, 2, 7, 0, "Corrupt BSP node 2"},
        {"child that is an ancestor", 8 + 2 * 48 + 20, 2, 0, 0, "Corrupt BSP node 2"},
        {"two parents of one node", 8 + 2 * 48 + 20, 2, 5, 0, "Corrupt BSP node 3"},
        {"leaf beyond the rooms", 8 + 6 * 48 + 16, 2, 3, 0, "Corrupt BSP node 6"},
        {"child below -1", 8 + 2 * 48 + 18, 2, -2, 0, "Corrupt BSP node 2"},
        {"leaf with one child", 8 + 1 * 48 + 18, 2, 4, 0, "Corrupt BSP node 1"},
        {"inner node with a room", 8 + 2 * 48 + 16, 2, 1, 0, "Corrupt BSP node 2"},
    };
    const HostBytes good = bsp_write::writeBspBlock(threeRooms());
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so no damage carries over to the next one.
        HostBytes block = good;
        if (c.bytes == 4)
            putLE32(block, (size_t)c.offset, (uint32_t)c.value);
        else if (c.bytes == 2) {
            // The field is stored low byte first: -2 becomes 0xFE, 0xFF.
            block[(size_t)c.offset] = uint8_t(c.value);
            block[(size_t)c.offset + 1] = uint8_t(c.value >> 8);
        }
        block.resize(block.size() - (size_t)c.cut);
        // Cleared so that a message from the previous case cannot satisfy this one.
        error = "";
        EXPECT_FALSE(load(block));
        EXPECT_STREQ(static_cast<const char*>(error), c.message);
        // A refused block must leave the same state as having no tree, with no nodes kept from a
        // partial read.
        EXPECT_EQ(bspRoot, -1);
        EXPECT_EQ(bspNodeCount, 0);
        EXPECT_EQ(bspNodeList, nullptr);
        EXPECT_EQ(gPortalSet->findRoomForPoint(CVector(15, 1, 5)), -1);
    }
}

TEST_F(BspTest, RoomOfAPointGoesFrontOnAPlane)
{
    // The last row lies just behind the first plane, at x = 9.999, and must fall to the back,
    // which shows that the boundary has no slack as wide as 0.001.
    const struct {
        CVector point;
        int room;
    } cases[] = {
        {CVector(5, 0, 0), 0},     {CVector(15, 0, -5), 0},  // the two leaves of room 0
        {CVector(15, 1, 5), 1},    {CVector(15, 9, 5), 2},
        {CVector(10, 1, 5), 1},    // on the first plane: the front, x >= 10
        {CVector(15, 1, 0), 1},    // on the second: the front, z >= 0
        {CVector(10, 5, 0), 2},    // on all three planes
        {CVector(9.999f, 5, 0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y << ", " << c.point.z);
        EXPECT_EQ(gPortalSet->findRoomForPoint(c.point), c.room);
    }
}

TEST_F(BspTest, NothingBehindAPlaneHoldsNoRoomAndStopsAnActor)
{
    // The second plane's back (z < 0) holds nothing.
    SBsp bsp = threeRooms();
    // Node 4 now has no parent. The block still loads, so a node that nothing refers to is not an
    // error.
    bsp.nodes[2].back = -1;
    ASSERT_TRUE(load(bsp_write::writeBspBlock(bsp)));
    EXPECT_EQ(gPortalSet->findRoomForPoint(CVector(15, 1, -5)), -1);
    EXPECT_EQ(gPortalSet->findRoomForPoint(CVector(15, 1, 5)), 1);
    CActorBase* actor = place(CVector(15, 1, -5));
    // The box spans z from -7 to -3, wholly behind node 2's plane. With no child on that side the
    // actor stays at node 2, the last node reached, and has no rooms.
    EXPECT_EQ(actor->bspNode, 2);
    EXPECT_EQ(actor->centerRoom, -1);
    EXPECT_EQ(actor->roomCount, 0);
    CActor* out[2];
    // An actor without a room is still held by a node, so the vicinity walk must find it.
    EXPECT_EQ(gPortalSet->findActorsInVicinity(CVector(15, 1, -5), 1, out, 2, nullptr, 0xFFFFFFFFu), 1);
}

TEST_F(BspTest, RoomsOfABoxAreDistinctAndAtMostTheLimit)
{
    int found[4] = {-1, -1, -1, -1};
    // Across every plane: room 0 from its first leaf, then 2 and 1 from
    // the front; its second leaf adds nothing.
    const CBoundingBox3D everywhere(CVector(0, 0, -5), CVector(20, 10, 5));
    ASSERT_EQ(gPortalSet->findRoomsForBoundingBox(everywhere, found, 4), 3);
    // The order is checked too. It matches taking the front child before the back one: leaf 5
    // (room 2), leaf 6 (room 1), then room 0.
    EXPECT_EQ(std::vector<int>(found, found + 3), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(gPortalSet->findRoomsForBoundingBox(everywhere, found, 2), 2);
    // The last slot keeps its initial -1, since neither call may write past the distinct rooms it
    // found.
    EXPECT_EQ(found[3], -1);
    // This box is in front on x (12 to 14) and z (1 to 2) and behind on y (0 to 3), so it ends in
    // leaf 6 alone.
    EXPECT_EQ(gPortalSet->findRoomsForBoundingBox(CBoundingBox3D(CVector(12, 0, 1), CVector(14, 3, 2)), found, 4), 1);
    EXPECT_EQ(found[0], 1);
}

TEST_F(BspTest, ActorIsFiledAtTheDeepestNodeItDoesNotCross)
{
    // Wholly in a leaf: that room alone.
    CActorBase* inside = place(CVector(3, 1, 0));
    EXPECT_EQ(inside->bspNode, 1);
    EXPECT_EQ(inside->centerRoom, 0);
    EXPECT_EQ(rooms(inside), std::vector<int>{0});

    // Across the first two planes: held at the root; room 0 is listed once
    // although the box reaches both of its leaves.
    CActorBase* crossing = place(CVector(10, 1, 0));
    EXPECT_EQ(crossing->bspNode, 0);
    // The centre (10, 1, 0) lies on the first two planes and so counts as in front of both; y = 1
    // is below 5, which gives room 1.
    EXPECT_EQ(crossing->centerRoom, 1);
    EXPECT_EQ(rooms(crossing), (std::vector<int>{0, 1}));

    // The sphere (radius 3) only touches the first plane: in front of it.
    CActorBase* touching = place(CVector(13, 1, 5));
    // The centre is 13 - 10 = 3 from the plane, exactly the radius. Equality counts as not
    // crossing, so the actor moves on down to leaf 6.
    EXPECT_EQ(touching->bspNode, 6);
    EXPECT_EQ(rooms(touching), std::vector<int>{1});

    // The sphere crosses the first plane, the box does not.
    CActorBase* boxInFront = place(CVector(11.5f, 1, 5));
    // The centre is only 1.5 from the plane, less than the radius of 3, but the box starts at x =
    // 11.5 - 1 = 10.5. The box decides when the sphere alone crosses.
    EXPECT_EQ(boxInFront->bspNode, 6);

    // Turned a quarter about y, the same box crosses it.
    CActorBase* turned = place(CVector(11.5f, 1, 5));
    CMatrix quarter;
    // A quarter turn about y swaps the x and z half extents, so the box now reaches 2 along x,
    // from 9.5 to 13.5, and straddles x = 10.
    quarter.genMatrix(CEulerAngles(0, 1.5707964f, 0));
    // Passes the actor's own position back in, so only the rotation changes. The actor must leave
    // node 6 for the root.
    turned->setPos(&turned->pos, &quarter);
    EXPECT_EQ(turned->bspNode, 0);
    EXPECT_EQ(rooms(turned), (std::vector<int>{0, 1}));

    EXPECT_EQ(held(0), (std::vector<CActor*>{asActor(crossing), asActor(turned)}));
    EXPECT_EQ(held(6), (std::vector<CActor*>{asActor(touching), asActor(boxInFront)}));
    EXPECT_EQ(actorsInNodesCount, 5);
}

TEST_F(BspTest, MovingKeepsPlaceInTheNodeOrAppendsToTheNewOne)
{
    CActorBase* a = place(CVector(15, 1, 5));
    CActorBase* b = place(CVector(16, 1, 5));
    CActorBase* c = place(CVector(17, 1, 5));
    CActorBase* d = place(CVector(3, 1, 0));
    ASSERT_EQ(held(6), (std::vector<CActor*>{asActor(a), asActor(b), asActor(c)}));

    const CVector nearby(16, 1.5f, 6);
    b->setPos(&nearby, nullptr);
    // The new position leads to the same node, so b keeps its slot between a and c instead of
    // moving to the end.
    EXPECT_EQ(held(6), (std::vector<CActor*>{asActor(a), asActor(b), asActor(c)}));
    // Staying in the node must still refresh the position stored in the entry, which is a separate
    // copy of the actor's centre.
    EXPECT_EQ(entry(6, 1).pos, b->worldBoundsCenter);

    const CVector roomZero(4, 1, 0);
    a->setPos(&roomZero, nullptr);
    EXPECT_EQ(held(6), (std::vector<CActor*>{asActor(b), asActor(c)}));
    // A change of node appends: a comes after d, though a was placed first. The remaining actors
    // in node 6 close up in order.
    EXPECT_EQ(held(1), (std::vector<CActor*>{asActor(d), asActor(a)}));
    EXPECT_EQ(a->bspNode, 1);
    EXPECT_EQ(actorsInNodesCount, 4);

    // A larger box re-files it too.
    c->setBoundingBox(CBoundingBox3D(CVector(-10, -2, -2), CVector(10, 2, 2)));
    // Around x = 17 the box now spans 7 to 27 and crosses x = 10, so c rises to the root without
    // having moved.
    EXPECT_EQ(c->bspNode, 0);
    EXPECT_EQ(held(6), (std::vector<CActor*>{asActor(b)}));

    b->removeFromBsp();
    EXPECT_EQ(b->bspNode, -1);
    EXPECT_EQ(b->roomCount, 0);
    EXPECT_EQ(bspNodeList[6].actors.n(), 0);
    // Removing the last actor also gives back the list's storage, so an empty node holds no
    // allocation.
    EXPECT_EQ(bspNodeList[6].actors.capacity, 0);
    EXPECT_EQ(actorsInNodesCount, 3);

    // An actor whose set-up runs is taken out instead.
    d->setupState = kActorSetupInProgress;
    // Despite its name, the call must remove an actor that is already filed when its set-up is in
    // progress.
    d->insertIntoBsp();
    EXPECT_EQ(d->bspNode, -1);
    EXPECT_EQ(held(1), std::vector<CActor*>{asActor(a)});
}

TEST_F(BspTest, DestroyedActorLeavesItsNodeAndResetForgetsEveryEntry)
{
    CActorBase* a = place(CVector(3, 1, 0));
    place(CVector(4, 1, 0));
    // Erasing the element destroys the first actor, so a dangles from here on. Only the node's
    // list and the count are checked.
    actors.erase(actors.begin());
    (void)a;
    EXPECT_EQ(bspNodeList[1].actors.n(), 1);
    EXPECT_EQ(actorsInNodesCount, 1);
    // Reset runs while one filed actor is still alive. The count must drop to 0 with the nodes, or
    // the next filing would start from a stale total.
    CPortalSet::resetBsp();
    EXPECT_EQ(actorsInNodesCount, 0);
    EXPECT_EQ(bspRoot, -1);
    // The actors keep their fields; a new BSP files them afresh.
    ASSERT_TRUE(load(bsp_write::writeBspBlock(threeRooms())));
    // The actor still carries its node index from the old tree. Filing it again must count it once
    // and must not be misled by that index.
    actors[0]->reinsertIntoBsp();
    EXPECT_EQ(held(1), std::vector<CActor*>{asActor(actors[0].get())});
    EXPECT_EQ(actorsInNodesCount, 1);
}

TEST_F(BspTest, VicinityByTypeFlagsCallbackAndLimit)
{
    CFiledActor* plain = place(CVector(3, 1, 0));
    CBspDoor* door = place<CBspDoor>(CVector(12, 1, 5));
    CFiledActor* far = place(CVector(40, 1, 5));
    // Only the door gets this flag, so the flag query below can tell it from the plain actor.
    door->actorFlags |= kActorFlagCollidable;
    (void)far;
    CActor* out[8] = {};
    const CVector at(7, 1, 2);
    // The reach is 4 + 3 = 7 between centres. The plain actor is sqrt(20), about 4.5 away, the
    // door sqrt(34), about 5.8, and the far one about 33.
    EXPECT_EQ(gPortalSet->findActorsInVicinity(at, 4, out, 8, nullptr, 0xFFFFFFFFu), 2);
    EXPECT_EQ(gPortalSet->findActorsInVicinity(at, 4, out, 1, nullptr, 0xFFFFFFFFu), 1);
    EXPECT_EQ(gPortalSet->findActorsInVicinity(at, 4, out, 8, nullptr, kActorFlagCollidable), 1);
    EXPECT_EQ(out[0], asActor(door));
    // The type strings cover an exact name, a base name in another case, "&" with "!",
    // parentheses, and a type that none of the actors has.
    const struct {
        const char* type;
        std::vector<CActor*> found;
    } types[] = {
        {"CBspDoor", {asActor(door)}},
        {"cfiledactor", {asActor(plain), asActor(door)}},
        {"CFiledActor & !CBspDoor", {asActor(plain)}},
        {"(CBspDoor)", {asActor(door)}},
        {"CTrigger", {}},
    };
    for (const auto& t : types) {
        SCOPED_TRACE(t.type);
        const int n = gPortalSet->findActorsInVicinity(at, 4, out, 8, t.type, 0xFFFFFFFFu);
        std::vector<CActor*> found(out, out + n);
        // Both lists are sorted by pointer, because this check concerns which actors are found and
        // not their order.
        std::sort(found.begin(), found.end());
        std::vector<CActor*> want = t.found;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(found, want);
    }
    EXPECT_EQ(gPortalSet->findActorsInVicinity(at, 4, out, 1, "CFiledActor", 0xFFFFFFFFu), 1);
    // This overload takes a callback in place of the type string and keeps the actors it accepts:
    // the door at x = 12 passes, the plain actor at 3 does not.
    const int accepted = gPortalSet->findActorsInVicinity(
        at, 4, out, 8, 0xFFFFFFFFu, [](CActor* a) { return asActorBase(a)->pos.x > 10; });
    ASSERT_EQ(accepted, 1);
    EXPECT_EQ(out[0], asActor(door));
}

// Whether a plane above the actor's node parts the query's sphere from the
// actor's box: the walk then rightly skips an actor whose sphere alone
// reaches the query.
bool planeParts(const CActorBase* actor, const CVector& at, float radius)
{
    // Follows the actor's path down from the root and stops before its own node, as only the
    // planes above that node sorted it to one side.
    for (int index = bspRoot; index >= 0 && index != actor->bspNode;) {
        const SBspNode& node = bspNodeList[index];
        const int side = classifyActorOnPlane(asActor(actor), &node);
        const float dist = node.normal.dotProduct(at) - node.distance;
        // The signed distance puts the query sphere wholly on the side the actor is not on. A
        // sphere that just touches the plane is not parted.
        if ((side > 0 && dist < -radius) || (side < 0 && dist > radius))
            return true;
        index = side < 0 ? node.back : node.front;
    }
    return false;
}

// Actors scattered over the rooms at fixed seeds: the walks find what a
// scan of every actor finds, but for actors whose box a plane parts from
// the query.
TEST_F(BspTest, WalksAgreeWithAScanOfEveryActor)
{
    uint32_t seed = 12345;
    auto next = [&seed](float lo, float hi) {
        // The unsigned product wraps at 32 bits by definition. Bits 8 to 23 are then scaled over
        // 65535, so both lo and hi can occur.
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * float((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    std::vector<CFiledActor*> all;
    for (int i = 0; i < 300; ++i)
        all.push_back(place(CVector(next(-10, 30), next(-2, 12), next(-20, 20))));
    // Adds up the actors node by node. Together with the running count it shows that filing
    // neither drops an actor nor holds one twice.
    int totalHeld = 0;
    for (int n = 0; n < bspNodeCount; ++n)
        totalHeld += bspNodeList[n].actors.n();
    EXPECT_EQ(totalHeld, 300);
    EXPECT_EQ(actorsInNodesCount, 300);
    // Room for all 300 actors, so the limit never cuts a result short and the comparison is
    // complete.
    std::vector<CActor*> out(300);
    for (int q = 0; q < 40; ++q) {
        const CVector at(next(-10, 30), next(-2, 12), next(-20, 20));
        const float radius = next(0, 8);
        std::vector<CActor*> want;
        for (CFiledActor* a : all)
            if ((a->worldBoundsCenter - at).lengthSq() < (a->boundingSphereRadius + radius) *
                                                             (a->boundingSphereRadius + radius) &&
                !planeParts(a, at, radius))
                want.push_back(asActor(a));
        const int n = gPortalSet->findActorsInVicinity(at, radius, out.data(), 300, nullptr, 0xFFFFFFFFu);
        std::vector<CActor*> found(out.begin(), out.begin() + n);
        std::sort(found.begin(), found.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(found, want) << "query " << q;

        // The notice counters are cleared before each query, so a count of 1 below can only come
        // from this one walk.
        for (CFiledActor* a : all)
            a->notices = 0;
        gPortalSet->notifyActorsGeometryChanged(at, radius);
        for (CFiledActor* a : all) {
            // The actor's whole sphere must lie within radius + 50, hence the subtraction. With a
            // query radius of 4 and an actor radius of 3, centres closer than 51 are notified, and
            // each exactly once.
            const bool inside = (a->worldBoundsCenter - at).length() < radius + 50 - a->boundingSphereRadius;
            ASSERT_EQ(a->notices, inside ? 1 : 0) << "query " << q;
        }
    }
    // Every actor's rooms are the rooms its centre room list agrees with.
    for (CFiledActor* a : all) {
        // The room stored at filing must equal a fresh lookup of the centre, and the next check
        // requires that room to be in the actor's own list. The tree covers all space, so no
        // centre here is without a room.
        EXPECT_EQ(a->centerRoom, gPortalSet->findRoomForPoint(a->worldBoundsCenter));
        EXPECT_NE(std::find(a->rooms, a->rooms + a->roomCount, a->centerRoom), a->rooms + a->roomCount);
    }
}

}  // namespace
