// Light records of a level set. A record that loads is made current as the
// renderer would use it, so its derived shape and texture names are read.
#include "engine/file/qmstream_memory.h"
#include "engine/world/portal_light.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    // One light for the process: loading frees what a fatal report left.
    static CPortalLight light;
    fuzzGuard([&] {
        CBasicLightInfo::resetTextureList();
        CInStreamMemory stream(data, (int)size);
        light.loadBinary(stream);
        CBoundingBox3D box(CVector(-1, -1, -1), CVector(1, 1, 1));
        volatile bool seen = light.isBoxVisible(box);
        volatile float strength = light.getStrengthBasedOnLinearFalloff(CVector(0, 0, 0));
        (void)seen;
        (void)strength;
    });
    return 0;
}
