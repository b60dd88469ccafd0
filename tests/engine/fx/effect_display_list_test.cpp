// Effects on the display list: how many nodes an instance makes and with
// which flags, the far-to-near order of a group, hibernation and waking.
#include "engine/fx/effect_display_list.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/quintara_effect.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "tests/engine/fx/particle_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace effectdltest {

using particlefixture::adopt;

// A drawing module of the tests: fixed display-list flags and a box around
// a point, and a log of the renders it was asked for.
class CBoxModule : public CQuintaraModule {
public:
    // The Renders flag is what gets a module into the effect's render groups. Order 1 is shared by
    // default, so modules fall into one group unless a test changes it.
    CBoxModule(int dlFlags, CVector at, std::vector<int>* log, uint32_t nodeBits = 0)
        : dlFlags(dlFlags), at(at), log(log), nodeBits(nodeBits)
    {
        flags |= kQuintaraModuleFlag_Renders;
        renderOrder = 1;
    }
    int getMemorySizeInBytes() const override { return sizeof *this; }
    int getDisplayListFlags() const override { return dlFlags; }
    uint32_t getNodeFlagBits() const override { return nodeBits; }
    // Counts its calls, so a test can tell a module that was skipped from one that was boxed and
    // found out of view. With emptyBox set the box stays empty, as for a module with nothing to
    // draw.
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance*) override
    {
        ++boxed;
        box.empty();
        if (!emptyBox)
            box.add(at, 0.1f);
    }
    void render(SDisplayListCallbackInfo*, CEffectInstance*) override { log->push_back(index); }

    int dlFlags;
    CVector at;
    // Borrowed from the test, and has to be alive whenever render() is called.
    std::vector<int>* log;
    uint32_t nodeBits;
    bool emptyBox = false;
    int boxed = 0;
};

// The fixture's view box reaches 500 units each way, so x = 3 is inside it and x = 900 outside.
const CVector kSeen(3, 0, 0);
const CVector kUnseen(900, 0, 0);

class EffectDisplayListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.reset(new CDisplayList);
        list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));
        list->masterClipVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));
        // With the viewer at the origin, a module's squared distance is simply that of its point:
        // (3, 0, 0) gives about 9.
        CMini3D::setViewPosition(CVector(0, 0, 0));
    }
    void TearDown() override
    {
        instance.effect = nullptr;
        list.reset();
    }
    // Call it before start(), which caches the effect. The returned pointer is for changing or
    // inspecting the module later; the tests do not delete it.
    CBoxModule* add(int dlFlags, CVector at, int order = 1, uint32_t nodeBits = 0)
    {
        auto* m = new CBoxModule(dlFlags, at, &log, nodeBits);
        m->renderOrder = order;
        adopt(effect, &effect, m);
        return m;
    }
    // Caches the effect and makes the instance Active at the origin.
    void start()
    {
        effect.cache();
        instance.effect = &effect;
        instance.state = eEffectInstance_Active;
        instance.position = CVector(0, 0, 0);
    }
    // Does not reset the list, so nodes of earlier submissions in the same test still count in
    // nodeCount.
    void submit() { effect.addToDisplayList(*list, &instance); }
    // The node's flags without the one the list adds for its frame.
    uint32_t ownFlags(int i) { return list->nodes[i].flags & ~uint32_t(kNodeIdentityTransform); }
    // The cast is unchecked: it holds for nodes that an effect added, which carry this structure
    // as their user data.
    const SQntEffectNodeData& nodeData(int i) { return *static_cast<SQntEffectNodeData*>(list->nodes[i].userData); }
    // Runs node i's callback; the log gets the modules' indices in order.
    void draw(int i)
    {
        // Calls the effect's callback directly, with just the node and the list filled in and the
        // rest zeroed.
        SDisplayListCallbackInfo info{};
        info.node = &list->nodes[i];
        info.list = list.get();
        effectRenderCallback(&info);
    }

    std::unique_ptr<CDisplayList> list;
    CEffect effect;
    CEffectInstance instance;
    std::vector<int> log;
};

