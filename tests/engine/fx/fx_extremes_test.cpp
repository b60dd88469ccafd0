// Effects and particles with the values a running game meets now and then:
// rates and lifetimes of zero, below zero, huge and NaN; frames of zero
// and huge length; an emitter far away or at NaN; the instance pool and the
// instance heap full every frame for many frames; effects killed and
// started again within one frame; effect files with odd curves and counts.
#include "engine/core/garbage_heap.h"
#include "engine/core/strlist.h"
#include "engine/fx/effect_display_list.h"
#include "engine/fx/particle_emitters.h"
#include "engine/fx/particle_modules.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_shapes.h"
#include "engine/render/display_list.h"
#include "tests/engine/fx/particle_fixture.h"
#include "tests/engine/fx/qnb_bytes.h"
#include "tests/support/qnb_source.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace fxextremestest {

using namespace particlefixture;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class FxExtremes : public ParticleTest {
protected:
    CLifetimeModule* lifetime(CFloatBase* seconds)
    {
        auto* l = new CLifetimeModule;
        l->particleLifetime = seconds;
        return l;
    }
    CInitialVelocityModule* velocity(float x, float y, float z)
    {
        auto* v = new CInitialVelocityModule;
        v->initialVelocity = k.v(x, y, z);
        return v;
    }
    // Sets the instance up outside the instance heap (as start() does on
    // it): the limits tested are the emitter's own.
    static bool startOutsideHeap(CParticleRig& rig)
    {
        rig.instance.effect = &rig.effect;
        rig.instance.state = eEffectInstance_Active;
        rig.instance.useInstanceHeap = false;
        return rig.effect.setupEffectInstance(&rig.instance);
    }
    // Every live particle has a finite position and age.
    static ::testing::AssertionResult allFinite(CParticleRig& rig)
    {
        for (int i = 0; i < rig.count(); ++i) {
            const CVector p = rig.position(i);
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(rig.age(i)))
                return ::testing::AssertionFailure() << "particle " << i << " at (" << p.x << ", " << p.y << ", "
                                                     << p.z << ") age " << rig.age(i);
        }
        return ::testing::AssertionSuccess();
    }
};

// Rates the file or a curve may give: none, below zero and NaN emit
// nothing and keep the timer at the frame; a huge rate emits at most the
// per-frame limit and the frame after emits again.
TEST_F(FxExtremes, OddRatesEmitNothingOrTheFrameLimit)
{
    struct Case {
        float rate;
        int firstFrame;  // particles after the first frame of 0.1 s
    };
    const Case cases[] = {
        {0.0f, 0}, {-5.0f, 0}, {-kInf, 0}, {kNaN, 0}, {1e30f, kMaxEmittedPerFrame}, {kInf, kMaxEmittedPerFrame},
    };
    for (const Case& c : cases) {
        auto* e = pointEmitter(k.f(c.rate));
        CParticleRig rig({e, lifetime(k.f(0.05f))});
        ASSERT_TRUE(startOutsideHeap(rig)) << c.rate;
        rig.step(0.1f);
        EXPECT_EQ(c.firstFrame, rig.count()) << c.rate;
        EXPECT_TRUE(allFinite(rig)) << c.rate;
        const float timer = e->getState(&rig.instance)->timer;
        EXPECT_TRUE(timer >= 0 && timer <= 0.1f) << c.rate << " timer " << timer;
        rig.step(0.1f);
        // The first frame's particles have lived 0.1 s of their 0.05 s.
        EXPECT_EQ(c.firstFrame, rig.count()) << c.rate;
    }
}

