// The character's body and physics modes: the shape check and the capsule
// that becomes a cylinder, the body, motors and geoms it builds, the mode
// changes, the body and the actor kept in step (and a body gone out of
// range refused), the motor-driven move, and the answers to other actors'
// queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engine/actors/conbelt.h"
#include "engine/actors/platform.h"
#include "engine/collide/collision_info.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/contact_material.h"
#include "engine/physics/body.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_types.h"
#include "engine/platform/gtfo.h"
#include "game/actors/character_view_hooks.h"
#include "tests/game/actors/character_fixture.h"

namespace {

// Runs characters against a live physics world and reads back what the body, geoms and motors hold
// afterwards. Most tests load a flat floor, build a character with its feet at a chosen point and
// then call one entry point, such as a mode change, a move, a contact callback or a collision
// query. Two coordinate frames recur: the actor's position is at its feet, while its body sits at
// the centre of gravity, half the height above. For the 6 ft character that means body y is actor
// y plus 3, and many expected numbers rest on that offset. Data flows from the move into motor
// targets, through the physics step into the body, and from the body back to the actor. Contact
// callbacks feed a ground velocity that the next move takes up.
class CharacterBody : public CharacterWorldTest {};

// The feet are placed at (2, 0, 3) and the centre of gravity is (0, 3, 0), so the body must be at
// (2, 3, 3). The upright cylinder geom exists but has no collide bits, so it starts out colliding
// with nothing.
TEST_F(CharacterBody, ABodyWithTwoMotorsAndThreeGeomsStandsAtTheCentreOfGravity)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* c = makeCharacter(CVector(2, 0, 3), CCharacter::ePhysicsMode_Motor);
    ASSERT_NE(nullptr, c);
    ASSERT_NE(nullptr, c->body);
    EXPECT_NE(nullptr, c->linearMotor);
    EXPECT_NE(nullptr, c->angularMotor);
    EXPECT_NE(nullptr, c->mainGeom);
    EXPECT_NE(nullptr, c->shortCylinderGeom);
    EXPECT_NE(nullptr, c->cylinderGeom);
    EXPECT_EQ(nullptr, c->spareGeom);
    EXPECT_EQ(CVector(0, 3, 0), c->centerOfGravity);
    const float* p = BodyGetPosition(c->body);
    EXPECT_FLOAT_EQ(2, p[0]);
    EXPECT_FLOAT_EQ(3, p[1]);
    EXPECT_FLOAT_EQ(3, p[2]);
    EXPECT_EQ(eGeomClass_Capsule, GeomGetClass(c->mainGeom));
    EXPECT_EQ(kCharacterMainCollide, GeomGetCollideBits(c->mainGeom));
    EXPECT_EQ(kCharacterShortCylinderCollide, GeomGetCollideBits(c->shortCylinderGeom));
    EXPECT_EQ(0u, GeomGetCollideBits(c->cylinderGeom));
    EXPECT_EQ(kCharacterMaterial, GeomGetMaterial(c->mainGeom));
}

// A character set up but not in the physics world's keeping (no level).
class CShapeCharacter : public CFixtureCharacter {};

// A size passes when radius and height are finite and at least a quarter foot, or when the height
// is the special no-height value. A capsule that passes but is barely taller than its own diameter
// turns into a cylinder.
TEST_F(CharacterBody, TheShapeCheckRefusesSmallOrBadSizesAndShortCapsulesBecomeCylinders)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The rows sit on both sides of each limit. With radius 1 the two end caps alone take up 2 ft,
    // and the change of shape falls between 2.04 and 2.05. At the low end 0.25 is accepted and
    // 0.24 is not. A refused size leaves the shape as it was, which is why the bad rows still
    // expect a capsule, even the one with height 0.24.
    const struct {
        float radius, height;
        bool ok;
        int shape;
    } cases[] = {
        {1.0f, 6.0f, true, eCharacterShape_Capsule},
        {1.0f, 2.05f, true, eCharacterShape_Capsule},
        {1.0f, 2.04f, true, eCharacterShape_Cylinder},
        {0.25f, 0.25f, true, eCharacterShape_Cylinder},
        {1.0f, kCharacterNoHeight, true, eCharacterShape_Cylinder},
        {0.24f, 6.0f, false, eCharacterShape_Capsule},
        {1.0f, 0.24f, false, eCharacterShape_Capsule},
        {1.0f, 0.0f, false, eCharacterShape_Capsule},
        {1.0f, -2.0f, false, eCharacterShape_Capsule},
        {nan, 6.0f, false, eCharacterShape_Capsule},
        {1.0f, nan, false, eCharacterShape_Capsule},
        {inf, 6.0f, false, eCharacterShape_Capsule},
    };
    for (const auto& k : cases) {
        CShapeCharacter c;
        std::snprintf(asActorBase(&c)->name, CActorBase::kNameSize, "shape");
        c.capsuleRadius = k.radius;
        c.capsuleHeight = k.height;
        c.collisionShape = eCharacterShape_Capsule;
        CStrList warnings;
        EXPECT_EQ(k.ok, c.verifyCollisionSetup(warnings)) << k.radius << " " << k.height;
        EXPECT_EQ(k.shape, c.collisionShape) << k.radius << " " << k.height;
        // A refusal adds exactly one warning. Turning a capsule into a cylinder is silent, so
        // those rows expect none.
        EXPECT_EQ(k.ok ? 0 : 1, warnings.count) << k.radius << " " << k.height;
        // A cylinder stays a cylinder.
        c.collisionShape = eCharacterShape_Cylinder;
        // A second list keeps the warnings of this repeat call apart from the count checked above.
        // The sizes are unchanged, so even the tall rows show that the conversion runs one way
        // only, from capsule to cylinder.
        CStrList more;
        c.verifyCollisionSetup(more);
        EXPECT_EQ(eCharacterShape_Cylinder, c.collisionShape);
    }
}

