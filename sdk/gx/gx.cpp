// The recording graphics stand-in: call log, live state and draw list.
#include "sdk/gx/control.h"
#include "sdk/gx/gx.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Logs each GX call with its arguments as numbers, applies the settings it tracks to one live
// state, and assembles vertices into finished draws that the GXControl functions hand back for
// inspection. A GX function first records its call, then checks it and updates sState, so a
// rejected call still shows in the log. GXBegin opens sCurrent, the position, colour and texture
// coordinate writers fill it, and GXEnd copies it to the draw list. Misuse is counted through
// error and never stops the program. The statics carry no locking, so calls must come from one
// thread at a time.
const u32 kTexObjMagic = 0x47585478u;  // "GXTx"

// Bounded logs live in static storage, outside the engine's heaps.
GXControlCall sCalls[GX_CONTROL_MAX_CALLS];
// Also the index of the next free slot. Once the log is full the oldest calls are kept and later
// ones only raise sDroppedCalls.
u32 sCallCount = 0;
u32 sDroppedCalls = 0;

GXControlDraw sDraws[GX_CONTROL_MAX_DRAWS];
u32 sDrawCount = 0;
u32 sDroppedDraws = 0;

GXControlState sState;
u32 sErrorCount = 0;
char sFirstError[GX_CONTROL_ERROR_SIZE];

// The primitive being built between GXBegin and GXEnd.
GXControlDraw sCurrent;
// The count GXBegin announced, held for the comparison in GXEnd.
u32 sExpectedVertices = 0;
// These two flags describe the newest vertex only. position clears them for each new vertex, after
// checking them for the one before.
bool sCurrentHasColor = false;
bool sCurrentHasTex = false;

// The attribute makes the compiler check the arguments against the format, which is argument 1,
// with its values starting at argument 2.
void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void error(const char* fmt, ...)
{
    // Every error is counted but only the first is formatted, since later ones are often
    // consequences of it. vsnprintf cuts a long text to the buffer and terminates it.
    if (sErrorCount++ == 0) {
        va_list args;
        va_start(args, fmt);
        vsnprintf(sFirstError, sizeof sFirstError, fmt, args);
        va_end(args);
    }
}

// Returns the new entry with no arguments yet, or null when the log is full. Only the name pointer
// is stored, so it must outlive the log; the callers here pass string literals.
GXControlCall* record(const char* name)
{
    if (sCallCount >= GX_CONTROL_MAX_CALLS) {
        ++sDroppedCalls;
        return nullptr;
    }
    GXControlCall* call = &sCalls[sCallCount++];
    call->name = name;
    call->argCount = 0;
    return call;
}

// A null call, from a full log, is ignored, so callers need no check of their own. Arguments past
// GX_CONTROL_MAX_ARGS are left out without an error. A double holds every u32 and f32 exactly.
void arg(GXControlCall* call, double value)
{
    if (call && call->argCount < GX_CONTROL_MAX_ARGS)
        call->args[call->argCount++] = value;
}

void record(const char* name, int count, const double* values)
{
    GXControlCall* call = record(name);
    for (int i = 0; i < count; ++i)
        arg(call, values[i]);
}

// Packs red into the top byte and alpha into the lowest, the layout GXColor1u32 takes: r 0x12, g
// 0x34, b 0x56, a 0x78 gives 0x12345678.
u32 colorWord(GXColor c)
{
    return ((u32)c.r << 24) | ((u32)c.g << 16) | ((u32)c.b << 8) | c.a;
}

// Guards the arrays indexed by attribute. The cast to int catches negative values even where the
// enum's underlying type is unsigned.
bool validAttr(GXAttr attr)
{
    return (int)attr >= 0 && attr < GX_VA_MAX_ATTR;
}

// A position starts a vertex, so colour and texture coordinates belong to the last position
// written. Null means either misuse, which is reported, or a vertex beyond the stored capacity,
// which is not.
GXControlVertex* currentVertex(const char* what)
{
    if (!sState.inPrimitive) {
        error("%s outside GXBegin/GXEnd", what);
        return nullptr;
    }
    if (sCurrent.vertexCount == 0) {
        error("%s before the first position", what);
        return nullptr;
    }
    u32 index = sCurrent.vertexCount - 1;
    return index < GX_CONTROL_MAX_DRAW_VERTICES ? &sCurrent.vertices[index] : nullptr;
}