// An emitter held at the per-frame limit does not owe the particles it
// could not make: the next frames emit at their own moments (ages within
// the frame), not a growing backlog whose particles are born already older
// than their lifetime. The same after one huge frame, and for bursts
// closer together than a frame can hold.
TEST_F(FxExtremes, AnEmitterAtItsLimitOwesNothingToLaterFrames)
{
    struct Case {
        const char* name;
        bool burst;
        float rate;      // per second, or the burst interval
        float bigFrame;  // a first frame of this length, then frames of 1/30 s
    };
    const Case cases[] = {
        {"huge rate", false, 1e6f, 1.0f / 30},
        {"infinite rate", false, kInf, 1.0f / 30},
        {"one huge frame", false, 1000.0f, 100.0f},
        {"bursts a microsecond apart", true, 1e-6f, 1.0f / 30},
    };
    const float life = 0.05f;
    for (const Case& c : cases) {
        auto* e = pointEmitter(k.f(c.rate));
        if (c.burst) {
            e->burstMode = true;
            e->burstInterval = k.f(c.rate);
            e->burstCount = k.f(1);
        }
        CParticleRig rig({e, lifetime(k.f(life))});
        ASSERT_TRUE(startOutsideHeap(rig)) << c.name;
        rig.step(c.bigFrame);
        for (int frame = 0; frame < 40; ++frame) {
            const float dt = 1.0f / 30;
            rig.step(dt);
            ASSERT_LT(0, rig.count()) << c.name << " frame " << frame;
            // The youngest particle was born within this frame.
            float youngest = rig.age(0);
            for (int i = 1; i < rig.count(); ++i)
                youngest = rig.age(i) < youngest ? rig.age(i) : youngest;
            EXPECT_LE(youngest, dt * 1.001f) << c.name << " frame " << frame;
            const float timer = e->getState(&rig.instance)->timer;
            EXPECT_LE(timer, dt) << c.name << " frame " << frame;
        }
        EXPECT_TRUE(allFinite(rig)) << c.name;
    }
}

// Lifetimes of zero and below end a particle in its first frame; NaN never
// ends one, but the instance heap bounds the pool, emission is refused
// while it is full, and killing the effect gives every byte back. An
// endless lifetime reserves more particles than the heap holds: the
// effect does not start and takes nothing.
TEST_F(FxExtremes, OddLifetimesEndAtOnceOrFillThePoolAndGiveItBack)
{
    struct Case {
        float life;
        bool starts;
        bool survive;
    };
    const Case cases[] = {
        {0.0f, true, false}, {-1.0f, true, false}, {-kInf, true, false}, {kNaN, true, true}, {kInf, false, false},
    };
    const int freeBefore = gQuintaraHeap.totalFreeBytes();
    for (const Case& c : cases) {
        {
            auto* e = pointEmitter(k.f(3000));
            CParticleRig rig({e, velocity(1, 0, 0), lifetime(k.f(c.life))});
            ASSERT_EQ(c.starts, rig.start()) << c.life;
            int most = 0;
            for (int frame = 0; frame < 200; ++frame) {
                rig.step(1.0f / 30);
                most = rig.count() > most ? rig.count() : most;
            }
            EXPECT_TRUE(allFinite(rig)) << c.life;
            if (c.survive) {
                // Full: the pool stopped growing well short of 200 frames'
                // worth and refuses more.
                EXPECT_LT(most, 200 * 100) << c.life;
                EXPECT_EQ(most, rig.count()) << c.life;
            } else {
                EXPECT_EQ(0, rig.count()) << c.life;
            }
        }
        // The rig's instance is gone with its particles.
        EXPECT_EQ(freeBefore, gQuintaraHeap.totalFreeBytes()) << c.life;
    }
}

// Frames of no length and of huge length: nothing divides by the zero
// frame, and a huge frame leaves finite particles (or none).
TEST_F(FxExtremes, ZeroAndHugeFramesKeepParticlesFinite)
{
    const float frames[] = {0.0f, 0.0f, 1.0f / 30, 0.0f, 1e6f, 1.0f / 30, 3e38f, 0.0f, 1.0f / 30};
    auto* e = pointEmitter(k.f(30));
    auto* orient = new CInitialOrientationModule;
    CParticleRig rig({e, velocity(0, 1, 0), new CDragModule, new CAttractionModule, orient, lifetime(k.f(2))});
    ASSERT_TRUE(startOutsideHeap(rig));
    for (float dt : frames) {
        rig.step(dt);
        EXPECT_TRUE(allFinite(rig)) << dt;
        EXPECT_TRUE(std::isfinite(rig.instance.age)) << dt;
    }
}

