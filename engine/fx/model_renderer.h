// The model particle renderers: CModelRendererModule (type 20) draws a
// rigid model at every particle, picked at random per particle at birth
// from its list; CDeformableModelRendererModule (type 21) gives every
// particle a skinned model instance of its own that plays one animation.
//
// Particles are plain copyable records, so a particle's skinned instance
// lives in a side table (a fixed pool shared by every deformable renderer)
// and the particle keeps its slot in the deformableModelInstance attribute;
// a particle born while the pool is full keeps -1 and is not drawn. Both
// put back the constant colour they change. Main thread only.
#pragma once

#include <cstdint>

#include "engine/fx/particle_system.h"

class CDeformableModelInstance;
class CModelInstance;
class CVectorBase;

constexpr int kModelRendererModuleType = 20;
constexpr int kDeformableModelRendererModuleType = 21;
// Bytes the effect's memory report counts for each renderer.
constexpr int kModelRendererMemorySize = 532;
constexpr int kDeformableModelRendererMemorySize = 5692;
// Most models one model renderer may list (more is a broken record).
constexpr int kMaxModelRendererModels = 64;
// Skinned particle instances alive at once, across every effect.
constexpr int kMaxParticleDeformableInstances = 64;

// A material input of a model renderer: read and kept with the module
// (drawing does not hand it on).
struct SQntMaterialInput {
    int kind;
    int index;
    char name[64];
    bool perComponent;
    SQNTGeneralParam params[4];

    void setDefaults(const char* defaultName);
    // Its 16-byte name, the per-component flag and four parameter records.
    void loadBinary(CInStream& stream, CEffect* effect);
};

// What both model renderers share: two material inputs, the pivot and
// allPasses, the tail of their records and their display-list flags (2 with
// allPasses, else 0x42).
class CModelRendererBase : public CParticleSystemModule {
public:
    CModelRendererBase();
    int getDisplayListFlags() const override { return allPasses ? 2 : 0x42; }
    void removeVariablePointer(CQuintaraVariable* variable) override;

    SQntMaterialInput inputA, inputB;
    CVectorBase* pivot;
    int allPasses;

protected:
    // Input A, input B, the pivot and allPasses.
    void loadRecordTail(CInStream& stream);
};

class CModelRendererModule : public CModelRendererBase {
public:
    QUINTARA_MODULE_ASSIGN(CModelRendererModule)
    CModelRendererModule();
    ~CModelRendererModule() override;

    int getType() const override { return kModelRendererModuleType; }
    int getMemorySizeInBytes() const override { return kModelRendererMemorySize; }
    // Caches every named model.
    void cache() override;
    // The particle's model index, 0 .. model count - 1, kept for its life.
    void processNew(CEffectInstance* instance, SParticleSystemInstance* data, float dt, char* particle) override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    // The base record, the reserved word, the model names, both inputs,
    // the pivot and allPasses.
    void loadBinary(CInStream& stream) override;

    int getModelCount() const { return modelCount; }
    CModelInstance* getModel(int i) const { return i >= 0 && i < modelCount ? models[i] : nullptr; }
    void addModel(const char* name);

    int reserved;

private:
    int modelCount;
    CModelInstance* models[kMaxModelRendererModels];
};

class CDeformableModelRendererModule : public CModelRendererBase {
public:
    CDeformableModelRendererModule();
    ~CDeformableModelRendererModule() override;
    // Frees the template made with this module, then shares the source's.
    void assignFrom(const CQuintaraModule& source) override;

    int getType() const override { return kDeformableModelRendererModuleType; }
    int getMemorySizeInBytes() const override { return kDeformableModelRendererMemorySize; }
    // Caches the template when it names a model.
    void cache() override;
    // A skinned instance of the template's model for the particle, playing
    // the animation when the skeleton has it.
    void processNew(CEffectInstance* instance, SParticleSystemInstance* data, float dt, char* particle) override;
    // Advances and poses each particle's instance.
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dt, float* unused,
                          char* particles) override;
    // Gives the particle's instance back.
    void processPostDeath(CEffectInstance* instance, SParticleSystemInstance* data, char* particle) override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    // The base record, destBlend, the model and animation names, both
    // inputs, the pivot and allPasses.
    void loadBinary(CInStream& stream) override;

    // The particle's skinned instance, null when it has none.
    CDeformableModelInstance* particleInstance(char* particle) const;

    int destBlend;
    CDeformableModelInstance* templateInstance;
    DynamicString animationName;
};

// Skinned particle instances in use now (for tests and the memory report).
int getParticleDeformableInstanceCount();

// A strip or model renderer for its type code (17, 20, 21); null otherwise.
CQuintaraModule* createStripModelRendererModule(int type);
