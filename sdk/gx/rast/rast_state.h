// The rasteriser's inside: its copy of the GX registers, set from the
// stream's call records, and the pipeline stages that read them.
#pragma once

#include "sdk/gx/rast/rast.h"
#include "sdk/gx/rast/rast_texture.h"

#include <unordered_map>

// Rows of the transform unit's matrix memory (position and texture matrices
// share it, three rows of four per 3 x 4 matrix) and of the normal matrices.
const u32 kRastMatrixRows = 64;
const u32 kRastIdentityRow = GX_IDENTITY;

struct SRastLight {
    u32 color = 0;  // 0xRRGGBBAA
    f32 pos[3] = {0, 0, 0};
    f32 dir[3] = {0, 0, 0};
    f32 attn[6] = {1, 0, 0, 1, 0, 0};  // a0..a2, k0..k2
};

struct SRastTevStage {
    u32 coord = GX_TEXCOORD_NULL;
    u32 map = GX_TEXMAP_NULL;
    u32 color = GX_COLOR_NULL;
    u32 colorIn[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC};
    u32 alphaIn[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA};
    u32 colorOp[5] = {GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV};  // op, bias, scale, clamp, reg
    u32 alphaOp[5] = {GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV};
    u32 kColorSel = GX_TEV_KCSEL_1;
    u32 kAlphaSel = GX_TEV_KASEL_1;
    u32 rasSwap = 0;
    u32 texSwap = 0;
};

struct SRastState {
    f32 projection[4][4];
    u32 projectionType = GX_PERSPECTIVE;
    f32 matrix[kRastMatrixRows][4];     // position and texture matrix rows
    f32 normalMatrix[kRastMatrixRows][3];
    u32 currentMtx = 0;
    f32 viewport[6] = {0, 0, 640, 480, 0, 1};
    u32 scissor[4] = {0, 0, 640, 480};
    s32 scissorOffset[2] = {0, 0};
    u32 clipMode = 0;
    u32 cullMode = GX_CULL_BACK;

    u32 numChans = 0;
    u32 chanCtrl[4][6];  // COLOR0, COLOR1, ALPHA0, ALPHA1: enable, amb, mat, lights, diffuse, attn
    u32 chanAmb[4];
    u32 chanMat[4];
    SRastLight lights[GX_MAX_LIGHT];

    u32 numTexGens = 0;
    u32 texGen[GX_MAX_TEXCOORD][3];  // func, source, matrix row

    u32 numTevStages = 1;
    SRastTevStage tev[GX_MAX_TEVSTAGE];
    s32 tevReg[GX_MAX_TEVREG][4];    // PREV, REG0..2: r, g, b, a
    u32 kColor[GX_MAX_KCOLOR];
    u32 swapTable[GX_MAX_TEVSWAP][4];
    u32 alphaCompare[5] = {GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0};
    bool zBeforeTexture = true;

    u32 blendMode = GX_BM_NONE;
    u32 blendSrc = GX_BL_ONE;
    u32 blendDst = GX_BL_ZERO;
    u32 logicOp = GX_LO_COPY;
    bool zCompare = true;
    u32 zFunc = GX_LEQUAL;
    bool zUpdate = true;
    bool colorUpdate = true;
    bool alphaUpdate = true;
    u32 pixelFormat = GX_PF_RGB8_Z24;
    u32 zFormat = GX_ZC_LINEAR;

    u32 fogType = GX_FOG_NONE;
    f32 fog[4] = {0, 0, 0, 0};  // start, end, near, far
    u32 fogColor = 0;

    u32 lineWidth = 6;   // sixths of a pixel
    u32 pointSize = 6;

    u32 copyClear = 0x000000FFu;
    u32 copyClearZ = 0x00FFFFFFu;
    u32 dispCopySrc[4] = {0, 0, 640, 480};
    u32 dispCopyDst[2] = {640, 480};
    f32 dispCopyYScale = 1.0f;
    bool dither = true;
    u32 dispCopyGamma = 0;      // GX_GM_1_0, GX_GM_1_7, GX_GM_2_2
    bool copyVFilter = false;
    u32 vfilter[7] = {0, 0, 21, 22, 21, 0, 0};  // sixty-fourths; taps 0-1 above, 2-4 on, 5-6 below
    u32 texCopySrc[4] = {0, 0, 0, 0};
    u32 texCopyDst[2] = {0, 0};
    u32 texCopyFormat = GX_TF_RGBA8;
    bool texCopyHalve = false;
};

// A display copy's line from its source line and the lines above and below:
// the vertical filter when on (colour channels; alpha stays), then the
// copy's gamma.
void rastDisplayRow(const SRastState& s, const u32* above, const u32* here, const u32* below, u32* out, u32 width);

