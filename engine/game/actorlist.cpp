// The game base's actor list and transient recycler, enabling, the actor
// groups' removal hook and the seam through which actors reach all this.
#include "engine/game/actorlist.h"

#include <cstring>

#include "engine/core/strutil.h"
#include "engine/entity/actorbase.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/entity/entity_registry.h"
#include "engine/entity/hactor_text.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"

// ---- Chains ----------------------------------------------------------------------

void CActorChain::unlinkAll()
{
    while (head) asActorBase(head)->detachFromList();
    tail = nullptr;
}

bool CActorChain::contains(const CActor* actor) const
{
    for (CActor* a = head; a; a = asActorBase(a)->getNextActor())
        if (a == actor) return true;
    return false;
}

// ---- The seam ----------------------------------------------------------------------

namespace {

void hookEnableActor(CActor* actor, bool enable)
{
    if (gGameBase) gGameBase->enableActor(actor, enable);
}

void hookGiveActorUniqueName(CActor* actor)
{
    if (gGameBase && actor) gGameBase->giveActorUniqueName(actor);
}

void hookAddActorToList(CActor* actor)
{
    if (gGameBase) gGameBase->addActorToList(actor);
}

void hookAboutToRemoveActor(CActor* actor)
{
    if (gGameBase) gGameBase->aboutToRemoveActor(actor);
}

void hookUpdatePointerToLastActorInList(const CActorBase* actor)
{
    if (gGameBase) gGameBase->updatePointerToLastActorInList(actor);
}

void hookRemoveFromHeroList(CActor* actor)
{
    removeHero(actor);
}

void hookRemoveActorFromList(CActor* actor)
{
    if (gGameBase) gGameBase->removeActorFromList(actor);
}

void hookActorListChanged()
{
    if (gGameBase) gGameBase->markActorListChanged();
}

// Actor-handle properties of level text name their actors.
CEntity* hookFindActorByName(const char* name)
{
    CActor* actor = gGameBase && name ? gGameBase->findActorByName(name) : nullptr;
    return actor ? asActorBase(actor) : nullptr;
}

void hookQueueCollisionNotify(const SCollisionNotify& notify)
{
    if (gGameBase) gGameBase->queueCollisionNotify(notify);
}

// Actor handles only ever hold actors.
const char* hookGetActorName(const CEntity* actor)
{
    return actor ? static_cast<const CActorBase*>(actor)->getName() : nullptr;
}

// Owners alive: the entries stay filled until the last one goes, so that a
// second game base (a test's beside the program's) going away does not take
// the seam from the one that remains.
int sHookOwnerCount = 0;

}  // namespace

CActorGameHookOwner::CActorGameHookOwner()
{
    ++sHookOwnerCount;
    gActorGameHooks.enableActor = hookEnableActor;
    gActorGameHooks.giveActorUniqueName = hookGiveActorUniqueName;
    gActorGameHooks.addActorToList = hookAddActorToList;
    gActorGameHooks.aboutToRemoveActor = hookAboutToRemoveActor;
    gActorGameHooks.updatePointerToLastActorInList = hookUpdatePointerToLastActorInList;
    gActorGameHooks.removeFromHeroList = hookRemoveFromHeroList;
    gActorSpawnHooks.removeActorFromList = hookRemoveActorFromList;
    gActorSpawnHooks.actorListChanged = hookActorListChanged;
    gActorNameLookup.findActorByName = hookFindActorByName;
    gActorNameLookup.getActorName = hookGetActorName;
    gActorCollideHooks.queueCollisionNotify = hookQueueCollisionNotify;
}

CActorGameHookOwner::~CActorGameHookOwner()
{
    if (--sHookOwnerCount > 0)
        return;
    // Only the entries still ours: a test or another owner may have put its
    // own in meanwhile.
    if (gActorGameHooks.enableActor == hookEnableActor) gActorGameHooks.enableActor = nullptr;
    if (gActorGameHooks.giveActorUniqueName == hookGiveActorUniqueName) gActorGameHooks.giveActorUniqueName = nullptr;
    if (gActorGameHooks.addActorToList == hookAddActorToList) gActorGameHooks.addActorToList = nullptr;
    if (gActorGameHooks.aboutToRemoveActor == hookAboutToRemoveActor) gActorGameHooks.aboutToRemoveActor = nullptr;
    if (gActorGameHooks.updatePointerToLastActorInList == hookUpdatePointerToLastActorInList)
        gActorGameHooks.updatePointerToLastActorInList = nullptr;
    if (gActorGameHooks.removeFromHeroList == hookRemoveFromHeroList) gActorGameHooks.removeFromHeroList = nullptr;
    if (gActorSpawnHooks.removeActorFromList == hookRemoveActorFromList) gActorSpawnHooks.removeActorFromList = nullptr;
    if (gActorSpawnHooks.actorListChanged == hookActorListChanged) gActorSpawnHooks.actorListChanged = nullptr;
    if (gActorNameLookup.findActorByName == hookFindActorByName) gActorNameLookup.findActorByName = nullptr;
    if (gActorNameLookup.getActorName == hookGetActorName) gActorNameLookup.getActorName = nullptr;
    if (gActorCollideHooks.queueCollisionNotify == hookQueueCollisionNotify)
        gActorCollideHooks.queueCollisionNotify = nullptr;
}

// ---- The level's actor list ----------------------------------------------------------

