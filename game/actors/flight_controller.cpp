// The flight controller (see flight_controller.h): the meander point and
// the flier's move towards it.
#include "game/actors/flight_controller.h"

#include <cmath>

#include "engine/entity/actor.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "engine/physics/body.h"

namespace {

// Below this horizontal length the flier goes straight up or down.
constexpr float kVerticalFlight = 0.0001f;
// The meander point must stay at least this far ahead, and this far short
// of the destination.
constexpr float kMinAhead = 1.0f;
// Each jitter reaches a quarter of the distance ahead.
constexpr float kJitterScale = 0.25f;

CVector ownerPosition(CActor* owner) { return asActorBase(owner)->pos; }

}  // namespace

CFlightController::CFlightController(CActor* flier)
    : owner(flier), state(eState_StoppedNoArrival), facingMode(eFacing_None), meander(true),
      destination(0.0f, 0.0f, 0.0f), meanderPoint(0.0f, 0.0f, 0.0f), arrived(false)
{
    if (owner)
        destination = meanderPoint = ownerPosition(owner);
}

CActor* CFlightController::getActorToFace() const { return actorToFace.ptr(); }

void CFlightController::buildFlightFrame(const CVector& u, CVector* side, CVector* up)
{
    const float h = std::sqrt(u.x * u.x + u.z * u.z);
    if (h < kVerticalFlight) {
        *side = CVector(1.0f, 0.0f, 0.0f);
        *up = CVector(0.0f, 0.0f, -u.y);
        return;
    }
    *side = CVector(u.z / h, 0.0f, -u.x / h);
    *up = CVector(-u.x * u.y / h, h, -u.y * u.z / h);
}

void CFlightController::setDestination(const CVector& point)
{
    // A place that is not a number cannot be flown to, nor arrived at (its
    // distance would read 0): the flier stops where it is, not arrived.
    if (!point.isFinite()) {
        stop(false);
        arrived = false;
        return;
    }
    // The AI hands over its destination every frame: the same one keeps
    // the meander point (and an arrival) as they are. An arrival holds only
    // while the flier is still there: one put elsewhere since flies back.
    const bool same = point.x == destination.x && point.y == destination.y && point.z == destination.z;
    const bool stillThere = owner && (destination - ownerPosition(owner)).length() <= kFlightArrivalDistance;
    if (same && (state == eState_Meander || (state == eState_Stopped && arrived && stillThere)))
        return;
    destination = point;
    state = eState_Meander;
    arrived = false;
    if (owner)
        computeMeanderPoint();
}

void CFlightController::stop(bool hasArrived) { state = hasArrived ? eState_Stopped : eState_StoppedNoArrival; }

void CFlightController::faceActor(CActor* actor)
{
    if (actor) {
        facingMode = eFacing_Actor;
        actorToFace = CEntityHandle<CActor>(actor);
    } else {
        facingMode = eFacing_None;
        actorToFace = CEntityHandle<CActor>();
    }
}

void CFlightController::process(float deltaT)
{
    if (!owner)
        return;
    if (dxBody* body = asActorBase(owner)->getODEBody(nullptr))
        if (!BodyIsEnabled(body)) {
            BodyEnable(body);
            BodyInputNextFrame(body);
        }
    if (state == eState_Meander || state > 7) {
        processMeander(deltaT);
        flyTowardsMeanderPoint(deltaT);
    }
}

void CFlightController::processMeander(float deltaT)
{
    if (!meander) {
        meanderPoint = destination;
        return;
    }
    const CVector from = ownerPosition(owner);
    const CVector toDest = destination - from;
    if (toDest.lengthSq() < kFlightStraightDistance * kFlightStraightDistance) {
        meanderPoint = destination;
        return;
    }
    const CVector forward = toDest * (1.0f / toDest.length());
    CVector side, up;
    buildFlightFrame(forward, &side, &up);
    const CVector rel = meanderPoint - from;
    const float ahead = rel * forward;
    const float across = rel * side;
    const float above = rel * up;
    const float destAhead = toDest * forward;
    if (ahead < kMinAhead || ahead > destAhead - kMinAhead || std::fabs(across) > kFlightMaxOffLine ||
        std::fabs(above) > kFlightMaxOffLine)
        computeMeanderPoint();
}

void CFlightController::computeMeanderPoint()
{
    const CVector from = ownerPosition(owner);
    const CVector toDest = destination - from;
    const float distance = toDest.length();
    if (distance < kMinAhead) {
        meanderPoint = destination;
        return;
    }
    const CVector forward = toDest * (1.0f / distance);
    CVector side, up;
    buildFlightFrame(forward, &side, &up);
    float ahead = distance * 0.5f;
    if (ahead > kFlightMaxAhead)
        ahead = kFlightMaxAhead;
    const float a = randomSigned();
    const float b = randomSigned();
    meanderPoint = from + forward * ahead + side * (kJitterScale * ahead * a) + up * (kJitterScale * ahead * b);
}

void CFlightController::flyTowardsMeanderPoint(float deltaT)
{
    CActorBase* base = asActorBase(owner);
    const CVector from = base->pos;
    if ((destination - from).length() <= kFlightArrivalDistance) {
        arrived = true;
        stop(true);
        if (dxBody* body = base->getODEBody(nullptr))
            BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
        return;
    }
    // A step that is not a positive, finite time moves nothing: an endless
    // one would take the flier to a place that is not a number.
    if (!(deltaT > 0.0f) || !std::isfinite(deltaT))
        return;
    const CVector toPoint = meanderPoint - from;
    const float gap = toPoint.length();
    CVector velocity(0.0f, 0.0f, 0.0f);
    if (gap > 0.0f) {
        // Never past the meander point within one frame.
        const float speed = gap / deltaT < kFlightSpeed ? gap / deltaT : kFlightSpeed;
        velocity = toPoint * (speed / gap);
    }

    // Heading: towards the actor to face, else along the flight.
    CVector look = velocity;
    if (facingMode == eFacing_Actor)
        if (CActor* target = actorToFace.ptr())
            look = asActorBase(target)->pos - from;
    CEulerAngles angles = base->orient;
    if (look.x * look.x + look.z * look.z > 1e-8f) {
        const float wanted = std::atan2(look.x, look.z);
        const float turn = wrapPi(wanted - angles.heading);
        const float most = kFlightTurnRate * deltaT;
        angles.heading = wrapPi(angles.heading + (turn > most ? most : (turn < -most ? -most : turn)));
    }

    // The flier is placed where it flies; its body (if any) gets the same
    // velocity, so that a physics step that carries the body ends where
    // the actor already is, whatever the owner's physics mode.
    const CVector next = from + velocity * deltaT;
    base->setPosEulerAngles(&next, &angles);
    if (dxBody* body = base->getODEBody(nullptr))
        BodySetLinearVel(body, velocity.x, velocity.y, velocity.z);
}
