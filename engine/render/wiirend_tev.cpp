// Stage selection, texture-coordinate generators and the TEV program.
//
// GX combines a, b, c, d as d + a (1 - c) + b c, so lerp(x, y, w) is
// (x, y, w, 0), x * y is (0, x, y, 0) and "x + y" is (x, 0, 0, y).
#include "engine/render/wiirend_tev.h"

#include "engine/platform/gtfo.h"
#include "engine/render/wiirend_texture.h"

#include <cstring>
#include <initializer_list>


namespace {

const int kMode41 = 41;
const uint8_t kChan0 = GX_COLOR0A0;
const uint8_t kChan1 = GX_COLOR1A1;

// Stage numbers reach 39, past the width of a 32-bit mask, so the one is widened to 64 bits before
// the shift.
uint64_t bit(int stage)
{
    return uint64_t(1) << stage;
}

// A colour and an alpha input with the konst selections they need.
struct SArg {
    // GX_CC_ and GX_CA_ input selectors. The konst selections below count only when one of these
    // is the KONST input, and chan only when one is a raster input.
    uint8_t color, alpha;
    uint8_t kColorSel = GX_TEV_KCSEL_K0, kAlphaSel = GX_TEV_KASEL_K0_A;
    uint8_t chan = GX_COLOR_NULL;  // the channel it reads, if a raster input
};

// Appends stages to the plan. Each new stage passes the previous colour and alpha through, so
// planProgram has to set only the inputs that differ.
class CTevBuilder
{
public:
    CTevBuilder(STevPlan& plan) : p(plan) {}

