// Render options and the render context: which meshes and skinned packets
// each pass draws, with which material and clipping, in batches.
#include "engine/render/render_context.h"

#include <cstring>

#include "engine/math/xform.h"
#include "engine/platform/gtfo.h"
#include "engine/render/light_info.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mini3d.h"

// Draws lists of meshes and skinned packets for the current render mode, and derives lighting
// flags and blend modes from the options. renderMesh looks up a rule for the mode, then either
// draws each mesh under its own transform or gathers meshes in a batch that is flushed before
// another material is selected. renderBoneMeshCommon draws runs of neighbouring packets that share
// a material. Both bracket passes that select materials one by one with a save and restore of
// state held in CMini3D.
int video_render_target = -1;

namespace {

// Whether the batch being gathered needs back-end clipping.
bool needsClipping = false;

// The stage a video's render texture is shown on, and its clamp.
const int kVideoStage = 0;
const int kVideoTextureClamp = 7;

// Blend modes of the multi-texture program.
const int kBlendFixedLighting = 41;
const int kBlendShadowA = 59;
const int kBlendShadowB = 60;
const int kShadowModeProjected = 2;

// A missing material counts as opaque.
int materialKind(const CMaterial* m)
{
    return m ? m->getKind() : CMaterialGen2::kKindOpaque;
}

// eMat_None selects nothing, so the state the caller set up stays in force. eMat_WhiteDiffuse
// selects one material for the whole call.
enum EMeshMaterial { eMat_None, eMat_Each, eMat_WhiteDiffuse };
enum EMeshFilter { eDraw_All, eDraw_NotTransparent, eDraw_Opaque };
// eClip_WithTransforms tests bounds only when the caller passes transforms; without them the
// meshes are batched untested and drawn unclipped.
enum EMeshClip { eClip_Never, eClip_Always, eClip_WithTransforms };

// What renderMesh does in one render mode.
struct SMeshModeRule {
    EMeshMaterial material;
    EMeshFilter filter;
    EMeshClip clip;
    // Set for the rules that select each material, which cover the same modes that savesState()
    // lists for bone meshes: 0, 3, 4, 9 and 19.
    bool savedState;
    // A new batch starts where the material kind changes.
    bool batchByKind;
    // The video's render texture goes on stage 0 with the first material.
    bool videoTarget;
};

// Null for modes that draw nothing.
const SMeshModeRule* meshRule(int mode)
{
    static const SMeshModeRule kLit = {eMat_Each, eDraw_All, eClip_Always, true, false, true};
    static const SMeshModeRule kUnclipped = {eMat_Each, eDraw_All, eClip_Never, true, false, false};
    static const SMeshModeRule kWhite = {eMat_WhiteDiffuse, eDraw_NotTransparent, eClip_Always, false, false, false};
    static const SMeshModeRule kDepth = {eMat_None, eDraw_NotTransparent, eClip_Always, false, true, false};
    static const SMeshModeRule kWire = {eMat_None, eDraw_All, eClip_Always, false, false, false};
    static const SMeshModeRule kAll = {eMat_None, eDraw_All, eClip_Never, false, false, false};
    static const SMeshModeRule kOpaque = {eMat_None, eDraw_Opaque, eClip_WithTransforms, false, false, false};
    static const SMeshModeRule kSolid = {eMat_None, eDraw_NotTransparent, eClip_WithTransforms, false, true, false};
    switch (mode) {
    case 0: case 3: return &kLit;
    case 4: case 9: case 19: return &kUnclipped;
    case 1: return &kWhite;
    case 8: case 12: return &kDepth;
    case 11: return &kWire;
    case 14: return &kAll;
    case 16: return &kOpaque;
    case 17: case 18: return &kSolid;
    default: return nullptr;
    }
}

bool drawsKind(EMeshFilter filter, int kind)
{
    switch (filter) {
    // A kind that is neither opaque nor transparent passes this filter but fails eDraw_Opaque.
    case eDraw_NotTransparent: return kind != CMaterialGen2::kKindTransparent;
    case eDraw_Opaque: return kind == CMaterialGen2::kKindOpaque;
    default: return true;
    }
}

bool savesState(int mode)
{
    return mode == 0 || mode == 3 || mode == 4 || mode == 9 || mode == 19;
}

// The cull mode to pass to setCullMode so that it stores `stored` again:
// setCullMode swaps 0 and 1 while mirrored geometry is drawn.
int cullModeRequestFor(int stored)
{
    // With mirroring on and 1 stored, this asks for 0, which setCullMode turns back into 1. Values
    // other than 0 and 1 pass through unchanged.
    return g_bInvertCullMode && (stored == 0 || stored == 1) ? 1 - stored : stored;
}

}  // namespace