// The shape check has to come before anything is built: when setup returns false the body and main
// geom are still null, and the caller gets the reason in the error string with the actor's name
// and both sizes.
TEST_F(CharacterBody, ABadShapeFailsTheSetUpWithItsMessageAndBuildsNoBody)
{
    CFixtureCharacter* c = new CFixtureCharacter;
    std::snprintf(asActorBase(c)->name, CActorBase::kNameSize, "stubby");
    c->capsuleRadius = 1.0f;
    c->capsuleHeight = 0.1f;
    c->collisionShape = eCharacterShape_Capsule;
    FastString err;
    CStrList warnings;
    EXPECT_FALSE(c->setup(err, warnings));
    EXPECT_STREQ("CCharacter::verifyCollisionSetup - 'stubby' has a bad collision shape (radius 1, height 0.1)",
                 static_cast<const char*>(err));
    EXPECT_EQ(nullptr, c->body);
    EXPECT_EQ(nullptr, c->mainGeom);
    // The test made this character itself with new and its setup failed, so it also deletes it
    // here.
    delete c;
}

TEST_F(CharacterBody, AShortCapsuleIsBuiltAsAnUprightCylinder)
{
    loadLevel(character_world::flatFloor());
    // Radius 1 with height 2 is under the 2.05 limit, so the capsule default is replaced before
    // the geoms are made. The centre is then half of 2, which gives the expected height of 1
    // below.
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0), CCharacter::ePhysicsMode_Motor, 1.0f, 2.0f);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(eCharacterShape_Cylinder, c->collisionShape);
    ASSERT_NE(nullptr, c->mainGeom);
    EXPECT_EQ(eGeomClass_Cylinder, GeomGetClass(c->mainGeom));
    // Upright at the centre of gravity: a cylinder's axis is its y axis.
    const float* R = GeomGetRotation(c->mainGeom);
    // The rotation is stored as rows of four floats, so element 5 is row 1, column 1: how far the
    // geom's own y axis points along the world's y. A value of 1 means no tilt.
    EXPECT_NEAR(1.0f, R[5], 1e-5f);
    EXPECT_NEAR(1.0f, GeomGetPosition(c->mainGeom)[1], 1e-5f);
    // A tall character's capsule (axis z) is turned upright.
    CFixtureCharacter* tall = makeCharacter(CVector(5, 0, 0), CCharacter::ePhysicsMode_Motor);
    ASSERT_NE(nullptr, tall);
    EXPECT_EQ(eGeomClass_Capsule, GeomGetClass(tall->mainGeom));
    const float* T = GeomGetRotation(tall->mainGeom);
    // Element 6 is row 1, column 2, the world y part of the geom's z axis. The absolute value
    // accepts a quarter turn either way, since a capsule looks the same with its ends exchanged.
    EXPECT_NEAR(1.0f, std::fabs(T[6]), 1e-5f);
    EXPECT_NEAR(3.0f, GeomGetPosition(tall->mainGeom)[1], 1e-5f);
    // The short cylinder is raised a third of a foot.
    EXPECT_NEAR(3.0f + 1.0f / 3.0f, GeomGetPosition(tall->shortCylinderGeom)[1], 1e-5f);
}

