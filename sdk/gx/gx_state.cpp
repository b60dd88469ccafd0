// The live state model: every state call is recorded and applied.
#include "sdk/gx/gx_internal.h"

#include <cstring>

using gx::error;
using gx::gState;
using gx::record;

namespace {

// As a parameter, m is only a pointer to its first row, so the size has to come from the Mtx type;
// sizeof m would clear just a pointer's worth of bytes.
void identity34(Mtx m)
{
    std::memset(m, 0, sizeof(Mtx));
    m[0][0] = m[1][1] = m[2][2] = 1.0f;
}

// Clears the whole state and then sets the fields whose reset value is not zero. A new field that
// must start non-zero needs a line here, because start-up, GXInit and GXControlReset all get their
// defaults from this function.
void resetState()
{
    GXControlState& s = gState;
    std::memset(&s, 0, sizeof s);
    for (int i = 0; i < 4; ++i)
        s.projection[i][i] = 1.0f;
    // Ten slots, matching the ids validMtxId accepts: 0, 3 and so on up to 27, each divided by
    // three.
    for (int i = 0; i < 10; ++i) {
        identity34(s.posMtx[i]);
        identity34(s.nrmMtx[i]);
    }
    // The viewport is kept as left, top, width, height, near, far, so index 5 is the far depth;
    // near stays at zero from the memset.
    s.viewport[5] = 1.0f;
    // All ones means that no field was given, the same marker GXSetViewport passes to setViewport.
    s.viewportField = 0xFFFFFFFFu;
    // The largest 24-bit depth, which is also the mask GXSetCopyClear applies.
    s.copyClearZ = 0x00FFFFFF;
    s.copyClear.a = 0xFF;
    s.verticalFilter = GX_TRUE;
    s.dispCopyYScale = 1.0f;
    s.dispCopyGamma = 0;
    s.colorUpdate = s.alphaUpdate = GX_TRUE;
    s.dither = GX_TRUE;
    s.numChans = 1;
    s.numTexGens = 1;
    s.numTevStages = 1;
    // The stages start with the explicit null ids instead of the zeros the memset left, so an
    // unset stage names no coordinate, map or colour channel.
    for (auto& stage : s.tev) {
        stage.coord = GX_TEXCOORD_NULL;
        stage.map = GX_TEXMAP_NULL;
        stage.color = GX_COLOR_NULL;
    }
    // Each table starts as the identity: output channel c takes input channel c, so a stage that
    // selects any table sees its colours unchanged until GXSetTevSwapModeTable alters it.
    for (int t = 0; t < GX_MAX_TEVSWAP; ++t)
        for (int c = 0; c < 4; ++c)
            s.swapTable[t][c] = c;
    // Indices 0 and 3 are the two comparisons in the order GXSetAlphaCompare stores them; the
    // reference values and the combining operation between them stay zero.
    s.alphaCompare[0] = s.alphaCompare[3] = GX_ALWAYS;
    s.zCompLocBeforeTex = GX_TRUE;
    s.zCompare = GX_TRUE;
    s.zFunc = GX_LEQUAL;
    s.zUpdate = GX_TRUE;
    s.cullMode = GX_CULL_BACK;
    // Source times one plus destination times zero: a new pixel replaces the old one.
    s.blendSrc = GX_BL_ONE;
    s.blendDst = GX_BL_ZERO;
    s.logicOp = GX_LO_COPY;
}

// Its constructor runs during static initialisation, so the state holds its reset values before
// main and does not depend on GXInit having been called.
struct StartUp {
    StartUp() { resetState(); }
} sStartUp;

// Reports a stage outside the table under the caller's name. Callers record first and check
// afterwards, so a rejected call still appears in the stream but leaves the state alone.
bool validTevStage(GXTevStageID stage, const char* what)
{
    // The cast catches negative ids even if the enum's underlying type is unsigned.
    if ((int)stage < 0 || stage >= GX_MAX_TEVSTAGE) {
        error("%s: bad TEV stage %d", what, (int)stage);
        return false;
    }
    return true;
}

// Matrix ids count rows and a matrix has three, so valid ids are multiples of three below 30. Id
// 27 is the last one, slot 9; 28 fails the remainder test and 30 the range test.
bool validMtxId(u32 id, const char* what)
{
    if (id >= 30 || id % 3 != 0) {
        error("%s: bad matrix id %u", what, id);
        return false;
    }
    return true;
}

// Shared by the two TEV colour register sets. The caller passes the table together with its own
// length, and the two must match, since the length is the only bound on the write.
void storeColor(const char* name, u32 index, GXColor color, GXColor* table, u32 count)
{
    // A double holds any 32-bit integer exactly, so the packed colour survives the trip through
    // the stream's argument array.
    double v[] = {(double)index, (double)gx::colorWord(color)};
    record(name, 2, v);
    if (index >= count) {
        error("%s: bad register %u", name, index);
        return;
    }
    table[index] = color;
}

}  // namespace

