// CTrigger's activation: the per-frame watch of the actors and the camera,
// the focus test of the display list, damage, and the order in which the
// ten events are raised (see trigger.h).
#include "engine/actors/trigger.h"

#include <cmath>

#include "engine/actors/actor_game_services.h"
#include "engine/actors/character_services.h"
#include "engine/collide/collision_info.h"
#include "engine/core/strutil.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/damage_info.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/math/box3d.h"
#include "engine/math/euler_angles.h"
#include "engine/platform/ptrword.h"
#include "engine/render/display_list.h"

namespace {

// The display-list test of the focus types: the transparent pass's flag.
const int kFocusCheckFlags = 2;
// Query kinds answered with the bounding box by a damage trigger.
const int kDamageQueryKindA = 2;
const int kDamageQueryKindB = 5;

void disableThroughGame(CActor* actor)
{
    // Without a game object the actor is switched off directly, so a one-shot trigger is spent
    // either way.
    if (gGameBase)
        gGameBase->enableActor(actor, false);
    else
        asActorBase(actor)->enable(false);
}

// The damage-type bit of the trigger's mask; 0 for a type with none.
uint32_t damageTypeBit(int type)
{
    // A result of 0 matches no bit of a mask, so a type without a bit gets through getHurt only
    // when damageTypes is all ones.
    switch (type) {
    case eDamageBullet:
        return 0x1;
    case eDamageFire:
        return 0x2;
    case eDamageExplosion:
        return 0x4;
    case eDamageBlunt:
        return 0x8;
    default:
        return 0;
    }
}

}  // namespace

bool CTrigger::raise(CEventCommand& event, CActor* actor)
{
    // An unset event does not spend a one-shot trigger; the caller just learns the current enabled
    // state.
    if (!isEventSet(event))
        return isEnabled();
    // A one-shot trigger is spent before its event runs, so that whatever
    // the event does cannot raise it a second time.
    if (oneShot)
        disableThroughGame(this);
    // The trigger's word comes first, then the actor's; the actor is null for the focus events and
    // the periodic onEvent.
    uint32_t frame[2] = {ptrToWord(this), ptrToWord(actor)};
    event.call(frame, sizeof frame, nullptr);
    return isEnabled();
}

void CTrigger::callEventCommandPassingThis(const CEventCommand& command)
{
    if (!isEventSet(command))
        return;
    CActor::callEventCommandPassingThis(command);
    if (oneShot)
        disableThroughGame(this);
}

bool CTrigger::raiseEdge(CEventCommand& event)
{
    callEventCommandPassingThis(event);
    return isEnabled();
}

// Fills the gap with the last entry, so order is not kept: with 5 tracked, removing slot 1 moves
// entry 4 there and leaves 4. The slot must be below trackedCount, and a loop must look at the
// same slot again afterwards.
void CTrigger::removeTracked(int slot)
{
    const int last = trackedCount - 1;
    if (slot != last) {
        trackedActors[slot] = trackedActors[last];
        trackedCodes[slot] = trackedCodes[last];
    }
    trackedActors[last] = CEntityHandle<CActor>();
    trackedCodes[last] = 0;
    --trackedCount;
}

bool CTrigger::isTracked(CActor* actor) const
{
    // The actor must not be null, because the handle of a deleted actor also yields null and would
    // match.
    for (int i = 0; i < trackedCount; ++i)
        if (trackedActors[i].ptr() == actor)
            return true;
    return false;
}

