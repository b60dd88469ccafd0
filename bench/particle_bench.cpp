// Particle system benchmark: about 2,000 live particles of one system with
// a rate emitter on a sphere, a lifetime, an initial velocity, drag and a
// two-key colour curve, stepped at 60 frames a second, against a plain loop
// that integrates the same number of positions with the same drag in the
// same run. Counters: particle steps per second for both, and their ratio.
// Random draws come from the engine's generator with a fixed seed.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_effect.h"
#include "bench/bench_pair.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/particle_emitters.h"
#include "engine/fx/particle_modules.h"
#include "engine/fx/particle_system.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_shapes.h"
#include "engine/fx/quintara_variable.h"
#include "engine/math/random.h"

namespace {

const float kFrameTime = 1.0f / 60.0f;
const float kRate = 2000.0f;      // particles a second ...
const float kLifetime = 1.0f;     // ... living a second: about 2,000 alive
const float kDrag = 0.5f;

struct SBenchEffect {
    SBenchEffect()
        : rate(kRate), lifetime(kLifetime), drag(kDrag)
    {
        velocity.value = CVector(0.5f, 3.0f, -0.25f);
        system = new CParticleSystem;
        benchAdoptModule(effect, &effect, system);
        auto* emitter = new CEmitterModule;
        emitter->rate = &rate;
        emitter->velocityFromNormal = false;
        auto* sphere = new CQuintaraSphere;
        sphere->radiusX = 0.5f;
        emitter->shape = sphere;
        auto* life = new CLifetimeModule;
        life->particleLifetime = &lifetime;
        auto* push = new CInitialVelocityModule;
        push->initialVelocity = &velocity;
        auto* slow = new CDragModule;
        slow->drag = &drag;
        auto* colour = new CColorModule;
        colour->colorCurve.type = 1;
        *colour->colorCurve.keys.add() = {0, 1, 1, 1, 1};
        *colour->colorCurve.keys.add() = {1, 0, 1, 0, 0};
        for (CQuintaraModule* m : {static_cast<CQuintaraModule*>(emitter), static_cast<CQuintaraModule*>(life),
                                   static_cast<CQuintaraModule*>(push), static_cast<CQuintaraModule*>(slow),
                                   static_cast<CQuintaraModule*>(colour)})
            benchAdoptModule(effect, system, m);
        effect.cache();
        instance.effect = &effect;
        instance.state = eEffectInstance_Active;
        instance.useInstanceHeap = false;
        ok = effect.setupEffectInstance(&instance);
    }

    CFloatConstant rate, lifetime, drag;
    CVectorConstant velocity;
    CEffect effect;
    CParticleSystem* system = nullptr;
    CEffectInstance instance;
    bool ok = false;
};

// The plain loop: positions, velocities and ages in arrays, the same drag
// and motion, particles replaced as they age out.
struct SPlainParticles {
    explicit SPlainParticles(int n) : x(n), y(n), z(n), vx(n), vy(n), vz(n), age(n)
    {
        for (int i = 0; i < n; ++i) {
            vx[i] = 0.5f, vy[i] = 3.0f, vz[i] = -0.25f;
            age[i] = float(i) / float(n);
        }
    }
    void step(float dt)
    {
        const size_t n = x.size();
        const float f = 1.0f - kDrag * dt;
        for (size_t i = 0; i < n; ++i) {
            vx[i] *= f, vy[i] *= f, vz[i] *= f;
            x[i] += vx[i] * dt, y[i] += vy[i] * dt, z[i] += vz[i] * dt;
            age[i] += dt;
            if (age[i] >= kLifetime) {
                age[i] = 0, x[i] = y[i] = z[i] = 0;
                vx[i] = 0.5f, vy[i] = 3.0f, vz[i] = -0.25f;
            }
        }
    }
    std::vector<float> x, y, z, vx, vy, vz, age;
};

void BM_ParticleSteps(benchmark::State& state)
{
    gQuintara->init();
    gRandomNumber = 20261214;
    {
        SBenchEffect fx;
        if (!fx.ok) {
            state.SkipWithError("the particle system could not be set up");
            gQuintara->kill();
            return;
        }
        // Run to the steady state: a full lifetime of emission.
        for (int i = 0; i < 80; ++i)
            fx.effect.process(kFrameTime, &fx.instance);
        const int live = fx.system->getParticleCount(&fx.instance);
        SPlainParticles plain(live);
        SPairClock clock;
        double steps = 0;
        for (auto _ : state) {
            clock.round(
                state, [&] { fx.effect.process(kFrameTime, &fx.instance); }, [&] { plain.step(kFrameTime); });
            steps += fx.system->getParticleCount(&fx.instance);
            benchmark::DoNotOptimize(plain.x.data());
        }
        clock.report(state, steps);
        state.counters["particles"] = double(fx.system->getParticleCount(&fx.instance));
        state.counters["engine_steps_per_s"] = clock.engineNs > 0 ? steps / (clock.engineNs * 1e-9) : 0;
        state.counters["base_steps_per_s"] = clock.baseNs > 0 ? steps / (clock.baseNs * 1e-9) : 0;
    }
    gQuintara->kill();
}
BENCHMARK(BM_ParticleSteps)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