void position(float x, float y, float z)
{
    if (!sState.inPrimitive) {
        error("GXPosition outside GXBegin/GXEnd");
        return;
    }
    if (sCurrent.vertexCount > 0) {
        // The vertex before must carry every attribute the descriptor names.
        if (sState.vtxDesc[GX_VA_CLR0] != GX_NONE && !sCurrentHasColor)
            error("vertex %u without its colour", sCurrent.vertexCount - 1);
        if (sState.vtxDesc[GX_VA_TEX0] != GX_NONE && !sCurrentHasTex)
            error("vertex %u without its texture coordinates", sCurrent.vertexCount - 1);
    }
    // The count goes on past the array's capacity so that GXEnd can still compare it with the
    // announced number; only the storing below is bounded.
    u32 index = sCurrent.vertexCount++;
    sCurrentHasColor = sCurrentHasTex = false;
    if (index < GX_CONTROL_MAX_DRAW_VERTICES) {
        GXControlVertex& v = sCurrent.vertices[index];
        v.pos[0] = x;
        v.pos[1] = y;
        v.pos[2] = z;
        // Opaque white and zero coordinates stand for attributes the caller does not write.
        v.color = 0xFFFFFFFFu;
        v.tex[0] = v.tex[1] = 0.0f;
    }
}

void color(u32 rgba)
{
    GXControlVertex* v = currentVertex("GXColor");
    // Set even when there is no vertex to write to, so that a vertex past the capacity is not
    // reported as lacking its colour. A stray call does no harm to the flag, as GXBegin and
    // position clear it.
    sCurrentHasColor = true;
    if (v)
        v->color = rgba;
}

void resetState()
{
    // Zero is also GX_NONE, so this empties the vertex descriptor, and it closes an open primitive
    // by clearing inPrimitive. The fields below are those given an explicit default.
    std::memset(&sState, 0, sizeof sState);
    // With the rest zeroed, ones on the diagonal make the identity matrix.
    for (int i = 0; i < 4; ++i)
        sState.projection[i][i] = 1.0f;
    sState.viewport[4] = 0.0f;
    sState.viewport[5] = 1.0f;
    sState.copyClearZ = 0x00FFFFFF;
    sState.copyClear.a = 0xFF;
    sState.verticalFilter = GX_TRUE;
    sState.numChans = 1;
    sState.numTexGens = 1;
    sState.numTevStages = 1;
    sState.zCompare = GX_TRUE;
    sState.zFunc = GX_LEQUAL;
    sState.zUpdate = GX_TRUE;
    sState.cullMode = GX_CULL_BACK;
    sState.blendSrc = GX_BL_ONE;
    sState.blendDst = GX_BL_ZERO;
    sState.logicOp = GX_LO_COPY;
}

// Gives the state its defaults during static initialisation, so a program need not call
// GXControlReset first.
struct StartUp {
    StartUp() { resetState(); }
} sStartUp;

}  // namespace

extern "C" {

// ---- Control -----------------------------------------------------------------------

void GXControlReset(void)
{
    // A primitive left open is dropped here with inPrimitive. sCurrent may keep old data because
    // GXBegin clears it.
    resetState();
    GXControlClearLog();
    sErrorCount = 0;
    sFirstError[0] = 0;
    sExpectedVertices = 0;
}

// Empties both logs but leaves the live state and the errors alone, so copyCount, and with it the
// frame number of later draws, runs on. Slots are reused, so entry pointers fetched earlier will
// show newer calls.
void GXControlClearLog(void)
{
    sCallCount = sDroppedCalls = 0;
    sDrawCount = sDroppedDraws = 0;
}

u32 GXControlGetCallCount(void)
{
    return sCallCount;
}

const GXControlCall* GXControlGetCall(u32 index)
{
    return index < sCallCount ? &sCalls[index] : nullptr;
}

u32 GXControlCountCalls(const char* name)
{
    u32 count = 0;
    // A null name matches nothing and gives 0. Dropped calls are not in the log and so are not
    // counted.
    for (u32 i = 0; i < sCallCount; ++i)
        count += name && std::strcmp(sCalls[i].name, name) == 0;
    return count;
}

// Writes the call as name(a, b) and returns the length of the text actually in the buffer, without
// the terminator. A null call gives an empty string and 0.
int GXControlFormatCall(const GXControlCall* call, char* out, int size)
{
    if (!out || size <= 0)
        return 0;
    out[0] = 0;
    if (!call)
        return 0;
    int length = snprintf(out, size, "%s(", call->name);
    // snprintf returns the length it wanted, so length can reach or pass size; the test then stops
    // further writing. Ten significant digits print any u32 in full.
    for (u32 i = 0; i < call->argCount && length < size; ++i)
        length += snprintf(out + length, size - length, "%s%.10g", i ? ", " : "", call->args[i]);
    if (length < size)
        length += snprintf(out + length, size - length, ")");
    // Truncated text fills the buffer up to its terminator. For GXSetCullMode(2) and size 8, the
    // first snprintf returns 14, the buffer holds GXSetCu and the result is 7.
    return length < size ? length : size - 1;
}

u32 GXControlGetDroppedCalls(void)
{
    return sDroppedCalls;
}

u32 GXControlGetDrawCount(void)
{
    return sDrawCount;
}

const GXControlDraw* GXControlGetDraw(u32 index)
{
    return index < sDrawCount ? &sDraws[index] : nullptr;
}

u32 GXControlGetDroppedDraws(void)
{
    return sDroppedDraws;
}

const GXControlState* GXControlGetState(void)
{
    return &sState;
}

u32 GXControlGetErrorCount(void)
{
    return sErrorCount;
}

const char* GXControlGetFirstError(void)
{
    return sFirstError;
}

// ---- Transform and viewport ------------------------------------------------------

void GXSetProjection(const Mtx44 mtx, GXProjectionType type)
{
    // The log gets the 16 elements row by row. The type goes only into the state, where even a bad
    // one is stored after being reported.
    GXControlCall* call = record("GXSetProjection");
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            arg(call, mtx[r][c]);
            sState.projection[r][c] = mtx[r][c];
        }
    if (type != GX_PERSPECTIVE && type != GX_ORTHOGRAPHIC)
        error("GXSetProjection: bad type %d", (int)type);
    sState.projectionType = type;
}

