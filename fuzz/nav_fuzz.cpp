// Navigation blocks of level set files (version word, then the mesh). A mesh
// that loads is searched from every polygon's center and from points beside
// it, solved across (plain, with a forbidden pair, in altitude mode and
// following precomputed destinations), its parts switched off and given
// other terrains (so the clearances are recomputed), points embedded and
// blocking edges gathered, so the loader's checks stand between the input
// and every index a later step follows.
#include "engine/file/qmstream_memory.h"
#include "engine/world/navmesh.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size < 4 || size > 65536)
        return 0;
    fuzzGuard([&] {
        CInStreamMemory stream(data + 4, (int)size - 4);
        CNavMesh& mesh = *gNavMesh;
        if (!mesh.loadBinary(stream) || mesh.numPolys == 0) {
            mesh.empty();
            return;
        }
        const int polys = mesh.numPolys < 64 ? mesh.numPolys : 64;
        volatile float sink = 0;
        for (int i = 0; i < polys; ++i) {
            const CVector c = mesh.polys[i].center;
            SNavPoly* found = nullptr;
            CVector closest, a, b;
            if (mesh.findClosestPoly(c + CVector(1.5f, 0.5f, -1.0f), 4.0f, -1, &found, &closest, 7, i & 1, &a, &b, 0))
                sink = sink + mesh.embedPointInPoly(closest, found, 0.5f, i & 1).x;
        }
        for (int variant = 0; variant < 4; ++variant) {
            SNavMeshPathQuery q;
            q.start = mesh.polys[0].center;
            q.goal = mesh.polys[polys - 1].center;
            q.findInfo.terrain = variant == 2 ? 2 : 7;
            q.findInfo.useAltBounds = variant == 2;
            q.desiredRadius = variant == 1 ? 0.0f : 1.0f;
            q.minimumRadius = 0.5f;
            if (variant == 1) {
                q.forbidden[0][0] = 0;
                q.forbidden[0][1] = mesh.numParts > 1 ? 1 : 0;
                q.numForbidden = 1;
            }
            if (variant == 3) {
                q.mode = 1;
                q.destSlot = 0;
            }
            mesh.solve(&q);
            sink = sink + q.computePathLength() + (float)q.status;
        }
        STerrainTypeInfo sea = {0, 0, 1};
        for (int p = 0; p < mesh.numParts && p < 20; ++p) {
            // Parts are named by hash: switch them through their records.
            mesh.parts[p].enabled = (uint8_t)(p & 1);
            mesh.parts[p].terrain = p % 3 == 0 ? 4 : mesh.parts[p].terrain;
        }
        mesh.enablePartByName("part", false);
        mesh.setPartTerrainTypeByName("part", &sea);
        mesh.numChangedParts = 0;
        for (int p = 0; p < mesh.numParts && p < CNavMesh::kMaxQueuedParts; ++p)
            mesh.changedParts[mesh.numChangedParts++] = &mesh.parts[p];
        mesh.runtimeDataChanged = 1;
        SNavMeshPathQuery again;
        again.start = mesh.polys[polys - 1].center;
        again.goal = mesh.polys[0].center;
        mesh.solve(&again);
        STerminalEdgeQuery edges;
        edges.box = CBoundingBox3D(mesh.polys[0].center - CVector(20, 20, 20), mesh.polys[0].center + CVector(20, 20, 20));
        edges.terrain = 7;
        sink = sink + (float)mesh.findTerminalEdgesInBox(&edges);
        mesh.reset();
        sink = sink + (float)mesh.getMemoryUsage();
        mesh.empty();
    });
    return 0;
}
