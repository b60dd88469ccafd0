// The display list: visibility pre-tests of new nodes, user data in the
// arena, the transform stack, scene records, room scene bits and the scene
// cull, with a fake world whose answers the tests set.
#include "engine/render/display_list.h"
#include "engine/render/display_list_world.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A fake world: its visibility is a bare clip volume.
struct SFakeWorld {
    // The hooks are called without an object, so the answers and the call counter have to be
    // static. SetUp resets them, or a test would inherit the last one's values.
    static int rooms;
    static int hidden;
    static int cullCalls;
    // The pointer really leads to a CClipVolume, and CPortalVisibility serves only as a handle.
    // The three functions must agree on that cast: destroy has to delete the type that was
    // allocated here, and nothing may read the object as a CPortalVisibility.
    static CPortalVisibility* create() { return reinterpret_cast<CPortalVisibility*>(new CClipVolume); }
    static void destroy(CPortalVisibility* v) { delete reinterpret_cast<CClipVolume*>(v); }
    static CClipVolume* side(CPortalVisibility* v) { return reinterpret_cast<CClipVolume*>(v); }
    // Ignores its arguments and gives the answer the test has set. The counter lets a test prove
    // that the portal test was not asked at all, which the result alone could not show.
    static int cull(const CVector&, const CMatrix&, const CVector&, float, const CPortalVisibility*)
    {
        ++cullCalls;
        return hidden;
    }
    static int roomCount() { return rooms; }
};
int SFakeWorld::rooms = 0;
int SFakeWorld::hidden = 0;
int SFakeWorld::cullCalls = 0;

// These two only fill the callback argument; the tests inspect the nodes and never run them.
void noCallback(SDisplayListCallbackInfo*) {}
void noCallback2D(SDisplayListCallbackInfo2D*) {}

CBoundingBox3D cube(const CVector& centre, float half)
{
    return CBoundingBox3D(centre - CVector(half, half, half), centre + CVector(half, half, half));
}

class DisplayListTest : public testing::Test {
protected:
    void SetUp() override
    {
        saved = gDisplayListWorldHooks;
        gDisplayListWorldHooks = SDisplayListWorldHooks{SFakeWorld::create, SFakeWorld::destroy, SFakeWorld::side,
                                                        SFakeWorld::cull, SFakeWorld::roomCount};
        // Set before the list is made, because RoomSceneBitsFollowTheSetsRoomCount expects 7 rooms
        // from a new list without calling reset first.
        SFakeWorld::rooms = 7;
        SFakeWorld::hidden = 0;
        SFakeWorld::cullCalls = 0;
        list.reset(new CDisplayList);
        // Visible: x in 0..10; master (shadow casters): x in -100..100.
        list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(0, -50, -50), CVector(10, 50, 50)));
        list->masterClipVolume.setToBox(CBoundingBox3D(CVector(-100, -50, -50), CVector(100, 50, 50)));
    }
    void TearDown() override
    {
        // The list must go before the hooks are put back: a visibility it frees came from
        // SFakeWorld::create and has to return to the matching destroy.
        list.reset();
        gDisplayListWorldHooks = saved;
    }

    SDisplayListWorldHooks saved;
    std::unique_ptr<CDisplayList> list;
};