void GXLoadPosMtxImm(const Mtx mtx, u32 id)
{
    // Twelve elements row by row, then the matrix id. The matrix is kept in the log only, not in
    // the live state.
    GXControlCall* call = record("GXLoadPosMtxImm");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            arg(call, mtx[r][c]);
    arg(call, id);
}

void GXSetCurrentMtx(u32 id)
{
    double v[] = {(double)id};
    record("GXSetCurrentMtx", 1, v);
}

void GXSetViewport(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ)
{
    double v[] = {left, top, width, height, nearZ, farZ};
    record("GXSetViewport", 6, v);
    // A second array is needed because the log takes doubles while memcpy needs the f32 layout of
    // the state.
    f32 s[] = {left, top, width, height, nearZ, farZ};
    std::memcpy(sState.viewport, s, sizeof s);
}

void GXSetScissor(u32 left, u32 top, u32 width, u32 height)
{
    double v[] = {(double)left, (double)top, (double)width, (double)height};
    record("GXSetScissor", 4, v);
    sState.scissor[0] = left;
    sState.scissor[1] = top;
    sState.scissor[2] = width;
    sState.scissor[3] = height;
}

// ---- Copy and flush ----------------------------------------------------------------

void GXSetCopyClear(GXColor clearColor, u32 clearZ)
{
    double v[] = {(double)colorWord(clearColor), (double)clearZ};
    record("GXSetCopyClear", 2, v);
    sState.copyClear = clearColor;
    sState.copyClearZ = clearZ;
}

void GXSetCopyFilter(GXBool antiAlias, const u8 samplePattern[12][2], GXBool vf, const u8 vfilter[7])
{
    // Pointers are logged as 1 or 0 for present or null, so the log does not depend on addresses.
    // The contents of the two tables are not read.
    double v[] = {(double)antiAlias, samplePattern ? 1.0 : 0.0, (double)vf, vfilter ? 1.0 : 0.0};
    record("GXSetCopyFilter", 4, v);
    sState.verticalFilter = vf ? GX_TRUE : GX_FALSE;
}

void GXCopyDisp(void* dest, GXBool clear)
{
    double v[] = {dest ? 1.0 : 0.0, (double)clear};
    record("GXCopyDisp", 2, v);
    if (sState.inPrimitive)
        error("GXCopyDisp inside GXBegin/GXEnd");
    if (!dest)
        error("GXCopyDisp to a null frame buffer");
    sState.lastCopyDest = dest;
    // Counts a copy even after an error. GXBegin stamps this number on each draw, so draws before
    // the first copy belong to frame 0.
    ++sState.copyCount;
}

void GXFlush(void)
{
    record("GXFlush");
    ++sState.flushCount;
}

void GXDrawDone(void)
{
    record("GXDrawDone");
    ++sState.drawDoneCount;
}

void GXInvalidateTexAll(void)
{
    record("GXInvalidateTexAll");
}

// ---- Vertices ------------------------------------------------------------------------

void GXClearVtxDesc(void)
{
    record("GXClearVtxDesc");
    std::memset(sState.vtxDesc, 0, sizeof sState.vtxDesc);
}

