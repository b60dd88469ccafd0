// CQuintara (gQuintara): the effects manager.
//
// It owns the cache of loaded effects (at most 256, keyed by name without
// extension, case ignored), the pool of 256 effect instances and the
// instance heap gQuintaraHeap from which running instances take their
// module memory. Game code caches an effect by name, starts it and steers
// the instance through an effect handle: slot index in bits 16 to 30,
// serial 1 to 65535 in bits 0 to 15, 0 naming nothing; a handle stops
// resolving as soon as its instance is destroyed. While the game's display
// list is in use (gQuintaraGameHooks), killed instances are only made
// Inactive and the next process frees them. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/garbage_heap.h"
#include "engine/core/qm_staticheap.h"
#include "engine/fx/effect_instance.h"

class CDisplayList;
class CEffect;
class CEulerAngles;
class CInStream;
class COutStream;
class CStrList;
class CXForm;
class String;

// Most cached effects and live instances.
constexpr int kMaxQuintaraEffects = 256;
constexpr int kMaxQuintaraInstances = 256;
// The instance heap: its size, granularity and block table.
constexpr int kQuintaraHeapSize = 307200;
constexpr int kQuintaraHeapAlignment = 128;
constexpr int kQuintaraHeapBlocks = 8192;
// Positions beyond this in any component are not taken.
constexpr float kQuintaraPositionLimit = 32767.0f;
// The folder of effect files, and the effect standing in for a missing one.
extern const char* const kEffectDirectory;
extern const char* const kEffectPlaceholderFile;

// What the effects need of the game: whether its display list, which
// points at instances, is between being built and being rendered. Filled by
// the game's start-up; null reads as not in use.
struct SQuintaraGameHooks {
    bool (*isDisplayListInUse)();
};
extern SQuintaraGameHooks gQuintaraGameHooks;

class CQuintara {
public:
    // The instance heap and the pool; fatal when memory cannot be had.
    void init();
    void kill();

    void resetEffectInstances();
    void resetEffectCache();

    void setViewForProcess(const CVector& position, const CEulerAngles& orientation);
    // Advances every instance of the group, newest first, then frees every
    // Inactive instance of any group.
    void process(float dt, int group);
    void addToDisplayList(CDisplayList& list, int group);
    void addDebugToDisplayList(CDisplayList& list);
    void getMemoryUsageReport(COutStream& stream, bool detailed);

    // Caches an effect by name from "fx\<name>.qnb", the placeholder
    // standing in for a missing file; false with the error text when it
    // cannot.
    bool cacheEffect(const char* name, String& error, CStrList& warnings);
    void cacheEffectUngracefully(const char* name);
    CEffect* getEffect(const char* name) const;
    int getCachedEffectCount() const;
    CEffect* getCachedEffect(int i) const;
    // A handle of a new instance, or 0: not cached, no free slot, or a
    // failed set-up.
    int startEffect(const char* name, int group, bool useInstanceHeap);
    bool killEffect(int handle);
    bool releaseEffect(int handle);
    bool isEffectActive(int handle);
    bool setEffectPosition(int handle, const CVector& position);
    bool setEffectOrientation(int handle, const CEulerAngles& angles);
    bool setEffectOrientation(int handle, const CMatrix& orientation);
    bool setEffectPositionAndOrientation(int handle, const CXForm& xform);
    bool setEffectPositionAndOrientation(int handle, const CVector& position, const CEulerAngles& angles);
    bool setEffectPositionAndOrientation(int handle, const CVector& position, const CMatrix& orientation);
    bool setEffectDuration(int handle, float seconds);
    bool setEffectSetupDisplayListChainDataCallback(int handle, EffectChainCallback callback, void* data);
    bool attachEffectPositionAndOrientation(int handle, const CVector* position, const CMatrix* orientation);
    bool attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model, const CVector* position,
                                          const CMatrix* orientation, const char* tag);
    bool attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model,
                                           const CVector* position, const CMatrix* orientation, int bone);
    bool attachEffectSkeletalEmitterToDeformableModel(int handle, const CDeformableModelInstance* model,
                                                      const CVector* position, const CMatrix* orientation);
    bool detachEffect(int handle);

    // The instance a handle names, null when it does not resolve.
    CEffectInstance* resolve(int handle) const;
    // Live instances (any state), and the newest of them.
    int getInstanceCount() const;

    static void packageHandler__qnt(int, const char* name, CInStream& stream);

    // The quad renderer's fade table, by row then column, filled by init:
    // row 0 is 0 then 255s; row r, column c is 255 (1 - (1 - c/255)^(255/r)),
    // rounded and clamped to 0..255.
    static uint8_t lodAlpha[256][256];

    bool debugDisplay;
    float avgProcessTime;
    float avgRenderTime;
    int lastSerial;
    // Set while every instance is destroyed: the particles that die with
    // them start no effects, so the list ends empty.
    bool clearingInstances = false;
    // Set while the instances add themselves to a display list: a chain
    // callback that kills one leaves it Inactive for the next process, so
    // the walk never follows the links of a freed node.
    bool addingToDisplayList = false;

private:
    // Destroys the instance in place and returns its node, or leaves it
    // Inactive for the next process while the display list is in use.
    void endInstance(DynamicHeap<CEffectInstance>::Node* node, bool deferWhileRendering);
    void destroyNode(DynamicHeap<CEffectInstance>::Node* node);
    bool placeAt(CEffectInstance& instance, const CVector& position);
    void wake(CEffectInstance& instance);
};

extern CQuintara* gQuintara;
extern CGarbageHeap gQuintaraHeap;
// Switches for processing and drawing, both on.
extern bool gProcessVFX;
extern bool gRenderVFX;