TEST_F(EffectDisplayListTest, RenderersOfTheTransparentPassMakeOneNode)
{
    // The display-list flags are combined by AND, 0x42 & 0x2 = 0x2, while the renderer's own bits
    // are ORed in. The 0x2000 in the result comes from neither module.
    add(0x42, kSeen);
    add(0x2, kSeen, 1, 0x80000000u);
    start();
    submit();
    ASSERT_EQ(1, list->nodeCount);
    // 0x40 cleared by the module without it; the renderer's bit added.
    EXPECT_EQ(0x80002002u, ownFlags(0));
    EXPECT_EQ(&effect, nodeData(0).effect);
    EXPECT_EQ(&instance, nodeData(0).instance);
    // Both modules have order 1 and share the first group; a count of -1 marks the end of the
    // groups.
    EXPECT_EQ(2, nodeData(0).groups[0].count);
    EXPECT_EQ(-1, nodeData(0).groups[1].count);
}

TEST_F(EffectDisplayListTest, AnOpaqueRendererAddsTheSecondNode)
{
    struct Case {
        const char* name;
        CVector transparentAt, opaqueAt;
        int nodes;
        uint32_t firstFlags;  // 0: no first node
    };
    // The cases are not symmetric. With the transparent module out of view its node is left out,
    // but with the opaque one out of view the second node is still made, holding a group with no
    // entries.
    const Case cases[] = {
        {"both seen", kSeen, kSeen, 2, 0x2042},
        {"only the opaque one seen", kUnseen, kSeen, 1, 0},
        {"only the transparent one seen", kSeen, kUnseen, 2, 0x2042},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEffect e;
        std::vector<int> l;
        auto* t = new CBoxModule(0x42, c.transparentAt, &l);
        auto* o = new CBoxModule(0x41, c.opaqueAt, &l, 0x80000000u);
        adopt(e, &e, t);
        adopt(e, &e, o);
        e.cache();
        CEffectInstance inst;
        inst.effect = &e;
        inst.state = eEffectInstance_Active;
        list->reset();
        // The view box is set again after each reset, so that every case is clipped against the
        // same volume.
        list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));
        e.addToDisplayList(*list, &inst);
        ASSERT_EQ(c.nodes, list->nodeCount);
        // The opaque node is the last one: index 1 when there are two nodes, index 0 when it
        // stands alone.
        const int second = c.nodes - 1;
        if (c.firstFlags) {
            EXPECT_EQ(c.firstFlags, list->nodes[0].flags & ~uint32_t(kNodeIdentityTransform));
        }
        // The second node: the pass bit swapped, no renderer bits.
        EXPECT_EQ(0x2041u, list->nodes[second].flags & ~uint32_t(kNodeIdentityTransform));
        const auto* data = static_cast<SQntEffectNodeData*>(list->nodes[second].userData);
        EXPECT_EQ(c.opaqueAt.x == kSeen.x ? 1 : 0, data->groups[0].count);
        inst.effect = nullptr;
    }
}

TEST_F(EffectDisplayListTest, AGroupDrawsFarthestFirstAndTiesInOrder)
{
    add(0x42, CVector(2, 0, 0));   // 0: squared distance about 4
    add(0x42, CVector(3, 0, 0));   // 1: about 9
    add(0x42, CVector(0, 3, 0));   // 2: the same as 1, later
    add(0x42, CVector(0, 0, 1), 2);  // 3: a later group
    start();
    submit();
    ASSERT_EQ(1, list->nodeCount);
    const SQntRenderGroup& g = nodeData(0).groups[0];
    ASSERT_EQ(3, g.count);
    // The distances are stored in drawing order: slot 0 holds about 9 and slot 2 about 4. In the
    // order of adding, slot 0 would hold 4 and this would fail.
    EXPECT_GT(g.sortDistance[0], g.sortDistance[2]);
    draw(0);
    // Modules 1 and 2 are equally far and keep the order they were added in, then comes the nearer
    // 0. Module 3 has order 2, so its group follows whatever its distance.
    EXPECT_EQ((std::vector<int>{1, 2, 0, 3}), log);
}

TEST_F(EffectDisplayListTest, SortBiasAndChainCallbackReachEveryNode)
{
    add(0x42, kSeen);
    add(0x41, kSeen);
    effect.sortBias = 2.5f;
    start();
    // A static can be used by the lambda without a capture. It is zeroed by assignment because its
    // initial value is set just once, even if the test is repeated.
    static int chained;
    chained = 0;
    instance.chainCallback = [](CDisplayList&, CDisplayListNode* node, void* data) {
        EXPECT_EQ(2.5f, node->sortBias);
        chained += *static_cast<int*>(data);
    };
    int weight = 10;
    instance.chainData = &weight;
    submit();
    EXPECT_EQ(2, list->nodeCount);
    // One call for the transparent node and one for the opaque node, each adding the weight of 10.
    // The sort bias is already on the node when the callback sees it.
    EXPECT_EQ(20, chained);
}

