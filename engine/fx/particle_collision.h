// The particle modules that reach beyond their particle system: the meta
// effect module (a child effect per particle, carried along with it), the
// collision plane module (bounce or kill at a plane: the module's frame or
// the ground found under the effect) and the world collision module (one
// moving-sphere query per particle and frame through the level set). Both
// collision modules can start a contact effect where a particle touches;
// contact and child effects are fire-and-forget handles of gQuintara.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/fx/particle_system.h"
#include "engine/math/xform.h"

class CFloatBase;

constexpr int kMetaEffectModuleType = 18;
constexpr int kCollisionPlaneModuleType = 19;
constexpr int kCollisionModuleType = 23;
// The ground ray starts this far above the instance and runs this far down.
constexpr float kGroundSearchRise = 2.0f;
constexpr float kGroundSearchDrop = 100.0f;
// The query purpose of the ground search (placement).
constexpr int kGroundSearchPurpose = 8;

class CMetaEffectModule : public CParticleSystemModule {
public:
    QUINTARA_MODULE_ASSIGN(CMetaEffectModule)
    CMetaEffectModule();
    int getType() const override { return kMetaEffectModuleType; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    void loadBinary(CInStream& stream) override;
    void cache() override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts, float* ageTs,
                          char* particles) override;
    void processPostDeath(CEffectInstance* instance, SParticleSystemInstance* data, char* particle) override;
    // Starts or moves one particle's child; t is its normalised age.
    void processOneParticle(CEffectInstance* instance, char* particle, float t);

    DynamicString effectName;
    CFloatBase* startPercent;
    bool attachToParticle;
};

// Shared by the two collision modules: the bounce settings and the radius.
class CParticleCollider : public CParticleSystemModule {
public:
    CParticleCollider();
    void cache() override;
    // The particle's radius: from its size when radiusFromSize is set.
    float particleRadius(char* particle) const;
    // Starts the contact effect at a point, turned by a rotation; nothing
    // without a contact effect.
    void startContactEffect(CEffectInstance* instance, const CVector& at, const CMatrix& orientation) const;

    int radiusFromSize;
    float radius;
    float sizeFactor;
    bool killOnContact;
    bool separateBounce;
    CFloatBase* bounce;
    CFloatBase* normalBounce;
    CFloatBase* tangentBounce;
    DynamicString contactEffect;
};

struct SCollisionPlaneState {
    bool groundFound;
    CXForm groundToLocal;
    CXForm groundToParent;
    CVector lastGroundSearch;
};

class CCollisionPlaneModule : public CParticleCollider {
public:
    QUINTARA_MODULE_ASSIGN(CCollisionPlaneModule)
    CCollisionPlaneModule();
    int getType() const override { return kCollisionPlaneModuleType; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    void loadBinary(CInStream& stream) override;
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) const override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts, float* ageTs,
                          char* particles) override;
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* data, char* particles) override;
    // Searches the ground again when the instance has moved.
    void searchGround(CEffectInstance* instance, SCollisionPlaneState* state) const;

    bool groundPlane;
    float groundOffset;
    float scatter;

private:
    // The plane's transforms for this instance; false when there is none.
    bool planeTransforms(CEffectInstance* instance, const CXForm** toLocal, const CXForm** toParent);
};

class CCollisionModule : public CParticleCollider {
public:
    QUINTARA_MODULE_ASSIGN(CCollisionModule)
    CCollisionModule();
    int getType() const override { return kCollisionModuleType; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    void loadBinary(CInStream& stream) override;
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) const override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts, float* ageTs,
                          char* particles) override;
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* data, char* particles) override;

private:
    // The world query of one particle's motion this frame; true on a hit,
    // with the hit point, normal and time.
    bool queryParticle(CEffectInstance* instance, char* particle, CVector* a, CVector* b, CVector* point,
                       CVector* normal, float* time) const;
};

// A new meta-effect or collision module for its type code; null for others.
CQuintaraModule* createParticleCollisionModule(int type);