TEST_F(DisplayListTest, NodesKeepOnlyThePassesTheirBoxCanReach)
{
    const struct {
        CVector centre;
        int flags;
        bool added;
        int kept;
    } cases[] = {
        {CVector(5, 0, 0), 0x1 | 0x4, true, 0x1 | 0x4 | 0x8},
        // Outside the visible volume, inside the master one: only 0x4 is left.
        {CVector(50, 0, 0), 0x1 | 0x2 | 0x4, true, 0x4 | 0x8},
        // Outside the master volume: nothing.
        {CVector(500, 0, 0), 0x1 | 0x4, false, 0},
        {CVector(50, 0, 0), 0x1, false, 0},
        // Crossing the visible volume's face counts as visible.
        {CVector(10.5f, 0, 0), 0x2, true, 0x2 | 0x8},
        {CVector(50, 0, 0), 0x800 | 0x1000, true, 0x800 | 0x1000 | 0x8},
    };
    for (const auto& c : cases) {
        CDisplayListNode* node = list->addNode(cube(c.centre, 1.0f), noCallback, c.flags, nullptr, 0, nullptr);
        EXPECT_EQ(c.added, node != nullptr) << c.centre.x;
        if (node) {
            EXPECT_EQ((uint32_t)c.kept, node->flags) << c.centre.x;
        }
    }
    EXPECT_EQ(0, list->checkSphere(CVector(500, 0, 0), 1.0f, 0));
    // The sphere reaches back to 99.5, inside the master volume's limit of 100. The visible volume
    // ends at 10, so a test against that one would have failed.
    EXPECT_EQ(1, list->checkSphere(CVector(100.5f, 0, 0), 1.0f, 0));
}

TEST_F(DisplayListTest, UserDataIsCopiedIntoTheArenaInEights)
{
    const char data[5] = {'a', 'b', 'c', 'd', 'e'};
    SDisplayList2DNode* n2 = list->addNode2D(noCallback2D, 5, data, 3);
    ASSERT_NE(nullptr, n2);
    EXPECT_EQ(8, list->userDataUsed);
    EXPECT_NE((void*)data, n2->userData);
    EXPECT_EQ(0, std::memcmp(data, n2->userData, 5));
    EXPECT_EQ(3, n2->layer);
    // With a size of 0 nothing is copied: the node keeps the caller's pointer, which must then
    // stay valid for as long as the node is used, and the arena does not grow.
    SDisplayList2DNode* shared = list->addNode2D(noCallback2D, 0, data, 0);
    EXPECT_EQ((void*)data, shared->userData);
    EXPECT_EQ(8, list->userDataUsed);

    // Eleven characters and the terminator. Twelve bytes round up to 16, which on top of the 8
    // already used makes the 24 expected below.
    const char twelve[12] = "twelve byte";
    CDisplayListNode* node = list->addNodeNoTrivialReject(cube(CVector(0, 0, 0), 1), noCallback, 1, nullptr, 12, twelve);
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(24, list->userDataUsed);
    EXPECT_EQ(-1, node->callerWord3);
    EXPECT_EQ(-1, node->lightingValue);

    // Asks for the whole arena while 24 bytes are in use, so it cannot fit. Death tests run their
    // statement in a child process, so this list is untouched and still stands at 24 afterwards.
    EXPECT_DEATH(list->allocUserData(CDisplayList::kUserDataBytes),
                 "CDisplayList::allocUserData - Can't allocate 524288 more bytes");
    // A size whose count overflowed its int stops the same way, rather than
    // moving the arena back over the blocks handed out above.
    EXPECT_DEATH(list->allocUserData(-64), "CDisplayList::allocUserData - Can't allocate -64 more bytes");
    // The message shows the size after rounding: 2147483647 goes up to 2147483648, one more than
    // an int holds. The rounding therefore has to be done in a wider type, or the sum would wrap
    // to a negative size.
    EXPECT_DEATH(list->allocUserData(INT_MAX), "CDisplayList::allocUserData - Can't allocate 2147483648 more bytes");
    EXPECT_EQ(24, list->userDataUsed);
    list->reset();
    EXPECT_EQ(0, list->userDataUsed);
    EXPECT_EQ(0, list->node2DCount);
}

// Running out of nodes gives null, unlike the arena, which stops the program, so callers have to
// check the result. The 3D and 2D lists have separate limits: filling the first leaves room for a
// full second one.
TEST_F(DisplayListTest, FullListsRefuseSilently)
{
    for (int i = 0; i < CDisplayList::kMaxNodes; ++i)
        ASSERT_NE(nullptr, list->addNodeNoTrivialReject(cube(CVector(5, 0, 0), 1), noCallback, 1, nullptr, 0, nullptr));
    EXPECT_EQ(nullptr, list->addNodeNoTrivialReject(cube(CVector(5, 0, 0), 1), noCallback, 1, nullptr, 0, nullptr));
    for (int i = 0; i < CDisplayList::kMax2DNodes; ++i)
        ASSERT_NE(nullptr, list->addNode2D(noCallback2D, 0, nullptr, 0));
    EXPECT_EQ(nullptr, list->addNode2D(noCallback2D, 0, nullptr, 0));
}