// A manager-run effect: rate 30/s from a point, particles live 0.5 s.
const char* const kSpray[] = {
    "variable float-constant 30",
    "variable float-constant 0.5",
    "frame effect",
    "module particle-system 0 0 0 30 0 0 frame 0 children 1 2",
    "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
    "module lifetime 1 frame 0",
    "effect frame 0 children 0",
};

// Whether the game's display list is in use, as the test hook answers.
bool gListInUse = false;

class FxManagerExtremes : public FxExtremes {
protected:
    void SetUp() override
    {
        FxExtremes::SetUp();
        savedHooks = gQuintaraGameHooks;
        gListInUse = false;
        gQuintaraGameHooks.isDisplayListInUse = [] { return gListInUse; };
        ASSERT_TRUE(cacheEffectSource("spray", kSpray));
    }
    void TearDown() override
    {
        gQuintaraGameHooks = savedHooks;
        FxExtremes::TearDown();
    }
    SQuintaraGameHooks savedHooks;
};

// More starts than the pool holds, every frame for many frames, with some
// instances killed each frame: the pool never passes 256, a refused start
// gives 0 and takes nothing, and once everything is killed the pool and the
// instance heap are whole again.
TEST_F(FxManagerExtremes, APoolFullEveryFrameRefusesStartsAndComesBack)
{
    const int freeBefore = gQuintaraHeap.totalFreeBytes();
    std::vector<int> live;
    int firstFill = 0;
    for (int frame = 0; frame < 60; ++frame) {
        for (int i = 0; i < 300; ++i) {
            const int h = gQuintara->startEffect("spray", 0, true);
            if (h)
                live.push_back(h);
        }
        // The pool or the instance heap, whichever is full first.
        if (frame == 0)
            firstFill = gQuintara->getInstanceCount();
        ASSERT_LE(gQuintara->getInstanceCount(), kMaxQuintaraInstances);
        ASSERT_LE(gQuintara->getInstanceCount(), firstFill) << frame;
        // The oldest tenth is killed; the rest run on.
        for (int i = 0; i < 25 && !live.empty(); ++i) {
            gQuintara->killEffect(live.front());
            live.erase(live.begin());
        }
        gQuintara->process(1.0f / 30, 0);
    }
    for (int h : live)
        EXPECT_TRUE(gQuintara->killEffect(h));
    EXPECT_EQ(0, gQuintara->getInstanceCount());
    EXPECT_EQ(freeBefore, gQuintaraHeap.totalFreeBytes());
    // Whole again: as many start as at first.
    int started = 0;
    while (gQuintara->startEffect("spray", 0, true))
        ++started;
    EXPECT_EQ(firstFill, started);
    gQuintara->resetEffectInstances();
    EXPECT_EQ(freeBefore, gQuintaraHeap.totalFreeBytes());
}

