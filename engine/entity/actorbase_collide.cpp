// Collision services of the actor base: queries against the actor's box and
// rigid model parts, the impulse response to contact notifications, damage
// to collision conversion, and the collision library's view of actors.
#include <cmath>
#include <cstring>
#include <new>

#include "engine/collide/collide_actor_hooks.h"
#include "engine/collide/collision_info.h"
#include "engine/collide/collision_result.h"
#include "engine/core/scratch.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actorbase.h"
#include "engine/entity/damage_info.h"

// Answers collision queries against an actor by moving a copy of the query into the frame of its
// box or of a rigid part, testing there and carrying hits back to the caller's query. Skinned
// models answer rays and spheres through model-wide tests and other primitives through triangles
// built from their part boxes. Physics contact groups become notifies for the queue hook, while
// collisionNotify turns notifies into impulses and then passes the batch on for damage. Outside
// services come through this table, which starts out empty; each entry is tested for null before
// it is called, and a missing one skips its step or makes the query miss.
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
    // Runs during static initialization, so a dynamic initializer of gCollisionActorHooks that ran
    // later would wipe these entries.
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

// Answers bounding box queries alone. A query of any other purpose gets no hit, and the mesh and
// skeletal tests below are not reached from here.
bool CActorBase::collideWithMe(CCollisionInfo& query)
{
    if (query.purpose == kBoundingBoxPurpose) return collideWithMyBoundingBox(query);
    return false;
}

bool CActorBase::collideWithMyBoundingBox(CCollisionInfo& query)
{
    SCRATCH_QUERY(local);
    if (!local) return false;
    // The box is axis-aligned only in the actor's frame, so the test runs on the local copy. The
    // caller's query is updated by instanceRestore on a hit and not on a miss.
    query.instance(pos, rotation, local);
    if (!local->intersectBox(boundingBox)) return false;
    query.instanceRestore(pos, rotation, *local);
    return true;
}

// Tests each active rigid part's mesh in that part's own frame, after a cheap reject against the
// whole actor's box. A part reaching outside boundingBox can therefore be missed.
bool CActorBase::collideWithMyModelCollisionMeshes(CCollisionInfo& query, CModelInstance& model)
{
    const SActorCollideHooks& h = gActorCollideHooks;
    if (!h.firstCollisionPart || !h.collisionPartCount || !h.partStatus || !h.partToWorld || !h.collisionPart)
        return false;
    {
        // The inner scope pops this query before the loop pushes its own, so at most one is held
        // on the scratch stack at a time.
        SCRATCH_QUERY(local);
        if (!local) return false;
        query.instance(pos, rotation, local);
        if (local->trivialRejectBox(boundingBox)) return false;
    }
    // Built from pos and orient, whereas the reject test above used rotation. setPos keeps the two
    // in step; changing one alone would pull the parts away from the box.
    const CXForm actorToWorld = getLocalToWorld();
    const int first = h.firstCollisionPart(&model);
    const int count = h.collisionPartCount(&model);
    bool hit = false;
    for (int i = 0; i < count; ++i) {
        const int part = first + i;
        if (!h.partStatus(&model, part)) continue;
        CCollisionMesh* mesh = h.collisionPart(&model, part);
        if (!mesh) continue;
        // The left factor applies first: part to actor, then actor to world.
        const CXForm partToWorld = h.partToWorld(&model, part) * actorToWorld;
        CMatrix partRotation;
        partToWorld.extractDirMatrix_L2P(&partRotation);
        const CVector partPos = partToWorld.extractTrans();
        SCRATCH_QUERY(local);
        // Without scratch memory the remaining parts go untested, but hits already restored into
        // the query still count.
        if (!local) return hit;
        query.instance(partPos, partRotation, local);
        // Set on the local query before the test so that a hit can be tied to its part. The
        // caller's query is put back to -1 after each tested part, hit or not.
        local->context.partIndex = part;
        if (local->intersectCollisionMesh(mesh)) {
            query.instanceRestore(partPos, partRotation, *local);
            hit = true;
            // Stops at the first part hit in index order, which need not be the nearest one.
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
        // Entries with flagA clear, such as those made from physics contacts below, get no impulse
        // here but still reach convertCollisionToDamage with the rest of the batch.
        if (!notifies[i].flagA) continue;
        CVector impulse;
        if (computeCollisionResponse(notifies[i], &impulse))
            receiveImpulseForce(impulse, &notifies[i].result.point);
    }
    convertCollisionToDamage(count, notifies);
}

// Computes the impulse on this actor from the closing speed along the normal, scaled by 1 + factor
// and divided by the summed inverse masses. With normal (0,1,0), relative velocity (0,-4,0),
// factor 0.5 and both inverse masses 0.5, speed is 4, then 6, and the impulse is (0,-6,0). On
// false, the impulse is left unwritten.
bool CActorBase::computeCollisionResponse(const SCollisionNotify& notify, CVector* impulse)
{
    float myInvMass;
    dxBody* body = getODEBody(nullptr);
    if (body && gActorCollideHooks.invEffectiveMass) {
        myInvMass = gActorCollideHooks.invEffectiveMass(body, notify);
    } else {
        const float mass = getMass();
        // The negated test also rejects NaN. The base getMass returns 0 for an actor with no body,
        // so such an actor gets no response.
        if (!(mass > 0.0f)) return false;
        myInvMass = 1.0f / mass;
    }
    const CVector& point = notify.result.point;
    const CVector v = getPointVelocity(point);
    const CVector r = notify.otherVelocity - v;
    const CVector& n = notify.result.normal;
    CVector direction;
    float speed;
    // A zero normal means no contact direction is known, so the relative velocity supplies one.
    // Pointing it against r gives the same sign as a real normal, and the impulse ends up along r.
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        speed = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
        if (speed < kMinNoNormalSpeed) return false;
        direction = r * (-1.0f / speed);
    } else {
        direction = n;
        speed = -(r.x * n.x + r.y * n.y + r.z * n.z);
    }
    speed *= 1.0f + notify.factor;
    // Separating contacts have a negative speed and stop here, as does NaN. The limit applies
    // after scaling: a closing speed of 0.04 passes with factor 0.5, as 0.06, but fails with
    // factor 0.
    if (!(speed >= kMinResponseSpeed)) return false;
    // An inverse mass of 0 on the other side makes it act as immovable, leaving this actor's own
    // mass to set the impulse.
    const float denominator = notify.invEffectiveMass + myInvMass;
    if (!(denominator > 0.0f)) return false;
    *impulse = direction * (-speed / denominator);
    return true;
}

