// The game base's frame lists: the set actor list, the drawable and
// per-class lists, and the process list with the near-character table.
#include "engine/game/processlist.h"

#include <cstdlib>

#include "engine/entity/actor.h"
#include "engine/entity/actorbase.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/entity/entity_registry.h"
#include "engine/entity/net_entity.h"
#include "engine/game/collisionnotify.h"
#include "engine/game/gamebase.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/heroes.h"
#include "engine/platform/gtfo.h"

CActor* gSimActor = nullptr;

namespace {

// Classes the lists sort actors into. They live above the framework and
// may not be registered at all, in which case no actor is of them.
enum EFrameListClass { eClassCharacter, eClassWater, eClassWind, eClassTrigger, eClassCount };

bool isOfClass(CActor* actor, EFrameListClass which)
{
    static const int32_t hashes[eClassCount] = {
        CEntityClassTypeRegistry::computeHash("CCharacter"),
        CEntityClassTypeRegistry::computeHash("CWaterActorBase"),
        CEntityClassTypeRegistry::computeHash("CWindActor"),
        CEntityClassTypeRegistry::computeHash("CTrigger"),
    };
    return actor && CEntity::cast(asActorBase(actor), hashes[which]) != nullptr;
}

bool isCharacter(CActor* actor)
{
    return isOfClass(actor, eClassCharacter);
}

// Removes every occurrence of the actor from a packed list.
void removeFromList(CActor** list, int& count, const CActor* actor)
{
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (list[i] != actor)
            list[kept++] = list[i];
    for (int i = kept; i < count; ++i)
        list[i] = nullptr;
    count = kept;
}

// True when a room of the actor is within its process radius.
bool isInSimRange(const CActorBase* actor)
{
    if (actor->actorFlags & kActorFlagAlwaysProcess)
        return true;
    if (!gGameLoopSystems.getRoomSimDistance)
        return false;
    int rooms = actor->roomCount;
    if (rooms > CActorBase::kMaxRooms)
        rooms = CActorBase::kMaxRooms;
    for (int i = 0; i < rooms; ++i)
        if (!(gGameLoopSystems.getRoomSimDistance(actor->rooms[i]) > actor->processRadius))
            return true;
    return false;
}

void startIfIdle(CActor* actor)
{
    CActorBase* base = asActorBase(actor);
    if (!(base->actorFlags & kActorFlagProcessing))
        base->startProcessing();
}

void stopIfProcessing(CActor* actor)
{
    CActorBase* base = asActorBase(actor);
    if (base->actorFlags & kActorFlagProcessing)
        base->stopProcessing(eStopProcessingReason_OutOfRange);
}

void hookRemoveFromSetActorList(CActor* actor)
{
    if (gGameBase)
        gGameBase->forgetActorInFrameLists(actor);
}

}  // namespace

// ---- The lists' record ----------------------------------------------------------------

void SGameBaseActorLists::clearNearCharacters()
{
    nearCount = 0;
    for (SNearCharacter& entry : nearCharacters) {
        entry.actor = nullptr;
        entry.distanceSq = kNearCharacterNoDistance;
    }
}

void SGameBaseActorLists::forgetActor(const CActor* actor)
{
    if (!actor)
        return;
    removeFromList(set, setCount, actor);
    removeFromList(drawable, drawableCount, actor);
    removeFromList(characters, characterCount, actor);
    removeFromList(water, waterCount, actor);
    removeFromList(wind, windCount, actor);
    removeFromList(triggers, triggerCount, actor);
    int kept = 0;
    for (int i = 0; i < nearCount; ++i)
        if (nearCharacters[i].actor != actor)
            nearCharacters[kept++] = nearCharacters[i];
    for (int i = kept; i < nearCount; ++i)
        nearCharacters[i] = SNearCharacter{nullptr, kNearCharacterNoDistance};
    nearCount = kept;
    // The process list may be walked right now: its entry is only emptied so
    // that the walk keeps its place; the next build drops it.
    for (int i = 0; i < processCount; ++i)
        if (process[i] == actor)
            process[i] = nullptr;
}