TEST_F(EffectDisplayListTest, AModuleOfADisabledParentIsNeitherBoxedNorDrawn)
{
    auto* parent = new CBoxModule(0x42, kSeen, &log);
    adopt(effect, &effect, parent);
    auto* child = new CBoxModule(0x42, kSeen, &log);
    adopt(effect, parent, child);
    start();
    parent->enabled = false;
    submit();
    // The child is enabled itself; its parent being disabled is enough to skip it before any box
    // is worked out.
    EXPECT_EQ(0, child->boxed);
    EXPECT_EQ(0, list->nodeCount);
    parent->enabled = true;
    submit();
    ASSERT_EQ(1, list->nodeCount);
    // The parent is checked again at drawing time, so a node already on the list draws neither the
    // parent nor the child.
    parent->enabled = false;  // disabled between submission and drawing
    draw(0);
    EXPECT_TRUE(log.empty());
}

TEST_F(EffectDisplayListTest, WhatHibernatesAnUnseenInstance)
{
    struct Case {
        const char* name;
        float duration;
        int attachType;
        CVector position;
        bool hibernates;
    };
    // Each later case changes one condition of the first, so hibernation needs them together: no
    // duration, no attachment, and the instance's own position out of view.
    const Case cases[] = {
        {"no duration, unattached, far away", 0, eEffectAttach_None, kUnseen, true},
        {"a duration of 5", 5, eEffectAttach_None, kUnseen, false},
        {"attached", 0, eEffectAttach_PositionAndOrientation, kUnseen, false},
        {"its own place in view", 0, eEffectAttach_None, CVector(0, 0, 0), false},
    };
    add(0x42, kUnseen);
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        effect.duration = c.duration;
        instance.attachType = c.attachType;
        instance.position = c.position;
        // Set again for each case, since the first one leaves the instance hibernating.
        instance.state = eEffectInstance_Active;
        submit();
        EXPECT_EQ(0, list->nodeCount);
        EXPECT_EQ(c.hibernates ? eEffectInstance_Hibernating : eEffectInstance_Active, instance.state);
    }
    // A Released instance finishes its particles unseen instead.
    effect.duration = 0;
    instance.attachType = eEffectAttach_None;
    instance.position = kUnseen;
    // The other conditions match the hibernating case above, so the state alone makes the
    // difference.
    instance.state = eEffectInstance_Released;
    submit();
    EXPECT_EQ(eEffectInstance_Released, instance.state);
}

TEST_F(EffectDisplayListTest, AHibernatingInstanceWakesAndDrawsWhenItsBoundsAreSeen)
{
    CBoxModule* m = add(0x42, kUnseen);
    start();
    instance.position = kUnseen;
    submit();
    ASSERT_EQ(eEffectInstance_Hibernating, instance.state);
    // While its old bounds stay unseen it is not even boxed.
    const int boxed = m->boxed;
    submit();
    EXPECT_EQ(boxed, m->boxed);
    EXPECT_EQ(0, list->nodeCount);
    // The view turns toward the old bounds: woken and drawn in one go.
    list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(500, -500, -500), CVector(1500, 500, 500)));
    submit();
    EXPECT_EQ(eEffectInstance_Active, instance.state);
    EXPECT_EQ(1, list->nodeCount);
}

TEST_F(EffectDisplayListTest, QueuedInstancesAndDisabledEffectsAddNothing)
{
    add(0x42, kSeen);
    start();
    instance.state = eEffectInstance_Queued;
    submit();
    // Each half has one obstacle: first the Queued state with the effect enabled, then a disabled
    // effect with the instance Active.
    instance.state = eEffectInstance_Active;
    effect.enabled = false;
    submit();
    EXPECT_EQ(0, list->nodeCount);
}

TEST_F(EffectDisplayListTest, EmptyBoxesAddNothingButSeenBoxesGrowTheBounds)
{
    CBoxModule* a = add(0x42, kSeen);
    add(0x42, kUnseen);
    a->emptyBox = true;
    start();
    effect.duration = 5;
    submit();
    EXPECT_EQ(0, list->nodeCount);
    // The unseen module's box still counts in the bounds.
    EXPECT_NEAR(kUnseen.x, instance.bounds.center().x, 1e-3f);
}

}  // namespace effectdltest
