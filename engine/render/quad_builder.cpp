// Quad builders over the renderer's temporary vertex buffer.
#include "engine/render/quad_builder.h"

#include "engine/platform/gtfo.h"
#include "engine/render/mini3d.h"

// Packs quads into the shared temporary buffer and tracks only how many vertices are waiting.
// Corners are written in place just past that count, end() moves the count on by four, and flush()
// hands the batch to CMini3D::quadList and starts again at the buffer's beginning. A user closes
// each quad with end() and calls allDone() before the builder is destroyed.
static_assert(kQuadBuilderBufferBytes == CMini3D::kTempVertexBufferSize, "the builders fill the whole buffer");

CQuadBuilderBase::CQuadBuilderBase(const CVertexDesc* d, int size, int l)
    : buffer(CMini3D::tempVertexBuffer), desc(d), vertexSize(size), limit(l), count(0)
{
    // A limit that leaves no room for the last quad would write past the
    // buffer: keep every batch inside it, on a whole quad.
    const int most = kQuadBuilderBufferBytes / (size > 0 ? size : 1) - 4;
    if (limit > most)
        limit = most;
    if (!buffer)
        GTFO("CQuadBuilder - no vertex buffer");
}

CQuadBuilderBase::~CQuadBuilderBase()
{
    if (count)
        GTFO("CQuadBuilder - Data left");
}

void CQuadBuilderBase::flush()
{
    if (count > 0)
        CMini3D::quadList(desc, buffer, count);
    count = 0;
}

void CQuadBuilderBase::end(int mode)
{
    if (mode != eQuadEnd_Drop)
        count += 4;
    // The count moves in fours, so a limit of 1923 is first met at 1924 vertices. The four
    // vertices of room kept back by the constructor absorb that overshoot.
    if (mode != eQuadEnd_Batch || count >= limit)
        flush();
}

void CQuadBuilderBase::allDone()
{
    flush();
}

CQuadBuilder3::CQuadBuilder3() : CQuadBuilderBase(kSD3DLVertexDesc, int(sizeof(SD3DLVertex)), kLimit) {}

CBumpQuadBuilder3::CBumpQuadBuilder3() : CQuadBuilderBase(kSVertexBasisDesc, int(sizeof(SVertexBasis)), kLimit) {}

void CBumpQuadBuilder3::set(int i, const CVector& p, uint32_t colour, float u, float v, const CVector& n,
                            const CVector& t, const CVector& b) const
{
    SVertexBasis& out = corner(i);
    out.x = p.x, out.y = p.y, out.z = p.z;
    out.nx = n.x, out.ny = n.y, out.nz = n.z;
    out.u = u, out.v = v;
    out.tx = t.x, out.ty = t.y, out.tz = t.z;
    out.bx = b.x, out.by = b.y, out.bz = b.z;
    // No parameter supplies these two, and the buffer still holds earlier batches, so they are
    // cleared here.
    out.lu = 0, out.lv = 0;
    out.color = colour;
}

CGenericQuadBuilder3::CGenericQuadBuilder3(const CVertexDesc* d)
    : CQuadBuilderBase(d, d->size, kQuadBuilderBufferBytes / (d->size > 0 ? d->size : 1) - 4)
{
}
