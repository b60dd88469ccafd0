// CParticleFx (gFx): the particle effects system.
//
// So far it holds the camera of the scene being drawn (effects face and
// sort against it), the hooks through which a view lets the effects add
// their render nodes and debug drawing, the cache of effect names and the
// pool of effect instances that callers start, place, attach, release and
// kill by handle. Effect files are not read yet: a cached effect is its
// name, and an instance holds its placement and attachment but draws
// nothing. installParticleFx makes gFx and fills the views' and the
// animation events' effect hooks; the program's start-up calls it. Main
// thread only.
//
// A handle is (slot << 16) | serial: serials run 1 to 65535, so 0 is no
// effect, and a stale handle stops resolving when its instance goes.
#pragma once

#include <cstdint>

#include "engine/math/dirmat.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"

class CDeformableModelInstance;
class CDisplayList;
class CStrList;
class CXForm;
class String;

// Most cached effects and live instances.
constexpr int kMaxCachedEffects = 256;
constexpr int kMaxEffectInstances = 256;
// Longest effect name, extension included, and longest attached tag.
constexpr int kEffectNameSize = 256;
constexpr int kEffectTagSize = 24;
// Positions beyond this in any component are not taken.
constexpr float kEffectPositionLimit = 32767.0f;

// What an instance follows every frame.
enum EEffectAttachment {
    eEffectAttach_None = 0,
    eEffectAttach_DeformableModel = 3,
};

struct SEffectInstance {
    uint16_t serial;  // 0: the slot is free
    int32_t group;
    int32_t effect;   // index into the name cache
    bool released;
    CVector position;
    CMatrix orientation;
    int32_t attachment;  // EEffectAttachment
    const CDeformableModelInstance* model;
    const CVector* modelPosition;
    const CMatrix* modelOrientation;
    int32_t bone;
    char tag[kEffectTagSize];
};

class CParticleFx
{
public:
    CParticleFx();

    // The camera of the scene being drawn: its position and its pitch,
    // heading and bank.
    void setViewForProcess(const CVector& position, const CEulerAngles& angles);
    const CVector& getViewPosition() const { return viewPosition; }
    const CEulerAngles& getViewAngles() const { return viewAngles; }

    // The effects' render nodes, and their debug drawing.
    void addToDisplayList(CDisplayList& list);
    void addDebugToDisplayList(CDisplayList& list);

    // Enters an effect into the cache under its name without extension
    // (case ignored). A null or empty name succeeds and caches nothing;
    // false with "Too many effects already cached (%d)" when it is full.
    bool cacheEffect(const char* name, String& error, CStrList& warnings);
    bool isEffectCached(const char* name) const { return findEffect(name) >= 0; }
    int getCachedEffectCount() const { return cachedCount; }
    // A new instance of a cached effect in the group; 0 when the name is
    // not cached or every instance is in use.
    int startEffect(const char* name, int group, bool useInstanceHeap);
    // Ends the instance at once; it has no particles left to finish, so a
    // released one ends as well. False when the handle does not resolve.
    bool killEffect(int handle);
    bool releaseEffect(int handle);
    // Places the instance: a CXForm's translation and the transpose of its
    // rotation, or a position and an orientation. A position beyond the
    // limit is not taken (with a CXForm, neither is the orientation).
    bool setEffectPositionAndOrientation(int handle, const CXForm& xform);
    bool setEffectPositionAndOrientation(int handle, const CVector& position, const CMatrix& orientation);
    // Keeps the instance on a bone or a tag (at most 23 characters) of a
    // model instance placed at *position and *orientation; the pointers are
    // kept, not copied, and must stay valid while attached.
    bool attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model, const CVector* position,
                                           const CMatrix* orientation, int bone);
    bool attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model, const CVector* position,
                                          const CMatrix* orientation, const char* tag);
    // The instance a handle names, null when it does not resolve.
    const SEffectInstance* findInstance(int handle) const;
    int getLiveInstanceCount() const;

    // Ends every instance; the second also empties the cache.
    void resetEffectInstances();
    void resetEffectCache();

private:
    int findEffect(const char* name) const;
    SEffectInstance* resolve(int handle);
    bool placePosition(SEffectInstance& instance, const CVector& position);

    CVector viewPosition;
    CEulerAngles viewAngles;
    char cachedNames[kMaxCachedEffects][kEffectNameSize];
    int cachedCount;
    SEffectInstance instances[kMaxEffectInstances];
    uint16_t lastSerial;
};

extern CParticleFx* gFx;

// Makes gFx (once) and fills the views' and the animation events' effect
// hooks, and the level preparation's and physics' effect entries.
void installParticleFx();
