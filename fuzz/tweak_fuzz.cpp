// Tweakables: the input is tweak file text, applied to a set of registered
// variables of every type.
#include "engine/core/vartable.h"
#include "engine/file/qmstream_memory.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    // The table is given the addresses of these variables, so they are static. Whatever one input
    // sets in them is still there when the next one starts.
    static float speed = 1.0f;
    static float persistentScale = 2.0f;
    static int count = 3;
    static bool flag = false;
    fuzzGuard([&] {
        gGVars->insertFloat("Gameplay", "Speed", &speed, 0.5f, 4.0f, 0.25f, eUnitDimension_Time);
        gGVars->insertPersistentFloat("Render", "Scale", &persistentScale, 0.0f, 10.0f, 0.5f,
                                      eUnitDimension_None);
        gGVars->insertInt("Gameplay", "Count", &count, 0, 10, 1);
        gGVars->insertBool("Debug", "Flag", &flag);
        CInStreamMemory stream(data, (int)size);
        gGVars->loadIni(stream);
    });
    // Emptying the table has its own guarded call, separate from the loading, and comes before the
    // next input registers the same names again.
    fuzzGuard([] { gGVars->kill(); });
    return 0;
}
