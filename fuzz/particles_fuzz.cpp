// Particle effects run by the effects manager: the input is an effect file
// taken as the package chunk "fuzzfx"; when it loads, an instance starts
// and the manager steps it for two seconds (emission, simulation, child
// and contact effects naming any effect, itself included), releases it
// part-way and lets its particles die, then the manager ends. A fatal report
// leaves the manager up; the next run ends it first.
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/fx/quintara.h"
#include "fuzz/support/fuzz_support.h"

namespace {
bool gManagerUp = false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (gManagerUp)
        gQuintara->kill();
    gManagerUp = false;
    if (size > 65536)
        return 0;
    fuzzGuard([&] {
        gQuintara->init();
        gManagerUp = true;
        CInStreamMemory stream(data, (int)size);
        CQuintara::packageHandler__qnt(0, "fuzzfx", stream);
        FastString error;
        CStrList warnings;
        if (gQuintara->cacheEffect("fuzzfx", error, warnings)) {
            const int handle = gQuintara->startEffect("fuzzfx", 0, true);
            gQuintara->setEffectPosition(handle, CVector(1, 2, 3));
            for (int frame = 0; frame < 60; ++frame) {
                if (frame == 40)
                    gQuintara->releaseEffect(handle);
                gQuintara->process(1.0f / 30, 0);
            }
        }
        gQuintara->kill();
        gManagerUp = false;
    });
    return 0;
}