namespace gx {

// The vertex pipe has its own reset because resetState only touches gState. The stored stream,
// error count and sequence are left alone, so calls made before a GXInit can still be read after
// it.
void resetRegisters()
{
    resetState();
    resetVertexPipe();
}

// Besides the registers, this drops the stream and restarts the sequence at 0. An armed break
// point is held as a sequence number and would mean nothing after that, so resetGP disarms it as
// part of the same reset.
void resetAll()
{
    resetState();
    clearStore();
    resetErrorsAndSequence();
    resetVertexPipe();
    resetGP();
}

}  // namespace gx

extern "C" {

// ---- Control -----------------------------------------------------------------------

void GXControlReset(void)
{
    gx::resetAll();
}

// Drops the recorded calls without touching the registers, so a caller can look at the stream of
// one stretch of work while the state set up earlier stays in force. GXControlReset clears both.
void GXControlClearLog(void)
{
    gx::clearStore();
}

// This is the live state, not a snapshot: later calls show through the same pointer. Copy the
// struct to compare before and after.
const GXControlState* GXControlGetState(void)
{
    return &gState;
}

// ---- Transform and viewport ------------------------------------------------------

void GXSetProjection(const Mtx44 mtx, GXProjectionType type)
{
    // A projection has no matrix id, so all ones goes where the other matrix loads pass theirs.
    gx::recordMatrix("GXSetProjection", &mtx[0][0], 16, 0xFFFFFFFFu);
    std::memcpy(gState.projection, mtx, sizeof(Mtx44));
    // A bad type is counted as misuse, yet the matrix and the type are both stored as given.
    if (type != GX_PERSPECTIVE && type != GX_ORTHOGRAPHIC)
        error("GXSetProjection: bad type %d", (int)type);
    gState.projectionType = type;
}

// The id becomes a slot by dividing by three, so id 6 fills slot 2. With a bad id the call is
// recorded and no slot changes.
void GXLoadPosMtxImm(const Mtx mtx, u32 id)
{
    gx::recordMatrix("GXLoadPosMtxImm", &mtx[0][0], 12, id);
    if (validMtxId(id, "GXLoadPosMtxImm"))
        std::memcpy(gState.posMtx[id / 3], mtx, sizeof(Mtx));
}

// Uses the same ids as the position matrices but a separate table, so loading one leaves the
// other's matrix for that id as it was.
void GXLoadNrmMtxImm(const Mtx mtx, u32 id)
{
    gx::recordMatrix("GXLoadNrmMtxImm", &mtx[0][0], 12, id);
    if (validMtxId(id, "GXLoadNrmMtxImm"))
        std::memcpy(gState.nrmMtx[id / 3], mtx, sizeof(Mtx));
}

// Texture matrices go to the stream only; gState keeps no copy. A 2x4 matrix has two rows of four,
// so 8 values are recorded, and any other type records 12.
void GXLoadTexMtxImm(const f32 mtx[][4], u32 id, GXTexMtxType type)
{
    gx::recordMatrix("GXLoadTexMtxImm", mtx ? &mtx[0][0] : nullptr, type == GX_MTX2x4 ? 8 : 12, id);
    if (!mtx)
        error("GXLoadTexMtxImm: null matrix");
}

void GXSetCurrentMtx(u32 id)
{
    double v[] = {(double)id};
    record("GXSetCurrentMtx", 1, v);
    // currentMtx keeps the id, not the slot: it must be divided by three before it can index
    // posMtx or nrmMtx.
    if (validMtxId(id, "GXSetCurrentMtx"))
        gState.currentMtx = id;
}

// Common path for both viewport calls. The field argument decides how many values are recorded:
// six when it is the all-ones marker, seven when a real field was given.
static void setViewport(const char* name, f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ, u32 field)
{
    double v[] = {left, top, width, height, nearZ, farZ, (double)field};
    record(name, field == 0xFFFFFFFFu ? 6 : 7, v);
    // Built as f32 because the block is copied byte for byte into the state; the doubles in v
    // serve the stream alone. The order here fixes what each viewport index means.
    f32 s[] = {left, top, width, height, nearZ, farZ};
    std::memcpy(gState.viewport, s, sizeof s);
    gState.viewportField = field;
}

void GXSetViewport(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ)
{
    setViewport("GXSetViewport", left, top, width, height, nearZ, farZ, 0xFFFFFFFFu);
}

void GXSetViewportJitter(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ, u32 field)
{
    // Reducing the field to 0 or 1 keeps it apart from the all-ones marker: a caller passing
    // 0xFFFFFFFF gets field 1 and is still recorded with seven values.
    setViewport("GXSetViewportJitter", left, top, width, height, nearZ, farZ, field ? 1u : 0u);
}

void GXSetScissor(u32 left, u32 top, u32 width, u32 height)
{
    double v[] = {(double)left, (double)top, (double)width, (double)height};
    record("GXSetScissor", 4, v);
    gState.scissor[0] = left;
    gState.scissor[1] = top;
    gState.scissor[2] = width;
    gState.scissor[3] = height;
}

void GXSetScissorBoxOffset(s32 x, s32 y)
{
    double v[] = {(double)x, (double)y};
    record("GXSetScissorBoxOffset", 2, v);
    gState.scissorOffset[0] = x;
    gState.scissorOffset[1] = y;
}

void GXSetClipMode(u32 mode)
{
    double v[] = {(double)mode};
    record("GXSetClipMode", 1, v);
    gState.clipMode = mode;
}

// ---- Copy and flush ----------------------------------------------------------------

void GXSetCopyClear(GXColor clearColor, u32 clearZ)
{
    double v[] = {(double)gx::colorWord(clearColor), (double)clearZ};
    record("GXSetCopyClear", 2, v);
    // The stream has already taken the depth as given. The state keeps the low 24 bits, so
    // 0x01000005 is reported and stored as 5.
    if (clearZ > 0x00FFFFFF)
        error("GXSetCopyClear: depth 0x%x wider than 24 bits", clearZ);
    gState.copyClear = clearColor;
    gState.copyClearZ = clearZ & 0x00FFFFFF;
}

void GXSetCopyFilter(GXBool antiAlias, const u8 samplePattern[12][2], GXBool vf, const u8 vfilter[7])
{
    // The vertical filter's seven coefficients follow when given.
    double v[11] = {(double)antiAlias, samplePattern ? 1.0 : 0.0, (double)vf, vfilter ? 1.0 : 0.0};
    // With a null filter the loop never starts, so nothing is read through the pointer. Otherwise
    // the coefficients fill v[4] to v[10], which is why the count below is 11 and not 4.
    for (u32 i = 0; vfilter && i < 7; ++i)
        v[4 + i] = vfilter[i];
    record("GXSetCopyFilter", vfilter ? 11 : 4, v);
    // Any non-zero flag is stored as GX_TRUE, so readers may compare with it directly. The
    // coefficients themselves are not kept in the state.
    gState.antiAlias = antiAlias ? GX_TRUE : GX_FALSE;
    gState.verticalFilter = vf ? GX_TRUE : GX_FALSE;
}

void GXSetDispCopySrc(u16 left, u16 top, u16 width, u16 height)
{
    double v[] = {(double)left, (double)top, (double)width, (double)height};
    record("GXSetDispCopySrc", 4, v);
    u16 s[] = {left, top, width, height};
    std::memcpy(gState.dispCopySrc, s, sizeof s);
}

void GXSetDispCopyDst(u16 width, u16 height)
{
    double v[] = {(double)width, (double)height};
    record("GXSetDispCopyDst", 2, v);
    gState.dispCopyDst[0] = width;
    gState.dispCopyDst[1] = height;
}

// Returns the number of lines the scaled copy produces, worked out from the source height.
// GXSetDispCopySrc therefore has to come first; after a reset the height is zero and so is the
// result.
u32 GXSetDispCopyYScale(f32 scale)
{
    double v[] = {scale};
    record("GXSetDispCopyYScale", 1, v);
    // Written as a negated test so that a NaN, which fails every comparison, is also caught and
    // replaced by 1.
    if (!(scale >= 1.0f)) {
        error("GXSetDispCopyYScale: scale %g below 1", (double)scale);
        scale = 1.0f;
    }
    gState.dispCopyYScale = scale;
    // The fraction is cut off, not rounded: 243 lines at a scale of 1.5 give 364.5 and return 364.
    return (u32)(gState.dispCopySrc[3] * scale);
}

void GXSetDispCopyGamma(u32 gamma)
{
    double v[] = {(double)gamma};
    record("GXSetDispCopyGamma", 1, v);
    gState.dispCopyGamma = gamma;
}

void GXSetPixelFmt(GXPixelFmt pixel, GXZFmt16 z)
{
    double v[] = {(double)pixel, (double)z};
    record("GXSetPixelFmt", 2, v);
    gState.pixelFormat = pixel;
    gState.zFormat = z;
}

void GXSetDither(GXBool on)
{
    double v[] = {(double)on};
    record("GXSetDither", 1, v);
    gState.dither = on;
}

void GXSetColorUpdate(GXBool on)
{
    double v[] = {(double)on};
    record("GXSetColorUpdate", 1, v);
    gState.colorUpdate = on;
}

void GXSetAlphaUpdate(GXBool on)
{
    double v[] = {(double)on};
    record("GXSetAlphaUpdate", 1, v);
    gState.alphaUpdate = on;
}

// Misuse is counted but does not stop the call: lastCopyDest and copyCount are updated even for a
// null buffer or a copy inside a primitive. GXCopyTex differs, as it returns early on null.
void GXCopyDisp(void* dest, GXBool clear)
{
    double v[] = {dest ? 1.0 : 0.0, (double)clear};
    record("GXCopyDisp", 2, v);
    if (gState.inPrimitive)
        error("GXCopyDisp inside GXBegin/GXEnd");
    if (!dest)
        error("GXCopyDisp to a null frame buffer");
    gState.lastCopyDest = dest;
    ++gState.copyCount;
}

// Texture copy settings wait here between the set-up calls and GXCopyTex. They are not part of
// gState, so GXControlGetState does not show them; the stream does.
static u16 sTexCopySrc[4];
static u16 sTexCopyDst[2];
static u32 sTexCopyFormat = GX_TF_RGBA8;
static GXBool sTexCopyMip = GX_FALSE;

void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height)
{
    double v[] = {(double)left, (double)top, (double)width, (double)height};
    record("GXSetTexCopySrc", 4, v);
    u16 s[] = {left, top, width, height};
    std::memcpy(sTexCopySrc, s, sizeof s);
}

