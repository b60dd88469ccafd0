/*
 * Takes a physics object from its definition to its breaking: a crate built in memory is delivered
 * as a package chunk, setup finds it by name and gives the object a body and geoms, and stepped
 * frames move it. The damage tests then follow a hit through the object, which saves up small
 * amounts until their sum passes a threshold and hands the base part one hurt of the total. A
 * recording subclass sits at that hand-over, so a test can tell an absorbed hit from one passed
 * on. The managers are shared by all the tests, so each test starts and stops them around its own
 * object.
 */
#include "game/vadiv/physobj_actor.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/byteorder.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/entity/damage_info.h"
#include "engine/platform/ptrword.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/asset_build_deps.h"
#include "engine/physics/body.h"
#include "engine/physics/debris.h"
#include "engine/physics/physics.h"
#include "engine/physics/physobj_def.h"
#include "engine/physics/sweep_objects.h"
#include "tests/support/phys2b_builder.h"

namespace {

// A 1-foot box of mass 2 with a damage threshold of 10, delivered as a
// package chunk named "Crate".
std::vector<uint8_t> crateFile(float threshold) {
    CPhys2bBuilder b;
    SPhys2bDefinition d;
    d.name = "Crate";
    d.hitPoints = 50.0f;
    d.mass.mass = 2.0f;
    // A cube with 1-foot sides has the inertia m * (1 + 1) / 12 = m / 6 about each axis. The steps
    // of 5 reach entries 0, 5 and 10, the diagonal of a matrix stored in rows of four.
    for (int i = 0; i < 3; ++i) d.mass.inertia[i * 5] = 2.0f / 6.0f;
    d.logicalParts.resize(1);
    SPhys2bCollisionPart box;
    box.type = eGeomType_Box;
    d.collisionParts = {box};
    b.definitions = {d};
    b.properties.resize(1);
    // The threshold belongs to the properties entry, apart from the definition that holds the hit
    // points.
    b.properties[0].damageThreshold = threshold;
    return b.build();
}

// Records every hurt that gets through to the base part.
class CHurtRecorder : public CPhysicsObject {
public:
    // The record is copied before the base part runs, so a test sees it as it arrived.
    bool hurtBase(SDamageInfo& damage) override {
        passed.push_back(damage);
        return CPhysicsObject::hurtBase(damage);
    }
    std::vector<SDamageInfo> passed;
};

class PhysObjActor : public testing::Test {
protected:
    // The hook tables are put back to their defaults first, so nothing a former test installed
    // stays in force. The sweep objects get a quadtree of 200 feet a side around the origin, which
    // covers the fall from y = 10.
    void SetUp() override {
        gPhysicsFileHooks = SPhysicsFileHooks{};
        gPhysicsFileHooks.skipDependencyList = skipAssetBuildDependencyList;
        gChunks.init();
        gSweepObjects->init();
        gSweepObjects->reset();
        gSweepObjects->initQuadtree(CBoundingBox3D(CVector(-100, -100, -100), CVector(100, 100, 100)));
        gPhysicsLevelSetHooks = SPhysicsLevelSetHooks();
        gPhysics->init();
        initScratchMemory();
    }
    void TearDown() override {
        // The object goes first, while the physics that holds its body is still running. Tests
        // that make no object leave the pointer null, which delete accepts.
        delete object;
        resetPhysicsManager();
        gPhysics->killSet();
        gPhysics->kill();
        gSweepObjects->reset();
        gSweepObjects->freeQuadtree();
        gChunks.kill();
        killScratchMemory();
    }
    // Delivers the crate and sets up an object from it at y = 10. The chunk has to be handled
    // before setup, which looks the definition up by the name in physicsFile.
    void make(float threshold = 10.0f) {
        std::vector<uint8_t> bytes = crateFile(threshold);
        CInStreamMemory s(bytes.data(), int(bytes.size()));
        packageHandler_phy2(0, "Crate", s);
        recorder = new CHurtRecorder;
        // Both pointers name the same object. It is deleted once, through object.
        object = recorder;
        object->physicsFile = "Crate";
        object->pos = CVector(0, 10, 0);
        object->rotation.identity();
        ASSERT_TRUE(object->setup(error, warnings)) << static_cast<const char*>(error);
    }
    // Each frame steps the world and then processes the object, so a position read afterwards
    // belongs to the last full step.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
            object->process(kPhysicsFrameTime);
        }
    }

    // A hit of the given amounts as a new attack. Records reach scripts as
    // 32-bit words: they live on the engine's heap, below 4 GB.
    SDamageInfo& hit(float strength, float continuous = 0.0f) {
        // The vector holds pointers, so a reference handed out earlier stays valid when a later
        // hit makes the vector grow.
        hits.emplace_back(new SDamageInfo);
        hits.back()->strength = strength;
        hits.back()->continuousStrength = continuous;
        return *hits.back();
    }
    std::vector<std::unique_ptr<SDamageInfo>> hits;

    // The record reaches the base as it is: same attack, same amounts, not
    // marked handled.
    void expectStraightThrough(SDamageInfo& d) {
        // The recorder may already hold hurts from earlier in the same test, so only the growth by
        // one is checked.
        const size_t before = recorder->passed.size();
        EXPECT_TRUE(object->getHurt(d));
        ASSERT_EQ(recorder->passed.size(), before + 1);
        const SDamageInfo& got = recorder->passed.back();
        EXPECT_EQ(got.attackId, d.attackId);
        EXPECT_EQ(got.strength, d.strength);
        EXPECT_EQ(got.continuousStrength, d.continuousStrength);
        EXPECT_EQ(d.handled, 0);
    }

    CPhysicsObject* object = nullptr;
    CHurtRecorder* recorder = nullptr;
    FastString error;
    CStrList warnings;
};

