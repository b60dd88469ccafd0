// The console's graphics interface (GX) on the host: a recording stand-in.
//
// There is no graphics processor. Every call is appended, in order, to the
// command stream (control.h) and applied to a live state model. Vertex data
// written between GXBegin and GXEnd is kept as the big-endian bytes the FIFO
// would carry and decoded at GXEnd by the vertex descriptor (VCD) and the
// vertex attribute format (VAT) of the primitive, so every draw reaches the
// stream with all its vertices decoded, whether they were direct, indexed
// into arrays or played from a display list. Memory the graphics processor
// would read (texels, TLUTs, vertex arrays, display lists) is captured into
// the stream when it is read.
//
// What this header fixes where the console leaves it to the hardware:
// - Matrices: Mtx is 3 rows of 4 floats, the translation in column 3; a
//   point is a column vector (p' = M p). Mtx44 likewise, row-major.
// - Depth: the viewport maps clip depth to 0..1 (near 0, far 1); the copy
//   clear depth is a 24-bit value, 0x00FFFFFF being the far plane.
// - GX memory (vertex arrays, display lists, textures, TLUTs) is big-endian,
//   as the console reads it; texels are in the console's tile layouts
//   (gx_texture.h decodes them).
// - GXSetArray takes the array's size in bytes as well as its stride, so an
//   index past the array is caught instead of read.
// - The FIFO write pointer is the stream's sequence number: every call moves
//   it on; GXGetFifoPtrs reports it as an address inside the FIFO buffer.
// - The break point fires as soon as the graphics processor reaches it: at
//   once by default (the graphics processor is infinitely fast) or after a
//   set latency from a thread of its own (control.h).
//
// Misuse the console would not survive (writes unlike the VCD or the count
// given to GXBegin, a truncated display list, an unknown display-list
// command, an index past its array, a bad enumeration) is counted as an
// error with its text instead of crashing. Render thread only, as on the
// console, apart from the break-point callback.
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
typedef f32 (*MtxPtr)[4];

typedef enum GXProjectionType { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 } GXProjectionType;

// Primitive opcodes, as they appear in the FIFO and in display lists.
typedef enum GXPrimitive {
    GX_QUADS = 0x80,
    GX_TRIANGLES = 0x90,
    GX_TRIANGLESTRIP = 0x98,
    GX_TRIANGLEFAN = 0xA0,
    GX_LINES = 0xA8,
    GX_LINESTRIP = 0xB0,
    GX_POINTS = 0xB8
} GXPrimitive;

#define GX_NOP 0x00

typedef enum GXVtxFmt {
    GX_VTXFMT0 = 0, GX_VTXFMT1, GX_VTXFMT2, GX_VTXFMT3,
    GX_VTXFMT4, GX_VTXFMT5, GX_VTXFMT6, GX_VTXFMT7,
    GX_MAX_VTXFMT
} GXVtxFmt;

typedef enum GXAttr {
    GX_VA_PNMTXIDX = 0,
    GX_VA_TEX0MTXIDX, GX_VA_TEX1MTXIDX, GX_VA_TEX2MTXIDX, GX_VA_TEX3MTXIDX,
    GX_VA_TEX4MTXIDX, GX_VA_TEX5MTXIDX, GX_VA_TEX6MTXIDX, GX_VA_TEX7MTXIDX,
    GX_VA_POS = 9,
    GX_VA_NRM = 10,
    GX_VA_CLR0 = 11,
    GX_VA_CLR1 = 12,
    GX_VA_TEX0 = 13, GX_VA_TEX1, GX_VA_TEX2, GX_VA_TEX3,
    GX_VA_TEX4, GX_VA_TEX5, GX_VA_TEX6, GX_VA_TEX7,
    GX_POS_MTX_ARRAY = 21, GX_NRM_MTX_ARRAY, GX_TEX_MTX_ARRAY, GX_LIGHT_ARRAY,
    GX_VA_NBT = 25,
    GX_VA_MAX_ATTR = 26
} GXAttr;

typedef enum GXAttrType { GX_NONE = 0, GX_DIRECT, GX_INDEX8, GX_INDEX16 } GXAttrType;

typedef enum GXCompCnt {
    GX_POS_XY = 0, GX_POS_XYZ = 1,
    GX_NRM_XYZ = 0, GX_NRM_NBT = 1,
    GX_CLR_RGB = 0, GX_CLR_RGBA = 1,
    GX_TEX_S = 0, GX_TEX_ST = 1
} GXCompCnt;