void GXSetTexCopyDst(u16 width, u16 height, GXTexFmt format, GXBool mipmap)
{
    double v[] = {(double)width, (double)height, (double)format, (double)mipmap};
    record("GXSetTexCopyDst", 4, v);
    sTexCopyDst[0] = width;
    sTexCopyDst[1] = height;
    sTexCopyFormat = format;
    sTexCopyMip = mipmap;
}

// Registers the destination as memory written by a copy, so that a later texture read from it
// resolves to this copy's region instead of a capture of its bytes. The extent comes from the last
// GXSetTexCopyDst, which must come first.
void GXCopyTex(void* dest, GXBool clear)
{
    double v[] = {dest ? 1.0 : 0.0, (double)clear};
    record("GXCopyTex", 2, v);
    if (!dest) {
        error("GXCopyTex to null memory");
        return;
    }
    u32 size = GXGetTexBufferSize(sTexCopyDst[0], sTexCopyDst[1], sTexCopyFormat, GX_FALSE, 0);
    // A computed size of zero becomes 32 bytes, so the registered region is never empty.
    gx::addCopyRegion(dest, size ? size : 32);
    ++gState.texCopyCount;
}

void GXFlush(void)
{
    record("GXFlush");
    ++gState.flushCount;
}

void GXPixModeSync(void)
{
    record("GXPixModeSync");
}

