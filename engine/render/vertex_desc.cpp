/*
 * Defines five fixed vertex layouts and writes single attributes into raw vertex memory through
 * them. A chained builder fills each layout's cells, one per attribute, and the layouts are
 * published as pointers. A setter picks its attribute's cell, whose offset and format decide where
 * and how the value is stored, so one call can serve records of different shapes. The setters
 * change nothing but the vertex, and the caller must supply memory for at least one whole vertex.
 */
#include "engine/render/vertex_desc.h"

#include "engine/math/half_float.h"

#include <cstring>

namespace {

// The negative offset is what marks a cell as absent; the format beside it is then not looked at.
const SVertexDescCell kAbsent = {-1, 0};

// Builds a description from its present cells; the others are absent.
struct SDescBuilder {
    // The finished description. Each definition below copies it out of the temporary builder at
    // the end of its chain.
    CVertexDesc d;
    SDescBuilder(int32_t size, uint32_t flags)
    {
        d.size = size;
        d.flags = flags;
        d.reserved = -1;
        // Every cell has to start absent: a zeroed cell would have offset 0 and pass for an
        // attribute at the start of the vertex.
        for (SVertexDescCell& c : d.cells)
            c = kAbsent;
    }
    // Returns the builder so that calls chain. The index is not checked, so attr must be below
    // eVertexAttr_Count.
    SDescBuilder& cell(int attr, int32_t offset, int32_t format)
    {
        d.cells[attr] = SVertexDescCell{offset, format};
        return *this;
    }
};

// The flags are written by hand and must agree with the cells: 0x19 is position 0x1, normal 0x8
// and first texture coordinate 0x10. Offsets follow SVertex: 12 bytes of position, 12 of normal,
// then u and v at 24.
const CVertexDesc sSVertexDesc = SDescBuilder(32, 0x19)
                                     .cell(eVertexAttr_Position, 0, eVertexFormat_Float3)
                                     .cell(eVertexAttr_Normal, 12, eVertexFormat_Float3)
                                     .cell(eVertexAttr_Tex0, 24, eVertexFormat_Float2)
                                     .d;
// The words at 12 and 20 are SD3DLVertex's spares and have no cell, so the setters leave them
// alone.
const CVertexDesc sSD3DLVertexDesc = SDescBuilder(32, 0x811)
                                         .cell(eVertexAttr_Position, 0, eVertexFormat_Float3)
                                         .cell(eVertexAttr_Tex0, 24, eVertexFormat_Float2)
                                         .cell(eVertexAttr_Color, 16, eVertexFormat_Color)
                                         .d;
// Flag 0x4 replaces 0x1 here, but the data still sits in the Position cell, as four floats with
// rhw last.
const CVertexDesc sSD3DTLVertexDesc = SDescBuilder(32, 0x814)
                                          .cell(eVertexAttr_Position, 0, eVertexFormat_Float4)
                                          .cell(eVertexAttr_Tex0, 24, eVertexFormat_Float2)
                                          .cell(eVertexAttr_Color, 16, eVertexFormat_Color)
                                          .d;
// The lightmap pair at 56 comes before the colour at 64, as in SVertexBasis; the order of the
// calls here has no effect on the layout.
const CVertexDesc sSVertexBasisDesc = SDescBuilder(68, 0xC99)
                                          .cell(eVertexAttr_Position, 0, eVertexFormat_Float3)
                                          .cell(eVertexAttr_Normal, 12, eVertexFormat_Float3)
                                          .cell(eVertexAttr_Tex0, 24, eVertexFormat_Float2)
                                          .cell(eVertexAttr_DU0, 32, eVertexFormat_Float3)
                                          .cell(eVertexAttr_DV0, 44, eVertexFormat_Float3)
                                          .cell(eVertexAttr_Color, 64, eVertexFormat_Color)
                                          .cell(eVertexAttr_Lightmap, 56, eVertexFormat_Float2)
                                          .d;
// Extends the basis layout by two texture coordinate pairs, 16 bytes, which moves all that follows
// them: 68 + 16 = 84.
const CVertexDesc sSParticleVertexDesc = SDescBuilder(84, 0xCF9)
                                             .cell(eVertexAttr_Position, 0, eVertexFormat_Float3)
                                             .cell(eVertexAttr_Normal, 12, eVertexFormat_Float3)
                                             .cell(eVertexAttr_Tex0, 24, eVertexFormat_Float2)
                                             .cell(eVertexAttr_Tex1, 32, eVertexFormat_Float2)
                                             .cell(eVertexAttr_Tex2, 40, eVertexFormat_Float2)
                                             .cell(eVertexAttr_DU0, 48, eVertexFormat_Float3)
                                             .cell(eVertexAttr_DV0, 60, eVertexFormat_Float3)
                                             .cell(eVertexAttr_Color, 80, eVertexFormat_Color)
                                             .cell(eVertexAttr_Lightmap, 72, eVertexFormat_Float2)
                                             .d;

// The caller must have ruled out an absent cell, since an offset of -1 would point before the
// vertex.
uint8_t* at(void* vertex, const SVertexDescCell& c)
{
    return static_cast<uint8_t*>(vertex) + c.offset;
}

// Stores three floats or one packed word. The bytes go through memcpy, so the destination needs no
// particular alignment or type.
void writeDirection(void* vertex, const SVertexDescCell& c, const CVector& d)
{
    if (c.offset < 0)
        return;
    if (c.format == eVertexFormat_Float3) {
        float f[3] = {d.x, d.y, d.z};
        std::memcpy(at(vertex, c), f, sizeof f);
    } else if (c.format == eVertexFormat_PackedDir) {
        uint32_t w = packVertexDirection(d);
        std::memcpy(at(vertex, c), &w, 4);
    }
}

void writeCoord(void* vertex, const SVertexDescCell& c, const STexCoord& uv)
{
    if (c.offset < 0)
        return;
    if (c.format == eVertexFormat_Float2) {
        float f[2] = {uv.u, uv.v};
        std::memcpy(at(vertex, c), f, sizeof f);
    } else if (c.format == eVertexFormat_Half2) {
        uint16_t h[2] = {floatToHalf(uv.u), floatToHalf(uv.v)};
        std::memcpy(at(vertex, c), h, sizeof h);
    }
}

float clampUnit(float v)
{
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

}  // namespace

// Users compare these addresses to recognise a layout, so a copy of a description would not match.
// The extern declarations in the header give these constants external linkage.
const CVertexDesc* const kSVertexDesc = &sSVertexDesc;
const CVertexDesc* const kSD3DLVertexDesc = &sSD3DLVertexDesc;
const CVertexDesc* const kSD3DTLVertexDesc = &sSD3DTLVertexDesc;
const CVertexDesc* const kSVertexBasisDesc = &sSVertexBasisDesc;
const CVertexDesc* const kSParticleVertexDesc = &sSParticleVertexDesc;

void initVertexDescs()
{
}

// The scales are the largest positive values of signed 11-bit and 10-bit fields. The masks stop a
// negative number's sign bits from spilling into the next field: (1, 0, -1) gives 0x3FF, 0 and
// 0x201, packed as 0x804003FF.
uint32_t packVertexDirection(const CVector& d)
{
    // Truncated two's complement fields.
    int32_t x = (int32_t)(clampUnit(d.x) * 1023.0f);
    int32_t y = (int32_t)(clampUnit(d.y) * 1023.0f);
    int32_t z = (int32_t)(clampUnit(d.z) * 511.0f);
    return ((uint32_t)x & 0x7FF) | (((uint32_t)y & 0x7FF) << 11) | (((uint32_t)z & 0x3FF) << 22);
}

void CVertexDesc::setPos(void* vertex, const CVector& p) const
{
    const SVertexDescCell& c = cells[eVertexAttr_Position];
    if (c.offset < 0 || (c.format != eVertexFormat_Float3 && c.format != eVertexFormat_Float4))
        return;
    // A Float4 position also gets only x, y and z; its fourth float keeps what the caller put
    // there.
    float f[3] = {p.x, p.y, p.z};
    std::memcpy(at(vertex, c), f, sizeof f);
}

void CVertexDesc::setNormal(void* vertex, const CVector& n) const
{
    writeDirection(vertex, cells[eVertexAttr_Normal], n);
}

void CVertexDesc::setUV(void* vertex, int set, const STexCoord& uv) const
{
    // Sets 0 to 2 rely on the three texture cells being consecutive in EVertexDescAttr. Another
    // set number is ignored.
    if (set >= 0 && set < 3)
        writeCoord(vertex, cells[eVertexAttr_Tex0 + set], uv);
}

void CVertexDesc::setUVLM(void* vertex, const STexCoord& uv) const
{
    writeCoord(vertex, cells[eVertexAttr_Lightmap], uv);
}

void CVertexDesc::setDU(void* vertex, int set, const CVector& d) const
{
    if (set >= 0 && set < 3)
        writeDirection(vertex, cells[eVertexAttr_DU0 + set], d);
}

void CVertexDesc::setDV(void* vertex, int set, const CVector& d) const
{
    if (set >= 0 && set < 3)
        writeDirection(vertex, cells[eVertexAttr_DV0 + set], d);
}

void CVertexDesc::setColor(void* vertex, unsigned int argb) const
{
    const SVertexDescCell& c = cells[eVertexAttr_Color];
    if (c.offset < 0 || c.format != eVertexFormat_Color)
        return;
    // The word is stored as it is, with no reordering of channels.
    uint32_t w = argb;
    std::memcpy(at(vertex, c), &w, 4);
}
