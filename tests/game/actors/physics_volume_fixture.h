// Fixture of the tests of the actors that act on the physics bodies in a
// volume (gravity shift, tornado): the physics world, game object and
// physics-object files of PhysicsObjectTest, and one room over the whole
// world whose BSP files the actors, so that vicinity searches find them.
// The volume actors a test makes (own()) go before the physics objects,
// while the world that holds their geoms stands.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/physics/body.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbsp.h"
#include "tests/engine/actors/physics_object_fixture.h"
#include "tests/support/bsp_writer.h"

class PhysicsVolumeTest : public physobj_test::PhysicsObjectTest {
protected:
    void SetUp() override
    {
        physobj_test::PhysicsObjectTest::SetUp();
        savedRooms = gPortalSet->rooms;
        savedRoomCount = gPortalSet->roomCount;
        room.bounds = CBoundingBox3D(CVector(-100, -100, -100), CVector(100, 100, 100));
        gPortalSet->rooms = &room;
        gPortalSet->roomCount = 1;
        installWorldBspServices();
        loadRoomBsp(&room, 1);
        loadFile("Block", physobj_test::blockFile());
    }
    void TearDown() override
    {
        physobj_test::PhysicsObjectTest::TearDown();
        CPortalSet::resetBsp();
        gPortalSet->rooms = savedRooms;
        gPortalSet->roomCount = savedRoomCount;
    }
    void destroyActors() override
    {
        owned.clear();
        physobj_test::PhysicsObjectTest::destroyActors();
    }

    // Keeps a volume actor until the test ends.
    template <class T> T* own(T* actor)
    {
        owned.emplace_back(actor, [](CActor* a) { delete static_cast<T*>(asActorBase(a)); });
        return actor;
    }
    // A one-component physics object named `name`, its body at `at` (its
    // centre of gravity is its origin), awake.
    CPhysicsObject* block(const char* name, const CVector& at)
    {
        CPhysicsObject* o = place("Block", at);
        std::snprintf(o->name, CActorBase::kNameSize, "%s", name);
        if (dxBody* b = o->getODEBody(nullptr))
            BodyEnable(b);
        return o;
    }
    static CVector bodyPos(CPhysicsObject* o)
    {
        const float* p = BodyGetPosition(o->getODEBody(nullptr));
        return CVector(p[0], p[1], p[2]);
    }
    static CVector bodyVel(dxBody* b)
    {
        const float* v = BodyGetLinearVel(b);
        return CVector(v[0], v[1], v[2]);
    }
    static CVector externalForce(dxBody* b) { return CVector(b->externalForce[0], b->externalForce[1], b->externalForce[2]); }

    CRoom room;
    CRoom* savedRooms = nullptr;
    int savedRoomCount = 0;
    std::vector<std::unique_ptr<CActor, void (*)(CActor*)>> owned;
};
