// The game base's per-frame actor lists: which actors exist in the set,
// which are drawn, the per-class lists, the near-character table and the
// process list with the order in which actors run this frame.
//
// Every list is a fixed array held by the game base (no frame step
// allocates) and is rebuilt whole, never edited in place, except that an
// actor being destroyed is taken out of all of them at once so that no list
// keeps a pointer to freed memory. Main thread only.
#pragma once

class CActor;

// Limits of the lists; overflowing the set, water, wind or trigger list is
// a fatal report.
constexpr int kMaxSetActors = 7000;
constexpr int kMaxWaterActors = 800;
constexpr int kMaxWindActors = 64;
constexpr int kMaxTriggerActors = 256;
constexpr int kMaxNearCharacters = 24;
constexpr int kMaxProcessActors = kMaxNearCharacters + kMaxSetActors;
// Distance of an empty near-character entry.
constexpr float kNearCharacterNoDistance = 1e30f;
// Squared distance a living character starts from before the heroes are
// measured (a distance of about 32767 feet).
constexpr float kNearCharacterStartDistanceSq = 1073676288.0f;

struct SNearCharacter {
    CActor* actor;
    float distanceSq;
};

struct SGameBaseActorLists {
    int setCount = 0;
    CActor* set[kMaxSetActors];
    int drawableCount = 0;
    CActor* drawable[kMaxSetActors];
    int characterCount = 0;
    CActor* characters[kMaxSetActors];
    int waterCount = 0;
    CActor* water[kMaxWaterActors];
    int windCount = 0;
    CActor* wind[kMaxWindActors];
    int triggerCount = 0;
    CActor* triggers[kMaxTriggerActors];
    int nearCount = 0;
    SNearCharacter nearCharacters[kMaxNearCharacters];
    int processCount = 0;
    CActor* process[kMaxProcessActors];

    // Count 0, every entry without an actor and at kNearCharacterNoDistance.
    void clearNearCharacters();
    // Takes the actor out of every list (order of the rest kept).
    void forgetActor(const CActor* actor);
};

// qsort comparison of two CActor* entries: the difference of their process
// priorities (lower runs first).
int actorSortByProcessPriority(const void* a, const void* b);

// The actor being processed (null between actors), for code reached from
// its process to tell which actor is running.
extern CActor* gSimActor;

// Fills gActorGameHooks.removeFromSetActorList while one exists (every game
// base holds one), so that a destroyed actor leaves the game base's frame
// lists (forwards to gGameBase; nothing without one). The last to go empties
// its own entry again, and only that.
struct CGameLoopHookOwner {
    CGameLoopHookOwner();
    ~CGameLoopHookOwner();

    CGameLoopHookOwner(const CGameLoopHookOwner&) = delete;
    CGameLoopHookOwner& operator=(const CGameLoopHookOwner&) = delete;
};