// Kinematic locks the body and detaches both motors, free unlocks it and leaves them detached, and
// motor unlocks it and attaches them. The mode alone decides the result, whatever mode came
// before.
TEST_F(CharacterBody, PhysicsModesLockTheBodyAndAttachOrDetachTheMotors)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0), CCharacter::ePhysicsMode_Motor);
    ASSERT_NE(nullptr, c);
    // Starting from the motor mode, this order passes through all six changes between two
    // different modes: motor to kinematic, kinematic to free, free to motor, motor to free, free
    // to kinematic, and kinematic to motor.
    const struct {
        int mode;
        bool locked, motorsOn;
    } steps[] = {
        {CCharacter::ePhysicsMode_Kinematic, true, false}, {CCharacter::ePhysicsMode_Free, false, false},
        {CCharacter::ePhysicsMode_Motor, false, true},     {CCharacter::ePhysicsMode_Free, false, false},
        {CCharacter::ePhysicsMode_Kinematic, true, false}, {CCharacter::ePhysicsMode_Motor, false, true},
    };
    for (const auto& s : steps) {
        c->setPhysicsMode(s.mode);
        EXPECT_EQ(s.mode, c->physicsMode);
        EXPECT_EQ(s.locked, BodyIsLocked(c->body) != 0) << s.mode;
        EXPECT_EQ(s.locked, c->bodyLocked) << s.mode;
        // A detached joint reports a null body, so this one comparison covers both the attached
        // and the detached case.
        EXPECT_EQ(s.motorsOn ? c->body : nullptr, JointGetBody(c->linearMotor, 0)) << s.mode;
        EXPECT_EQ(s.motorsOn ? c->body : nullptr, JointGetBody(c->angularMotor, 0)) << s.mode;
    }
}

// The early return matters to callers that ask for the same mode repeatedly: locks and joints set
// by hand survive such a call, and only a real change of mode rebuilds them.
TEST_F(CharacterBody, SettingTheCurrentModeChangesNothing)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0), CCharacter::ePhysicsMode_Kinematic);
    ASSERT_NE(nullptr, c);
    // Someone attaches a motor behind the mode's back; asking for the same
    // mode leaves it attached and the body as it is.
    JointAttach(c->linearMotor, c->body, nullptr);
    BodyLock(c->body);
    c->setPhysicsMode(CCharacter::ePhysicsMode_Kinematic);
    EXPECT_EQ(c->body, JointGetBody(c->linearMotor, 0));
    EXPECT_EQ(nullptr, JointGetBody(c->angularMotor, 0));
    c->setPhysicsMode(CCharacter::ePhysicsMode_Motor);
    // Entering the motor mode has just unlocked the body. Locking it by hand makes a state the
    // mode would not choose, so if the second request did any work the lock would be gone.
    BodyLock(c->body);
    c->setPhysicsMode(CCharacter::ePhysicsMode_Motor);
    EXPECT_NE(0, BodyIsLocked(c->body));
}

// Outside the kinematic mode simUpdate copies the body's place to the actor, less the centre of
// gravity: a body at (4, 3.5, -2) puts the feet at (4, 0.5, -2).
TEST_F(CharacterBody, TheActorFollowsItsBodyAndABodyOutOfRangeIsRefused)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* c = makeCharacter(CVector(1, 0, 2), CCharacter::ePhysicsMode_Free);
    ASSERT_NE(nullptr, c);
    BodySetPosition(c->body, 4, 3.5f, -2);
    c->simUpdate();
    EXPECT_EQ(CVector(4, 0.5f, -2), c->pos);
    // In the kinematic mode the body follows the actor, not the other way.
    c->setPhysicsMode(CCharacter::ePhysicsMode_Kinematic);
    BodySetPosition(c->body, 9, 3, 9);
    c->simUpdate();
    EXPECT_EQ(CVector(4, 0.5f, -2), c->pos);
    c->setPhysicsMode(CCharacter::ePhysicsMode_Free);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One value is too large in x, one too low in y and one is not a number in z, so each axis is
    // tested. A NaN fails every ordered comparison, so a range test written only as "too big or
    // too small" would let it through.
    const CVector bad[] = {CVector(40000, 3, 0), CVector(0, -32770, 0), CVector(0, 3, nan)};
    for (const CVector& b : bad) {
        // Emptied on each pass because exactly one warning is expected for each refused place.
        warningsSeen().clear();
        BodySetPosition(c->body, b.x, b.y, b.z);
        // Gives the body some speed, so that the zero checked below shows the refusal stopped it
        // and did not merely move it back.
        BodySetLinearVel(c->body, 5, 0, 0);
        c->simUpdate();
        EXPECT_EQ(CVector(4, 0.5f, -2), c->pos);
        // The body is put back at the actor's last good place, at rest.
        const float* p = BodyGetPosition(c->body);
        EXPECT_FLOAT_EQ(4.0f, p[0]);
        EXPECT_FLOAT_EQ(3.5f, p[1]);
        EXPECT_FLOAT_EQ(-2.0f, p[2]);
        EXPECT_FLOAT_EQ(0.0f, BodyGetLinearVel(c->body)[0]);
        ASSERT_EQ(1u, warningsSeen().size());
        EXPECT_EQ(0u, warningsSeen()[0].find(
                          "GENERAL: \n**WARNING**\nActor walker1 tried to move to invalid position lastPos was 4, 0.5, -2"))
            << warningsSeen()[0];
    }
    // On the edge of the range is still a place.
    BodySetPosition(c->body, 32767, 3, 0);
    c->simUpdate();
    EXPECT_EQ(CVector(32767, 0, 0), c->pos);
}

