// CQuadRendererModule (module type 16): draws every live particle of its
// particle system as one four-cornered quad, a camera-facing or axis-locked
// billboard, with a texture or with a material, optionally with lighting
// normals (flat or rounded), animated texture frames, mirrored texture
// coordinates, a pivot, a near fade and the level of detail's alpha.
//
// The effect's display-list submission asks the module for its flags and
// its box and later calls render() for each pass; render() picks one of the
// six draw callbacks, which feed the quad builders and put back every
// renderer state they change. The module keeps no per-instance memory; the
// flip decision is stored in each particle at birth. Main thread only.
#pragma once

#include <cstdint>

#include "engine/fx/particle_system.h"
#include "engine/render/texture.h"

class CAnimatedTextureModule;
class CMaterial;
class CVectorBase;

constexpr int kQuadRendererModuleType = 16;
// Bytes the effect's memory report counts for one quad renderer.
constexpr int kQuadRendererMemorySize = 840;
// The material a quad renderer draws with until its record names one.
extern const char* const kQuadRendererDefaultMaterial;

class CQuadRendererModule : public CParticleSystemModule {
public:
    QUINTARA_MODULE_ASSIGN(CQuadRendererModule)
    CQuadRendererModule();
    // Gives the material back to the material cache.
    ~CQuadRendererModule() override;

    int getType() const override { return kQuadRendererModuleType; }
    int getMemorySizeInBytes() const override { return kQuadRendererMemorySize; }
    // Loads the material or the texture, finds the animated texture module
    // and sets the attribute requests and process flags.
    void cache() override;
    // The flip bits and the pivot of a new particle.
    void processNew(CEffectInstance* instance, SParticleSystemInstance* data, float dt, char* particle) override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    int getDisplayListFlags() const override;
    uint32_t getNodeFlagBits() const override;
    // The base record, then the quad record; words that cannot be read
    // keep their defaults.
    void loadBinary(CInStream& stream) override;
    void removeVariablePointer(CQuintaraVariable* variable) override;

    // Bit 0: input A takes part, bit 1: input B.
    int getMaterialInputsUsed() const;
    // The four rounded corner bases from roundNormalAngle and facePosZ.
    void calculateRoundNormals();
    // Orders the particles by view depth (deepest first for sortMode 1).
    void sortParticleList(SParticleSystemInstance* data, SQntFrameInstance* systemFrame);
    // The material input vector of a particle (0: A, 1: B).
    CVector getMaterialInput(int which, CEffectInstance* instance, char* particle);

    struct SCornerBasis {
        CVector normal, uTangent, vTangent;
    };

    int billboardAxis;   // EBillboardAxis
    int billboardStyle;  // EBillboardStyle
    int destBlend;
    int sortMode;  // 0 none, 1 back to front, other values front to back
    bool polyFlag80;
    bool polyFlag40;
    textureStruct texture;
    bool useMaterial;
    bool addNodeBit31;
    bool omitNodeBit28;
    CMaterial* material;
    DynamicString materialName;
    bool roundNormals;
    float roundNormalAngle;
    SCornerBasis roundNormalBasis[4];
    bool inputAPerComponent;
    SQNTGeneralParam inputA[4];
    bool inputBPerComponent;
    SQNTGeneralParam inputB[4];
    float flipUChance;
    float flipVChance;
    CVectorBase* pivot;
    int allPasses;
    float nearFadeDistance;
    float nearCullDistance;
    int maxLodAlpha;
    bool twoSidedLighting;
    bool facePosZ;
    CAnimatedTextureModule* animatedTexture;

private:
    void releaseMaterial();
    bool hasPivot() const;
};

// Particle flag bits that mirror a quad's texture: u, then v.
constexpr int kParticleFlag_FlipU = 1;
constexpr int kParticleFlag_FlipV = 2;

// The draw callbacks: the render data is the node's user data (render()
// puts it there); pass is 1 or 2, twoPass whether a second pass follows
// for blended animation frames.
void quadRendererRenderCallback_texture(SDisplayListCallbackInfo* info, int pass, bool twoPass);
void quadRendererRenderCallback_texture_facePosZ(SDisplayListCallbackInfo* info, int pass, bool twoPass);
void quadRendererRenderCallback_material(SDisplayListCallbackInfo* info, int pass, bool twoPass);
void quadRendererRenderCallback_material_facePosZ(SDisplayListCallbackInfo* info, int pass, bool twoPass);
void quadRendererRenderCallback_material_inputs(SDisplayListCallbackInfo* info, int pass, bool twoPass);
void quadRendererRenderCallback_material_inputs_facePosZ(SDisplayListCallbackInfo* info, int pass, bool twoPass);

// Depth orders for qsort of (particle, depth) pairs; neither reports two
// depths as equal.
int particleZBackToFrontCmpFunc(const void* a, const void* b);
int particleZFrontToBackCmpFunc(const void* a, const void* b);

// The particle renderer of a module type code (16), null for other codes;
// the effect's module factory asks it.
CQuintaraModule* createParticleRendererModule(int type);
