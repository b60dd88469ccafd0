// Quad particle renderers: the input is an effect file. When it loads, every
// quad renderer that names a texture draws with the white texture instead
// (the harness has no disc) and every one that asks for a material draws
// with a plain material of the harness's own; the effect is cached, an instance is set up
// and stepped so that its systems emit, and each quad renderer reports its
// flags and box and draws in the colour passes and a light pass, with and
// without a two-pass animation blend. A fatal report leaves its effect and
// instance to the next run, which deletes them.
#include "engine/file/qmstream_memory.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/quad_renderer.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/math/box3d.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/render_fuzz.h"

namespace {
CEffect* gQuadEffect = nullptr;
CEffectInstance* gQuadInstance = nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    fuzzStartRenderer();
    fuzzStartTextureTable();
    static bool managerUp = false;
    if (!managerUp)
        gQuintara->init();
    managerUp = true;
    fuzzLendMaterial<CQuadRendererModule>(gQuadEffect, kQuadRendererModuleType, nullptr);
    delete gQuadInstance;
    delete gQuadEffect;
    gQuadInstance = nullptr;
    gQuadEffect = nullptr;
    if (size > 65536)
        return 0;
    fuzzGuard([&] {
        CEffect* effect = fuzzLoadDrawnEffect<CQuadRendererModule>(data, size, kQuadRendererModuleType, gQuadEffect);
        CEffectInstance* instance = fuzzActiveInstance(effect, gQuadInstance);
        if (effect->setupEffectInstance(instance)) {
            for (int step = 0; step < 6; ++step) {
                effect->process(1.0f / 15, instance);
                for (int i = 0; i < effect->moduleCount; ++i) {
                    if (effect->modules[i]->getType() != kQuadRendererModuleType)
                        continue;
                    CQuintaraModule* quad = effect->modules[i];
                    CBoundingBox3D box;
                    quad->calculateBoundingBox(box, instance);
                    quad->getDisplayListFlags();
                    for (int mode : {0, 3, 4, 18}) {
                        SDisplayListCallbackInfo info{};
                        info.context.renderMode = mode;
                        quad->render(&info, instance);
                    }
                }
            }
        }
        fuzzLendMaterial<CQuadRendererModule>(effect, kQuadRendererModuleType, nullptr);
        delete instance;
        delete effect;
        gQuadInstance = nullptr;
        gQuadEffect = nullptr;
    });
    return 0;
}