// A body in the free mode falls under gravity, and the physics step itself brings the actor along;
// no call to simUpdate is made here.
TEST_F(CharacterBody, APhysicsStepMovesTheActorWithItsBody)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* c = makeCharacter(CVector(0, 10, 0), CCharacter::ePhysicsMode_Free);
    ASSERT_NE(nullptr, c);
    // The physics step skips a disabled body, so it is woken before the fall.
    BodyEnable(c->body);
    for (int i = 0; i < 10; ++i)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    EXPECT_LT(c->pos.y, 9.0f);
    const float* p = BodyGetPosition(c->body);
    // The actor must match the body after its last step, not the one before, so the 3 ft offset is
    // checked against the body's present place.
    EXPECT_FLOAT_EQ(p[1] - 3.0f, c->pos.y);
}

// The cached floor height stays good only while the character is over the same spot and has not
// risen far. A move clears the linear motor's targets and a turn clears the angular motor's.
TEST_F(CharacterBody, MovingOrTurningTheActorStopsTheMotorsAndForgetsTheFloor)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0), CCharacter::ePhysicsMode_Kinematic);
    ASSERT_NE(nullptr, c);
    auto* lm = static_cast<dxJointLMotor*>(c->linearMotor);
    auto* am = static_cast<dxJointAMotor*>(c->angularMotor);
    // Any sideways shift drops the cached floor, even 0.01 ft in x or z. Straight up or down it is
    // kept for 4.9 and for -0.1 but dropped for 6.
    const struct {
        CVector to;
        bool floorKept;
    } cases[] = {
        {CVector(0, 4.9f, 0), true}, {CVector(0, -0.1f, 0), true}, {CVector(0, 6, 0), false},
        {CVector(0.01f, 0, 0), false}, {CVector(0, 0, -0.01f), false},
    };
    for (const auto& k : cases) {
        const CVector home(0, 0, 0);
        // Each case starts again from the origin and asks for the floor height, which fills the
        // cache. Otherwise a floor already forgotten by an earlier case would pass for one
        // forgotten by this one.
        c->setPos(&home, nullptr);
        c->getFloorHeight();
        ASSERT_NE(kCharacterFloorUnknown, c->floorHeight);
        // The targets are set to something other than zero first, so the zeros afterwards must
        // come from setPos.
        for (auto& m : lm->limitMotors)
            m.velocity = 3;
        c->setPos(&k.to, nullptr);
        EXPECT_EQ(k.floorKept, c->floorHeight != kCharacterFloorUnknown) << k.to.x << " " << k.to.y << " " << k.to.z;
        for (auto& m : lm->limitMotors)
            EXPECT_EQ(0.0f, m.velocity);
        // The kinematic body is carried with the actor.
        EXPECT_FLOAT_EQ(k.to.y + 3.0f, BodyGetPosition(c->body)[1]);
    }
    for (auto& m : am->limitMotors)
        m.velocity = 3;
    CMatrix turn;
    turn.genMatrix(CEulerAngles(0, 1.0f, 0));
    // A null position means turn only, and the null matrix in the calls above means move only.
    c->setPos(nullptr, &turn);
    for (auto& m : am->limitMotors)
        EXPECT_EQ(0.0f, m.velocity);
}

