// Test controls of the graphics stand-in: the command stream, the live state
// and the graphics processor's timing.
//
// The stream holds every GX call in order (GXControlCall: the function's name
// and its arguments as numbers: pointers as 0 or 1, a colour as its 32-bit
// RGBA value, a matrix as its 12 or 16 numbers), every draw with all its
// vertices decoded (GXControlDraw) and every memory region the graphics
// processor read (GXControlRegion), each tied to its place in the stream by
// a sequence number: the number of calls made before it. GXControlFormatCall
// gives a call's text, e.g. "GXSetViewport(0, 0, 640, 480, 0, 1)". Vertex
// writes are not calls of their own: they live in their draw.
//
// Regions: a region is captured when read (a texture or TLUT at the first
// draw after it was loaded, a vertex array at the first index into it, a
// display list when called; each draw names the region of every texture map
// and of its TLUT) and named by kind and number ("texture 3",
// "tlut 1", "array 9 2", "list 0"). The same bytes at the same address are
// not captured twice: the draw names the earlier region. A texture read from
// memory that GXCopyTex wrote is named after that copy ("copy 2") and holds
// no bytes: its texels are the graphics processor's own.
//
// Live subscribers see each record as it is made. GXControlSaveStream writes
// the stream to a file; GXControlLoadStream replaces the stream with a
// saved one and hands its records to the subscribers in order, so a saved
// stream replays to the same calls, draws and vertices.
//
// The logs are bounded (calls, draws, vertices, captured bytes); what does
// not fit is counted as dropped, so a long real-time run does not grow
// without end. Subscribers see dropped records all the same. GXControlReset empties everything and returns the state to
// the start-up state.
#pragma once

#include "sdk/gx/gx.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GX_CONTROL_MAX_CALLS 262144
#define GX_CONTROL_MAX_DRAWS 65536
#define GX_CONTROL_MAX_VERTICES (1u << 19)
#define GX_CONTROL_MAX_REGION_BYTES (64u << 20)
#define GX_CONTROL_MAX_ARGS 16
#define GX_CONTROL_ERROR_SIZE 128
#define GX_CONTROL_REGION_NAME 24

typedef struct GXControlCall {
    const char* name;  // the function's name; lives as long as the stream
    u32 argCount;
    f64 args[GX_CONTROL_MAX_ARGS];
} GXControlCall;

// One decoded vertex; attributes the VCD did not name read 0 (colours
// 0xFFFFFFFF).
typedef struct GXControlVertex {
    f32 pos[3];
    u32 color;   // channel 0, RGBA
    f32 tex[GX_MAX_TEXCOORD][2];
    f32 nrm[3];
    u32 color1;  // channel 1, RGBA
    u32 pnMtxIdx;
} GXControlVertex;

// Where a draw's vertices came from.
#define GX_DRAW_DIRECT 0
#define GX_DRAW_DISPLAY_LIST 1

// What one texture map held at a draw, enough to sample it again from the
// stream alone.
typedef struct GXControlTexMap {
    u64 address;        // where the program kept the texels (0: no texture)
    u32 region;         // the region they were read from (0: none)
    u32 tlutRegion;     // the TLUT region of a colour-indexed texture (0: none)
    u64 tlutAddress;
    u32 tlutFormat;     // GXTlutFmt
    u32 tlutEntries;
    u16 width, height;
    u32 format;         // GXTexFmt
    u32 wrapS, wrapT;
    u32 mipmap;
    u8 minFilter, magFilter, maxLod, biasClamp;
    u8 edgeLod, pad[3];
    f32 minLod, maxLodF, lodBias;
} GXControlTexMap;

typedef struct GXControlDraw {
    u32 sequence;       // calls made before the draw's GXEnd (or list call)
    u32 primitive;      // GXPrimitive
    u32 format;         // GXVtxFmt
    u32 vertexCount;    // vertices announced and decoded
    u32 source;         // GX_DRAW_*
    u32 frame;          // GXCopyDisp calls before the draw
    u32 vtxDesc;        // bit n set: attribute n was in the VCD
    GXTexObj texture;   // what GX_TEXMAP0 held (image null when none)
    u32 textureRegion;  // the region its texels were read from (0: none)
    u32 blendMode;      // GXBlendMode
    u32 blendSrc;
    u32 blendDst;
    u32 storedVertices; // vertices kept (0 when the vertex log was full)
    const GXControlVertex* vertices;
    GXControlTexMap maps[GX_MAX_TEXMAP];
} GXControlDraw;

typedef enum GXControlRegionKind {
    GX_REGION_TEXTURE = 1,
    GX_REGION_TLUT,
    GX_REGION_ARRAY,
    GX_REGION_LIST,
    GX_REGION_COPY
} GXControlRegionKind;

typedef struct GXControlRegion {
    u32 id;            // 1, 2, ... in order of capture
    u32 sequence;
    u32 kind;          // GXControlRegionKind
    u64 address;       // where the program kept it
    u32 size;          // bytes
    u32 stored;        // bytes kept in bytes (0 for copies or when full)
    const u8* bytes;
    char name[GX_CONTROL_REGION_NAME];
} GXControlRegion;

typedef struct GXControlTevStage {
    u32 coord, map, color;        // order
    u32 colorIn[4], alphaIn[4];
    u32 colorOp[5], alphaOp[5];   // op, bias, scale, clamp, register
    u32 kColorSel, kAlphaSel;
    u32 rasSwap, texSwap;
    u32 mode;                     // the last GXSetTevOp
    GXBool indirect;              // cleared by GXSetTevDirect
} GXControlTevStage;

