/*
 * Keeps a convex hull as borrowed or owned vertices plus borrowed face and edge tables, and
 * answers support, containment and edge queries on it. Setup, instancing and copying mark the face
 * planes stale; containsPointCH and mostParallelFace rebuild them through setupConvexHullFaces
 * when needed, even though they are const. Ownership hangs on ownsVertices, which decides whether
 * the old vertex array is freed before a new one is taken. constructorConvexHull has to run before
 * anything else, since the other methods read the flags and pointers it sets.
 */
#include "engine/collide/convex_hull.h"

#include <cmath>
#include <cstring>

#include "engine/collide/collide_constants.h"
#include "engine/collide/collision_primitives.h"
#include "engine/collide/collision_tri.h"
#include "engine/platform/gtfo.h"

namespace {
const float kHullFaceTolerance = 0.01f;
// A squared cosine, which allows about 0.16 degrees between the directions.
const float kHullParallelCosSq = 0.999992013f;
}

// The indices are followed unchecked, so they must name real vertices. A face with no vertices
// counts as its whole plane.
int SCollisionConvexHull::SFace::containsPointCH(const CVector& p, const uint8_t* indices,
                                                  const CVector* verts) const
{
    const CVector n = getNormal();
    if (std::fabs(n * p - d) > kHullFaceTolerance)
        return 0;
    if (vertexCount <= 0)
        return 1;
    CVector prev = verts[indices[vertexCount - 1]];
    for (int i = 0; i < vertexCount; i++) {
        const CVector cur = verts[indices[i]];
        // For a counter-clockwise face the cross product points inward. The edge is not
        // normalised, so the slack in distance is 0.01 divided by the edge's length: 0.005 for an
        // edge of length 2.
        if (n.crossProduct(cur - prev) * (p - cur) < -kHullFaceTolerance)
            return 0;
        prev = cur;
    }
    return 1;
}

// Overwrites the pointers without freeing them, so it is for raw storage. On a hull in use it
// would leak the planes and any owned vertices.
void SCollisionConvexHull::constructorConvexHull()
{
    vertexCount = 0;
    edgeCount = 0;
    faceCount = 0;
    planeCapacity = 0;
    centre = CVector(0.0f, 0.0f, 0.0f);
    vertices = nullptr;
    planes = nullptr;
    edges = nullptr;
    faceVerts = nullptr;
    ownsVertices = false;
    planesValid = false;
}

void SCollisionConvexHull::destructorConvexHull()
{
    delete[] planes;
    planes = nullptr;
    planeCapacity = 0;
    planesValid = false;
    if (ownsVertices)
        delete[] vertices;
    // The counts stay as they were. The null pointer is what makes validVertex and the vertex
    // loops stop.
    vertices = nullptr;
    ownsVertices = false;
}

// Borrows the three arrays, which must outlive their use here. verts must not be this hull's own
// copy, because that copy is freed first. The plane array is kept for reuse and only marked stale.
void SCollisionConvexHull::setupConvexHull(const CVector& c, CVector* verts, int nVerts, const FaceIndices* faces,
                                           int nFaces, const SEdge* edgeList, int nEdges)
{
    if (ownsVertices)
        delete[] vertices;
    centre = c;
    vertices = verts;
    vertexCount = nVerts;
    faceVerts = faces;
    faceCount = nFaces;
    edges = edgeList;
    edgeCount = nEdges;
    ownsVertices = false;
    planesValid = false;
}

int SCollisionConvexHull::faceVertexCount(int face) const
{
    if (!faceVerts || face < 0 || face >= faceCount)
        return 0;
    int n = 0;
    while (n < kHullMaxFaceVerts && faceVerts[face][n] != kHullNoVertex)
        n++;
    return n;
}