// The created object is held outside the fixture and never set up, so the test deletes it itself.
TEST_F(PhysObjActor, CreatedWithTheDrumFileAndNoDamage) {
    CPhysicsObject* o = static_cast<CPhysicsObject*>(CPhysicsObject::CreateFunc());
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->physicsFile, "50Gallondrumgreen.phys2");
    EXPECT_EQ(o->accumulatedDamage, 0.0f);
    EXPECT_TRUE(o->isAIObstacle(nullptr));
    EXPECT_STREQ(o->getClassType()->name, "CPhysicsObject");
    delete o;
}

TEST_F(PhysObjActor, BodyAndGeomsFromTheDefinitionFallUnderGravity) {
    make();
    ASSERT_NE(object->body, nullptr);
    EXPECT_EQ(object->geoms.getGeomCount(), 1);
    EXPECT_FLOAT_EQ(object->getMass(), 2.0f);
    EXPECT_FLOAT_EQ(object->hitPoints, 50.0f);
    frames(25);  // one second: y = 10 - 32/2 = -6 (within the step error)
    EXPECT_NEAR(object->pos.y, 10.0f - 16.0f, 0.7f);
    EXPECT_NEAR(object->pos.x, 0.0f, 1e-4f);
    // Constant gravity adds up to the same speed whatever the step length, while the distance
    // fallen depends on it. The speed therefore gets a far tighter bound than the position.
    EXPECT_NEAR(BodyGetLinearVel(object->body)[1], -32.0f, 0.01f);
}

TEST_F(PhysObjActor, AddVelocityAppliesMassTimesVelocityAndWakes) {
    make();
    // With 25 frames to the second, one frame of gravity would take 32 / 25 = 1.28 off the upward
    // speed, far more than the tolerance.
    gPhysics->setGravity(CVector(0, 0, 0));
    object->addVelocity(CVector(0, 10, 0), nullptr);
    frames(1);
    EXPECT_NEAR(BodyGetLinearVel(object->body)[1], 10.0f, 1e-3f);

    // Through the script proxy: the object, the velocity, no impact point.
    uint32_t wordsFrame[5] = {ptrToWord(object), floatToBits(5.0f), 0, 0, 0};
    CPhysicsObject_addVelocity_proxy(wordsFrame);
    frames(1);
    EXPECT_NEAR(BodyGetLinearVel(object->body)[0], 5.0f, 1e-3f);
    uint32_t nullFrame[5] = {0, floatToBits(5.0f), 0, 0, 0};
    CPhysicsObject_addVelocity_proxy(nullFrame);  // a null object does nothing
}