namespace {

// The class name without a leading "C": the stem of an actor's unique name.
const char* nameStemOf(const CActor* actor)
{
    const char* className = asActorBase(actor)->getClassName();
    if (!className) return "";
    return className[0] == 'C' ? className + 1 : className;
}

}  // namespace

void CGameBase::addActorToList(CActor* actor)
{
    if (!actor) return;
    CActorBase* base = asActorBase(actor);
    if (base->name[0] == 0) makeUniqueActorName(base->name, nameStemOf(actor));
    base->addToEndOfList(&actorList.head, &actorList.tail);
    actorListChanged = 1;
    nameIndexCount = -1;
}

void CGameBase::removeActorFromList(CActor* actor)
{
    if (!actor) return;
    actorListChanged = 1;
    nameIndexCount = -1;
    if (actorList.contains(actor)) asActorBase(actor)->detachFromList();
}

void CGameBase::aboutToRemoveActor(CActor* actor)
{
    for (int i = 0; i < actorGroups.n(); ++i) actorGroups[i].removeByPointer(actor);
}

void CGameBase::updatePointerToLastActorInList(const CActorBase* actor)
{
    const CActor* leaving = asActor(actor);
    if (actorList.tail == leaving)
        actorList.tail = actorList.head ? actor->getPrevActorInSituation() : nullptr;
    else if (transientRecycler.tail == leaving)
        transientRecycler.tail = transientRecycler.head ? actor->getPrevActorInSituation() : nullptr;
}

void CGameBase::giveActorUniqueName(CActor* actor)
{
    if (!actor) return;
    CActorBase* base = asActorBase(actor);
    base->name[0] = 0;
    nameIndexCount = -1;
    char unique[CActorBase::kNameSize];
    makeUniqueActorName(unique, nameStemOf(actor));
    std::memcpy(base->name, unique, sizeof unique);
}

// ---- Enabling -------------------------------------------------------------------------

namespace {

// The renderer's frame counter, through the seam that the renderer fills.
int currentFrameNumber()
{
    return gActorGameHooks.getFrameNumber ? gActorGameHooks.getFrameNumber() : 0;
}

}  // namespace

void CGameBase::enableActor(CActor* actor, bool enable)
{
    if (!actor) return;
    CActorBase* base = asActorBase(actor);
    if (base->createStatus == kCreateStatusEnabled) {
        if (enable) {
            base->enabledFrame = currentFrameNumber();
            return;
        }
        base->onEnabled(false);
        actorListChanged = 1;
    } else if (base->createStatus == kCreateStatusDisabled && enable) {
        base->enabledFrame = currentFrameNumber();
        base->onEnabled(true);
        actorListChanged = 1;
    }
}

void CGameBase::enableActorsInLevelSection(const char* sectionName, bool enable)
{
    int section = 0;
    for (int k = 0; k < kMaxLevelSections; ++k) {
        if (__zel_stricmp(levelSections[k], sectionName ? sectionName : "") == 0) {
            section = k + 1;
            break;
        }
    }
    if (section == 0) return;
    CActor* next = nullptr;
    for (CActor* a = actorList.head; a; a = next) {
        // Read the link first: an actor's enable handler may move it.
        next = asActorBase(a)->getNextActor();
        if (asActorBase(a)->levelSection == section) asActorBase(a)->enable(enable);
    }
}

// ---- The transient recycler --------------------------------------------------------------

void CGameBase::addActorToTransientRecycler(CActor* actor)
{
    if (!actor) return;
    CActorBase* base = asActorBase(actor);
    if (!(base->actorFlags & kActorFlagDynamic)) return;
    // A recycled actor waits without running. It may leave in the middle of
    // the process-list walk (often from its own process), after which the
    // loop no longer sees it: stop it here and drop it from this frame's
    // lists, or it would run on and never hear stopProcessing. Contacts it
    // had this frame are no longer its business either.
    if (base->actorFlags & kActorFlagProcessing) base->stopProcessing(eStopProcessingReason_OutOfRange);
    actorLists.forgetActor(actor);
    removeActorFromCollisionNotifyQueue(actor);
    base->removeFromBsp();
    aboutToRemoveActor(actor);
    actorListChanged = 1;
    nameIndexCount = -1;
    if (actorList.contains(actor)) base->detachFromList();
    if (base->name[0] == 0) giveActorUniqueName(actor);
    base->addToEndOfList(&transientRecycler.head, &transientRecycler.tail);
}

bool CGameBase::despawnDynamicActor(CActor* actor)
{
    if (!actor) return false;
    addActorToTransientRecycler(actor);
    return true;
}

CActor* CGameBase::getActorFromTransientRecycler(const char* className)
{
    if (!gActorClassRegistry || !className) return nullptr;
    const CEntityClassType* type = gActorClassRegistry->findByClassName(className);
    if (!type) return nullptr;
    for (CActor* a = transientRecycler.head; a; a = asActorBase(a)->getNextActor()) {
        CActorBase* base = asActorBase(a);
        if (base->getClassType()->nameHash != type->nameHash) continue;
        base->detachFromList();
        if (base->name[0] == 0) giveActorUniqueName(a);
        base->addToEndOfList(&actorList.head, &actorList.tail);
        actorListChanged = 1;
        nameIndexCount = -1;
        return a;
    }
    return nullptr;
}
