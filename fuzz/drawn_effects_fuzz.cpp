// Effects as they reach the screen and the speakers: the input is an effect
// file. When it loads, every strip renderer that names a texture draws with
// the white texture (the harness has no disc) and every one that asks for a
// material draws with a plain material of the harness's own; model names
// find no models. The effect is cached, an instance is set up (with its
// sound game object) and stepped so that its systems emit and its shakes
// fire, then the instance is added to a display list and every node the
// effect adds is drawn in the colour passes, the normal-and-depth pass and
// a light pass; the instance is then released, stepped and killed. A fatal
// report leaves its effect and instance to the next run, which deletes
// them.
#include "engine/file/qmstream_memory.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/fx_game_views.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/strip_renderer.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/render_fuzz.h"

namespace {
CEffect* gDrawnEffect = nullptr;
CEffectInstance* gDrawnInstance = nullptr;
CDisplayList* gDrawnList = nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    fuzzStartRenderer();
    fuzzStartTextureTable();
    static bool managerUp = false;
    if (!managerUp) {
        gQuintara->init();
        // Two views that take every shake.
        gQntGameViewHooks.count = [] { return 2; };
        gQntGameViewHooks.shakeDueToScript = [](int, float, float, float, float, float) {};
    }
    managerUp = true;
    if (!gDrawnList)
        gDrawnList = new CDisplayList;
    fuzzLendMaterial<CStripRendererModule>(gDrawnEffect, kStripRendererModuleType, nullptr);
    delete gDrawnInstance;
    delete gDrawnEffect;
    gDrawnInstance = nullptr;
    gDrawnEffect = nullptr;
    if (size > 65536)
        return 0;
    fuzzGuard([&] {
        CEffect* effect = fuzzLoadDrawnEffect<CStripRendererModule>(data, size, kStripRendererModuleType, gDrawnEffect);
        CEffectInstance* instance = fuzzActiveInstance(effect, gDrawnInstance);
        if (effect->setupEffectInstance(instance)) {
            for (int step = 0; step < 6; ++step) {
                effect->process(1.0f / 15, instance);
                CDisplayList& list = *gDrawnList;
                list.reset();
                list.visibleClipVolume.setToBox(CBoundingBox3D(CVector(-100, -100, -100), CVector(100, 100, 100)));
                list.masterClipVolume = list.visibleClipVolume;
                effect->addToDisplayList(list, instance);
                for (int n = 0; n < list.nodeCount; ++n)
                    for (int mode : {0, 3, 4, 17, 18}) {
                        SDisplayListCallbackInfo info{};
                        info.context.renderMode = mode;
                        info.node = &list.nodes[n];
                        info.list = &list;
                        list.nodes[n].callback(&info);
                    }
                if (instance->state == eEffectInstance_Hibernating)
                    instance->state = eEffectInstance_Active;
            }
            instance->state = eEffectInstance_Released;
            effect->process(1.0f / 15, instance);
        }
        fuzzLendMaterial<CStripRendererModule>(effect, kStripRendererModuleType, nullptr);
        delete instance;
        delete effect;
        gDrawnInstance = nullptr;
        gDrawnEffect = nullptr;
    });
    return 0;
}
