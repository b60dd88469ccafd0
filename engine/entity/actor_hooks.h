// Seams through which actors reach services of modules that sit above the
// game framework: physics bodies, the level's collision and room table,
// the model instances of the renderer and the animation system, debug
// drawing, particle effects, the
// camera paths of the placeable actor library and the display list.
//
// Each owner fills its table when it starts and empties it when it stops.
// Every entry may be null; the actor then answers as if the service had
// nothing to offer (no body: zero velocity and mass; no level: no floor
// hit; no model: no tags; no effects: handle -1; no camera paths: nothing
// to follow; no display list: no nodes). Main thread only.
#pragma once

#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"

class CActor;
class CBoundingBox3D;
class CCameraPathActor;
class CEulerAngles;
class CStrList;
class String;
class CDeformableModelInstance;
class CDisplayList;
class CDisplayListNode;
class CModelInstance;
class CRoom;
struct SDeformableModelDisplayListData;
struct dxBody;

// Services of the physics library.
struct SActorPhysicsHooks {
    // BodyGetLinearVel / BodyGetAngularVel of the body.
    CVector (*bodyLinearVel)(dxBody* body);
    CVector (*bodyAngularVel)(dxBody* body);
    // BodyGetMass: the first field of the body's mass record.
    float (*bodyMass)(dxBody* body);
};
extern SActorPhysicsHooks gActorPhysicsHooks;

// Services of the level's portal set (gPortalSet).
struct SActorWorldHooks {
    // CPortalSet::collisionDetection of a ray query from start to end with
    // the purpose, ignoring the actor; true on a hit, with the query's
    // intersection time (0 to 1 along the ray) in *t.
    bool (*rayHitTime)(const CVector& start, const CVector& end, int purpose, CActor* ignore, float* t);
    // The room object at an index of the level's room table; null for an
    // index outside the table.
    CRoom* (*getRoom)(int index);
    // CPortalSet::findActorsInVicinity of any actor flags: the filed actors
    // whose sphere reaches within radius of pos, of the class or type
    // expression (null: any), at most maxCount written to out; the count.
    int (*findActorsInVicinity)(const CVector& pos, float radius, CActor** out, int maxCount, const char* type);
    // The bounds of the level's room that holds the point; false when no
    // room holds it.
    bool (*getRoomBoundsForPoint)(const CVector& point, CBoundingBox3D* out);
    // The bounds of the whole level; false without a loaded set.
    bool (*getLevelBounds)(CBoundingBox3D* out);
};
extern SActorWorldHooks gActorWorldHooks;

// Services of the renderer and the animation system.
struct SActorModelHooks {
    // CModelInstance::getTagToBodyMatrix.
    bool (*modelTagToBody)(CModelInstance* instance, const char* tagName, CXForm* out);
    // CDeformableModelInstance::getTagToBodyMatrix with no weight output and
    // channel -1; false when the instance has no model.
    bool (*dfmTagToBody)(CDeformableModelInstance* instance, const char* tagName, CXForm* out);
    // Adds the posed skinned instance for the pass kinds whose flags are
    // set (render options at their defaults otherwise): with trivial
    // rejection through CDeformableModelInstance::addToDisplayList, without
    // it through addToDisplayListNoTrivialReject with the node flags. The
    // node, or null when rejected.
    CDisplayListNode* (*addDfmInstance)(CDisplayList& list, CDeformableModelInstance* instance, CActor* owner,
                                        bool pass1, bool pass2, bool trivialReject, int nodeFlags);
    // CDeformableModelInstance::getDisplayListFlags.
    int (*dfmDisplayListFlags)(CDeformableModelInstance* instance);
    // The node's SDeformableModelDisplayListData (its user data area).
    SDeformableModelDisplayListData* (*nodeData)(CDisplayListNode* node);
    // Sets the node's link to a following node.
    void (*linkNode)(CDisplayListNode* node, CDisplayListNode* next);
};
extern SActorModelHooks gActorModelHooks;

// Debug drawing: CMini3D::setARGB and CEditorTools::drawAnX3D of gEd.
struct SActorDebugDrawHooks {
    void (*setARGB)(int alpha, int red, int green, int blue);
    void (*drawAnX3D)(const CVector& point, int size);
};
extern SActorDebugDrawHooks gActorDebugDrawHooks;

// Particle effects (gFx).
struct SActorEffectHooks {
    // CParticleFx::startEffect(name, 0, true), then the effect's position
    // and orientation from the two fields, which it follows by address
    // (attachEffectPositionAndOrientation); the effect handle.
    int (*startTrackedEffect)(const char* effectName, const CVector* position, const CMatrix* rotation);
    // The effects facade's calls by handle, for actors that start and steer
    // their own effect instances (emitters). Invalid or stale handles are
    // ignored by the effects system.
    // CParticleFx::cacheEffect: false with the effects system's message.
    bool (*cacheEffect)(const char* effectName, String& error, CStrList& warnings);
    // CParticleFx::startEffect: a handle, 0 when none was started.
    int (*startEffect)(const char* effectName, int group, bool useInstanceHeap);
    bool (*killEffect)(int handle);
    bool (*releaseEffect)(int handle);
    bool (*isEffectActive)(int handle);
    bool (*placeEffect)(int handle, const CVector& position, const CEulerAngles& angles);
    bool (*setEffectDuration)(int handle, float seconds);
};
extern SActorEffectHooks gActorEffectHooks;

// Camera paths of the placeable actor library (CCameraPathActor).
struct SCameraPathHooks {
    void (*addFollower)(CCameraPathActor* path, CActor* actor);
    void (*removeFollower)(CCameraPathActor* path, CActor* actor);
    void (*setFollowerSpeed)(CCameraPathActor* path, CActor* actor, float speed);
    void (*setFollowerTime)(CCameraPathActor* path, CActor* actor, float time);
    // -1 for an actor that does not follow the path.
    float (*getFollowerSpeed)(CCameraPathActor* path, CActor* actor);
    float (*getFollowerTime)(CCameraPathActor* path, CActor* actor);
};
extern SCameraPathHooks gCameraPathHooks;

// Services of the game base's actor list that spawning needs beyond those
// of actorbase_hooks.h.
struct SActorSpawnHooks {
    // CGameBase::removeActorFromList.
    void (*removeActorFromList)(CActor* actor);
    // Marks the actor list changed, so that the per-frame lists are rebuilt.
    void (*actorListChanged)();
};
extern SActorSpawnHooks gActorSpawnHooks;