    // Reads stageCoord, so planTexGens must have run first. A stage of -1 gives one without
    // texture or coordinate, for pure register arithmetic.
    STevStagePlan& add(int stage, uint8_t chan)
    {
        if (p.tevCount >= kMaxTevStages)
            GTFO("Too many TEV stages!");
        STevStagePlan& s = p.tev[p.tevCount++];
        // Zero stands for GX_TEV_ADD, GX_CS_SCALE_1 and GX_TEVPREV, so a stage adds, does not
        // scale and writes the previous register unless told otherwise.
        std::memset(&s, 0, sizeof s);
        s.coord = stage >= 0 && p.stageCoord[stage] >= 0 ? (uint8_t)p.stageCoord[stage] : (uint8_t)GX_TEXCOORD_NULL;
        s.map = stage >= 0 && stage < kTextureStageCount ? (uint8_t)textureStageMapID[stage] : (uint8_t)GX_TEXMAP_NULL;
        s.chan = chan;
        // With a, b and c at zero the result is d alone, which hands on the previous stage's
        // output.
        color(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
        alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        // The memset left clamping off; only the first bump stage wants it that way.
        s.colorClamp = 1;
        s.kColorSel = GX_TEV_KCSEL_K0;
        s.kAlphaSel = GX_TEV_KASEL_K0_A;
        return s;
    }
    static void color(STevStagePlan& s, uint8_t a, uint8_t b, uint8_t c, uint8_t d)
    {
        const uint8_t in[4] = {a, b, c, d};
        std::memcpy(s.colorIn, in, 4);
    }
    static void alpha(STevStagePlan& s, uint8_t a, uint8_t b, uint8_t c, uint8_t d)
    {
        const uint8_t in[4] = {a, b, c, d};
        std::memcpy(s.alphaIn, in, 4);
    }
    // Takes the konst selection and channel an argument brings.
    static void use(STevStagePlan& s, const SArg& a, bool colour, bool alphaToo)
    {
        // Colour and alpha have separate konst selections, and one is replaced only if that half
        // of the argument reads the constant. Otherwise an unrelated argument would overwrite a
        // selection the stage needs.
        if (colour && a.color == GX_CC_KONST)
            s.kColorSel = a.kColorSel;
        if (alphaToo && a.alpha == GX_CA_KONST)
            s.kAlphaSel = a.kAlphaSel;
        // A TEV stage has a single raster channel for both halves, so an argument that reads no
        // raster input leaves the channel already chosen.
        if (a.chan != GX_COLOR_NULL && ((colour && a.color == GX_CC_RASC) || (alphaToo && a.alpha == GX_CA_RASA)))
            s.chan = a.chan;
    }

private:
    STevPlan& p;
};

// Reduces the desired stages to those the mode, lights and vertex format can support. It needs
// p.prelit set beforehand, and the order matters: later rules remove stages that earlier ones
// admitted, and the summary flags at the end are taken from the final set.
void selectStages(const STevInputs& in, STevPlan& p)
{
    auto desired = [&](int s) { return (in.desired & bit(s)) != 0; };
    for (int s = 0; s < kTextureStageCount; ++s)
        p.textureFrom[s] = s;
    // These three do not depend on the mode, though the rules below can still take 0 and 21 out
    // again.
    for (int s : {0, 12, 21})
        if (desired(s))
            p.used |= bit(s);
    p.gobo = in.mode == 1 || in.mode == 30 || (in.mode == 12 && !p.prelit);
    if (p.gobo) {
        if (desired(35)) {
            p.used |= bit(35);
        } else if (desired(0)) {
            // Without a texture of its own, stage 35 takes over stage 0's. Stage 0 leaves the used
            // set, so the texture is not applied a second time, and textureFrom makes addGen use
            // stage 0's texture size.
            p.used = (p.used & ~bit(0)) | bit(35);
            p.textureFrom[35] = 0;
        }
        if (desired(8))
            p.used |= bit(8);
    } else if (in.mode != 3) {
        if (in.lighting && in.light0Active) {
            for (int s : {6, 20, 23})
                if (desired(s))
                    p.used |= bit(s);
            // The emboss generators shift coordinates along the tangent and binormal, so these
            // stages need vertices that carry them.
            if (in.vertexFlags & eWiiVtx_NBT)
                for (int s : {1, 13})
                    if (desired(s))
                        p.used |= bit(s);
        }
        if (desired(10) && in.glowStrength > 0)
            p.used |= bit(10);
        // Without the flag, vertexSet(f, 1) would name a set that is absent or belongs to another
        // layer.
        if (desired(3) && in.mode == 59 && (in.vertexFlags & eWiiVtx_LightMap))
            p.used |= bit(3);
        // Stage 33 displaces 23 and 13. This comes before the 13 against 23 rule below, so neither
        // of them survives.
        if (desired(33))
            p.used = (p.used | bit(33)) & ~(bit(23) | bit(13));
    }
    if (desired(39))
        p.used |= bit(39);
    // Tested on the used set, not the desired one: a stage 1 refused for lack of NBT data leaves
    // stage 21 in place.
    if (p.isUsed(1))
        p.used &= ~bit(21);
    if (p.isUsed(13))
        p.used &= ~bit(23);

    p.detail = p.isUsed(12) || p.isUsed(20);
    p.specular = p.isUsed(6);
    p.bump = p.isUsed(1);
    const bool hasAlpha = (in.vertexFlags & eWiiVtx_Alpha) != 0;
    // The material's wish holds only if the vertex has alpha and no detail layer is present, since
    // planProgram uses that alpha as a layer weight. Vertex types 1 and 2 override this, so their
    // test must stay last: type 1 with alpha and detail goes to false, then back to true.
    p.useVertexAlpha = in.materialUseVertexAlpha;
    if (p.detail || !hasAlpha)
        p.useVertexAlpha = false;
    if ((in.vertexType == 1 || in.vertexType == 2) && hasAlpha)
        p.useVertexAlpha = true;
    // Decides channel numbering as well: when true, the omni or specular light moves to channel 1
    // (see nextChan).
    p.needRaster = (in.mode != 59 && (in.lighting || p.prelit)) || p.detail;
}

// The vertex's texture sets in order: set 0, the light-map set, the 0x20
// set, the 0x40 set.
uint8_t vertexSet(uint32_t flags, int which)
{
    // Sets are numbered without gaps, so an absent one moves the later ones down. The 0x40 set is
    // GX_TG_TEX3 when the light-map and 0x20 sets are both present, and GX_TG_TEX2 when one is
    // missing. Only earlier sets are counted; the caller checks that the wanted one exists.
    int index = 0;
    if (which >= 1)
        index = 1;
    if (which >= 2 && (flags & eWiiVtx_LightMap))
        ++index;
    if (which >= 3 && (flags & eWiiVtx_Extra1))
        ++index;
    return (uint8_t)(GX_TG_TEX0 + index);
}

// A selector whose set the vertex lacks falls back to set 0, as do selectors 0 and 3.
uint8_t uvChannel(uint32_t flags, int selector)
{
    if (selector == 1 && (flags & eWiiVtx_Extra1))
        return vertexSet(flags, 2);
    if (selector == 2 && (flags & eWiiVtx_Extra2))
        return vertexSet(flags, 3);
    return GX_TG_TEX0;
}

// Returns the index of an identical generator if there is one, else appends. The texture size is
// part of the key because GX scales each generated coordinate to texels for one texture size, so
// maps of different sizes cannot share a coordinate.
int addGen(STevPlan& p, const STevInputs& in, int stage, uint8_t type, uint8_t src, uint8_t mtx)
{
    const int from = stage < kTextureStageCount ? p.textureFrom[stage] : stage;
    const uint16_t w = from < kTextureStageCount ? in.texWidth[from] : 0;
    const uint16_t h = from < kTextureStageCount ? in.texHeight[from] : 0;
    for (int i = 0; i < p.texGenCount; ++i) {
        const STexGenPlan& g = p.texGens[i];
        if (g.type == type && g.src == src && g.mtx == mtx && g.width == w && g.height == h)
            return i;
    }
    // Checked after the search, so a full plan can still hand out a generator it already has.
    if (p.texGenCount >= kMaxTexGens)
        GTFO("Too many tex coord gens!");
    p.texGens[p.texGenCount] = STexGenPlan{type, src, mtx, w, h};
    return p.texGenCount++;
}

// GX texture matrix ids count rows of matrix memory, so neighbouring matrices are GX_TEXMTX_STEP
// apart, not one.
uint8_t texMtx(int n)
{
    return (uint8_t)(GX_TEXMTX0 + GX_TEXMTX_STEP * n);
}

// Gives each used stage a coordinate index in stageCoord, with -1 for none. Runs after
// selectStages, whose set it walks, and before planProgram, whose stages copy the indices.
void planTexGens(const STevInputs& in, STevPlan& p)
{
    for (int& c : p.stageCoord)
        c = -1;
    const uint32_t f = in.vertexFlags;
    // Two-bit selectors at bits 8 and 14. For 0x4100 both come out as 1, so both layers read the
    // 0x20 set if the vertex has it.
    const uint8_t chanA = uvChannel(f, (in.materialUVChannels >> 8) & 3);
    const uint8_t chanB = uvChannel(f, (in.materialUVChannels >> 14) & 3);
    struct SGen {
        int stage;
        uint8_t type, src, mtx;
    };
    // MTX3x4 entries produce a third component that GX divides by, which projects the texture;
    // MTX2x4 entries have no divide. The row order fixes the generator numbers.
    const SGen table[] = {
        {0, GX_TG_MTX2x4, GX_TG_TEX0, texMtx(0)},
        {6, GX_TG_MTX2x4, GX_TG_TEX0, texMtx(0)},
        {12, GX_TG_MTX2x4, chanA, texMtx(0)},
        {20, GX_TG_MTX2x4, chanA, texMtx(0)},
        {21, GX_TG_MTX2x4, chanB, texMtx(0)},
        {23, GX_TG_MTX2x4, chanB, texMtx(0)},
        {3, GX_TG_MTX2x4, vertexSet(f, 1), GX_IDENTITY},
        {10, GX_TG_MTX2x4, GX_TG_TEX0, texMtx(0)},
        {39, GX_TG_MTX2x4, GX_TG_NRM, texMtx(3)},
        {35, GX_TG_MTX3x4, GX_TG_POS, texMtx(1)},
        {8, GX_TG_MTX2x4, GX_TG_POS, texMtx(2)},
        {33, GX_TG_MTX3x4, GX_TG_POS, texMtx(3)},
        {1, GX_TG_MTX2x4, GX_TG_TEX0, texMtx(0)},
        {13, GX_TG_MTX2x4, chanA, texMtx(0)},
    };
    for (const SGen& g : table) {
        if (!p.isUsed(g.stage))
            continue;
        SGen use = g;
        // Only stage 0 switches to the projected position; other stages that read set 0 keep the
        // vertex coordinate.
        if (g.stage == 0 && in.screenSpaceTexCoords)
            use = SGen{0, GX_TG_MTX3x4, GX_TG_POS, texMtx(4)};
        const int coord = addGen(p, in, g.stage, use.type, use.src, use.mtx);
        p.stageCoord[g.stage] = coord;
        // A bump generator takes an already generated coordinate as its source and offsets it by
        // light 0 or light 1, so the plain coordinate must be added first. The shifted one is
        // filed under slot 40 or 41.
        if (g.stage == 1 || g.stage == 13) {
            const uint8_t bumpType = g.stage == 1 ? GX_TG_BUMP0 : GX_TG_BUMP1;
            p.stageCoord[g.stage == 1 ? 40 : 41] =
                addGen(p, in, g.stage, bumpType, (uint8_t)(GX_TG_TEXCOORD0 + coord), GX_IDENTITY);
        }
    }
}

// Emits the stages in a fixed order, passing results through registers: 0 holds the layered base,
// 1 the specular part, 2 the projected light or the bump sum. baseLight and specTerm say where the
// light and specular values currently are, and step 8 joins them.
void planProgram(const STevInputs& in, STevPlan& p)
{
    CTevBuilder b(p);
    const uint32_t f = in.vertexFlags;
    // In these modes a light value of one half means full brightness: 0.5 times the texture,
    // doubled, gives the texture back.
    const bool doubled = in.mode == 59 || in.mode == 60;
    const uint8_t scaleX2 = doubled ? GX_CS_SCALE_2 : GX_CS_SCALE_1;
    const uint8_t omniScale = in.omniScale ? GX_CS_SCALE_2 : GX_CS_SCALE_1;
    // The omni or specular light has the channel after colour 0 when that
    // one is needed.
    const uint8_t nextChan = p.needRaster ? kChan1 : kChan0;
    SArg baseLight{GX_CC_RASC, GX_CA_RASA};
    baseLight.chan = kChan0;
    const SArg konst0{GX_CC_KONST, GX_CA_KONST, GX_TEV_KCSEL_K0, GX_TEV_KASEL_K0_A};
    // TEV alpha has no fixed input for one, so the alpha half gets it through a konst selection.
    const SArg one{GX_CC_ONE, GX_CA_KONST, GX_TEV_KCSEL_1, GX_TEV_KASEL_1};

    // 1. Projected light, or the base light without it.
    if (p.gobo) {
        p.omniChannel = in.mode == 30 || in.omniRadiusPositive;
        SArg light = one;
        if (p.omniChannel) {
            light.color = GX_CC_RASC;
            light.chan = nextChan;
        }
        bool any = false;
        if (p.isUsed(8)) {
            STevStagePlan& s = b.add(8, GX_COLOR_NULL);
            b.color(s, GX_CC_ZERO, GX_CC_TEXC, light.color, GX_CC_ZERO);
            b.use(s, light, true, false);
            s.colorScale = omniScale;
            any = true;
        }
        if (p.isUsed(35)) {
            STevStagePlan& s = b.add(35, GX_COLOR_NULL);
            b.color(s, GX_CC_ZERO, GX_CC_TEXC, any ? (uint8_t)GX_CC_CPREV : light.color, GX_CC_ZERO);
            // If stage 8 ran, the light is already in the previous colour and must not be
            // multiplied in again.
            if (!any)
                b.use(s, light, true, false);
            s.colorScale = omniScale;
            // The layer stages before the diffuse combine overwrite the previous colour, so with a
            // base texture the light waits in register 2.
            s.colorReg = p.isUsed(0) ? GX_TEVREG2 : GX_TEVPREV;
            any = true;
        }
        // Reading register 2 relies on selectStages: in these modes stage 0 stays in use only
        // together with stage 35, which wrote that register.
        baseLight = any ? SArg{p.isUsed(0) ? (uint8_t)GX_CC_C2 : (uint8_t)GX_CC_CPREV, GX_CA_KONST, GX_TEV_KCSEL_K0,
                               GX_TEV_KASEL_1}
                        : SArg{light.color, GX_CA_KONST, light.kColorSel, GX_TEV_KASEL_1, light.chan};
    } else if (!in.lighting && !p.prelit && !p.isUsed(3)) {
        baseLight = konst0;
    } else if (!p.useVertexAlpha) {
        // The colour still comes from the raster channel, but the alpha becomes that of constant
        // 0, SArg's default selection.
        baseLight.alpha = GX_CA_KONST;
    }
    const bool ras0Alpha = (f & eWiiVtx_Alpha) != 0;

    // 2. Detail layer A: its colour, its weight in alpha.
    if (p.isUsed(12)) {
        STevStagePlan& s = b.add(12, kChan0);
        b.color(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        if (ras0Alpha)
            b.alpha(s, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
        else
            b.alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
        // These vertices deliver the weight through raster swap table 1 instead of the plain
        // alpha.
        if (f & eWiiVtx_LightMap)
            s.rasSwap = 1;
    }
    // 3. Base texture into register 0, under the detail.
    if (p.isUsed(0) && (p.isUsed(3) || p.detail)) {
        STevStagePlan& s = b.add(0, kChan0);
        if (p.isUsed(12))
            b.color(s, GX_CC_TEXC, GX_CC_CPREV, GX_CC_APREV, GX_CC_ZERO);
        else
            b.color(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        b.alpha(s, GX_CA_ZERO, GX_CA_TEXA, baseLight.alpha, GX_CA_ZERO);
        // Takes only the alpha half of the light; its colour is multiplied in at step 8.
        b.use(s, baseLight, false, true);
        s.colorReg = s.alphaReg = GX_TEVREG0;
    }
    // The weight of the B layers: the vertex green (swap table 2), the
    // second colour's alpha, or none.
    const bool weightB = (f & eWiiVtx_LightMap) || (f & eWiiVtx_Color1);
    // Call only when weightB is true: without the light-map flag it assumes a second vertex
    // colour.
    auto setWeightB = [&](STevStagePlan& s) {
        if (f & eWiiVtx_LightMap) {
            s.chan = kChan0;
            s.rasSwap = 2;
        } else {
            s.chan = kChan1;
        }
    };
    // 4. Detail layer B over register 0.
    if (p.isUsed(21)) {
        STevStagePlan& s = b.add(21, GX_COLOR_NULL);
        b.color(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        if (weightB) {
            b.alpha(s, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
            setWeightB(s);
        } else {
            b.alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
        }
        // The weight is itself a product of texture and raster alpha, so it has to be finished in
        // one stage before this one can blend with it.
        STevStagePlan& m = b.add(-1, GX_COLOR_NULL);
        b.color(m, GX_CC_C0, GX_CC_CPREV, GX_CC_APREV, GX_CC_ZERO);
        // Sets register 0's alpha to 1 in place of the base alpha from step 3. Step 8 copies that
        // register, so a surface with this layer comes out with alpha 1.
        b.alpha(m, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        m.kAlphaSel = GX_TEV_KASEL_1;
        m.colorReg = m.alphaReg = GX_TEVREG0;
    }
    // 5. Specular layers into register 1.
    bool specReg = false;
    if (p.isUsed(20)) {
        STevStagePlan& s = b.add(20, GX_COLOR_NULL);
        b.color(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        if (ras0Alpha && p.isUsed(6)) {
            STevStagePlan& m = b.add(6, kChan0);
            // Blends from stage 20's map to stage 6's by the vertex weight.
            b.color(m, GX_CC_CPREV, GX_CC_TEXC, GX_CC_RASA, GX_CC_ZERO);
            m.rasSwap = (f & eWiiVtx_LightMap) ? 1 : 0;
            m.colorReg = GX_TEVREG1;
        } else if (p.isUsed(6)) {
            STevStagePlan& m = b.add(6, GX_COLOR_NULL);
            b.color(m, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
            m.colorReg = GX_TEVREG1;
        } else {
            s.colorReg = GX_TEVREG1;
        }
        specReg = true;
    }
    if (p.isUsed(23)) {
        STevStagePlan& s = b.add(23, GX_COLOR_NULL);
        // Blending needs both a weight and something already in register 1; lacking either, this
        // map simply fills the register.
        if (weightB && specReg) {
            b.color(s, GX_CC_C1, GX_CC_TEXC, GX_CC_RASA, GX_CC_ZERO);
            setWeightB(s);
        } else {
            b.color(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        }
        s.colorReg = GX_TEVREG1;
        specReg = true;
    }
    // 6. Specular light.
    uint8_t specTerm = GX_CC_ZERO;
    if (p.specular || specReg) {
        p.specularChannel = true;
        // If register 1 already holds the layered maps, no texture is needed here; otherwise stage
        // 6's map is sampled directly.
        STevStagePlan& s = b.add(specReg ? -1 : 6, nextChan);
        b.color(s, GX_CC_ZERO, specReg ? (uint8_t)GX_CC_C1 : (uint8_t)GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
        // The specular term ends up doubled once either way: here, or by scaleX2 in the diffuse
        // combine that adds it in doubled modes.
        s.colorScale = doubled ? GX_CS_SCALE_1 : GX_CS_SCALE_2;
        s.colorReg = GX_TEVREG1;
        specTerm = GX_CC_C1;
    }
    if (p.bump)
        p.specularChannel = true;
    // 7. Additive omni pass: channel 1 less the minimum light level.
    if (in.mode == 3) {
        p.omniChannel = in.omniRadiusPositive;
        p.usesKonst1 = true;
        STevStagePlan& s = b.add(-1, kChan1);
        // With GX_TEV_SUB this is d minus the rest, then scaled: light 0.5 less a constant of 0.2
        // gives 0.3, or 0.6 with the omni scale. Clamping turns a negative difference into 0.
        b.color(s, GX_CC_KONST, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
        s.colorOp = GX_TEV_SUB;
        s.kColorSel = GX_TEV_KCSEL_K1;
        s.colorScale = omniScale;
        baseLight.color = GX_CC_CPREV;
        // The light is now in the previous colour, so later use() calls must not assign a raster
        // channel for it.
        baseLight.chan = GX_COLOR_NULL;
    }
    // 8. The diffuse combine.
    if (p.isUsed(3)) {
        STevStagePlan& s = b.add(3, GX_COLOR_NULL);
        // The light map stands in for baseLight here.
        b.color(s, GX_CC_ZERO, GX_CC_TEXC, GX_CC_C0, specTerm);
        b.alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
        s.colorScale = scaleX2;
    } else if (p.detail) {
        STevStagePlan& s = b.add(-1, GX_COLOR_NULL);
        b.color(s, GX_CC_ZERO, GX_CC_C0, baseLight.color, specTerm);
        b.alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
        b.use(s, baseLight, true, false);
        s.colorScale = scaleX2;
    } else if (p.isUsed(0)) {
        STevStagePlan& s = b.add(0, GX_COLOR_NULL);
        if (in.mode == 12) {
            // A lerp from vertex colour to texture. With constant 0's alpha at 0.25, the result is
            // 0.75 vertex colour and 0.25 texture.
            b.color(s, GX_CC_RASC, GX_CC_TEXC, p.prelit ? (uint8_t)GX_CC_RASA : (uint8_t)GX_CC_KONST, specTerm);
            s.chan = kChan0;
            s.kColorSel = GX_TEV_KCSEL_K0_A;
            b.alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
            s.kAlphaSel = GX_TEV_KASEL_1;
        } else {
            b.color(s, GX_CC_ZERO, GX_CC_TEXC, baseLight.color, specTerm);
            b.alpha(s, GX_CA_ZERO, GX_CA_TEXA, baseLight.alpha, GX_CA_ZERO);
            b.use(s, baseLight, true, true);
            s.colorScale = scaleX2;
        }
    }
    // 9. Emboss bump: brighten by the map, then take the map at the shifted
    // coordinate away.
    if (p.bump) {
        STevStagePlan& s = b.add(1, GX_COLOR_NULL);
        b.color(s, GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_CPREV);
        // The sum can exceed 1 and must survive until the subtraction: colour 0.8 with map 0.6
        // gives 1.28. Less 0.8 times a shifted sample of 0.4, it ends at 0.96.
        s.colorClamp = 0;
        // Kept out of the previous register because the next stage still needs the unbumped colour
        // there.
        s.colorReg = GX_TEVREG2;
        STevStagePlan& m = b.add(1, GX_COLOR_NULL);
        // add() assigned the plain coordinate; the second sample of the same map needs the shifted
        // one.
        m.coord = (uint8_t)p.stageCoord[40];
        b.color(m, GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_C2);
        m.colorOp = GX_TEV_SUB;
    }
    // 10-12. Additive layers.
    if (p.isUsed(10)) {
        // Must be read before add(), which raises the count. Without an earlier stage the previous
        // colour holds nothing from this program, so a constant input replaces it.
        const bool earlier = p.tevCount > 0;
        p.usesKonst3 = true;
        STevStagePlan& s = b.add(10, GX_COLOR_NULL);
        b.color(s, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, earlier ? (uint8_t)GX_CC_CPREV : (uint8_t)GX_CC_ONE);
        s.kColorSel = GX_TEV_KCSEL_K3;
    }
    if (p.isUsed(39)) {
        const bool earlier = p.tevCount > 0;
        STevStagePlan& s = b.add(39, GX_COLOR_NULL);
        b.color(s, GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, earlier ? (uint8_t)GX_CC_CPREV : (uint8_t)GX_CC_ZERO);
    }
    if (p.isUsed(33)) {
        STevStagePlan& s = b.add(33, GX_COLOR_NULL);
        // The constant is K0, the selection add() leaves in place.
        b.color(s, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV);
    }
    // 13. Nothing textured: the light and the specular term.
    if (p.tevCount == 0) {
        STevStagePlan& s = b.add(-1, GX_COLOR_NULL);
        b.color(s, baseLight.color, GX_CC_ZERO, GX_CC_ZERO, specTerm);
        b.alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, baseLight.alpha);
        b.use(s, baseLight, true, true);
    }
}

}  // namespace

bool isPrelit(int mode, uint32_t vertexFlags)
{
    if (mode == 59 || mode == 60)
        return true;
    // With normals present this mode counts as not prelit even if the vertices carry colours.
    if (mode == kMode41 && (vertexFlags & eWiiVtx_Normal))
        return false;
    return (vertexFlags & (eWiiVtx_Color | eWiiVtx_LightMap)) != 0;
}

// Rebuilds the plan from nothing, so no counts or flags carry over from a previous one. prelit
// comes first because selectStages reads it. Nothing is sent to GX here, but the stages copy
// textureStageMapID, so a plan goes stale when that table changes.
void planTev(const STevInputs& in, STevPlan& plan)
{
    plan = STevPlan();
    plan.prelit = isPrelit(in.mode, in.vertexFlags);
    selectStages(in, plan);
    planTexGens(in, plan);
    planProgram(in, plan);
}

// Plan indices become GX ids directly, so the coordinate numbers stored in the stages match the
// generators sent here.
void sendTevPlan(const STevPlan& p)
{
    for (int i = 0; i < p.texGenCount; ++i) {
        const STexGenPlan& g = p.texGens[i];
        GXSetTexCoordGen((GXTexCoordID)i, g.type, g.src, g.mtx);
    }
    GXSetNumTexGens((u8)p.texGenCount);
    for (int i = 0; i < p.tevCount; ++i) {
        const STevStagePlan& s = p.tev[i];
        const GXTevStageID id = (GXTevStageID)i;
        GXSetTevOrder(id, (GXTexCoordID)s.coord, (GXTexMapID)s.map, (GXChannelID)s.chan);
        GXSetTevColorIn(id, s.colorIn[0], s.colorIn[1], s.colorIn[2], s.colorIn[3]);
        GXSetTevAlphaIn(id, s.alphaIn[0], s.alphaIn[1], s.alphaIn[2], s.alphaIn[3]);
        GXSetTevColorOp(id, s.colorOp, GX_TB_ZERO, s.colorScale, s.colorClamp, s.colorReg);
        GXSetTevAlphaOp(id, s.alphaOp, GX_TB_ZERO, s.alphaScale, GX_TRUE, s.alphaReg);
        GXSetTevKColorSel(id, s.kColorSel);
        GXSetTevKAlphaSel(id, s.kAlphaSel);
        // Only the raster swap table varies; textures stay on table 0.
        GXSetTevSwapMode(id, s.rasSwap, 0);
    }
    GXSetNumTevStages((u8)p.tevCount);
}
