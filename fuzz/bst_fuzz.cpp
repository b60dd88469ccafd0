// Level set files. A set that loads is finished, started as a scene (its
// ramps and volumetric fog stepped once), queried (rooms of points, probes,
// adjacency), its rooms' streamed blocks walked and sized for the streaming
// heap, its parts switched by name, reported and unloaded, so the loader's
// checks stand between the input and every table a later step reads.
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/qmstream_sinks.h"
#include "engine/world/geometry_stream.h"
#include "engine/world/portal_set.h"
#include "fuzz/support/fuzz_support.h"
#include "tests/support/material_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 262144)
        return 0;
    static bool mounted = false;
    if (!mounted) {
        // The stock materials a set may name, on a disc of their own.
        const HostString disc = fuzzScratchFolder() + "/bst";
        fuzzResetFolder(disc);
        HostString error;
        writeStockMaterialFiles(disc, error);
        mounted = fuzzMountDisc(disc, true);
    }
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        FastString error;
        if (!gPortalSet->loadBstStream(stream, "fuzz.bst", error)) {
            gPortalSet->unload();
            return;
        }
        FastString sceneError;
        gPortalSet->initScene(sceneError);
        // A frame of the ambient and fog ramps and of the volumetric fog's
        // drift over what the file set.
        gPortalSet->processRamps(1.0f / 30.0f);
        gPortalSet->processVolFog(1.0f / 30.0f);
        volatile int sink = 0;
        for (int r = 0; r < gPortalSet->roomCount; ++r) {
            CRoom& room = gPortalSet->rooms[r];
            sink = sink + gPortalSet->findRoomForPoint(room.bounds.center());
            sink = sink + (gPortalSet->findLightingProbeForPoint(room.center, r) != nullptr);
            sink = sink + gPortalSet->areRoomsAdjacent(r, r + 1) + gPortalSet->canPossiblySeeRoomFromOtherRoom(r, 0);
            sink = sink + room.enableParts("part", 0) + room.enableParts("floor", 1);
            sink = sink + int(walkRoomStream(room, *gPortalSet, nullptr, nullptr) == room.streamSize);
        }
        sink = sink + (gPortalSet->calculateStreamingHeapSize(false) > 0) +
               (gPortalSet->calculateStreamingHeapSize(true) > 0);
        gPortalSet->processQueuedEnableRoomParts();
        COutStreamCount report;
        gPortalSet->getMemoryUsageReport(report, true);
        gPortalSet->resetState();
        gPortalSet->unload();
    });
    return 0;
}
