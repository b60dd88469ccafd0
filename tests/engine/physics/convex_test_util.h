// Meshes of the convex geom tests: boxes, a tetrahedron and prisms as
// outward-wound triangle lists, and the set-up a convex collision needs.
#pragma once

#include <cstring>
#include <vector>

#include "engine/core/scratch.h"
#include "engine/physics/convex.h"

struct SConvexTestMesh {
    std::vector<float> v;              // three floats per vertex
    std::vector<unsigned short> tris;  // three indices per triangle

    int vertexCount() const { return (int)v.size() / 3; }
    int triangleCount() const { return (int)tris.size() / 3; }
    dxGeom* create(char* err = nullptr, bool* failed = nullptr) const
    {
        return CreateConvex(nullptr, v.data(), vertexCount(), tris.data(), triangleCount(), err, failed);
    }
    void addVertex(float x, float y, float z)
    {
        v.push_back(x);
        v.push_back(y);
        v.push_back(z);
    }
    // Adds a triangle turned to face away from `inside`.
    void addTri(int a, int b, int c, const float* inside);
    // A convex polygon of vertex indices, fanned from its first vertex.
    void addPolygon(const std::vector<int>& poly, const float* inside);
};

// An axis-aligned box of full sizes (lx, ly, lz) about (cx, cy, cz).
SConvexTestMesh convexTestBox(float lx, float ly, float lz, float cx = 0, float cy = 0, float cz = 0);
// A regular tetrahedron about the origin.
SConvexTestMesh convexTestTetrahedron(float size);

// The convex class installed and scratch memory ready (other tests may
// have replaced the cylinder's prism creator).
void prepareConvexTests();