// Killed, started again and killed again within one frame, with and
// without the display list in use: the second start is another handle,
// neither is active once killed, and after the next pass nothing is left.
// While the list is in use a killed instance waits for that pass; a
// release or a move that reaches it meanwhile does not bring it back.
TEST_F(FxManagerExtremes, KillRestartKillInOneFrameLeavesNothing)
{
    const int freeBefore = gQuintaraHeap.totalFreeBytes();
    for (bool listInUse : {false, true}) {
        const int first = gQuintara->startEffect("spray", 0, true);
        ASSERT_NE(0, first);
        for (int frame = 0; frame < 5; ++frame)
            gQuintara->process(1.0f / 30, 0);
        gListInUse = listInUse;
        EXPECT_TRUE(gQuintara->killEffect(first));
        EXPECT_FALSE(gQuintara->isEffectActive(first));
        const int second = gQuintara->startEffect("spray", 0, true);
        ASSERT_NE(0, second);
        EXPECT_NE(first, second);
        EXPECT_TRUE(gQuintara->isEffectActive(second));
        EXPECT_TRUE(gQuintara->killEffect(second));
        EXPECT_FALSE(gQuintara->isEffectActive(second));
        // Whatever still names the killed instances.
        gQuintara->releaseEffect(first);
        gQuintara->setEffectPosition(first, CVector(1, 2, 3));
        gQuintara->setEffectDuration(first, 5);
        gQuintara->releaseEffect(second);
        EXPECT_FALSE(gQuintara->isEffectActive(first)) << listInUse;
        EXPECT_FALSE(gQuintara->isEffectActive(second)) << listInUse;
        gListInUse = false;
        gQuintara->process(1.0f / 30, 0);
        EXPECT_EQ(0, gQuintara->getInstanceCount()) << listInUse;
        EXPECT_EQ(nullptr, gQuintara->resolve(first));
        EXPECT_EQ(nullptr, gQuintara->resolve(second));
        EXPECT_EQ(freeBefore, gQuintaraHeap.totalFreeBytes()) << listInUse;
    }
}

// Positions far away or NaN are refused by the setters and the instance
// stays where it was; its particles stay finite.
TEST_F(FxManagerExtremes, FarAndNaNPositionsAreRefused)
{
    const int h = gQuintara->startEffect("spray", 0, true);
    ASSERT_NE(0, h);
    ASSERT_TRUE(gQuintara->setEffectPosition(h, CVector(5, 6, 7)));
    const CVector refused[] = {
        CVector(40000, 0, 0), CVector(0, -1e30f, 0), CVector(0, 0, kInf), CVector(kNaN, 0, 0), CVector(0, kNaN, kNaN),
    };
    for (const CVector& p : refused) {
        EXPECT_TRUE(gQuintara->setEffectPosition(h, p));
        CXForm x;
        x.identity();
        x.m[3][0] = p.x, x.m[3][1] = p.y, x.m[3][2] = p.z;
        EXPECT_TRUE(gQuintara->setEffectPositionAndOrientation(h, x));
        gQuintara->process(1.0f / 30, 0);
        const CEffectInstance* instance = gQuintara->resolve(h);
        ASSERT_NE(nullptr, instance);
        EXPECT_TRUE(near3(CVector(5, 6, 7), instance->position));
        auto* system = static_cast<CParticleSystem*>(instance->effect->modules[0]);
        SParticleSystemInstance* data = system->getInstanceData(const_cast<CEffectInstance*>(instance));
        for (int i = 0; i < data->count; ++i) {
            const CVector q = *reinterpret_cast<CVector*>(data->particles() + i * system->particleStride +
                                                          system->attribOffset[ePA_position]);
            EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
        }
    }
    EXPECT_TRUE(gQuintara->killEffect(h));
}