// Forgetting the marks makes the next draw capture its textures again, which is how texels changed
// in place after loading get noticed.
void GXInvalidateTexAll(void)
{
    record("GXInvalidateTexAll");
    gx::resetCaptureMarks();
}

// ---- Texture coordinates, TEV, channels, lights --------------------------------

void GXSetNumChans(u8 count)
{
    double v[] = {(double)count};
    record("GXSetNumChans", 1, v);
    // Zero is accepted. A count above the limit is reported but stored as given, so code that
    // loops up to numChans needs its own bound; the other count setters below behave the same way.
    if (count > 2)
        error("GXSetNumChans: bad count %u", count);
    gState.numChans = count;
}

void GXSetNumTexGens(u8 count)
{
    double v[] = {(double)count};
    record("GXSetNumTexGens", 1, v);
    if (count > GX_MAX_TEXCOORD)
        error("GXSetNumTexGens: bad count %u", count);
    gState.numTexGens = count;
}

void GXSetTexCoordGen(GXTexCoordID dst, u32 func, u32 src, u32 mtx)
{
    double v[] = {(double)dst, (double)func, (double)src, (double)mtx};
    record("GXSetTexCoordGen", 4, v);
    // As unsigned, a negative id turns into a huge value (-1 becomes 0xFFFFFFFF), so one
    // comparison covers both ends.
    if ((u32)dst >= GX_MAX_TEXCOORD) {
        error("GXSetTexCoordGen: bad coordinate %d", (int)dst);
        return;
    }
    gState.texGen[dst][0] = func;
    gState.texGen[dst][1] = src;
    gState.texGen[dst][2] = mtx;
}