// Works in two passes: the first compares each watched actor's stored code with its present one
// and raises events from the change, the second takes in actors not yet watched. The flag inside
// is only ever set here, so the caller must clear it first.
bool CTrigger::processNearbyActors(bool& inside)
{
    // A boundRadius of 5 gives a reach of 25; distances are compared squared, against 625, to
    // avoid square roots.
    const float reach = kTriggerWatchReach + boundRadius;
    const float reachSq = reach * reach;

    // There is no increment here because removeTracked puts another entry into slot i.
    for (int i = 0; i < trackedCount;) {
        CActor* actor = trackedActors[i].ptr();
        if (!actor) {
            removeTracked(i);
            continue;
        }
        CActorBase* base = asActorBase(actor);
        // A disabled actor keeps its slot and its last code, so a crossing is judged against that
        // code once it is enabled again.
        if (base->createStatus == kCreateStatusDisabled) {
            ++i;
            continue;
        }
        const int code = codePoint(base->worldBoundsCenter);
        const bool valid = isValidOriginator(actor);
        const int old = trackedCodes[i];
        // An actor that stops passing the filter while inside counts as leaving, but without an
        // upstream or downstream event since it crossed no side.
        if (code == 0 && !valid) {
            removeTracked(i);
            if (old == 0 && !raise(actorLeaveEvent, actor))
                return false;
            continue;
        }
        if (code == 0) {
            // An event may delete the actor: its remaining events are not
            // raised, and the next pass over slot i drops it.
            const CEntityHandle<CActor> alive(actor);
            // The old code tells the side it came from: 1 to 0 raises upstream, enter, inside; -1
            // to 0 raises downstream, enter, inside; 0 to 0 raises inside alone.
            if (old > 0 && !raise(actorEnterUpStreamEvent, actor))
                return false;
            if (!alive.ptr())
                continue;
            if (old < 0 && !raise(actorEnterDownStreamEvent, actor))
                return false;
            if (!alive.ptr())
                continue;
            if (old != 0 && !raise(actorEnterEvent, actor))
                return false;
            if (!alive.ptr())
                continue;
            if (!raise(actorInsideEvent, actor))
                return false;
            // Set before the check on the handle, so an actor deleted by its own inside event
            // still makes the trigger active this frame.
            inside = true;
            if (!alive.ptr())
                continue;
            // The events may have changed the list; find the actor again.
            for (int k = 0; k < trackedCount; ++k)
                if (trackedActors[k].ptr() == actor)
                    trackedCodes[k] = 0;
            ++i;
            continue;
        }
        // Actors outside stay watched while within reach, so that the side they enter from is
        // known.
        const bool keep = valid && (base->worldBoundsCenter - pos).lengthSq() <= reachSq;
        if (keep) {
            trackedCodes[i] = code;
            ++i;
        } else {
            removeTracked(i);
        }
        // An actor that jumps from inside to beyond the reach has lost its slot by now but still
        // gets its leave events, as old was read beforehand.
        if (old == 0) {
            const CEntityHandle<CActor> alive(actor);
            if (!raise(code < 0 ? actorLeaveUpStreamEvent : actorLeaveDownStreamEvent, actor))
                return false;
            if (alive.ptr() && !raise(actorLeaveEvent, actor))
                return false;
        }
    }

    // The actors to look at: the set-up list, else the vicinity; then the
    // heroes.
    CActor* found[kTriggerMaxVicinity + kMaxHeroes];
    int count = 0;
    if (candidateCount > 0) {
        for (int i = 0; i < candidateCount; ++i)
            if (CActor* a = candidates[i].ptr())
                found[count++] = a;
    } else if (filterHeroExclusive != eTriggerFilter_Require && gActorWorldHooks.findActorsInVicinity) {
        const char* type = __zel_stricmp(allowedActorClasses, "CActor") == 0 ? nullptr
                                                                             : static_cast<const char*>(allowedActorClasses);
        count = gActorWorldHooks.findActorsInVicinity(pos, reach, found, kTriggerMaxVicinity, type);
        // A count outside the buffer's range is discarded, which keeps room for the heroes
        // appended below.
        if (count < 0 || count > kTriggerMaxVicinity)
            count = 0;
    }
    // A hero may already be in the list; once the first entry has a slot, isTracked skips the
    // repeat.
    if (filterHeroExclusive != eTriggerFilter_Exclude)
        for (int h = 0; h < gHeroCount && h < kMaxHeroes; ++h)
            if (gHeroList[h])
                found[count++] = gHeroList[h];

    // Held by handle: an event of one actor may delete another of the list.
    CEntityHandle<CActor> foundHandles[kTriggerMaxVicinity + kMaxHeroes];
    for (int i = 0; i < count; ++i)
        foundHandles[i] = CEntityHandle<CActor>(found[i]);
    for (int i = 0; i < count; ++i) {
        CActor* actor = foundHandles[i].ptr();
        if (!actor)
            continue;
        CActorBase* base = asActorBase(actor);
        // The distance test matters for the set-up candidates too, which may have moved anywhere
        // since they were gathered.
        if (actor == static_cast<CActor*>(this) || (base->worldBoundsCenter - pos).lengthSq() > reachSq)
            continue;
        if (!isValidOriginator(actor) || isTracked(actor))
            continue;
        const int code = codePoint(base->worldBoundsCenter);
        // An actor first seen inside has no earlier side, so no stream event is raised for it.
        if (code == 0) {
            if (!raise(actorEnterEvent, actor))
                return false;
            if (!foundHandles[i].ptr())
                continue;
            if (!raise(actorInsideEvent, actor))
                return false;
            inside = true;
            if (!foundHandles[i].ptr())
                continue;
        }
        // Full: the actor is looked at again next frame.
        if (trackedCount < kTriggerMaxTracked && !isTracked(actor)) {
            trackedActors[trackedCount] = CEntityHandle<CActor>(actor);
            trackedCodes[trackedCount] = code;
            ++trackedCount;
        }
    }
    return true;
}