// Here collisionDetection moves nothing itself. It writes the move as a target velocity, the step
// times the impulse scalar, with a force limit per axis, and wakes the body; the position changes
// only in a later physics step.
TEST_F(CharacterBody, OutsideTheKinematicModeTheMoveDrivesTheLinearMotor)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* hero = makeCharacter(CVector(0, 0, 0), CCharacter::ePhysicsMode_Motor);
    CFixtureCharacter* other = makeCharacter(CVector(10, 0, 0), CCharacter::ePhysicsMode_Motor);
    ASSERT_TRUE(hero && other);
    // Being in the hero list is what selects the hero's force limit; the second character is left
    // out of it and gets the fixed one.
    gHeroList[0] = hero;
    gHeroCount = 1;
    const float s = gPhysics->getImpulseScalar2();
    const float mass = CPhysics::convertLbsToMass(kCharacterWeightLbs);

    // The hero: speed-following force limit, at least 4 ft/s.
    hero->groundVelocity = CVector(0, 0, 0.25f);
    CVector slow(0.01f, 0, 0);
    const CVector before = hero->pos;
    hero->collisionDetection(slow);
    EXPECT_EQ(before, hero->pos);
    auto* lm = static_cast<dxJointLMotor*>(hero->linearMotor);
    EXPECT_FLOAT_EQ(0.01f * s, lm->limitMotors[0].velocity);
    EXPECT_FLOAT_EQ(0.25f, lm->limitMotors[2].velocity);
    EXPECT_EQ(CVector(0, 0, 0), hero->groundVelocity);
    // The limit is the larger of the speed and 4, divided by the scalar. A crawl gets 4 / s, and
    // the move of 20 / s below, a speed of 20, gets 20 / s. The vertical axis has a limit of zero
    // when there is no vertical move, which leaves gravity free to act.
    EXPECT_FLOAT_EQ(4.0f / s, lm->limitMotors[0].maxForce);
    EXPECT_FLOAT_EQ(4.0f / s, lm->limitMotors[2].maxForce);
    EXPECT_FLOAT_EQ(0.0f, lm->limitMotors[1].maxForce);
    EXPECT_NE(0, BodyIsEnabled(hero->body));

    CVector fast(20.0f / s, 0, 0);
    hero->collisionDetection(fast);
    EXPECT_FLOAT_EQ(20.0f / s, lm->limitMotors[0].maxForce);

    // Anyone else: a fixed limit.
    CVector walkOn(0.01f, 0, 0);
    other->collisionDetection(walkOn);
    auto* olm = static_cast<dxJointLMotor*>(other->linearMotor);
    EXPECT_FLOAT_EQ((5.0f / mass) / s, olm->limitMotors[0].maxForce);

    // A vertical move drives the vertical axis with the same limit.
    CVector up(0, 1.0f, 0);
    other->collisionDetection(up);
    EXPECT_FLOAT_EQ((5.0f / mass) / s, olm->limitMotors[1].maxForce);
}

// The purpose of a query decides whether the character answers at all, before its shape matters.
// Purposes 2, 5 and 7 hit it alive or dead; 0, 3 and 8 only alive; 1, 4, 10 and 12 not in either
// state.
TEST_F(CharacterBody, PurposesFourAndTheOthersItNeverAnswersNeverHit)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c);
    const struct {
        int purpose;
        bool aliveHits, deadHits;
    } cases[] = {
        {0, true, false}, {1, false, false}, {2, true, true},   {3, true, false},  {4, false, false},
        {5, true, true},  {7, true, true},   {8, true, false},  {10, false, false}, {12, false, false},
    };
    for (int dead = 0; dead < 2; ++dead) {
        c->deadState = dead ? 2 : 0;
        for (const auto& k : cases) {
            // A sphere swept through the middle of the character.
            CCollisionInfo q;
            q.purpose = k.purpose;
            // The path runs from x -5 to x 5 at the height of the body's centre, so a miss can
            // only come from the purpose or the dead state.
            q.setupMovingSphere(CVector(-5, 3, 0), 0.5f, CVector(10, 0, 0));
            EXPECT_EQ(dead ? k.deadHits : k.aliveHits, c->collideWithMe(q)) << k.purpose << " dead " << dead;
        }
    }
}

TEST_F(CharacterBody, SweptShapesMeetTheCapsuleOrTheCylinder)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* capsule = makeCharacter(CVector(0, 0, 0));
    CFixtureCharacter* cylinder = makeCharacter(CVector(0, 0, 20), CCharacter::ePhysicsMode_Kinematic, 1.0f, 2.0f);
    ASSERT_TRUE(capsule && cylinder);
    ASSERT_EQ(eCharacterShape_Cylinder, cylinder->collisionShape);
    // The misses pass just outside. The sphere's radius is 0.5, so at y 6.6 its underside is at
    // 6.1, over the 6 ft capsule, and at 2.6 it is at 2.1, over the 2 ft cylinder. Sideways, 1.6
    // is more than the two radii together, 1 + 0.5. The characters stand 20 ft apart, so neither
    // gets into the other's cases.
    const struct {
        CFixtureCharacter* who;
        CVector from;
        bool hits;
    } cases[] = {
        {capsule, CVector(-5, 3, 0), true},
        {capsule, CVector(-5, 6.6f, 0), false},
        {capsule, CVector(-5, 3, 1.6f), false},
        {cylinder, CVector(-5, 1, 20), true},
        {cylinder, CVector(-5, 2.6f, 20), false},
        {cylinder, CVector(-5, 1, 21.6f), false},
    };
    for (const auto& k : cases) {
        CCollisionInfo q;
        q.setupMovingSphere(k.from, 0.5f, CVector(10, 0, 0));
        EXPECT_EQ(k.hits, k.who->collideWithMe(q)) << k.from.y;
    }
}