// The states materials may change while a saving pass draws, kept in
// CMini3D's save slots (which the materials read) and put back afterwards.
void saveRenderState()
{
    // Restoring clears this flag instead of putting back an earlier value, and there is one set of
    // slots, so save and restore pairs must not nest: an inner save would overwrite the outer
    // one's values.
    CMini3D::allowMaterialRenderStateChanges = true;
    CMini3D::saveLightEnable = CMini3D::useLighting;
    CMini3D::savePolyType = CMini3D::polyFlag;
    // The slot holds a request, not the stored mode, so g_bInvertCullMode must have the same value
    // when the state is restored.
    CMini3D::saveCullMode = cullModeRequestFor(CMini3D::cullMode);
    CMini3D::saveSrcBlend = CMini3D::srcBlend;
    CMini3D::saveDestBlend = CMini3D::destBlendFlag;
    CMini3D::saveAlphaCompareFunc = CMini3D::alphaCmpFunc;
    CMini3D::saveFogMin = CMini3D::fogMin;
    CMini3D::saveFogMax = CMini3D::fogMax;
    CMini3D::saveFogMaxValue = CMini3D::fogMaxValue;
    CMini3D::saveFogColor = CMini3D::getFogColor();
}

void restoreRenderState()
{
    CMini3D::setLightEnable(CMini3D::saveLightEnable);
    CMini3D::polyFlag = CMini3D::savePolyType;
    CMini3D::setCullMode(CMini3D::saveCullMode);
    CMini3D::setSrcBlend(CMini3D::saveSrcBlend);
    CMini3D::setDestBlend(CMini3D::saveDestBlend);
    CMini3D::setAlphaCompareFunc(CMini3D::saveAlphaCompareFunc);
    // The slot packs the colour in one word while setFog takes separate channels: 0x204060 is
    // passed as 32, 64, 96. Bits above the low 24 are ignored.
    const unsigned int c = CMini3D::saveFogColor;
    CMini3D::setFog((int)((c >> 16) & 0xFF), (int)((c >> 8) & 0xFF), (int)(c & 0xFF), CMini3D::saveFogMin,
                    CMini3D::saveFogMax, CMini3D::saveFogMaxValue);
    CMini3D::allowMaterialRenderStateChanges = false;
}

namespace {

// Saves the render state for the passes that save it, for one scope.
class CSavedRenderState
{
public:
    explicit CSavedRenderState(bool save) : active(save)
    {
        if (active)
            saveRenderState();
    }
    ~CSavedRenderState()
    {
        if (active)
            restoreRenderState();
    }

private:
    bool active;
};

// Meshes gathered for one back-end call.
class CMeshBatch
{
public:
    bool full() const { return count == SRenderContext::kBatchSize; }
    // There is no bounds check here. The caller must flush as soon as full() holds, so that a slot
    // is free for the next mesh.
    void add(CMesh* mesh) { packets[count++] = mesh; }

    // Draws and empties the batch, clipped by the back end when a mesh of
    // it needed clipping.
    void flush()
    {
        if (count == 0)
            return;
        if (needsClipping)
            CMini3D::enableClipping();
        else
            CMini3D::disableClipping();
        CRenderPacket::renderPacketList(packets, count);
        CMini3D::disableClipping();
        // Cleared so that the next batch tests its own meshes instead of inheriting this one's
        // clipping.
        needsClipping = false;
        count = 0;
    }

private:
    CRenderPacket* packets[SRenderContext::kBatchSize];
    int count = 0;
};

}  // namespace

// ---- Options ----

void SRenderOptions::setDefaults()
{
    // Options not set below stay 0. The closing setLightingMode call fills in the derived flags,
    // which for the normal mode are derivedLighting and lightSkip.
    std::memset(this, 0, sizeof *this);
    lightingMode = eLightingMode_Normal;
    shadowMode = kShadowModeProjected;
    perRoomLights = 1;
    portalCulling = 1;
    postProcessing = 1;
    viewValue1 = 1;
    viewValue2 = 0.5f;
    viewValue3 = 128;
    setLightingMode(eLightingMode_Normal);
}

