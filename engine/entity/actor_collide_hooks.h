// Seams through which the actor base's collision, rendering and saved-state
// services reach modules above the game framework: physics bodies, the game
// base's collision queue, rigid model collision parts and
// the display list.
//
// Each owner fills its table when it starts and empties it when it stops.
// Every entry may be null: the actor then answers as if the service had
// nothing to offer (no body: no velocities; no queue: nothing is queued; no
// model parts: no mesh hits; no display list: no nodes). Main thread only.
#pragma once

#include <cstdint>

#include "engine/math/box3d.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"

class CActor;
class CCollisionMesh;
class CDeformableModelInstance;
class CDisplayList;
class CDisplayListNode;
class CModelInstance;
struct SCollisionNotify;
struct dxBody;
struct dxGeom;
struct dxJointContactGroup;

struct SActorCollideHooks {
    // computeInvEffectiveMass of the body for the notification's contact.
    float (*invEffectiveMass)(dxBody* body, const SCollisionNotify& notify);
    // The body's linear and angular velocity, four floats each as it holds them.
    void (*getBodyVelocities)(dxBody* body, float linear[4], float angular[4]);
    void (*setBodyVelocities)(dxBody* body, const float linear[4], const float angular[4]);
    // CPhysics::activateIsland of gPhysics.
    void (*activateIsland)(dxBody* body);
    // CGameBase::queueCollisionNotify.
    void (*queueCollisionNotify)(const SCollisionNotify& notify);
    // Collision parts of a rigid model instance: the model's first part
    // index and count, whether a part is on, the part-to-world transform at
    // the instance's current frame and the part's collision mesh.
    int (*firstCollisionPart)(CModelInstance* instance);
    int (*collisionPartCount)(CModelInstance* instance);
    bool (*partStatus)(CModelInstance* instance, int part);
    CXForm (*partToWorld)(CModelInstance* instance, int part);
    CCollisionMesh* (*collisionPart)(CModelInstance* instance, int part);
    // Skinned model instances (CDeformableModelInstance and its model).
    bool (*dfmHasModel)(CDeformableModelInstance* instance);
    // getGoodBoundingBox: the current pose's box in the actor's frame.
    CBoundingBox3D (*dfmGoodBoundingBox)(CDeformableModelInstance* instance);
    // approxRayTrace between two local points: t along the ray, negative on
    // a miss; the model's intersectionNormal and intersectedPart afterwards.
    float (*dfmApproxRayTrace)(CDeformableModelInstance* instance, const CVector& start, const CVector& end);
    CVector (*dfmIntersectionNormal)(CDeformableModelInstance* instance);
    int (*dfmIntersectedPart)(CDeformableModelInstance* instance);
    // approxFindDistanceToPoint of a local point, with the closest point.
    float (*dfmApproxDistanceToPoint)(CDeformableModelInstance* instance, const CVector& point, CVector* closest);
    // The model's parts: count, status, collidable mark, bone (negative:
    // none), box, and the bone's canonical-to-body transform.
    int (*dfmPartCount)(CDeformableModelInstance* instance);
    bool (*dfmPartStatus)(CDeformableModelInstance* instance, int part);
    bool (*dfmPartCollidable)(CDeformableModelInstance* instance, int part);
    int (*dfmPartBone)(CDeformableModelInstance* instance, int part);
    CBoundingBox3D (*dfmPartBox)(CDeformableModelInstance* instance, int part);
    CXForm (*dfmBoneCanonicalToBody)(CDeformableModelInstance* instance, int bone);
    // Physics contact groups: the group's two geoms and contact count, and
    // one contact's point, normal and surface word.
    void (*contactGroup)(dxJointContactGroup* group, dxGeom** geom1, dxGeom** geom2, int* count);
    void (*contactAt)(dxJointContactGroup* group, int index, CVector* point, CVector* normal, uint32_t* surface);
    // A geom's owner word, its actor (GeomGetActor) and its body (null when
    // it has none); BodyGetLastPointVel of a body.
    void* (*geomOwner)(dxGeom* geom);
    CActor* (*geomActor)(dxGeom* geom);
    dxBody* (*geomBody)(dxGeom* geom);
    CVector (*bodyLastPointVel)(dxBody* body, const CVector& point);
};
extern SActorCollideHooks gActorCollideHooks;

struct SActorRenderHooks {
    // CDisplayList::instance / instanceRestore with a position and rotation.
    void (*listInstance)(CDisplayList& list, const CVector& position, const CMatrix& rotation);
    void (*listInstanceRestore)(CDisplayList& list);
    // CDisplayList::addNode (trivialReject) or addNodeNoTrivialReject: a
    // node with the box, the callback, the pass flags, the owner and
    // userDataSize bytes of user data; null when rejected or full.
    CDisplayListNode* (*addNode)(CDisplayList& list, const CBoundingBox3D& box, void (*callback)(void* info),
                                 uint32_t passFlags, CActor* owner, int userDataSize, bool trivialReject);
    // The node's user data area, and that of the node a callback runs for.
    void* (*nodeUserData)(CDisplayListNode* node);
    void* (*callbackUserData)(void* callbackInfo);
    // CDisplayList::addPrim3D of a solid box primitive (type 12).
    void (*addSolidBox)(CDisplayList& list, const CBoundingBox3D& box, uint32_t argb, const CVector& position,
                        const CMatrix& rotation);
    // CMini3D::setOrigin, CMini3D::instance(rotation, zero, false) and
    // CMini3D::instanceRestore.
    void (*miniSetOrigin)(const CVector& origin);
    void (*miniInstance)(const CMatrix& rotation);
    void (*miniInstanceRestore)();
};
extern SActorRenderHooks gActorRenderHooks;

// The render callback of basic callback nodes (its argument is the
// renderer's SDisplayListCallbackInfo): reads the node's user data (the
// actor, then the caller's data pointer) and calls the actor's
// basicDisplayListCallback.
void actorBaseBasicDisplayListCallback(void* info);