TEST_F(DisplayListTest, TransformStackPlacesNodes)
{
    CMatrix turn;
    turn.genMatrix(CEulerAngles(0, 1.5707964f, 0));
    // The second transform works inside the first. The turn maps local +Z to world +X, so the
    // translation of 2 along Z is added to the 3 along X and the node lands at x = 5, z = 0.
    // Applied in world space it would have landed at (3, 0, 2).
    list->instance(CVector(3, 0, 0), turn);
    list->translate(CVector(0, 0, 2));
    CDisplayListNode* node = list->addNodeNoTrivialReject(cube(CVector(0, 0, 0), 1), noCallback, 1, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(0u, node->flags & 0x8);
    // Local +Z faces world +X after a quarter turn of heading.
    EXPECT_NEAR(5.0f, node->centre.x, 1e-5f);
    EXPECT_NEAR(0.0f, node->centre.z, 1e-5f);
    EXPECT_NEAR(5.0f, node->position.x, 1e-5f);
    EXPECT_NEAR(std::sqrt(3.0f), node->radius, 1e-5f);

    // Compared exactly, not within a tolerance: a pop has to return to the stored frame, as
    // undoing the translation by arithmetic could leave rounding errors.
    const CXForm before = list->transforms[list->transformDepth];
    list->translate(CVector(1, 2, 3));
    list->instanceRestore();
    EXPECT_TRUE(before == list->transforms[list->transformDepth]);
    list->instanceRestore();
    list->instanceRestore();
    EXPECT_EQ(0, list->transformDepth);
}

TEST_F(DisplayListTest, TransformStackStopsAtItsTopAndKeepsItsIdentity)
{
    // Three levels above the identity fit; a fourth push would write past
    // the stack into the fields after it.
    for (int i = 1; i < CDisplayList::kTransformStackSize; ++i)
        list->translate(CVector(1, 0, 0));
    EXPECT_EQ(CDisplayList::kTransformStackSize - 1, list->transformDepth);
    CMatrix still;
    still.identity();
    EXPECT_DEATH(list->translate(CVector(1, 0, 0)), "Transform stack full");
    EXPECT_DEATH(list->instance(CVector(1, 0, 0), still), "Transform stack full");

    // Popping below the identity keeps depth 0 and the identity for the
    // next push.
    for (int i = 0; i < CDisplayList::kTransformStackSize + 2; ++i)
        list->instanceRestore();
    EXPECT_EQ(0, list->transformDepth);
    // Must build on an intact identity: a depth that had gone negative, or an entry 0 that had
    // been altered by the extra pops, would put the node somewhere other than x = 2.
    list->translate(CVector(2, 0, 0));
    CDisplayListNode* node = list->addNodeNoTrivialReject(cube(CVector(0, 0, 0), 1), noCallback, 1, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, node);
    EXPECT_NEAR(2.0f, node->centre.x, 1e-6f);
    EXPECT_NEAR(0.0f, node->centre.y, 1e-6f);
}

TEST_F(DisplayListTest, AGizmoSceneFitsBesideMainShadowAndDistortion)
{
    const int kinds[] = {1, 4, 2, 12};
    for (int kind : kinds) {
        CDisplayListScene* scene = list->addScene();
        ASSERT_NE(nullptr, scene) << kind;
        scene->kind = kind;
    }
    EXPECT_EQ(4, list->sceneCount);
    EXPECT_EQ(nullptr, list->addScene());
    EXPECT_EQ(4, list->sceneCount);
    list->reset();
    EXPECT_EQ(0, list->sceneCount);
    // Read straight from the array, since the count is now 0. Slots are reused, so reset has to
    // clear the kind set above and return the shadow slot to -1, or the next scene would start
    // with old values.
    EXPECT_EQ(0, list->scenes[0].kind);
    EXPECT_EQ(-1, list->scenes[3].shadowSlot);
}

TEST_F(DisplayListTest, RoomSceneBitsFollowTheSetsRoomCount)
{
    EXPECT_EQ(7, list->getRoomSceneBitCount());
    // Bits for the same room are combined, 1 and 4 giving 5. With 7 rooms the valid indices are 0
    // to 6, so the writes to 7 and -1 are ignored and reading 7 gives 0.
    list->addRoomSceneBits(6, 1);
    list->addRoomSceneBits(6, 4);
    list->addRoomSceneBits(7, 1);
    list->addRoomSceneBits(-1, 1);
    EXPECT_EQ(5, list->getRoomSceneBits(6));
    EXPECT_EQ(0, list->getRoomSceneBits(7));
    SFakeWorld::rooms = 40;
    // The list takes up the new room count here and drops the old bits, so room 6 reads 0 again
    // and room 39 becomes valid.
    list->reset();
    EXPECT_EQ(40, list->getRoomSceneBitCount());
    EXPECT_EQ(0, list->getRoomSceneBits(6));
    list->addRoomSceneBits(39, 8);
    EXPECT_EQ(8, list->getRoomSceneBits(39));
}

TEST_F(DisplayListTest, SceneCullUsesTheSideVolumeThenThePortalTest)
{
    CDisplayListScene* scene = list->addScene();
    ASSERT_NE(nullptr, scene->visibility);
    SFakeWorld::side(scene->visibility)->setToBox(CBoundingBox3D(CVector(0, 0, 0), CVector(10, 10, 10)));
    // Added without the pre-test because the second cube, at x = 20, lies outside the visible
    // volume and addNode would refuse it.
    CDisplayListNode* inside = list->addNodeNoTrivialReject(cube(CVector(5, 5, 5), 1), noCallback, 1, nullptr, 0, nullptr);
    CDisplayListNode* beyond = list->addNodeNoTrivialReject(cube(CVector(20, 5, 5), 1), noCallback, 1, nullptr, 0, nullptr);
    EXPECT_FALSE(scene->cullNode(*inside));
    EXPECT_TRUE(scene->cullNodeFast(*beyond));
    EXPECT_TRUE(scene->cullNode(*beyond));
    // From here the fake portal test hides everything. cullNode asks it once the side volume has
    // let the node through, while cullNodeFast stops at the volume and still keeps the node.
    // skipPortalTest makes cullNode do the same, and the unchanged call count proves that the hook
    // was not consulted.
    SFakeWorld::hidden = 1;
    EXPECT_TRUE(scene->cullNode(*inside));
    EXPECT_FALSE(scene->cullNodeFast(*inside));
    scene->skipPortalTest = 1;
    const int calls = SFakeWorld::cullCalls;
    EXPECT_FALSE(scene->cullNode(*inside));
    EXPECT_EQ(calls, SFakeWorld::cullCalls);
}

TEST_F(DisplayListTest, ChainSwapsTheUserDataForItsCall)
{
    // Static because the lambda is passed as a plain function and so cannot capture a local. Its
    // address also serves as the chain's user data, a value that differs from the node's own
    // pointer.
    static void* seen;
    SDisplayListChainData chain{[](SDisplayListCallbackInfo* info) { seen = info->node->userData; }, &seen};
    int mine = 0;
    CDisplayListNode* node = list->addNodeNoTrivialReject(cube(CVector(0, 0, 0), 1), noCallback, 1, nullptr, 0, &mine);
    SDisplayListCallbackInfo info{};
    info.node = node;
    info.list = list.get();
    // The chained callback must see the chain's data on the node, and the node must have its own
    // back afterwards, or a later callback would read the wrong record.
    chain.chain(&info);
    EXPECT_EQ((void*)&seen, seen);
    EXPECT_EQ((void*)&mine, node->userData);
}

}  // namespace
