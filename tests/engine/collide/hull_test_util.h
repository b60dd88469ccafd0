// Fixtures of the hull, collide-mesh and GJK tests: convex hulls built from
// boxes and point lists with owned topology, collide meshes from point
// clouds, and a query with a physics-sized result list.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/collide/collision_info.h"
#include "engine/math/dirmat.h"

// A convex hull with its own vertex, face and edge arrays.
struct SHullFixture {
    std::vector<CVector> verts;
    std::vector<uint8_t> faceBytes;  // kHullMaxFaceVerts indices per face
    std::vector<SCollisionConvexHull::SEdge> edges;
    SCollisionConvexHull hull;

    SHullFixture() { hull.constructorConvexHull(); }
    ~SHullFixture() { hull.destructorConvexHull(); }
    SHullFixture(const SHullFixture&) = delete;
    SHullFixture& operator=(const SHullFixture&) = delete;

    // Faces are vertex index lists of a convex polytope in cyclic order;
    // each is turned to run counter-clockwise about its outward normal, and
    // the edges are collected from the outlines, each once.
    void build(const std::vector<CVector>& v, const std::vector<std::vector<int>>& faceLists)
    {
        verts = v;
        CVector centre(0, 0, 0);
        for (const CVector& p : verts)
            centre += p;
        centre = centre * (1.0f / float(verts.size()));
        faceBytes.clear();
        edges.clear();
        for (std::vector<int> f : faceLists) {
            CVector newell(0, 0, 0), mid(0, 0, 0);
            for (size_t i = 0; i < f.size(); i++) {
                newell += verts[f[(i + f.size() - 1) % f.size()]].crossProduct(verts[f[i]]);
                mid += verts[f[i]];
            }
            mid = mid * (1.0f / float(f.size()));
            if (newell * (mid - centre) < 0.0f)
                f = std::vector<int>(f.rbegin(), f.rend());
            for (int i = 0; i < kHullMaxFaceVerts; i++)
                faceBytes.push_back(i < (int)f.size() ? (uint8_t)f[i] : kHullNoVertex);
            for (size_t i = 0; i < f.size(); i++) {
                const int a = f[i], b = f[(i + 1) % f.size()];
                bool known = false;
                for (const auto& e : edges)
                    known = known || (e.first() == a && e.second() == b) || (e.first() == b && e.second() == a);
                if (!known)
                    edges.push_back(SCollisionConvexHull::SEdge{(uint16_t)((a << 8) | b)});
            }
        }
        hull.setupConvexHull(centre, verts.data(), (int)verts.size(),
                             reinterpret_cast<const SCollisionConvexHull::FaceIndices*>(faceBytes.data()),
                             (int)faceLists.size(), edges.data(), (int)edges.size());
    }

    // An oriented box: vertex k is centre +/- axis i * half i by bit i.
    void box(const CVector& c, const CVector& half, const CMatrix* rot = nullptr)
    {
        std::vector<CVector> v;
        for (int k = 0; k < 8; k++) {
            CVector local((k & 1) ? half.x : -half.x, (k & 2) ? half.y : -half.y, (k & 4) ? half.z : -half.z);
            if (rot)
                local = rot->xformB2I(local);
            v.push_back(c + local);
        }
        build(v, {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}});
    }
};

// Rotation by angle about the unit axis k (Rodrigues), as a direction matrix.
inline CMatrix rotationAbout(const CVector& k, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    auto turn = [&](const CVector& v) { return v * c + k.crossProduct(v) * s + k * ((k * v) * (1.0f - c)); };
    CMatrix m;
    m.setBodyXAxisInInertialSpace(turn(CVector(1, 0, 0)));
    m.setBodyYAxisInInertialSpace(turn(CVector(0, 1, 0)));
    m.setBodyZAxisInInertialSpace(turn(CVector(0, 0, 1)));
    return m;
}

// A static collide mesh whose triangles run over the given points (the
// support function only looks at vertices).
inline void makeCloudMesh(SCollisionCollideMesh& m, const std::vector<CVector>& pts)
{
    const int n = (int)pts.size();
    const int tris = (n + 2) / 3;
    std::vector<uint16_t> idx;
    for (int i = 0; i < 3 * tris; i++)
        idx.push_back((uint16_t)(i % n));
    SCollisionCollideMesh::SMeshSetup setup(CBoundingBox3D(pts[0], pts[0]));
    setup.vertices = pts.data();
    setup.vertexCount = n;
    setup.indices = reinterpret_cast<const uint16_t(*)[3]>(idx.data());
    setup.triangleCount = tris;
    m.meshKind = eCollideMesh_Static;
    m.resize(tris, false);
    CXForm id;
    id.identity();
    m.initStart(setup, id);
}

// A query with a 12-contact list, as the physics gives it.
struct SContactQuery {
    SCollisionResult list[12];
    CCollisionInfo q;
    SContactQuery() { q.setResultList(list, 0, 12); }
    int count() const { return q.resultCount; }
    const SCollisionResult& operator[](int i) const { return list[i]; }
};

inline bool finiteVec(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