int actorSortByProcessPriority(const void* a, const void* b)
{
    const CActorBase* first = asActorBase(*static_cast<CActor* const*>(a));
    const CActorBase* second = asActorBase(*static_cast<CActor* const*>(b));
    // The sign of the difference: the difference itself overflows for
    // far-apart priorities and would put INT_MAX before INT_MIN.
    const int32_t p = first->processPriority;
    const int32_t q = second->processPriority;
    return (p > q) - (p < q);
}

namespace {

// Owners alive: the entry stays filled until the last one goes, so that a
// second game base going away does not take it from the one that remains.
int sLoopHookOwnerCount = 0;

}  // namespace

CGameLoopHookOwner::CGameLoopHookOwner()
{
    ++sLoopHookOwnerCount;
    gActorGameHooks.removeFromSetActorList = hookRemoveFromSetActorList;
}

CGameLoopHookOwner::~CGameLoopHookOwner()
{
    if (--sLoopHookOwnerCount > 0)
        return;
    if (gActorGameHooks.removeFromSetActorList == hookRemoveFromSetActorList)
        gActorGameHooks.removeFromSetActorList = nullptr;
}

// ---- Building the lists -----------------------------------------------------------------

void CGameBase::forgetActorInFrameLists(const CActor* actor)
{
    actorLists.forgetActor(actor);
    // The actor has left the level's list on its way out: the name index
    // must not hand it out again, and the lists are rebuilt without it.
    nameIndexCount = -1;
    actorListChanged = 1;
    if (gSimActor == actor)
        gSimActor = nullptr;
    removeActorFromCollisionNotifyQueue(const_cast<CActor*>(actor));
    forgetCollisionNotifyPartner(actor);
}

void CGameBase::buildSetActorList()
{
    actorLists.setCount = 0;
    for (CActor* a = actorList.head; a; a = asActorBase(a)->getNextActor()) {
        if (actorLists.setCount >= kMaxSetActors)
            GTFO("CGameBase::buildSetActorList - Too many actors in current set!");
        actorLists.set[actorLists.setCount++] = a;
        asActorBase(a)->insertIntoBsp();
    }
    buildCharacterList();
    actorListChanged = 1;
}

void CGameBase::buildActiveSetActorList()
{
    if (!actorListChanged)
        return;
    actorListChanged = 0;
    actorLists.setCount = 0;
    actorLists.drawableCount = 0;
    for (CActor* a = actorList.head; a; a = asActorBase(a)->getNextActor()) {
        CActorBase* base = asActorBase(a);
        if (base->createStatus == kCreateStatusEnabled) {
            if (actorLists.setCount >= kMaxSetActors)
                GTFO("CGameBase::buildActiveSetActorList - Too many actors in current set!");
            actorLists.set[actorLists.setCount++] = a;
            if (base->actorFlags & kActorFlagRenderable)
                actorLists.drawable[actorLists.drawableCount++] = a;
            if (base->bspNode < 0)
                base->insertIntoBsp();
        } else if (base->bspNode >= 0) {
            base->removeFromBsp();
        }
    }
}

void CGameBase::buildCharacterList()
{
    SGameBaseActorLists& l = actorLists;
    l.characterCount = l.waterCount = l.windCount = l.triggerCount = 0;
    l.processCount = 0;
    for (int i = 0; i < l.setCount; ++i) {
        CActor* a = l.set[i];
        if (isCharacter(a)) {
            l.characters[l.characterCount++] = a;
        } else if (isOfClass(a, eClassWater)) {
            if (l.waterCount >= kMaxWaterActors)
                GTFO("Too many water actors in the set.");
            l.water[l.waterCount++] = a;
        } else if (isOfClass(a, eClassWind)) {
            if (l.windCount >= kMaxWindActors)
                GTFO("Too many wind actors in the set.");
            l.wind[l.windCount++] = a;
        } else if (gMultiplayer && isOfClass(a, eClassTrigger)) {
            if (l.triggerCount >= kMaxTriggerActors)
                GTFO("Too many trigger actors in the set.");
            l.triggers[l.triggerCount++] = a;
        }
    }
}

