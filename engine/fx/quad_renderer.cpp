// The quad particle renderer: record, cache, birth, box, flags and render.
// The draw callbacks are in quad_renderer_draw.cpp.
#include "engine/fx/quad_renderer.h"

#include "engine/core/qmarray.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_binary.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/particle_modules.h"
#include "engine/fx/particle_render.h"
#include "engine/fx/particle_renderer_look.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_variable.h"
#include "engine/fx/ref_frame.h"
#include "engine/math/box3d.h"
#include "engine/math/quat.h"
#include "engine/math/random.h"
#include "engine/math/xform.h"
#include "engine/platform/gtfo.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

const char* const kQuadRendererDefaultMaterial = "stock\\white_diffuse";

namespace {

// A box wider than this on x is taken for a fault (a particle flung out of
// the world), and the module reports the zero box instead.
constexpr float kQuadRendererMaxBoxWidth = 1000000.0f;
// The default roundNormalAngle: 45 degrees.
constexpr float kDefaultRoundNormalAngle = 0.78539819f;

// Whether a general parameter feeds a value: a variable, or a particle
// attribute.
bool paramIsSet(const SQNTGeneralParam& p)
{
    // The range test on attrib keeps the -1 of a default parameter from counting as set, and
    // source 1 counts only while its variable pointer is not null.
    return (p.source == 1 && p.variable) || (p.source == 2 && p.attrib >= 0 && p.attrib < ePA_Count);
}

void setDefaultParams(SQNTGeneralParam* params)
{
    // Slot 0 holds the whole vector and slots 1 to 3 its components, as getMaterialInput() reads
    // them. Source 3 in slot 0 is neither of the codes paramIsSet() accepts, so a default input
    // counts as unused.
    for (int i = 0; i < 4; ++i) {
        params[i] = SQNTGeneralParam();
        params[i].source = i == 0 ? 3 : 1;
        params[i].attrib = -1;
    }
}

}  // namespace

// The pivot starts at the shared zero vector rather than null; hasPivot() and the draw code
// compare against that address to skip the pivot work.
CQuadRendererModule::CQuadRendererModule()
    : billboardAxis(eBillboardAxis_None), billboardStyle(eBillboardStyle_ViewDirection), destBlend(0), sortMode(0),
      polyFlag80(false), polyFlag40(true), texture(), useMaterial(false), addNodeBit31(false), omitNodeBit28(true),
      material(nullptr), roundNormals(false), roundNormalAngle(kDefaultRoundNormalAngle), roundNormalBasis(),
      inputAPerComponent(false), inputBPerComponent(false), flipUChance(0), flipVChance(0),
      pivot(&kQuintaraConstantZeroVector), allPasses(0), nearFadeDistance(0), nearCullDistance(0), maxLodAlpha(255),
      twoSidedLighting(false), facePosZ(false), animatedTexture(nullptr)
{
    flags |= 0x30;
    renderOrder = 1;
    materialName = kQuadRendererDefaultMaterial;
    setDefaultParams(inputA);
    setDefaultParams(inputB);
    // The bases depend on roundNormalAngle and facePosZ, which the initialiser list has already
    // set at this point.
    calculateRoundNormals();
}

CQuadRendererModule::~CQuadRendererModule()
{
    // A duplicate leaves the material alone; releasing it here as well would give the same
    // material back twice.
    if (!isDuplicate)
        releaseMaterial();
}

void CQuadRendererModule::releaseMaterial()
{
    releaseParticleRendererMaterial(&material);
}

bool CQuadRendererModule::hasPivot() const
{
    // The test is on the address, not the value: a pivot variable that happens to be zero still
    // counts as a pivot.
    return pivot && pivot != &kQuintaraConstantZeroVector;
}

void CQuadRendererModule::loadBinary(CInStream& stream)
{
    // The order of the reads is the record's layout, so a field added, dropped or moved here
    // shifts everything after it. The base part comes first.
    CParticleSystemModule::loadBinary(stream);
    readBinary(stream, &billboardAxis);
    readBinary(stream, &billboardStyle);
    readBinary(stream, &destBlend);
    readBinary(stream, &sortMode);
    readBinary(stream, &polyFlag80);
    readBinary(stream, &polyFlag40);
    readParticleRendererTextureName(stream, &texture);
    readBinary(stream, &useMaterial);
    materialName.readBinary(stream, -4);
    readBinary(stream, &roundNormals);
    readBinary(stream, &roundNormalAngle);
    readBinary(stream, &inputAPerComponent);
    for (SQNTGeneralParam& p : inputA)
        p.loadBinary(stream, effect);
    readBinary(stream, &inputBPerComponent);
    for (SQNTGeneralParam& p : inputB)
        p.loadBinary(stream, effect);
    readBinary(stream, &flipUChance);
    readBinary(stream, &flipVChance);
    readVariableReference(effect, stream, &pivot);
    readBinary(stream, &allPasses);
    readBinary(stream, &addNodeBit31);
    readBinary(stream, &omitNodeBit28);
    readBinary(stream, &nearFadeDistance);
    readBinary(stream, &nearCullDistance);
    readBinary(stream, &maxLodAlpha);
    readBinary(stream, &twoSidedLighting);
    // roundNormalAngle and facePosZ may have changed by now, but the rounded bases still hold the
    // old values until cache() recalculates them.
    readBinary(stream, &facePosZ);
}