void SCollisionConvexHull::setupConvexHullFaces() const
{
    if (faceCount <= 0)
        return;
    reservePlanes();
    for (int f = 0; f < faceCount; f++) {
        const int n = faceVertexCount(f);
        SFace& face = planes[f];
        CVector sum(0.0f, 0.0f, 0.0f);
        CVector last(0.0f, 0.0f, 0.0f);
        bool valid = n > 0;
        // One bad index voids the whole face: it gets a zero normal, d = 0 and a vertex count of
        // 0.
        for (int i = 0; i < n && valid; i++)
            valid = validVertex(faceVerts[f][i]);
        if (valid) {
            CVector prev = vertices[faceVerts[f][n - 1]];
            last = prev;
            for (int i = 0; i < n; i++) {
                const CVector cur = vertices[faceVerts[f][i]];
                // Summing the cross products around the closed loop gives twice the face's area
                // vector wherever the origin lies. It uses every vertex, so three vertices in line
                // do not spoil the normal.
                sum += prev.crossProduct(cur);
                prev = cur;
            }
            sum.normalize();
        }
        storeVec(face.normal, sum);
        face.d = sum * last;
        face.vertexCount = valid ? n : 0;
    }
    planesValid = true;
}

// Leaves vertices null, so the caller has to supply them next. src must be another hull, or its
// own vertices would be lost here.
void SCollisionConvexHull::adoptTopology(const SCollisionConvexHull& src)
{
    if (ownsVertices)
        delete[] vertices;
    vertices = nullptr;
    ownsVertices = false;
    vertexCount = src.vertexCount;
    edgeCount = src.edgeCount;
    faceCount = src.faceCount;
    edges = src.edges;
    faceVerts = src.faceVerts;
    planesValid = false;
}

// Overwrites the pointer, so any earlier owned array must be gone already; both callers run
// adoptTopology first.
void SCollisionConvexHull::allocOwnVertices()
{
    vertices = new CVector[vertexCount];
    if (!vertices)
        GTFO("SCollisionConvexHull - Out of memory for %d vertices", vertexCount);
    ownsVertices = true;
}

void SCollisionConvexHull::reservePlanes() const
{
    if (planeCapacity >= faceCount)
        return;
    // The old planes are dropped and not carried over, so the caller must fill the array before
    // planesValid may be true. The array grows but does not shrink.
    delete[] planes;
    planes = new SFace[faceCount];
    if (!planes)
        GTFO("SCollisionConvexHull - Out of memory for %d faces", faceCount);
    planeCapacity = faceCount;
}

// Planes are not carried into the new frame. adoptTopology has marked them stale, and the first
// query that needs them computes them from the moved vertices.
void SCollisionConvexHull::instanceConvexHull(const SCollisionConvexHull& src, const CVector& position,
                                              const CMatrix& rotation)
{
    adoptTopology(src);
    if (vertexCount > 0 && src.vertices) {
        allocOwnVertices();
        for (int i = 0; i < vertexCount; i++)
            vertices[i] = toLocalPoint(src.vertices[i], position, rotation);
    } else {
        // Without source vertices the count must drop to 0 to agree with the null pointer.
        vertexCount = 0;
    }
    centre = toLocalPoint(src.centre, position, rotation);
}

void SCollisionConvexHull::copyConvexHull(const SCollisionConvexHull& src)
{
    // Copying onto itself would let adoptTopology free the very vertices about to be copied.
    if (&src == this)
        return;
    adoptTopology(src);
    centre = src.centre;
    if (src.ownsVertices && src.vertices && vertexCount > 0) {
        allocOwnVertices();
        std::memcpy(vertices, src.vertices, sizeof(CVector) * vertexCount);
    } else {
        // Borrowed vertices stay borrowed, so both hulls then depend on the same outside array.
        vertices = src.vertices;
    }
    if (src.planesValid && src.planes && faceCount > 0) {
        reservePlanes();
        std::memcpy(planes, src.planes, sizeof(SFace) * faceCount);
        planesValid = true;
    }
}

void SCollisionConvexHull::calcBoundingBox(CBoundingBox3D& box) const
{
    box.empty();
    for (int i = 0; i < vertexCount && vertices; i++)
        box.add(vertices[i]);
}

int SCollisionConvexHull::containsPointCH(const CVector& p) const
{
    if (!planesValid)
        setupConvexHullFaces();
    // The tolerance grows with the distance from the origin, as rounding in the plane products
    // does, but is at least 0.01. At the origin the formula gives 0.0002 and the floor applies.
    float tol = 2.0f * (0.0001f + kCollideEpsilon * p.length());
    if (tol < kHullFaceTolerance)
        tol = kHullFaceTolerance;
    bool onSurface = false;
    for (int f = 0; f < faceCount && planes; f++) {
        const float s = planes[f].getNormal() * p - planes[f].d;
        if (s > tol)
            return 1;
        // Only noted, because a later plane can still put the point outside.
        if (s > -tol)
            onSurface = true;
    }
    return onSurface ? 0 : -1;
}

