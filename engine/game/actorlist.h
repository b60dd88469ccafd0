// The game base's actor bookkeeping types: a chain of actors linked through
// their own list links (the level's actor list and the transient recycler),
// and the owner of the actor base's game-base seam.
//
// An actor is in at most one chain; the chain's head and tail are kept by
// CActorBase::addToEndOfList / detachFromList and the game base's
// updatePointerToLastActorInList. A chain that goes away unlinks the actors
// still in it (it does not delete them), so that no actor keeps a link into
// freed memory. Main thread only.
#pragma once

class CActor;

struct CActorChain {
    CActor* head = nullptr;
    CActor* tail = nullptr;

    CActorChain() = default;
    ~CActorChain() { unlinkAll(); }
    // Detaches every actor, the chain ends empty.
    void unlinkAll();
    // True when the actor is one of the chain's members.
    bool contains(const CActor* actor) const;

    CActorChain(const CActorChain&) = delete;
    CActorChain& operator=(const CActorChain&) = delete;
};

// Fills the game-base entries of gActorGameHooks (listing, naming, enabling,
// group and hero removal) and of gActorSpawnHooks (unlisting, the changed
// mark) while one exists (every game base holds one; the entries are
// cleared when the last goes); each forwards to gGameBase and does nothing
// without one. The entries that other systems own are left alone.
struct CActorGameHookOwner {
    CActorGameHookOwner();
    ~CActorGameHookOwner();

    CActorGameHookOwner(const CActorGameHookOwner&) = delete;
    CActorGameHookOwner& operator=(const CActorGameHookOwner&) = delete;
};
