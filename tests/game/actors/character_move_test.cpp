// The character's kinematic move: the swept slide (too short to move, a
// wall that stops and slides it, feet stuck in the floor), the floor probe
// and its cache, the stick to floors up to 3 feet below and the fall off
// higher ledges with the measured vertical speed, the fall limit, a NaN or
// infinite move refused, and overlapping characters passing through each
// other until they come apart.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/game/actors/character_fixture.h"

namespace {

// A character that remembers every place it is put and counts its deaths.
class CTracedCharacter : public CFixtureCharacter {
public:
    void setPos(const CVector* position, const CMatrix* rotationMatrix) override
    {
        CFixtureCharacter::setPos(position, rotationMatrix);
        if (position)
            places.push_back(pos);
    }
    void dieNow() override
    {
        ++deaths;
        CFixtureCharacter::dieNow();
    }
    std::vector<CVector> places;
    int deaths = 0;
};

class CharacterMove : public CharacterWorldTest {
protected:
    CTracedCharacter* walker(const CVector& at, int shape = eCharacterShape_Capsule)
    {
        return makeCharacterOf<CTracedCharacter>(at, CCharacter::ePhysicsMode_Kinematic, CFixtureCharacter::kRadius,
                                                 CFixtureCharacter::kHeight, shape);
    }
    // Feet on the floor at y, or up to the slide's 0.01 skin above it.
    static void expectStandsOn(const CCharacter* c, float y)
    {
        EXPECT_GE(c->pos.y, y - 1e-4f);
        EXPECT_LE(c->pos.y, y + 0.0101f);
    }
    // Walks by step per frame (the frame's animation displacement).
    void walk(CCharacter* c, const CVector& step, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            c->animDisplacement = step;
            moveFrames(c, 1);
        }
    }
};

TEST_F(CharacterMove, ASlideShorterThanTheLeastLengthDoesNothing)
{
    loadLevel(character_world::flatFloor());
    CTracedCharacter* c = walker(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c);
    const struct {
        CVector move;
        bool moves;
    } cases[] = {
        {CVector(1.0e-7f, 0, 0), false},
        {CVector(0, 0, 1.1920928e-7f), false},
        {CVector(0, 0, 0), false},
        {CVector(1.0e-3f, 0, 0), true},
    };
    for (const auto& k : cases) {
        c->places.clear();
        const CVector before = c->pos;
        c->bumpAround(k.move, kCharacterBumpPasses);
        EXPECT_EQ(k.moves, !c->places.empty()) << k.move.x << " " << k.move.z;
        if (!k.moves) {
            EXPECT_EQ(before, c->pos);
        }
    }
}

TEST_F(CharacterMove, StandingStillOnTheFloorStaysWithNoVelocity)
{
    loadLevel(character_world::flatFloor());
    CTracedCharacter* c = walker(CVector(1, 0, 2));
    ASSERT_NE(nullptr, c);
    c->velocity = CVector(0, -3, 0);
    CVector none(0, -0.0005f, 0);
    c->places.clear();
    c->collisionDetection(none);
    EXPECT_TRUE(c->places.empty());
    EXPECT_EQ(CVector(1, 0, 2), c->pos);
    EXPECT_EQ(CVector(0, 0, 0), c->velocity);
}

TEST_F(CharacterMove, WalkingOnAFlatFloorKeepsTheFeetOnIt)
{
    loadLevel(character_world::flatFloor());
    CTracedCharacter* c = walker(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c);
    walk(c, CVector(0.5f, 0, 0), 10);
    EXPECT_NEAR(5.0f, c->pos.x, 1e-3f);
    EXPECT_NEAR(0.0f, c->pos.y, 1e-3f);
    EXPECT_TRUE(c->isOnFloor());
    EXPECT_EQ(CVector(0, 0, 0), c->velocity);
    EXPECT_EQ(character_world::kFloorGroundType, c->groundType);
}