void CTrigger::processAutonomy(float dt)
{
    // Each activation type only works out this flag; the shared part after the switch turns its
    // changes into edge and periodic events.
    bool inside = false;
    switch (activationType) {
    case eTriggerActivation_PlayerLooksAt:
    case eTriggerActivation_PlayerNear:
        inside = focusHit;
        if (prevFocusHit && !focusHit) {
            if (!raise(actorLeaveEvent, nullptr))
                return;
        } else if (!prevFocusHit && focusHit) {
            if (!raise(actorEnterEvent, nullptr))
                return;
        }
        prevFocusHit = focusHit;
        // The hit lasts for one frame: testPlayerFocus must set it again from the display list
        // pass, or the next frame counts as looking away.
        focusHit = false;
        break;
    case eTriggerActivation_ContainsActor:
    case eTriggerActivation_Flow:
        if (!processNearbyActors(inside))
            return;
        break;
    case eTriggerActivation_CameraInside:
    case eTriggerActivation_ActorOrCamera: {
        if (activationType == eTriggerActivation_ActorOrCamera && !processNearbyActors(inside))
            return;
        CVector camera;
        CEulerAngles angles;
        // Without a main view camera only the actors can make the trigger active.
        if (getMainViewCamera(&camera, &angles) && codePoint(camera) == 0)
            inside = true;
        break;
    }
    default:
        // Never activated by the frame: leave the process list.
        actorFlags &= ~uint32_t(kActorFlagWantsProcessing);
        return;
    }

    // The timer also runs down while the trigger is inactive. With a period of 2 and steps of 0.5,
    // onEvent can come again on the fourth frame after the last one.
    onEventTimer -= dt;
    if (onEventTimer < 0.0f)
        onEventTimer = 0.0f;
    const bool wasActive = active;
    // Stored before the events, so a return after an edge event does not make the same edge appear
    // again later.
    active = inside;
    if (active) {
        if (!wasActive && isEventSet(risingEdgeEvent) && !raiseEdge(risingEdgeEvent))
            return;
        if (isEventSet(onEvent) && onEventTimer <= 0.0f) {
            if (!raise(onEvent, nullptr))
                return;
            onEventTimer = onEventPeriod;
        }
    } else if (wasActive && isEventSet(fallingEdgeEvent)) {
        raiseEdge(fallingEdgeEvent);
    }
}