void CQuadRendererModule::removeVariablePointer(CQuintaraVariable* variable)
{
    // The pivot falls back to the zero vector, which switches it off, while an input's variable
    // becomes null, which makes paramIsSet() false for source 1.
    if (variable && static_cast<CQuintaraVariable*>(pivot) == variable)
        pivot = &kQuintaraConstantZeroVector;
    for (SQNTGeneralParam* params : {inputA, inputB})
        for (int i = 0; i < 4; ++i)
            if (variable && params[i].variable == variable)
                params[i].variable = nullptr;
}

void CQuadRendererModule::cache()
{
    CParticleSystemModule::cache();
    cacheParticleRendererLook("CQuadRendererModule::cache", useMaterial, materialName, &material, &texture);
    animatedTexture = nullptr;
    // The first animated texture module among the siblings wins and ends the search. The pointer
    // is borrowed from the parent, so it is looked up afresh on each cache().
    for (int i = 0; parent && i < parent->childCount && !animatedTexture; ++i)
        if (parent->children[i] != this && parent->children[i]->getType() == eParticleModule_AnimatedTexture)
            animatedTexture = static_cast<CAnimatedTextureModule*>(parent->children[i]);
    processFlags = 0;
    attribRequest = 0x35;
    // Chances of exactly 0 and 100 need no decision per particle: the draw code settles them from
    // the chance alone. Only a value such as 30 needs the stored flag bits and a call at birth.
    const auto drawn = [](float c) { return c != 0.0f && c != 100.0f; };
    if (drawn(flipUChance) || drawn(flipVChance)) {
        processFlags = eParticleProcess_New;
        attribRequest = 0x4035;
    }
    // A random pivot is drawn once at birth and kept with the particle. This step must follow the
    // flip step, which assigns both fields outright and would wipe the bits added here.
    if (pivot && kIsQuintaraVarRandom[pivot->type]) {
        processFlags |= eParticleProcess_New;
        attribRequest |= 0x20000;
    }
    // Without roundNormals the bases may stay stale, as cornerLighting() reads them only when it
    // is set.
    if (roundNormals)
        calculateRoundNormals();
}

void CQuadRendererModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float, char* particle)
{
    if (hasAttrib(ePA_flags)) {
        // Bits are only added here, so other flags in the same word survive.
        int* bits = attribInt(particle, ePA_flags);
        const float chances[2] = {flipUChance, flipVChance};
        const int masks[2] = {kParticleFlag_FlipU, kParticleFlag_FlipV};
        for (int i = 0; i < 2; ++i) {
            // With a chance of 25, a draw of 0.1 gives 10 and sets the bit, while 0.3 gives 30 and
            // does not. Chances of 100 and above or 0 and below use no random number.
            const float c = chances[i];
            if (c >= 100.0f)
                *bits |= masks[i];
            else if (c > 0.0f && c > 100.0f * randomUnit())
                *bits |= masks[i];
        }
    }
    // The pivot is sampled at the effect's age. The value stored here is what the box and the draw
    // code use in place of evaluating the pivot again.
    if (hasAttrib(ePA_pivotPos) && pivot)
        *attribVector(particle, ePA_pivotPos) = pivot->get(instance->age, instance);
}

int CQuadRendererModule::getDisplayListFlags() const
{
    return particleRendererDisplayListFlags(useMaterial, material, allPasses);
}

uint32_t CQuadRendererModule::getNodeFlagBits() const
{
    // The two switches work in opposite senses: one adds its bit when true, the other when false.
    // The constructor's defaults therefore give 0, and reversing both gives 0x90000000.
    uint32_t bits = 0;
    if (addNodeBit31)
        bits |= 0x80000000u;
    if (!omitNodeBit28)
        bits |= 0x10000000u;
    return bits;
}

