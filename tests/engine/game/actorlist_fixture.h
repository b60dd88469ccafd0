// Fixture of the actor list, actor group and game base export tests: a
// fresh game base and script machine per test, two small registered actor
// classes (CLight, with CStreetLight derived from it, and CDoor), a project
// actor class (CSpawnable) for templates, and the
// portal set's BSP seam recorded so that filing can be checked.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/entity/actor.h"
#include "engine/entity/actorbase.h"
#include "engine/game/actorgroup.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"

namespace actorlist_test {

class CLight : public CActorBase {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CLight; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void onEnabled(bool on) override
    {
        enabledCalls.push_back(on);
        CActorBase::onEnabled(on);
    }
    std::vector<bool> enabledCalls;
};

class CStreetLight : public CLight {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CStreetLight; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};

class CDoor : public CActorBase {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CDoor; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};

// A project actor that templates spawn copies of.
class CSpawnable : public CActor {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CSpawnable; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};

// The game base under test; exposes its protected state.
class CListGame : public CGameBase {
public:
    int nameIndexState() const { return nameIndexCount; }
    void setSection(int k, const char* name);
};

class ActorListTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new unlisted actor of the class with the name ("" leaves it unnamed).
    CActor* make(const char* name, bool door = false);
    // make, then addActorToList.
    CActor* listed(const char* name, bool door = false);
    // Names of the level's actors in list order.
    std::vector<std::string> listNames() const;
    std::vector<std::string> recyclerNames() const;
    // A group in the game base's array.
    CActorGroup* addGroup(const char* name);

    CListGame* game = nullptr;
};

// Calls of the portal set's removeActorFromBsp seen this test.
extern int gBspRemoves;

CActorBase* base(CActor* actor);
const char* nameOf(CActor* actor);

}  // namespace actorlist_test
