// Physics debug primitives turned into display-list primitives: meshes are
// cut into records of at most 100 vertices and placed by their frame; bad
// faces are left out.
#include "game/vadiv/physics_debug_prims.h"

#include "engine/game/editortools_prims.h"
#include "engine/physics/physics_debug_draw.h"
#include "engine/render/display_list.h"
#include "engine/render/display_list_prim.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Reads a list node's payload as a mesh record. The cast is unchecked, so a test asserts the node
// count before it asks for a node.
const CDisplayListPrim_SimpleMesh& debugMeshAt(const CDisplayList& list, int i)
{
    return *static_cast<const CDisplayListPrim_SimpleMesh*>(list.nodes[i].userData);
}

TEST(PhysicsDebugPrims, AMeshIsCutIntoRecordsThatHoldWholeFaces)
{
    // 40 triangles over 120 vertices: 33 faces fit the first record.
    std::vector<CVector> vertices;
    // A flat list: each face is its vertex count followed by that many indices, so the 40
    // triangles take 40 * 4 = 160 entries.
    std::vector<int32_t> faces;
    for (int f = 0; f < 40; ++f) {
        faces.push_back(3);
        for (int k = 0; k < 3; ++k) {
            faces.push_back(int32_t(vertices.size()));
            vertices.push_back(CVector(float(f), float(k), 0.0f));
        }
    }
    SPhysicsDebugPrim prim;
    prim.setDefaults();
    prim.kind = ePhysicsDebugPrim_SimpleMesh;
    prim.colour = 0x3f00ff00u;
    prim.centre = CVector(0, 0, 5);
    prim.vertices = vertices.data();
    prim.vertexCount = int32_t(vertices.size());
    prim.faceIndices = faces.data();
    prim.faceIndexCount = int32_t(faces.size());
    prim.faceCount = 40;
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    addPhysicsDebugPrim(*list, prim);
    ASSERT_EQ(2, list->nodeCount);
    // A face is never split over two records: 33 faces use 99 vertices, and a 34th would need 102,
    // past the limit of 100. The other 7 faces go into the second record.
    EXPECT_EQ(33, debugMeshAt(*list, 0).polygonCount);
    EXPECT_EQ(99, debugMeshAt(*list, 0).vertexCount);
    EXPECT_EQ(7, debugMeshAt(*list, 1).polygonCount);
    EXPECT_EQ(0x3f00ff00u, debugMeshAt(*list, 1).colour);
    // Placed by the frame: the last face's first vertex.
    const CDisplayListPrim_SimpleMesh& last = debugMeshAt(*list, 1);
    // The record keeps the count-then-indices layout, so its seventh face starts at entry 6 * 4 =
    // 24 and entry 25 is its first index. That index counts within the record's own vertices. The
    // source vertex (39, 0, 0) plus the centre (0, 0, 5) gives (39, 0, 5).
    EXPECT_EQ(CVector(39, 0, 5), last.vertices[last.polygonData[6 * 4 + 1]]);
    EXPECT_EQ(CDisplayListPrim_SimpleMesh_callback, list->nodes[0].callback);
}

TEST(PhysicsDebugPrims, FacesNamingMissingVerticesAreLeftOut)
{
    const CVector vertices[3] = {CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0)};
    // Three faces: the first names vertex 7 of only 3, the second is good, and the third claims
    // 200 indices with a single entry left in the list.
    const int32_t faces[] = {3, 0, 1, 7, 3, 0, 1, 2, 200, 0};
    SPhysicsDebugPrim prim;
    prim.setDefaults();
    prim.kind = ePhysicsDebugPrim_SimpleMesh;
    prim.vertices = vertices;
    prim.vertexCount = 3;
    prim.faceIndices = faces;
    prim.faceIndexCount = 10;
    prim.faceCount = 3;
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    addPhysicsDebugPrim(*list, prim);
    ASSERT_EQ(1, list->nodeCount);
    EXPECT_EQ(1, debugMeshAt(*list, 0).polygonCount);
}

}  // namespace