// Orientations of NaN or infinity, given by the setters or read from an
// attached placement every frame, are not taken: the instance keeps its
// last placement and its particles stay finite. (An actor whose
// orientation went bad would otherwise turn every new particle of its
// effect, and of their child effects, into NaN.)
TEST_F(FxManagerExtremes, NaNOrientationsAndAttachedPlacementsAreRefused)
{
    struct Case {
        const char* name;
        int how;  // 0 angles, 1 matrix, 2 transform, 3 angles with a position, 4 attached
        float bad;
    };
    const Case cases[] = {
        {"angles NaN", 0, kNaN},     {"matrix NaN", 1, kNaN},        {"transform inf", 2, kInf},
        {"angles and place", 3, kNaN}, {"attached NaN", 4, kNaN},    {"attached inf", 4, -kInf},
    };
    for (const Case& c : cases) {
        const int h = gQuintara->startEffect("spray", 0, true);
        ASSERT_NE(0, h) << c.name;
        ASSERT_TRUE(gQuintara->setEffectPosition(h, CVector(5, 6, 7)));
        CMatrix turned;
        turned.genMatrix(CEulerAngles(0, 1, 0));
        ASSERT_TRUE(gQuintara->setEffectOrientation(h, turned));
        CMatrix bad;
        bad.identity();
        bad.m[1][2] = c.bad;
        CVector badPlace(1, c.bad, 3);
        CXForm x;
        x.identity();
        x.m[0][1] = c.bad;
        switch (c.how) {
        case 0:
            EXPECT_TRUE(gQuintara->setEffectOrientation(h, CEulerAngles(c.bad, 0, 0)));
            break;
        case 1:
            EXPECT_TRUE(gQuintara->setEffectOrientation(h, bad));
            break;
        case 2:
            EXPECT_TRUE(gQuintara->setEffectPositionAndOrientation(h, x));
            break;
        case 3:
            EXPECT_TRUE(gQuintara->setEffectPositionAndOrientation(h, badPlace, CEulerAngles(0, c.bad, 0)));
            break;
        default:
            EXPECT_TRUE(gQuintara->attachEffectPositionAndOrientation(h, &badPlace, &bad));
            break;
        }
        for (int frame = 0; frame < 10; ++frame)
            gQuintara->process(1.0f / 30, 0);
        const CEffectInstance* instance = gQuintara->resolve(h);
        ASSERT_NE(nullptr, instance) << c.name;
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_TRUE(std::isfinite(instance->orientation.m[r][col])) << c.name;
        EXPECT_TRUE(std::isfinite(instance->position.x) && std::isfinite(instance->position.y) &&
                    std::isfinite(instance->position.z))
            << c.name;
        auto* system = static_cast<CParticleSystem*>(instance->effect->modules[0]);
        SParticleSystemInstance* data = system->getInstanceData(const_cast<CEffectInstance*>(instance));
        ASSERT_LT(0, data->count) << c.name;
        for (int i = 0; i < data->count; ++i) {
            const CVector q = *reinterpret_cast<CVector*>(data->particles() + i * system->particleStride +
                                                          system->attribOffset[ePA_position]);
            EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) << c.name;
        }
        EXPECT_TRUE(gQuintara->killEffect(h));
    }
}

// Trails (strips of particles, four spline steps a segment): one that
// never moves has no length but still a box where it stands; one whose
// owner kills it while the frame's display list holds it is still walked
// from that list and freed by the next pass, its memory given back.
TEST_F(FxManagerExtremes, ZeroLengthTrailsAndTrailsKilledWhileDrawn)
{
    struct Case {
        const char* name;
        const char* velocity;
        int sideMode;
    };
    const Case cases[] = {
        {"still0", "0,0,0", 0}, {"still2", "0,0,0", 2}, {"moving", "0,0,3", 1},
    };
    const int freeBefore = gQuintaraHeap.totalFreeBytes();
    for (const Case& c : cases) {
        const std::string velocity = std::string("variable vector-constant ") + c.velocity;
        const std::string strip = "module strip-renderer " + std::to_string(c.sideMode) +
                                  " 0 \"\" 0 \"fx_default\" 1 zero-float zero-float 0 0 0 4 frame 0";
        const char* const lines[] = {
            "variable float-constant 30",
            "variable float-constant 0.5",
            velocity.c_str(),
            "frame effect",
            "module particle-system 0 0 0 30 0 0 frame 0 children 1 2 3 4",
            "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
            "module lifetime 1 frame 0",
            "module initial-velocity 2 frame 0",
            strip.c_str(),
            "effect frame 0 children 0",
        };
        ASSERT_TRUE(cacheEffectSource(c.name, lines)) << c.name;
        const int h = gQuintara->startEffect(c.name, 0, true);
        ASSERT_NE(0, h) << c.name;
        for (int frame = 0; frame < 10; ++frame)
            gQuintara->process(1.0f / 30, 0);
        auto list = std::make_unique<CDisplayList>();
        const CBoundingBox3D seen(CVector(-500, -500, -500), CVector(500, 500, 500));
        list->visibleClipVolume.setToBox(seen);
        list->masterClipVolume.setToBox(seen);
        gListInUse = true;
        gQuintara->addToDisplayList(*list, 0);
        ASSERT_EQ(1, list->nodeCount) << c.name;
        const CEffectInstance* instance = gQuintara->resolve(h);
        ASSERT_NE(nullptr, instance);
        EXPECT_TRUE(instance->bounds.min.isFinite() && instance->bounds.max.isFinite()) << c.name;
        EXPECT_LE(instance->bounds.min.z, instance->bounds.max.z) << c.name;
        // The owner goes away while the list still names the trail.
        EXPECT_TRUE(gQuintara->killEffect(h));
        SDisplayListCallbackInfo info{};
        info.node = &list->nodes[0];
        info.list = list.get();
        effectRenderCallback(&info);
        list.reset();
        gListInUse = false;
        gQuintara->process(1.0f / 30, 0);
        EXPECT_EQ(0, gQuintara->getInstanceCount()) << c.name;
        EXPECT_EQ(freeBefore, gQuintaraHeap.totalFreeBytes()) << c.name;
    }
}

