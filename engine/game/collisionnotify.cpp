// The game base's collision notification queue.
#include "engine/game/collisionnotify.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actorbase.h"
#include "engine/game/gamebase.h"
#include "engine/game/gameloop_systems.h"

// Gathers contact records in a fixed array and hands them to the actors in runs, one run per
// notified actor. queueCollisionNotify filters and appends; processCollisionNotify sorts, delivers
// and empties. An actor that goes away in between has two sides to clear:
// removeActorFromCollisionNotifyQueue invalidates the records addressed to it, and
// forgetCollisionNotifyPartner blanks it where it is the other party.
SCollisionNotifyQueue collisionNotifyQueueList;
int collisionNotifyQueueCount = 0;

namespace {

CActor* notifiedActor(const SCollisionNotify& record)
{
    return record.result.context.actor;
}

}  // namespace

int compareCollisionNotifyByActor(const void* a, const void* b)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(notifiedActor(*static_cast<const SCollisionNotify*>(a)));
    const uintptr_t second = reinterpret_cast<uintptr_t>(notifiedActor(*static_cast<const SCollisionNotify*>(b)));
    // Addresses are 64-bit here: compare rather than subtract, so that the
    // sign cannot be lost in the int result.
    return first < second ? -1 : (first > second ? 1 : 0);
}

void CGameBase::queueCollisionNotify(const SCollisionNotify& notify)
{
    if (!notifiedActor(notify))
        return;
    const CVector& n = notify.result.normal;
    // A zero normal passes as it is; any other must be close to unit length. (0.6, 0.8, 0) sums to
    // 1 and stays, (0, 0, 1.01) gives 1.0201 and is dropped. The negated comparison also drops NaN
    // components.
    if (!(n.x == vzero.x && n.y == vzero.y && n.z == vzero.z)) {
        if (!(std::fabs(n.x * n.x + n.y * n.y + n.z * n.z - 1.0f) < kCollisionNormalTolerance))
            return;
    }
    if (collisionNotifyQueueCount >= kMaxCollisionNotifies)
        return;
    SCollisionNotify& slot = collisionNotifyQueueList[collisionNotifyQueueCount++];
    std::memcpy(static_cast<void*>(&slot), &notify, sizeof slot);
    // The other party's velocity at the contact: the body of the other
    // actor (the record's own geom is the notified actor's, whose velocity
    // the relative speed is measured against).
    CVector velocity(0.0f, 0.0f, 0.0f);
    CActor* other = slot.other.actor;
    dxBody* body = other ? asActorBase(other)->getODEBody(nullptr) : nullptr;
    // Without another actor, a body or the hook, the velocity stays zero.
    if (body && gActorCollideHooks.bodyLastPointVel)
        velocity = gActorCollideHooks.bodyLastPointVel(body, slot.result.point);
    slot.otherVelocity = velocity;
}

void CGameBase::processCollisionNotify()
{
    int count = collisionNotifyQueueCount;
    if (count > kMaxCollisionNotifies)
        count = kMaxCollisionNotifies;
    // The run search below needs equal actors side by side. qsort is not stable, so records within
    // a run may lose their queueing order.
    if (count > 1)
        std::qsort(&collisionNotifyQueueList[0], size_t(count), sizeof(SCollisionNotify), compareCollisionNotifyByActor);
    int i = 0;
    while (i < count) {
        SCollisionNotify& first = collisionNotifyQueueList[i];
        // Tested as the walk arrives here, so a receiver that removes a later actor from the queue
        // still prevents that actor's call.
        if (!first.flagC) {
            ++i;
            continue;
        }
        CActor* actor = notifiedActor(first);
        // Sorted actors A, A, B give a run of 2 at i = 0, then a run of 1 at i = 2.
        int run = 1;
        while (i + run < count && notifiedActor(collisionNotifyQueueList[i + run]) == actor)
            ++run;
        asActorBase(actor)->collisionNotify(run, &first);
        i += run;
    }
    resetCollisionNotifyQueue();
}

void CGameBase::resetCollisionNotifyQueue()
{
    collisionNotifyQueueCount = 0;
}

void forgetCollisionNotifyPartner(const CActor* actor)
{
    if (!actor)
        return;
    for (int i = 0; i < collisionNotifyQueueCount && i < kMaxCollisionNotifies; ++i) {
        SCollisionNotify& record = collisionNotifyQueueList[i];
        // The record stays queued; its receiver still learns of the contact, with a null other
        // actor.
        if (record.other.actor == actor)
            record.other.actor = nullptr;
    }
}

bool CGameBase::removeActorFromCollisionNotifyQueue(CActor* actor)
{
    if (!actor || collisionNotifyQueueCount == 0)
        return false;
    bool found = false;
    for (int i = 0; i < collisionNotifyQueueCount && i < kMaxCollisionNotifies; ++i) {
        if (notifiedActor(collisionNotifyQueueList[i]) == actor) {
            // Marking the record instead of closing the gap keeps the indices steady, so this can
            // run while processCollisionNotify walks the array.
            collisionNotifyQueueList[i].flagC = 0;
            found = true;
        }
    }
    return found;
}