// Walking +x off an upper floor `drop` feet high. Once its centre is over
// the edge (x = 0) the probe finds the lower floor: a step below 3 feet is
// stuck to at once; from a higher ledge the character falls, straight down
// (a falling character follows its velocity, not its animation), at the
// speed each frame's move achieved, until it lands.
TEST_F(CharacterMove, StepsBelowThreeFeetKeepToTheFloorAndHigherLedgesFall)
{
    const struct {
        float drop;
        bool sticks;
    } cases[] = {{0.5f, true}, {2.9f, true}, {3.1f, false}, {6.0f, false}};
    for (const auto& k : cases) {
        loadLevel(character_world::stepDown(k.drop));
        CTracedCharacter* c = walker(CVector(-2, k.drop, 0));
        ASSERT_NE(nullptr, c);
        ASSERT_NEAR(k.drop, c->getFloorHeight(), 1e-3f);
        walk(c, CVector(0.5f, 0, 0), 4);
        EXPECT_NEAR(0.0f, c->pos.x, 1e-3f) << k.drop;
        if (k.sticks) {
            expectStandsOn(c, 0.0f);
            EXPECT_TRUE(c->isOnFloor()) << k.drop;
            EXPECT_EQ(CVector(0, 0, 0), c->velocity) << k.drop;
            walk(c, CVector(0.5f, 0, 0), 2);
            EXPECT_NEAR(1.0f, c->pos.x, 1e-3f) << k.drop;
            destroyCharacter(c);
            continue;
        }
        // Still at the upper height, no longer on a floor: it falls.
        EXPECT_NEAR(k.drop, c->pos.y, 1e-3f) << k.drop;
        EXPECT_FALSE(c->isOnFloor()) << k.drop;
        float lastDrop = 0.0f;
        for (int frame = 0; frame < 3; ++frame) {
            const float y = c->pos.y;
            walk(c, CVector(0.5f, 0, 0), 1);
            const float fallen = y - c->pos.y;
            EXPECT_GT(fallen, lastDrop) << "falls faster each frame " << k.drop;
            // The vertical speed is what the frame's move achieved.
            EXPECT_NEAR(-fallen * 30.0f, c->velocity.y, 1e-3f) << k.drop;
            EXPECT_NEAR(0.0f, c->pos.x, 1e-3f) << k.drop;
            lastDrop = fallen;
        }
        // It lands on the lower floor (the slide stops 0.01 short of a hit)
        // and stops falling.
        moveFrames(c, 60);
        expectStandsOn(c, 0.0f);
        EXPECT_EQ(CVector(0, 0, 0), c->velocity) << k.drop;
        destroyCharacter(c);
    }
}

TEST_F(CharacterMove, AWallStopsTheMoveShortOfItAndTheRestSlidesAlongIt)
{
    loadLevel(character_world::floorAndWall(5.0f));
    CTracedCharacter* c = walker(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c);
    // Straight at the wall: stops with the capsule just short of it.
    CVector straight(6, 0, 0);
    c->collisionDetection(straight);
    EXPECT_LT(c->pos.x + CFixtureCharacter::kRadius, 5.0f);
    EXPECT_GT(c->pos.x + CFixtureCharacter::kRadius, 4.95f);
    ASSERT_GE(c->contactCount, 1);
    EXPECT_NEAR(-1.0f, c->contacts[0].normal.x, 1e-4f);
    EXPECT_EQ(character_world::kFloorGroundType, c->contacts[0].surface);
    EXPECT_EQ(CVector(6, 0, 0), c->contacts[0].attemptedMove);
    for (const CVector& corner : c->contacts[0].triangle)
        EXPECT_FLOAT_EQ(5.0f, corner.x);
    // At an angle: the part into the wall is taken out, the rest slides.
    const float x = c->pos.x;
    CVector slanted(2, 0, 3);
    c->collisionDetection(slanted);
    EXPECT_NEAR(x, c->pos.x, 0.02f);
    EXPECT_NEAR(3.0f, c->pos.z, 0.05f);
    expectStandsOn(c, 0.0f);
    // Moving away from the wall meets nothing.
    const float slid = c->pos.x;
    CVector away(-2, 0, 0);
    c->collisionDetection(away);
    EXPECT_EQ(0, c->contactCount);
    EXPECT_NEAR(slid - 2.0f, c->pos.x, 1e-3f);
}

