// The node tree: what AddChild refuses, how a released child leaves both
// its parent and its bus, the listing of a subtree, and which children an
// action passed down from a bus reaches.
#include "tests/sound/objects/snd_node_fixture.h"

namespace {

// Checks the links between mixers, buses and their children by loading small banks and then
// calling AddChild, RemoveChild, GetChildren and ExecuteAction on the loaded nodes. A successful
// link shows in three places: the parent's child count, the child's parent or bus pointer, and one
// more reference on the node above. Reference counts are compared with a value read earlier in the
// same test, so the number of holds that loading itself makes does not matter. The last test
// builds its mixers by hand and has to release them itself.
const uint32_t kTreeBus = 0x800;
const uint32_t kTreeMixer = 0x700;
const uint32_t kOtherMixer = 0x710;
const uint32_t kParented = 0x501;
const uint32_t kFree = 0x502;

class SndNodeTreeTest : public SndNodeFixture {};

TEST_F(SndNodeTreeTest, AddChildRefusesWhatCannotHangThere)
{
    CHircBuilder items;
    items.item(8, sndBusBody(kTreeBus, 0, 0)).item(16, sndBusBody(0x1600, 0, 0));
    items.node(5, kParented).node(5, kFree).node(7, kTreeMixer);
    SBankNode other;
    // Gives kParented a parent before the table runs; kFree, loaded the same way but without one,
    // is accepted further down.
    items.actorMixer(kOtherMixer, other, {kParented});
    ASSERT_EQ(loadItems(items), SND_Success);
    CSndActorMixer* mixer = node<CSndActorMixer>(kTreeMixer);
    // Read after the load, so a later difference comes from AddChild alone.
    const int32_t mixerRefs = mixer->refCount;

    const struct {
        const char* what;
        uint32_t child;
        SNDRESULT result;
    } cases[] = {
        {"a bus", kTreeBus, SND_WrongChildType},
        {"a motion bus", 0x1600, SND_WrongChildType},
        {"a child of another parent", kParented, SND_ChildAlreadyHasAParent},
        {"itself", kTreeMixer, SND_CannotAddItseflAsAChild},
        {"ID 0", 0, SND_InvalidID},
        {"an ID not loaded", 0x999, SND_IDNotFound},
    };
    // The cases share one mixer, so a refusal must leave it as it was: a child or reference left
    // behind would also show in the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mixer->AddChild(c.child), c.result);
        EXPECT_EQ(mixer->Children(), 0);
        EXPECT_EQ(mixer->refCount, mixerRefs);
    }
    // A refusal leaves the child's side alone too: kParented keeps its old parent and the bus gets
    // none.
    EXPECT_EQ(node(kParented)->Parent(), node(kOtherMixer));
    EXPECT_EQ(node<CSndBus>(kTreeBus)->Parent(), nullptr);

    EXPECT_EQ(mixer->AddChild(kFree), SND_Success);
    EXPECT_EQ(mixer->refCount, mixerRefs + 1);  // the child's hold on its parent
    EXPECT_EQ(mixer->AddChild(kFree), SND_ChildAlreadyHasAParent);
    // The other mixer below this one, then this one below it: a loop.
    EXPECT_EQ(mixer->AddChild(kOtherMixer), SND_Success);
    // kTreeMixer is the parent of kOtherMixer by now, so an ancestor is refused with the same
    // result as the node itself.
    EXPECT_EQ(node<CSndActorMixer>(kOtherMixer)->AddChild(kTreeMixer), SND_CannotAddItseflAsAChild);
    EXPECT_EQ(mixer->Parent(), nullptr);
    ASSERT_EQ(mixer->Children(), 2);
    EXPECT_EQ(mixer->Child(1).id, kOtherMixer);
    // Removing a child that is not there changes nothing.
    EXPECT_EQ(mixer->RemoveChild(0x999), SND_Success);
    EXPECT_EQ(mixer->Children(), 2);
}

TEST_F(SndNodeTreeTest, AReleasedChildLeavesItsParentAndItsBus)
{
    // The bus and the mixer get a bank of their own, so that the child can be unloaded while both
    // stay loaded and their pointers stay valid.
    CHircBuilder first;
    first.item(8, sndBusBody(kTreeBus, 0, 0)).node(7, kTreeMixer);
    ASSERT_EQ(loadItems(first, 0xB01), SND_Success);
    CSndBus* bus = node<CSndBus>(kTreeBus);
    CSndActorMixer* mixer = node<CSndActorMixer>(kTreeMixer);
    const int32_t busRefs = bus->refCount, mixerRefs = mixer->refCount;
    CHircBuilder second;
    second.node(5, kFree, kTreeBus, kTreeMixer);  // loaded after both: attached at once
    ASSERT_EQ(loadItems(second, 0xB02), SND_Success);
    ASSERT_EQ(mixer->Children(), 1);
    ASSERT_EQ(bus->Children(), 1);
    EXPECT_EQ(node(kFree)->Parent(), mixer);
    EXPECT_EQ(node(kFree)->ParentBus(), bus);
    // One child with both a parent and a bus holds one reference on each of them.
    EXPECT_EQ(bus->refCount, busRefs + 1);
    EXPECT_EQ(mixer->refCount, mixerRefs + 1);

    // Unloading the child's bank destroys it, and that must undo both links and both references.
    ASSERT_EQ(unload(0xB02), SND_Success);
    EXPECT_EQ(node(kFree), nullptr);
    EXPECT_EQ(mixer->Children(), 0);
    EXPECT_EQ(bus->Children(), 0);
    EXPECT_EQ(bus->refCount, busRefs);
    EXPECT_EQ(mixer->refCount, mixerRefs);
}