// Particles resting on a collision plane start a contact effect every
// frame: the pool fills and stays full frame after frame, the starts it
// refuses cost nothing, the short contact effects end and their slots are
// taken again, and once the parent is killed everything runs out and the
// pool and the instance heap are whole again.
TEST_F(FxManagerExtremes, ContactEffectsFillThePoolEveryFrameAndItComesBack)
{
    SQnbHeader flash;
    flash.duration = 0.1f;
    addPackageEffect("flash", qnbBytes(flash));
    const char* const lines[] = {
        "variable float-constant 60",
        "variable float-constant 5",
        "frame effect",
        "module particle-system 0 0 0 30 0 0 frame 0 children 1 2 3",
        "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
        "module lifetime 1 frame 0",
        "module collision-plane 0 1 1 0 0 0 0 one-float one-float one-float 0 \"flash\" frame 0",
        "effect frame 0 children 0",
    };
    ASSERT_TRUE(cacheEffectSource("resting", lines));
    const int freeBefore = gQuintaraHeap.totalFreeBytes();
    const int parent = gQuintara->startEffect("resting", 0, true);
    ASSERT_NE(0, parent);
    int fullFrames = 0;
    for (int frame = 0; frame < 90; ++frame) {
        gQuintara->process(1.0f / 30, 0);
        ASSERT_LE(gQuintara->getInstanceCount(), kMaxQuintaraInstances);
        fullFrames += gQuintara->getInstanceCount() == kMaxQuintaraInstances;
        ASSERT_TRUE(gQuintara->isEffectActive(parent)) << frame;
    }
    EXPECT_LT(30, fullFrames);
    EXPECT_TRUE(gQuintara->killEffect(parent));
    for (int frame = 0; frame < 10; ++frame)
        gQuintara->process(1.0f / 30, 0);
    EXPECT_EQ(0, gQuintara->getInstanceCount());
    EXPECT_EQ(freeBefore, gQuintaraHeap.totalFreeBytes());
}