void GXSetNumTevStages(u8 count)
{
    double v[] = {(double)count};
    record("GXSetNumTevStages", 1, v);
    // Zero is misuse here, unlike for channels, texture coordinates and indirect stages.
    if (count == 0 || count > GX_MAX_TEVSTAGE)
        error("GXSetNumTevStages: bad count %u", count);
    gState.numTevStages = count;
}

void GXSetNumIndStages(u8 count)
{
    double v[] = {(double)count};
    record("GXSetNumIndStages", 1, v);
    if (count > 4)
        error("GXSetNumIndStages: bad count %u", count);
    gState.numIndStages = count;
}

void GXSetTevDirect(GXTevStageID stage)
{
    double v[] = {(double)stage};
    record("GXSetTevDirect", 1, v);
    if (!validTevStage(stage, "GXSetTevDirect"))
        return;
    gState.tev[stage].indirect = GX_FALSE;
}

// Only the mode is stored. It is not expanded into the stage's separate inputs and operations,
// which keep whatever the calls below last gave them.
void GXSetTevOp(GXTevStageID stage, GXTevMode mode)
{
    double v[] = {(double)stage, (double)mode};
    record("GXSetTevOp", 2, v);
    if (!validTevStage(stage, "GXSetTevOp"))
        return;
    gState.tev[stage].mode = mode;
    // tevMode0 mirrors the first stage's mode, so the two have to be written together.
    if (stage == GX_TEVSTAGE0)
        gState.tevMode0 = mode;
}

void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID color)
{
    double v[] = {(double)stage, (double)coord, (double)map, (double)color};
    record("GXSetTevOrder", 4, v);
    if (!validTevStage(stage, "GXSetTevOrder"))
        return;
    gState.tev[stage].coord = coord;
    gState.tev[stage].map = map;
    gState.tev[stage].color = color;
}

// Body of both input setters; alpha picks the destination array. The name is used for the stream
// and the error text alike, so it must be the public function's name.
static void tevIn(const char* name, GXTevStageID stage, bool alpha, u32 a, u32 b, u32 c, u32 d)
{
    double v[] = {(double)stage, (double)a, (double)b, (double)c, (double)d};
    record(name, 5, v);
    if (!validTevStage(stage, name))
        return;
    u32 in[] = {a, b, c, d};
    std::memcpy(alpha ? gState.tev[stage].alphaIn : gState.tev[stage].colorIn, in, sizeof in);
}