void CTrigger::testPlayerFocus()
{
    for (int h = 0; h < gHeroCount && h < kMaxHeroes; ++h) {
        CActor* hero = gHeroList[h];
        CVector eye, direction;
        if (!hero || !getCharacterViewRecord(hero, &eye, &direction))
            continue;
        const CVector heroPos = asActorBase(hero)->pos;
        // Only the horizontal distance counts: offsets of 3 and 4 give 5, whatever the height
        // difference.
        const float dx = heroPos.x - pos.x, dz = heroPos.z - pos.z;
        if (std::sqrt(dx * dx + dz * dz) > playerFocusDistance)
            continue;
        if (activationType == eTriggerActivation_PlayerNear) {
            focusHit = true;
            return;
        }
        // The look segment, moved into the trigger's frame.
        const CVector start = eye;
        const CVector delta = direction * playerFocusDistance;
        const CVector localStart = rotation.xformI2B(start - pos);
        const CVector localDelta = rotation.xformI2B(delta);
        const float t = getBoundingBox().rayIntersect(localStart, localDelta, nullptr);
        // Written as a negation so that a NaN is rejected as well; t is the fraction of the look
        // segment at which the box is met.
        if (!(t >= 0.0f && t <= 1.0f))
            continue;
        if (t == 0.0f) {
            focusHit = true;
            return;
        }
        // The fraction found in the trigger's frame holds for the world segment too, since
        // rotating and shifting do not change it.
        const CVector hitPoint = start + delta * t;
        float blockedAt = 1.0f;
        // If no ray hook is installed, the view counts as unobstructed.
        const bool blocked = gActorWorldHooks.rayHitTime &&
                             gActorWorldHooks.rayHitTime(start, hitPoint, eCollisionPurpose_General, hero, &blockedAt);
        if (!blocked) {
            focusHit = true;
            return;
        }
    }
}

// Adds nothing to draw; the pass serves to run the focus test only while the box is visible, for
// both focus types.
CDisplayListNode* CTrigger::addToDisplayList(CDisplayList& list)
{
    if (activationType != eTriggerActivation_PlayerLooksAt && activationType != eTriggerActivation_PlayerNear)
        return nullptr;
    list.instance(pos, rotation);
    const bool visible = list.checkBox(getBoundingBox(), kFocusCheckFlags) != 0;
    list.instanceRestore();
    if (visible)
        testPlayerFocus();
    return nullptr;
}

bool CTrigger::collideWithMe(CCollisionInfo& query)
{
    if (query.purpose != kDamageQueryKindA && query.purpose != kDamageQueryKindB)
        return false;
    if (!collideWithMyBoundingBox(query))
        return false;
    if (query.resultCount > 0 && query.results)
        query.results[query.resultCount - 1].auxFlag = 1;
    return true;
}

bool CTrigger::getHurt(SDamageInfo& damage)
{
    damage.handled = 0;
    if (activationType != eTriggerActivation_Damage)
        return false;
    // A mask of 0x5, for example, accepts bullets and explosions and refuses fire.
    if (damageTypes != 0xFFFFFFFFu && !(damageTypes & damageTypeBit(damage.damageType)))
        return false;
    if (damage.strength < float(damageThreshold))
        return false;
    float strength = damage.strength;
    // When the game refuses this attack for the trigger, its strength is dropped and only
    // continuousStrength still counts. The threshold above was tested on the full strength.
    if (gGameBase && !gGameBase->actorDamagedByAttack(this, int(damage.attackId)))
        strength = 0.0f;
    if (!CActor::getHurt(damage))
        return false;
    CActor* fired = damage.getWhoFired();
    // Damage with no shooter counts as environmental and skips the originator filter; a shooter
    // must pass it, and is refused outright when environmental damage is required.
    if (!fired) {
        if (causedByEnvironment == eTriggerFilter_Exclude)
            return false;
    } else if (causedByEnvironment == eTriggerFilter_Require || !isValidOriginator(fired)) {
        return false;
    }
    hitPoints -= strength + damage.continuousStrength;
    if (hitPoints <= 0.0f) {
        raise(onEvent, fired);
        // Points refill in full and excess damage is not carried over: with a maximum of 30, hits
        // of 20 leave 10, then -10, which raises the event and restores 30.
        hitPoints = float(maxHitPoints);
    }
    return true;
}