void GXSetVtxDesc(GXAttr attr, GXAttrType type)
{
    double v[] = {(double)attr, (double)type};
    record("GXSetVtxDesc", 2, v);
    // Must come before the store, since attr indexes the array.
    if (!validAttr(attr) || (int)type < GX_NONE || type > GX_INDEX16) {
        error("GXSetVtxDesc: bad attribute %d or type %d", (int)attr, (int)type);
        return;
    }
    sState.vtxDesc[attr] = type;
}

void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt count, GXCompType type, u8 frac)
{
    double v[] = {(double)fmt, (double)attr, (double)count, (double)type, (double)frac};
    record("GXSetVtxAttrFmt", 5, v);
    if ((int)fmt < 0 || fmt >= GX_MAX_VTXFMT || !validAttr(attr)) {
        error("GXSetVtxAttrFmt: bad format %d or attribute %d", (int)fmt, (int)attr);
        return;
    }
    // The fraction bits stay in the log only; the state keeps the count and type.
    sState.vtxAttrCount[fmt][attr] = count;
    sState.vtxAttrType[fmt][attr] = type;
}

// Starts a fresh draw and takes the texture and blend settings as they are now, so changing them
// before GXEnd does not alter this draw. The errors do not stop it: a nested GXBegin discards the
// unfinished primitive, which never reaches the draw list.
void GXBegin(GXPrimitive type, GXVtxFmt fmt, u16 vertexCount)
{
    double v[] = {(double)type, (double)fmt, (double)vertexCount};
    record("GXBegin", 3, v);
    if (sState.inPrimitive)
        error("GXBegin inside GXBegin/GXEnd");
    if ((int)fmt < 0 || fmt >= GX_MAX_VTXFMT)
        error("GXBegin: bad vertex format %d", (int)fmt);
    if (sState.vtxDesc[GX_VA_POS] == GX_NONE)
        error("GXBegin without a position descriptor");
    std::memset(&sCurrent, 0, sizeof sCurrent);
    sCurrent.primitive = type;
    sCurrent.format = fmt;
    sCurrent.frame = sState.copyCount;
    sCurrent.texture = sState.texMap[GX_TEXMAP0];
    sCurrent.blendMode = sState.blendMode;
    sCurrent.blendSrc = sState.blendSrc;
    sCurrent.blendDst = sState.blendDst;
    sExpectedVertices = vertexCount;
    sCurrentHasColor = sCurrentHasTex = false;
    sState.inPrimitive = GX_TRUE;
}

void GXPosition3f32(f32 x, f32 y, f32 z)
{
    double v[] = {x, y, z};
    record("GXPosition3f32", 3, v);
    position(x, y, z);
}

void GXPosition2f32(f32 x, f32 y)
{
    double v[] = {x, y};
    record("GXPosition2f32", 2, v);
    position(x, y, 0.0f);
}

void GXColor1u32(u32 rgba)
{
    double v[] = {(double)rgba};
    record("GXColor1u32", 1, v);
    color(rgba);
}

void GXColor4u8(u8 r, u8 g, u8 b, u8 a)
{
    double v[] = {(double)r, (double)g, (double)b, (double)a};
    record("GXColor4u8", 4, v);
    // Same packing as colorWord: 255, 128, 0, 255 gives 0xFF8000FF. The log keeps the four
    // separate components.
    color(((u32)r << 24) | ((u32)g << 16) | ((u32)b << 8) | a);
}

void GXTexCoord2f32(f32 s, f32 t)
{
    double v[] = {s, t};
    record("GXTexCoord2f32", 2, v);
    GXControlVertex* vertex = currentVertex("GXTexCoord");
    sCurrentHasTex = true;
    if (vertex) {
        vertex->tex[0] = s;
        vertex->tex[1] = t;
    }
}

void GXEnd(void)
{
    record("GXEnd");
    if (!sState.inPrimitive) {
        error("GXEnd without GXBegin");
        return;
    }
    // Closed before the checks and the full-list return, so a dropped draw does not leave the
    // primitive open.
    sState.inPrimitive = GX_FALSE;
    // position checks a vertex only when the next one arrives, so the last one has to be checked
    // here.
    if (sCurrent.vertexCount > 0) {
        if (sState.vtxDesc[GX_VA_CLR0] != GX_NONE && !sCurrentHasColor)
            error("vertex %u without its colour", sCurrent.vertexCount - 1);
        if (sState.vtxDesc[GX_VA_TEX0] != GX_NONE && !sCurrentHasTex)
            error("vertex %u without its texture coordinates", sCurrent.vertexCount - 1);
    }
    // A wrong count is reported but the draw is still stored. With 4 announced and 3 given, the
    // text is "GXEnd: 3 vertices given, GXBegin announced 4".
    if (sCurrent.vertexCount != sExpectedVertices)
        error("GXEnd: %u vertices given, GXBegin announced %u", sCurrent.vertexCount,
              sExpectedVertices);
    if (sDrawCount >= GX_CONTROL_MAX_DRAWS) {
        ++sDroppedDraws;
        return;
    }
    // Copies the whole draw. Its vertexCount can exceed GX_CONTROL_MAX_DRAW_VERTICES, so a reader
    // must limit its loop to the stored vertices.
    sDraws[sDrawCount++] = sCurrent;
}

