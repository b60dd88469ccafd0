// Effect files (".qnb"): the input is read into a fresh effect (a fatal
// report is the answer to some damaged files, and leaves its effect and
// instance to the next run, which deletes them); an effect that loads is
// cached, and an instance of it taking memory from the MEM2 heap is set up
// and stepped through a start delay, a pre-run, its duration and release.
// The effects manager is up, so that child and contact effects of particle
// modules can be asked for.
#include "engine/file/qmstream_memory.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "fuzz/support/fuzz_support.h"

namespace {
CEffect* gEffect = nullptr;
CEffectInstance* gInstance = nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    static bool managerUp = false;
    if (!managerUp)
        gQuintara->init();
    managerUp = true;
    delete gInstance;
    delete gEffect;
    gInstance = nullptr;
    gEffect = nullptr;
    if (size > 65536)
        return 0;
    fuzzGuard([&] {
        CEffect* effect = gEffect = new CEffect;
        CInStreamMemory stream(data, (int)size);
        effect->loadBinary(stream);
        effect->cache();
        CEffectInstance* instance = gInstance = new CEffectInstance;
        instance->useInstanceHeap = false;
        instance->effect = effect;
        instance->duration = 0.2f;
        instance->state = eEffectInstance_Queued;
        instance->startDelay = 0.05f;
        if (effect->setupEffectInstance(instance))
            for (int i = 0; i < 8; ++i)
                effect->process(1.0f / 30, instance);
        delete instance;
        delete effect;
        gInstance = nullptr;
        gEffect = nullptr;
    });
    return 0;
}