TEST_F(PhysObjActor, UndamagedObjectAbsorbsUpToItsThreshold) {
    make(10.0f);
    // No hit can add up to a negative amount, so a result that was never written would fail the
    // checks below.
    float passOn = -1.0f;
    EXPECT_FALSE(object->takeDamage(4.0f, 0.0f, true, &passOn));
    EXPECT_FALSE(object->takeDamage(4.0f, 0.0f, true, &passOn));
    EXPECT_FLOAT_EQ(object->accumulatedDamage, 8.0f);
    // The third hit brings the sum to 12, over the threshold of 10. The whole 12 is passed on, not
    // just the 2 above the threshold.
    EXPECT_TRUE(object->takeDamage(4.0f, 0.0f, true, &passOn));
    EXPECT_FLOAT_EQ(passOn, 12.0f);
    // A repeated attack counts only its second amount.
    object->accumulatedDamage = 0.0f;
    // The false flag marks a repeat: the 9 is left out and only the 1 is added. The next new hit
    // of 9 then makes exactly 10.
    EXPECT_FALSE(object->takeDamage(9.0f, 1.0f, false, &passOn));
    EXPECT_FLOAT_EQ(object->accumulatedDamage, 1.0f);
    // Exactly the threshold is still absorbed.
    EXPECT_FALSE(object->takeDamage(9.0f, 0.0f, true, &passOn));
    EXPECT_FLOAT_EQ(object->accumulatedDamage, 10.0f);
    // Hurt objects pass everything straight on.
    object->accumulatedDamage = 0.0f;
    // One point below the full 50 is enough to count as hurt. The threshold no longer applies, and
    // 1 + 2 = 3 goes on at once.
    object->hitPoints = 49.0f;
    EXPECT_TRUE(object->takeDamage(1.0f, 2.0f, true, &passOn));
    EXPECT_FLOAT_EQ(passOn, 3.0f);
}

TEST_F(PhysObjActor, GetHurtAbsorbsUpToTheThresholdThenPassesOneHurtOfTheTotal) {
    make(10.0f);
    // The base part takes hit points only from an enabled object, so the status is set before any
    // hit.
    object->createStatus = kCreateStatusEnabled;
    SDamageInfo& first = hit(4.0f);
    SDamageInfo& second = hit(4.0f);
    EXPECT_FALSE(object->getHurt(first));
    EXPECT_FALSE(object->getHurt(second));
    // An absorbed hit is marked handled although getHurt returns false.
    EXPECT_EQ(1, first.handled);
    EXPECT_EQ(1, second.handled);
    EXPECT_FLOAT_EQ(object->accumulatedDamage, 8.0f);
    EXPECT_TRUE(recorder->passed.empty());
    EXPECT_FLOAT_EQ(object->hitPoints, 50.0f);

    SDamageInfo& third = hit(4.0f);
    third.damageType = eDamageBlunt;
    EXPECT_TRUE(object->getHurt(third));
    ASSERT_EQ(recorder->passed.size(), 1u);
    const SDamageInfo& passed = recorder->passed[0];
    // The sum 4 + 4 + 4 travels as the strength alone. The continuous part is zero because both
    // amounts of every hit are already in the sum.
    EXPECT_FLOAT_EQ(passed.strength, 12.0f);
    EXPECT_EQ(passed.continuousStrength, 0.0f);
    // The total goes out as an attack of its own, with a new nonzero id, and not under the id of
    // the hit that tipped it over.
    EXPECT_NE(passed.attackId, third.attackId);
    EXPECT_NE(passed.attackId, 0u);
    // The rest is a copy, the handled mark included.
    EXPECT_EQ(passed.damageType, eDamageBlunt);
    EXPECT_EQ(passed.handled, 1);
    // 50 - 12 = 38: the two absorbed hits cost their points now, together with the third.
    EXPECT_FLOAT_EQ(object->hitPoints, 38.0f);

    // Hurt now: the next hit goes to the base unchanged.
    expectStraightThrough(hit(1.0f, 0.5f));
    EXPECT_FLOAT_EQ(object->hitPoints, 36.5f);
}

