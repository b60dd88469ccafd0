// Mass properties of a closed triangle mesh by exact volume integration
// (divergence theorem over each triangle, density 1), then scaled.
#include "engine/physics/convex.h"

#include "engine/physics/mass.h"
#include "engine/platform/gtfo.h"

namespace {

// Triangles whose normal is this small against their edges are slivers.
const float kSliverTolerance = 1.1920929e-07f;

// Both counts must be positive, because the callers go on to divide by the summed volume, and a
// mesh without triangles sums to zero.
void checkMeshCounts(int vertexCount, int triangleCount)
{
    if (vertexCount <= 0 || triangleCount <= 0)
        GTFO("Non-Positive vertex or face count in mesh mass calculation");
}

// The integration sums of one axis over a triangle's three components.
struct SAxisSums {
    float f1, f2, f3, g0, g1, g2;
};

// Builds the sums from shared partial products: f1 is linear, f2 quadratic, f3 cubic, and each g
// weights its own corner for the mixed products. Corner values 1, 2, 3 give t0 = 3, f1 = 6, t2 = 1
// + 6 = 7, f2 = 7 + 18 = 25, f3 = 1 + 14 + 75 = 90 and g = 32, 41, 52.
SAxisSums axisSums(float w0, float w1, float w2)
{
    SAxisSums s;
    const float t0 = w0 + w1;
    s.f1 = t0 + w2;
    const float t1 = w0 * w0;
    const float t2 = t1 + w1 * t0;
    s.f2 = t2 + w2 * s.f1;
    s.f3 = w0 * t1 + w1 * t2 + w2 * s.f2;
    s.g0 = s.f2 + w0 * (s.f1 + w0);
    s.g1 = s.f2 + w1 * (s.f1 + w1);
    s.g2 = s.f2 + w2 * (s.f1 + w2);
    return s;
}

} // namespace

// Each triangle adds a share signed by its unnormalised normal, so a closed mesh gets a positive
// volume only with outward winding. The tetrahedron on the origin and the three unit points leaves
// vol = sx = 1 after the loop, hence volume 1/6, sx 1/24 and cx 0.25.
void massUniformDensityConvex(Mass* m, const float* vertices, int vertexCount, const unsigned short* triangles,
                              int triangleCount)
{
    checkMeshCounts(vertexCount, triangleCount);
    float vol = 0, sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, szz = 0, sxy = 0, syz = 0, szx = 0;
    for (int t = 0; t < triangleCount; t++) {
        const int i0 = triangles[3 * t], i1 = triangles[3 * t + 1], i2 = triangles[3 * t + 2];
        // An index beyond the array cannot be read; such a triangle adds nothing.
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
            continue;
        const CVector p0(vertices[3 * i0], vertices[3 * i0 + 1], vertices[3 * i0 + 2]);
        const CVector p1(vertices[3 * i1], vertices[3 * i1 + 1], vertices[3 * i1 + 2]);
        const CVector p2(vertices[3 * i2], vertices[3 * i2 + 1], vertices[3 * i2 + 2]);
        const CVector e1 = p1 - p0, e2 = p2 - p0;
        const CVector n = e1.crossProduct(e2);
        // The squared cross product is |e1|² |e2|² sin², so the test depends on the angle between
        // the edges and not on the mesh's scale. A zero-length edge compares 0 with 0 and is
        // skipped as well.
        if (!(n.lengthSq() > kSliverTolerance * e1.lengthSq() * e2.lengthSq()))
            continue;
        const SAxisSums X = axisSums(p0.x, p1.x, p2.x);
        const SAxisSums Y = axisSums(p0.y, p1.y, p2.y);
        const SAxisSums Z = axisSums(p0.z, p1.z, p2.z);
        vol += n.x * X.f1;
        sx += n.x * X.f2;
        sy += n.y * Y.f2;
        sz += n.z * Z.f2;
        sxx += n.x * X.f3;
        syy += n.y * Y.f3;
        szz += n.z * Z.f3;
        sxy += n.x * (p0.y * X.g0 + p1.y * X.g1 + p2.y * X.g2);
        syz += n.y * (p0.z * Y.g0 + p1.z * Y.g1 + p2.z * Y.g2);
        szx += n.z * (p0.x * Z.g0 + p1.x * Z.g1 + p2.x * Z.g2);
    }
    // The constant factors of the integrals, 1/6, 1/24, 1/60 and 1/120, are applied once here
    // instead of per triangle.
    vol *= 0.166666672f;
    sx *= 0.0416666679f;
    sy *= 0.0416666679f;
    sz *= 0.0416666679f;
    sxx *= 0.0166666675f;
    syy *= 0.0166666675f;
    szz *= 0.0166666675f;
    sxy *= 0.00833333377f;
    syz *= 0.00833333377f;
    szx *= 0.00833333377f;

    MassSetZero(m);
    const float mass = vol;
    m->mass = mass;
    const float cx = sx / mass, cy = sy / mass, cz = sz / mass;
    m->centre[0] = cx;
    m->centre[1] = cy;
    m->centre[2] = cz;
    // The sums are taken about the mesh's origin; subtracting mass times the squared offset moves
    // the inertia to the centre of mass. The unit tetrahedron gives 1/30 - 1/48 = 1/80.
    m->inertia[0] = syy + szz - mass * (cy * cy + cz * cz);
    m->inertia[5] = szz + sxx - mass * (cz * cz + cx * cx);
    m->inertia[10] = sxx + syy - mass * (cx * cx + cy * cy);
    m->inertia[1] = m->inertia[4] = -sxy + mass * cx * cy;
    m->inertia[6] = m->inertia[9] = -syz + mass * cy * cz;
    m->inertia[2] = m->inertia[8] = -szx + mass * cx * cz;
    checkMass(m);
}

void MassSetConvex(Mass* m, float density, const float* vertices, int vertexCount, const unsigned short* triangles,
                   int triangleCount)
{
    checkMeshCounts(vertexCount, triangleCount);
    if (!(density > 0.0f))
        GTFO("Non-Positive vertex or face count in mesh mass calculation");
    // Mass and inertia are both linear in density, so one factor scales them and the centre stays
    // as it is.
    massUniformDensityConvex(m, vertices, vertexCount, triangles, triangleCount);
    m->mass *= density;
    for (int i = 0; i < 12; i++)
        m->inertia[i] *= density;
    checkMass(m);
}

void MassSetConvexTotal(Mass* m, float total, const float* vertices, int vertexCount,
                        const unsigned short* triangles, int triangleCount)
{
    checkMeshCounts(vertexCount, triangleCount);
    if (!(total > 0.0f))
        GTFO("Non-Positive vertex or face count in mesh mass calculation");
    massUniformDensityConvex(m, vertices, vertexCount, triangles, triangleCount);
    // At density 1 the mass equals the volume, so this quotient is the density that gives the
    // total; volume 4 and total 10 give 2.5. It has to be taken before the mass is overwritten.
    const float scale = total / m->mass;
    m->mass = total;
    for (int i = 0; i < 12; i++)
        m->inertia[i] *= scale;
    checkMass(m);
}
