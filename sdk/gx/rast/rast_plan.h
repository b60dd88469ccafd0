// A draw's state decoded once for its fragments, and the span worker that
// runs them.
//
// rastPlanDraw reads the GX registers and the bound textures once per draw
// and settles every choice the fragments would otherwise make pixel by
// pixel: which colour channels and texture coordinates are read, whether a
// texture's LOD can change what it reads, the TEV stages as lanes to combine,
// the depth, alpha and fog steps and the pixel writer for the blend mode.
// rastDrawSpan then works through a row of a set-up triangle in chunks of
// fragments, each step over the whole chunk: depth first (an early depth
// test drops fragments before any shading), then the attributes, each TEV
// stage over every fragment (eight at a time in 16-bit lanes: every value a
// stage can hold fits), and last the alpha test, late depth, fog and the
// blend, fragment by fragment in order.
//
// Every result equals the straight per-fragment rules (rast_state.h): the
// floating-point expressions are the same, evaluated in the same order; a
// value is computed once instead of per fragment only where it cannot differ
// (an attribute that is the same at the three corners, a texture with one
// level whose filters agree).
//
// The plan points into the state and the maps it was made from; both must
// outlive it. One thread at a time.
#pragma once

#include "sdk/gx/rast/rast_state.h"

// Fragments handled together; a multiple of 16 (two lane groups, the
// AVX2 combiners' step). Longer chunks share each step's set-up among more
// fragments.
const u32 kRastChunk = 128;

// Sources a TEV input lane reads, per stage: the four registers' channels,
// the stage's texture and rasterised colour (after their swaps) and konst,
// and the constants.
enum ERastSource {
    eRastSourceReg = 0,     // + register * 4 + channel
    eRastSourceTex = 16,    // + channel
    eRastSourceRas = 20,    // + channel
    eRastSourceKonst = 24,  // + channel (alpha: the konst alpha)
    eRastSourceOne = 28,
    eRastSourceHalf,
    eRastSourceZero,
    eRastSourceCount
};

// One TEV operation with its bias, scale and clamp as numbers.
struct SRastTevOp {
    bool compare = false;
    u32 op = GX_TEV_ADD;  // the GXTevOp (compare ops keep theirs)
    bool subtract = false;
    s16 bias = 0;
    s16 mul = 1;
    s16 shift = 0;        // arithmetic shift after the scale (divide by 2)
    s16 lo = 0, hi = 255;
    bool clamp = true;
};

struct SRastStagePlan {
    u8 colorIn[4][3];     // ERastSource of input a..d, colour channels
    u8 alphaIn[4];
    u32 colorReg, alphaReg;
    SRastTevOp colorOp, alphaOp;
    s32 map;              // bound map read, -1: none (white)
    u32 coord;
    s32 channel;          // rasterised channel read, -1: none (zero)
    u8 rasSwap[4], texSwap[4];
    bool readsTex, readsRas;
    bool colorClamp, alphaClamp;  // a, b or c may read a value outside 0..255
    s16 konst[4];
    const s16* konstLanes[4];  // constant lanes of konst
    bool avx2;                 // combined sixteen lanes at a time (the plan's path)
};

// A bound map as the fragments sample it.
struct SRastMapPlan {
    const SRastTexture* texture = nullptr;
    const SRastSampler* sampler = nullptr;
    // False when the texture has one level and both filters agree: every
    // LOD then reads level 0 with that filter.
    bool lodMatters = false;
    bool linear = true;
};

// The blend modes rastWriteLanes takes.
enum ERastLaneWrite { eRastLanesNone = 0, eRastLanesReplace, eRastLanesBlend, eRastLanesSubtract };

// The pixel engine's choices; write blends one fragment into its pixel.
struct SRastPixelPlan;
typedef void (*RastPixelWriter)(const SRastPixelPlan& plan, const s32 color[4], u32 x, u32 y, u32& dst);
typedef void (*RastLaneWriter)(const SRastPixelPlan& plan, const s16* const color[4], const u16* x, u32 count,
                               u32* row);
struct SRastPixelPlan {
    RastPixelWriter write = nullptr;  // null: neither colour nor alpha is updated
    // rastWriteLanes's form of the same, or eRastLanesNone where it has none.
    u32 lanes = 0;
    RastLaneWriter writeLanes = nullptr;
    u32 blendSrc = GX_BL_ONE, blendDst = GX_BL_ZERO;
    u32 logicOp = GX_LO_COPY;
    u32 pixelFormat = GX_PF_RGB8_Z24;
    bool dither = false;              // a format that keeps fewer bits, dithering on
    u32 keep = 0;                     // bits of the old word the update masks keep
};

