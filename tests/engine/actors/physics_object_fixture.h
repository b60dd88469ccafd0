// Fixture of the physics object tests: the physics world and game object of
// PhysWorldTest, the actor classes registered, and definition files built in memory and
// handed to the physics file cache as package chunks (chainFile() of
// tests/support/physobj_chain_builder.h is the workhorse).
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
#include "tests/support/physobj_chain_builder.h"
#include "tests/engine/actors/phys_world_fixture.h"

namespace physobj_test {

// One kind-1 component of 100 hit points under the given name and record.
inline std::vector<uint8_t> blockFile(const SPhys2bProperties& properties, const char* name = "Block")
{
    CPhys2bBuilder b;
    b.definitions = {pieceDefinition(name)};
    b.properties = {properties};
    return b.build();
}
inline std::vector<uint8_t> blockFile() { return blockFile(quietProperties()); }

// Two linked boxes of the given kind breaking off as "Piece": a sturdy one
// at x = 0 with the given anchor type and a weak one at x = 2.
inline std::vector<uint8_t> sturdyAndWeakFile(const char* name, int kind, int anchor)
{
    CPhys2bBuilder b;
    SPhys2bDefinition d;
    d.name = name;
    addBoxComponent(d, kind, 100.0f, 0.0f, anchor, "Piece");
    addBoxComponent(d, kind, 5.0f, 2.0f, 0, "Piece");
    linkChain(d);
    b.definitions = {d, pieceDefinition()};
    b.properties = {quietProperties()};
    return b.build();
}

class PhysicsObjectTest : public PhysWorldTest {
protected:
    void SetUp() override
    {
        PhysWorldTest::SetUp();
        gPhysicsFileHooks = SPhysicsFileHooks{};
        gPhysicsFileHooks.skipDependencyList = skipAssetBuildDependencyList;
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
        // Registration exports the script classes once; a later machine
        // needs them again. Each class on its own: another fixture of the
        // same program may have registered only one of them.
        if (!isExported("CPhysicsObjectBase", "float getHitPoints()"))
            CPhysicsObjectBase::initClass_IMPL();
        if (!isExported("CPhysicsObject", "void addVelocity(Vector velocity, @Vector wImpactPos = NULL)"))
            CPhysicsObject::exportScriptClass();
        CPhysicsObjectBase::reset();
    }
    void TearDown() override
    {
        PhysWorldTest::TearDown();
        resetPhysicsManager();
        VeskoVirtualMachine::kill();
    }
    // Every actor of the level and of the recycler goes, while the world
    // that holds their bodies stands.
    void destroyActors() override
    {
        std::vector<CActor*> all;
        for (CActor* a = game->getFirstActor(); a; a = asActorBase(a)->getNextActor())
            all.push_back(a);
        for (CActor* a = game->getFirstRecycledActor(); a; a = asActorBase(a)->getNextActor())
            all.push_back(a);
        for (CActor* a : all)
            delete static_cast<CPhysicsObjectBase*>(asActorBase(a));
    }

    static bool isExported(const char* className, const char* declaration)
    {
        char key[256] = {};
        VeskoVirtualMachine::buildNativeFunctionKey(className, declaration, key, sizeof key);
        return VeskoVirtualMachine::findExport(key) != nullptr;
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

    std::vector<std::unique_ptr<SDamageInfo>> hits;
};

} // namespace physobj_test
