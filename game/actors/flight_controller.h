// CFlightController: the movement of a flying AI character.
//
// The AI controller (flight mode 1) gives the flier a destination and calls
// process each frame instead of its ground movement. The flier meanders:
// it aims at an intermediate point about half way to the destination (at
// most 10 feet ahead), jittered sideways and up or down by at most a
// quarter of that distance, and picks a new point when the old one falls
// behind, comes within a foot of the destination or drifts more than 10
// feet off the direct line. Within 5 feet it aims straight at the
// destination.
//
// Movement: while meandering the flier moves towards the meander point at
// kFlightSpeed, never past it (the actor is placed there and its body, if
// any, given the same velocity),
// and turns its heading towards the actor to face, or when there is none
// towards where it flies. Within kFlightArrivalDistance of the destination
// it stops (state 0) with its arrival flag set. Random draws come from
// gRandomNumber: side first, then up. Main thread only.
#pragma once

#include <cstdint>

#include "engine/entity/entity_handle.h"
#include "engine/math/vector.h"

class CActor;

// Feet per second the flier covers while meandering.
constexpr float kFlightSpeed = 10.0f;
// How near the destination counts as arrived.
constexpr float kFlightArrivalDistance = 0.5f;
// Within this distance the flier aims straight at the destination.
constexpr float kFlightStraightDistance = 5.0f;
// The farthest a meander point lies ahead, and off the line before a new
// one is picked.
constexpr float kFlightMaxAhead = 10.0f;
constexpr float kFlightMaxOffLine = 10.0f;
// Radians per second the flier turns its heading.
constexpr float kFlightTurnRate = 3.14159265f;

class CFlightController {
public:
    enum EState {
        eState_Stopped = 0,          // arrived (the AI counts it as at its destination)
        eState_StoppedNoArrival = 1,
        eState_Meander = 3,
    };
    enum EFacing {
        eFacing_Actor = 2,
        eFacing_None = 3,
    };

    explicit CFlightController(CActor* owner);

    // The per-frame step: wakes the owner's body, keeps the meander point
    // valid (state 3 and states above 7) and flies towards it.
    void process(float deltaT);
    void processMeander(float deltaT);
    void computeMeanderPoint();
    // Flies to the point from now on: state 3, not arrived, a fresh meander
    // point. The destination it is already flying to (or arrived at)
    // changes nothing; a point that is not a number stops the flier
    // without arriving (state 1).
    void setDestination(const CVector& destination);
    // State 0 (arrived) when the argument is true, else 1.
    void stop(bool arrived);
    // Faces the actor from now on; null faces where the flier goes.
    void faceActor(CActor* actor);

    // The flight frame towards u (a unit vector): side and up. Straight up
    // or down uses side (1, 0, 0).
    static void buildFlightFrame(const CVector& u, CVector* side, CVector* up);

    CActor* getOwner() const { return owner; }
    int getState() const { return state; }
    int getFacingMode() const { return facingMode; }
    bool hasArrived() const { return arrived; }
    const CVector& getDestination() const { return destination; }
    const CVector& getMeanderPoint() const { return meanderPoint; }
    // The actor to face; null when none or when it is gone.
    CActor* getActorToFace() const;

    CActor* owner;
    int32_t state;
    int32_t facingMode;
    bool meander;
    CVector destination;
    CVector meanderPoint;
    // Held by handle: a faced actor may be freed while the flier lives.
    CEntityHandle<CActor> actorToFace;
    bool arrived;

private:
    void flyTowardsMeanderPoint(float deltaT);
};
