// A kinematic character whose floor changes under it: the level's floor
// gives way (the level tells the actors nearby) and the character falls to
// the floor below and lands; a floor that rises frame by frame lifts it.
#include <gtest/gtest.h>

#include "engine/world/portal_set.h"
#include "tests/game/actors/character_fixture.h"

namespace character_floor_flow {

using namespace character_world;

class CharacterFloorFlow : public CharacterWorldTest {
protected:
    // The level replaced by one with a single floor at `height`; the
    // character filed in it again; the actors within `reach` of the
    // character told that the geometry changed.
    void floorAt(CCharacter* c, float height, float reach)
    {
        world_test::SRoomGeometry room = emptyRoom();
        addFloorStrip(room, -kHalfSide, kHalfSide, height);
        asActorBase(c)->removeFromBsp();
        loadLevel(room);
        asActorBase(c)->insertIntoBsp();
        gPortalSet->notifyActorsGeometryChanged(c->pos + CVector(reach, 0, 0), 1.0f);
    }
    void frame(CCharacter* c)
    {
        c->processAutonomy(kDt);
        c->process(kDt);
    }
    void walk(CCharacter* c)
    {
        c->processAutonomy(kDt);
        c->animDisplacement = CVector(0, 0, 0.2f);
        c->process(kDt);
    }
    static constexpr float kDt = 1.0f / 20.0f;
};

// Standing on a floor 6 feet up that gives way: a change far off leaves
// the character standing; one under it drops it to the floor below, where
// it lands once and stays.
TEST_F(CharacterFloorFlow, AFloorThatGivesWayDropsTheCharacterOntoTheFloorBelow)
{
    world_test::SRoomGeometry room = emptyRoom();
    addFloorStrip(room, -kHalfSide, kHalfSide, 6.0f);
    loadLevel(room);
    game->setFrameTime(kDt);
    CFixtureCharacter* c = makeCharacter(CVector(2, 6, 3));
    ASSERT_NE(nullptr, c);
    for (int i = 0; i < 3; ++i)
        frame(c);
    ASSERT_TRUE(c->isOnFloor());
    EXPECT_NEAR(6.0f, c->pos.y, 0.011f);

    // The upper floor goes; the level tells only the actors far from here.
    floorAt(c, 0.0f, 30.0f);
    frame(c);
    EXPECT_NEAR(6.0f, c->pos.y, 0.011f) << "no notice reached it";
    // Told: it falls and lands on the floor below.
    gPortalSet->notifyActorsGeometryChanged(c->pos, 2.0f);
    int landedAt = -1;
    for (int i = 0; i < 40; ++i) {
        frame(c);
        EXPECT_GE(c->pos.y, -1e-4f) << i;
        if (landedAt < 0 && c->pos.y < 0.02f)
            landedAt = i;
    }
    ASSERT_GE(landedAt, 3) << "it falls, not drops in one frame";
    EXPECT_TRUE(c->isOnFloor()) << c->pos.y - c->floorHeight;
    EXPECT_EQ(CVector(0, 0, 0), c->velocity);
    EXPECT_NEAR(2.0f, c->pos.x, 1e-3f);
    EXPECT_NEAR(3.0f, c->pos.z, 1e-3f);
    EXPECT_TRUE(asActorBase(c)->isEnabled());
    // Landed, it walks on.
    for (int i = 0; i < 8; ++i) {
        walk(c);
        EXPECT_TRUE(c->isOnFloor()) << i;
    }
    EXPECT_NEAR(3.0f + 8 * 0.2f, c->pos.z, 1e-3f);
    EXPECT_LE(c->pos.y, 0.0101f);
}

// A floor rising half a foot a frame under a walking character carries it
// up with it, frame by frame, and it stays on top when the floor stops.
TEST_F(CharacterFloorFlow, ARisingFloorLiftsTheCharacterWithIt)
{
    loadLevel(flatFloor());
    game->setFrameTime(kDt);
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c);
    frame(c);
    for (int step = 1; step <= 6; ++step) {
        const float height = 0.5f * float(step);
        floorAt(c, height, 0.0f);
        walk(c);
        EXPECT_NEAR(height, c->pos.y, 0.02f) << step;
    }
    for (int i = 0; i < 5; ++i) {
        walk(c);
        EXPECT_NEAR(3.0f, c->pos.y, 0.02f) << i;
        EXPECT_TRUE(c->isOnFloor()) << i;
    }
}

}  // namespace character_floor_flow
