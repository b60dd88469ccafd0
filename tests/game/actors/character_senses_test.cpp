// A character's senses, talking, damage and death on small levels: seeing
// actors (rooms, the cone, the ray, the one-foot rule) and points, the
// points others use, speaking a line, attacks and physics hits, the dead
// state and the events that carry the character.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/textdb.h"
#include "engine/entity/damage_info.h"
#include "engine/math/math_consts.h"
#include "engine/physics/physics.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "game/actors/scratch_damage.h"
#include "tests/game/actors/character_fixture.h"

namespace character_senses_test {

using namespace character_world;

// A plain actor to be seen: a box of the given size standing on its
// position.
CActor* makeTarget(const CVector& at, float halfWidth = 0.5f, float height = 6.0f)
{
    // The box runs from y = 0 up to the height, so the position is the middle of its underside.
    // The caller owns the actor, and it is in no room until file() puts it there.
    CActor* a = new CActor;
    CActorBase* b = asActorBase(a);
    b->setBoundingBox(CBoundingBox3D(CVector(-halfWidth, 0, -halfWidth), CVector(halfWidth, height, halfWidth)));
    b->setPos(&at, nullptr);
    return a;
}

// The recorded calls of the test events.
struct SEventCall {
    const CActor* who;
    std::string text;
};
std::vector<SEventCall> gSensesEventCalls;

// The frame is read at 0 for the character and at 4 for the destination text, following the
// argument order of the walk-end declaration it is exported under.
void recordCharacterAndName(void* frame)
{
    gSensesEventCalls.push_back({wordToPtr<CActor>(veskoFrameWord(frame, 0)), veskoFrameText(frame, 4)});
}

void recordCharacter(void* frame)
{
    gSensesEventCalls.push_back({wordToPtr<CActor>(veskoFrameWord(frame, 0)), ""});
}

// Fixture for a viewer and the actors it looks at. A test loads its level first, because viewer()
// and target() file what they make into that level's rooms at once.
class CharacterSenses : public CharacterWorldTest {
protected:
    void SetUp() override
    {
        CharacterWorldTest::SetUp();
        // The scratch memory outlives a single test, so it is set up just once and later tests in
        // the same process reuse it.
        if (!gScratchMemory)
            initScratchMemory();
        // The list is global, so calls recorded by an earlier test would otherwise be counted
        // here.
        gSensesEventCalls.clear();
        savedAllowDamage = gCharacterAllowPhysicsCollisionDamage;
    }
    void TearDown() override
    {
        // Targets go before the base class's teardown, while the level they were filed in is still
        // the one the test loaded.
        for (CActor* a : targets)
            delete a;
        targets.clear();
        gCharacterAllowPhysicsCollisionDamage = savedAllowDamage;
        CharacterWorldTest::TearDown();
    }
    CActor* target(const CVector& at, float halfWidth = 0.5f, float height = 6.0f)
    {
        CActor* a = makeTarget(at, halfWidth, height);
        // Recorded for deletion before filing, so a target that finds no room is still released in
        // TearDown.
        targets.push_back(a);
        file(a);
        return a;
    }
    // Files the actor in the level's rooms.
    static void file(CActor* a)
    {
        asActorBase(a)->insertIntoBsp();
        // A fatal assertion returns from this function alone: the test is marked as failed, but
        // target() or viewer() carries on and returns the actor.
        ASSERT_GT(asActorBase(a)->roomCount, 0);
    }
    // The heading is in radians, with 0 facing +z. The character is turned before it is filed, and
    // the null position leaves it standing at the given point.
    CFixtureCharacter* viewer(const CVector& at, float heading)
    {
        CFixtureCharacter* c = makeCharacter(at);
        const CEulerAngles facing(0, heading, 0);
        asActorBase(c)->setPosEulerAngles(nullptr, &facing);
        file(c);
        return c;
    }
    // Sets the status directly. Tests of the dead state, talking and damage need it, because a
    // disabled character counts as dead.
    static void enable(CCharacter* c) { asActorBase(c)->createStatus = kCreateStatusEnabled; }

