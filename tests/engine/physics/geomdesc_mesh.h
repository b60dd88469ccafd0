// Meshes for the geom description tests (outward-wound convex test
// meshes): boxes (optionally turned), a sheared box, a triangular prism, and a stand-in model whose collision
// parts the container reads through the model seam.
#pragma once

#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/physics/geom_container.h"
#include "tests/engine/physics/convex_test_util.h"

#include <string>
#include <vector>

typedef SConvexTestMesh GeomDescMesh;

// A box of full sizes `size` centred at `centre`, its local axes the
// columns of `axes` (identity when null). Vertex i takes the +x side when
// bit 0 is set, +y bit 1, +z bit 2; every face's triangles use its first
// corner, so vertex 0 touches the three faces at its corner.
GeomDescMesh makeBoxMesh(const CVector& centre, const CVector& size, const CMatrix* axes = nullptr);
// The unit cube with its top face pushed along x by its height: the side
// faces at vertex 0 meet at 45 degrees.
GeomDescMesh makeShearedBoxMesh();
// The prism over the triangle (0,0), (s,0), (0,s) in x and y, from z = 0 to
// z = s: its slanted face is the plane x + y = s.
GeomDescMesh makePrismMesh(float s);

// The stand-in model: named parts, each a mesh and a ground type.
struct GeomDescModelPart {
    std::string name;
    GeomDescMesh mesh;
    int groundType = 0;
};
struct GeomDescModel {
    std::vector<GeomDescModelPart> parts;
    CModel* asModel() { return reinterpret_cast<CModel*>(this); }
};
// Installs model hooks that read GeomDescModel records (and treat a model
// instance as a pointer to its model); the destructor removes them.
class GeomDescModelHooks {
public:
    GeomDescModelHooks();
    ~GeomDescModelHooks();
};
