// Quad builders: batch four-cornered quads into the renderer's temporary
// vertex buffer (CMini3D::tempVertexBuffer, 128 KB) and send them with one
// CMini3D::quadList call per batch.
//
// A builder hands out the corners of the quad being built: corner i lives
// at vertex count + 3 - i, so corners written 3, 2, 1, 0 are sent in that
// order. end() closes the quad; a batch is drawn when it reaches the
// builder's limit (or at once with another mode), and allDone() draws what
// is left. A builder destroyed with vertices still waiting is a programming
// fault and stops the program ("CQuadBuilder - Data left").
//
// The temporary buffer is shared: one builder at a time, main thread only.
#pragma once

#include "engine/render/vertex_desc.h"

// How end() closes a quad.
enum EQuadBuilderEnd {
    eQuadEnd_Batch = 0,  // keep the quad; draw when the batch is full
    eQuadEnd_Flush = 1,  // keep the quad and draw the batch now
    eQuadEnd_Drop = 2,   // forget the quad's corners; draw the batch now
};

// Bytes of the renderer's temporary vertex buffer.
constexpr int kQuadBuilderBufferBytes = 131072;

class CQuadBuilderBase
{
public:
    CQuadBuilderBase(const CVertexDesc* desc, int vertexSize, int limit);
    // Fatal "CQuadBuilder - Data left" when vertices are still waiting.
    ~CQuadBuilderBase();

    void end(int mode = eQuadEnd_Batch);
    // Draws the waiting vertices, if any.
    void allDone();

    int getCount() const { return count; }
    int getLimit() const { return limit; }
    const CVertexDesc* getDesc() const { return desc; }

protected:
    // The address of corner i (0..3) of the quad being built.
    void* cornerAddress(int i) const
    {
        return static_cast<char*>(buffer) + (count + 3 - i) * vertexSize;
    }

private:
    void flush();

    void* buffer;
    const CVertexDesc* desc;
    int vertexSize;
    int limit;
    int count;

    CQuadBuilderBase(const CQuadBuilderBase&) = delete;
    CQuadBuilderBase& operator=(const CQuadBuilderBase&) = delete;
};

// Lit, coloured vertices (SD3DLVertex); 4092 vertices a batch.
class CQuadBuilder3 : public CQuadBuilderBase
{
public:
    static constexpr int kLimit = 4092;
    CQuadBuilder3();
    SD3DLVertex& corner(int i) const { return *static_cast<SD3DLVertex*>(cornerAddress(i)); }
    // One corner: position, colour and texture coordinates.
    void set(int i, const CVector& p, uint32_t colour, float u, float v) const
    {
        corner(i) = makeD3DLVertex(p, colour, u, v);
    }
};

// Vertices with a normal and tangents (SVertexBasis); 1923 a batch.
class CBumpQuadBuilder3 : public CQuadBuilderBase
{
public:
    static constexpr int kLimit = 1923;
    CBumpQuadBuilder3();
    SVertexBasis& corner(int i) const { return *static_cast<SVertexBasis*>(cornerAddress(i)); }
    void set(int i, const CVector& p, uint32_t colour, float u, float v, const CVector& normal,
             const CVector& uTangent, const CVector& vTangent) const;
};

// Vertices of any description, written through its setters; the batch is
// the buffer's size over the vertex size, less one quad.
class CGenericQuadBuilder3 : public CQuadBuilderBase
{
public:
    explicit CGenericQuadBuilder3(const CVertexDesc* desc);
    void* corner(int i) const { return cornerAddress(i); }
};