// A contact group as the physics step hands it to the main geom's callback:
// the group record, then its contact joints, in one block.
struct SCharacterContactBlock {
    // Room for the header and four contact joints, zeroed so that fields not set here read as
    // zero, and aligned to 16 because the bytes are used as those structures.
    alignas(16) unsigned char bytes[kContactJointBlockHeaderSize + 4 * sizeof(dxJointContact)] = {};
    dxJointContactGroup* group()
    {
        // The group has to be the one inside this block, because the joints are found from the
        // group's own address.
        return &reinterpret_cast<SContactJointBlockHeader*>(bytes)->group;
    }
    // Fills in only what these tests need: the two geoms, the count and the normals. Pass at most
    // four normals, the number the block holds. The order of the geoms matters, since the normal's
    // sign is read according to which one is the character's.
    void set(dxGeom* g1, dxGeom* g2, std::initializer_list<CVector> normals)
    {
        group()->geom1 = g1;
        group()->geom2 = g2;
        group()->count = int32_t(normals.size());
        dxJointContact* joints = contactGroupJoints(group());
        int i = 0;
        for (const CVector& n : normals) {
            joints[i].contact.geom.normal[0] = n.x;
            joints[i].contact.geom.normal[1] = n.y;
            joints[i].contact.geom.normal[2] = n.z;
            ++i;
        }
    }
};

// The callback turns the belt's direction and speed into a ground velocity, but only if the belt
// is enabled and the contact pushes the character up. The contact timer is stopped and reset in
// every row, even where the belt gives nothing.
TEST_F(CharacterBody, AConveyorUnderfootGivesTheGroundVelocityOfItsDirection)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0), CCharacter::ePhysicsMode_Motor);
    ASSERT_NE(nullptr, c);
    CConbelt belt;
    belt.createStatus = kCreateStatusEnabled;
    belt.movementSpeed = 2.5f;
    dxGeom* beltGeom = CreateBox(gPhysics->mainSpace, 4, 1, 4);
    GeomSetMaterial(beltGeom, eGeomMaterial_Conveyor);
    // The callback starts from a geom, so the belt must be reachable through it, and the conveyor
    // material marks the geom as one.
    GeomSetActor(beltGeom, &belt);
    const struct {
        int direction;
        CVector normal;
        bool swapped;
        bool enabled;
        CVector ground;
    } cases[] = {
        {eConbelt_PlusZ, CVector(0, 1, 0), false, true, CVector(0, 0, 2.5f)},
        {eConbelt_MinusZ, CVector(0, 1, 0), false, true, CVector(0, 0, -2.5f)},
        {eConbelt_MinusX, CVector(0, 1, 0), false, true, CVector(-2.5f, 0, 0)},
        {eConbelt_PlusX, CVector(0, 1, 0), false, true, CVector(2.5f, 0, 0)},
        // The belt first: the normals' sign is turned.
        {eConbelt_PlusX, CVector(0, -1, 0), true, true, CVector(2.5f, 0, 0)},
        {eConbelt_None, CVector(0, 1, 0), false, true, CVector(0, 0, 0)},
        // Against its side, or switched off: nothing.
        {eConbelt_PlusX, CVector(1, 0, 0), false, true, CVector(0, 0, 0)},
        {eConbelt_PlusX, CVector(0, 1, 0), false, false, CVector(0, 0, 0)},
    };
    for (const auto& k : cases) {
        belt.currentDirection = k.direction;
        belt.createStatus = k.enabled ? kCreateStatusEnabled : kCreateStatusDisabled;
        // Ground velocity and timer are set afresh on each pass; a value left by the row before
        // could otherwise hide a row that ought to give zero.
        c->groundVelocity.zero();
        c->contactTimer = 3;
        c->contactTimerRunning = true;
        SCharacterContactBlock block;
        if (k.swapped)
            block.set(beltGeom, c->mainGeom, {k.normal});
        else
            block.set(c->mainGeom, beltGeom, {k.normal});
        CCharacter::notifyContactFunc(c, block.group());
        EXPECT_EQ(k.ground, c->groundVelocity) << k.direction << " " << k.swapped;
        EXPECT_EQ(0.0f, c->contactTimer);
        EXPECT_FALSE(c->contactTimerRunning);
    }
    // The geom lives in the shared space and points at a belt on this function's stack, so it must
    // go before the belt does.
    GeomDestroy(beltGeom);
}

