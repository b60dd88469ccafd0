// A character's frame with the values a running level meets now and then:
// no floor at all (a fall that never lands), feet inside a wall, frame
// steps of zero and huge ones, and turn budgets and points to face that
// are zero, below zero, not numbers or endless.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/game/actors/character_fixture.h"

namespace character_extremes {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

bool finite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class CharacterExtremes : public CharacterWorldTest {
protected:
    // The character's own frame steps.
    void frames(CCharacter* c, int n, float dt)
    {
        game->setFrameTime(dt);
        for (int i = 0; i < n; ++i) {
            c->processAutonomy(dt);
            c->process(dt);
            c->processInterpolation(dt);
        }
    }
};

// With no floor under it the character falls until the fall limit kills
// it, and 200 feet further it is disabled; it stays a number all the way.
TEST_F(CharacterExtremes, AFallWithNoFloorEndsAtTheFallLimitWithTheCharacterDisabled)
{
    loadLevel(character_world::bottomless());
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c);
    int frame = 0;
    for (; frame < 3000 && c->isEnabled(); ++frame) {
        frames(c, 1, 1.0f / 30.0f);
        ASSERT_TRUE(finite(asActorBase(c)->pos)) << frame;
        ASSERT_TRUE(finite(c->velocity)) << frame;
    }
    EXPECT_FALSE(c->isEnabled()) << asActorBase(c)->pos.y;
    EXPECT_EQ(2, c->getDeadState());
}

// Driven by its body (the motor mode) with no floor, the character falls
// with the physics world until its body leaves the level's coordinate range;
// that place is refused and the body put back where the actor last was:
// it stays a number within the range.
TEST_F(CharacterExtremes, ABodyDrivenFallWithNoFloorStaysWithinTheLevelsRange)
{
    loadLevel(character_world::bottomless());
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0), CCharacter::ePhysicsMode_Motor);
    ASSERT_NE(nullptr, c);
    game->setFrameTime(kPhysicsFrameTime);
    float lowest = 0.0f;
    for (int frame = 0; frame < 2400; ++frame) {
        c->processAutonomy(kPhysicsFrameTime);
        c->process(kPhysicsFrameTime);
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        const CVector at = asActorBase(c)->pos;
        ASSERT_TRUE(finite(at)) << frame;
        ASSERT_LE(std::fabs(at.y), kCharacterMaxCoordinate) << frame;
        lowest = std::fmin(lowest, at.y);
    }
    EXPECT_LT(lowest, -10000.0f);
}

// A fall that goes on through frames of no time (a frozen time factor)
// keeps its speed: nothing moved, so nothing was measured.
TEST_F(CharacterExtremes, AFrameOfNoTimeKeepsTheSpeedOfAFall)
{
    loadLevel(character_world::bottomless());
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c);
    frames(c, 10, 1.0f / 30.0f);
    const CVector falling = c->velocity;
    ASSERT_LT(falling.y, -5.0f);
    const CVector at = asActorBase(c)->pos;
    frames(c, 3, 0.0f);
    EXPECT_EQ(at, asActorBase(c)->pos);
    EXPECT_EQ(falling.y, c->velocity.y);
    // The next frame falls on faster, as it would have without the pause.
    frames(c, 1, 1.0f / 30.0f);
    EXPECT_LT(c->velocity.y, falling.y);
    EXPECT_LT(asActorBase(c)->pos.y, at.y + falling.y / 30.0f + 1e-3f);
}