    std::vector<CActor*> targets;
    // The switch is a global that the physics test changes, so its value is kept here and put back
    // in TearDown.
    bool savedAllowDamage = false;
};

TEST_F(CharacterSenses, TheEyeIsFiveAndAHalfFeetUpWithoutAHeadBone)
{
    loadLevel(flatFloor());
    CFixtureCharacter* c = viewer(CVector(2, 0, 3), kPi / 2);
    const CVector eye = c->getEyeWPos();
    EXPECT_NEAR(2.0f, eye.x, 1e-5f);
    EXPECT_NEAR(5.5f, eye.y, 1e-5f);
    EXPECT_NEAR(3.0f, eye.z, 1e-5f);
    // Without a model the look-at point is the box's world centre.
    EXPECT_EQ(asActorBase(c)->getBoundsCenter(), c->getLookAtPoint());
}

TEST_F(CharacterSenses, SightTakesTheConeAndAClearRay)
{
    // The viewer stands at the origin facing +z; a wall stands at x = 5.
    loadLevel(floorAndWall(5.0f));
    // The angle is measured to either side of straight ahead, not across the whole cone. The
    // target at (-4, 0, 4) lies 45 degrees off +z and is seen at 46; a full width of 46 would
    // reach just 23 degrees each way. At 90 the front half is covered, and 360 takes in what lies
    // behind.
    CFixtureCharacter* c = viewer(CVector(0, 0, 0), 0.0f);
    const struct {
        CVector at;
        float fov;
        bool seen;
        const char* what;
    } cases[] = {
        {CVector(0, 0, 10), 90, true, "ahead"},
        {CVector(0, 0, -10), 90, false, "behind, outside the cone"},
        {CVector(0, 0, -10), 360, true, "behind, all round and clear"},
        {CVector(0, 0, -10), 1000, true, "behind, more than all round"},
        {CVector(8, 0, 8), 45, false, "beyond the wall, inside the cone"},
        {CVector(8, 0, 8), 360, false, "beyond the wall, all round"},
        {CVector(7, 0, 7), 44, false, "just outside a 44-degree cone"},
        {CVector(-4, 0, 4), 46, true, "just inside a 46-degree cone"},
    };
    // A target stays in the level until TearDown, so later rows run with the earlier ones still
    // standing, three of them on the same spot at (0, 0, -10).
    for (const auto& k : cases)
        EXPECT_EQ(k.seen, c->canSeeActor(target(k.at), k.fov)) << k.what;
    EXPECT_FALSE(c->canSeeActor(nullptr, 360));
}

TEST_F(CharacterSenses, WithinAFootOfTheEyeNoRayIsCast)
{
    // A thin wall at x = 0.25 stands between the eye and a target whose
    // box comes within half a foot of the eye.
    loadLevel(floorAndWall(0.25f));
    CFixtureCharacter* c = viewer(CVector(0, 0, 0), kPi / 2);
    // The eye is at (0, 5.5, 0) and the box spans y = 0 to 6, so its nearest point is level with
    // the eye at x = 0.6 - 0.1 = 0.5. The second target's nearest face is at 1.6 - 0.1 = 1.5,
    // beyond the foot, so the ray is cast and meets the wall.
    EXPECT_TRUE(c->canSeeActor(target(CVector(0.6f, 0, 0), 0.1f), 360));
    // A foot and more away, the wall hides it.
    EXPECT_FALSE(c->canSeeActor(target(CVector(1.6f, 0, 0), 0.1f), 360));
}

TEST_F(CharacterSenses, AnActorHigherUpIsAimedAtByItsTargetPoint)
{
    // Standing higher, the target's centre is what the ray goes to: a wall
    // 4 feet high hides a target beyond it only when the ray to the centre
    // crosses it.
    loadLevel(floorAndWall(5.0f, 4.0f));
    CFixtureCharacter* c = viewer(CVector(0, 0, 0), kPi / 2);
    // The tall target's centre is at y = 0.5 + 3 = 3.5, so the ray from the eye at 5.5 passes x =
    // 5 at y = 4.5, above the wall. The short one's centre is at 0.75, which brings the ray down
    // to 3.125 there, below the wall's top at 4.
    EXPECT_TRUE(c->canSeeActor(target(CVector(10, 0.5f, 0), 0.5f, 6.0f), 360));
    EXPECT_FALSE(c->canSeeActor(target(CVector(10, 0.5f, 0), 0.5f, 0.5f), 360));
}

TEST_F(CharacterSenses, ActorsInRoomsThatCannotBeSeenAreNotSeen)
{
    world_test::SRoomGeometry near = flatFloor();
    world_test::SRoomGeometry far = emptyRoom();
    // The second room begins at the plane x = kHalfSide, where the first one ends, and is as wide
    // as the first.
    far.bounds = CBoundingBox3D(CVector(kHalfSide, -kDepth, -kHalfSide), CVector(3 * kHalfSide, kTop, kHalfSide));
    HostVector<world_test::SRoomGeometry> rooms;
    rooms.push_back(near);
    rooms.push_back(far);
    loadLevel(rooms);
    CFixtureCharacter* c = viewer(CVector(30, 0, 0), kPi / 2);
    CActor* inside = target(CVector(35, 0, 0));
    CActor* beyond = target(CVector(50, 0, 0));
    EXPECT_TRUE(c->canSeeActor(inside, 360));
    // Guards the last check: if both stood in the same first room, a refusal would say nothing
    // about rooms. At 360 degrees the cone plays no part either.
    ASSERT_NE(asActorBase(beyond)->rooms[0], asActorBase(c)->rooms[0]);
    EXPECT_FALSE(c->canSeeActor(beyond, 360));
}

TEST_F(CharacterSenses, APointIsSeenUnlessGeometryStandsMoreThanSixTenthsShortOfIt)
{
    // The points are at eye height, so the ray is level and x is the distance. The wall at 10
    // stops it 0.5 short of 10.5 and 0.59 short of 10.59, both within the tolerance, but 0.7 short
    // of 10.7.
    loadLevel(floorAndWall(10.0f));
    CFixtureCharacter* c = viewer(CVector(0, 0, 0), kPi / 2);
    const struct {
        float x;
        bool seen;
    } cases[] = {{5.0f, true}, {10.5f, true}, {10.59f, true}, {10.7f, false}, {30.0f, false}};
    for (const auto& k : cases)
        EXPECT_EQ(k.seen, c->canSeePoint(CVector(k.x, 5.5f, 0))) << k.x;
    // Behind the character is no different: there is no cone.
    EXPECT_TRUE(c->canSeePoint(CVector(-20, 5.5f, 0)));
}

TEST_F(CharacterSenses, TheDeadStateDecidesFocusAndAimPoints)
{
    loadLevel(flatFloor());
    CFixtureCharacter* c = viewer(CVector(1, 0, 2), 0.0f);
    enable(c);
    // getAimPointList is given no size and returns how many points it wrote, so the array must
    // have room for kMaxAimPoints.
    CVector points[CActorBase::kMaxAimPoints];
    EXPECT_EQ(kCharacterAlive, c->getDeadState());
    // Alive, the focus is eight feet above the position, and the single aim point is a foot above
    // the box's centre. Dead, the focus drops to the box's world centre and there is nothing to
    // aim at.
    EXPECT_EQ(CVector(1, 8, 2), c->getFocusPoint());
    ASSERT_EQ(1, c->getAimPointList(points));
    EXPECT_EQ(asActorBase(c)->getBoundingBox().center() + CVector(0, 1, 0), points[0]);
    EXPECT_STREQ("R_hand", c->getTagNameForAiming(3));

    c->setDeadState(kCharacterDead);
    EXPECT_EQ(kCharacterDead, c->getDeadState());
    EXPECT_EQ(asActorBase(c)->getBoundsCenter(), c->getFocusPoint());
    EXPECT_EQ(0, c->getAimPointList(points));
    // A disabled character counts as dead whatever its state.
    c->setDeadState(kCharacterAlive);
    asActorBase(c)->createStatus = kCreateStatusDisabled;
    EXPECT_EQ(kCharacterDead, c->getDeadState());
    // Being disabled reads as dead but does not by itself ask for a death.
    EXPECT_FALSE(c->shouldIDieNow());
}

TEST_F(CharacterSenses, ALineWithoutASoundLastsAsLongAsItsText)
{
    loadLevel(flatFloor());
    CFixtureCharacter* c = viewer(CVector(0, 0, 0), 0.0f);
    enable(c);
    CDialogDatabaseEntry line;
    line.tag = "HELLO";
    line.text = "Hello there";
    line.sound = 0;
    // A small radius to start from, so that the rise to 250 on talking shows.
    asActorBase(c)->processRadius = 40;
    // One second plus 0.04 for each of the 11 characters, the space included: 1.44 seconds.
    EXPECT_FLOAT_EQ(1.0f + 0.04f * 11, c->startTalking(line));
    EXPECT_FLOAT_EQ(1.0f + 0.04f * 11, c->talkTime);
    EXPECT_EQ(250.0f, asActorBase(c)->processRadius);
    // The character keeps the entry's address, so the entry has to outlive the talking.
    EXPECT_EQ(&line, c->getCurrentDialog());
    EXPECT_FALSE(c->talkingSound.isActive());

    // The dead and the disabled say nothing.
    c->talkTime = 0.5f;
    c->setDeadState(kCharacterDead);
    // A refused line returns 0 and leaves the running talk time alone, which the marker value 0.5
    // shows.
    EXPECT_EQ(0.0f, c->startTalking(HSound(), nullptr));
    EXPECT_EQ(0.5f, c->talkTime);
    c->setDeadState(kCharacterAlive);
    asActorBase(c)->createStatus = kCreateStatusDisabled;
    EXPECT_EQ(0.0f, c->startTalking(HSound(), nullptr));
    EXPECT_EQ(0.5f, c->talkTime);
}

TEST_F(CharacterSenses, AttacksHurtOnceAndNeverFromItselfOrWhileSyncing)
{
    loadLevel(flatFloor());
    CFixtureCharacter* c = viewer(CVector(0, 0, 0), 0.0f);
    CFixtureCharacter* other = viewer(CVector(10, 0, 0), 0.0f);
    enable(c);
    CScratchDamageInfo hitRecord;
    SDamageInfo& hit = *hitRecord;
    hit.strength = 5;
    hit.continuousStrength = 1;
    hit.setWhoFired(other);
    ASSERT_TRUE(c->getHurt(hit));
    // Both strengths count on the first hit, 5 + 1 = 6. getHurt then writes to the caller's
    // record: on the repeat strength is 0, and the continuous 1 alone brings the total to 7.
    EXPECT_EQ(6.0f, c->damageTaken);
    EXPECT_EQ(2.0f, c->damageMemoryTimer);
    // The same attack again: its strength no longer counts, the base's hit
    // handling still runs.
    ASSERT_TRUE(c->getHurt(hit));
    EXPECT_EQ(0.0f, hit.strength);
    EXPECT_EQ(7.0f, c->damageTaken);

    CScratchDamageInfo ownRecord;
    SDamageInfo& own = *ownRecord;
    own.strength = 5;
    own.setWhoFired(c);
    EXPECT_FALSE(c->getHurt(own));
    // The link is set by hand on one side, so that being master or slave is tested separately.
    // This record names no shooter, so the refusal cannot come from the rule about its own
    // attacks.
    c->syncMaster = other;
    CScratchDamageInfo syncedRecord;
    SDamageInfo& whileSynced = *syncedRecord;
    whileSynced.strength = 5;
    EXPECT_FALSE(c->getHurt(whileSynced));
    c->syncMaster = nullptr;
    c->syncSlave = other;
    EXPECT_FALSE(c->getHurt(whileSynced));
    c->syncSlave = nullptr;
    EXPECT_EQ(7.0f, c->damageTaken);
}

TEST_F(CharacterSenses, PhysicsHitsHurtOnlyAboveTenFeetASecond)
{
    loadLevel(flatFloor());
    CFixtureCharacter* c = viewer(CVector(0, 0, 0), 0.0f);
    enable(c);
    ASSERT_NE(nullptr, c->body);
    // The contact lies on the character's -x side, so a normal of -x points out of the character
    // and a velocity of +x closes in on it.
    const CVector contact = asActorBase(c)->pos + CVector(-1, 3, 0);
    auto notify = [&](const CVector& velocity, const CVector& normal) {
        SCollisionNotify n;
        n.result.point = contact;
        n.result.normal = normal;
        n.otherVelocity = velocity;
        n.invEffectiveMass = 0.5f;
        return n;
    };
    SCollisionNotify probe = notify(CVector(0, 0, 0), CVector(-1, 0, 0));
    // Damage is the closing speed above 10 divided by the sum of both inverse effective masses,
    // the character's at this contact and the other's 0.5. At 15 along the normal that is 5 /
    // total; the 40 upwards is ignored.
    const float total = computeInvEffectiveMass(c->body, probe.result) + 0.5f;
    // The character's share depends on the normal, so the contact without one needs its own total.
    const float noNormalTotal = computeInvEffectiveMass(c->body, notify(CVector(), CVector(0, 0, 0)).result) + 0.5f;
    const struct {
        CVector velocity;
        CVector normal;
        float damage;
    } cases[] = {
        {CVector(9, 0, 0), CVector(-1, 0, 0), 0},                 // slower than 10 along the normal
        {CVector(10, 0, 0), CVector(-1, 0, 0), 0},                // exactly 10
        {CVector(15, 40, 0), CVector(-1, 0, 0), 5 / total},       // only the normal's part counts
        {CVector(-15, 0, 0), CVector(-1, 0, 0), 0},               // moving apart
        {CVector(0, -12, 0), CVector(0, 0, 0), 2 / noNormalTotal}, // no normal: the whole speed
    };
    gCharacterAllowPhysicsCollisionDamage = true;
    for (const auto& k : cases) {
        // Damage adds up on the character, so it is cleared before each row.
        c->damageTaken = 0;
        SCollisionNotify n = notify(k.velocity, k.normal);
        EXPECT_EQ(k.damage > 0, c->convertCollisionToDamage(1, &n)) << k.velocity.x << " " << k.velocity.y;
        EXPECT_NEAR(k.damage, c->damageTaken, 1e-4f) << k.velocity.x << " " << k.velocity.y;
    }
    // Several hits add up into one damage.
    c->damageTaken = 0;
    SCollisionNotify two[2] = {notify(CVector(15, 0, 0), CVector(-1, 0, 0)),
                               notify(CVector(20, 0, 0), CVector(-1, 0, 0))};
    EXPECT_TRUE(c->convertCollisionToDamage(2, two));
    // The threshold is taken off each hit before adding: (15 - 10) + (20 - 10) = 15. Taken once
    // off the sum it would be 25.
    EXPECT_NEAR(15 / total, c->damageTaken, 1e-4f);

    // With the developer variable off nothing hurts.
    gCharacterAllowPhysicsCollisionDamage = false;
    c->damageTaken = 0;
    SCollisionNotify fast = notify(CVector(50, 0, 0), CVector(-1, 0, 0));
    EXPECT_FALSE(c->convertCollisionToDamage(1, &fast));
    EXPECT_EQ(0.0f, c->damageTaken);
}

TEST_F(CharacterSenses, EventsCarryTheCharacterAndTheDestination)
{
    char reason[kVeskoErrorBufferSize] = {};
    const char* const kWalkEnd = "void Walker_onWalkEnd(@CCharacter character, String destination)";
    const char* const kDeath = "void Walker_onDeath(@CCharacter character)";
    // The recorder is exported under the same declaration that the event is later given as its
    // data, which is how the call finds it. On failure the reason buffer is printed.
    ASSERT_NE(nullptr, VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Native, kWalkEnd,
                                                      int(ptrToWord(reinterpret_cast<void*>(&recordCharacterAndName))),
                                                      reason))
        << reason;
    ASSERT_NE(nullptr, VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Native, kDeath,
                                                      int(ptrToWord(reinterpret_cast<void*>(&recordCharacter))),
                                                      reason))
        << reason;
    loadLevel(flatFloor());
    CFixtureCharacter* c = viewer(CVector(0, 0, 0), 0.0f);
    c->walkEndEvent.setData(kWalkEnd);
    // The percent sign has to arrive unchanged, so the name must not be treated as a format string
    // on its way to the script call.
    c->callEventCommandPassingThisAndDestName(c->walkEndEvent, "door 100%");
    c->deathEvent.setData(kDeath);
    // Dying fires the death event itself, so its call is recorded second, after the walk end.
    c->dieNow();
    ASSERT_EQ(2u, gSensesEventCalls.size());
    EXPECT_EQ(c, gSensesEventCalls[0].who);
    EXPECT_EQ("door 100%", gSensesEventCalls[0].text);
    EXPECT_EQ(c, gSensesEventCalls[1].who);
    // An event with nothing to call does nothing.
    c->callEventCommandPassingThisAndDestName(c->furtherEvents[0], "nowhere");
    EXPECT_EQ(2u, gSensesEventCalls.size());
}

}  // namespace character_senses_test