TEST_F(PhysObjActor, GetHurtCountsARepeatedAttackOnlyByItsContinuousPart) {
    make(10.0f);
    object->createStatus = kCreateStatusEnabled;
    // The first call adds both amounts, 6 + 1 = 7. The second call with the same record adds only
    // the continuous 1, which makes 8 and leaves room for exactly 2 more.
    SDamageInfo& d = hit(6.0f, 1.0f);
    EXPECT_FALSE(object->getHurt(d));
    EXPECT_FLOAT_EQ(object->accumulatedDamage, 7.0f);
    EXPECT_FALSE(object->getHurt(d));  // the same attack again
    EXPECT_FLOAT_EQ(object->accumulatedDamage, 8.0f);
    // Exactly the threshold is still absorbed.
    SDamageInfo& exact = hit(2.0f);
    EXPECT_FALSE(object->getHurt(exact));
    EXPECT_FLOAT_EQ(object->accumulatedDamage, 10.0f);
    EXPECT_TRUE(recorder->passed.empty());
}

TEST_F(PhysObjActor, GetHurtWithoutAThresholdGoesStraightToTheBase) {
    make(0.0f);
    object->createStatus = kCreateStatusEnabled;
    expectStraightThrough(hit(4.0f, 0.5f));
    // Both amounts count: 50 - (4 + 0.5) = 45.5. Nothing is saved up on the way.
    EXPECT_FLOAT_EQ(object->hitPoints, 45.5f);
    EXPECT_FLOAT_EQ(object->accumulatedDamage, 0.0f);
    // A disabled object ignores what gets through.
    object->createStatus = 0;
    SDamageInfo& ignored = hit(4.0f);
    // The result says that the hit was passed on, not that it cost hit points.
    EXPECT_TRUE(object->getHurt(ignored));
    EXPECT_FLOAT_EQ(object->hitPoints, 45.5f);
}

TEST_F(PhysObjActor, ZeroThresholdPassesEveryHit) {
    make(0.0f);
    float passOn = -1.0f;
    EXPECT_TRUE(object->takeDamage(4.0f, 0.5f, true, &passOn));
    EXPECT_FLOAT_EQ(passOn, 4.5f);
    EXPECT_FLOAT_EQ(object->accumulatedDamage, 0.0f);
}

// A piece takes over the name of the event function from the object it broke off, and hands it on
// when it breaks in turn.
TEST_F(PhysObjActor, BrokenPieceInheritsTheChunkEvent) {
    make();
    CPhysicsObject* piece = static_cast<CPhysicsObject*>(CPhysicsObject::CreateFunc());
    CPhysicsObject* pieceOfPiece = static_cast<CPhysicsObject*>(CPhysicsObject::CreateFunc());
    object->onChunkCreated(piece);  // no function named: nothing is called
    EXPECT_TRUE(piece->chunkCreatedEvent.getCallText().isEmpty());
    object->chunkCreatedEvent.setData("level_chunkCreated");
    object->onChunkCreated(piece);
    EXPECT_STREQ(piece->chunkCreatedEvent.getCallText(), "level_chunkCreated");
    // The second break goes through the piece, so the name has to survive a whole chain of breaks
    // and not only the first.
    piece->onChunkCreated(pieceOfPiece);
    EXPECT_STREQ(pieceOfPiece->chunkCreatedEvent.getCallText(), "level_chunkCreated");
    delete pieceOfPiece;
    delete piece;
}

TEST_F(PhysObjActor, MissingDefinitionFailsSetup) {
    // make() insists that setup succeeds, so the object is created directly here. It is kept in
    // the fixture's pointer for TearDown to delete.
    object = static_cast<CPhysicsObject*>(CPhysicsObject::CreateFunc());
    object->physicsFile = "nothing.phys2";
    EXPECT_FALSE(object->setup(error, warnings));
    // The file named in the message is the one looked for: the requested name with a b added at
    // its end.
    EXPECT_STREQ(error, "Can't open 'nothing.phys2b'");
    EXPECT_EQ(object->body, nullptr);
}

} // namespace