TEST_F(SndNodeTreeTest, AParentListsItsSubtreeDepthFirst)
{
    CHircBuilder items;
    items.node(5, 0x511).node(5, 0x512).node(5, 0x513);
    items.actorMixer(kOtherMixer, SBankNode(), {0x513});
    // kOtherMixer stands between two plain children, so a listing that finished one level before
    // going deeper would put 0x512 ahead of 0x513.
    items.actorMixer(kTreeMixer, SBankNode(), {0x511, kOtherMixer, 0x512});
    ASSERT_EQ(loadItems(items), SND_Success);
    CSndActorMixer* mixer = node<CSndActorMixer>(kTreeMixer);

    SndObjectInfo list[8] = {};
    uint32_t max = 8, index = 0;
    ASSERT_EQ(mixer->GetChildren(max, list, index, 0), SND_Success);
    ASSERT_EQ(index, 4u);
    // Depth starts at the 0 passed in for direct children and grows by one per level, so 0x513 has
    // depth 1.
    const SndObjectInfo expected[] = {
        {0x511, kTreeMixer, 0}, {kOtherMixer, kTreeMixer, 0}, {0x513, kOtherMixer, 1}, {0x512, kTreeMixer, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i].objID, expected[i].objID) << i;
        EXPECT_EQ(list[i].parentID, expected[i].parentID) << i;
        EXPECT_EQ(list[i].depth, expected[i].depth) << i;
    }
    // With room for one entry the listing stops after 0x511 and still succeeds; index is reset
    // because it holds 4 from the call before.
    uint32_t one = 1;
    index = 0;
    SndObjectInfo first[1] = {};
    EXPECT_EQ(mixer->GetChildren(one, first, index, 0), SND_Success);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(first[0].objID, 0x511u);
    // A maximum of 0 with no list asks for the size: index counts the whole subtree and nothing is
    // written.
    uint32_t countOnly = 0;
    index = 0;
    EXPECT_EQ(mixer->GetChildren(countOnly, nullptr, index, 0), SND_Success);
    EXPECT_EQ(index, 4u);
}

// A mixer that counts the actions that reach it and always has something
// playing below it.
class CCountingMixer : public CSndActorMixer {
public:
    explicit CCountingMixer(uint32_t id) : CSndActorMixer(id) {}
    bool IsActive() const override { return active; }
    SNDRESULT ExecuteAction(ActionParams& params) override
    {
        // Counted before the base class decides whether to pass the action on, so an action that
        // stops here is counted as well.
        ++actions;
        return CSndActorMixer::ExecuteAction(params);
    }
    int actions = 0;
    bool active = true;
};

TEST_F(SndNodeTreeTest, AnActionFromABusSkipsChildrenWithABusOfTheirOwn)
{
    CHircBuilder items;
    items.item(8, sndBusBody(kTreeBus, 0, 0));
    ASSERT_EQ(loadItems(items), SND_Success);
    CCountingMixer* parent = sndEnterIndex(new CCountingMixer(0x900), eSndIndex_AudioNodes);
    CCountingMixer* routed = sndEnterIndex(new CCountingMixer(0x901), eSndIndex_AudioNodes);
    CCountingMixer* plain = sndEnterIndex(new CCountingMixer(0x902), eSndIndex_AudioNodes);
    ASSERT_TRUE(parent && routed && plain);
    ASSERT_EQ(parent->AddChild(0x901), SND_Success);
    ASSERT_EQ(parent->AddChild(0x902), SND_Success);
    // Routed now has a bus besides its parent while plain has just the parent, the one difference
    // the action can act on.
    ASSERT_EQ(node<CSndBus>(kTreeBus)->AddChild(0x901), SND_Success);

    ActionParams stop = {};
    stop.isFromBus = true;
    // The action is handed straight to the parent; the flag alone marks it as coming from a bus.
    parent->ExecuteAction(stop);
    EXPECT_EQ(routed->actions, 0);
    EXPECT_EQ(plain->actions, 1);
    stop.isFromBus = false;  // aimed at the mixer itself: every child
    parent->ExecuteAction(stop);
    EXPECT_EQ(routed->actions, 1);
    EXPECT_EQ(plain->actions, 2);
    parent->active = false;  // nothing plays below: nothing is passed on
    parent->ExecuteAction(stop);
    EXPECT_EQ(plain->actions, 2);

    // The children go first, each leaving its parent and, for routed, the bus; after the parent's
    // release the bus is the one node left.
    routed->Release();
    plain->Release();
    EXPECT_EQ(parent->Children(), 0);
    EXPECT_EQ(node<CSndBus>(kTreeBus)->Children(), 0);
    parent->Release();
    EXPECT_EQ(nodeCount(), 1u);
}

}  // namespace
