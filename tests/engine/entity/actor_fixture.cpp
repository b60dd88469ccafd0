/*
 * Gives the actor tests recording actors and a small game world behind the actor base's hook
 * tables. SetUp points gWorld at the test's own SWorld and installs the hooks, so listing,
 * enabling, BSP filing and sound registration end up in the free functions below, which change or
 * count things in that world for the tests to read. The hook functions use gWorld unchecked, so
 * they work only between SetUp and TearDown, and TearDown deletes the listed actors before it
 * takes the hooks and gWorld away.
 */
#include "tests/engine/entity/actor_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/script/event_command.h"
#include "engine/script/vesko_vm.h"

namespace actor_test {

int32_t CTestActor::fileVersion = 1;
CEntityClassType CTestActor::registryEntry("CTestActor", &CTestActor::create, &CTestActor::fileVersion, 1,
                                           &CActorBase::registryEntry, sizeof(CTestActor), nullptr);
CEntityClassType CDeprecatedActor::registryEntry("CDeprecatedActor", &CDeprecatedActor::create, nullptr, 1,
                                                 &CTestActor::registryEntry, sizeof(CDeprecatedActor), nullptr);
CEntityClassType CTrigger::registryEntry("CTrigger", nullptr, nullptr, 1, &CTestActor::registryEntry,
                                         sizeof(CTrigger), nullptr);
CEntityClassType CProp::registryEntry("CProp", nullptr, nullptr, 1, &CTestActor::registryEntry, sizeof(CProp),
                                      nullptr);
CEntityClassType CPropChild::registryEntry("CPropChild", nullptr, nullptr, 1, &CProp::registryEntry,
                                           sizeof(CPropChild), nullptr);

SWorld* gWorld = nullptr;

// The base runs first, so failSetup produces a failure that comes after a successful base set-up,
// and a base error is returned unchanged.
bool CTestActor::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings)) return false;
    if (failSetup) {
        error = "CTestActor::setup - told to fail";
        return false;
    }
    return true;
}

void CTestActor::onEnabled(bool on)
{
    enabledCalls.push_back(on);
    CActorBase::onEnabled(on);
}

void CTestActor::stopProcessing(EStopProcessingReason reason)
{
    stopReasons.push_back(reason);
    CActorBase::stopProcessing(reason);
}

void CTestActor::restingOnActorNotify(SRestingOnActorNotify& notify)
{
    restNotifyTypes.push_back(notify.type);
    CActorBase::restingOnActorNotify(notify);
}

void CTestActor::detachNotify(CActor* child)
{
    ++detachNotifies;
}

// Knows one tag, and only while hasHand is set; for another or a null name it returns false and
// leaves out untouched. An offset of (1, 2, 3) gives an unrotated matrix with 1, 2, 3 in row 3.
bool CTestActor::getTagToBodyMatrix(const char* tagName, CXForm* out)
{
    if (!hasHand || !tagName || std::strcmp(tagName, "hand") != 0) return false;
    out->identity();
    out->m[3][0] = handOffset.x;
    out->m[3][1] = handOffset.y;
    out->m[3][2] = handOffset.z;
    return true;
}

