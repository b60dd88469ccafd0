// The console's graphics interface (GX) on the host: a recording stand-in.
//
// There is no graphics processor. Every call is appended to a call log and
// applied to a live state model (projection, viewport, scissor, copy clear,
// vertex descriptors and formats, loaded textures, blend, z and TEV modes);
// each primitive between GXBegin and GXEnd is kept with its vertices as a
// draw record. Tests read the log, the state and the draws through
// control.h. Misuse the console would not survive (GXBegin inside a
// primitive, a vertex count that differs from GXBegin's, a vertex outside a
// primitive, an invalid enumeration) is counted as an error with its text
// instead of crashing. The log and the draw list are bounded (control.h), so
// a long real-time run does not grow without end. Render thread only, as on
// the console.
#pragma once

#include "sdk/os/gxcolor.h"
#include "sdk/os/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef u8 GXBool;
#define GX_FALSE 0
#define GX_TRUE 1
#define GX_DISABLE 0
#define GX_ENABLE 1

typedef f32 Mtx44[4][4];
typedef f32 Mtx[3][4];

typedef enum GXProjectionType { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 } GXProjectionType;

typedef enum GXPrimitive {
    GX_QUADS = 0x80,
    GX_TRIANGLES = 0x90,
    GX_TRIANGLESTRIP = 0x98,
    GX_TRIANGLEFAN = 0xA0,
    GX_LINES = 0xA8,
    GX_LINESTRIP = 0xB0,
    GX_POINTS = 0xB8
} GXPrimitive;

typedef enum GXVtxFmt {
    GX_VTXFMT0 = 0, GX_VTXFMT1, GX_VTXFMT2, GX_VTXFMT3,
    GX_VTXFMT4, GX_VTXFMT5, GX_VTXFMT6, GX_VTXFMT7,
    GX_MAX_VTXFMT
} GXVtxFmt;

// The vertex attributes the stand-in models.
typedef enum GXAttr {
    GX_VA_PNMTXIDX = 0,
    GX_VA_POS = 9,
    GX_VA_NRM = 10,
    GX_VA_CLR0 = 11,
    GX_VA_CLR1 = 12,
    GX_VA_TEX0 = 13,
    GX_VA_TEX1 = 14,
    GX_VA_MAX_ATTR = 26
} GXAttr;

typedef enum GXAttrType { GX_NONE = 0, GX_DIRECT, GX_INDEX8, GX_INDEX16 } GXAttrType;

typedef enum GXCompCnt {
    GX_POS_XY = 0, GX_POS_XYZ = 1,
    GX_CLR_RGB = 0, GX_CLR_RGBA = 1,
    GX_TEX_S = 0, GX_TEX_ST = 1
} GXCompCnt;

typedef enum GXCompType {
    GX_U8 = 0, GX_S8, GX_U16, GX_S16, GX_F32,
    GX_RGB565 = 0, GX_RGB8, GX_RGBX8, GX_RGBA4, GX_RGBA6, GX_RGBA8
} GXCompType;

typedef enum GXTexFmt {
    GX_TF_I4 = 0, GX_TF_I8 = 1, GX_TF_IA4 = 2, GX_TF_IA8 = 3,
    GX_TF_RGB565 = 4, GX_TF_RGB5A3 = 5, GX_TF_RGBA8 = 6, GX_TF_CMPR = 14
} GXTexFmt;

typedef enum GXTexWrapMode { GX_CLAMP = 0, GX_REPEAT, GX_MIRROR } GXTexWrapMode;

typedef enum GXTexMapID {
    GX_TEXMAP0 = 0, GX_TEXMAP1, GX_TEXMAP2, GX_TEXMAP3,
    GX_TEXMAP4, GX_TEXMAP5, GX_TEXMAP6, GX_TEXMAP7,
    GX_MAX_TEXMAP,
    GX_TEXMAP_NULL = 0xFF
} GXTexMapID;

typedef enum GXBlendMode { GX_BM_NONE = 0, GX_BM_BLEND, GX_BM_LOGIC, GX_BM_SUBTRACT } GXBlendMode;

