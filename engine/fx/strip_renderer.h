// CStripRendererModule (module type 17): joins the live particles of its
// particle system, oldest first, into one ribbon along a Catmull-Rom spline
// through them, with a tail that slides from the oldest particle to the
// next as it nears death and a head that grows out of the newest. The
// ribbon's half width at each particle is that particle's size; its side
// runs along the particle's x axis or across the camera's view. Drawn with
// a texture (CQuadBuilder3) or a material (CBumpQuadBuilder3), one quad per
// spline step; every renderer state a draw changes is put back. No
// per-instance memory; the particle system keeps its particles in birth
// order for it. Main thread only.
#pragma once

#include <cstdint>

#include "engine/fx/particle_render.h"
#include "engine/fx/particle_renderer_look.h"
#include "engine/fx/particle_system.h"
#include "engine/render/texture.h"

class CFloatBase;
class CMaterial;

constexpr int kStripRendererModuleType = 17;
// Bytes the effect's memory report counts for one strip renderer.
constexpr int kStripRendererMemorySize = 500;
// The material a strip draws with until its record names one.
extern const char* const kStripRendererDefaultMaterial;
// Most spline steps between two particles a record may ask for: more would
// only multiply the quads of one draw.
constexpr int kStripMaxSubdivisions = 64;

enum EStripSide {
    eStripSide_ParticleX = 0,
    eStripSide_ViewDirection = 1,
    eStripSide_ViewPoint = 2,
};

class CStripRendererModule : public CParticleSystemModule {
public:
    QUINTARA_MODULE_ASSIGN(CStripRendererModule)
    typedef SParticleRenderData SRenderData;

    CStripRendererModule();
    ~CStripRendererModule() override;

    int getType() const override { return kStripRendererModuleType; }
    int getMemorySizeInBytes() const override { return kStripRendererMemorySize; }
    // The material or texture, the particle order and the attributes (the
    // pivot attribute holds each particle's width when widthScale is random).
    void cache() override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* data, float dt, char* particle) override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    int getDisplayListFlags() const override;
    uint32_t getNodeFlagBits() const override { return addNodeBit31 ? 0x80000000u : 0; }
    // The base record, then the strip record; words that cannot be read
    // keep their defaults, and subdivisions are kept within 1..64.
    void loadBinary(CInStream& stream) override;
    void removeVariablePointer(CQuintaraVariable* variable) override;

    int stripSideMode;  // EStripSide
    int destBlend;
    textureStruct texture;
    bool useMaterial;
    CMaterial* material;
    DynamicString materialName;
    float textureRepeat;
    CFloatBase* textureScroll;
    CFloatBase* widthScale;
    int allPasses;
    bool extendToNewest;
    bool addNodeBit31;
    int subdivisions;

private:
    void releaseMaterial();
};

// The ribbon's ends and its texture layout: the tail start and head end (in
// the particle system's space), the along-ribbon offset of the first
// particle and the step per particle, both as fractions of the ribbon.
// Needs at least two particles.
void getStripEndPositions(CStripRendererModule::SRenderData* data, CVector* start, CVector* end, float* startOffset,
                          float* step);
// The Catmull-Rom spline through p1 (t = 0) and p2 (t = 1).
CVector getSplinePoint(CVector p0, CVector p1, CVector p2, CVector p3, float t);

// The draw callbacks; the render data is the node's user data.
void stripRendererRenderCallback_texture(SDisplayListCallbackInfo* info);
void stripRendererRenderCallback_material(SDisplayListCallbackInfo* info, bool twoPass);