// Every GX register back to the start-up state GXInit leaves.
void rastResetState(SRastState& state);
// Applies one call record; false when the call is not one the rasteriser
// follows (it changes nothing then).
bool rastApplyCall(SRastState& state, const GXControlCall& call);

// A vertex after transform and lighting: clip-space position, the two
// channels' colours (0..255 per channel, RGBA) and the generated texture
// coordinates (s, t, q).
struct SRastVertex {
    f32 clip[4];
    f32 color[2][4];
    f32 tex[GX_MAX_TEXCOORD][3];
};

// Transforms and lights a draw's vertex; false when a matrix id is out of
// range (the vertex then uses the identity). Only the colour channels in
// the mask channels (bit 0: channel 0, bit 1: channel 1) are lit, the
// others left 0: a draw need not light what neither its stages nor its
// texture coordinates read.
bool rastTransformVertex(const SRastState& state, const GXControlVertex& in, bool hasMatrixIndex, SRastVertex& out,
                         u32 channels = 3);
// The colour channels a draw with this plan reads (rastTransformVertex's
// mask).
struct SRastDrawPlan;
u32 rastChannelsRead(const SRastState& state, const SRastDrawPlan& plan);

// A texture as the draw left it on a map, ready to sample (null texture:
// nothing loaded).
struct SRastBoundMap {
    const SRastTexture* texture = nullptr;
    SRastSampler sampler;
};

bool rastAlphaPasses(const SRastState& state, s32 alpha);
// rastAlphaPasses of every alpha 0..255 into passes; whether all pass.
bool rastAlphaPassTable(const SRastState& state, bool passes[256]);
// Whether the fog type applies fog at all.
bool rastFogActive(const SRastState& state);
// Fogs count fragments' colour lanes (red, green, blue; values 0..255) by
// their depths (null: every one at flatDepth). Lanes are read and written
// up to count rounded up to a multiple of 8, depths read up to a multiple
// of 4.
void rastFogLanes(const SRastState& state, const f32* depth, f32 flatDepth, u32 count, s16* const colour[3]);

// The EFB and its pixel operations.
struct SRastEfb {
    HostVector<u32> colour;
    HostVector<u32> depth;
};

u32 rastQuantizeDepth(const SRastState& state, f32 depth);
// The same for count depths; depth is read and z written up to count
// rounded up to a multiple of 4.
void rastQuantizeDepths(const SRastState& state, const f32* depth, u32* z, u32 count);
// A GXCompare function of an incoming value against a reference (depth
// and alpha compare alike); inline, so that a fixed function costs no
// choice.
inline bool rastCompare(u32 func, s32 incoming, s32 reference)
{
    switch (func) {
    case GX_NEVER: return false;
    case GX_LESS: return incoming < reference;
    case GX_EQUAL: return incoming == reference;
    case GX_LEQUAL: return incoming <= reference;
    case GX_GREATER: return incoming > reference;
    case GX_NEQUAL: return incoming != reference;
    case GX_GEQUAL: return incoming >= reference;
    default: return true;
    }
}
// The pixel format's view of a colour word (channels it does not keep are
// dropped to what it reads back).
u32 rastStoreColour(u32 pixelFormat, u32 rgba);

// Draws the transformed vertices of one primitive into the EFB, with the
// draw's plan (rast_plan.h) made from state and its maps.
// Rows are drawn in bands of kRastBandRows EFB rows; a context with
// bandCount above 1 draws only the bands whose number modulo bandCount is
// bandIndex, so that contexts of every index draw a primitive's rows once,
// each on its own rows of the EFB.
const u32 kRastBandRows = 8;
struct SRastDrawPlan;
struct SRastDrawContext {
    const SRastState* state;
    const SRastDrawPlan* plan;
    SRastEfb* efb;
    u32 bandCount = 1;
    u32 bandIndex = 0;
};
void rastDrawTriangle(const SRastDrawContext& ctx, const SRastVertex& a, const SRastVertex& b, const SRastVertex& c,
                      bool cull);
// The triangles of a GX_QUADS, GX_TRIANGLES, GX_TRIANGLESTRIP or
// GX_TRIANGLEFAN primitive of n vertices v[index[0]], v[index[1]] ...,
// each drawn as rastDrawTriangle draws it; false (nothing drawn) for
// another primitive type.
bool rastDrawTriangles(const SRastDrawContext& ctx, u32 primitive, const SRastVertex* v, const u32* index, u32 n);
void rastDrawLine(const SRastDrawContext& ctx, const SRastVertex& a, const SRastVertex& b);
void rastDrawPoint(const SRastDrawContext& ctx, const SRastVertex& a);
