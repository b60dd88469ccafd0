// Navigation meshes for tests and benchmarks: floor squares and the
// loading of outlines into gNavMesh. Header-only, since only programs that
// link the world library (which owns gNavMesh) may use it.
#pragma once

#include "engine/file/qmstream_memory.h"
#include "engine/world/navmesh.h"
#include "tests/support/nav_builder.h"

namespace nav_write {

// A floor square with a corner at (x0, 0, z0) and sides `side` along x and
// z, corners in the mesh's order.
inline SOutline floorSquare(float x0, float z0, float side)
{
    SOutline o;
    o.corners = {CVector(x0, 0, z0), CVector(x0, 0, z0 + side), CVector(x0 + side, 0, z0 + side),
                 CVector(x0 + side, 0, z0)};
    return o;
}

// Builds the outlines as one part "floor" and loads the mesh into gNavMesh;
// false, with the reason in error, when either step fails.
inline bool loadFloorMesh(const HostVector<SOutline>& outlines, HostString& error)
{
    SMesh mesh;
    if (!buildMesh(outlines, {namedPart("floor")}, &mesh, error))
        return false;
    const HostBytes block = writeNavBlock(mesh);
    CInStreamMemory in(block.data() + 4, int(block.size()) - 4);
    if (!gNavMesh->loadBinary(in)) {
        error = "the navigation mesh refused the block";
        return false;
    }
    return true;
}

}  // namespace nav_write