// Huge frame steps: standing on a floor the character stays on it; in the
// air it falls through the fall limit at once (dies, is disabled) or, for a
// step so huge that the move is no number, stays put with a warning; a
// fall limit far below leaves it falling, a number all the way.
TEST_F(CharacterExtremes, HugeFrameStepsOnAFloorAndInTheAir)
{
    const float steps[] = {10.0f, 1e6f, 1e30f, kInf};
    for (float dt : steps) {
        SCOPED_TRACE(dt);
        loadLevel(character_world::flatFloor());
        CFixtureCharacter* standing = makeCharacter(CVector(0, 0, 0));
        ASSERT_NE(nullptr, standing);
        frames(standing, 3, dt);
        EXPECT_TRUE(finite(asActorBase(standing)->pos));
        EXPECT_NEAR(0.0f, asActorBase(standing)->pos.y, 0.02f);
        EXPECT_TRUE(standing->isEnabled());
        destroyCharacter(standing);

        loadLevel(character_world::bottomless());
        CFixtureCharacter* falling = makeCharacter(CVector(0, 0, 0));
        ASSERT_NE(nullptr, falling);
        frames(falling, 2, dt);
        EXPECT_TRUE(finite(asActorBase(falling)->pos));
        EXPECT_TRUE(finite(falling->velocity));
        EXPECT_LE(asActorBase(falling)->pos.y, 0.0f);
        destroyCharacter(falling);
    }
    loadLevel(character_world::bottomless());
    game->fallLimitHeight = -3e38f;
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c);
    for (int i = 0; i < 40; ++i) {
        frames(c, 1, 1.0f);
        ASSERT_TRUE(finite(asActorBase(c)->pos)) << i;
        ASSERT_TRUE(finite(c->velocity)) << i;
    }
    EXPECT_TRUE(c->isEnabled());
    EXPECT_LT(asActorBase(c)->pos.y, -1000.0f);
}

// Feet inside a wall, walked on into it frame after frame, straight and at
// a slant and into a corner: the character stays a number on the floor.
TEST_F(CharacterExtremes, WalkingOnIntoAWallItStandsInStaysANumber)
{
    world_test::SRoomGeometry room = character_world::floorAndWall(5.0f);
    character_world::addQuad(room, CVector(-40, 0, 5), CVector(40, 0, 5), CVector(40, 20, 5), CVector(-40, 20, 5));
    loadLevel(room);
    const struct {
        const char* what;
        CVector at, step;
    } rows[] = {
        {"centre on the wall", CVector(5, 0, 0), CVector(0.2f, 0, 0)},
        {"half inside, at a slant", CVector(4.5f, 0, -2), CVector(0.2f, 0, 0.05f)},
        {"in the corner", CVector(5, 0, 5), CVector(0.2f, 0, 0.2f)},
        {"outside, walking into it", CVector(2, 0, 0), CVector(0.2f, 0, 0)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CFixtureCharacter* c = makeCharacter(r.at);
        ASSERT_NE(nullptr, c);
        for (int i = 0; i < 90; ++i) {
            c->processAutonomy(1.0f / 30.0f);
            c->animDisplacement = r.step;
            c->process(1.0f / 30.0f);
            ASSERT_TRUE(finite(asActorBase(c)->pos)) << i;
        }
        EXPECT_NEAR(0.0f, asActorBase(c)->pos.y, 0.05f);
        // From outside the wall stops it; one that stands in the one-sided
        // wall walks out through it.
        if (r.at.x < 3.0f) {
            EXPECT_LE(asActorBase(c)->pos.x, 4.0f + 1e-3f);
        }
        destroyCharacter(c);
    }
}

// Turn budgets and points of any value: a turn to a point that is not a
// number turns nothing, and the heading always stays a number.
TEST_F(CharacterExtremes, TurningToFaceWithAnyBudgetOrPointKeepsTheHeadingANumber)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c);
    const float budgets[] = {0.0f, -1.0f, kNaN, kInf, 1e30f, 0.1f};
    const CVector points[] = {CVector(5, 0, 0), CVector(0, 0, 0), CVector(kNaN, 0, 1), CVector(0, 0, kInf),
                              CVector(3e38f, 0, -3e38f)};
    for (float budget : budgets)
        for (const CVector& point : points) {
            SCOPED_TRACE(testing::Message() << "budget " << budget << " point " << point.x << ", " << point.z);
            c->turnBudget = budget;
            c->deltaHeading = 0.0f;
            c->rotateToFace(point, 0.01f);
            EXPECT_TRUE(std::isfinite(c->deltaHeading));
            if (std::isnan(point.x) || std::isnan(point.z)) {
                EXPECT_EQ(0.0f, c->deltaHeading);
            }
            c->applyDeltaHeading();
            EXPECT_TRUE(std::isfinite(asActorBase(c)->orient.heading));
        }
}

}  // namespace character_extremes
