// The particle modules that create particles: the rate and burst emitter
// (CEmitterModule) from its module's emission shape, the skeletal emitter
// (CSkeletalEmitterModule) along the bones of an attached model, and the
// ordered-mesh emitter (COrderedMeshEmitterModule), which loads its mesh
// and emits nothing.
//
// Emission is paced by a timer carried from frame to frame, so each
// particle is born at its own moment within the frame: it is placed by the
// emitter's transform interpolated to that moment and starts with a
// negative age, so that the frame step moves it only for the rest of the
// frame. Per-instance state lives in the instance's module memory.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/fx/particle_system.h"
#include "engine/math/xform.h"

class CFloatBase;
class CModel;

constexpr int kParticleEmitterType = 2;
constexpr int kSkeletalEmitterType = 24;
constexpr int kOrderedMeshEmitterType = 30;
// The emitter's timer before its first frame.
constexpr float kEmitterTimerNotStarted = -10000.0f;
// Bone entries of a skeletal emitter.
constexpr int kSkeletalEmitterBones = 55;
// Most particles one emitter makes in one frame, and most bursts it fires
// in one frame: a file asking for more (a huge rate or count, a tiny
// interval) would otherwise spin or eat the heap inside one frame.
constexpr int kMaxEmittedPerFrame = 10000;
constexpr int kMaxBurstsPerFrame = 1000;

struct SEmitterState {
    float timer;
    CXForm previousXForm;
    CXForm currentXForm;
    float emitTime;
    float nextInterval;
    float lodFactor;
};

class CEmitterModule : public CParticleSystemModule {
public:
    QUINTARA_MODULE_ASSIGN(CEmitterModule)
    CEmitterModule();
    int getType() const override { return kParticleEmitterType; }
    int getMemorySizeInBytes() const override;
    void loadBinary(CInStream& stream) override;
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) const override;
    void processEmission(CEffectInstance* instance, SParticleSystemInstance* data, float dt) override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* data, float dt, char* particle) override;

    SEmitterState* getState(CEffectInstance* instance) const;

    bool velocityFromNormal;
    CFloatBase* normalSpeed;
    CFloatBase* rate;
    bool burstMode;
    CFloatBase* burstCount;
    CFloatBase* burstInterval;
    float lodDistance;
    float minRate;

private:
    void emitBursts(CEffectInstance* instance, SEmitterState* s, float dt);
    void emitAtRate(CEffectInstance* instance, SEmitterState* s, float dt, bool first);
    // A rate frame with more particles due than one frame makes.
    void emitLatest(CEffectInstance* instance, SEmitterState* s, float dt, float e, float spacing, float s0,
                    bool first);
};

class CSkeletalEmitterModule : public CParticleSystemModule {
public:
    QUINTARA_MODULE_ASSIGN(CSkeletalEmitterModule)
    CSkeletalEmitterModule();
    int getType() const override { return kSkeletalEmitterType; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    // The spare block, then at most 55 bone entries (a larger count is
    // fatal).
    void loadBinary(CInStream& stream) override;
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) const override;
    void processEmission(CEffectInstance* instance, SParticleSystemInstance* data, float dt) override;
    // Removes the particles of earlier frames.
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* data, char* particles) override;

    uint8_t spareBlock[80];
    int boneEntryCount;
    bool boneEnabled[kSkeletalEmitterBones];
    float boneSize[kSkeletalEmitterBones];
    float boneDensity[kSkeletalEmitterBones];
};

class COrderedMeshEmitterModule : public CParticleSystemModule {
public:
    QUINTARA_MODULE_ASSIGN(COrderedMeshEmitterModule)
    COrderedMeshEmitterModule();
    ~COrderedMeshEmitterModule() override;
    int getType() const override { return kOrderedMeshEmitterType; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    void loadBinary(CInStream& stream) override;
    // Loads the mesh when a name is given.
    void cache() override;
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) const override;

    bool velocityFromNormal;
    CFloatBase* normalSpeed;
    CFloatBase* rate;
    bool burstMode;
    CFloatBase* burstCount;
    CFloatBase* burstInterval;
    DynamicString meshName;
    CModel* mesh;
    // Kept as read; nothing uses them.
    int32_t values[5];
    bool flags[3];
    CFloatBase* extra[2];
};

// The emission variables of an emitter module (types 2 and 30) for the
// particle system's initial count; false for other modules.
bool getEmitterEmissionVariables(const CQuintaraModule* module, bool* burstMode, CFloatBase** rate,
                                 CFloatBase** burstCount, CFloatBase** burstInterval);
// A new emitter module for its type code; null for other codes.
CQuintaraModule* createParticleEmitterModule(int type);
