// Seams through which the actor base reaches services of modules that sit
// above it or beside it: the game base (actor list, enabling, heroes, frame
// counter), the level's portal set (filing actors in its BSP) and the sound
// layer (one sound game object per actor).
//
// Each owner fills its table when it starts and empties it when it stops.
// Every entry may be null: the actor base then skips that step (no game
// base: nothing is listed or enabled; no portal set: nothing is filed; no
// sound layer: no game objects), and getFrameNumber reads as frame 0.
// Main thread only.
#pragma once

class CActor;
class CActorBase;

// Services of the game base.
struct SActorGameHooks {
    // CGameBase::enableActor: filters repeated requests, records the frame
    // of an enable and calls the actor's onEnabled on a real change.
    void (*enableActor)(CActor* actor, bool enable);
    // CGameBase::giveActorUniqueName and CGameBase::addActorToList.
    void (*giveActorUniqueName)(CActor* actor);
    void (*addActorToList)(CActor* actor);
    // CGameBase::aboutToRemoveActor: takes the actor out of every group.
    void (*aboutToRemoveActor)(CActor* actor);
    // CGameBase::updatePointerToLastActorInList: the actor, the last of its
    // list, is leaving; the list's tail moves back to the actor before it.
    void (*updatePointerToLastActorInList)(const CActorBase* actor);
    // Removes every occurrence of the actor from gHeroList (later entries
    // move down, the freed last slot is nulled).
    void (*removeFromHeroList)(CActor* actor);
    // Removes the first occurrence of the actor from the set actor list.
    void (*removeFromSetActorList)(CActor* actor);
    // gFrameNumber, the count of presented frames.
    int (*getFrameNumber)();
};
extern SActorGameHooks gActorGameHooks;

// Services of the level's portal set (gPortalSet).
struct SActorBspHooks {
    // CPortalSet::putActorIntoBsp: files (or re-files) the actor's bounding
    // sphere and sets its bspNode, centerRoom, roomCount and rooms; an actor
    // whose set-up is in progress is removed instead.
    void (*putActorIntoBsp)(CActor* actor);
    // CPortalSet::removeActorFromBsp: unlinks the actor from its node; the
    // actor base clears its BSP fields itself.
    void (*removeActorFromBsp)(CActor* actor);
};
extern SActorBspHooks gActorBspHooks;

// Services of the sound layer (gSoundBase).
struct SActorSoundHooks {
    // True when the actor has a game object now or had one before; false
    // when the game-object table is full.
    bool (*registerActorGameObject)(const CActorBase* actor, const char* name);
    // Frees the actor's game object; nothing when it has none.
    void (*unregisterActorGameObject)(const CActorBase* actor);
};
extern SActorSoundHooks gActorSoundHooks;
