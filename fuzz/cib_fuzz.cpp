// Character info files (".cib") and their "_cib" chunks: the input is read
// into one info kept for the process (a fatal report leaves its variants to
// the next load, which frees them first); an info that loads has every
// variant looked up by index, at random and by name, and applied with its
// rules to an instance naming its model, and is then read once more through
// the manager's chunk handler (the manager is emptied after each input).
#include "engine/anim/character_info.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    static CCharacterInfo* info = nullptr;
    if (!info)
        info = new CCharacterInfo;
    if (size > 65536)
        return 0;
    fuzzGuard([&] {
        CInStreamMemory stream(data, int(size));
        FastString error;
        if (!info->loadBinary(stream, error))
            return;
        info->getVariant(-1);
        info->getVariant("random");
        info->getVariant(info->getVariantCount());
        for (int i = 0; i < info->getVariantCount(); ++i) {
            const CCharacterInfoVariant* variant = info->getVariant(i);
            info->getVariant(variant->variantName);
            CDeformableModelInstance instance;
            instance.setModelName(variant->modelName);
            info->setupVariantModelInstance(variant, &instance, error);
            for (int r = 0; r < variant->rules.n(); ++r)
                variant->rules[r].conditionHolds(&instance);
        }
        CInStreamMemory chunk(data, int(size));
        CCharacterInfoManager::packageHandler__cib(0, "fuzz", chunk);
        CCharacterInfoManager::kill();
    });
    return 0;
}