namespace {

// ---- Stand-in game base -------------------------------------------------------

void enableActor(CActor* actor, bool on)
{
    if (!actor) return;
    CActorBase* a = asActorBase(actor);
    // An enabled actor told to enable again only gets a new enabledFrame; a disabled one told to
    // disable, or one with another status, gets nothing. Only a real change calls onEnabled and
    // counts, and the status itself is left to onEnabled.
    if (a->createStatus == kCreateStatusEnabled) {
        if (on) {
            a->enabledFrame = gWorld->frame;
            return;
        }
        a->onEnabled(false);
        ++gWorld->listChanges;
    } else if (a->createStatus == kCreateStatusDisabled && on) {
        a->enabledFrame = gWorld->frame;
        a->onEnabled(true);
        ++gWorld->listChanges;
    }
}

void giveActorUniqueName(CActor* actor)
{
    CActorBase* a = asActorBase(actor);
    if (a->name[0] == 0) std::snprintf(a->name, sizeof a->name, "Actor%d", gWorld->nameCounter++);
}

void addActorToList(CActor* actor)
{
    asActorBase(actor)->addToEndOfList(&gWorld->head, &gWorld->tail);
    ++gWorld->listChanges;
}

void aboutToRemoveActor(CActor* actor)
{
    gWorld->aboutToRemove.push_back(actor);
}

// Must run while the actor is still linked, because the new tail is its predecessor, or null when
// it was alone. An actor that is not this world's tail changes nothing.
void updatePointerToLastActorInList(const CActorBase* actor)
{
    if (gWorld->tail == asActor(actor)) gWorld->tail = actor->getPrevActorInSituation();
}

void removeFromHeroList(CActor* actor)
{
    auto& h = gWorld->heroes;
    h.erase(std::remove(h.begin(), h.end(), actor), h.end());
}

void removeFromSetActorList(CActor* actor)
{
    auto& s = gWorld->setActors;
    auto it = std::find(s.begin(), s.end(), actor);
    if (it != s.end()) s.erase(it);
}

int getFrameNumber()
{
    return gWorld->frame;
}

// ---- Stand-in BSP and sound layer ---------------------------------------------

void putActorIntoBsp(CActor* actor)
{
    CActorBase* a = asActorBase(actor);
    ++gWorld->bspPuts;
    // During set-up a filing is counted but leaves the actor in no node and no room, so a node of
    // 0 or more shows a later filing.
    if (a->setupState == kActorSetupInProgress) {
        a->bspNode = -1;
        a->centerRoom = -1;
        a->roomCount = 0;
        return;
    }
    // An actor keeps the node it already has. nextBspNode is not advanced, so actors share node 3
    // unless a test changes it.
    if (a->bspNode < 0) a->bspNode = gWorld->nextBspNode;
    a->centerRoom = 0;
    a->roomCount = 1;
    a->rooms[0] = 0;
}

void removeActorFromBsp(CActor*)
{
    ++gWorld->bspRemoves;
}

bool registerActorGameObject(const CActorBase* actor, const char*)
{
    ++gWorld->soundRegisterCalls;
    gWorld->soundObjects.insert(actor);
    return true;
}

void unregisterActorGameObject(const CActorBase* actor)
{
    gWorld->soundObjects.erase(actor);
}

}  // namespace

std::vector<CActorBase*> listedActors()
{
    std::vector<CActorBase*> out;
    for (CActor* a = gWorld->head; a; a = asActorBase(a)->getNextActor()) out.push_back(asActorBase(a));
    return out;
}

// The class registry outlives a test, so classes are registered in the first call only, while the
// script exports are renewed for each new script machine. CProp inherits before CPropChild, whose
// list is built from its parent's.
void registerActorClasses()
{
    static bool done = false;
    if (!done) {
        done = true;
        CActorBase::initClass(gActorClassRegistry);
        CTestActor::registryEntry.inheritProperties();
        gActorClassRegistry->registerEntityClassType(&CTestActor::registryEntry);
        CDeprecatedActor::registryEntry.flags |= CEntityClassType::kInheritedClassFlag;
        CDeprecatedActor::registryEntry.inheritProperties();
        gActorClassRegistry->registerEntityClassType(&CDeprecatedActor::registryEntry);
        CTrigger::registryEntry.inheritProperties();
        CProp::registryEntry.inheritProperties();
        CPropChild::registryEntry.inheritProperties();
    } else {
        CActorBase::initClass_IMPL();
    }
    ActorBaseGlobals::initClass();
}

void ActorTest::SetUp()
{
    gWorld = &world;
    VeskoVirtualMachine::init();
    registerActorClasses();
    CEventBase::allowLateBinding = true;
    gActorGameHooks = SActorGameHooks{enableActor,        giveActorUniqueName,    addActorToList,
                                      aboutToRemoveActor, updatePointerToLastActorInList,
                                      removeFromHeroList, removeFromSetActorList, getFrameNumber};
    gActorBspHooks = SActorBspHooks{putActorIntoBsp, removeActorFromBsp};
    gActorSoundHooks = SActorSoundHooks{registerActorGameObject, unregisterActorGameObject};
}

// The loop ends only because deleteActor unlinks the head each time. Unlisted actors are not found
// here, so the test that made them deletes them.
void ActorTest::TearDown()
{
    while (world.head) deleteActor(world.head);
    gActorGameHooks = SActorGameHooks{};
    gActorBspHooks = SActorBspHooks{};
    gActorSoundHooks = SActorSoundHooks{};
    CEventBase::allowLateBinding = true;
    VeskoVirtualMachine::kill();
    gWorld = nullptr;
}

CTestActor* ActorTest::make(const char* name)
{
    CTestActor* a = new CTestActor;
    std::snprintf(a->name, sizeof a->name, "%s", name);
    return a;
}

// Lists the actor before set-up, so TearDown deletes it. A failed set-up is reported as a test
// failure, but the actor is still returned.
CTestActor* ActorTest::makeReady(const char* name)
{
    CTestActor* a = make(name);
    addActorToList(asActor(a));
    DynamicString error;
    CStrList warnings;
    EXPECT_TRUE(a->setupGracefully(error, warnings)) << static_cast<const char*>(error);
    return a;
}

}  // namespace actor_test