typedef enum GXCompType {
    GX_U8 = 0, GX_S8, GX_U16, GX_S16, GX_F32,
    GX_RGB565 = 0, GX_RGB8, GX_RGBX8, GX_RGBA4, GX_RGBA6, GX_RGBA8
} GXCompType;

// Texture formats: the seven direct formats, the compressed one and the
// three colour-indexed ones; then the depth formats and the formats only a
// copy from the frame buffer writes (each in the tile layout of the texture
// format of its texel size).
typedef enum GXTexFmt {
    GX_TF_I4 = 0, GX_TF_I8 = 1, GX_TF_IA4 = 2, GX_TF_IA8 = 3,
    GX_TF_RGB565 = 4, GX_TF_RGB5A3 = 5, GX_TF_RGBA8 = 6,
    GX_TF_C4 = 8, GX_TF_C8 = 9, GX_TF_C14X2 = 10,
    GX_TF_CMPR = 14,
    GX_TF_Z8 = 0x11, GX_TF_Z16 = 0x13, GX_TF_Z24X8 = 0x16,
    GX_CTF_R4 = 0x20, GX_CTF_RA4 = 0x22, GX_CTF_RA8 = 0x23, GX_CTF_A8 = 0x27,
    GX_CTF_R8 = 0x28, GX_CTF_G8 = 0x29, GX_CTF_B8 = 0x2A, GX_CTF_RG8 = 0x2B, GX_CTF_GB8 = 0x2C,
    GX_CTF_Z4 = 0x30, GX_CTF_Z8M = 0x39, GX_CTF_Z8L = 0x3A, GX_CTF_Z16L = 0x3C
} GXTexFmt;

typedef enum GXTlutFmt { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2 } GXTlutFmt;
typedef enum GXTlut { GX_TLUT0 = 0, GX_MAX_TLUT = 16 } GXTlut;

typedef enum GXTexWrapMode { GX_CLAMP = 0, GX_REPEAT, GX_MIRROR } GXTexWrapMode;
typedef enum GXTexFilter {
    GX_NEAR = 0, GX_LINEAR, GX_NEAR_MIP_NEAR, GX_LIN_MIP_NEAR, GX_NEAR_MIP_LIN, GX_LIN_MIP_LIN
} GXTexFilter;

typedef enum GXTexMapID {
    GX_TEXMAP0 = 0, GX_TEXMAP1, GX_TEXMAP2, GX_TEXMAP3,
    GX_TEXMAP4, GX_TEXMAP5, GX_TEXMAP6, GX_TEXMAP7,
    GX_MAX_TEXMAP,
    GX_TEXMAP_NULL = 0xFF
} GXTexMapID;

typedef enum GXTexCoordID {
    GX_TEXCOORD0 = 0, GX_MAX_TEXCOORD = 8, GX_TEXCOORD_NULL = 0xFF
} GXTexCoordID;

typedef enum GXChannelID {
    GX_COLOR0 = 0, GX_COLOR1, GX_ALPHA0, GX_ALPHA1, GX_COLOR0A0, GX_COLOR1A1,
    GX_COLOR_ZERO, GX_ALPHA_BUMP, GX_ALPHA_BUMPN, GX_COLOR_NULL = 0xFF
} GXChannelID;

typedef enum GXBlendMode { GX_BM_NONE = 0, GX_BM_BLEND, GX_BM_LOGIC, GX_BM_SUBTRACT } GXBlendMode;

typedef enum GXBlendFactor {
    GX_BL_ZERO = 0, GX_BL_ONE, GX_BL_SRCCLR, GX_BL_INVSRCCLR,
    GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_BL_DSTALPHA, GX_BL_INVDSTALPHA
} GXBlendFactor;

typedef enum GXLogicOp { GX_LO_CLEAR = 0, GX_LO_COPY = 3, GX_LO_NOOP = 5 } GXLogicOp;

typedef enum GXCompare {
    GX_NEVER = 0, GX_LESS, GX_EQUAL, GX_LEQUAL, GX_GREATER, GX_NEQUAL, GX_GEQUAL, GX_ALWAYS
} GXCompare;

typedef enum GXAlphaOp { GX_AOP_AND = 0, GX_AOP_OR, GX_AOP_XOR, GX_AOP_XNOR } GXAlphaOp;

