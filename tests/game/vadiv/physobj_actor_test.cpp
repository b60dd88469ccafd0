#include "game/vadiv/physobj_actor.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/core/byteorder.h"
#include "engine/core/strlist.h"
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
    for (int i = 0; i < 3; ++i) d.mass.inertia[i * 5] = 2.0f / 6.0f;
    d.logicalParts.resize(1);
    SPhys2bCollisionPart box;
    box.type = eGeomType_Box;
    d.collisionParts = {box};
    b.definitions = {d};
    b.properties.resize(1);
    b.properties[0].damageThreshold = threshold;
    return b.build();
}

class PhysObjActor : public testing::Test {
protected:
    void SetUp() override {
        gPhysicsFileHooks = SPhysicsFileHooks{};
        gPhysicsFileHooks.skipDependencyList = skipAssetBuildDependencyList;
        gChunks.init();
        gSweepObjects->init();
        gSweepObjects->reset();
        gSweepObjects->initQuadtree(CBoundingBox3D(CVector(-100, -100, -100), CVector(100, 100, 100)));
        gPhysicsLevelSetHooks = SPhysicsLevelSetHooks();
        gPhysics->init();
    }
    void TearDown() override {
        delete object;
        resetPhysicsManager();
        gPhysics->killSet();
        gPhysics->kill();
        gSweepObjects->reset();
        gSweepObjects->freeQuadtree();
        gChunks.kill();
    }
    void make(float threshold = 10.0f) {
        std::vector<uint8_t> bytes = crateFile(threshold);
        CInStreamMemory s(bytes.data(), int(bytes.size()));
        packageHandler_phy2(0, "Crate", s);
        object = static_cast<CPhysicsObject*>(CPhysicsObject::CreateFunc());
        ASSERT_NE(object, nullptr);
        object->physicsFile = "Crate";
        object->pos = CVector(0, 10, 0);
        object->rotation.identity();
        ASSERT_TRUE(object->setup(error, warnings)) << static_cast<const char*>(error);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
            object->process(kPhysicsFrameTime);
        }
    }

    CPhysicsObject* object = nullptr;
    FastString error;
    CStrList warnings;
};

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
    EXPECT_NEAR(BodyGetLinearVel(object->body)[1], -32.0f, 0.01f);
}

TEST_F(PhysObjActor, AddVelocityAppliesMassTimesVelocityAndWakes) {
    make();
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
    float passOn = -1.0f;
    EXPECT_FALSE(object->takeDamage(4.0f, 0.0f, true, &passOn));
    EXPECT_FALSE(object->takeDamage(4.0f, 0.0f, true, &passOn));
    EXPECT_FLOAT_EQ(object->accumulatedDamage, 8.0f);
    EXPECT_TRUE(object->takeDamage(4.0f, 0.0f, true, &passOn));
    EXPECT_FLOAT_EQ(passOn, 12.0f);
    // A repeated attack counts only its second amount.
    object->accumulatedDamage = 0.0f;
    EXPECT_FALSE(object->takeDamage(9.0f, 1.0f, false, &passOn));
    EXPECT_FLOAT_EQ(object->accumulatedDamage, 1.0f);
    // Exactly the threshold is still absorbed.
    EXPECT_FALSE(object->takeDamage(9.0f, 0.0f, true, &passOn));
    EXPECT_FLOAT_EQ(object->accumulatedDamage, 10.0f);
    // Hurt objects pass everything straight on.
    object->accumulatedDamage = 0.0f;
    object->hitPoints = 49.0f;
    EXPECT_TRUE(object->takeDamage(1.0f, 2.0f, true, &passOn));
    EXPECT_FLOAT_EQ(passOn, 3.0f);
}

TEST_F(PhysObjActor, ZeroThresholdPassesEveryHit) {
    make(0.0f);
    float passOn = -1.0f;
    EXPECT_TRUE(object->takeDamage(4.0f, 0.5f, true, &passOn));
    EXPECT_FLOAT_EQ(passOn, 4.5f);
    EXPECT_FLOAT_EQ(object->accumulatedDamage, 0.0f);
}

TEST_F(PhysObjActor, BrokenPieceInheritsTheChunkEvent) {
    make();
    CPhysicsObject* piece = static_cast<CPhysicsObject*>(CPhysicsObject::CreateFunc());
    CPhysicsObject* pieceOfPiece = static_cast<CPhysicsObject*>(CPhysicsObject::CreateFunc());
    object->onChunkCreated(piece);  // no function named: nothing is called
    EXPECT_TRUE(piece->chunkCreatedEvent.getCallText().isEmpty());
    object->chunkCreatedEvent.setData("level_chunkCreated");
    object->onChunkCreated(piece);
    EXPECT_STREQ(piece->chunkCreatedEvent.getCallText(), "level_chunkCreated");
    piece->onChunkCreated(pieceOfPiece);
    EXPECT_STREQ(pieceOfPiece->chunkCreatedEvent.getCallText(), "level_chunkCreated");
    delete pieceOfPiece;
    delete piece;
}

TEST_F(PhysObjActor, MissingDefinitionFailsSetup) {
    object = static_cast<CPhysicsObject*>(CPhysicsObject::CreateFunc());
    object->physicsFile = "nothing.phys2";
    EXPECT_FALSE(object->setup(error, warnings));
    EXPECT_STREQ(error, "Can't open 'nothing.phys2b'");
    EXPECT_EQ(object->body, nullptr);
}

} // namespace
