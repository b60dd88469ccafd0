/*
 * Builds small meshes whose sizes and centres are easy to work out by hand, and lends them to the
 * engine as parts of a model. The mesh makers lay out corners in a fixed order and then name faces
 * by corner index, so the order and the index lists must change together. The hook object points
 * the global gGeomModelHooks table at functions that cast the engine's model pointer back to
 * GeomDescModel.
 */
#include "tests/engine/physics/geomdesc_mesh.h"

namespace {

void addVertex(GeomDescMesh& m, const CVector& v)
{
    m.addVertex(v.x, v.y, v.z);
}

void addBoxFaces(GeomDescMesh& m, const CVector& c)
{
    const float inside[3] = {c.x, c.y, c.z};
    m.addPolygon({0, 2, 6, 4}, inside);
    m.addPolygon({0, 1, 5, 4}, inside);
    m.addPolygon({0, 1, 3, 2}, inside);
    m.addPolygon({1, 3, 7, 5}, inside);
    m.addPolygon({2, 3, 7, 6}, inside);
    m.addPolygon({4, 5, 7, 6}, inside);
}

}  // namespace

GeomDescMesh makeBoxMesh(const CVector& centre, const CVector& size, const CMatrix* axes)
{
    CMatrix R;
    if (axes)
        R = *axes;
    else
        R.identity();
    GeomDescMesh m = convexTestBox(size.x, size.y, size.z);
    for (int i = 0; i < m.vertexCount(); ++i) {
        // Turning comes before moving, so the box turns about its own centre. The triangles are
        // left alone, which keeps them outward-wound only for axes that do not mirror.
        const CVector p = centre + R.xformB2I(CVector(m.v[3 * i], m.v[3 * i + 1], m.v[3 * i + 2]));
        m.v[3 * i] = p.x;
        m.v[3 * i + 1] = p.y;
        m.v[3 * i + 2] = p.z;
    }
    return m;
}

GeomDescMesh makeShearedBoxMesh()
{
    GeomDescMesh m;
    for (int i = 0; i < 8; ++i) {
        const float y = (i & 2) ? 1.0f : 0.0f;
        addVertex(m, CVector(((i & 1) ? 1.0f : 0.0f) + y, y, (i & 4) ? 1.0f : 0.0f));
    }
    addBoxFaces(m, CVector(1.0f, 0.5f, 0.5f));
    return m;
}

GeomDescMesh makePrismMesh(float s)
{
    GeomDescMesh m;
    const CVector base[3] = {CVector(0, 0, 0), CVector(s, 0, 0), CVector(0, s, 0)};
    for (int z = 0; z < 2; ++z)
        for (const CVector& b : base) addVertex(m, b + CVector(0, 0, z * s));
    // For positive s, x + y is s / 2 here, well short of the slanted face at s.
    const float inside[3] = {s / 4.0f, s / 4.0f, s / 2.0f};
    m.addTri(0, 1, 2, inside);
    m.addTri(3, 4, 5, inside);
    m.addPolygon({0, 1, 4, 3}, inside);
    m.addPolygon({1, 2, 5, 4}, inside);
    m.addPolygon({2, 0, 3, 5}, inside);
    return m;
}

namespace {

GeomDescModel* modelOf(CModel* model) { return reinterpret_cast<GeomDescModel*>(model); }

}  // namespace

GeomDescModelHooks::GeomDescModelHooks()
{
    gGeomModelHooks.getModelPtr = [](CModelInstance* instance) { return reinterpret_cast<CModel*>(instance); };
    gGeomModelHooks.getCollisionPartCount = [](CModel* model) { return (int)modelOf(model)->parts.size(); };
    gGeomModelHooks.getCollisionPartByIndex = [](CModel* model, int i, SGeomCollisionPart* out) {
        GeomDescModel* m = modelOf(model);
        if (i < 0 || i >= (int)m->parts.size()) return false;
        const GeomDescModelPart& part = m->parts[i];
        // Only pointers are handed out, so the model must outlive their use and its parts must
        // stay unchanged meanwhile.
        out->name = part.name.c_str();
        out->vertexCount = part.mesh.vertexCount();
        out->vertices = part.mesh.v.data();
        out->triangleCount = part.mesh.triangleCount();
        out->triangles = part.mesh.tris.data();
        out->groundType = part.groundType;
        return true;
    };
}

GeomDescModelHooks::~GeomDescModelHooks()
{
    // Puts back a default table, not the one found at construction, so two of these objects must
    // not overlap.
    gGeomModelHooks = SGeomModelHooks{};
}
