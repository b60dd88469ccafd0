// GX back end: the vertex attribute formats and vertex descriptors.
//
// Formats 0 to 6 are fixed at set-up; format 7 is rebuilt for each render
// packet that brings its own fraction bits. Vertex types 0 to 2 (the
// immediate primitives) send one of three stored descriptor lists; type 3
// (a render packet) builds its descriptor from the packet header.
#include "engine/render/rendpkt.h"
#include "engine/render/wiirend_internal.h"

namespace {

// Tells GX how vertices are laid out, in two parts: formats give the number type and scale of each
// attribute, descriptors say which attributes are present and whether they are inline or indexed.
// setupVertexDescs writes the fixed formats once; setVertexType then runs before drawing and sends
// a descriptor only when it differs from the one remembered in sLast. For render packets, the
// descriptor and format 7 must number the texture sets in the same order.
struct SFormat {
    u8 posType, posFrac;
    u8 nrmType, nrmFrac;
    u8 clr0Count, clr0Type;
    u8 clr1Type;
    u8 texType, texFrac;
};

// The row number is the GX format number. The fraction gives the bits after the binary point: a
// 16-bit position of 384 with 7 bits is 3.0, a normal byte of 64 with 6 bits is 1.0, and a texture
// coordinate of 1024 with 10 bits is 1.0.
const SFormat kFormats[7] = {
    {GX_F32, 0, GX_F32, 0, GX_CLR_RGBA, GX_RGBA8, GX_RGBA8, GX_F32, 0},
    {GX_S16, 7, GX_S8, 6, GX_CLR_RGB, GX_RGB565, GX_RGBA4, GX_S16, 10},
    {GX_S16, 7, GX_S8, 6, GX_CLR_RGBA, GX_RGBA8, GX_RGBA4, GX_S16, 10},
    {GX_S16, 5, GX_S8, 6, GX_CLR_RGB, GX_RGB565, GX_RGBA4, GX_S16, 10},
    {GX_S16, 3, GX_S8, 6, GX_CLR_RGB, GX_RGB565, GX_RGBA4, GX_S16, 10},
    {GX_S16, 3, GX_S8, 6, GX_CLR_RGBA, GX_RGBA8, GX_RGBA4, GX_S16, 10},
    {GX_F32, 0, GX_F32, 0, GX_CLR_RGBA, GX_RGBA4, GX_RGBA4, GX_S16, 10},
};

struct SDescEntry {
    GXAttr attr;
    GXAttrType type;
};

// Descriptor lists of vertex types 0 to 2 (all attributes direct).
const SDescEntry kDescType0[] = {{GX_VA_POS, GX_DIRECT}, {GX_VA_NRM, GX_DIRECT}, {GX_VA_TEX0, GX_DIRECT}};
const SDescEntry kDescType1[] = {{GX_VA_POS, GX_DIRECT}, {GX_VA_CLR0, GX_DIRECT}, {GX_VA_TEX0, GX_DIRECT}};
const SDescEntry kDescType2[] = {
    {GX_VA_POS, GX_DIRECT}, {GX_VA_NRM, GX_DIRECT}, {GX_VA_CLR0, GX_DIRECT}, {GX_VA_TEX0, GX_DIRECT}};

struct SDescList {
    const SDescEntry* entries;
    int count;
};
const SDescList vtxDescList[3] = {{kDescType0, 3}, {kDescType1, 3}, {kDescType2, 4}};

// The descriptor GX was last given. The starting values match no real vertex type, so the first
// call after a reset always sends one.
struct SLastVertexType {
    int vertexType = -1;
    int attrType = -1;
    uint32_t vertexFlags = 0xFFFFFFFF;
    int directSkeletalPosNormMode = -1;
} sLast;

void setTexFormats(GXVtxFmt fmt, u8 type, u8 frac)
{
    for (int t = 0; t < 8; ++t)
        GXSetVtxAttrFmt(fmt, (GXAttr)(GX_VA_TEX0 + t), GX_TEX_ST, (GXCompType)type, frac);
}

// A fraction byte of 255 means floats.
void setFracFormat(GXAttr attr, GXCompCnt count, u8 frac)
{
    if (frac == 255)
        GXSetVtxAttrFmt(GX_VTXFMT7, attr, count, GX_F32, 0);
    else
        GXSetVtxAttrFmt(GX_VTXFMT7, attr, count, GX_S16, frac);
}

void buildFormat7(const SGCPacketHeader& h)
{
    const uint32_t f = h.vertexFlags();
    setFracFormat(GX_VA_POS, GX_POS_XYZ, h.positionFrac());
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_NRM, (f & eWiiVtx_NBT) ? GX_NRM_NBT : GX_NRM_XYZ, GX_S8, 6);
    const bool colour = (f & eWiiVtx_Color) != 0;
    const bool alpha = (f & eWiiVtx_Alpha) != 0;
    // Colour with alpha takes four bytes. Colour alone, or alpha beside a light map, takes a
    // two-byte RGB565 value.
    if (colour && alpha)
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    else if (colour || ((f & eWiiVtx_LightMap) && alpha))
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGB, GX_RGB565, 0);
    else
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA4, 0);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR1, GX_CLR_RGBA, GX_RGBA4, 0);
    // Texture sets in vertex order: set 0, light map, 0x20, 0x40.
    int set = 0;
    // Set 0 is always present; each later set takes the next free number. With a light map and
    // 0x40 but not 0x20, the light map is set 1 and 0x40 is set 2.
    setFracFormat(GX_VA_TEX0, GX_TEX_ST, h.tex0Frac());
    ++set;
    if (f & eWiiVtx_LightMap)
        setFracFormat((GXAttr)(GX_VA_TEX0 + set++), GX_TEX_ST, h.lightMapFrac());
    if (f & eWiiVtx_Extra1)
        setFracFormat((GXAttr)(GX_VA_TEX0 + set++), GX_TEX_ST, h.extra1Frac());
    if (f & eWiiVtx_Extra2)
        setFracFormat((GXAttr)(GX_VA_TEX0 + set++), GX_TEX_ST, h.extra2Frac());
}

}  // namespace