struct SRastDrawPlan {
    const SRastState* state = nullptr;
    bool avx2 = false;  // the span runs its AVX2 steps (rastVectorPath)
    SRastMapPlan maps[GX_MAX_TEXMAP];
    u32 stageCount = 0;
    SRastStagePlan stages[GX_MAX_TEVSTAGE];
    // Register channel groups (register * 2 + 0 colour, + 1 alpha) a stage
    // reads before any stage writes them, and those no stage writes.
    u8 regReadFirst[GX_MAX_TEVREG * 2];
    u8 regConstant[GX_MAX_TEVREG * 2];
    // The lanes every chunk starts from: constants, and registers no stage
    // writes (their state value); the register lanes stages write (source
    // numbers), and those of them read first (set to the state value).
    const s16* baseLanes[eRastSourceCount];
    u8 writtenLanes[16];
    u32 writtenCount = 0;
    u8 initLanes[16];
    u32 initCount = 0;
    bool useChannel[2];
    bool useCoord[GX_MAX_TEXCOORD];
    bool coordLod[GX_MAX_TEXCOORD];  // the coordinate's derivatives are needed
    u8 coordList[GX_MAX_TEXCOORD];   // the coordinates used, in order
    u32 coordCount = 0;
    bool zTest = false, zEarly = false, zUpdate = false;
    u32 zFunc = GX_ALWAYS;
    bool fog = false;
    bool needDepth = false;
    bool alphaPasses[256];
    bool alphaAlways = false;  // every alpha passes
    // The alpha compare the table was made for, once one was.
    u32 alphaKey[5];
    bool alphaKnown = false;
    SRastPixelPlan pixel;
};

void rastPlanDraw(const SRastState& state, const SRastBoundMap* maps, SRastDrawPlan& plan);
// The TEV stages of the plan (its maps planned first).
void rastPlanTev(const SRastState& state, const SRastBoundMap* maps, SRastDrawPlan& plan);
void rastPlanPixel(const SRastState& state, SRastPixelPlan& plan);
// Writes count fragments of a row four at a time, as plan.write would one by
// one: colour lanes (each clamped to 0..255 here) at lane positions 0 ..
// count - 1 (read on to count rounded up to a lane group as padding),
// fragment j at row[x[j]] (x rising). Only for a plan whose lanes is not
// eRastLanesNone.
void rastWriteLanes(const SRastPixelPlan& plan, const s16* const color[4], const u16* x, u32 count, u32* row);

// Runs one stage over count fragments: lanes holds the lane of every
// ERastSource for this stage; the results go to the colour and alpha lanes
// of its registers. Lanes hold kRastChunk values; past count they are read
// and written as padding.
void rastCombineStage(const SRastStagePlan& stage, const s16* const* lanes, u32 count, s16* colorOut[3],
                      s16* alphaOut);
// The same for fragment j alone, its inputs all read before it writes.
void rastCombineStageScalar(const SRastStagePlan& stage, const s16* const* lanes, u32 j, s16* colorOut[3],
                            s16* alphaOut);

// An attribute over a set-up triangle: v0 + d1 l1 + d2 l2 in the weights of
// its second and third corner.
struct SRastPlane {
    f32 v0, d1, d2;
    f32 at(f32 l1, f32 l2) const { return v0 + d1 * l1 + d2 * l2; }
    // The same value at every fragment: no weight can change v0 + 0 + 0 (a
    // zero v0 may take either sign, which no use of these planes tells
    // apart once scaled).
    bool flat() const { return d1 == 0.0f && d2 == 0.0f; }
};

inline SRastPlane rastPlane(f32 a, f32 b, f32 c)
{
    return SRastPlane{a, b - a, c - a};
}

// A triangle set up for its rows: weights l1 = w1 inv and l2 = w2 inv from
// the edge values, which step exactly by step1 and step2 a pixel; the
// attribute planes (colours and coordinates divided by w, 1/w itself).
struct SRastTriangle {
    f32 inv;
    s64 step1, step2;
    f32 dl1dx, dl1dy, dl2dx, dl2dy;
    SRastPlane invW, depth;
    SRastPlane color[2][4];
    SRastPlane tex[GX_MAX_TEXCOORD][3];
    s32 originX, originY;  // the scissor box offset: EFB = screen - origin

    // Set by rastPrepareTriangle: what is the same over the whole triangle.
    bool flatDepth;
    u32 flatZ;                        // its quantised depth, with a depth test
    bool flatW;
    f32 flatWv;                       // 1 / w where 1/w is flat
    const s16* flatColour[2][4];      // a constant lane, or null
    bool qOne[GX_MAX_TEXCOORD];       // the coordinate's q is 1 everywhere
};

// Fills the triangle's flat parts after its planes are set.
void rastPrepareTriangle(const SRastDrawPlan& plan, SRastTriangle& tri);

// Shades the fragments of row py from x = xa to xb (inclusive, all inside
// the triangle), whose edge values at xa are w1 and w2.
void rastDrawSpan(const SRastDrawPlan& plan, const SRastTriangle& tri, SRastEfb& efb, s64 py, s64 xa, s64 xb,
                  s64 w1, s64 w2);
