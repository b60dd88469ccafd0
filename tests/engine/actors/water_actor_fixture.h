// Fixture of the water patch tests: patches set up in the physics test
// world without textures (render mode 0, no reflection), the shared
// statics reset between tests, bodies of a chosen shape and mass, and
// frames that run the patch (drawn the frame before) and the physics.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "engine/actors/water_actor_base.h"
#include "engine/math/random.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/geom.h"
#include "tests/engine/actors/phys_world_fixture.h"

namespace watertest {

class WaterTest : public PhysWorldTest {
protected:
    void SetUp() override
    {
        PhysWorldTest::SetUp();
        CWaterActorBase::resetShared();
        gRandomNumber = 1234;
    }
    void TearDown() override
    {
        PhysWorldTest::TearDown();
        CWaterActorBase::resetShared();
    }
    void destroyActors() override
    {
        for (SBody& b : bodies) {
            if (b.geom)
                GeomDestroy(b.geom);
            BodyDestroy(b.body);
        }
        bodies.clear();
        for (CWaterActorBase* w : patches)
            delete w;
        patches.clear();
    }

    // A new patch, not set up: size (w, depth, l) at `at`, grid nx x nz.
    CWaterActorBase* newPatch(float w = 10, float depth = 40, float l = 10, int nx = 8, int nz = 8,
                              const CVector& at = CVector(0, 0, 0))
    {
        CWaterActorBase* p = new CWaterActorBase;
        patches.push_back(p);
        p->size = CVector(w, depth, l);
        p->maxWaterX = nx;
        p->maxWaterZ = nz;
        p->isReflective = 0;
        p->warpToEulerAngles(at, CEulerAngles(0, 0, 0));
        return p;
    }
    CWaterActorBase* patch(float w = 10, float depth = 40, float l = 10, int nx = 8, int nz = 8,
                           const CVector& at = CVector(0, 0, 0))
    {
        CWaterActorBase* p = newPatch(w, depth, l, nx, nz, at);
        EXPECT_TRUE(p->setup(error, warnings)) << static_cast<const char*>(error);
        return p;
    }

    // A free body with a box geom of the given sides and a total mass.
    struct SBody {
        dxBody* body;
        dxGeom* geom;
    };
    dxBody* boxBody(const CVector& at, float side, float mass, CActor* owner = nullptr)
    {
        dxBody* b = BodyCreate(gPhysics->mainWorld);
        dxGeom* g = CreateBox(nullptr, side, side, side);
        GeomSetBody(g, b);
        Mass m;
        MassSetBoxTotal(&m, mass, side, side, side);
        BodySetMass(b, &m);
        BodySetPosition(b, at.x, at.y, at.z);
        BodySetActor(b, owner);
        BodyEnable(b);
        g->computeAABB();
        bodies.push_back({b, g});
        return b;
    }
    static void refreshBoxes(dxBody* b)
    {
        for (dxGeom* g = b->firstGeom; g; g = g->bodyNext)
            g->computeAABB();
    }

    // One game frame: the patch (counted as drawn), then the physics.
    void frame(CWaterActorBase* p, float dt = kPhysicsFrameTime, bool physics = true)
    {
        asActorBase(p)->markVisible();
        p->process(dt);
        if (physics)
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        for (SBody& b : bodies)
            refreshBoxes(b.body);
    }

    static double sumHeights(const CWaterActorBase* p)
    {
        double s = 0;
        for (int i = 0; i < p->maxWaterX * p->maxWaterZ; ++i)
            s += p->heights[i];
        return s;
    }

    std::vector<CWaterActorBase*> patches;
    std::vector<SBody> bodies;
};

} // namespace watertest
