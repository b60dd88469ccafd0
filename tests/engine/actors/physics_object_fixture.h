// Fixture of the physics object tests: the physics world, a game object,
// the actor classes registered, and definition files built in memory and
// handed to the physics file cache as package chunks.
//
// chainFile() is the workhorse: five components in a row along x (two feet
// apart, a one-foot box each), neighbours left and right:
//   0 kind 2, anchored (type 1), 100 hit points
//   1 kind 2, 5 hit points (the joint that gives way)
//   2 kind 2, 100      3 kind 2, 100      4 kind 1, 100
// Each kind-2 component breaks off as the one-box definition "Piece".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/actors/physics_object.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/asset_build_deps.h"
#include "engine/game/gamebase.h"
#include "engine/physics/body.h"
#include "engine/physics/debris.h"
#include "engine/physics/physics.h"
#include "engine/physics/physobj_def.h"
#include "engine/physics/sweep_objects.h"
#include "engine/script/vesko_vm.h"
#include "tests/support/phys2b_builder.h"

namespace physobj_test {

class CPhysTestGame : public CGameBase {
public:
    bool init() override { return true; }
    void run() override {}
    void kill() override {}
};

inline SPhys2bMass boxMass(float mass, float x)
{
    SPhys2bMass m;
    m.mass = mass;
    m.centre[0] = x;
    // A one-foot cube about its centre, moved out to x.
    const float i = mass / 6.0f;
    m.inertia[0] = i;
    m.inertia[5] = i + mass * x * x;
    m.inertia[10] = i + mass * x * x;
    return m;
}

// One component of the given kind and hit points, with its own logical part
// and a one-foot box at (x, 0, 0).
inline void addBoxComponent(SPhys2bDefinition& d, int kind, float hitPoints, float x, int anchor = 0,
                            const std::string& piece = "")
{
    const int index = int(d.components.size());
    SPhys2bComponent c;
    c.kind = kind;
    c.hitPoints = hitPoints;
    c.flags = anchor;
    c.subObject = piece;
    c.propertiesIndex = 0;
    d.components.push_back(c);
    SPhys2bLogicalPart l;
    l.kind = 1;
    l.componentIndex = index;
    l.mass = boxMass(1.0f, x);
    d.logicalParts.push_back(l);
    SPhys2bCollisionPart p;
    p.type = 1;
    p.logicalPart = index;
    p.offset[0] = x;
    d.collisionParts.push_back(p);
    d.hitPoints += hitPoints;
}

inline void linkChain(SPhys2bDefinition& d)
{
    const int n = int(d.components.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            d.components[i].neighbours.push_back(i - 1);
        if (i + 1 < n)
            d.components[i].neighbours.push_back(i + 1);
    }
}

// A property record that plays nothing and breaks nothing on its own.
inline SPhys2bProperties quietProperties(int flags = 0)
{
    SPhys2bProperties p;
    p.flags = flags;
    return p;
}

inline SPhys2bDefinition pieceDefinition(const char* name = "Piece")
{
    SPhys2bDefinition d;
    d.name = name;
    addBoxComponent(d, 1, 100.0f, 0.0f);
    return d;
}

inline std::vector<uint8_t> chainFile(int flags = 0)
{
    CPhys2bBuilder b;
    SPhys2bDefinition d;
    d.name = "Chain";
    addBoxComponent(d, 2, 100.0f, 0.0f, 1, "Piece");
    addBoxComponent(d, 2, 5.0f, 2.0f, 0, "Piece");
    addBoxComponent(d, 2, 100.0f, 4.0f, 0, "Piece");
    addBoxComponent(d, 2, 100.0f, 6.0f, 0, "Piece");
    addBoxComponent(d, 1, 100.0f, 8.0f);
    linkChain(d);
    b.definitions = {d, pieceDefinition()};
    b.properties = {quietProperties(flags)};
    return b.build();
}

// One kind-1 component of 100 hit points.
inline std::vector<uint8_t> blockFile(int flags = 0)
{
    CPhys2bBuilder b;
    b.definitions = {pieceDefinition("Block")};
    b.properties = {quietProperties(flags)};
    return b.build();
}

class PhysicsObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gPhysicsFileHooks = SPhysicsFileHooks{};
        gPhysicsFileHooks.skipDependencyList = skipAssetBuildDependencyList;
        gChunks.init();
        gSweepObjects->init();
        gSweepObjects->reset();
        gSweepObjects->initQuadtree(CBoundingBox3D(CVector(-100, -100, -100), CVector(100, 100, 100)));
        gPhysicsLevelSetHooks = SPhysicsLevelSetHooks();
        gPhysics->init();
        initScratchMemory();
        VeskoVirtualMachine::init();
        static bool registered = false;
        if (!registered) {
            registered = true;
            if (!gActorClassRegistry->findByClassName("CActorBase"))
                CActorBase::initClass(gActorClassRegistry);
            if (!gActorClassRegistry->findByClassName("CActor"))
                CActor::initClass(gActorClassRegistry);
            if (!gActorClassRegistry->findByClassName("CPhysicsObjectBase"))
                CPhysicsObjectBase::initClass(gActorClassRegistry);
            if (!gActorClassRegistry->findByClassName("CPhysicsObject"))
                CPhysicsObject::initClass(gActorClassRegistry);
        }
        game = new CPhysTestGame;
        CPhysicsObjectBase::reset();
    }
    void TearDown() override
    {
        // Every actor of the level and of the recycler goes.
        std::vector<CActor*> all;
        for (CActor* a = game->getFirstActor(); a; a = asActorBase(a)->getNextActor())
            all.push_back(a);
        for (CActor* a = game->getFirstRecycledActor(); a; a = asActorBase(a)->getNextActor())
            all.push_back(a);
        for (CActor* a : all)
            delete static_cast<CPhysicsObjectBase*>(asActorBase(a));
        delete game;
        game = nullptr;
        resetPhysicsManager();
        gPhysics->killSet();
        gPhysics->kill();
        gSweepObjects->reset();
        gSweepObjects->freeQuadtree();
        gChunks.kill();
        VeskoVirtualMachine::kill();
        killScratchMemory();
    }

    static void loadFile(const char* name, const std::vector<uint8_t>& bytes)
    {
        CInStreamMemory s(bytes.data(), int(bytes.size()));
        packageHandler_phy2(0, name, s);
    }

    // A level object of the named file, listed and set up at pos.
    CPhysicsObject* place(const char* file, const CVector& at = CVector(0, 10, 0))
    {
        CPhysicsObject* o = static_cast<CPhysicsObject*>(CPhysicsObject::CreateFunc());
        o->definitionName = file;
        std::snprintf(o->name, CActorBase::kNameSize, "%s", file);
        game->addActorToList(o);
        o->warpTo(at, identity());
        EXPECT_TRUE(o->setupGracefully(error, warnings)) << static_cast<const char*>(error);
        return o;
    }

    static CMatrix identity()
    {
        CMatrix m;
        m.identity();
        return m;
    }

    // A new attack at a world point (far away: no point).
    SDamageInfo& hit(float strength, float continuous, const CVector& at = CVector(1e6f, 1e6f, 1e6f))
    {
        hits.emplace_back(new SDamageInfo);
        SDamageInfo& d = *hits.back();
        d.strength = strength;
        d.continuousStrength = continuous;
        d.notify.result.point = at;
        return d;
    }

    // The physics objects of the level, in list order.
    std::vector<CPhysicsObjectBase*> levelObjects() const
    {
        std::vector<CPhysicsObjectBase*> out;
        for (CActor* a = game->getFirstActor(); a; a = asActorBase(a)->getNextActor())
            out.push_back(static_cast<CPhysicsObjectBase*>(asActorBase(a)));
        return out;
    }

    CPhysTestGame* game = nullptr;
    std::vector<std::unique_ptr<SDamageInfo>> hits;
    FastString error;
    CStrList warnings;
};

} // namespace physobj_test
