// Collision services of the actor base: queries against the actor's box and
// rigid model parts, the impulse response to contact notifications, damage
// to collision conversion, and the collision library's view of actors.
#include <cmath>
#include <new>

#include "engine/collide/collide_actor_hooks.h"
#include "engine/collide/collision_info.h"
#include "engine/collide/collision_result.h"
#include "engine/core/scratch.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actorbase.h"

SActorCollideHooks gActorCollideHooks = {};

namespace {

// Queries of this purpose test an actor's bounding box.
const int32_t kBoundingBoxPurpose = 7;
// Relative speeds below these give no impulse.
const float kMinNoNormalSpeed = 0.0001f;
const float kMinResponseSpeed = 0.05f;

uint32_t actorEntityFlags(const CActor* actor) { return asActorBase(actor)->actorFlags; }

bool actorIsOfType(const CActor* actor, const char* expression)
{
    return asActorBase(actor)->isOfType(expression);
}

// The collision library reads actors through these from start-up on.
struct SInstallCollisionActorHooks {
    SInstallCollisionActorHooks()
    {
        gCollisionActorHooks.entityFlags = actorEntityFlags;
        gCollisionActorHooks.isOfType = actorIsOfType;
    }
} gInstallCollisionActorHooks;

// A temporary query on the scratch stack, constructed in place and reset and
// popped on scope exit.
#define SCRATCH_QUERY(var)                                                                               \
    CCollisionInfo* var = static_cast<CCollisionInfo*>(pushScratchMemory(int(sizeof(CCollisionInfo)))); \
    if (var) var->constructor();                                                                         \
    CScratchLocalCleanupHelper<CCollisionInfo> var##Guard(var, __FILE__, __LINE__)

} // namespace

bool CActorBase::collideWithMe(CCollisionInfo& query)
{
    if (query.purpose == kBoundingBoxPurpose) return collideWithMyBoundingBox(query);
    return false;
}

bool CActorBase::collideWithMyBoundingBox(CCollisionInfo& query)
{
    SCRATCH_QUERY(local);
    if (!local) return false;
    query.instance(pos, rotation, local);
    if (!local->intersectBox(boundingBox)) return false;
    query.instanceRestore(pos, rotation, *local);
    return true;
}

bool CActorBase::collideWithMyModelCollisionMeshes(CCollisionInfo& query, CModelInstance& model)
{
    const SActorCollideHooks& h = gActorCollideHooks;
    if (!h.firstCollisionPart || !h.collisionPartCount || !h.partStatus || !h.partToWorld || !h.collisionPart)
        return false;
    {
        SCRATCH_QUERY(local);
        if (!local) return false;
        query.instance(pos, rotation, local);
        if (local->trivialRejectBox(boundingBox)) return false;
    }
    const CXForm actorToWorld = getLocalToWorld();
    const int first = h.firstCollisionPart(&model);
    const int count = h.collisionPartCount(&model);
    bool hit = false;
    for (int i = 0; i < count; ++i) {
        const int part = first + i;
        if (!h.partStatus(&model, part)) continue;
        CCollisionMesh* mesh = h.collisionPart(&model, part);
        if (!mesh) continue;
        const CXForm partToWorld = h.partToWorld(&model, part) * actorToWorld;
        CMatrix partRotation;
        partToWorld.extractDirMatrix_L2P(&partRotation);
        const CVector partPos = partToWorld.extractTrans();
        SCRATCH_QUERY(local);
        if (!local) return hit;
        query.instance(partPos, partRotation, local);
        local->context.partIndex = part;
        if (local->intersectCollisionMesh(mesh)) {
            query.instanceRestore(partPos, partRotation, *local);
            hit = true;
            if (query.stopAtFirstHit) {
                query.context.partIndex = -1;
                return true;
            }
        }
        query.context.partIndex = -1;
    }
    return hit;
}

void CActorBase::collisionNotify(int count, SCollisionNotify* notifies)
{
    for (int i = 0; i < count; ++i) {
        if (!notifies[i].flagA) continue;
        CVector impulse;
        if (computeCollisionResponse(notifies[i], &impulse))
            receiveImpulseForce(impulse, &notifies[i].result.point);
    }
    convertCollisionToDamage(count, notifies);
}

bool CActorBase::computeCollisionResponse(const SCollisionNotify& notify, CVector* impulse)
{
    float myInvMass;
    dxBody* body = getODEBody(nullptr);
    if (body && gActorCollideHooks.invEffectiveMass) {
        myInvMass = gActorCollideHooks.invEffectiveMass(body, notify);
    } else {
        const float mass = getMass();
        if (!(mass > 0.0f)) return false;
        myInvMass = 1.0f / mass;
    }
    const CVector& point = notify.result.point;
    const CVector v = getPointVelocity(point);
    const CVector r = notify.otherVelocity - v;
    const CVector& n = notify.result.normal;
    CVector direction;
    float speed;
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        speed = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
        if (speed < kMinNoNormalSpeed) return false;
        direction = r * (-1.0f / speed);
    } else {
        direction = n;
        speed = -(r.x * n.x + r.y * n.y + r.z * n.z);
    }
    speed *= 1.0f + notify.factor;
    if (!(speed >= kMinResponseSpeed)) return false;
    const float denominator = notify.invEffectiveMass + myInvMass;
    if (!(denominator > 0.0f)) return false;
    *impulse = direction * (-speed / denominator);
    return true;
}

bool CActorBase::convertDamageToCollision(SDamageInfo& damage)
{
    if (!gActorCollideHooks.damageNotify) return false;
    SCollisionNotify* notify = gActorCollideHooks.damageNotify(&damage);
    if (!notify || !notify->flagA) return false;
    if (gActorCollideHooks.queueCollisionNotify) gActorCollideHooks.queueCollisionNotify(*notify);
    return true;
}
