// Rigid model files (".smb" and the package chunks "ssmf" and "_smf"): the
// input is read as a model file, then as a header chunk followed by a full
// chunk of the same name. The model and material caches are emptied after
// each input.
#include "engine/file/qmstream_memory.h"
#include "engine/render/material.h"
#include "engine/render/model_cache.h"
#include "engine/world/collision_tree_services.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/render_fuzz.h"

namespace {

void emptyCaches()
{
    for (CModel* model : CModelCache::cacheList)
        if (model)
            model->referenceCount = 0;
    CModelCache::initted = true;
    CModelCache::removeUnused(false);
    fuzzEmptyMaterialCache();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > (1u << 20))
        return 0;
    installCollisionTreeServices();
    CModelCache::initted = true;
    // The model lives outside the guard so that what it holds is freed
    // after a fatal report too.
    CModel model;
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        FastString error;
        if (model.loadHeader(stream, error) && model.loadMeshData(stream, error)) {
            CBoundingBox3D box;
            model.calcBoundingBox(&box, nullptr, nullptr);
            for (int p = 0; p < model.getTotalPartCount(); ++p)
                model.getPartToWorldMatrix(p, 0.5f);
        }
    });
    fuzzGuard([&] {
        CInStreamMemory header(data, (int)size);
        CModelCache::packageHandler__ssmf(0, "fuzz", header);
        CInStreamMemory whole(data, (int)size);
        CModelCache::packageHandler__smf(0, "fuzz", whole);
    });
    model.freeMemory();
    emptyCaches();
    return 0;
}
