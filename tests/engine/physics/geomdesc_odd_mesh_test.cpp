// Collision part meshes with coordinates that are not numbers or endless:
// fitting and creation refuse them with a message instead of building a
// shape from them.
#include "engine/physics/geom.h"
#include "engine/physics/geom_desc.h"
#include "tests/engine/physics/geomdesc_mesh.h"

#include <gtest/gtest.h>

#include <limits>

// Tries 5 shapes, 3 bad values, 2 corners and 3 axes, 90 cases in all, each with one spoiled
// coordinate in an otherwise plain box.
TEST(GeomDescOddMesh, CoordinatesThatAreNotFiniteAreRefused)
{
    // A plain TEST has no fixture whose SetUp could do this, so it is called here.
    prepareConvexTests();
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    const EGeomType types[] = {eGeomType_Box, eGeomType_Sphere, eGeomType_Capsule, eGeomType_Cylinder,
                               eGeomType_Convex};
    for (EGeomType type : types) {
        for (float bad : values) {
            for (int vertex : {0, 5}) {
                for (int axis = 0; axis < 3; axis++) {
                    SCOPED_TRACE(testing::Message() << "type " << type << " value " << bad << " vertex " << vertex
                                                    << " axis " << axis);
                    GeomDescMesh mesh = makeBoxMesh(CVector(0, 0, 0), CVector(2, 3, 4));
                    // Coordinates are packed as x, y, z per corner, so corner 5 on axis 2 is
                    // element 17.
                    mesh.v[3 * vertex + axis] = bad;
                    SGeomInfo info;
                    info.setDefaults();
                    info.type = type;
                    char err[kGeomInfoErrorSize] = {};
                    bool fitted = info.analyzeMesh(mesh.v.data(), mesh.vertexCount(), 12, mesh.tris.data(),
                                                   mesh.triangleCount(), err);
                    // Either step may refuse the mesh: creation is tried only after a fit that
                    // passed, and whichever step refuses has to leave a message in err.
                    dxGeom* g = fitted ? info.createGeom(nullptr, 1, 1, err) : nullptr;
                    EXPECT_EQ(g, nullptr);
                    EXPECT_NE(err[0], 0);
                    if (g)
                        GeomDestroy(g);
                }
            }
        }
    }
}