void SRenderOptions::setLightingMode(int mode)
{
    if (mode == eLightingMode_Mode4)
        mode = eLightingMode_Mode3;
    // A value that is still none of these four falls back to the normal mode, so an unknown number
    // is not stored.
    if (mode != eLightingMode_Normal && mode != eLightingMode_BasicDirectional && mode != eLightingMode_Unlit &&
        mode != eLightingMode_Probe)
        mode = eLightingMode_Normal;
    lightingMode = mode;
    // Choosing a mode also resets perRoomLights and shadowMode, so a caller that wants other
    // values must set them afterwards.
    perRoomLights = 1;
    shadowMode = kShadowModeProjected;
    const bool basic = mode == eLightingMode_BasicDirectional || mode == eLightingMode_Unlit;
    fixedLighting = basic ? 1 : 0;
    derivedLighting = mode == eLightingMode_Normal ? 1 : 0;
    lightSkip = basic ? 0 : 1;
    probeAmbient = mode == eLightingMode_Probe ? 1 : 0;
}

// Returns 0 as soon as one test rules the light out. One flag of each pair is enough, and the
// pairs are independent: a light that lights only sets but casts only actor shadows passes both. A
// spot light that passes, in normal mode with projected shadows and skipSwitch1 clear, gives 3.
// The light must not be null.
int SRenderOptions::getLightShadowMethod(const CBasicLightInfo* light) const
{
    if (!light->lightSetFlag && !light->lightActorFlag)
        return 0;
    if (!light->castSetShadows && !light->castActorShadows)
        return 0;
    const int type = light->lightType;
    if (type != eLightType_Spot && type != eLightType_Omni && type != eLightType_Parallel &&
        type != eLightType_ParallelReversed)
        return 0;
    if (lightingMode == eLightingMode_Normal) {
        if (light->skipSwitch1)
            return 0;
        return shadowMode == kShadowModeProjected ? 3 : 1;
    }
    return lightingMode == eLightingMode_Mode3 ? 1 : 0;
}

// ---- Context ----

void SRenderContext::reset()
{
    std::memset(this, 0, sizeof *this);
    options.setDefaults();
    determineMultiTextureBlendModes();
}

void SRenderContext::setRenderOptions(const SRenderOptions& newOptions)
{
    // The blend table is derived from the options, so it is recomputed with each new set; writing
    // to options directly would leave it stale.
    options = newOptions;
    determineMultiTextureBlendModes();
}

void SRenderContext::determineMultiTextureBlendModes()
{
    // Fixed lighting is tested first because setLightingMode also selects projected shadows for
    // the basic modes: unlit therefore gets 41 throughout, not 59, 59, 60, 60, 41, 41. When
    // neither condition holds, the table keeps its earlier contents.
    if (options.fixedLighting) {
        for (int& mode : multiTextureBlend)
            mode = kBlendFixedLighting;
    } else if (options.shadowMode == kShadowModeProjected) {
        const int modes[kBlendModes] = {kBlendShadowA,        kBlendShadowA,        kBlendShadowB,
                                        kBlendShadowB,        kBlendFixedLighting, kBlendFixedLighting};
        std::memcpy(multiTextureBlend, modes, sizeof modes);
    }
    finalBlendMode = kFinalBlendMode;
}

void SRenderContext::applyBasicLightingState() const
{
    CMini3D::setLightEnable(1);
    if (options.lightingMode == eLightingMode_Unlit)
        CMini3D::setLightEnable(0);
    // The other modes leave here with lighting enabled and the light colours and directions
    // untouched.
    if (options.lightingMode != eLightingMode_BasicDirectional && options.lightingMode != eLightingMode_Unlit)
        return;
    CMini3D::setLightVector(CVector(0.5f, -1.0f, 1.0f), 0);
    CMini3D::setLightVector(CVector(-1.0f, 0.8f, 0.5f), 1);
    // Lights from index 2 up are zeroed so that colours left by earlier drawing add nothing to the
    // two set here, whose colours sum to 1.0 in each channel.
    for (int i = 2; i < CMini3D::kMaxLights; ++i) {
        CMini3D::setLightColor(0, 0, 0, i);
        CMini3D::setLightVector(CVector(0, 0, 0), i);
    }
    CMini3D::setLightColor(0.48f, 0.48f, 0.5f, 0);
    CMini3D::setLightColor(0.52f, 0.52f, 0.5f, 1);
    CMini3D::setAmbientLight(0.4f, 0.4f, 0.4f);
}

