/*
 * Sets up and takes down the world that each test based on ActorListTest runs in. SetUp starts the
 * script machine, registers the test classes once per process, resets the global hero list and BSP
 * hooks and then creates the game base. The helpers build actors and groups on that game base and
 * read its two chains back as names. TearDown deletes the actors of both chains while the game
 * base still exists, then the game base, and stops the script machine last.
 */
#include "tests/engine/game/actorlist_fixture.h"

#include <cstdio>

#include "engine/entity/actorbase_hooks.h"
#include "engine/entity/entity_registry.h"
#include "engine/script/vesko_vm.h"

namespace actorlist_test {

CEntityClassType CLight::registryEntry("CLight", &CLight::create, nullptr, 1, &CActorBase::registryEntry,
                                       sizeof(CLight), nullptr);
// The parent entry is CLight's, not CActorBase's, which lets tests tell an exact class match from
// a match on a base class.
CEntityClassType CStreetLight::registryEntry("CStreetLight", &CStreetLight::create, nullptr, 1,
                                             &CLight::registryEntry, sizeof(CStreetLight), nullptr);
CEntityClassType CDoor::registryEntry("CDoor", &CDoor::create, nullptr, 1, &CActorBase::registryEntry,
                                      sizeof(CDoor), nullptr);

int gBspRemoves = 0;

CEntityClassType CSpawnable::registryEntry("CSpawnable", &CSpawnable::create, nullptr, 1, &CActor::registryEntry,
                                           sizeof(CSpawnable), nullptr);

namespace {

// Only counts the call, so tests can see that an actor was taken out without a real portal set.
void removeActorFromBsp(CActor*)
{
    ++gBspRemoves;
}

}  // namespace

// Longer names are cut to the buffer. The count only grows: setting section 1 first makes it 2,
// and setting section 0 afterwards leaves it there.
void CListGame::setSection(int k, const char* name)
{
    std::snprintf(levelSections[k], kLevelNameLength, "%s", name);
    if (levelSectionCount < k + 1) levelSectionCount = k + 1;
}

CActorBase* base(CActor* actor)
{
    return asActorBase(actor);
}

const char* nameOf(CActor* actor)
{
    return asActorBase(actor)->getName();
}

void ActorListTest::SetUp()
{
    static bool registered = false;
    VeskoVirtualMachine::init();
    if (!registered) {
        // Other fixtures of this program may have registered the engine's
        // classes already: each class is registered once.
        registered = true;
        if (!gActorClassRegistry->findByClassName("CActorBase")) CActorBase::initClass(gActorClassRegistry);
        if (!gActorClassRegistry->findByClassName("CActor")) CActor::initClass(gActorClassRegistry);
        // Base classes come before derived ones, CLight before CStreetLight, as each entry
        // inherits properties before it is registered.
        for (CEntityClassType* type : {&CLight::registryEntry, &CStreetLight::registryEntry, &CDoor::registryEntry,
                                       &CSpawnable::registryEntry}) {
            type->inheritProperties();
            gActorClassRegistry->registerEntityClassType(type);
        }
    }
    gBspRemoves = 0;
    gActorBspHooks = SActorBspHooks{nullptr, removeActorFromBsp};
    for (CActor*& hero : gHeroList) hero = nullptr;
    gHeroCount = 0;
    game = new CListGame;
}

void ActorListTest::TearDown()
{
    while (CActor* a = game->getFirstActor()) deleteActor(a);
    while (CActor* a = game->getFirstRecycledActor()) deleteActor(a);
    // Both chains are empty by now, since deleting an actor also unlinks it; that is what ends the
    // two loops above.
    delete game;
    game = nullptr;
    gActorBspHooks = SActorBspHooks{};
    VeskoVirtualMachine::kill();
}

CActor* ActorListTest::make(const char* name, bool door)
{
    CActorBase* actor = door ? static_cast<CActorBase*>(new CDoor) : static_cast<CActorBase*>(new CLight);
    // Written straight into the field, cut to its size, so no unique name is made here.
    std::snprintf(actor->name, sizeof actor->name, "%s", name);
    return asActor(actor);
}

CActor* ActorListTest::listed(const char* name, bool door)
{
    CActor* actor = make(name, door);
    game->addActorToList(actor);
    return actor;
}

std::vector<std::string> ActorListTest::listNames() const
{
    std::vector<std::string> out;
    for (CActor* a = game->getFirstActor(); a; a = base(a)->getNextActor()) out.push_back(nameOf(a));
    return out;
}

std::vector<std::string> ActorListTest::recyclerNames() const
{
    std::vector<std::string> out;
    for (CActor* a = game->getFirstRecycledActor(); a; a = base(a)->getNextActor()) out.push_back(nameOf(a));
    return out;
}

// The pointer holds only until the next group is added, because the array may move as it grows.
CActorGroup* ActorListTest::addGroup(const char* name)
{
    CActorGroup* group = game->getActorGroups().add();
    group->setName(name);
    return group;
}

}  // namespace actorlist_test