typedef enum GXCullMode { GX_CULL_NONE = 0, GX_CULL_FRONT, GX_CULL_BACK, GX_CULL_ALL } GXCullMode;

typedef enum GXTevStageID { GX_TEVSTAGE0 = 0, GX_MAX_TEVSTAGE = 16 } GXTevStageID;
typedef enum GXTevMode { GX_MODULATE = 0, GX_DECAL, GX_BLEND, GX_REPLACE, GX_PASSCLR } GXTevMode;
#define GX_MAX_TEVREG 4
#define GX_MAX_KCOLOR 4
#define GX_MAX_TEVSWAP 4

typedef enum GXFogType { GX_FOG_NONE = 0, GX_FOG_LIN = 2 } GXFogType;

typedef enum GXPixelFmt {
    GX_PF_RGB8_Z24 = 0, GX_PF_RGBA6_Z24, GX_PF_RGB565_Z16, GX_PF_Z24
} GXPixelFmt;
typedef enum GXZFmt16 { GX_ZC_LINEAR = 0, GX_ZC_NEAR, GX_ZC_MID, GX_ZC_FAR } GXZFmt16;

#define GX_MAX_LIGHT 8
#define GX_PNMTX0 0
#define GX_PNMTX1 3
#define GX_IDENTITY 60
typedef enum GXTexMtxType { GX_MTX3x4 = 0, GX_MTX2x4 } GXTexMtxType;
#define GX_TEXMTX0 30   // texture matrix n is GX_TEXMTX0 + 3 n
#define GX_TEXMTX_STEP 3

// Texture-coordinate generation: kinds, sources.
typedef enum GXTexGenType {
    GX_TG_MTX3x4 = 0, GX_TG_MTX2x4, GX_TG_BUMP0, GX_TG_BUMP1, GX_TG_BUMP2, GX_TG_BUMP3,
    GX_TG_BUMP4, GX_TG_BUMP5, GX_TG_BUMP6, GX_TG_BUMP7, GX_TG_SRTG
} GXTexGenType;
typedef enum GXTexGenSrc {
    GX_TG_POS = 0, GX_TG_NRM, GX_TG_BINRM, GX_TG_TANGENT,
    GX_TG_TEX0, GX_TG_TEX1, GX_TG_TEX2, GX_TG_TEX3, GX_TG_TEX4, GX_TG_TEX5, GX_TG_TEX6, GX_TG_TEX7,
    GX_TG_TEXCOORD0, GX_TG_TEXCOORD1, GX_TG_TEXCOORD2, GX_TG_TEXCOORD3,
    GX_TG_TEXCOORD4, GX_TG_TEXCOORD5, GX_TG_TEXCOORD6, GX_TG_COLOR0, GX_TG_COLOR1
} GXTexGenSrc;

// TEV inputs, operations and registers.
typedef enum GXTevColorArg {
    GX_CC_CPREV = 0, GX_CC_APREV, GX_CC_C0, GX_CC_A0, GX_CC_C1, GX_CC_A1, GX_CC_C2, GX_CC_A2,
    GX_CC_TEXC, GX_CC_TEXA, GX_CC_RASC, GX_CC_RASA, GX_CC_ONE, GX_CC_HALF, GX_CC_KONST, GX_CC_ZERO
} GXTevColorArg;
typedef enum GXTevAlphaArg {
    GX_CA_APREV = 0, GX_CA_A0, GX_CA_A1, GX_CA_A2, GX_CA_TEXA, GX_CA_RASA, GX_CA_KONST, GX_CA_ZERO
} GXTevAlphaArg;
typedef enum GXTevOp {
    GX_TEV_ADD = 0,
    GX_TEV_SUB,
    // Compare operations: d + (a compare b ? c : 0), no bias or scale.
    GX_TEV_COMP_R8_GT = 8,
    GX_TEV_COMP_R8_EQ,
    GX_TEV_COMP_GR16_GT,
    GX_TEV_COMP_GR16_EQ,
    GX_TEV_COMP_BGR24_GT,
    GX_TEV_COMP_BGR24_EQ,
    GX_TEV_COMP_RGB8_GT,
    GX_TEV_COMP_RGB8_EQ,
    GX_TEV_COMP_A8_GT = GX_TEV_COMP_RGB8_GT,
    GX_TEV_COMP_A8_EQ = GX_TEV_COMP_RGB8_EQ
} GXTevOp;
typedef enum GXTevBias { GX_TB_ZERO = 0, GX_TB_ADDHALF, GX_TB_SUBHALF } GXTevBias;
typedef enum GXTevScale { GX_CS_SCALE_1 = 0, GX_CS_SCALE_2, GX_CS_SCALE_4, GX_CS_DIVIDE_2 } GXTevScale;
typedef enum GXTevRegID { GX_TEVPREV = 0, GX_TEVREG0, GX_TEVREG1, GX_TEVREG2 } GXTevRegID;
// Konst selections: fixed fractions, whole konst colours, single channels.
typedef enum GXTevKColorSel {
    GX_TEV_KCSEL_1 = 0x00, GX_TEV_KCSEL_K0 = 0x0C, GX_TEV_KCSEL_K1, GX_TEV_KCSEL_K2, GX_TEV_KCSEL_K3,
    GX_TEV_KCSEL_K0_A = 0x1C, GX_TEV_KCSEL_K1_A, GX_TEV_KCSEL_K2_A, GX_TEV_KCSEL_K3_A
} GXTevKColorSel;
typedef enum GXTevKAlphaSel {
    GX_TEV_KASEL_1 = 0x00, GX_TEV_KASEL_K0_A = 0x1C, GX_TEV_KASEL_K1_A, GX_TEV_KASEL_K2_A, GX_TEV_KASEL_K3_A
} GXTevKAlphaSel;