void CGameBase::buildActorProcessList()
{
    if (gHeroCount == 0)
        return;
    SGameBaseActorLists& l = actorLists;

    // 1. The heroes that are enabled characters always run, first.
    l.clearNearCharacters();
    for (int h = 0; h < gHeroCount && h < kMaxHeroes; ++h) {
        CActor* hero = gHeroList[h];
        if (hero && isCharacter(hero) && asActorBase(hero)->isEnabled() && l.nearCount < kMaxNearCharacters)
            l.nearCharacters[l.nearCount++] = SNearCharacter{hero, 0.0f};
    }

    // 2. Rooms' simulation distances from the heroes; what a view sees is in range.
    if (gGameLoopSystems.resetSimDistances)
        gGameLoopSystems.resetSimDistances();
    if (gGameLoopSystems.updateSimDistancesFromPoint) {
        for (int h = 0; h < gHeroCount && h < kMaxHeroes; ++h)
            if (gHeroList[h])
                gGameLoopSystems.updateSimDistancesFromPoint(asActorBase(gHeroList[h])->pos);
    }
    if (gGameLoopSystems.getGameViewRooms && gGameLoopSystems.setRoomSimDistance) {
        int rooms[kMaxGameViewRooms];
        const int count = gGameLoopSystems.getGameViewRooms(rooms, kMaxGameViewRooms);
        for (int i = 0; i < count && i < kMaxGameViewRooms; ++i)
            gGameLoopSystems.setRoomSimDistance(rooms[i], 0.0f);
    }

    // 3. Who wants processing and is in range.
    int ordinaryCount = 0;
    CActor** ordinary = l.process + kMaxNearCharacters;  // sorted, then moved behind the table
    for (int i = 0; i < l.setCount; ++i) {
        CActor* a = l.set[i];
        CActorBase* base = asActorBase(a);
        if (!(base->actorFlags & kActorFlagWantsProcessing))
            continue;
        if (!isInSimRange(base)) {
            stopIfProcessing(a);
            continue;
        }
        const bool character = isCharacter(a);
        const bool hero = isHero(a);
        if (!character || (!hero && a->getDeadState() >= 2)) {
            startIfIdle(a);
            ordinary[ordinaryCount++] = a;
            continue;
        }
        if (hero)
            continue;
        float nearest = kNearCharacterStartDistanceSq;
        for (int h = 0; h < gHeroCount && h < kMaxHeroes; ++h) {
            if (!gHeroList[h])
                continue;
            const float d = (base->pos - asActorBase(gHeroList[h])->pos).lengthSq();
            if (d < nearest)
                nearest = d;
        }
        if (l.nearCount < kMaxNearCharacters) {
            l.nearCharacters[l.nearCount++] = SNearCharacter{a, nearest};
            continue;
        }
        int farthest = -1;
        for (int n = 0; n < l.nearCount; ++n) {
            const SNearCharacter& entry = l.nearCharacters[n];
            if (isHero(entry.actor) || !(entry.distanceSq > nearest))
                continue;
            if (farthest < 0 || entry.distanceSq > l.nearCharacters[farthest].distanceSq)
                farthest = n;
        }
        if (farthest >= 0) {
            CActor* replaced = l.nearCharacters[farthest].actor;
            l.nearCharacters[farthest] = SNearCharacter{a, nearest};
            if (replaced)
                stopIfProcessing(replaced);
        }
    }

    // 4. The ordinary actors by priority, lower first.
    if (ordinaryCount > 1)
        std::qsort(ordinary, size_t(ordinaryCount), sizeof(CActor*), actorSortByProcessPriority);

    // 5. The table, then the ordinary actors.
    for (int n = 0; n < l.nearCount; ++n) {
        CActor* a = l.nearCharacters[n].actor;
        startIfIdle(a);
        l.process[n] = a;
    }
    if (l.nearCount < kMaxNearCharacters) {
        for (int i = 0; i < ordinaryCount; ++i)
            l.process[l.nearCount + i] = ordinary[i];
    }
    l.processCount = l.nearCount + ordinaryCount;
}

void CGameBase::processActorProcessList()
{
    for (int i = 0; i < actorLists.processCount; ++i) {
        CActor* a = actorLists.process[i];
        if (!a)
            continue;
        gSimActor = a;
        if (asActorBase(a)->actorFlags & kActorFlagProcessing)
            asActorBase(a)->process(frameTime);
        gSimActor = nullptr;
    }
}
