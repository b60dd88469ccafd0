// Character info files (".cib") and their "_cib" chunks: the input is read
// through the manager's chunk handler, then every variant is looked up by
// index, at random and by name, and applied (with its rules) to an instance
// naming its model. The manager is emptied after each input.
#include "engine/anim/character_info.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    fuzzGuard([&] {
        CInStreamMemory stream(data, int(size));
        CCharacterInfoManager::packageHandler__cib(0, "fuzz", stream);
        if (CCharacterInfoManager::infoCount == 0)
            return;
        const CCharacterInfo* info = CCharacterInfoManager::infoList[0];
        info->getVariant(-1);
        info->getVariant("random");
        info->getVariant(info->getVariantCount());
        for (int i = 0; i < info->getVariantCount(); ++i) {
            const CCharacterInfoVariant* variant = info->getVariant(i);
            info->getVariant(variant->variantName);
            CDeformableModelInstance instance;
            instance.setModelName(variant->modelName);
            FastString error;
            info->setupVariantModelInstance(variant, &instance, error);
            for (int r = 0; r < variant->rules.n(); ++r)
                variant->rules[r].conditionHolds(&instance);
        }
    });
    CCharacterInfoManager::kill();
    return 0;
}