typedef struct GXControlState {
    Mtx44 projection;
    u32 projectionType;
    Mtx posMtx[10];                          // by id / 3
    Mtx nrmMtx[10];
    u32 currentMtx;
    f32 viewport[6];      // left, top, width, height, near, far
    u32 viewportField;    // the jitter field, or 0xFFFFFFFF without jitter
    u32 scissor[4];
    s32 scissorOffset[2];
    u32 clipMode;
    GXColor copyClear;
    u32 copyClearZ;
    GXBool verticalFilter;
    GXBool antiAlias;
    u16 dispCopySrc[4];
    u16 dispCopyDst[2];
    f32 dispCopyYScale;
    u32 dispCopyGamma;
    u32 pixelFormat;
    u32 zFormat;
    GXBool dither;
    GXBool colorUpdate;
    GXBool alphaUpdate;
    u32 vtxDesc[GX_VA_MAX_ATTR];             // GXAttrType per attribute
    u32 vtxAttrCount[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    u32 vtxAttrType[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    u32 vtxAttrFrac[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    const void* arrayBase[GX_VA_MAX_ATTR];
    u32 arraySize[GX_VA_MAX_ATTR];
    u32 arrayStride[GX_VA_MAX_ATTR];
    GXTexObj texMap[GX_MAX_TEXMAP];          // loaded textures (image null: none)
    GXTlutObj tlut[GX_MAX_TLUT];
    u32 numChans;
    u32 numTexGens;
    u32 texGen[GX_MAX_TEXCOORD][3];          // func, source, matrix
    u32 numTevStages;
    u32 numIndStages;
    u32 tevMode0;                            // stage 0's GXTevMode
    GXControlTevStage tev[GX_MAX_TEVSTAGE];
    GXColor tevColor[GX_MAX_TEVREG];
    GXColor tevKColor[GX_MAX_KCOLOR];
    u32 swapTable[GX_MAX_TEVSWAP][4];
    u32 alphaCompare[5];                     // comp0, ref0, op, comp1, ref1
    GXBool zCompLocBeforeTex;
    u32 chanCtrl[4][6];                      // enable, amb, mat, lights, diffuse, attenuation
    GXColor chanAmb[4];
    GXColor chanMat[4];
    GXLightObj lights[GX_MAX_LIGHT];
    u32 blendMode;
    u32 blendSrc;
    u32 blendDst;
    u32 logicOp;
    GXBool zCompare;
    u32 zFunc;
    GXBool zUpdate;
    u32 cullMode;
    u32 fogType;
    f32 fog[4];                              // start, end, near, far
    GXColor fogColor;
    u32 lineWidth;
    u32 pointSize;
    GXBool inPrimitive;   // between GXBegin and GXEnd
    GXBool inDisplayList; // between GXBeginDisplayList and GXEndDisplayList
    u32 copyCount;        // GXCopyDisp calls
    void* lastCopyDest;
    u32 texCopyCount;     // GXCopyTex calls
    u32 flushCount;
    u32 drawDoneCount;
    u16 drawSyncToken;
} GXControlState;

void GXControlReset(void);
// Empties the stream; the state stays.
void GXControlClearLog(void);

// ---- The stream ----

u32 GXControlGetCallCount(void);
const GXControlCall* GXControlGetCall(u32 index);  // null past the end
u32 GXControlCountCalls(const char* name);
// Text of a call into out (size bytes); the length written.
int GXControlFormatCall(const GXControlCall* call, char* out, int size);
u32 GXControlGetDroppedCalls(void);
// Calls made since the last reset, dropped ones included: the FIFO's write
// sequence.
u32 GXControlGetSequence(void);

u32 GXControlGetDrawCount(void);
const GXControlDraw* GXControlGetDraw(u32 index);
u32 GXControlGetDroppedDraws(void);

u32 GXControlGetRegionCount(void);
const GXControlRegion* GXControlGetRegion(u32 index);
const GXControlRegion* GXControlFindRegion(u32 id);  // null when unknown

typedef enum GXStreamRecordKind {
    GX_RECORD_CALL = 1,
    GX_RECORD_DRAW,
    GX_RECORD_REGION
} GXStreamRecordKind;

typedef struct GXStreamRecord {
    u32 kind;  // GXStreamRecordKind; one of the pointers below is set
    const GXControlCall* call;
    const GXControlDraw* draw;
    const GXControlRegion* region;
} GXStreamRecord;

typedef void (*GXStreamSubscriber)(const GXStreamRecord* record, void* user);
#define GX_CONTROL_MAX_SUBSCRIBERS 8
// FALSE when all slots are taken.
BOOL GXControlSubscribe(GXStreamSubscriber fn, void* user);
void GXControlUnsubscribe(GXStreamSubscriber fn, void* user);

BOOL GXControlSaveStream(const char* path);
// Replaces the stream with the saved one; FALSE (and a counted error) for a
// file that is missing, truncated, of another version or inconsistent.
BOOL GXControlLoadStream(const char* path);
BOOL GXControlLoadStreamFromMemory(const void* data, u32 size);

const GXControlState* GXControlGetState(void);

// Misuse seen since the last reset, and the text of the first.
u32 GXControlGetErrorCount(void);
const char* GXControlGetFirstError(void);

// ---- The graphics processor ----

// 0 (the default): the graphics processor finishes every command at once and
// an armed break point fires inside GXEnableBreakPt. Otherwise a thread of
// the stand-in fires it once the time base has moved on by the latency from
// the moment it was armed.
void GXControlSetGPLatency(s64 ticks);
u32 GXControlGetBreakPtFires(void);
// The write sequence of the armed break point, or 0xFFFFFFFF when disarmed.
u32 GXControlGetBreakPt(void);

#ifdef __cplusplus
}
#endif
