// The physics debug view's primitives as display-list primitives: the
// physics library hands its shapes out through gPhysicsDebugDrawHooks, and
// the game, which links both sides, turns each into the renderer's record.
#include "game/vadiv/physics_debug_prims.h"

#include "engine/game/editortools_prims.h"
#include "engine/physics/physics_debug_draw.h"
#include "engine/render/display_list.h"

namespace {

// A mesh in pieces that each fit one simple mesh record: every face takes
// its own copies of its vertices (placed by the primitive's frame), and a
// face that does not fit the record even alone is left out.
void addMesh(CDisplayList& list, const SPhysicsDebugPrim& prim)
{
    if (!prim.vertices || !prim.faceIndices)
        return;
    CDisplayListPrim_SimpleMesh mesh;
    mesh.setDefaults();
    mesh.colour = prim.colour;
    int at = 0;
    int used = 0;  // ints of polygon data in the record
    for (int face = 0; face < prim.faceCount && at < prim.faceIndexCount; ++face) {
        const int n = prim.faceIndices[at];
        if (n < 0 || at + 1 + n > prim.faceIndexCount)
            break;
        const int32_t* indices = &prim.faceIndices[at + 1];
        at += 1 + n;
        if (n > kSimpleMeshMaxVertices || 1 + n > kSimpleMeshMaxPolyData)
            continue;
        if (mesh.vertexCount + n > kSimpleMeshMaxVertices || used + 1 + n > kSimpleMeshMaxPolyData) {
            list.addPrim3D(mesh);
            mesh.vertexCount = mesh.polygonCount = 0;
            used = 0;
        }
        bool valid = true;
        for (int k = 0; k < n; ++k)
            valid = valid && indices[k] >= 0 && indices[k] < prim.vertexCount;
        if (!valid)
            continue;
        mesh.polygonData[used] = n;
        for (int k = 0; k < n; ++k) {
            mesh.vertices[mesh.vertexCount] = prim.orientation.xformB2I(prim.vertices[indices[k]]) + prim.centre;
            mesh.polygonData[used + 1 + k] = mesh.vertexCount++;
        }
        used += 1 + n;
        ++mesh.polygonCount;
    }
    if (mesh.polygonCount > 0)
        list.addPrim3D(mesh);
}

}  // namespace

void addPhysicsDebugPrim(CDisplayList& list, const SPhysicsDebugPrim& prim)
{
    switch (prim.kind) {
    case ePhysicsDebugPrim_Axis: {
        CDisplayListPrim_Axis axis;
        axis.setDefaults();
        axis.scale = prim.size;
        axis.position = prim.centre;
        axis.orientation = prim.orientation;
        axis.colour = prim.colour;
        list.addPrim3D(axis);
        break;
    }
    case ePhysicsDebugPrim_Sphere: {
        CDisplayListPrim_Sphere sphere;
        sphere.setDefaults();
        sphere.centre = prim.centre;
        sphere.radius = prim.radius;
        sphere.colour = prim.colour;
        list.addPrim3D(sphere);
        break;
    }
    case ePhysicsDebugPrim_BoxSolid3D: {
        CDisplayListPrim_BoxSolid3D box;
        box.setDefaults();
        box.box = CBoundingBox3D(prim.boxMin, prim.boxMax);
        box.position = prim.centre;
        box.orientation = prim.orientation;
        box.colour = prim.colour;
        list.addPrim3D(box);
        break;
    }
    case ePhysicsDebugPrim_Cylinder: {
        CDisplayListPrim_Cylinder cylinder;
        cylinder.setDefaults();
        cylinder.from = prim.end0;
        cylinder.to = prim.end1;
        cylinder.radius = prim.radius;
        cylinder.colour = prim.colour;
        list.addPrim3D(cylinder);
        break;
    }
    case ePhysicsDebugPrim_SimpleMesh:
        addMesh(list, prim);
        break;
    default:
        break;
    }
}