// Lighting channels: sources, diffuse and attenuation functions, lights.
typedef enum GXColorSrc { GX_SRC_REG = 0, GX_SRC_VTX } GXColorSrc;
typedef enum GXDiffuseFn { GX_DF_NONE = 0, GX_DF_SIGN, GX_DF_CLAMP } GXDiffuseFn;
typedef enum GXAttnFn { GX_AF_SPEC = 0, GX_AF_SPOT, GX_AF_NONE } GXAttnFn;
#define GX_LIGHT_NULL 0

// The video modes the video interface and the display copy work with.
typedef struct GXRenderModeObj {
    u32 viTVmode;
    u16 fbWidth;
    u16 efbHeight;
    u16 xfbHeight;
    u16 viXOrigin;
    u16 viYOrigin;
    u16 viWidth;
    u16 viHeight;
    u32 xFBmode;
    u8 field_rendering;
    u8 aa;
    u8 sample_pattern[12][2];
    u8 vfilter[7];
} GXRenderModeObj;

extern GXRenderModeObj GXNtsc480IntDf;
extern GXRenderModeObj GXNtsc480Prog;
extern GXRenderModeObj GXPal528IntDf;
extern GXRenderModeObj GXEurgb60Hz480IntDf;
extern GXRenderModeObj GXEurgb60Hz480ProgSoft;
extern GXRenderModeObj GXMpal480IntDf;
extern GXRenderModeObj GXMpal480ProgSoft;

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
    u32 tlut;    // TLUT name of a colour-indexed texture
    u8 minFilter;
    u8 magFilter;
    u8 maxLod;
    u8 anisotropy;
    f32 minLod;   // the LOD range and bias of GXInitTexObjLOD
    f32 maxLodF;
    f32 lodBias;
    u8 biasClamp;
    u8 edgeLod;
} GXTexObj;

typedef struct GXTlutObj {
    const void* lut;
    u32 format;   // GXTlutFmt
    u32 entries;
    u32 magic;
} GXTlutObj;

typedef struct GXLightObj {
    GXColor color;
    f32 pos[3];
    f32 dir[3];
    f32 attn[6];
} GXLightObj;

typedef struct GXFifoObj {
    void* base;
    u32 size;
    u32 hiWater;
    u32 loWater;
    void* readPtr;
    void* writePtr;
    u32 magic;
} GXFifoObj;

typedef void (*GXBreakPtCallback)(void);

// ---- Set-up, FIFO and the graphics processor -----------------------------------

