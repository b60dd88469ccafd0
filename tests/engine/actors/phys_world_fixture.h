// Fixture of the tests of actors that put bodies and geoms in the physics
// world: the main world and space, the broad phase over a 200-foot cube, a
// game object (actors enable and disable themselves through it), and
// helpers that make named stand-in actors and falling boxes owned by them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/actors/waypoint.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/game/gamebase.h"
#include "engine/physics/body.h"
#include "engine/physics/debris.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/mass.h"
#include "engine/physics/physics.h"
#include "engine/physics/sweep_objects.h"

class CPhysWorldTestGame : public CGameBase {
public:
    bool init() override { return true; }
    void run() override {}
    void kill() override {}
};

// The main physics world and space, the chunk pool, the broad phase over
// a cube of the given half side and scratch memory; and their end.
inline void startPhysicsTestWorld(float halfSide)
{
    gChunks.init();
    gSweepObjects->init();
    gSweepObjects->reset();
    gSweepObjects->initQuadtree(
        CBoundingBox3D(CVector(-halfSide, -halfSide, -halfSide), CVector(halfSide, halfSide, halfSide)));
    gPhysicsLevelSetHooks = SPhysicsLevelSetHooks();
    gPhysics->init();
    initScratchMemory();
}
inline void stopPhysicsTestWorld()
{
    gPhysics->killSet();
    gPhysics->kill();
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
    gChunks.kill();
    killScratchMemory();
}

// A falling 1-foot box of one pound owned by an actor.
struct SPhysTestBox {
    dxBody* body = nullptr;
    CGeomContainer geoms;
};

class PhysWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedGame = gGameBase;
        game.reset(new CPhysWorldTestGame);
        startPhysicsTestWorld(100.0f);
    }
    void TearDown() override
    {
        boxes.clear();
        for (CActor* a : stand_ins)
            delete a;
        stand_ins.clear();
        destroyActors();
        stopPhysicsTestWorld();
        game.reset();
        gGameBase = savedGame;
    }
    // Tests delete the actors they set up (bodies and geoms first) here.
    virtual void destroyActors() {}

    // A bare actor with a name (a waypoint: it draws and does nothing).
    CActor* namedActor(const char* name)
    {
        CWayPoint* a = new CWayPoint;
        std::strncpy(asActorBase(a)->name, name, CActorBase::kNameSize - 1);
        stand_ins.push_back(a);
        return a;
    }
    // A one-pound box of side 1 at `at`, its geom owned by `owner`.
    SPhysTestBox& fallingBox(CActor* owner, const CVector& at)
    {
        boxes.emplace_back(new SPhysTestBox);
        SPhysTestBox& b = *boxes.back();
        b.body = BodyCreate(gPhysics->mainWorld);
        char err[kGeomInfoErrorSize] = {};
        CVector centre;
        const CBoundingBox3D box(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f));
        EXPECT_TRUE(b.geoms.setup((CModel*)nullptr, b.body, CPhysics::convertLbsToMass(1.0f), eGeomType_Box, box, 0x4,
                                  -1, &centre, err))
            << err;
        Mass m;
        MassSetBoxTotal(&m, CPhysics::convertLbsToMass(1.0f), 1, 1, 1);
        BodySetMass(b.body, &m);
        b.geoms.setActor(owner);
        BodySetPosition(b.body, at.x, at.y, at.z);
        BodyEnable(b.body);
        return b;
    }
    static float heightOf(const SPhysTestBox& b) { return BodyGetPosition(b.body)[1]; }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    }

    struct SBoxDeleter {
        void operator()(SPhysTestBox* b) const
        {
            b->geoms.freeMemory();
            if (b->body)
                BodyDestroy(b->body);
            delete b;
        }
    };
    std::vector<std::unique_ptr<SPhysTestBox, SBoxDeleter>> boxes;
    std::vector<CActor*> stand_ins;
    std::unique_ptr<CPhysWorldTestGame> game;
    CGameBase* savedGame = nullptr;
    FastString error;
    CStrList warnings;
};