// Header numbers of NaN or infinity in a file: a NaN sort bias is read as
// none (it would join the depth key of every node of the effect and leave
// the scene's sort without an order), NaN delays and durations start the
// effect at once and let it run until it is released, and an endless
// pre-run is cut to the engine's limit.
TEST_F(FxManagerExtremes, OddHeaderNumbersInAFile)
{
    struct Case {
        const char* name;
        float sortBias, startDelay, duration, prerun;
        float wantBias;
    };
    const Case cases[] = {
        {"nanbias", kNaN, 0, 0, 0, 0.0f},
        {"infbias", kInf, 0, 0, 0, kInf},
        {"negbias", -1e30f, 0, 0, 0, -1e30f},
        {"nandelay", 0, kNaN, kNaN, 0, 0.0f},
        {"infprerun", 0, -kInf, -kInf, kInf, 0.0f},
    };
    for (const Case& c : cases) {
        SQnbHeader h;
        h.sortBias = c.sortBias, h.startDelay = c.startDelay, h.duration = c.duration, h.prerunTime = c.prerun;
        addPackageEffect(c.name, qnbBytes(h));
        FastString error;
        CStrList warnings;
        ASSERT_TRUE(gQuintara->cacheEffect(c.name, error, warnings)) << c.name;
        const CEffect* effect = gQuintara->getEffect(c.name);
        ASSERT_NE(nullptr, effect) << c.name;
        EXPECT_EQ(c.wantBias, effect->sortBias) << c.name;
        EXPECT_LE(effect->prerunTime, kMaxQuintaraPrerunTime) << c.name;
        const int handle = gQuintara->startEffect(c.name, 0, true);
        ASSERT_NE(0, handle) << c.name;
        EXPECT_EQ(eEffectInstance_Active, gQuintara->resolve(handle)->state) << c.name;
        for (int frame = 0; frame < 5; ++frame)
            gQuintara->process(1.0f / 30, 0);
        EXPECT_TRUE(gQuintara->isEffectActive(handle)) << c.name;
        EXPECT_TRUE(gQuintara->releaseEffect(handle));
        gQuintara->process(1.0f / 30, 0);
        EXPECT_FALSE(gQuintara->isEffectActive(handle)) << c.name;
    }
}

// Effect files whose curves have no keys, keys out of order or NaN times,
// and a curve whose key count runs past the file: they load, and the
// effect runs with every particle finite.
TEST_F(FxManagerExtremes, OddCurvesInAFileLoadAndRun)
{
    struct Case {
        const char* name;
        const char* rate;
    };
    const Case cases[] = {
        {"nokeys", "variable float-constant-curve track 1 0"},
        {"unsorted", "variable float-constant-curve track 2 3 1:40 0:10 0.5:20"},
        {"nantime", "variable float-constant-curve track 1 2 nan:10 1:20"},
        {"loopzero", "variable float-constant-curve track 2 2 0:10 0:20"},
    };
    for (const Case& c : cases) {
        const char* const lines[] = {
            c.rate,
            "variable float-constant 0.5",
            "frame effect",
            "module particle-system 0 0 0 30 0 0 frame 0 children 1 2",
            "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
            "module lifetime 1 frame 0",
            "effect frame 0 children 0",
        };
        ASSERT_TRUE(cacheEffectSource(c.name, lines)) << c.name;
        const int h = gQuintara->startEffect(c.name, 0, true);
        ASSERT_NE(0, h) << c.name;
        for (int frame = 0; frame < 30; ++frame)
            gQuintara->process(1.0f / 30, 0);
        EXPECT_TRUE(gQuintara->isEffectActive(h)) << c.name;
        EXPECT_TRUE(gQuintara->killEffect(h)) << c.name;
    }
    // A track whose key count runs far past the end of the file: the keys
    // there are read, the rest of the file is missing and the effect is
    // empty but usable.
    CQnbBuilder b;
    b.fileHeader(kCurrentQuintaraBinaryVersion);
    b.u32(1).u32(9);                          // one variable, a constant curve
    b.u32(1).u32(0).u32(1);                   // curve version, no scale, a track
    b.u32(1).u32(1).u32(0xFFFFFFFFu);         // track version, once, "4 billion" keys
    b.f32(0).f32(5).f32(1).f32(7);            // two of them
    addPackageEffect("cut", b.data());
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(gQuintara->cacheEffect("cut", error, warnings));
    CEffect* cut = gQuintara->getEffect("cut");
    ASSERT_NE(nullptr, cut);
    ASSERT_EQ(1, cut->variables.n());
    EXPECT_FLOAT_EQ(6.0f, static_cast<CFloatBase*>(cut->variables[0])->get(0.5f, nullptr));
    const int h = gQuintara->startEffect("cut", 0, true);
    ASSERT_NE(0, h);
    gQuintara->process(1.0f / 30, 0);
    EXPECT_TRUE(gQuintara->killEffect(h));
}

}  // namespace fxextremestest