int CQuadRendererModule::getMaterialInputsUsed() const
{
    // In component mode one set component is enough: input A with only p[2] set and input B unset
    // gives 1. A result other than 0 makes render() choose the callbacks with material inputs.
    const auto used = [](bool perComponent, const SQNTGeneralParam* p) {
        return perComponent ? paramIsSet(p[1]) || paramIsSet(p[2]) || paramIsSet(p[3]) : paramIsSet(p[0]);
    };
    return (used(inputAPerComponent, inputA) ? 1 : 0) | (used(inputBPerComponent, inputB) ? 2 : 0);
}

CVector CQuadRendererModule::getMaterialInput(int which, CEffectInstance* instance, char* particle)
{
    // Any value of which other than 0 reads input B.
    const SQNTGeneralParam* p = which == 0 ? inputA : inputB;
    const bool perComponent = which == 0 ? inputAPerComponent : inputBPerComponent;
    if (perComponent)
        return CVector(p[1].getScalar(instance, this, particle), p[2].getScalar(instance, this, particle),
                       p[3].getScalar(instance, this, particle));
    return p[0].getVector(instance, this, particle);
}

void CQuadRendererModule::calculateRoundNormals()
{
    // Each corner's normal and tangents go through the same rotation, so they keep their angles to
    // one another. The angle is in radians, and facePosZ changes both the flat basis and the
    // rotation used for each corner.
    const SCornerBasis flat = facePosZ ? SCornerBasis{CVector(0, 0, 1), CVector(-1, 0, 0), CVector(0, -1, 0)}
                                       : SCornerBasis{CVector(0, 0, -1), CVector(1, 0, 0), CVector(0, -1, 0)};
    const CVector a(0.7071f, 0.7071f, 0.0f), b(0.7071f, -0.7071f, 0.0f);
    const float t = roundNormalAngle;
    const CQuat q0 = facePosZ ? quatRotAxis(-t, b) : quatRotAxis(t, a);
    const CQuat q1 = facePosZ ? quatRotAxis(t, a) : quatRotAxis(-t, b);
    CXForm r[4];
    r[0].identity();
    r[0].setRotationFromQuat(q0);
    r[1].identity();
    r[1].setRotationFromQuat(q1);
    // The transpose of a rotation is its inverse, so corners 2 and 3 tilt by the same angle as 0
    // and 1 in the opposite sense.
    r[2] = r[0];
    r[2].transpose3x3();
    r[3] = r[1];
    r[3].transpose3x3();
    for (int i = 0; i < 4; ++i)
        roundNormalBasis[i] = SCornerBasis{r[i].rotate(flat.normal), r[i].rotate(flat.uTangent),
                                           r[i].rotate(flat.vTangent)};
}

namespace {

// The index is the particle's slot before the sort; it tells the copy step where to fetch each
// record from.
struct SParticleDepth {
    float depth;
    int index;
};

}  // namespace

int particleZBackToFrontCmpFunc(const void* a, const void* b)
{
    // A negative result places a first, so depths 5 and 2 give -1 and the deeper particle leads.
    return static_cast<const SParticleDepth*>(a)->depth > static_cast<const SParticleDepth*>(b)->depth ? -1 : 1;
}

int particleZFrontToBackCmpFunc(const void* a, const void* b)
{
    return static_cast<const SParticleDepth*>(a)->depth < static_cast<const SParticleDepth*>(b)->depth ? -1 : 1;
}

// Moves the particle records themselves, so the new order stays in the instance's memory for later
// passes. Pointers to single particles taken before the call may afterwards point to another
// particle. systemFrame must not be null.
void CQuadRendererModule::sortParticleList(SParticleSystemInstance* data, SQntFrameInstance* systemFrame)
{
    CParticleSystem* system = getSystem();
    if (!system || !data || data->count < 2 || !hasAttrib(ePA_position))
        return;
    const int n = data->count, stride = system->particleStride;
    // Engine arrays: a heap that cannot hold them is the engine's fatal
    // report, not a write through null.
    Array<SParticleDepth> pairs;
    pairs.n(n);
    char* particles = data->particles();
    for (int i = 0; i < n; ++i) {
        const CVector p = *attribVector(particles + i * stride, ePA_position) * systemFrame->localToParent;
        const float point[3] = {p.x, p.y, p.z};
        const float depth = CMini3D::rotateZ(point);
        // A depth that is not a number would make the order depend on where
        // the sort meets it; it goes to the far end.
        pairs[i] = SParticleDepth{depth == depth ? depth : 3.4028235e38f, i};
    }
    std::qsort(&pairs[0], size_t(n), sizeof(SParticleDepth),
               sortMode == 1 ? particleZBackToFrontCmpFunc : particleZFrontToBackCmpFunc);
    // The records are gathered from an untouched copy, as writing in place would overwrite some
    // before they were read. With sorted indices 2, 0, 1, slot 0 receives old record 2 and slot 1
    // old record 0.
    Array<char> copy;
    copy.n(n * stride);
    std::memcpy(&copy[0], particles, size_t(n) * size_t(stride));
    for (int i = 0; i < n; ++i)
        std::memcpy(particles + i * stride, &copy[0] + size_t(pairs[i].index) * size_t(stride), size_t(stride));
}

void CQuadRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance)
{
    // With no particles or no position attribute the caller gets the box in this empty state.
    box.empty();
    CParticleSystem* system = getSystem();
    SParticleSystemInstance* data = system ? system->getInstanceData(instance) : nullptr;
    if (!data || data->count <= 0 || !hasAttrib(ePA_position))
        return;
    SQntFrameInstance* frame = systemFrame(instance);
    const bool current = hasAttrib(ePA_currentSize), initial = hasAttrib(ePA_initialSize);
    const bool withPivot = hasPivot();
    const int stride = system->particleStride;
    for (int i = 0; i < data->count; ++i) {
        char* p = data->particles() + i * stride;
        const CVector world = *attribVector(p, ePA_position) * frame->localToParent;
        if (!current && !initial) {
            box.add(world);
            continue;
        }
        const CVector s = *attribVector(p, current ? ePA_currentSize : ePA_initialSize);
        // A corner lies at x times one axis plus y times the other, so with unit axes the sum of
        // the absolute sizes bounds its distance in any orientation. Size (3, 4) gives 7, while
        // the corner is 5 away.
        float half = std::fabs(s.x) + std::fabs(s.y);
        if (withPivot) {
            const CVector v = hasAttrib(ePA_pivotPos) ? *attribVector(p, ePA_pivotPos)
                                                      : pivot->get(getAgeT(p), instance);
            // The pivot shifts the quad by at most this sum, whichever way it is turned.
            half += std::fabs(v.x * s.x) + std::fabs(v.y * s.y) + std::fabs(v.z * s.z);
        }
        box.add(world, half);
    }
    // The comparisons are negated so that a NaN bound, for which each comparison is false, also
    // ends in the zero box. An inverted box is caught the same way.
    if (!(box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z) ||
        !(box.max.x - box.min.x <= kQuadRendererMaxBoxWidth))
        box = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
}

void CQuadRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    if (!info || !instance)
        return;
    const int mode = info->context.renderMode;
    // Passes after the first are drawn only for materials with allPasses set; a textured quad
    // takes part in the first pass alone.
    if (!isFirstPass(mode) && !(allPasses && useMaterial))
        return;
    SParticleRenderData data;
    if (!collectParticleRenderData(this, instance, data) || data.data->count <= 0)
        return;
    // Sorting happens in the first pass only, and later passes find the records already in order.
    // Blend modes 1 and 5 skip it.
    if (sortMode != 0 && isFirstPass(mode) && destBlend != 1 && destBlend != 5)
        sortParticleList(data.data, data.systemFrame);
    // Frame blending draws each quad twice: pass 1 shows the current animation frame, pass 2 the
    // next, with alpha shared between them by the fraction of the frame.
    const bool twoPass = animatedTexture && animatedTexture->blendFrames &&
                         hasAttrib(ePA_currentAnimationFrame) && (destBlend == 1 || destBlend == 5);
    // Every branch below either picks a callback or returns, so the pointer is never null when it
    // is used.
    void (*callback)(SDisplayListCallbackInfo*, int, bool) = nullptr;
    if (useMaterial) {
        if (!material)
            return;
        if (getMaterialInputsUsed())
            callback = facePosZ ? quadRendererRenderCallback_material_inputs_facePosZ
                                : quadRendererRenderCallback_material_inputs;
        else
            callback = facePosZ ? quadRendererRenderCallback_material_facePosZ : quadRendererRenderCallback_material;
    } else {
        if (!texture.name[0])
            return;
        callback = facePosZ ? quadRendererRenderCallback_texture_facePosZ : quadRendererRenderCallback_texture;
    }
    callWithRenderData(info, data, callback, 1, twoPass);
    if (twoPass)
        callWithRenderData(info, data, callback, 2, twoPass);
}

CQuintaraModule* createParticleRendererModule(int type)
{
    // The caller receives a newly allocated module and has to dispose of it.
    if (type == kQuadRendererModuleType)
        return new CQuadRendererModule;
    return nullptr;
}
