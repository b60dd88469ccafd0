// Quad renderer benchmark: 10,000 live particles of one system drawn by a
// textured quad renderer, every quad built through CQuadBuilder3 into the
// renderer's temporary vertex buffer (the back end is not running, so a
// full batch costs only its hand-over), against copying the same number of
// vertex bytes with memcpy in batches of the same size in the same run.
// Counters: quads per second for both, and their ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_effect.h"
#include "bench/bench_pair.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/particle_render.h"
#include "engine/fx/particle_system.h"
#include "engine/fx/quad_renderer.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/math/random.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/quad_builder.h"
#include "engine/render/texture.h"

namespace {

const int kParticles = 10000;

struct SQuadBenchEffect {
    SQuadBenchEffect()
    {
        system = new CParticleSystem;
        benchAdoptModule(effect, &effect, system);
        quad = new CQuadRendererModule;
        CMini3D::getWhiteTexture(&quad->texture);
        benchAdoptModule(effect, system, quad);
        effect.cache();
        instance.effect = &effect;
        instance.state = eEffectInstance_Active;
        instance.useInstanceHeap = false;
        ok = effect.setupEffectInstance(&instance);
        for (int i = 0; ok && i < kParticles; ++i) {
            char* p = system->addParticle(&instance, system->getInstanceData(&instance), 0);
            if (!p) {
                ok = false;
                break;
            }
            *reinterpret_cast<CVector*>(p + system->attribOffset[ePA_position]) =
                CVector(float(i % 100) * 0.1f, float(i / 100) * 0.1f, 5.0f);
            *reinterpret_cast<CVector*>(p + system->attribOffset[ePA_initialSize]) = CVector(0.05f, 0.05f, 1);
        }
    }

    CEffect effect;
    CParticleSystem* system = nullptr;
    CQuadRendererModule* quad = nullptr;
    CEffectInstance instance;
    bool ok = false;
};

void BM_QuadBuilder(benchmark::State& state)
{
    if (!CMini3D::tempVertexBuffer)
        CMini3D::init();
    if (!slotList)
        initTexture(kTextureTableSize);
    CMini3D::cache2DTextures();
    gQuintara->init();
    gRandomNumber = 20261214;
    {
        SQuadBenchEffect fx;
        if (!fx.ok || fx.system->getParticleCount(&fx.instance) != kParticles) {
            state.SkipWithError("the particles could not be set up");
            gQuintara->kill();
            return;
        }
        // The baseline: the same bytes (four lit vertices a quad) copied in
        // batches of the builder's size.
        std::vector<SD3DLVertex> source(size_t(kParticles) * 4, makeD3DLVertex(CVector(1, 2, 3), 0xFFFFFFFFu, 0, 1));
        std::vector<SD3DLVertex> target(size_t(CQuadBuilder3::kLimit));
        const auto copyAll = [&] {
            for (size_t at = 0; at < source.size(); at += size_t(CQuadBuilder3::kLimit)) {
                const size_t n = std::min(source.size() - at, size_t(CQuadBuilder3::kLimit));
                std::memcpy(target.data(), source.data() + at, n * sizeof(SD3DLVertex));
                benchmark::ClobberMemory();
            }
            benchmark::DoNotOptimize(target.data());
        };
        SDisplayListCallbackInfo info{};
        info.context.renderMode = 3;
        SPairClock clock;
        double quads = 0;
        for (auto _ : state) {
            clock.round(state, [&] { fx.quad->render(&info, &fx.instance); }, copyAll);
            quads += kParticles;
        }
        clock.report(state, quads);
        state.counters["engine_quads_per_s"] = clock.engineNs > 0 ? quads / (clock.engineNs * 1e-9) : 0;
        state.counters["base_quads_per_s"] = clock.baseNs > 0 ? quads / (clock.baseNs * 1e-9) : 0;
    }
    gQuintara->kill();
}
BENCHMARK(BM_QuadBuilder)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