void GXSetTevColorIn(GXTevStageID stage, u32 a, u32 b, u32 c, u32 d)
{
    tevIn("GXSetTevColorIn", stage, false, a, b, c, d);
}

void GXSetTevAlphaIn(GXTevStageID stage, u32 a, u32 b, u32 c, u32 d)
{
    tevIn("GXSetTevAlphaIn", stage, true, a, b, c, d);
}

static void tevOp(const char* name, GXTevStageID stage, bool alpha, u32 op, u32 bias, u32 scale, GXBool clamp, u32 reg)
{
    double v[] = {(double)stage, (double)op, (double)bias, (double)scale, (double)clamp, (double)reg};
    record(name, 6, v);
    // Stage and register are tested together ahead of the write, so a call with either one bad
    // changes nothing in the stage.
    if ((int)stage < 0 || stage >= GX_MAX_TEVSTAGE || reg >= GX_MAX_TEVREG) {
        error("%s: bad stage %d or register %u", name, (int)stage, reg);
        return;
    }
    u32* out = alpha ? gState.tev[stage].alphaOp : gState.tev[stage].colorOp;
    // The clamp flag is widened to u32 so that all five settings copy as one block. Readers of
    // colorOp and alphaOp find them in this order: operation, bias, scale, clamp, register.
    u32 in[] = {op, bias, scale, clamp, reg};
    std::memcpy(out, in, sizeof in);
}

void GXSetTevColorOp(GXTevStageID stage, u32 op, u32 bias, u32 scale, GXBool clamp, u32 reg)
{
    tevOp("GXSetTevColorOp", stage, false, op, bias, scale, clamp, reg);
}

void GXSetTevAlphaOp(GXTevStageID stage, u32 op, u32 bias, u32 scale, GXBool clamp, u32 reg)
{
    tevOp("GXSetTevAlphaOp", stage, true, op, bias, scale, clamp, reg);
}

void GXSetTevColor(u32 reg, GXColor color)
{
    storeColor("GXSetTevColor", reg, color, gState.tevColor, GX_MAX_TEVREG);
}

void GXSetTevKColor(u32 reg, GXColor color)
{
    storeColor("GXSetTevKColor", reg, color, gState.tevKColor, GX_MAX_KCOLOR);
}

// Selects by reference which of the stage's two constant selectors to write; the value itself is
// not range-checked.
static void tevSel(const char* name, GXTevStageID stage, u32 sel, bool alpha)
{
    double v[] = {(double)stage, (double)sel};
    record(name, 2, v);
    if (!validTevStage(stage, name))
        return;
    (alpha ? gState.tev[stage].kAlphaSel : gState.tev[stage].kColorSel) = sel;
}

void GXSetTevKColorSel(GXTevStageID stage, u32 sel)
{
    tevSel("GXSetTevKColorSel", stage, sel, false);
}

void GXSetTevKAlphaSel(GXTevStageID stage, u32 sel)
{
    tevSel("GXSetTevKAlphaSel", stage, sel, true);
}

void GXSetTevSwapMode(GXTevStageID stage, u32 rasSwap, u32 texSwap)
{
    double v[] = {(double)stage, (double)rasSwap, (double)texSwap};
    record("GXSetTevSwapMode", 3, v);
    if (!validTevStage(stage, "GXSetTevSwapMode"))
        return;
    // Both tables must be valid before either is stored, so a stage never ends up with half of a
    // rejected call.
    if (rasSwap >= GX_MAX_TEVSWAP || texSwap >= GX_MAX_TEVSWAP) {
        error("GXSetTevSwapMode: bad table %u or %u", rasSwap, texSwap);
        return;
    }
    gState.tev[stage].rasSwap = rasSwap;
    gState.tev[stage].texSwap = texSwap;
}