// The result depends on flagA alone: true is returned even when no queue hook is installed.
bool CActorBase::convertDamageToCollision(SDamageInfo& damage)
{
    if (!damage.notify.flagA) return false;
    if (gActorCollideHooks.queueCollisionNotify) gActorCollideHooks.queueCollisionNotify(damage.notify);
    return true;
}

namespace {

// Skinned models offer the boxes of at most this many parts to queries.
const int kMaxSkeletalParts = 30;
// Box triangles with a smaller squared normal are skipped as degenerate.
const float kMinTriNormalSq = 1.1920929e-7f;
// Corners are numbered by bits: 1 max x, 2 max y, 4 max z. Two outward
// triangles per face.
const int kBoxTriCorners[12][3] = {
    {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5},  // -x, +x
    {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},  // -y, +y
    {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},  // -z, +z
};

} // namespace

// Falls back to the actor's box when there is no skinned model. Otherwise rays and spheres are
// tested in the actor's frame through local, while other primitives are tested in world space on
// the caller's query.
bool CActorBase::collideWithMySkeletalModel(CCollisionInfo& query, CDeformableModelInstance& model)
{
    const SActorCollideHooks& h = gActorCollideHooks;
    if (!h.dfmHasModel || !h.dfmHasModel(&model)) return collideWithMyBoundingBox(query);
    SCRATCH_QUERY(local);
    if (!local) return false;
    query.instance(pos, rotation, local);
    if (!h.dfmGoodBoundingBox || local->trivialRejectBox(h.dfmGoodBoundingBox(&model))) return false;

    const int type = local->effectiveType();
    if (type == eCollisionPrimitive_Ray) {
        if (!h.dfmApproxRayTrace) return false;
        const SCollisionRay& ray = local->prim.ray;
        const float t = h.dfmApproxRayTrace(&model, ray.start, ray.end);
        // A t outside 0 to 1 counts as a miss, as does a hit later than the earliest one already
        // held. An equal t is accepted here, unlike in the sphere case below.
        if (t < 0.0f || t > 1.0f || t > local->earliestT) return false;
        SCollisionResult* r = local->recordHit(t, t);
        // recordHit may give no result to fill in; the hit is still restored and reported.
        if (r) {
            r->point = ray.start + ray.delta * t;
            r->normal = h.dfmIntersectionNormal ? h.dfmIntersectionNormal(&model) : CVector(0.0f, 0.0f, 0.0f);
            r->context.partIndex = h.dfmIntersectedPart ? h.dfmIntersectedPart(&model) : -1;
        }
        query.instanceRestore(pos, rotation, *local);
        return true;
    }
    if (type == eCollisionPrimitive_Sphere) {
        const SCollisionSphere& sphere = local->prim.sphere;
        if (!h.dfmApproxDistanceToPoint || !(sphere.radius > 0.0f)) return false;
        CVector closest(0.0f, 0.0f, 0.0f);
        // Distance is expressed in radii to serve as the hit time: a surface 1 away from the
        // centre of a sphere of radius 2 gives 0.5, and beyond 1 it is out of reach.
        const float d = h.dfmApproxDistanceToPoint(&model, sphere.centre, &closest) / sphere.radius;
        if (d >= local->earliestT || d > 1.0f) return false;
        SCollisionResult* r = local->recordHit(d, d);
        if (r) r->point = closest;
        query.instanceRestore(pos, rotation, *local);
        return true;
    }

    if (!h.dfmPartCount || !h.dfmPartStatus || !h.dfmPartCollidable || !h.dfmPartBone || !h.dfmPartBox ||
        !h.dfmBoneCanonicalToBody)
        return false;
    const CXForm actorToWorld = getLocalToWorld();
    int parts = h.dfmPartCount(&model);
    if (parts > kMaxSkeletalParts) parts = kMaxSkeletalParts;
    bool hit = false;
    for (int part = 0; part < parts; ++part) {
        if (!h.dfmPartStatus(&model, part) || !h.dfmPartCollidable(&model, part)) continue;
        const int bone = h.dfmPartBone(&model, part);
        if (bone < 0) continue;
        const CBoundingBox3D box = h.dfmPartBox(&model, part);
        const CXForm boneToWorld = h.dfmBoneCanonicalToBody(&model, bone) * actorToWorld;
        CVector corners[8];
        for (int c = 0; c < 8; ++c) {
            // Bit order must match kBoxTriCorners. Corner 5 is 1 + 4, so it takes max x, min y and
            // max z.
            const CVector inBone(c & 1 ? box.max.x : box.min.x, c & 2 ? box.max.y : box.min.y,
                                c & 4 ? box.max.z : box.min.z);
            corners[c] = inBone * boneToWorld;
        }
        // The triangles are already in world space and go straight to the caller's query, so the
        // part index is set there and cleared after the part.
        query.context.partIndex = part;
        for (const auto& corner : kBoxTriCorners) {
            const CVector& p0 = corners[corner[0]];
            const CVector& p1 = corners[corner[1]];
            const CVector& p2 = corners[corner[2]];
            const CVector n = (p1 - p0).crossProduct(p2 - p1);
            // The length of n is twice the triangle's area. A 0.01 by 0.01 face gives a square of
            // 1e-8 and is skipped, while 0.02 by 0.02 gives 1.6e-7 and is kept. A box flat along
            // one axis still offers its two broad faces.
            if (n * n <= kMinTriNormalSq) continue;
            SCollisionTri tri;
            std::memset(&tri, 0, sizeof tri);
            tri.setVertex(0, p0);
            tri.setVertex(1, p1);
            tri.setVertex(2, p2);
            tri.computeNormal();
            if (query.intersectTriangle(tri)) hit = true;
        }
        query.context.partIndex = -1;
    }
    return hit;
}

