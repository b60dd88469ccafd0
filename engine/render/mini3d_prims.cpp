// CMini3D: primitives, 2D drawing, the 2D depth counter and the bone
// palette.
//
// Every primitive counts its statistics, sends the current matrix when it
// changed, builds the combined polygon flags and hands the vertices to its
// render API slot. Without an active back end the model-space triangle
// lists stop with a fatal report (there is no software renderer) and the
// other primitives draw nothing.
#include "engine/render/mini3d.h"

#include "engine/core/heap.h"
#include "engine/entity/actorbase.h"
#include "engine/math/xform.h"
#include "engine/platform/gtfo.h"
#include "engine/render/renderapi.h"

#include <cstring>

// Feeds triangles, quads, lines, boxes and sprites to the render API slots, and fills the bone
// palette. The list calls go through primitiveStart, which must run before gPolyFlag is read.
// Single lines and boxes build their vertices in the shared tempVertexBuffer, draw nothing when it
// is missing, and pass through lineList or quadList. Their 2D forms take depth from a counter that
// falls with each draw, so later ones lie nearer. Their colour travels in the vertices, which is
// why these are filled before the constant colour turns white.
float CMini3D::z2d = 3.0f;
// Entry k belongs to palette slot k, not to bone k. Each bone is three rows of four, with the
// translation in the last column, and only the first boneCount entries are current.
float CMini3D::theBoneList[kMaxBones][3][4];
int CMini3D::boneCount = 0;
int CMini3D::boneCacheID = 0;

namespace {

const int kVertexListBytes = 640;
const int kVertexListAlign = 64;

bool active()
{
    return APImode != 0;
}

// The software path: the vertex list exists, but nothing rasterises it.
void softwarePolyList(int count)
{
    // Allocated on first use and kept for later calls.
    if (!CMini3D::vertexListAlloc) {
        CMini3D::vertexListAlloc = ourMemAlign2(kVertexListAlign, kVertexListBytes);
        if (!CMini3D::vertexListAlloc)
            GTFO("CMini3D::allocVertexList - Out of memory!");
        CMini3D::vertexList = static_cast<STLVertex*>(CMini3D::vertexListAlloc);
    }
    // Checked first so that an oversized list gets the more precise report.
    if (count > CMini3D::kSoftwareVertices)
        GTFO("CMini3D::polyList - Too many verticies : %d", count);
    GTFO("CMini3D::polyList - No software rendering available");
}

// The white-opaque draw of a 2D or 3D line or box in the constant colour:
// the vertices carry the colour, so the constant colour is white meanwhile.
struct SWhiteConstantColor {
    // The colour in force before the draw, put back by the destructor.
    float a, r, g, b;
    SWhiteConstantColor()
    {
        // The old colour has to be read before setARGB replaces it.
        CMini3D::getARGB(&a, &r, &g, &b);
        CMini3D::selectWhiteTexture();
        CMini3D::setDefaultMaterialStates();
        CMini3D::setARGB(1.0f, 1.0f, 1.0f, 1.0f);
    }
    ~SWhiteConstantColor() { CMini3D::setARGB(a, r, g, b); }
};

SD3DTLVertex screenVertex(float x, float y, float z, unsigned int colour)
{
    SD3DTLVertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    // Needs a non-zero z. The 2D callers pass the result of getNext2DZ, which does not fall below
    // nearClip.
    v.rhw = 1.0f / z;
    v.color = colour;
    v.spare = 0;
    v.u = v.v = 0.5f;
    return v;
}

}  // namespace

void CMini3D::primitiveStart(int vertices, int polygons)
{
    stats.vertices += vertices;
    stats.drawCalls += 1;
    stats.polygons += polygons;
    // The matrix goes out before the vertices, because the slot draws with whatever matrix was
    // sent last.
    loadMatrix();
    setupFlags();
}

void CMini3D::polyList(const SVertex* v, int count, const unsigned short* indices, int tris)
{
    primitiveStart(count, tris);
    if (!active()) {
        softwarePolyList(count);
        return;
    }
    if (pAPIDLLpolyListV)
        pAPIDLLpolyListV(v, count, indices, tris, gPolyFlag);
}