// A contact counts as underfoot when its normal points up steeply enough: a y part of 0.6 is
// enough and 0.4 is not. One such contact in the group suffices, even after a sideways one, and a
// normal pointing down does not count.
TEST_F(CharacterBody, AContactFromBelowMarksTheWorldOrAnotherObjectAsTouched)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0), CCharacter::ePhysicsMode_Motor);
    ASSERT_NE(nullptr, c);
    dxGeom* box = CreateBox(gPhysics->mainSpace, 1, 1, 1);
    const struct {
        std::initializer_list<CVector> normals;
        bool touching;
    } cases[] = {
        {{CVector(0, 0.6f, 0.8f)}, true},
        {{CVector(0, 0.4f, 0.9f)}, false},
        {{CVector(1, 0, 0), CVector(0, 1, 0)}, true},
        {{CVector(0, -1, 0)}, false},
    };
    for (const auto& k : cases) {
        c->touchingWorld = c->touchingOther = false;
        SCharacterContactBlock block;
        block.set(c->mainGeom, box, k.normals);
        c->processNotifyContactCallBack(block.group());
        EXPECT_EQ(k.touching, c->touchingOther);
        EXPECT_FALSE(c->touchingWorld);
    }
    GeomDestroy(box);
}

// A turning platform both turns the character and carries it round. The heading change is the turn
// rate times the frame time, 2 x 0.05 = 0.1, which is why the frame time is set first.
TEST_F(CharacterBody, AMovingPlatformGivesItsTurnAndItsPointVelocity)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* c = makeCharacter(CVector(2, 0, 0), CCharacter::ePhysicsMode_Motor);
    ASSERT_NE(nullptr, c);
    CPlatform platform;
    dxBody* deck = BodyCreate(gPhysics->mainWorld);
    BodySetActor(deck, &platform);
    BodySetPosition(deck, 0, -1, 0);
    BodySetLinearVel(deck, 1, 0, 0);
    BodySetAngularVel(deck, 0, 2, 0);
    dxGeom* deckGeom = CreateBox(gPhysics->mainSpace, 8, 1, 8);
    GeomSetBody(deckGeom, deck);
    game->setFrameTime(0.05f);
    SCharacterContactBlock block;
    block.set(c->mainGeom, deckGeom, {CVector(0, 1, 0)});
    c->processNotifyContactCallBack(block.group());
    EXPECT_FLOAT_EQ(0.1f, c->pendingDeltaHeading);
    // v + w x r with r = (2, 1, 0): (1, 0, 0) + (0, 2, 0) x (2, 1, 0).
    EXPECT_NEAR(1.0f, c->groundVelocity.x, 1e-5f);
    EXPECT_NEAR(0.0f, c->groundVelocity.y, 1e-5f);
    // The cross product contributes -(2 x 2) = -4 in z, from the turn rate and the 2 ft distance
    // in x. The deck's own velocity supplies the 1 in x.
    EXPECT_NEAR(-4.0f, c->groundVelocity.z, 1e-5f);
    EXPECT_TRUE(c->touchingOther);
    GeomDestroy(deckGeom);
    BodyDestroy(deck);
}

// Kept outside the test because the hook is a lambda without captures, so it can report only
// through globals.
int gViewResets = 0;
CGameView* gViewReset = nullptr;