// Reports a contact group from the side of the given owner, one notify per contact. Nothing is
// queued if neither geom belongs to that owner; if both do, the first is taken as its own.
void CActorBase::standardActorODEContactNotify(void* owner, dxJointContactGroup* group)
{
    const SActorCollideHooks& h = gActorCollideHooks;
    if (!group || !h.contactGroup || !h.contactAt || !h.geomOwner) return;
    dxGeom* geom1 = nullptr;
    dxGeom* geom2 = nullptr;
    int count = 0;
    h.contactGroup(group, &geom1, &geom2, &count);
    dxGeom* mine;
    dxGeom* other;
    bool mineIsFirst;
    if (geom1 && h.geomOwner(geom1) == owner) {
        mine = geom1;
        other = geom2;
        mineIsFirst = true;
    } else if (geom2 && h.geomOwner(geom2) == owner) {
        mine = geom2;
        other = geom1;
        mineIsFirst = false;
    } else {
        return;
    }
    dxBody* otherBody = (other && h.geomBody) ? h.geomBody(other) : nullptr;
    for (int i = 0; i < count; ++i) {
        SCollisionNotify notify;
        notify.reset();
        CVector point(0.0f, 0.0f, 0.0f);
        CVector normal(0.0f, 0.0f, 0.0f);
        uint32_t surface = 0;
        h.contactAt(group, i, &point, &normal, &surface);
        notify.result.context.geom = mine;
        notify.result.context.actor = h.geomActor ? h.geomActor(mine) : nullptr;
        notify.other.actor = (other && h.geomActor) ? h.geomActor(other) : nullptr;
        notify.result.point = point;
        // The two sides of a contact get opposite normals: for (0,1,0) the owner of the first geom
        // sees (0,-1,0) and the owner of the second sees (0,1,0).
        notify.result.normal = mineIsFirst ? -normal : normal;
        notify.result.context.surface = surface;
        // These zeros stand when the other side has no body, so it counts as motionless and
        // immovable.
        notify.otherVelocity = CVector(0.0f, 0.0f, 0.0f);
        notify.invEffectiveMass = 0.0f;
        // This side's own velocity at the contact, beside the other's: the
        // damage and sound rules read the relative speed.
        dxBody* mineBody = h.geomBody ? h.geomBody(mine) : nullptr;
        if (mineBody && h.bodyLastPointVel) notify.otherVector = h.bodyLastPointVel(mineBody, point);
        if (otherBody) {
            if (h.bodyLastPointVel) notify.otherVelocity = h.bodyLastPointVel(otherBody, point);
            // The hook is handed the notify itself, so the point and normal must be filled in
            // before this call.
            if (h.invEffectiveMass) notify.invEffectiveMass = h.invEffectiveMass(otherBody, notify);
        }
        // Physics contacts are resolved by the solver, not by an impulse.
        notify.flagA = 0;
        notify.flagB = 1;
        notify.flagC = 1;
        if (h.queueCollisionNotify) h.queueCollisionNotify(notify);
    }
}