void CMini3D::polyList(const SD3DLVertex* v, int count, const unsigned short* indices, int tris)
{
    primitiveStart(count, tris);
    if (!active()) {
        softwarePolyList(count);
        return;
    }
    if (pAPIDLLpolyListD3DL)
        pAPIDLLpolyListD3DL(v, count, indices, tris, gPolyFlag);
}

// These vertices are already in screen space, so the missing back end is reported directly,
// without setting up the software vertex list.
void CMini3D::polyList(const SD3DTLVertex* v, int count, const unsigned short* indices, int tris)
{
    primitiveStart(count, tris);
    if (!active())
        GTFO("CMini3D::polyList - No software rendering available");
    if (pAPIDLLpolyListD3DTL)
        pAPIDLLpolyListD3DTL(v, count, indices, tris, gPolyFlag);
}

// Without a back end or a filled slot this list is counted but draws nothing, and does not stop
// the program.
void CMini3D::polyList(const SVertexBasis* v, int count, const unsigned short* indices, int tris)
{
    primitiveStart(count, tris);
    if (active() && pAPIDLLpolyListBasis)
        pAPIDLLpolyListBasis(v, count, indices, tris, gPolyFlag);
}

// count is the number of vertices, four to a quad, so 8 vertices count as 2 polygons.
void CMini3D::quadList(const CVertexDesc* desc, const void* vertices, int count)
{
    primitiveStart(count, count / 4);
    if (active() && pAPIDLLquadList)
        pAPIDLLquadList(desc, vertices, count, gPolyFlag);
}

void CMini3D::lineList(const SD3DLVertex* v, int count, bool strip)
{
    // A single point makes no line, so it returns before the statistics are touched.
    if (count < 2)
        return;
    primitiveStart(count, count / 2);
    if (active() && pAPIDLLlineListD3DL)
        pAPIDLLlineListD3DL(v, count, gPolyFlag, strip);
}

void CMini3D::lineList(const SD3DTLVertex* v, int count, bool strip)
{
    if (count < 2)
        return;
    primitiveStart(count, count / 2);
    if (active() && pAPIDLLlineListD3DTL)
        pAPIDLLlineListD3DTL(v, count, gPolyFlag, strip);
}

void CMini3D::line(const CVector& a, const CVector& b)
{
    SD3DLVertex* v = static_cast<SD3DLVertex*>(tempVertexBuffer);
    if (!v)
        return;
    // Taken before the white object exists, because its constructor overwrites the constant
    // colour.
    const unsigned int colour = constantColorARGB;
    const CVector ends[2] = {a, b};
    for (int i = 0; i < 2; ++i)
        v[i] = makeD3DLVertex(ends[i], colour, 0.5f, 0.5f);
    // Lives to the end of the method, so the old colour returns only after the line has been
    // handed over.
    SWhiteConstantColor white;
    lineList(v, 2, true);
}

void CMini3D::line(int x1, int y1, int x2, int y2)
{
    SD3DTLVertex* v = static_cast<SD3DTLVertex*>(tempVertexBuffer);
    if (!v)
        return;
    // Fetched once so that both ends share a depth and the line uses up one step.
    const float z = getNext2DZ();
    v[0] = screenVertex((float)x1, (float)y1, z, constantColorARGB);
    v[1] = screenVertex((float)x2, (float)y2, z, constantColorARGB);
    SWhiteConstantColor white;
    lineList(v, 2, true);
}