void GXSetTevSwapModeTable(u32 table, u32 red, u32 green, u32 blue, u32 alpha)
{
    double v[] = {(double)table, (double)red, (double)green, (double)blue, (double)alpha};
    record("GXSetTevSwapModeTable", 5, v);
    // Each output names the input channel it takes, 0 to 3 for red to alpha. Passing 3 four times,
    // for instance, spreads alpha over all four outputs, while 0, 1, 2, 3 restores the identity
    // from the reset.
    if (table >= GX_MAX_TEVSWAP || red > 3 || green > 3 || blue > 3 || alpha > 3) {
        error("GXSetTevSwapModeTable: bad table %u or channel", table);
        return;
    }
    u32 t[] = {red, green, blue, alpha};
    std::memcpy(gState.swapTable[table], t, sizeof t);
}

void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1)
{
    double v[] = {(double)comp0, (double)ref0, (double)op, (double)comp1, (double)ref1};
    record("GXSetAlphaCompare", 5, v);
    // Enums and bytes are widened into one u32 block. resetState writes indices 0 and 3 directly,
    // so a change of order here must be made there too.
    u32 a[] = {comp0, ref0, op, comp1, ref1};
    std::memcpy(gState.alphaCompare, a, sizeof a);
}

void GXSetZCompLoc(GXBool beforeTexture)
{
    double v[] = {(double)beforeTexture};
    record("GXSetZCompLoc", 1, v);
    gState.zCompLocBeforeTex = beforeTexture;
}

// Slots 0 and 1 hold the colour channels, 2 and 3 their alphas. A combined id returns its colour
// slot, and the caller adds two to reach the matching alpha; anything else gives -1.
static int channelSlot(GXChannelID chan)
{
    switch (chan) {
    case GX_COLOR0: case GX_COLOR0A0: return 0;
    case GX_COLOR1: case GX_COLOR1A1: return 1;
    case GX_ALPHA0: return 2;
    case GX_ALPHA1: return 3;
    default: return -1;
    }
}

void GXSetChanCtrl(GXChannelID chan, GXBool enable, u32 ambSrc, u32 matSrc, u32 lightMask, u32 diffuse,
                   u32 attenuation)
{
    double v[] = {(double)chan, (double)enable, (double)ambSrc, (double)matSrc,
                  (double)lightMask, (double)diffuse, (double)attenuation};
    record("GXSetChanCtrl", 7, v);
    int slot = channelSlot(chan);
    if (slot < 0) {
        error("GXSetChanCtrl: bad channel %d", (int)chan);
        return;
    }
    u32 c[] = {enable, ambSrc, matSrc, lightMask, diffuse, attenuation};
    std::memcpy(gState.chanCtrl[slot], c, sizeof c);
    // A combined channel controls colour and alpha together: GX_COLOR1A1 fills slot 1 above and
    // slot 3 here.
    if (chan == GX_COLOR0A0 || chan == GX_COLOR1A1)
        std::memcpy(gState.chanCtrl[slot + 2], c, sizeof c);
}

// Shared by the ambient and material setters, which differ only in the table they pass. The table
// needs all four slots, since a combined id also writes slot + 2.
static void chanColor(const char* name, GXChannelID chan, GXColor color, GXColor* table)
{
    double v[] = {(double)chan, (double)gx::colorWord(color)};
    record(name, 2, v);
    int slot = channelSlot(chan);
    if (slot < 0) {
        error("%s: bad channel %d", name, (int)chan);
        return;
    }
    table[slot] = color;
    if (chan == GX_COLOR0A0 || chan == GX_COLOR1A1)
        table[slot + 2] = color;
}

void GXSetChanAmbColor(GXChannelID chan, GXColor color)
{
    chanColor("GXSetChanAmbColor", chan, color, gState.chanAmb);
}

void GXSetChanMatColor(GXChannelID chan, GXColor color)
{
    chanColor("GXSetChanMatColor", chan, color, gState.chanMat);
}

void GXInitLightColor(GXLightObj* light, GXColor color)
{
    double v[] = {light ? 1.0 : 0.0, (double)gx::colorWord(color)};
    record("GXInitLightColor", 2, v);
    if (light)
        light->color = color;
    else
        error("GXInitLightColor on a null light");
}