// The materials and transforms arrays may be null; when given, they run parallel to meshes and
// need count entries. Null meshes are skipped.
void SRenderContext::renderMesh(CMesh** meshes, CMaterial** materials, int count, const CXForm* transforms) const
{
    // needsClipping is shared by the whole file, so each call starts it and the back end from the
    // unclipped state.
    CMini3D::disableClipping();
    needsClipping = false;
    const SMeshModeRule* rule = meshRule(renderMode);
    if (!rule || count <= 0)
        return;
    CSavedRenderState saved(rule->savedState);
    if (rule->material == eMat_WhiteDiffuse)
        CMini3D::selectWhiteDiffuseMaterial();

    const bool clipTest = rule->clip == eClip_Always || (rule->clip == eClip_WithTransforms && transforms);
    const CMaterial* selected = nullptr;
    // A null material equals the initial value of selected, so this flag is what lets a first mesh
    // without a material still put the video texture on its stage.
    bool anySelected = false;
    int batchKind = -1;
    CMeshBatch batch;
    for (int i = 0; i < count; ++i) {
        CMesh* mesh = meshes[i];
        CMaterial* material = materials ? materials[i] : nullptr;
        const int kind = materialKind(material);
        if (!mesh || !drawsKind(rule->filter, kind))
            continue;
        // Each mesh needs its own transform, so on this path it is drawn at once and never enters
        // the batch.
        if (transforms)
            CMini3D::instance(transforms[i]);
        else if (rule->batchByKind && kind != batchKind) {
            batch.flush();
            batchKind = kind;
        }
        if (rule->material == eMat_Each && (!anySelected || material != selected)) {
            batch.flush();
            if (material)
                material->select();
            // Bound after select(), so that it replaces whatever the material put on that stage.
            if (!anySelected && rule->videoTarget && video_render_target >= 0) {
                CMini3D::selectRenderTexture(video_render_target, kVideoStage);
                CMini3D::setTextureClamp(kVideoTextureClamp, kVideoStage);
            }
            selected = material;
            anySelected = true;
        }
        if (transforms) {
            if (!clipTest) {
                mesh->render();
            } else {
                // The bounds are tested while the instance transform is in force, and a mesh that
                // setClipping rejects is not drawn.
                if (CMini3D::setClipping(mesh->boundsMin, mesh->boundsMax))
                    mesh->render();
                CMini3D::disableClipping();
            }
            CMini3D::instanceRestore();
            continue;
        }
        // Once a mesh of the batch needs clipping the rest join untested.
        if (clipTest && !needsClipping) {
            if (!CMini3D::setClipping(mesh->boundsMin, mesh->boundsMax))
                continue;
            // If the first mesh leaves clipping off, the second turns it on and a third would be
            // rejected, all three are still batched, and the whole batch is drawn with clipping
            // enabled.
            needsClipping = CMini3D::getClipEnable() != 0;
        }
        batch.add(mesh);
        if (batch.full())
            batch.flush();
    }
    batch.flush();
}

void SRenderContext::renderBoneMeshCommon(CRenderPacket** packets, CMaterial** materials, int count,
                                          const SMorph* morph) const
{
    // Selecting materials can change the blend mode, so the current one is kept and put back at
    // the end, also when nothing is drawn.
    const int savedBlend = CMini3D::mtb;
    if (morph)
        GTFO("Morph targets not enabled.  Define ENABLE_DFM_MORPH_TARGETS");
    const int mode = renderMode;
    switch (mode) {
    case 0: case 1: case 3: case 4: case 8: case 9: case 11: case 12: case 17: case 18: case 19:
        break;
    case 13: case 14: case 15: case 16:
        // A zero count skips the drawing below but still reaches the line that restores the blend
        // mode.
        count = 0;
        break;
    default:
        GTFO("FIXME! unhandled render mode = %d", mode);
    }
    CSavedRenderState saved(savesState(mode) && count > 0);
    // This mode draws the whole list in one call, transparent packets included, without selecting
    // a material.
    if (mode == 11) {
        if (count > 0)
            CRenderPacket::renderPacketList(packets, count);
        count = 0;
    }
    if (mode == 1 && count > 0)
        CMini3D::selectWhiteDiffuseMaterial();
    for (int start = 0; start < count;) {
        CMaterial* material = materials ? materials[start] : nullptr;
        int end = start + 1;
        // Only neighbours are merged: materials A, A, B, A give three runs, and A is selected
        // twice. The caller's order is kept.
        while (end < count && (materials ? materials[end] : nullptr) == material)
            ++end;
        const bool transparent = materialKind(material) == CMaterialGen2::kKindTransparent;
        bool draw = true;
        // These modes draw transparent runs too. A run without a material is drawn with whatever
        // state is already in force.
        if (savesState(mode)) {
            if (material)
                material->select();
        } else if (mode == 12) {
            draw = !transparent;
            if (draw && material)
                material->selectTransparent();
        } else {
            // No material is selected here, so in mode 1 the white diffuse material chosen before
            // the loop serves every run.
            draw = !transparent;
        }
        if (draw)
            CRenderPacket::renderPacketList(packets + start, end - start);
        start = end;
    }
    CMini3D::setMultiTextureBlend(savedBlend);
}