// Resets every state and makes a FIFO object over the buffer the CPU FIFO.
GXFifoObj* GXInit(void* base, u32 size);
void GXInitFifoBase(GXFifoObj* fifo, void* base, u32 size);
void GXInitFifoPtrs(GXFifoObj* fifo, void* readPtr, void* writePtr);
void GXInitFifoLimits(GXFifoObj* fifo, u32 hiWater, u32 loWater);
void GXSetCPUFifo(GXFifoObj* fifo);  // null detaches
void GXSetGPFifo(GXFifoObj* fifo);
GXFifoObj* GXGetCPUFifo(void);       // null when none is attached
void GXGetFifoPtrs(GXFifoObj* fifo, void** readPtr, void** writePtr);
GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback cb);
void GXEnableBreakPt(void* writePtr);
void GXDisableBreakPt(void);
void GXSetDrawSync(u16 token);
u16 GXReadDrawSync(void);
void GXAdjustForOverscan(const GXRenderModeObj* in, GXRenderModeObj* out, u16 hor, u16 ver);

// ---- Transform and viewport --------------------------------------------------

void GXSetProjection(const Mtx44 mtx, GXProjectionType type);
void GXLoadPosMtxImm(const Mtx mtx, u32 id);
void GXLoadNrmMtxImm(const Mtx mtx, u32 id);
void GXLoadTexMtxImm(const f32 mtx[][4], u32 id, GXTexMtxType type);
void GXSetCurrentMtx(u32 id);
void GXSetViewport(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ);
void GXSetViewportJitter(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ, u32 field);
void GXSetScissor(u32 left, u32 top, u32 width, u32 height);
void GXSetScissorBoxOffset(s32 x, s32 y);
void GXSetClipMode(u32 mode);  // 0 clipping on, 1 off

// ---- Copy and flush ------------------------------------------------------------

void GXSetCopyClear(GXColor clearColor, u32 clearZ);
// vf: the vertical filter of the display copy.
void GXSetCopyFilter(GXBool antiAlias, const u8 samplePattern[12][2], GXBool vf, const u8 vfilter[7]);
void GXSetDispCopySrc(u16 left, u16 top, u16 width, u16 height);
void GXSetDispCopyDst(u16 width, u16 height);
// The number of lines the copy writes.
u32 GXSetDispCopyYScale(f32 scale);
typedef enum GXGamma { GX_GM_1_0 = 0, GX_GM_1_7, GX_GM_2_2 } GXGamma;
void GXSetDispCopyGamma(u32 gamma);
void GXSetPixelFmt(GXPixelFmt pixel, GXZFmt16 z);
void GXSetDither(GXBool on);
void GXSetColorUpdate(GXBool on);
void GXSetAlphaUpdate(GXBool on);
// Copies the picture to dest; clear: clear the picture to the copy clear.
void GXCopyDisp(void* dest, GXBool clear);
void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height);
void GXSetTexCopyDst(u16 width, u16 height, GXTexFmt format, GXBool mipmap);
// Copies the picture into texture memory; the region becomes known as this
// copy, so a texture later read from it is named after it.
void GXCopyTex(void* dest, GXBool clear);
void GXFlush(void);
// Waits until the pixel engine's earlier copies are done (at once here).
void GXPixModeSync(void);
void GXDrawDone(void);
void GXInvalidateTexAll(void);
void GXInvalidateVtxCache(void);

// ---- Vertices ------------------------------------------------------------------

void GXClearVtxDesc(void);
void GXSetVtxDesc(GXAttr attr, GXAttrType type);
void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt count, GXCompType type, u8 frac);
// base: size bytes of big-endian elements stride bytes apart.
void GXSetArray(GXAttr attr, const void* base, u32 size, u8 stride);
void GXBegin(GXPrimitive type, GXVtxFmt fmt, u16 vertexCount);
// Each writer puts the bytes of one attribute into the FIFO; the writer must
// be the one the VCD and the VAT name for the next attribute.
void GXMatrixIndex1x8(u8 index);
void GXPosition3f32(f32 x, f32 y, f32 z);
void GXPosition2f32(f32 x, f32 y);
void GXPosition3s16(s16 x, s16 y, s16 z);
void GXPosition1x8(u8 index);
void GXPosition1x16(u16 index);
void GXNormal3f32(f32 x, f32 y, f32 z);
void GXNormal1x8(u8 index);
void GXNormal1x16(u16 index);
void GXColor1u32(u32 rgba);
void GXColor4u8(u8 r, u8 g, u8 b, u8 a);
void GXColor1x8(u8 index);
void GXColor1x16(u16 index);
void GXTexCoord2f32(f32 s, f32 t);
void GXTexCoord2s16(s16 s, s16 t);
void GXTexCoord1x8(u8 index);
void GXTexCoord1x16(u16 index);
void GXEnd(void);

