// A particle system built in memory: an effect whose only top-level module
// is a particle system with the given particle modules, cached and run on
// one instance without the manager. Frames are the world frame unless a
// test gives its modules frames of their own.
#pragma once

#include "engine/fx/effect_instance.h"
#include "engine/fx/particle_emitters.h"
#include "engine/fx/particle_system.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_shapes.h"
#include "engine/fx/quintara_variable.h"
#include "engine/math/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace particlefixture {

// Adds a module to the effect's list and as a child of parent.
inline void adopt(CEffect& effect, CQuintaraModule* parent, CQuintaraModule* module)
{
    module->index = effect.moduleCount;
    module->effect = &effect;
    module->parent = parent;
    effect.modules[effect.moduleCount++] = module;
    parent->children[parent->childCount++] = module;
}

// A module of the tests' own that asks for attributes and records the
// particles that die.
class CProbeModule : public CParticleSystemModule {
public:
    explicit CProbeModule(std::initializer_list<EParticleAttrib> wanted, uint32_t flags = 0)
    {
        for (EParticleAttrib a : wanted)
            request(a);
        processFlags = flags;
    }
    int getMemorySizeInBytes() const override { return sizeof *this; }
    void processPostDeath(CEffectInstance*, SParticleSystemInstance*, char* particle) override
    {
        deaths.push_back(hasAttrib(ePA_position) ? attribVector(particle, ePA_position)->x : 0.0f);
    }
    std::vector<float> deaths;
};

class CParticleRig {
public:
    explicit CParticleRig(std::initializer_list<CQuintaraModule*> modules, bool useCache = true)
    {
        system = new CParticleSystem;
        adopt(effect, &effect, system);
        for (CQuintaraModule* m : modules)
            adopt(effect, system, m);
        if (useCache)
            effect.cache();
    }
    // Sets the instance up as the manager does for an Active instance.
    bool start()
    {
        instance.effect = &effect;
        instance.state = eEffectInstance_Active;
        instance.useInstanceHeap = true;
        return effect.setupEffectInstance(&instance);
    }
    void step(float dt) { effect.process(dt, &instance); }
    SParticleSystemInstance* data() { return system->getInstanceData(&instance); }
    int count() { return system->getParticleCount(&instance); }
    char* particle(int i) { return data()->particles() + i * system->particleStride; }
    char* add(float dt = 0) { return system->addParticle(&instance, data(), dt); }
    // An attribute of a live particle; a test reaching one the layout lacks
    // fails instead of writing outside the particle.
    template <class T> T& at(int i, EParticleAttrib a)
    {
        static T spare;
        if (system->attribOffset[a] < 0 || i < 0 || i >= count()) {
            ADD_FAILURE() << "particle " << i << " has no " << attribInfo[a].attribName;
            return spare;
        }
        return *reinterpret_cast<T*>(particle(i) + system->attribOffset[a]);
    }
    CVector& position(int i) { return at<CVector>(i, ePA_position); }
    CVector& velocity(int i) { return at<CVector>(i, ePA_velocity); }
    float& age(int i) { return at<float>(i, ePA_age); }

    CEffect effect;
    CParticleSystem* system;
    CEffectInstance instance;
};

// Float and other constants owned by a test.
struct SConstants {
    CFloatBase* f(float v)
    {
        floats.emplace_back(new CFloatConstant(v));
        return floats.back().get();
    }
    CVectorBase* v(float x, float y, float z)
    {
        auto* c = new CVectorConstant;
        c->value = CVector(x, y, z);
        vectors.emplace_back(c);
        return c;
    }
    CColorBase* c(uint32_t argb)
    {
        colors.emplace_back(new CColorConstant(argb));
        return colors.back().get();
    }
    std::vector<std::unique_ptr<CFloatConstant>> floats;
    std::vector<std::unique_ptr<CVectorConstant>> vectors;
    std::vector<std::unique_ptr<CColorConstant>> colors;
};

inline ::testing::AssertionResult near3(const CVector& want, const CVector& got, float tol = 1e-4f)
{
    if (std::fabs(want.x - got.x) > tol || std::fabs(want.y - got.y) > tol || std::fabs(want.z - got.z) > tol)
        return ::testing::AssertionFailure() << "want (" << want.x << ", " << want.y << ", " << want.z << ") got ("
                                             << got.x << ", " << got.y << ", " << got.z << ")";
    return ::testing::AssertionSuccess();
}

// Brings the effects manager (and its instance heap) up for a test.
class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gQuintara->init();
        gRandomNumber = 12345;
    }
    void TearDown() override { gQuintara->kill(); }
    // A point emitter at the system's origin, emitting at `rate` with no push
    // along a normal.
    static CEmitterModule* pointEmitter(CFloatBase* rate)
    {
        auto* e = new CEmitterModule;
        e->velocityFromNormal = false;
        e->shape = new CQuintaraPoint;
        e->rate = rate;
        return e;
    }
    SConstants k;
};

}  // namespace particlefixture
