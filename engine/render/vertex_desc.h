// Vertex records and the layout descriptions (CVertexDesc) that the
// renderer's primitives, the GX back end and the mesh code share.
//
// A description gives a vertex's size, its attribute flags and, for 22
// attributes in a fixed order, the byte offset (-1: absent) and the storage
// format. The back end tells the descriptions in use apart by identity
// (the k...Desc pointers). Descriptions are initialised data: nothing to set
// up at start.
#pragma once

#include "engine/math/vector.h"

#include <cstdint>

// Transformed vertex (camera space, with its projection), Part of CMini3D's
// point queries.
struct STVertex {
    float x, y, z;
    float invZ;
    uint32_t clipCode;
    float screenX, screenY;
};

// Model-space vertex with a normal.
struct SVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// Coloured, unlit, model-space vertex.
struct SD3DLVertex {
    float x, y, z;
    uint32_t spare;
    uint32_t color;  // 0xAARRGGBB
    uint32_t spare2; // written as 0
    float u, v;
};

// A coloured vertex at a point, its spare words 0.
inline SD3DLVertex makeD3DLVertex(const CVector& p, uint32_t color, float u, float v)
{
    SD3DLVertex out;
    out.x = p.x;
    out.y = p.y;
    out.z = p.z;
    out.spare = 0;
    out.color = color;
    out.spare2 = 0;
    out.u = u;
    out.v = v;
    return out;
}

// Transformed and lit screen-space vertex.
struct SD3DTLVertex {
    float x, y, z;
    float rhw;       // 1 / z
    uint32_t color;  // 0xAARRGGBB
    uint32_t spare;  // 0
    float u, v;
};

// Vertex for bump mapping.
struct SVertexBasis {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    float tx, ty, tz;
    float bx, by, bz;
    float lu, lv;
    uint32_t color;
};

// The software vertex list's record: sixteen 32-bit words.
struct STLVertex {
    uint32_t words[16];
};

struct STexCoord {
    float u, v;
};

static_assert(sizeof(SVertex) == 32, "SVertex is 32 bytes");
static_assert(sizeof(SD3DLVertex) == 32, "SD3DLVertex is 32 bytes");
static_assert(sizeof(SD3DTLVertex) == 32, "SD3DTLVertex is 32 bytes");
static_assert(sizeof(SVertexBasis) == 68, "SVertexBasis is 68 bytes");
static_assert(sizeof(STLVertex) == 64, "STLVertex is 64 bytes");

// Attribute flags of a description.
enum EVertexDescFlag : uint32_t {
    eVertexDesc_Position = 0x1,
    eVertexDesc_ScreenPosition = 0x4,  // x, y, depth, 1/depth
    eVertexDesc_Normal = 0x8,
    eVertexDesc_Tex0 = 0x10,
    eVertexDesc_Tex1 = 0x20,
    eVertexDesc_Tex2 = 0x40,
    eVertexDesc_Basis0 = 0x80,
    eVertexDesc_Lightmap = 0x400,
    eVertexDesc_Color = 0x800,
};

// Storage formats of one attribute.
enum EVertexDescFormat : int32_t {
    eVertexFormat_Float2 = 2,
    eVertexFormat_Float3 = 3,
    eVertexFormat_Float4 = 4,
    eVertexFormat_Half2 = 5,
    eVertexFormat_Color = 9,
    eVertexFormat_PackedDir = 10,  // x, y in 11 bits, z in 10, scaled by 1023 and 511
};

// The attributes of a description, in the order of its cells.
enum EVertexDescAttr {
    eVertexAttr_Position = 0,
    eVertexAttr_Normal,
    eVertexAttr_Tex0, eVertexAttr_Tex1, eVertexAttr_Tex2,
    eVertexAttr_DU0, eVertexAttr_DU1, eVertexAttr_DU2,
    eVertexAttr_DV0, eVertexAttr_DV1, eVertexAttr_DV2,
    eVertexAttr_Color,
    eVertexAttr_Lightmap,
    eVertexAttr_Count = 22  // nine trailing cells are unused
};

struct SVertexDescCell {
    int32_t offset;  // bytes; -1 when absent
    int32_t format;  // EVertexDescFormat
};

class CVertexDesc
{
public:
    int32_t size;   // bytes per vertex
    uint32_t flags; // EVertexDescFlag bits
    int32_t reserved;  // always -1
    SVertexDescCell cells[eVertexAttr_Count];

    bool has(int attr) const { return attr >= 0 && attr < eVertexAttr_Count && cells[attr].offset >= 0; }

    // Attribute writers: each writes at the description's offset in the
    // description's format; an absent attribute or a format the attribute
    // cannot take is not written.
    void setPos(void* vertex, const CVector& p) const;
    void setNormal(void* vertex, const CVector& n) const;
    void setUV(void* vertex, int set, const STexCoord& uv) const;
    void setUVLM(void* vertex, const STexCoord& uv) const;
    void setDU(void* vertex, int set, const CVector& d) const;
    void setDV(void* vertex, int set, const CVector& d) const;
    void setColor(void* vertex, unsigned int argb) const;
};

// A direction packed into one word: components clamped to -1..1, x * 1023
// in bits 0-10, y * 1023 in bits 11-21, z * 511 in bits 22-31.
uint32_t packVertexDirection(const CVector& d);

extern const CVertexDesc* const kSVertexDesc;
extern const CVertexDesc* const kSD3DLVertexDesc;
extern const CVertexDesc* const kSD3DTLVertexDesc;
extern const CVertexDesc* const kSVertexBasisDesc;
extern const CVertexDesc* const kSParticleVertexDesc;

// Does nothing: the descriptions are initialised data.
void initVertexDescs();
