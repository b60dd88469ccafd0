// The rasteriser's GX registers, set from the stream's call records by name.
// Every argument is checked before it indexes anything: a saved stream may
// hold any number.
#include "sdk/gx/rast/rast_state.h"

#include <cmath>
#include <cstring>

namespace {

// A call argument as an unsigned register value; NaN, negatives and huge
// values become 0xFFFFFFFF, which every range check refuses.
u32 arg(const GXControlCall& call, u32 i)
{
    // A missing argument reads as 0, which passes most range checks, so handlers that must tell
    // "absent" from "zero" test argCount themselves.
    if (i >= call.argCount)
        return 0;
    double v = call.args[i];
    // The test is negated because any comparison with NaN is false, so NaN falls into this branch
    // together with negatives. It has to precede the cast, since converting an out-of-range double
    // to u32 is undefined. In-range fractions truncate: 3.9 gives 3, while -0.5 is refused.
    if (!(v >= 0.0) || v > 4294967295.0)
        return 0xFFFFFFFFu;
    return (u32)v;
}

// Signed counterpart of arg. It has no marker for bad input: NaN and out-of-range values become 0,
// so a caller cannot tell them from a real zero.
s32 sarg(const GXControlCall& call, u32 i)
{
    if (i >= call.argCount)
        return 0;
    double v = call.args[i];
    if (!(v >= -2147483648.0 && v <= 2147483647.0))
        return 0;
    return (s32)v;
}

// Float counterpart of arg whose result is finite: NaN becomes 0, and infinities or doubles too
// large for f32 are pulled to plus or minus 3.0e38, just inside the f32 range. Handlers can store
// the result without a further check.
f32 farg(const GXControlCall& call, u32 i)
{
    if (i >= call.argCount)
        return 0.0f;
    double v = call.args[i];
    if (std::isnan(v))
        return 0.0f;
    if (v > 3.0e38)
        return 3.0e38f;
    if (v < -3.0e38)
        return -3.0e38f;
    return (f32)v;
}

// Writes a 3x4 identity starting at the given row; the loop condition cuts it short at the end of
// the matrix memory.
void identityRows(SRastState& s, u32 row)
{
    for (u32 r = 0; r < 3 && row + r < kRastMatrixRows; ++r)
        for (u32 c = 0; c < 4; ++c)
            s.matrix[row + r][c] = r == c ? 1.0f : 0.0f;
}

// Matrix rows id .. id + rows - 1 from the call's first rows x 4 arguments.
void loadRows(SRastState& s, const GXControlCall& call, u32 rows)
{
    // The id follows the matrix elements, so it is argument 12 for three rows and 8 for two. The
    // exact count test below rejects a call of the other shape, whose id would otherwise be taken
    // from the wrong place. The limit is subtracted from the constant rather than added to id,
    // because id may be 0xFFFFFFFF and id + rows would wrap to a small number.
    u32 id = arg(call, rows * 4);
    if (call.argCount != rows * 4 + 1 || id > kRastMatrixRows - rows)
        return;
    for (u32 r = 0; r < rows; ++r)
        for (u32 c = 0; c < 4; ++c)
            s.matrix[id + r][c] = farg(call, r * 4 + c);
}

// GXSetTevOp's presets: stage 0 reads the rasterised colour, later stages
// the previous stage's result.
void applyTevMode(SRastState& s, u32 stage, u32 mode)
{
    // The stage is not checked here; the caller must pass one below GX_MAX_TEVSTAGE.
    SRastTevStage& t = s.tev[stage];
    const u32 rasC = stage == 0 ? GX_CC_RASC : GX_CC_CPREV;
    const u32 rasA = stage == 0 ? GX_CA_RASA : GX_CA_APREV;
    // The four inputs a, b, c, d combine as d + (1 - c) * a + c * b. With a, b and c zero the
    // stage passes d through, so the defaults already are GX_PASSCLR and each case changes just
    // what differs.
    u32 c[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, rasC};
    u32 a[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, rasA};
    switch (mode) {
    case GX_MODULATE:
        // a and d are zero, leaving b * c: texture times rasterised or previous colour.
        c[1] = GX_CC_TEXC, c[2] = rasC, c[3] = GX_CC_ZERO;
        a[1] = GX_CA_TEXA, a[2] = rasA, a[3] = GX_CA_ZERO;
        break;
    case GX_DECAL:
        // Texture alpha mixes from the incoming colour to the texture colour: alpha 0 keeps the
        // former, full alpha gives the latter. The alpha inputs stay at the pass-through defaults.
        c[0] = rasC, c[1] = GX_CC_TEXC, c[2] = GX_CC_TEXA, c[3] = GX_CC_ZERO;
        break;
    case GX_BLEND:
        // Each texture colour channel mixes the incoming colour towards one, while alpha is
        // multiplied as in GX_MODULATE.
        c[0] = rasC, c[1] = GX_CC_ONE, c[2] = GX_CC_TEXC, c[3] = GX_CC_ZERO;
        a[1] = GX_CA_TEXA, a[2] = rasA, a[3] = GX_CA_ZERO;
        break;
    case GX_REPLACE:
        c[3] = GX_CC_TEXC;
        a[3] = GX_CA_TEXA;
        break;
    // An unknown mode, including the 0xFFFFFFFF that arg gives for bad input, also ends here and
    // passes the colour through.
    default:  // GX_PASSCLR
        break;
    }
    std::memcpy(t.colorIn, c, sizeof c);
    std::memcpy(t.alphaIn, a, sizeof a);
    // Operation, bias, scale, clamp and output register, in the same order in which tevOp stores
    // arguments 1 to 5.
    const u32 op[5] = {GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV};
    std::memcpy(t.colorOp, op, sizeof op);
    std::memcpy(t.alphaOp, op, sizeof op);
}

// GXChannelID to the register slots it sets: colour 0/1, alpha 0/1.
bool channelSlots(u32 chan, u32& first, u32& count)
{
    // A count of 3 is a span to be walked in steps of two, not three slots: first 1 with count 3
    // means slots 1 and 3. On false, first and count are left unset and must not be read.
    switch (chan) {
    case GX_COLOR0: first = 0, count = 1; return true;
    case GX_COLOR1: first = 1, count = 1; return true;
    case GX_ALPHA0: first = 2, count = 1; return true;
    case GX_ALPHA1: first = 3, count = 1; return true;
    case GX_COLOR0A0: first = 0, count = 3; return true;  // slots 0 and 2
    case GX_COLOR1A1: first = 1, count = 3; return true;  // slots 1 and 3
    default: return false;
    }
}

// Stores one value in the slots of a channel id; a combined id such as GX_COLOR0A0 writes both the
// colour and the alpha slot, and an unknown id changes nothing.
void setChannelWord(u32* table, u32 chan, u32 value)
{
    u32 first, count;
    if (!channelSlots(chan, first, count))
        return;
    table[first] = value;
    if (count == 3)
        table[first + 2] = value;
}

typedef void (*Handler)(SRastState& s, const GXControlCall& c);

void hInit(SRastState& s, const GXControlCall&) { rastResetState(s); }
void hProjection(SRastState& s, const GXControlCall& c)
{
    // Too few arguments keep the old matrix, where farg would have filled the gaps with zeros.
    if (c.argCount < 16)
        return;
    for (u32 i = 0; i < 16; ++i)
        s.projection[i / 4][i % 4] = farg(c, i);
    // The type is not recorded; an orthographic matrix has (0, 0, 0, 1) last.
    s.projectionType = s.projection[3][3] == 1.0f ? GX_ORTHOGRAPHIC : GX_PERSPECTIVE;
}
void hPosMtx(SRastState& s, const GXControlCall& c) { loadRows(s, c, 3); }
void hNrmMtx(SRastState& s, const GXControlCall& c)
{
    // The call carries a 3x4 matrix and then the id, 13 arguments in all. Only the 3x3 part is
    // kept: the source index steps by 4, so row 1 reads arguments 4 to 6 and skips 7.
    u32 id = arg(c, 12);
    if (c.argCount != 13 || id > kRastMatrixRows - 3)
        return;
    for (u32 r = 0; r < 3; ++r)
        for (u32 k = 0; k < 3; ++k)
            s.normalMatrix[id + r][k] = farg(c, r * 4 + k);
}
// Nine arguments are a 2x4 matrix plus its id; any other count is tried as 3x4, and loadRows drops
// it unless it is exactly 13. Texture matrices go into the same row memory as position matrices.
void hTexMtx(SRastState& s, const GXControlCall& c) { loadRows(s, c, c.argCount == 9 ? 2 : 3); }
void hCurrentMtx(SRastState& s, const GXControlCall& c)
{
    u32 id = arg(c, 0);
    // The id is a row number, and three rows from it must exist. A bad id leaves the current
    // matrix selected.
    if (id <= kRastMatrixRows - 3)
        s.currentMtx = id;
}
void hViewport(SRastState& s, const GXControlCall& c)
{
    for (u32 i = 0; i < 6; ++i)
        s.viewport[i] = farg(c, i);
}
void hScissor(SRastState& s, const GXControlCall& c)
{
    // Clamping also catches arg's 0xFFFFFFFF, so a bad argument becomes 4096 and the stored value
    // stays in 0 to 4096.
    for (u32 i = 0; i < 4; ++i)
        s.scissor[i] = arg(c, i) > 4096 ? 4096 : arg(c, i);
}
void hScissorOffset(SRastState& s, const GXControlCall& c)
{
    for (u32 i = 0; i < 2; ++i) {
        s32 v = sarg(c, i);
        // Bounded both ways, so later sums with scissor values stay small; bad input has already
        // become 0, meaning no offset.
        s.scissorOffset[i] = v < -4096 ? -4096 : v > 4096 ? 4096 : v;
    }
}
void hClipMode(SRastState& s, const GXControlCall& c) { s.clipMode = arg(c, 0); }
void hCopyClear(SRastState& s, const GXControlCall& c)
{
    s.copyClear = arg(c, 0);
    // Depth is kept to 24 bits, so a bad argument turns into 0x00FFFFFF.
    s.copyClearZ = arg(c, 1) & 0x00FFFFFFu;
}
// Copy rectangles and sizes are 16-bit fields.
void shorts(const GXControlCall& c, u32* out, u32 count)
{
    // Masking wraps instead of clamping: 65537 becomes 1, and a bad argument becomes 65535.
    for (u32 i = 0; i < count; ++i)
        out[i] = arg(c, i) & 0xFFFF;
}
void hDispCopySrc(SRastState& s, const GXControlCall& c) { shorts(c, s.dispCopySrc, 4); }
void hDispCopyDst(SRastState& s, const GXControlCall& c) { shorts(c, s.dispCopyDst, 2); }
void hDispCopyYScale(SRastState& s, const GXControlCall& c)
{
    f32 v = farg(c, 0);
    // Outside 1 to 4 the scale falls back to 1, which includes a missing or NaN argument, as farg
    // turns both into 0.
    s.dispCopyYScale = v >= 1.0f && v <= 4.0f ? v : 1.0f;
}
void hPixelFmt(SRastState& s, const GXControlCall& c)
{
    s.pixelFormat = arg(c, 0) <= GX_PF_Z24 ? arg(c, 0) : GX_PF_RGB8_Z24;
    s.zFormat = arg(c, 1) <= GX_ZC_FAR ? arg(c, 1) : GX_ZC_LINEAR;
}
void hDispCopyGamma(SRastState& s, const GXControlCall& c)
{
    s.dispCopyGamma = arg(c, 0) <= 2 ? arg(c, 0) : 0;
}
// The coefficients are 6-bit fields; a filter without them is off.
void hCopyFilter(SRastState& s, const GXControlCall& c)
{
    // Coefficients are arguments 4 to 10, hence the minimum of 11. When the filter is off the loop
    // does not run and the old coefficients stay in place, so copyVFilter must be consulted before
    // vfilter is used.
    s.copyVFilter = arg(c, 2) != 0 && c.argCount >= 11;
    for (u32 i = 0; s.copyVFilter && i < 7; ++i)
        s.vfilter[i] = arg(c, 4 + i) & 63;
}
void hDither(SRastState& s, const GXControlCall& c) { s.dither = arg(c, 0) != 0; }
void hColorUpdate(SRastState& s, const GXControlCall& c) { s.colorUpdate = arg(c, 0) != 0; }
void hAlphaUpdate(SRastState& s, const GXControlCall& c) { s.alphaUpdate = arg(c, 0) != 0; }
void hTexCopySrc(SRastState& s, const GXControlCall& c) { shorts(c, s.texCopySrc, 4); }
void hTexCopyDst(SRastState& s, const GXControlCall& c)
{
    shorts(c, s.texCopyDst, 2);
    s.texCopyFormat = arg(c, 2);
    s.texCopyHalve = arg(c, 3) != 0;
}
// Too large a count is cut to the maximum, here and for the texture generators, whereas a bad TEV
// stage count falls back to 1.
void hNumChans(SRastState& s, const GXControlCall& c) { s.numChans = arg(c, 0) <= 2 ? arg(c, 0) : 2; }
void hNumTexGens(SRastState& s, const GXControlCall& c)
{
    s.numTexGens = arg(c, 0) <= GX_MAX_TEXCOORD ? arg(c, 0) : GX_MAX_TEXCOORD;
}
void hTexCoordGen(SRastState& s, const GXControlCall& c)
{
    u32 dst = arg(c, 0);
    if (dst >= GX_MAX_TEXCOORD)
        return;
    s.texGen[dst][0] = arg(c, 1);
    s.texGen[dst][1] = arg(c, 2);
    s.texGen[dst][2] = arg(c, 3);
}
void hNumTevStages(SRastState& s, const GXControlCall& c)
{
    u32 n = arg(c, 0);
    s.numTevStages = n >= 1 && n <= GX_MAX_TEVSTAGE ? n : 1;
}
void hTevOp(SRastState& s, const GXControlCall& c)
{
    // This check is what lets applyTevMode index the stage directly.
    if (arg(c, 0) < GX_MAX_TEVSTAGE)
        applyTevMode(s, arg(c, 0), arg(c, 1));
}
void hTevOrder(SRastState& s, const GXControlCall& c)
{
    u32 stage = arg(c, 0);
    if (stage >= GX_MAX_TEVSTAGE)
        return;
    s.tev[stage].coord = arg(c, 1);
    s.tev[stage].map = arg(c, 2);
    s.tev[stage].color = arg(c, 3);
}
void tevInputs(SRastState& s, const GXControlCall& c, bool alpha)
{
    u32 stage = arg(c, 0);
    // The ZERO selector is the highest of its list, and the alpha list is shorter than the colour
    // list, so each needs its own limit.
    u32 limit = alpha ? (u32)GX_CA_ZERO : (u32)GX_CC_ZERO;
    if (stage >= GX_MAX_TEVSTAGE)
        return;
    // All four inputs are checked before the first is written, so a bad call leaves the stage as
    // it was rather than half changed.
    for (u32 i = 0; i < 4; ++i)
        if (arg(c, 1 + i) > limit)
            return;
    for (u32 i = 0; i < 4; ++i)
        (alpha ? s.tev[stage].alphaIn : s.tev[stage].colorIn)[i] = arg(c, 1 + i);
}
void hTevColorIn(SRastState& s, const GXControlCall& c) { tevInputs(s, c, false); }
void hTevAlphaIn(SRastState& s, const GXControlCall& c) { tevInputs(s, c, true); }
void tevOp(SRastState& s, const GXControlCall& c, bool alpha)
{
    u32 stage = arg(c, 0);
    u32 op = arg(c, 1);
    // The operation codes have a gap between GX_TEV_SUB and the first compare operation, so a
    // single upper limit would let undefined codes through.
    bool knownOp = op <= GX_TEV_SUB || (op >= GX_TEV_COMP_R8_GT && op <= GX_TEV_COMP_RGB8_EQ);
    if (stage >= GX_MAX_TEVSTAGE || !knownOp || arg(c, 5) >= GX_MAX_TEVREG || arg(c, 2) > GX_TB_SUBHALF ||
        arg(c, 3) > GX_CS_DIVIDE_2)
        return;
    // Stored as operation, bias, scale, clamp, output register; the clamp argument is kept as
    // given.
    u32* out = alpha ? s.tev[stage].alphaOp : s.tev[stage].colorOp;
    for (u32 i = 0; i < 5; ++i)
        out[i] = arg(c, 1 + i);
}
void hTevColorOp(SRastState& s, const GXControlCall& c) { tevOp(s, c, false); }
void hTevAlphaOp(SRastState& s, const GXControlCall& c) { tevOp(s, c, true); }
void hTevColor(SRastState& s, const GXControlCall& c)
{
    u32 reg = arg(c, 0), rgba = arg(c, 1);
    if (reg >= GX_MAX_TEVREG)
        return;
    // Red sits in the top byte and alpha in the lowest: 0x11223344 is stored as 0x11, 0x22, 0x33,
    // 0x44.
    for (u32 i = 0; i < 4; ++i)
        s.tevReg[reg][i] = (rgba >> (24 - 8 * i)) & 0xFF;
}
void hTevKColor(SRastState& s, const GXControlCall& c)
{
    if (arg(c, 0) < GX_MAX_KCOLOR)
        s.kColor[arg(c, 0)] = arg(c, 1);
}
void hKColorSel(SRastState& s, const GXControlCall& c)
{
    if (arg(c, 0) < GX_MAX_TEVSTAGE && arg(c, 1) <= 0x1F)
        s.tev[arg(c, 0)].kColorSel = arg(c, 1);
}
void hKAlphaSel(SRastState& s, const GXControlCall& c)
{
    if (arg(c, 0) < GX_MAX_TEVSTAGE && arg(c, 1) <= 0x1F)
        s.tev[arg(c, 0)].kAlphaSel = arg(c, 1);
}
void hSwapMode(SRastState& s, const GXControlCall& c)
{
    u32 stage = arg(c, 0);
    if (stage < GX_MAX_TEVSTAGE && arg(c, 1) < GX_MAX_TEVSWAP && arg(c, 2) < GX_MAX_TEVSWAP) {
        s.tev[stage].rasSwap = arg(c, 1);
        s.tev[stage].texSwap = arg(c, 2);
    }
}
void hSwapTable(SRastState& s, const GXControlCall& c)
{
    u32 table = arg(c, 0);
    if (table >= GX_MAX_TEVSWAP)
        return;
    // Each entry names one of four colour channels; the whole row is checked first so that a table
    // is replaced completely or not at all.
    for (u32 i = 0; i < 4; ++i)
        if (arg(c, 1 + i) > 3)
            return;
    for (u32 i = 0; i < 4; ++i)
        s.swapTable[table][i] = arg(c, 1 + i);
}
void hAlphaCompare(SRastState& s, const GXControlCall& c)
{
    if (arg(c, 0) > GX_ALWAYS || arg(c, 3) > GX_ALWAYS || arg(c, 2) > GX_AOP_XNOR)
        return;
    // The arguments are compare, reference, operator, compare, reference. The references at 1 and
    // 4 are cut to 8 bits; the others were range-checked above and pass through the full mask
    // unchanged.
    for (u32 i = 0; i < 5; ++i)
        s.alphaCompare[i] = arg(c, i) & (i == 1 || i == 4 ? 0xFF : 0xFFFFFFFFu);
}
void hZCompLoc(SRastState& s, const GXControlCall& c) { s.zBeforeTexture = arg(c, 0) != 0; }
void hChanCtrl(SRastState& s, const GXControlCall& c)
{
    u32 first, count;
    if (!channelSlots(arg(c, 0), first, count))
        return;
    // Steps of two match the span from channelSlots: GX_COLOR0A0 gives slots 0 and 2, GX_COLOR0
    // gives slot 0 alone.
    for (u32 slot = first; slot < first + count; slot += 2)
        for (u32 i = 0; i < 6; ++i)
            s.chanCtrl[slot][i] = arg(c, 1 + i);
}
void hChanAmb(SRastState& s, const GXControlCall& c) { setChannelWord(s.chanAmb, arg(c, 0), arg(c, 1)); }
void hChanMat(SRastState& s, const GXControlCall& c) { setChannelWord(s.chanMat, arg(c, 0), arg(c, 1)); }
void hLoadLight(SRastState& s, const GXControlCall& c)
{
    u32 id = arg(c, 1);
    // The layout is a flag, the light id, the colour, three position values, three direction
    // values and six attenuation values, 15 in all. A zero flag drops the call and the light keeps
    // its old values.
    if (c.argCount < 15 || arg(c, 0) == 0)
        return;
    for (u32 n = 0; n < GX_MAX_LIGHT; ++n) {
        // Light ids are single bits, so id 4 selects light 2. Zero or a combination of bits
        // matches no light and nothing is stored.
        if (id != (1u << n))
            continue;
        SRastLight& l = s.lights[n];
        l.color = arg(c, 2);
        for (u32 i = 0; i < 3; ++i) {
            l.pos[i] = farg(c, 3 + i);
            l.dir[i] = farg(c, 6 + i);
        }
        for (u32 i = 0; i < 6; ++i)
            l.attn[i] = farg(c, 9 + i);
    }
}
void hBlendMode(SRastState& s, const GXControlCall& c)
{
    // All four values are tested before any is stored, so blend mode, factors and logic operation
    // change together.
    if (arg(c, 0) > GX_BM_SUBTRACT || arg(c, 1) > GX_BL_INVDSTALPHA || arg(c, 2) > GX_BL_INVDSTALPHA ||
        arg(c, 3) > 15)
        return;
    s.blendMode = arg(c, 0);
    s.blendSrc = arg(c, 1);
    s.blendDst = arg(c, 2);
    s.logicOp = arg(c, 3);
}
void hZMode(SRastState& s, const GXControlCall& c)
{
    // An unknown compare function rejects the whole call, including the enable and update flags.
    if (arg(c, 1) > GX_ALWAYS)
        return;
    s.zCompare = arg(c, 0) != 0;
    s.zFunc = arg(c, 1);
    s.zUpdate = arg(c, 2) != 0;
}
void hCullMode(SRastState& s, const GXControlCall& c)
{
    if (arg(c, 0) <= GX_CULL_ALL)
        s.cullMode = arg(c, 0);
}
void hFog(SRastState& s, const GXControlCall& c)
{
    s.fogType = arg(c, 0);
    for (u32 i = 0; i < 4; ++i)
        s.fog[i] = farg(c, 1 + i);
    s.fogColor = arg(c, 5);
}
void hLineWidth(SRastState& s, const GXControlCall& c) { s.lineWidth = arg(c, 0) & 0xFF; }
void hPointSize(SRastState& s, const GXControlCall& c) { s.pointSize = arg(c, 0) & 0xFF; }

struct SHandlerEntry {
    const char* name;
    Handler fn;
};

// Searched from the top by exact name, and the first match wins. Handlers may be shared:
// GXSetViewportJitter uses hViewport, which reads just the first six arguments. A handler added
// above takes effect only once it is listed here.
const SHandlerEntry kHandlers[] = {
    {"GXInit", hInit},
    {"GXSetProjection", hProjection},
    {"GXLoadPosMtxImm", hPosMtx},
    {"GXLoadNrmMtxImm", hNrmMtx},
    {"GXLoadTexMtxImm", hTexMtx},
    {"GXSetCurrentMtx", hCurrentMtx},
    {"GXSetViewport", hViewport},
    {"GXSetViewportJitter", hViewport},
    {"GXSetScissor", hScissor},
    {"GXSetScissorBoxOffset", hScissorOffset},
    {"GXSetClipMode", hClipMode},
    {"GXSetCopyClear", hCopyClear},
    {"GXSetDispCopySrc", hDispCopySrc},
    {"GXSetDispCopyDst", hDispCopyDst},
    {"GXSetDispCopyYScale", hDispCopyYScale},
    {"GXSetDispCopyGamma", hDispCopyGamma},
    {"GXSetCopyFilter", hCopyFilter},
    {"GXSetPixelFmt", hPixelFmt},
    {"GXSetDither", hDither},
    {"GXSetColorUpdate", hColorUpdate},
    {"GXSetAlphaUpdate", hAlphaUpdate},
    {"GXSetTexCopySrc", hTexCopySrc},
    {"GXSetTexCopyDst", hTexCopyDst},
    {"GXSetNumChans", hNumChans},
    {"GXSetNumTexGens", hNumTexGens},
    {"GXSetTexCoordGen", hTexCoordGen},
    {"GXSetNumTevStages", hNumTevStages},
    {"GXSetTevOp", hTevOp},
    {"GXSetTevOrder", hTevOrder},
    {"GXSetTevColorIn", hTevColorIn},
    {"GXSetTevAlphaIn", hTevAlphaIn},
    {"GXSetTevColorOp", hTevColorOp},
    {"GXSetTevAlphaOp", hTevAlphaOp},
    {"GXSetTevColor", hTevColor},
    {"GXSetTevKColor", hTevKColor},
    {"GXSetTevKColorSel", hKColorSel},
    {"GXSetTevKAlphaSel", hKAlphaSel},
    {"GXSetTevSwapMode", hSwapMode},
    {"GXSetTevSwapModeTable", hSwapTable},
    {"GXSetAlphaCompare", hAlphaCompare},
    {"GXSetZCompLoc", hZCompLoc},
    {"GXSetChanCtrl", hChanCtrl},
    {"GXSetChanAmbColor", hChanAmb},
    {"GXSetChanMatColor", hChanMat},
    {"GXLoadLightObjImm", hLoadLight},
    {"GXSetBlendMode", hBlendMode},
    {"GXSetZMode", hZMode},
    {"GXSetCullMode", hCullMode},
    {"GXSetFog", hFog},
    {"GXSetLineWidth", hLineWidth},
    {"GXSetPointSize", hPointSize},
};

// Call names are few and their texts live as long as the stream: the
// handler is looked up once per name pointer.
struct SHandlerCache {
    // Keyed by address, not by text: memory reused for another name at the same address would
    // still return the old handler. Entries start null, which marks a free slot.
    const char* names[256] = {};
    Handler fns[256] = {};
};
SHandlerCache gHandlerCache;

Handler findHandler(const char* name)
{
    // A null name has to stop here, since strcmp below cannot take one.
    if (!name)
        return nullptr;
    // Each name maps to one of 256 slots. Two names sharing a slot replace one another, which
    // costs a new search but gives the right handler, because the full pointer is compared.
    u32 slot = (u32)((reinterpret_cast<uintptr_t>(name) >> 3) * 2654435761u) & 255;
    if (gHandlerCache.names[slot] == name)
        return gHandlerCache.fns[slot];
    Handler fn = nullptr;
    for (const SHandlerEntry& e : kHandlers)
        if (std::strcmp(e.name, name) == 0) {
            fn = e.fn;
            break;
        }
    // A failed search is stored too, with a null handler, so repeated calls of an unhandled name
    // skip the table scan.
    gHandlerCache.names[slot] = name;
    gHandlerCache.fns[slot] = fn;
    return fn;
}

}  // namespace