// The light is passed along with out so that a null one can be recorded and reported by name. out
// is not touched until that check has passed.
static void lightVector(const char* name, GXLightObj* light, f32* out, f32 x, f32 y, f32 z)
{
    double v[] = {light ? 1.0 : 0.0, x, y, z};
    record(name, 4, v);
    if (!light) {
        error("%s on a null light", name);
        return;
    }
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void GXInitLightPos(GXLightObj* light, f32 x, f32 y, f32 z)
{
    // The conditional avoids naming a member of a null light; lightVector then rejects the call on
    // light itself and never uses the null out.
    lightVector("GXInitLightPos", light, light ? light->pos : nullptr, x, y, z);
}

void GXInitLightDir(GXLightObj* light, f32 x, f32 y, f32 z)
{
    lightVector("GXInitLightDir", light, light ? light->dir : nullptr, x, y, z);
}

void GXInitLightAttn(GXLightObj* light, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2)
{
    double v[] = {light ? 1.0 : 0.0, a0, a1, a2, k0, k1, k2};
    record("GXInitLightAttn", 7, v);
    if (!light) {
        error("GXInitLightAttn on a null light");
        return;
    }
    // The three angle terms come first, then the three distance terms; GXLoadLightObjImm records
    // attn in the same order.
    f32 a[] = {a0, a1, a2, k0, k1, k2};
    std::memcpy(light->attn, a, sizeof a);
}

void GXLoadLightObjImm(const GXLightObj* light, u32 id)
{
    // The light's contents travel with the load: the stream cannot follow
    // the object it came from.
    double v[15] = {light ? 1.0 : 0.0, (double)id};
    if (light) {
        v[2] = (double)gx::colorWord(light->color);
        for (int i = 0; i < 3; ++i) {
            v[3 + i] = light->pos[i];
            v[6 + i] = light->dir[i];
        }
        for (int i = 0; i < 6; ++i)
            v[9 + i] = light->attn[i];
    }
    record("GXLoadLightObjImm", 15, v);
    int index = -1;
    // Light ids are single-bit masks, not indices: 0x04 gives index 2. Zero or several bits at
    // once, such as 0x03, match nothing and leave -1.
    for (int i = 0; i < GX_MAX_LIGHT; ++i)
        if (id == (1u << i))
            index = i;
    if (!light || index < 0) {
        error("GXLoadLightObjImm: null light or bad id 0x%x", id);
        return;
    }
    // Copied by value, so later GXInitLight calls on the object have no effect on the loaded light
    // until it is loaded again.
    gState.lights[index] = *light;
}

// ---- Pixel state ----------------------------------------------------------------

void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op)
{
    double v[] = {(double)type, (double)src, (double)dst, (double)op};
    record("GXSetBlendMode", 4, v);
    gState.blendMode = type;
    gState.blendSrc = src;
    gState.blendDst = dst;
    gState.logicOp = op;
}

void GXSetZMode(GXBool compare, GXCompare func, GXBool update)
{
    double v[] = {(double)compare, (double)func, (double)update};
    record("GXSetZMode", 3, v);
    gState.zCompare = compare;
    gState.zFunc = func;
    gState.zUpdate = update;
}

void GXSetCullMode(GXCullMode mode)
{
    double v[] = {(double)mode};
    record("GXSetCullMode", 1, v);
    gState.cullMode = mode;
}

void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color)
{
    double v[] = {(double)type, startZ, endZ, nearZ, farZ, (double)gx::colorWord(color)};
    record("GXSetFog", 6, v);
    gState.fogType = type;
    f32 f[] = {startZ, endZ, nearZ, farZ};
    std::memcpy(gState.fog, f, sizeof f);
    gState.fogColor = color;
}

// The texture offset setting goes to the stream alone; the state keeps just the width.
// GXSetPointSize treats its own offsets the same way.
void GXSetLineWidth(u8 width, u32 texOffsets)
{
    double v[] = {(double)width, (double)texOffsets};
    record("GXSetLineWidth", 2, v);
    gState.lineWidth = width;
}

void GXSetPointSize(u8 size, u32 texOffsets)
{
    double v[] = {(double)size, (double)texOffsets};
    record("GXSetPointSize", 2, v);
    gState.pointSize = size;
}

}  // extern "C"