// Display lists: between GXBeginDisplayList and GXEndDisplayList primitives
// are written into the buffer instead of being drawn. GXEndDisplayList
// returns the size (a multiple of 32, padded with GX_NOP) or 0 on overflow.
void GXBeginDisplayList(void* list, u32 capacity);
u32 GXEndDisplayList(void);
void GXCallDisplayList(const void* list, u32 size);

// ---- Textures ------------------------------------------------------------------

void GXInitTexObj(GXTexObj* obj, const void* image, u16 width, u16 height, GXTexFmt format,
                  GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap);
void GXInitTexObjCI(GXTexObj* obj, const void* image, u16 width, u16 height, GXTexFmt format,
                    GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap, u32 tlutName);
void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter, f32 minLod,
                     f32 maxLod, f32 lodBias, GXBool biasClamp, GXBool edgeLod, u32 anisotropy);
void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode wrapS, GXTexWrapMode wrapT);
void GXInitTexObjTlut(GXTexObj* obj, u32 tlutName);
void GXLoadTexObj(const GXTexObj* obj, GXTexMapID id);
void GXInitTlutObj(GXTlutObj* tlut, const void* lut, GXTlutFmt format, u16 entries);
void GXLoadTlut(const GXTlutObj* tlut, u32 name);
// Bytes of a texture in its tile layout, with maxLod further levels when
// mipmap is set.
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 maxLod);

// ---- Texture coordinates, TEV, channels, lights --------------------------------

void GXSetNumChans(u8 count);
void GXSetNumTexGens(u8 count);
void GXSetTexCoordGen(GXTexCoordID dst, u32 func, u32 src, u32 mtx);
void GXSetNumTevStages(u8 count);
// Indirect texturing: the number of indirect stages (0-4), and a TEV stage
// taking its coordinates directly (no indirect offset).
void GXSetNumIndStages(u8 count);
void GXSetTevDirect(GXTevStageID stage);
void GXSetTevOp(GXTevStageID stage, GXTevMode mode);
void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID color);
void GXSetTevColorIn(GXTevStageID stage, u32 a, u32 b, u32 c, u32 d);
void GXSetTevAlphaIn(GXTevStageID stage, u32 a, u32 b, u32 c, u32 d);
void GXSetTevColorOp(GXTevStageID stage, u32 op, u32 bias, u32 scale, GXBool clamp, u32 reg);
void GXSetTevAlphaOp(GXTevStageID stage, u32 op, u32 bias, u32 scale, GXBool clamp, u32 reg);
void GXSetTevColor(u32 reg, GXColor color);
void GXSetTevKColor(u32 reg, GXColor color);
void GXSetTevKColorSel(GXTevStageID stage, u32 sel);
void GXSetTevKAlphaSel(GXTevStageID stage, u32 sel);
void GXSetTevSwapMode(GXTevStageID stage, u32 rasSwap, u32 texSwap);
void GXSetTevSwapModeTable(u32 table, u32 red, u32 green, u32 blue, u32 alpha);
void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1);
void GXSetZCompLoc(GXBool beforeTexture);
void GXSetChanCtrl(GXChannelID chan, GXBool enable, u32 ambSrc, u32 matSrc, u32 lightMask,
                   u32 diffuse, u32 attenuation);
void GXSetChanAmbColor(GXChannelID chan, GXColor color);
void GXSetChanMatColor(GXChannelID chan, GXColor color);
void GXInitLightColor(GXLightObj* light, GXColor color);
void GXInitLightPos(GXLightObj* light, f32 x, f32 y, f32 z);
void GXInitLightDir(GXLightObj* light, f32 x, f32 y, f32 z);
// Angle (a0..a2) and distance (k0..k2) attenuation coefficients.
void GXInitLightAttn(GXLightObj* light, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2);
void GXLoadLightObjImm(const GXLightObj* light, u32 id);  // id: light bit 1 << n

// ---- Pixel state ---------------------------------------------------------------

void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op);
void GXSetZMode(GXBool compare, GXCompare func, GXBool update);
void GXSetCullMode(GXCullMode mode);
void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color);
void GXSetLineWidth(u8 width, u32 texOffsets);
void GXSetPointSize(u8 size, u32 texOffsets);

#ifdef __cplusplus
}
#endif
