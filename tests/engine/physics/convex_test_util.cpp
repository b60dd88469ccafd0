/*
 * Builds closed triangle meshes for the convex geom tests and readies the engine state they need.
 * Each shape adds its vertices first, then its faces together with a point inside it. Polygons are
 * split into triangles, and each triangle is turned outward by that point, so faces may list their
 * corners in either direction.
 */
#include "tests/engine/physics/convex_test_util.h"

#include "engine/math/vector.h"

void SConvexTestMesh::addTri(int a, int b, int c, const float* inside)
{
    const CVector pa(v[3 * a], v[3 * a + 1], v[3 * a + 2]);
    const CVector pb(v[3 * b], v[3 * b + 1], v[3 * b + 2]);
    const CVector pc(v[3 * c], v[3 * c + 1], v[3 * c + 2]);
    const CVector n = (pb - pa).crossProduct(pc - pa);
    const CVector in(inside[0], inside[1], inside[2]);
    // A negative dot product means the normal points toward `inside`; swapping two corners
    // reverses it.
    if (n * (pa - in) < 0.0f) {
        const int t = b;
        b = c;
        c = t;
    }
    tris.push_back((unsigned short)a);
    tris.push_back((unsigned short)b);
    tris.push_back((unsigned short)c);
}

void SConvexTestMesh::addPolygon(const std::vector<int>& poly, const float* inside)
{
    // Gives size - 2 triangles. Writing i + 1 on the left avoids unsigned wrap-around for an empty
    // list.
    for (size_t i = 1; i + 1 < poly.size(); i++)
        addTri(poly[0], poly[i], poly[i + 1], inside);
}

SConvexTestMesh convexTestBox(float lx, float ly, float lz, float cx, float cy, float cz)
{
    SConvexTestMesh m;
    // Bits 0, 1 and 2 of k choose the positive side in x, y and z, so vertex 5 is (+, -, +).
    for (int k = 0; k < 8; k++)
        m.addVertex(cx + ((k & 1) ? 0.5f : -0.5f) * lx, cy + ((k & 2) ? 0.5f : -0.5f) * ly,
                    cz + ((k & 4) ? 0.5f : -0.5f) * lz);
    const float c[3] = {cx, cy, cz};
    const std::vector<std::vector<int>> faces = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                                 {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    for (const auto& f : faces)
        m.addPolygon(f, c);
    return m;
}

SConvexTestMesh convexTestTetrahedron(float s)
{
    SConvexTestMesh m;
    m.addVertex(s, s, s);
    m.addVertex(s, -s, -s);
    m.addVertex(-s, s, -s);
    m.addVertex(-s, -s, s);
    const float c[3] = {0, 0, 0};
    m.addTri(0, 1, 2, c);
    m.addTri(0, 1, 3, c);
    m.addTri(0, 2, 3, c);
    m.addTri(1, 2, 3, c);
    return m;
}

void prepareConvexTests()
{
    // Scratch memory is set up once, while the class is installed on every call.
    if (!gScratchMemory)
        initScratchMemory();
    initConvexClass();
}