// A warp is a jump, not motion: the last pose is set to the new one and all velocities are
// cleared, so nothing afterwards treats the distance as travelled.
TEST_F(CharacterBody, AWarpMovesBodyAndLastPoseAndResetsTheFollowingView)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0), CCharacter::ePhysicsMode_Motor);
    ASSERT_NE(nullptr, c);
    // The hooks are global, so the old set is kept and put back at the end for the tests that
    // follow.
    const SCharacterViewHooks saved = gCharacterViewHooks;
    gCharacterViewHooks.resetCamera = [](CGameView* view) {
        ++gViewResets;
        gViewReset = view;
    };
    gViewResets = 0;
    int viewStandIn = 0;
    // Only the address matters. The hook records the pointer and the test compares it; neither
    // reads through it.
    c->gameView = reinterpret_cast<CGameView*>(&viewStandIn);
    c->velocity = CVector(0, -5, 0);
    BodySetLinearVel(c->body, 1, 2, 3);
    BodySetAngularVel(c->body, 0, 1, 0);
    CMatrix turn;
    turn.genMatrix(CEulerAngles(0, 0.5f, 0));
    c->warpTo(CVector(7, 1, -2), turn);
    EXPECT_EQ(CVector(7, 1, -2), c->pos);
    EXPECT_EQ(CVector(7, 1, -2), c->lastPos);
    EXPECT_NEAR(0.5f, c->lastOrient.heading, 1e-5f);
    EXPECT_EQ(CVector(0, 0, 0), c->velocity);
    EXPECT_EQ(1, gViewResets);
    EXPECT_EQ(c->gameView, gViewReset);
    const float* p = BodyGetPosition(c->body);
    EXPECT_FLOAT_EQ(7, p[0]);
    EXPECT_FLOAT_EQ(4, p[1]);
    EXPECT_FLOAT_EQ(-2, p[2]);
    EXPECT_FLOAT_EQ(0, BodyGetLinearVel(c->body)[2]);
    EXPECT_FLOAT_EQ(0, BodyGetAngularVel(c->body)[1]);
    // Without a view nothing is reset.
    c->gameView = nullptr;
    c->warpTo(CVector(0, 0, 0), turn);
    EXPECT_EQ(1, gViewResets);
    gCharacterViewHooks = saved;
}

// Refusing means setting every axis's target to zero, not just the bad one, and giving one warning
// with the actor's name.
TEST_F(CharacterBody, InTheMotorModeANaNOrInfiniteMoveIsRefusedAndTheBodyStands)
{
    // A bad move must not reach the physics world as a motor target: the
    // character stands where it is and says why.
    loadLevel(character_world::flatFloor());
    // Without gravity, nothing but the motor should move the body during the step.
    gPhysics->setGravity(CVector(0, 0, 0));
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0), CCharacter::ePhysicsMode_Motor);
    ASSERT_NE(nullptr, c);
    auto* lm = static_cast<dxJointLMotor*>(c->linearMotor);
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const CVector bad[] = {CVector(nan, 0, 0), CVector(0, nan, 0), CVector(0, 0, -inf)};
    for (const CVector& b : bad) {
        CVector walk(0.2f, 0, 0);
        // A good move first leaves a nonzero target in x. If the bad move were merely ignored,
        // that old target would remain and the body would keep walking. The warnings are cleared
        // after this call so that only the bad move's is counted.
        c->collisionDetection(walk);
        warningsSeen().clear();
        CVector move = b;
        c->collisionDetection(move);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_TRUE(std::isfinite(lm->limitMotors[axis].velocity)) << axis;
            EXPECT_FLOAT_EQ(0.0f, lm->limitMotors[axis].velocity) << axis;
        }
        ASSERT_EQ(1u, warningsSeen().size());
        EXPECT_EQ("GENERAL: CollisionDetection() is using invalid data for " + std::string(c->name) + "\n",
                  warningsSeen()[0]);
        const CVector before = c->pos;
        // Steps the world with the cleared targets, to show that no NaN or infinity has reached
        // the body and that the actor stays where it was.
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        const float* p = BodyGetPosition(c->body);
        EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
        EXPECT_NEAR(before.x, c->pos.x, 1e-3f);
    }
}

// The whole loop in order: the move sets the motor's target, the physics step drives the body, and
// the actor takes the body's place. The move is given again on each frame, and x must grow on
// every one.
TEST_F(CharacterBody, InTheMotorModeTheActorWalksWithItsDrivenBody)
{
    loadLevel(character_world::flatFloor());
    gPhysics->setGravity(CVector(0, 0, 0));
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0), CCharacter::ePhysicsMode_Motor);
    ASSERT_NE(nullptr, c);
    // As a hero the character has the force limit that follows its speed, not the fixed one.
    gHeroList[0] = c;
    gHeroCount = 1;
    float lastX = c->pos.x;
    for (int frame = 0; frame < 10; ++frame) {
        CVector step(0.2f, 0, 0);
        c->collisionDetection(step);
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        EXPECT_GT(c->pos.x, lastX) << frame;
        lastX = c->pos.x;
        // The actor stands where its body is.
        EXPECT_FLOAT_EQ(BodyGetPosition(c->body)[0], c->pos.x);
    }
    // The move is along x only, so the driven body must not drift sideways.
    EXPECT_NEAR(0.0f, c->pos.z, 1e-4f);
}

}  // namespace