void setupVertexDescs()
{
    for (int n = 0; n < 7; ++n) {
        const SFormat& f = kFormats[n];
        const GXVtxFmt fmt = (GXVtxFmt)n;
        GXSetVtxAttrFmt(fmt, GX_VA_POS, GX_POS_XYZ, (GXCompType)f.posType, f.posFrac);
        GXSetVtxAttrFmt(fmt, GX_VA_NRM, GX_NRM_XYZ, (GXCompType)f.nrmType, f.nrmFrac);
        GXSetVtxAttrFmt(fmt, GX_VA_CLR0, (GXCompCnt)f.clr0Count, (GXCompType)f.clr0Type, 0);
        GXSetVtxAttrFmt(fmt, GX_VA_CLR1, GX_CLR_RGBA, (GXCompType)f.clr1Type, 0);
        setTexFormats(fmt, f.texType, f.texFrac);
    }
    // Makes the next setVertexType send its descriptor even if the type has not changed.
    forgetVertexType();
}

void forgetVertexType()
{
    sLast = SLastVertexType();
}

void setVertexType(int type, const SGCPacketHeader* header)
{
    const bool force = getForceStateChanges();
    SWiiRenderStates& s = gWiiStates;
    if (type >= 0 && type < eWiiVertex_Packet) {
        if (type != sLast.vertexType || force) {
            GXClearVtxDesc();
            const SDescList& list = vtxDescList[type];
            for (int i = 0; i < list.count; ++i)
                GXSetVtxDesc(list.entries[i].attr, list.entries[i].type);
            sLast.vertexType = type;
            sLast.attrType = -1;
        }
        return;
    }
    // An unknown type, or a packet without its header, leaves both GX and the pending
    // directSkeletalPosNormMode flag untouched.
    if (type != eWiiVertex_Packet || !header)
        return;
    // One-byte and two-byte indices look attributes up in arrays; any other size means the values
    // stand in the vertex stream itself.
    const GXAttrType attrType =
        header->indexSize() == 1 ? GX_INDEX8 : (header->indexSize() == 2 ? GX_INDEX16 : GX_DIRECT);
    const uint32_t f = header->vertexFlags();
    const int direct = s.directSkeletalPosNormMode ? 1 : 0;
    const int format = header->vertexFormat();
    const bool same = type == sLast.vertexType && attrType == sLast.attrType && f == sLast.vertexFlags &&
                      direct == sLast.directSkeletalPosNormMode;
    // Formats 6 and 7 send the descriptor again even when nothing compared here has changed.
    if (!same || format == 6 || format == 7 || force) {
        GXClearVtxDesc();
        // In this mode only position and normal are inline; colours and texture coordinates keep
        // the packet's own index size.
        const GXAttrType posType = direct ? GX_DIRECT : attrType;
        GXSetVtxDesc(GX_VA_POS, posType);
        // GX takes either a plain normal or a normal with its tangent vectors, never both.
        GXSetVtxDesc((f & eWiiVtx_NBT) ? GX_VA_NBT : GX_VA_NRM, posType);
        // Both kinds of colour data travel in CLR0. The second colour is described after colour or
        // plain alpha, but not when alpha comes with a light map and no colour.
        if (f & eWiiVtx_Color) {
            GXSetVtxDesc(GX_VA_CLR0, attrType);
            if (f & eWiiVtx_Color1)
                GXSetVtxDesc(GX_VA_CLR1, attrType);
        } else if ((f & eWiiVtx_Alpha) && (f & eWiiVtx_LightMap)) {
            GXSetVtxDesc(GX_VA_CLR0, attrType);
        } else if (f & eWiiVtx_Alpha) {
            GXSetVtxDesc(GX_VA_CLR0, attrType);
            if (f & eWiiVtx_Color1)
                GXSetVtxDesc(GX_VA_CLR1, attrType);
        }
        // Numbers the sets exactly as buildFormat7 does; if one order changes, the other must
        // follow, or a set would be read with another set's scale.
        int set = 0;
        GXSetVtxDesc((GXAttr)(GX_VA_TEX0 + set++), attrType);
        if (f & eWiiVtx_LightMap)
            GXSetVtxDesc((GXAttr)(GX_VA_TEX0 + set++), attrType);
        if (f & eWiiVtx_Extra1)
            GXSetVtxDesc((GXAttr)(GX_VA_TEX0 + set++), attrType);
        if (f & eWiiVtx_Extra2)
            GXSetVtxDesc((GXAttr)(GX_VA_TEX0 + set++), attrType);
        sLast.vertexType = type;
        sLast.attrType = attrType;
        sLast.vertexFlags = f;
        sLast.directSkeletalPosNormMode = direct;
    }
    // The flag holds for one packet, so the caller has to set it again before each packet that
    // needs it. Immediate vertex types return earlier and leave it set.
    s.directSkeletalPosNormMode = false;
    // Rebuilt on each such packet, even when the descriptor was kept, because the fraction bits
    // are not part of the comparison with sLast.
    if (format == 7)
        buildFormat7(*header);
}