void rastResetState(SRastState& s)
{
    // Value-initialisation supplies the header's defaults; the lines after it overwrite what needs
    // other values, so it must stay first.
    s = SRastState();
    std::memset(s.projection, 0, sizeof s.projection);
    s.projection[0][0] = s.projection[1][1] = s.projection[3][3] = 1.0f;
    s.projection[2][2] = -1.0f;
    s.projectionType = GX_ORTHOGRAPHIC;
    std::memset(s.matrix, 0, sizeof s.matrix);
    std::memset(s.normalMatrix, 0, sizeof s.normalMatrix);
    // A matrix takes three rows, so identities start at rows 0, 3, 6 and so on. Rows left over at
    // the end that cannot hold a whole matrix stay zero.
    for (u32 row = 0; row + 3 <= kRastMatrixRows; row += 3)
        identityRows(s, row);
    for (u32 row = 0; row + 3 <= kRastMatrixRows; row += 3)
        for (u32 r = 0; r < 3; ++r)
            s.normalMatrix[row + r][r] = 1.0f;
    std::memset(s.chanCtrl, 0, sizeof s.chanCtrl);
    for (u32 i = 0; i < 4; ++i) {
        s.chanAmb[i] = 0x000000FFu;
        s.chanMat[i] = 0xFFFFFFFFu;
    }
    std::memset(s.texGen, 0, sizeof s.texGen);
    for (u32 i = 0; i < GX_MAX_TEXCOORD; ++i) {
        s.texGen[i][0] = GX_TG_MTX2x4;
        // Coordinate i is generated from texture coordinate i, which relies on the GX_TG_TEX
        // values being consecutive.
        s.texGen[i][1] = GX_TG_TEX0 + i;
        s.texGen[i][2] = GX_IDENTITY;
    }
    std::memset(s.tevReg, 0, sizeof s.tevReg);
    // Index 3 is alpha, as hTevColor unpacks it, so the registers start as opaque black.
    for (u32 i = 0; i < GX_MAX_TEVREG; ++i)
        s.tevReg[i][3] = 255;
    for (u32 i = 0; i < GX_MAX_KCOLOR; ++i)
        s.kColor[i] = 0xFFFFFFFFu;
    for (u32 t = 0; t < GX_MAX_TEVSWAP; ++t)
        for (u32 c = 0; c < 4; ++c)
            s.swapTable[t][c] = c;
}

// Applies one recorded call to the state. True means that the name has a handler, not that the
// state changed: a handler may still refuse the arguments and return quietly. Calls must be
// applied in stream order, as each one overwrites what earlier ones set.
bool rastApplyCall(SRastState& state, const GXControlCall& call)
{
    Handler fn = findHandler(call.name);
    if (!fn)
        return false;
    fn(state, call);
    return true;
}
