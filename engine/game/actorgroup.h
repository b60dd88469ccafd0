// CActorGroup: a named list of up to kMaxActors actors. Levels define
// groups (each remembers the level section it came from), scripts receive
// them as globals and fill them by wildcard, and the game base takes an
// actor out of every group before it goes away.
//
// Invariants: the first `count` entries of `actors` are in use, non-null
// and distinct, in insertion order unless sorted; `name` is always
// terminated. The record holds no pointer into itself, so the game base's
// group array may move it. A full group and an index out of range in the
// native operations are fatal; the script methods test ranges first.
// Main thread only.
#pragma once

#include <cstdint>

class CActor;
class CVector;

class CActorGroup {
public:
    static constexpr int kMaxActors = 256;
    // Longest group name plus its terminating zero.
    static constexpr int kNameSize = 32;

    CActorGroup();
    ~CActorGroup();

    // Index of the actor: the existing one when it is already a member, the
    // new last one otherwise; -1 for null. Adding to a full group is fatal.
    int add(CActor* actor);
    // The member at `index`; an index outside 0..count-1 is fatal.
    CActor* get(int index) const;
    // Index of the actor, -1 when it is not a member.
    int find(const CActor* actor) const;
    // Removes the entry, later entries moving down; out of range is fatal.
    void removeByIndex(int index);
    // False when the actor is not a member.
    bool removeByPointer(const CActor* actor);
    void removeAll() { count = 0; }
    // Orders the members by squared distance from their position to the
    // point, nearest first (members at equal distance are not exchanged).
    void sortByDistanceToPoint(const CVector& point);

    int n() const { return count; }
    const char* getName() const { return name; }
    // Stores at most kNameSize - 1 characters of `text`.
    void setName(const char* text);

    // Exports the script class "CActorGroup" and its methods.
    static void initClass();

    char name[kNameSize];
    int32_t section;  // 0: the level file; k: the k-th section file
    int32_t count;
    CActor* actors[kMaxActors];
};
