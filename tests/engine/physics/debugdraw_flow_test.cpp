// The physics debug view over many frames, as the game view asks for it
// after each physics frame (the main space, then the debris space): a box
// dropped on the ground turns from awake to drowsy to asleep and is drawn
// where its body is; breaking it into debris chunks, destroying a chunk's
// body under its geom and emptying the main space change what the next
// frame draws, and nothing drawn refers to what was destroyed.
#include "engine/physics/body.h"
#include "engine/physics/geom.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_debug_draw.h"
#include "tests/engine/physics/physics_manager_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace debugdrawflow {

struct SDrawn {
    int kind;
    uint32_t colour;
    CVector centre;
};
std::vector<SDrawn> gDrawn;
int gListStandIn;

void recordFlowPrim(CDisplayList&, const SPhysicsDebugPrim& prim)
{
    gDrawn.push_back(SDrawn{prim.kind, prim.colour, prim.centre});
}

class DebugDrawFlow : public PhysicsManagerTest {
protected:
    void SetUp() override
    {
        PhysicsManagerTest::SetUp();
        gPhysicsDebugDrawHooks.addPrim3D = recordFlowPrim;
    }
    void TearDown() override
    {
        gPhysicsDebugDrawHooks = SPhysicsDebugDrawHooks{};
        gDrawn.clear();
        PhysicsManagerTest::TearDown();
    }
    // One game frame: the physics frame, then the view's debug drawing of
    // both spaces.
    void frame(bool simulate = true)
    {
        if (simulate)
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        gDrawn.clear();
        CDisplayList& list = *reinterpret_cast<CDisplayList*>(&gListStandIn);
        gPhysics->addDebug3DToDisplayList(list, gPhysics->mainSpace);
        gPhysics->addDebug3DToDisplayList(list, gPhysics->debrisSpace);
    }
    // The drawn boxes, in drawing order.
    static std::vector<SDrawn> boxes()
    {
        std::vector<SDrawn> out;
        for (const SDrawn& d : gDrawn)
            if (d.kind == ePhysicsDebugPrim_BoxSolid3D)
                out.push_back(d);
        return out;
    }
    // The drawn box that is not the ground, after checking the ground's.
    static SDrawn movingBox()
    {
        SDrawn moving{};
        int grounds = 0;
        for (const SDrawn& d : boxes()) {
            if (d.centre == CVector(0, -0.5f, 0)) {
                EXPECT_EQ(kPhysicsDebugStaticEnabled, d.colour);
                ++grounds;
            } else {
                moving = d;
            }
        }
        EXPECT_EQ(1, grounds);
        return moving;
    }
    static int axes()
    {
        int n = 0;
        for (const SDrawn& d : gDrawn)
            n += d.kind == ePhysicsDebugPrim_Axis;
        return n;
    }
};

TEST_F(DebugDrawFlow, ABoxDroppedBrokenAndClearedAwayIsDrawnAsItIsEachFrame)
{
    addStaticBox(0, -0.5f, 0, 1.0f);
    dxGeom* dropped = addMainBox(0, 3, 0, 1.0f);
    BodySetAutoDisableTimerToMax(dropped->body);

    // Falling and then settling: awake while it moves, drowsy once quiet,
    // then asleep; always drawn at its body with an axis cross.
    std::vector<uint32_t> colours;
    for (int f = 0; f < 400 && (colours.empty() || colours.back() != kPhysicsDebugBodyAsleep); ++f) {
        frame();
        ASSERT_EQ(2u, boxes().size());
        const SDrawn box = movingBox();
        EXPECT_EQ(1, axes());
        const float* p = BodyGetPosition(dropped->body);
        EXPECT_EQ(CVector(p[0], p[1], p[2]), box.centre);
        if (colours.empty() || colours.back() != box.colour)
            colours.push_back(box.colour);
    }
    // (Landing touches it awake again between quiet spells.)
    ASSERT_GE(colours.size(), 3u);
    EXPECT_EQ(kPhysicsDebugBodyAwake, colours.front());
    EXPECT_EQ(kPhysicsDebugBodyDrowsy, colours[colours.size() - 2]);
    EXPECT_EQ(kPhysicsDebugBodyAsleep, colours.back());
    for (uint32_t c : colours)
        EXPECT_TRUE(c == kPhysicsDebugBodyAwake || c == kPhysicsDebugBodyDrowsy || c == kPhysicsDebugBodyAsleep);
    EXPECT_LT(BodyGetPosition(dropped->body)[1], 1.0f);

    // Broken between frames: the box goes, two chunks fly in the debris world.
    const CVector at(BodyGetPosition(dropped->body)[0], BodyGetPosition(dropped->body)[1],
                     BodyGetPosition(dropped->body)[2]);
    dxBody* body = dropped->body;
    GeomDestroy(dropped);
    BodyDestroy(body);
    dxGeom* chunkA = addDebrisBox(at.x - 0.25f, at.y, at.z, 0.5f);
    dxGeom* chunkB = addDebrisBox(at.x + 0.25f, at.y, at.z, 0.5f);
    BodySetAutoDisableTimerToMax(chunkA->body);
    BodySetAutoDisableTimerToMax(chunkB->body);
    frame(false);
    std::vector<SDrawn> drawn = boxes();
    ASSERT_EQ(3u, drawn.size());
    // The ground first (main space), then the chunks.
    EXPECT_EQ(kPhysicsDebugStaticEnabled, drawn[0].colour);
    EXPECT_EQ(kPhysicsDebugBodyAwake, drawn[1].colour);
    EXPECT_EQ(kPhysicsDebugBodyAwake, drawn[2].colour);
    EXPECT_EQ(2, axes());

    // A chunk's body is destroyed under its geom: the geom stays, drawn as
    // a static one where the body last was, without an axis cross.
    frame();
    const float* last = BodyGetPosition(chunkA->body);
    const CVector lastAt(last[0], last[1], last[2]);
    BodyDestroy(chunkA->body);
    frame(false);
    drawn = boxes();
    ASSERT_EQ(3u, drawn.size());
    EXPECT_EQ(1, axes());
    EXPECT_EQ(kPhysicsDebugStaticEnabled, drawn[1].colour + drawn[2].colour - kPhysicsDebugBodyAwake);
    EXPECT_TRUE(drawn[1].centre == lastAt || drawn[2].centre == lastAt);
    // And it keeps being drawn there while the world steps on.
    frame();
    frame();
    drawn = boxes();
    ASSERT_EQ(3u, drawn.size());
    EXPECT_TRUE(drawn[1].centre == lastAt || drawn[2].centre == lastAt);

    // The main space emptied: nothing is drawn, the debris included.
    while (gPhysics->mainSpace->first)
        GeomDestroy(gPhysics->mainSpace->first);
    frame();
    EXPECT_TRUE(gDrawn.empty());
    GeomDestroy(chunkA);
    dxBody* chunkBody = chunkB->body;
    GeomDestroy(chunkB);
    BodyDestroy(chunkBody);
}

}  // namespace debugdrawflow