// Feet 0.05 inside the floor, or a side 0.05 inside a wall, moving into it:
// each pass touches at once, steps 0.005 out along the normal and tries the
// same move again; after three passes the overlap test pushes it the rest
// of the way out.
TEST_F(CharacterMove, FeetInGeometryStepOutByAFixedAmountPerPassAtMostThreePasses)
{
    loadLevel(character_world::floorAndWall(5.0f));
    const struct {
        CVector at, move, out;
    } cases[] = {
        {CVector(0, -0.05f, 0), CVector(0, -0.5f, 0), CVector(0, 1, 0)},
        {CVector(4.05f, 0.5f, 0), CVector(0.5f, 0, 0), CVector(-1, 0, 0)},
    };
    for (const auto& k : cases) {
        for (int passes = 1; passes <= 4; ++passes) {
            CTracedCharacter* c = walker(k.at);
            ASSERT_NE(nullptr, c);
            c->places.clear();
            c->bumpAround(k.move, passes);
            const int stepped = passes < 3 ? passes : 3;
            ASSERT_GE(int(c->places.size()), stepped);
            for (int pass = 0; pass < stepped; ++pass) {
                const CVector expected = k.at + k.out * (kCharacterUnstickStep * float(pass + 1));
                EXPECT_NEAR(expected.x, c->places[pass].x, 1e-5f) << passes << " " << pass;
                EXPECT_NEAR(expected.y, c->places[pass].y, 1e-5f) << passes << " " << pass;
                EXPECT_EQ(k.move, c->contacts[pass].attemptedMove) << passes << " " << pass;
                EXPECT_NEAR(1.0f, c->contacts[pass].normal * k.out, 1e-4f);
            }
            EXPECT_EQ(passes, c->contactCount);
            // Out of the geometry in the end.
            const float outside = k.out.y != 0.0f ? c->pos.y : 4.0f - c->pos.x;
            EXPECT_GE(outside, -1e-4f) << passes;
            destroyCharacter(c);
        }
    }
}

TEST_F(CharacterMove, ANaNOrInfiniteMoveIsRefusedAndTheCharacterStays)
{
    loadLevel(character_world::flatFloor());
    CTracedCharacter* c = walker(CVector(1, 0, 1));
    ASSERT_NE(nullptr, c);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const CVector bad[] = {CVector(nan, 0, 0), CVector(0, nan, 0), CVector(1, 0, inf), CVector(-inf, 0, 0)};
    for (const CVector& b : bad) {
        warningsSeen().clear();
        c->places.clear();
        c->velocity = CVector(0, -2, 0);
        CVector move = b;
        c->collisionDetection(move);
        EXPECT_TRUE(c->places.empty());
        EXPECT_EQ(CVector(1, 0, 1), c->pos);
        EXPECT_EQ(CVector(0, 0, 0), c->velocity);
        ASSERT_EQ(1u, warningsSeen().size());
        EXPECT_EQ("GENERAL: CollisionDetection() is using invalid data for walker1\n", warningsSeen()[0]);
    }
    // A NaN push is refused the same way, and the push is used up.
    c->push = CVector(nan, 0, 0);
    CVector move(0.5f, 0, 0);
    c->collisionDetection(move);
    EXPECT_EQ(CVector(1, 0, 1), c->pos);
    CVector next(0.5f, 0, 0);
    c->collisionDetection(next);
    EXPECT_NEAR(1.5f, c->pos.x, 1e-4f);
}

TEST_F(CharacterMove, TheFloorIsProbedOnceUntilSomethingMovesOrChanges)
{
    HostVector<world_test::SRoomGeometry> rooms;
    rooms.push_back(character_world::stepDown(1.0f));
    loadLevel(rooms);
    CTracedCharacter* c = walker(CVector(-5, 1, 0));
    ASSERT_NE(nullptr, c);
    EXPECT_NEAR(1.0f, c->getFloorHeight(), 1e-4f);
    EXPECT_EQ(character_world::kFloorGroundType, c->groundType);
    // The level changes under it: the cached height stands ...
    loadLevel(character_world::flatFloor());
    EXPECT_NEAR(1.0f, c->getFloorHeight(), 1e-4f);
    // ... a rise of up to 5 feet keeps it ...
    const CVector up(-5, 5, 0);
    c->setPos(&up, nullptr);
    EXPECT_NEAR(1.0f, c->getFloorHeight(), 1e-4f);
    // ... a change far away keeps it, one nearby drops it.
    c->notifySetGeometryChanged(CVector(20, 0, 0), 10.0f);
    EXPECT_NEAR(1.0f, c->getFloorHeight(), 1e-4f);
    c->notifySetGeometryChanged(CVector(-5, 0, 3), 6.0f);
    EXPECT_NEAR(0.0f, c->getFloorHeight(), 1e-4f);
    // Any sideways move drops it too.
    loadLevel(character_world::stepDown(1.0f));
    const CVector aside(-5, 5, 0.25f);
    c->setPos(&aside, nullptr);
    EXPECT_NEAR(1.0f, c->getFloorHeight(), 1e-4f);
    // No floor within reach: 30 feet below the probe, not kept.
    loadLevel(character_world::bottomless());
    const CVector high(-5, 5, 0);
    c->setPos(&high, nullptr);
    const float expected = 5 + CFixtureCharacter::kHeight - 1.1f * CFixtureCharacter::kRadius -
                           0.9f * CFixtureCharacter::kRadius - 30.0f;
    EXPECT_NEAR(expected, c->getFloorHeight(), 1e-4f);
    EXPECT_EQ(kCharacterFloorUnknown, c->floorHeight);
}