// ---- Textures and pixel state ----------------------------------------------------

void GXInitTexObj(GXTexObj* obj, const void* image, u16 width, u16 height, GXTexFmt format,
                  GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap)
{
    double v[] = {obj ? 1.0 : 0.0, image ? 1.0 : 0.0, (double)width, (double)height,
                  (double)format, (double)wrapS, (double)wrapT, (double)mipmap};
    record("GXInitTexObj", 8, v);
    if (!obj) {
        error("GXInitTexObj on a null object");
        return;
    }
    // A bad size is reported, yet the object is still filled in and marked, so GXLoadTexObj will
    // accept it.
    if (width == 0 || height == 0 || width > 1024 || height > 1024)
        error("GXInitTexObj: bad size %ux%u", width, height);
    // Only the pointer is kept; the texels are neither read nor copied.
    obj->image = image;
    obj->width = width;
    obj->height = height;
    obj->format = format;
    obj->wrapS = wrapS;
    obj->wrapT = wrapT;
    obj->mipmap = mipmap;
    obj->magic = kTexObjMagic;
}

void GXLoadTexObj(const GXTexObj* obj, GXTexMapID id)
{
    double v[] = {obj ? 1.0 : 0.0, (double)id};
    record("GXLoadTexObj", 2, v);
    if (!obj || obj->magic != kTexObjMagic) {
        error("GXLoadTexObj of an uninitialised texture object");
        return;
    }
    // Also turns away GX_TEXMAP_NULL, whose 255 lies above the 8 maps.
    if ((int)id < 0 || id >= GX_MAX_TEXMAP) {
        error("GXLoadTexObj: bad texture map %d", (int)id);
        return;
    }
    // The map holds its own copy, so later changes to obj take effect only when it is loaded
    // again.
    sState.texMap[id] = *obj;
}

void GXSetNumChans(u8 count)
{
    double v[] = {(double)count};
    record("GXSetNumChans", 1, v);
    sState.numChans = count;
}

void GXSetNumTexGens(u8 count)
{
    double v[] = {(double)count};
    record("GXSetNumTexGens", 1, v);
    sState.numTexGens = count;
}

void GXSetNumTevStages(u8 count)
{
    double v[] = {(double)count};
    record("GXSetNumTevStages", 1, v);
    // Valid counts are 1 to 16. Others are reported but still stored.
    if (count == 0 || count > GX_MAX_TEVSTAGE)
        error("GXSetNumTevStages: bad count %u", count);
    sState.numTevStages = count;
}

void GXSetTevOp(GXTevStageID stage, GXTevMode mode)
{
    double v[] = {(double)stage, (double)mode};
    record("GXSetTevOp", 2, v);
    // Only stage 0 has a place in the state; the modes of other stages appear in the log alone.
    if (stage == GX_TEVSTAGE0)
        sState.tevMode0 = mode;
}

void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op)
{
    double v[] = {(double)type, (double)src, (double)dst, (double)op};
    record("GXSetBlendMode", 4, v);
    sState.blendMode = type;
    sState.blendSrc = src;
    sState.blendDst = dst;
    sState.logicOp = op;
}

void GXSetZMode(GXBool compare, GXCompare func, GXBool update)
{
    double v[] = {(double)compare, (double)func, (double)update};
    record("GXSetZMode", 3, v);
    // GXBegin does not copy the depth and cull settings into a draw, so they can be read only from
    // the live state or the log.
    sState.zCompare = compare;
    sState.zFunc = func;
    sState.zUpdate = update;
}

void GXSetCullMode(GXCullMode mode)
{
    double v[] = {(double)mode};
    record("GXSetCullMode", 1, v);
    sState.cullMode = mode;
}

void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color)
{
    // The four distances are only logged; the state keeps the type and colour.
    double v[] = {(double)type, startZ, endZ, nearZ, farZ, (double)colorWord(color)};
    record("GXSetFog", 6, v);
    sState.fogType = type;
    sState.fogColor = color;
}

}  // extern "C"