// Fills a rectangle given by two inclusive corners, with x1 <= x2 and y1 <= y2. From 10 to 19 the
// edges are 10 and 20, which covers 10 pixels.
void CMini3D::boxFill(int x1, int y1, int x2, int y2)
{
    SD3DTLVertex* v = static_cast<SD3DTLVertex*>(tempVertexBuffer);
    if (!v)
        return;
    const float z = getNext2DZ();
    // Both corner pixels are covered.
    const float left = (float)x1, top = (float)y1, right = (float)(x2 + 1), bottom = (float)(y2 + 1);
    v[0] = screenVertex(left, top, z, constantColorARGB);
    v[1] = screenVertex(right, top, z, constantColorARGB);
    v[2] = screenVertex(right, bottom, z, constantColorARGB);
    v[3] = screenVertex(left, bottom, z, constantColorARGB);
    SWhiteConstantColor white;
    // Saved after the white object has set the default material, so the values put back below are
    // those defaults.
    const int savedPoly = polyFlag, savedBase = basePolyFlag;
    // quadList combines the flags through primitiveStart, so both must be in place before the call
    // and restored after it.
    polyFlag = 0;
    basePolyFlag = 0x204;
    quadList(kSD3DTLVertexDesc, v, 4);
    polyFlag = savedPoly;
    basePolyFlag = savedBase;
}

// Four boxes one pixel thick. Each takes its own depth step, and the corner pixels are covered
// twice.
void CMini3D::boxOutline(int x1, int y1, int x2, int y2)
{
    boxFill(x1, y1, x2, y1);
    boxFill(x1, y2, x2, y2);
    boxFill(x1, y1, x1, y2);
    boxFill(x2, y1, x2, y2);
}

void CMini3D::drawSprite(const int* source, const int* destination, int flags)
{
    // Sprites need only the flags: no statistics are counted and no matrix is sent.
    setupFlags();
    if (pAPIDLLdrawSprite)
        pAPIDLLdrawSprite(source, destination, flags, gPolyFlag);
}

float CMini3D::getNext2DZ()
{
    // Each 2D draw lies 0.01 nearer than the one before. From 3.0 with nearClip 1 that lasts about
    // 200 draws; after that they share the depth nearClip, where the clamp keeps them from being
    // cut off.
    z2d -= 0.01f;
    if (z2d < nearClip)
        z2d = nearClip;
    return z2d;
}

// Fills the bone list from the bones that the palette names. A null palette leaves the previous
// one in place.
void CMini3D::setBoneMatrixPalette(const CXForm* bones, int count, const SBonePalette* palette,
                                   const CVector* boneOrigins)
{
    if (!palette)
        return;
    // A palette longer than the list or naming a bone that was not given
    // would write or read outside them: it is refused whole.
    if (palette->count < 0 || palette->count > kMaxBones || !bones || !boneOrigins) {
        REDTEXT(DEBUG_CHANNEL_MODEL, "CMini3D::setBoneMatrixPalette - %d entries refused", palette->count);
        return;
    }
    // All indices are checked before the first write, so a refused palette leaves the old list and
    // boneCount untouched.
    for (int k = 0; k < palette->count; ++k)
        if (palette->indices[k] < 0 || palette->indices[k] >= count) {
            REDTEXT(DEBUG_CHANNEL_MODEL, "CMini3D::setBoneMatrixPalette - bone %d of %d refused", palette->indices[k],
                    count);
            return;
        }
    for (int k = 0; k < palette->count; ++k) {
        const int b = palette->indices[k];
        const CXForm& x = bones[b];
        const CVector& o = boneOrigins[b];
        for (int i = 0; i < 3; ++i) {
            theBoneList[k][i][0] = x.m[0][i];
            theBoneList[k][i][1] = x.m[1][i];
            theBoneList[k][i][2] = x.m[2][i];
            // Points are given relative to the whole model, so the bone origin is subtracted
            // before rotating: (p - o) * R + T. With no rotation, origin (0, 5, 0) and translation
            // (0, 7, 0), the stored offset is (0, 2, 0).
            theBoneList[k][i][3] = x.m[3][i] - (o.x * x.m[0][i] + o.y * x.m[1][i] + o.z * x.m[2][i]);
        }
    }
    boneCount = palette->count;
}

void CMini3D::setLastBoneMatrixPalette(const CXForm* bones, int count, const SBonePalette* palette,
                                       const CVector* boneOrigins)
{
    (void)bones;
    (void)count;
    (void)palette;
    (void)boneOrigins;
}
