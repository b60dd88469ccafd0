// The character over several frames: a fall that lands and stays landed,
// a fall to its death and a second life that dies the same way, a spawn
// while riding a path, the physics modes changing in turn with the body in
// step, and overlapping characters spawned, walked apart and removed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/actors/camera_path_actor.h"
#include "engine/physics/body.h"
#include "engine/physics/joint.h"
#include "tests/game/actors/character_fixture.h"

namespace charscenario {

// Counts deaths.
class CMortalCharacter : public CFixtureCharacter {
public:
    void dieNow() override
    {
        ++deaths;
        CFixtureCharacter::dieNow();
    }
    int deaths = 0;
};

class CharacterScenario : public CharacterWorldTest {
protected:
    CMortalCharacter* mortal(const CVector& at, float radius = 0.75f, float height = 5.0f)
    {
        return makeCharacterOf<CMortalCharacter>(at, CCharacter::ePhysicsMode_Kinematic, radius, height);
    }
    // One frame as the game runs it: autonomy, then the move step.
    void frame(CCharacter* c, float dt = 1.0f / 20.0f)
    {
        game->setFrameTime(dt);
        c->processAutonomy(dt);
        c->process(dt);
    }
};

// Dropped from 4.5 feet onto a flat floor at 20 frames a second: it falls
// faster each frame, lands within the slide's skin of the floor, and from
// then on stays there with no velocity, frame after frame, while standing
// and then while walking.
TEST_F(CharacterScenario, AFallLandsOnceAndTheCharacterStaysLanded)
{
    loadLevel(character_world::flatFloor());
    CMortalCharacter* c = mortal(CVector(3, 4.5f, -2));
    ASSERT_NE(nullptr, c);
    ASSERT_FALSE(c->isOnFloor());
    int landedAt = -1;
    float lastY = c->pos.y;
    for (int i = 0; i < 40; ++i) {
        frame(c);
        EXPECT_LE(c->pos.y, lastY + 1e-5f) << "never rises, frame " << i;
        EXPECT_GE(c->pos.y, -1e-4f) << "never sinks into the floor, frame " << i;
        lastY = c->pos.y;
        if (landedAt < 0 && c->pos.y < 0.02f)
            landedAt = i;
        if (landedAt >= 0) {
            EXPECT_TRUE(c->isOnFloor()) << i;
            EXPECT_EQ(CVector(0, 0, 0), c->velocity) << i;
            EXPECT_LE(c->pos.y, 0.0101f) << i;
        }
    }
    ASSERT_GE(landedAt, 0);
    // 4.5 feet under 32 ft/s² take about half a second.
    EXPECT_GE(landedAt, 6);
    EXPECT_LE(landedAt, 14);
    EXPECT_NEAR(3.0f, c->pos.x, 1e-4f);
    EXPECT_NEAR(-2.0f, c->pos.z, 1e-4f);
    // Walking on from where it landed keeps the feet down.
    for (int i = 0; i < 8; ++i) {
        c->processAutonomy(1.0f / 20.0f);
        c->animDisplacement = CVector(0, 0, 0.25f);
        c->process(1.0f / 20.0f);
        EXPECT_TRUE(c->isOnFloor()) << i;
        EXPECT_LE(c->pos.y, 0.0101f) << i;
    }
    EXPECT_NEAR(0.0f, c->pos.z, 1e-3f);
    EXPECT_EQ(0, c->deaths);
}

// Off a ledge into a pit below the fall limit: one death, then disabled.
// A new life (spawn, placed back on the floor by its caller, enabled
// again) walks normally, and a second fall is a second death.
TEST_F(CharacterScenario, ASecondLifeAfterAFatalFallFallsAndDiesLikeTheFirst)
{
    loadLevel(character_world::bottomless());
    game->fallLimitHeight = -20.0f;
    CMortalCharacter* c = mortal(CVector(0, 10, 0));
    ASSERT_NE(nullptr, c);
    for (int life = 1; life <= 2; ++life) {
        int frames = 0;
        while (asActorBase(c)->isEnabled() && frames < 400) {
            frame(c);
            ++frames;
        }
        ASSERT_FALSE(asActorBase(c)->isEnabled()) << life;
        EXPECT_EQ(life, c->deaths);
        EXPECT_EQ(2, c->getDeadState());
        EXPECT_LT(c->pos.y, -220.0f);

        c->spawn(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
        EXPECT_EQ(0, c->deadState) << life;
        EXPECT_EQ(kCharacterFloorUnknown, c->floorHeight) << life;
        // A new life starts in the motor mode; this one moves itself again.
        EXPECT_EQ(int(CCharacter::ePhysicsMode_Motor), c->physicsMode);
        c->setPhysicsMode(CCharacter::ePhysicsMode_Kinematic);
        c->warpTo(CVector(0, 10, 0), asActorBase(c)->rotation);
        game->enableActor(c, true);
        ASSERT_TRUE(asActorBase(c)->isEnabled());
        EXPECT_EQ(CVector(0, 0, 0), c->velocity);
        EXPECT_FLOAT_EQ(10.0f, c->pos.y);
    }
}

// Spawned again while carried: a plain parent attaches it again, and a
// carried character stays kinematic (body locked), so physics steps leave
// it where its parent holds it. A path it rode lets it go instead (the new
// life follows no path), and it is back on its motors.
TEST_F(CharacterScenario, SpawningWhileCarriedKeepsTheRideKinematicAndLeavesAPath)
{
    loadLevel(character_world::bottomless());
    CMortalCharacter* c = mortal(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c);
    c->setPhysicsMode(CCharacter::ePhysicsMode_Motor);

    CActor* carrier = new CActor;
    const CVector carrierAt(2, 8, -3);
    asActorBase(carrier)->setPos(&carrierAt, nullptr);
    asActorBase(carrier)->attachActor(c);
    ASSERT_EQ(carrier, asActorBase(c)->attachParent);
    EXPECT_EQ(int(CCharacter::ePhysicsMode_Kinematic), c->physicsMode);
    c->spawn(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    ASSERT_EQ(carrier, asActorBase(c)->attachParent);
    EXPECT_EQ(int(CCharacter::ePhysicsMode_Kinematic), c->physicsMode);
    EXPECT_TRUE(BodyIsLocked(c->body));
    const CVector held = c->pos;
    for (int i = 0; i < 10; ++i)
        gPhysics->process(1.0f / 30.0f, 1);
    EXPECT_NEAR(held.y, c->pos.y, 1e-4f);
    asActorBase(c)->detachMe();
    EXPECT_EQ(int(CCharacter::ePhysicsMode_Motor), c->physicsMode);
    deleteActor(carrier);

    CCameraPathActor* path = new CCameraPathActor;
    path->setKeyCount(2);
    path->getKey(0)->position = CVector(4, 6, 4);
    path->getKey(1)->position = CVector(14, 6, 4);
    path->setupPath();
    SScriptWalkInfo info;
    info.setDestActor(path);
    info.atDestTol = 1.5f;
    ASSERT_TRUE(c->setFollowSplineInfo(info, false));
    ASSERT_EQ(static_cast<CActor*>(path), asActorBase(c)->attachParent);
    EXPECT_EQ(int(CCharacter::ePhysicsMode_Kinematic), c->physicsMode);
    c->spawn(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_EQ(nullptr, asActorBase(c)->attachParent);
    EXPECT_FALSE(path->hasFollower(asActor(c)));
    EXPECT_EQ(nullptr, c->followedSpline);
    EXPECT_EQ(int(CCharacter::ePhysicsMode_Motor), c->physicsMode);
    EXPECT_FALSE(BodyIsLocked(c->body));
    EXPECT_EQ(eCharacterControl_AI, c->processControlOverride(0.05f));
    // It can take the path again.
    ASSERT_TRUE(c->setFollowSplineInfo(info, true));
    EXPECT_TRUE(path->hasFollower(asActor(c)));
    SScriptWalkInfo none;
    EXPECT_TRUE(c->setFollowSplineInfo(none, false));
    EXPECT_FALSE(path->hasFollower(asActor(c)));
    EXPECT_EQ(nullptr, asActorBase(c)->attachParent);
    deleteActor(path);
}

// Spawned among two others it overlaps: it passes through both; each
// drops from its list once apart (or gone), and then they collide again.
TEST_F(CharacterScenario, ASpawnAmongOthersPassesThroughEachUntilApartOrGone)
{
    loadLevel(character_world::flatFloor());
    CMortalCharacter* a = mortal(CVector(0, 0, 0));
    CMortalCharacter* b = mortal(CVector(-1.2f, 0, 0.5f));
    CMortalCharacter* c = mortal(CVector(0.5f, 0, 1.8f));
    CMortalCharacter* far = mortal(CVector(0, 0, -12));
    ASSERT_TRUE(a && b && c && far);
    a->spawn(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    a->setPhysicsMode(CCharacter::ePhysicsMode_Kinematic);
    ASSERT_EQ(2, a->ignoredCount);
    EXPECT_FALSE(a->shouldCollideWithCharacter(b));
    EXPECT_FALSE(c->shouldCollideWithCharacter(a));
    EXPECT_TRUE(a->shouldCollideWithCharacter(far));
    // c goes away while still listed.
    destroyCharacter(c);
    frame(a);
    ASSERT_EQ(1, a->ignoredCount);
    EXPECT_EQ(b, a->ignoredCharacters[0]);
    // a walks +x through b's reach and away: 0.3 feet a frame.
    int frames = 0;
    while (a->ignoredCount > 0 && frames < 40) {
        a->processAutonomy(1.0f / 20.0f);
        a->animDisplacement = CVector(0.3f, 0, 0);
        a->process(1.0f / 20.0f);
        ++frames;
    }
    EXPECT_EQ(0, a->ignoredCount);
    // Apart means more than 1 + 0.75 + 0.75 feet on the ground; the list is
    // checked before the frame's move, so one more step is taken after.
    const float apart = std::sqrt((a->pos.x + 1.2f) * (a->pos.x + 1.2f) + 0.25f);
    EXPECT_GT(apart, 2.5f + 0.3f);
    EXPECT_LT(apart, 2.5f + 0.61f);
    EXPECT_TRUE(a->shouldCollideWithCharacter(b));
    // Walking back now stops at b's capsule.
    for (int i = 0; i < 20; ++i) {
        a->processAutonomy(1.0f / 20.0f);
        a->animDisplacement = CVector(-0.3f, 0, 0);
        a->process(1.0f / 20.0f);
    }
    const float gap = std::sqrt((a->pos.x + 1.2f) * (a->pos.x + 1.2f) + 0.25f);
    EXPECT_GT(gap, 1.5f - 0.05f);
    EXPECT_NEAR(0.0f, a->pos.y, 0.011f);
}

}  // namespace charscenario