// The fall limit: below it the character dies once; 200 below it the game
// disables it.
TEST_F(CharacterMove, FallingBelowTheFallLimitDiesOnceAndFarBelowIsDisabled)
{
    loadLevel(character_world::bottomless());
    game->fallLimitHeight = -10.0f;
    CTracedCharacter* c = walker(CVector(0, -9, 0));
    ASSERT_NE(nullptr, c);
    ASSERT_TRUE(asActorBase(c)->isEnabled());
    int frames = 0;
    while (c->pos.y >= -10.0f && frames < 100) {
        moveFrames(c, 1);
        ++frames;
    }
    ASSERT_LT(c->pos.y, -10.0f);
    EXPECT_EQ(1, c->deaths);
    EXPECT_EQ(2, c->deadState);
    EXPECT_TRUE(asActorBase(c)->isEnabled());
    while (c->pos.y >= -210.0f && frames < 1000) {
        moveFrames(c, 1);
        ++frames;
    }
    EXPECT_EQ(1, c->deaths);
    EXPECT_FALSE(asActorBase(c)->isEnabled());

    // One frame from far below does both at once.
    CTracedCharacter* deep = walker(CVector(0, -300, 0));
    ASSERT_NE(nullptr, deep);
    moveFrames(deep, 1);
    EXPECT_EQ(1, deep->deaths);
    EXPECT_FALSE(asActorBase(deep)->isEnabled());
}

TEST_F(CharacterMove, OverlappingCharactersPassThroughUntilTheyComeApart)
{
    loadLevel(character_world::flatFloor());
    CTracedCharacter* a = walker(CVector(0, 0, 0));
    CTracedCharacter* b = walker(CVector(1.5f, 0, 0));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->isIntersectingCharacter(b));
    // Collision comes back on while they overlap: each ignores the other.
    a->disableCharacterCollision(true);
    a->disableCharacterCollision(false);
    ASSERT_EQ(1, a->ignoredCount);
    EXPECT_EQ(b, a->ignoredCharacters[0]);
    EXPECT_FALSE(a->shouldCollideWithCharacter(b));
    EXPECT_FALSE(b->shouldCollideWithCharacter(a));
    // a walks through b and out the other side.
    walk(a, CVector(0.5f, 0, 0), 10);
    EXPECT_NEAR(5.0f, a->pos.x, 1e-3f);
    a->refreshIgnoredCharacters();
    EXPECT_EQ(0, a->ignoredCount);
    EXPECT_TRUE(a->shouldCollideWithCharacter(b));
    // Apart, they collide again: walking back stops at b.
    walk(a, CVector(-0.5f, 0, 0), 10);
    EXPECT_GT(a->pos.x, 1.5f + 2 * CFixtureCharacter::kRadius - 0.05f);
    EXPECT_LT(a->pos.x, 4.0f);
}

TEST_F(CharacterMove, CharactersIntersectWithinTheirRadiiPlusAFootAndNotFarAbove)
{
    loadLevel(character_world::flatFloor());
    CTracedCharacter* a = walker(CVector(0, 0, 0));
    CTracedCharacter* b = walker(CVector(0, 0, 10));
    ASSERT_TRUE(a && b);
    const struct {
        CVector at;
        bool intersects;
    } cases[] = {
        {CVector(3, 0, 0), true},          // 1 + r + r
        {CVector(2.2f, 0, 2.2f), false},   // 3.11 apart
        {CVector(0, 6.9f, 0), true},       // within height + 1 above
        {CVector(0, 7.1f, 0), false},
        {CVector(0, -7.1f, 0), false},
    };
    for (const auto& k : cases) {
        b->setPos(&k.at, nullptr);
        EXPECT_EQ(k.intersects, a->isIntersectingCharacter(b)) << k.at.x << " " << k.at.y << " " << k.at.z;
        EXPECT_EQ(k.intersects, b->isIntersectingCharacter(a)) << k.at.x << " " << k.at.y << " " << k.at.z;
    }
    b->setPos(&cases[0].at, nullptr);
    EXPECT_FALSE(a->isIntersectingCharacter(a));
    EXPECT_FALSE(a->isIntersectingCharacter(nullptr));
    b->deadState = 2;
    EXPECT_FALSE(a->isIntersectingCharacter(b));
}

}  // namespace

