// Test controls of the graphics stand-in: the call log, the live state and
// the draws.
//
// Every GX call appends one GXControlCall: the function's name and its
// arguments as numbers, in the order of the call (pointers as 0 or 1, a
// colour as its 32-bit RGBA value, a matrix as its 16 or 12 numbers).
// GXControlFormatCall gives the text form, e.g. "GXSetViewport(0, 0, 640,
// 480, 0, 1)". Each GXBegin ... GXEnd becomes one GXControlDraw with its
// vertices and the state it was drawn with. The log holds at most
// GX_CONTROL_MAX_CALLS calls and the draw list GX_CONTROL_MAX_DRAWS draws;
// further ones are counted as dropped. GXControlReset empties everything
// and returns the state to the start-up state.
#pragma once

#include "sdk/gx/gx.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GX_CONTROL_MAX_CALLS 16384
#define GX_CONTROL_MAX_DRAWS 4096
#define GX_CONTROL_MAX_ARGS 16
#define GX_CONTROL_MAX_DRAW_VERTICES 32
#define GX_CONTROL_ERROR_SIZE 128

typedef struct GXControlCall {
    const char* name;  // the function's name, a literal
    u32 argCount;
    f64 args[GX_CONTROL_MAX_ARGS];
} GXControlCall;

typedef struct GXControlVertex {
    f32 pos[3];
    u32 color;   // RGBA; 0xFFFFFFFF when no colour was given
    f32 tex[2];
} GXControlVertex;

typedef struct GXControlDraw {
    u32 primitive;      // GXPrimitive
    u32 format;         // GXVtxFmt
    u32 vertexCount;    // vertices given (at most GX_CONTROL_MAX_DRAW_VERTICES kept)
    u32 frame;          // GXCopyDisp calls before the draw
    GXTexObj texture;   // what GX_TEXMAP0 held (image null when none)
    u32 blendMode;      // GXBlendMode
    u32 blendSrc;
    u32 blendDst;
    GXControlVertex vertices[GX_CONTROL_MAX_DRAW_VERTICES];
} GXControlDraw;

typedef struct GXControlState {
    Mtx44 projection;
    u32 projectionType;
    f32 viewport[6];      // left, top, width, height, near, far
    u32 scissor[4];
    GXColor copyClear;
    u32 copyClearZ;
    GXBool verticalFilter;
    u32 vtxDesc[GX_VA_MAX_ATTR];             // GXAttrType per attribute
    u32 vtxAttrCount[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    u32 vtxAttrType[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    GXTexObj texMap[GX_MAX_TEXMAP];          // loaded textures (image null: none)
    u32 numChans;
    u32 numTexGens;
    u32 numTevStages;
    u32 tevMode0;                            // stage 0's GXTevMode
    u32 blendMode;
    u32 blendSrc;
    u32 blendDst;
    u32 logicOp;
    GXBool zCompare;
    u32 zFunc;
    GXBool zUpdate;
    u32 cullMode;
    u32 fogType;
    GXColor fogColor;
    GXBool inPrimitive;   // between GXBegin and GXEnd
    u32 copyCount;        // GXCopyDisp calls
    void* lastCopyDest;
    u32 flushCount;
    u32 drawDoneCount;
} GXControlState;

void GXControlReset(void);
// Empties the log and the draw list; the state stays.
void GXControlClearLog(void);

u32 GXControlGetCallCount(void);
const GXControlCall* GXControlGetCall(u32 index);  // null past the end
u32 GXControlCountCalls(const char* name);
// Text of a call into out (size bytes); the length written.
int GXControlFormatCall(const GXControlCall* call, char* out, int size);
u32 GXControlGetDroppedCalls(void);

u32 GXControlGetDrawCount(void);
const GXControlDraw* GXControlGetDraw(u32 index);
u32 GXControlGetDroppedDraws(void);

const GXControlState* GXControlGetState(void);

// Misuse seen since the last reset, and the text of the first.
u32 GXControlGetErrorCount(void);
const char* GXControlGetFirstError(void);

#ifdef __cplusplus
}
#endif
