// Room BSP blocks of level sets. A block that loads is walked by every
// query: rooms of points and boxes, an actor filed, moved and removed, the
// vicinity and geometry-change walks, so the loader's checks stand between
// the input and each node a walk reads.
#include "engine/entity/actorbase.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/file/qmstream_memory.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbsp.h"
#include "fuzz/support/fuzz_support.h"
#include "tests/support/filed_actor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    static CFiledActor* actor = nullptr;
    if (!actor) {
        installWorldBspServices();
        gPortalSet->roomCount = 5;
        actor = new CFiledActor;
    }
    fuzzGuard([&] {
        actor->removeFromBsp();
        CInStreamMemory stream(data, (int)size);
        DynamicString error;
        if (!gPortalSet->loadBspBinary(stream, error))
            return;
        volatile int sink = 0;
        for (int i = 0; i < 8; ++i) {
            const CVector p(float(i * 7 % 5) * 10 - 20, float(i % 3) * 10 - 10, float(i * 3 % 4) * 10 - 15);
            sink = sink + gPortalSet->findRoomForPoint(p);
            int rooms[5];
            sink = sink + gPortalSet->findRoomsForBoundingBox(CBoundingBox3D(p - CVector(5, 5, 5), p), rooms, 5);
            actor->setPos(&p, nullptr);
            actor->insertIntoBsp();
            sink = sink + actor->roomCount + actor->centerRoom;
            CActor* out[4];
            sink = sink + gPortalSet->findActorsInVicinity(p, 30, out, 4, nullptr, 0xFFFFFFFFu);
            sink = sink + gPortalSet->findActorsInVicinity(p, 30, out, 4, "CFiledActor|CActorBase", 1u);
            gPortalSet->notifyActorsGeometryChanged(p, 20);
        }
        actor->removeFromBsp();
        CPortalSet::resetBsp();
    });
    return 0;
}
