// Level set files. A set that loads is finished, started as a scene (its
// ramps and volumetric fog stepped once), queried (rooms of points, probes,
// adjacency), its rooms' streamed blocks walked and sized for the streaming
// heap, its breakers hurt to their full break and their pieces flown, its
// parts switched by name, reported and unloaded, so the loader's checks
// stand between the input and every table a later step reads.
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/entity/damage_info.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/qmstream_sinks.h"
#include "engine/world/breaker.h"
#include "engine/world/geometry_stream.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbsp.h"
#include "engine/world/world_collision.h"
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
        // The flying pieces ask the world where they land.
        if (!gScratchMemory)
            initScratchMemory();
        installWorldBspServices();
        installWorldCollisionServices();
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
        // Every breaker hurt step by step to its full break, switched off
        // and on, damaged by script, and its pieces flown for a while.
        for (int b = 0; gPortalSet->breakers && b < gPortalSet->breakerCount; ++b) {
            CBreaker& breaker = gPortalSet->breakers[b];
            breaker.cache();
            for (float strength : {10.0f, 40.0f, 1e6f}) {
                SDamageInfo damage;
                damage.strength = strength;
                damage.notify.result.point = breaker.bounds.center();
                sink = sink + breaker.getHurt(damage);
            }
            breaker.setMasterEnableSwitch(false);
            breaker.setMasterEnableSwitch(true);
            breaker.setCurrentDamage(breaker.props.maxHitPoints * 0.5f);
            sink = sink + int(breaker.getHealthPct() > 0.5f);
        }
        for (int frame = 0; frame < 10; ++frame)
            gPortalSet->processChunks(1.0f / 30.0f);
        gPortalSet->processQueuedEnableRoomParts();
        COutStreamCount report;
        gPortalSet->getMemoryUsageReport(report, true);
        gPortalSet->resetState();
        gPortalSet->unload();
    });
    return 0;
}