int SCollisionConvexHull::faceHasVert(int face, int vertex) const
{
    if (!faceVerts || face < 0 || face >= faceCount)
        return 0;
    // The stored count is 0 for a face voided by a bad index, while the count from the table still
    // includes its indices. The answer for such a face depends on whether the planes are current.
    int n = (planesValid && planes) ? planes[face].vertexCount : faceVertexCount(face);
    if (n > kHullMaxFaceVerts)
        n = kHullMaxFaceVerts;
    for (int i = 0; i < n; i++)
        if (faceVerts[face][i] == vertex)
            return 1;
    return 0;
}

// On a tie the lowest index wins. With no vertices this returns the largest value and
// computeIntervalMaxVert the most negative one, so the interval comes out inverted, and the index
// is 0 in both.
float SCollisionConvexHull::computeIntervalMinVert(float x, float y, float z, int* index) const
{
    const CVector dir(x, y, z);
    float best = kCollideFloatMax;
    int bestIndex = 0;
    for (int i = 0; i < vertexCount && vertices; i++) {
        const float d = vertices[i] * dir;
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    if (index)
        *index = bestIndex;
    return best;
}

float SCollisionConvexHull::computeIntervalMaxVert(float x, float y, float z, int* index) const
{
    const CVector dir(x, y, z);
    float best = -kCollideFloatMax;
    int bestIndex = 0;
    for (int i = 0; i < vertexCount && vertices; i++) {
        const float d = vertices[i] * dir;
        if (d > best) {
            best = d;
            bestIndex = i;
        }
    }
    if (index)
        *index = bestIndex;
    return best;
}

int SCollisionConvexHull::findEdgeVert(int vertex, const SEdge& edge) const
{
    if (!validVertex(edge.first()) || !validVertex(edge.second()))
        return kHullNoVertex;
    return findEdgeVert(vertex, vertices[edge.second()] - vertices[edge.first()]);
}

int SCollisionConvexHull::findEdgeVert(int vertex, const CVector& dir) const
{
    const float dirSq = dir.lengthSq();
    int found = kHullNoVertex;
    forEachEdgeOfVertex(vertex, [&](int other) {
        const CVector e = vertices[other] - vertices[vertex];
        const float dot = e * dir;
        const float denom = e.lengthSq() * dirSq;
        // Both sides are squared, which avoids a root and accepts either direction along the edge.
        // Edges of zero length fail the first test.
        if (denom > 0.0f && dot * dot > kHullParallelCosSq * denom) {
            found = other;
            return true;
        }
        return false;
    });
    return found;
}

int SCollisionConvexHull::getEdgeVertPerp(int vertex, const CVector& dir, float* best) const
{
    // Starting below 0 lets an edge exactly along dir, whose value is 0, still be chosen. A result
    // of -1 with vertex 255 means no usable edge was found.
    float bestValue = -1.0f;
    int bestVertex = kHullNoVertex;
    forEachEdgeOfVertex(vertex, [&](int other) {
        const CVector e = vertices[other] - vertices[vertex];
        const float len = e.lengthSq();
        if (len > 0.0f) {
            // This is the squared sine times the squared length of dir, so it is a plain squared
            // sine only for a unit dir.
            const float value = e.crossProduct(dir).lengthSq() / len;
            if (value > bestValue) {
                bestValue = value;
                bestVertex = other;
            }
        }
        return false;
    });
    if (best)
        *best = bestValue;
    return bestVertex;
}

int SCollisionConvexHull::mostParallelFace(const CVector& dir, float* dot, CVector* normal) const
{
    if (!planesValid)
        setupConvexHullFaces();
    // Only a face with a negative product can replace the start value. If none opposes dir, the
    // answer is face 0 with a product of 0, so the caller should look at the product as well as
    // the index.
    float bestDot = 0.0f;
    int bestFace = 0;
    for (int f = 0; f < faceCount && planes; f++) {
        const float d = planes[f].getNormal() * dir;
        if (d < bestDot) {
            bestDot = d;
            bestFace = f;
        }
    }
    if (dot)
        *dot = bestDot;
    if (normal)
        *normal = (faceCount > 0 && planes) ? planes[bestFace].getNormal() : CVector(0.0f, 0.0f, 0.0f);
    return bestFace;
}
