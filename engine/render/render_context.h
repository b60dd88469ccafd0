// Render options and the render context.
//
// SRenderOptions holds a view's per-frame choices: the lighting mode and
// the feature switches the views read. SRenderContext is what every node
// callback gets: the pass number (render mode), a few words the views fill,
// the multi-texture blend modes derived from the options and a copy of the
// options. renderMesh and renderBoneMesh are the two routines through which
// rigid meshes and skinned packets are drawn: per pass they choose which
// meshes draw, with which material and clipping, batch them for the back
// end and put the render state back afterwards.
//
// Graphics owner thread only; neither routine may be entered again while it
// runs (the batch's clipping decision is one global).
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/render/rendpkt.h"

class CBasicLightInfo;
class CMaterial;
class CMesh;
class CMirrorGizmo;
class CXForm;
struct SMorph;

enum ELightingMode {
    eLightingMode_Normal = 0,
    eLightingMode_BasicDirectional = 1,
    eLightingMode_Unlit = 2,
    eLightingMode_Mode3 = 3,
    eLightingMode_Mode4 = 4,
    eLightingMode_Probe = 5,
};

// Passes the views draw with (the render mode of a context).
enum ERenderMode {
    eRenderMode_ShadowCaster = 1,
    eRenderMode_Main = 3,
    eRenderMode_Depth = 8,
    eRenderMode_WireFrame = 11,
    eRenderMode_Last = 19,
};

// The render texture a playing video fills; -1 when no video plays into a
// texture.
extern int video_render_target;

// The states materials may change while a pass draws (light enable,
// polygon flags, cull mode, blends, alpha compare and fog), kept in
// CMini3D's save slots, which the materials read; saving also lets the
// materials change render states until the restore forbids it again.
void saveRenderState();
void restoreRenderState();

struct SRenderOptions {
    int32_t lightingMode;
    // Modes 1 and 2: the pass keeps the basic lighting state and per-node
    // light contexts change nothing.
    uint8_t fixedLighting;
    // 0 for modes 1, 2 and 5, else 1.
    uint8_t derivedLighting;
    // Lights whose two skip switches are set are left out.
    uint8_t lightSkip;
    // Mode 5: node ambient also samples the room's lighting probes.
    uint8_t probeAmbient;
    // Compared with 2 and 3 by the views.
    int32_t shadowMode;
    uint8_t perRoomLights;
    uint8_t portalCulling;
    uint8_t postProcessing;
    uint8_t spareSwitch;
    // The main pass draws at opacity 0.5 with blending.
    uint8_t halfOpacity;
    // 1 while collision geometry is shown.
    int32_t collisionGeometry;
    // Carried for the views.
    int32_t viewValue1;
    float viewValue2;
    int32_t viewValue3;
    uint8_t viewSwitches[3];

    void setDefaults();
    void setLightingMode(int mode);
    // 0 (no shadow), 1 or 3.
    int getLightShadowMethod(const CBasicLightInfo* light) const;
};

struct SRenderContext {
    static constexpr int kBlendModes = 6;
    // Meshes per back-end call.
    static constexpr int kBatchSize = 256;
    // The seventh blend mode's fixed value.
    static constexpr int kFinalBlendMode = 55;

    int32_t renderMode;
    // Filled by the views.
    CBasicLightInfo* light;
    CMirrorGizmo* mirrorGizmo;
    CBasicLightInfo* sunLight;
    int32_t multiTextureBlend[kBlendModes];
    int32_t spareWords[2];
    int32_t finalBlendMode;
    SRenderOptions options;

    // Zeroed, default options, blend modes derived.
    void reset();
    void setRenderOptions(const SRenderOptions& newOptions);
    void determineMultiTextureBlendModes();
    void applyBasicLightingState() const;

    // transforms: null, or one per mesh.
    void renderMesh(CMesh** meshes, CMaterial** materials, int count, const CXForm* transforms) const;

    // Skinned packets by runs of one material. Bone packets of the
    // animation library derive from CRenderPacket and come in through the
    // template.
    void renderBoneMesh(CRenderPacket** packets, CMaterial** materials, int count) const
    {
        renderBoneMeshCommon(packets, materials, count, nullptr);
    }
    template <class TPacket>
    void renderBoneMesh(TPacket** packets, CMaterial** materials, int count) const;
    // Morph targets are not built in: a non-null morph is fatal.
    void renderBoneMeshMorph(CRenderPacket* packet, CMaterial* material, const SMorph* morph) const
    {
        renderBoneMeshCommon(&packet, &material, 1, morph);
    }
    void renderBoneMeshCommon(CRenderPacket** packets, CMaterial** materials, int count, const SMorph* morph) const;
};

template <class TPacket>
void SRenderContext::renderBoneMesh(TPacket** packets, CMaterial** materials, int count) const
{
    static_assert(std::is_base_of<CRenderPacket, TPacket>::value, "bone packets are render packets");
    // The list as render packets, a batch at a time; a run of one material
    // cut at a batch end draws the same in two calls.
    CRenderPacket* batch[kBatchSize];
    int done = 0;
    do {
        const int n = count - done < kBatchSize ? count - done : kBatchSize;
        for (int i = 0; i < n; ++i)
            batch[i] = packets[done + i];
        renderBoneMeshCommon(batch, materials + done, n, nullptr);
        done += n;
    } while (done < count);
}