typedef enum GXBlendFactor {
    GX_BL_ZERO = 0, GX_BL_ONE, GX_BL_SRCCLR, GX_BL_INVSRCCLR,
    GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_BL_DSTALPHA, GX_BL_INVDSTALPHA
} GXBlendFactor;

typedef enum GXLogicOp { GX_LO_CLEAR = 0, GX_LO_COPY = 3, GX_LO_NOOP = 5 } GXLogicOp;

typedef enum GXCompare {
    GX_NEVER = 0, GX_LESS, GX_EQUAL, GX_LEQUAL, GX_GREATER, GX_NEQUAL, GX_GEQUAL, GX_ALWAYS
} GXCompare;

typedef enum GXCullMode { GX_CULL_NONE = 0, GX_CULL_FRONT, GX_CULL_BACK, GX_CULL_ALL } GXCullMode;

typedef enum GXTevStageID { GX_TEVSTAGE0 = 0, GX_MAX_TEVSTAGE = 16 } GXTevStageID;
typedef enum GXTevMode { GX_MODULATE = 0, GX_DECAL, GX_BLEND, GX_REPLACE, GX_PASSCLR } GXTevMode;

typedef enum GXFogType { GX_FOG_NONE = 0, GX_FOG_LIN = 2 } GXFogType;

// A texture object: what GXInitTexObj was given. Opaque to callers.
typedef struct GXTexObj {
    const void* image;
    u16 width;
    u16 height;
    u32 format;  // GXTexFmt
    u32 wrapS;
    u32 wrapT;
    u32 mipmap;
    u32 magic;   // set by GXInitTexObj
} GXTexObj;

// ---- Transform and viewport --------------------------------------------------

void GXSetProjection(const Mtx44 mtx, GXProjectionType type);
void GXLoadPosMtxImm(const Mtx mtx, u32 id);
void GXSetCurrentMtx(u32 id);
void GXSetViewport(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ);
void GXSetScissor(u32 left, u32 top, u32 width, u32 height);

// ---- Copy and flush ------------------------------------------------------------

void GXSetCopyClear(GXColor clearColor, u32 clearZ);
// vf: the vertical filter of the display copy.
void GXSetCopyFilter(GXBool antiAlias, const u8 samplePattern[12][2], GXBool vf, const u8 vfilter[7]);
// Copies the picture to dest; clear: clear the picture to the copy clear.
void GXCopyDisp(void* dest, GXBool clear);
void GXFlush(void);
void GXDrawDone(void);
void GXInvalidateTexAll(void);

// ---- Vertices ------------------------------------------------------------------

void GXClearVtxDesc(void);
void GXSetVtxDesc(GXAttr attr, GXAttrType type);
void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt count, GXCompType type, u8 frac);
void GXBegin(GXPrimitive type, GXVtxFmt fmt, u16 vertexCount);
// A position starts a new vertex; colours and texture coordinates belong to
// the vertex whose position came last.
void GXPosition3f32(f32 x, f32 y, f32 z);
void GXPosition2f32(f32 x, f32 y);
void GXColor1u32(u32 rgba);
void GXColor4u8(u8 r, u8 g, u8 b, u8 a);
void GXTexCoord2f32(f32 s, f32 t);
void GXEnd(void);

// ---- Textures and pixel state ------------------------------------------------

void GXInitTexObj(GXTexObj* obj, const void* image, u16 width, u16 height, GXTexFmt format,
                  GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap);
void GXLoadTexObj(const GXTexObj* obj, GXTexMapID id);
void GXSetNumChans(u8 count);
void GXSetNumTexGens(u8 count);
void GXSetNumTevStages(u8 count);
void GXSetTevOp(GXTevStageID stage, GXTevMode mode);
void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op);
void GXSetZMode(GXBool compare, GXCompare func, GXBool update);
void GXSetCullMode(GXCullMode mode);
void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color);

#ifdef __cplusplus
}
#endif
