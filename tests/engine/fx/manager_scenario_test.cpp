// The effects manager over many frames as the game drives it: processing
// and display-list submission each frame, effects nobody can see, the pool
// running full under child effects, and the manager shut down and brought
// up again.
#include "engine/core/garbage_heap.h"
#include "engine/core/heap.h"
#include "engine/core/strlist.h"
#include "engine/fx/particle_system.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_module.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "tests/engine/fx/particle_fixture.h"
#include "tests/engine/fx/qnb_bytes.h"
#include "tests/support/qnb_source.h"

#include <memory>
#include <vector>

namespace managerscenariotest {

using namespace particlefixture;

// Rate 10/s, particles live 0.35 s and are drawn as quads, no duration of
// its own.
const char* const kSmoke[] = {
    "variable float-constant 10",
    "variable float-constant 0.35",
    "frame effect",
    "module particle-system 0 0 0 30 0 0 frame 0 children 1 2 3",
    "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
    "module lifetime 1 frame 0",
    "module quad-renderer 0 0 1 0 0 1 \"fx_spark.tga\" 0 \"stock\\white_diffuse\" 0 0.7853982 0 "
    "0,3,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 0 0,3,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 "
    "0,1,none,-1,0 50 0 zero-vector 0 0 1 0 0 255 0 0 frame 0",
    "effect frame 0 children 0",
};

// One burst of three particles living 1 s, each carrying an attached child
// effect "kid" from its birth.
const char* const kSparks[] = {
    "variable float-constant 3",
    "variable float-constant 100",
    "variable float-constant 1",
    "frame effect",
    "module particle-system 0 0 0 30 0 0 frame 0 children 1 2 3",
    "module emitter 0 one-float one-float 1 0 1 0 0 frame 0 shape point 0 0",
    "module lifetime 2 frame 0",
    "module meta-effect \"kid\" zero-float 1 frame 0",
    "effect frame 0 children 0",
};

class ManagerScenario : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        list.reset(new CDisplayList);
        const CBoundingBox3D seen(CVector(-500, -500, -500), CVector(500, 500, 500));
        list->visibleClipVolume.setToBox(seen);
        list->masterClipVolume.setToBox(seen);
        CMini3D::setViewPosition(CVector(0, 0, 0));
    }
    void TearDown() override
    {
        list.reset();
        ParticleTest::TearDown();
    }
    // One game frame: the processing pass, then the views' submission.
    void frame(float dt = 0.1f)
    {
        gQuintara->process(dt, 0);
        gQuintara->addToDisplayList(*list, 0);
    }
    static int state(int handle)
    {
        CEffectInstance* instance = gQuintara->resolve(handle);
        return instance ? instance->state : -1;
    }
    static int particles(int handle)
    {
        CEffectInstance* instance = gQuintara->resolve(handle);
        if (!instance)
            return -1;
        return static_cast<CParticleSystem*>(instance->effect->modules[0])->getParticleCount(instance);
    }
    // The child handle that particle i of the parent carries.
    static int childOf(int parent, int i)
    {
        CEffectInstance* instance = gQuintara->resolve(parent);
        auto* system = static_cast<CParticleSystem*>(instance->effect->modules[0]);
        SParticleSystemInstance* data = system->getInstanceData(instance);
        return *reinterpret_cast<int*>(data->particles() + i * system->particleStride +
                                       system->attribOffset[ePA_childEffectHandle]);
    }
    std::unique_ptr<CDisplayList> list;
};

// A caller gives an effect without a duration of its own a lifetime of
// 0.5 s and places it where no view sees it. The unseen instance may rest,
// but its lifetime still runs out: it ends and gives its slot and memory
// back. The same effect without a lifetime rests until something moves it.
TEST_F(ManagerScenario, AnUnseenEffectGivenALifetimeStillEndsWhenItIsUp)
{
    ASSERT_TRUE(cacheEffectSource("smoke", kSmoke));
    const int freeBefore = gQuintaraHeap.totalFreeBytes();
    const CVector unseen(900, 0, 0);
    const int timed = gQuintara->startEffect("smoke", 0, true);
    const int endless = gQuintara->startEffect("smoke", 0, true);
    ASSERT_NE(0, timed);
    ASSERT_NE(0, endless);
    EXPECT_TRUE(gQuintara->setEffectDuration(timed, 0.5f));
    EXPECT_TRUE(gQuintara->setEffectPosition(timed, unseen));
    EXPECT_TRUE(gQuintara->setEffectPosition(endless, unseen));
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ(nullptr, gQuintara->resolve(timed));
    EXPECT_FALSE(gQuintara->isEffectActive(timed));
    // The one without a lifetime rests, holding what it had.
    EXPECT_EQ(eEffectInstance_Hibernating, state(endless));
    const int resting = particles(endless);
    frame();
    EXPECT_EQ(resting, particles(endless));
    // Moved into view it runs again.
    EXPECT_TRUE(gQuintara->setEffectPosition(endless, CVector(0, 0, 0)));
    EXPECT_EQ(eEffectInstance_Active, state(endless));
    // Resting again out of view, then given a lifetime: it ages to its end.
    EXPECT_TRUE(gQuintara->setEffectPosition(endless, unseen));
    frame();
    ASSERT_EQ(eEffectInstance_Hibernating, state(endless));
    EXPECT_TRUE(gQuintara->setEffectDuration(endless, 1.0f));
    for (int i = 0; i < 30 && gQuintara->resolve(endless); ++i)
        frame();
    EXPECT_EQ(nullptr, gQuintara->resolve(endless));
    EXPECT_EQ(0, gQuintara->getInstanceCount());
    EXPECT_EQ(freeBefore, gQuintaraHeap.totalFreeBytes());
}

// The pool is full when a parent's particles are born: their children do
// not start, and each particle tries again every frame. Once a slot frees,
// the next frame starts one child; the children follow their particles and
// are let go when the particles die, and everything drains away.
TEST_F(ManagerScenario, ChildrenRefusedByAFullPoolStartOnceSlotsFree)
{
    addPackageEffect("kid", qnbBytes());
    addPackageEffect("filler", qnbBytes());
    ASSERT_TRUE(cacheEffectSource("sparks", kSparks));
    const int parent = gQuintara->startEffect("sparks", 0, true);
    ASSERT_NE(0, parent);
    std::vector<int> fillers;
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(gQuintara->cacheEffect("filler", error, warnings));
    for (int h; (h = gQuintara->startEffect("filler", 0, true)) != 0;)
        fillers.push_back(h);
    ASSERT_EQ(255u, fillers.size());
    // "kid" is a child the effect caches; fillers stay Active forever.
    frame();
    ASSERT_EQ(3, particles(parent));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, childOf(parent, i));
    frame();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, childOf(parent, i));
    // One slot frees: one child starts on the next frame, the others wait.
    EXPECT_TRUE(gQuintara->killEffect(fillers.back()));
    fillers.pop_back();
    frame();
    int started = 0;
    for (int i = 0; i < 3; ++i)
        started += childOf(parent, i) != 0;
    EXPECT_EQ(1, started);
    // Two more slots: every particle has its child, each a live instance.
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(gQuintara->killEffect(fillers.back()));
        fillers.pop_back();
    }
    frame();
    for (int i = 0; i < 3; ++i) {
        const int child = childOf(parent, i);
        ASSERT_NE(0, child);
        EXPECT_TRUE(gQuintara->isEffectActive(child));
    }
    for (int h : fillers)
        EXPECT_TRUE(gQuintara->killEffect(h));
    // Released, the parent waits for its particles; their deaths let the
    // children go.
    EXPECT_TRUE(gQuintara->releaseEffect(parent));
    for (int i = 0; i < 30 && gQuintara->getInstanceCount() > 0; ++i)
        frame();
    EXPECT_EQ(0, gQuintara->getInstanceCount());
}

// Shutting the manager down and bringing it up again, as a second start of
// the game does: nothing of the first run survives, old handles name
// nothing, and effects cache and run as before with the whole heap.
TEST_F(ManagerScenario, ASecondStartUpRunsLikeTheFirst)
{
    std::vector<int> counts[2];
    int oldHandle = 0;
    int heapFree[2] = {};
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            gQuintara->kill();
            gQuintara->init();
            EXPECT_EQ(nullptr, gQuintara->getEffect("smoke"));
            EXPECT_EQ(0, gQuintara->getCachedEffectCount());
            EXPECT_EQ(0, gQuintara->getInstanceCount());
            EXPECT_EQ(nullptr, gQuintara->resolve(oldHandle));
            EXPECT_FALSE(gQuintara->killEffect(oldHandle));
        }
        heapFree[run] = gQuintaraHeap.totalFreeBytes();
        ASSERT_TRUE(cacheEffectSource("smoke", kSmoke));
        const int handle = gQuintara->startEffect("smoke", 0, true);
        ASSERT_NE(0, handle);
        EXPECT_NE(oldHandle, handle);
        gRandomNumber = 12345;
        for (int i = 0; i < 10; ++i) {
            frame();
            counts[run].push_back(particles(handle));
        }
        oldHandle = handle;
    }
    EXPECT_EQ(heapFree[0], heapFree[1]);
    EXPECT_EQ(counts[0], counts[1]);
}

// Effects started outside the instance heap keep their particles in the
// general heap: bursts grow the block there frame after frame, the instance
// heap is never touched, and killing them gives every byte back. A second
// round behaves the same.
TEST_F(ManagerScenario, EffectsOutsideTheInstanceHeapGrowAndGiveTheirMemoryBack)
{
    const char* const lines[] = {
        "variable float-constant 100",
        "variable float-constant 0.5",
        "frame effect",
        "module particle-system 0 0 0 30 0 0 frame 0 children 1",
        "module emitter 0 one-float one-float 1 0 1 0 0 frame 0 shape point 0 0",
        "effect frame 0 children 0",
    };
    ASSERT_TRUE(cacheEffectSource("pile", lines));
    const int heapFree = gQuintaraHeap.totalFreeBytes();
    const int generalUsed = gOurMem2Heap.usedBytes;
    for (int round = 0; round < 2; ++round) {
        const int a = gQuintara->startEffect("pile", 0, false);
        const int b = gQuintara->startEffect("pile", 0, false);
        ASSERT_NE(0, a);
        ASSERT_NE(0, b);
        int lastUsed = gOurMem2Heap.usedBytes;
        for (int i = 0; i < 11; ++i) {
            frame(0.25f);
            EXPECT_EQ(heapFree, gQuintaraHeap.totalFreeBytes());
            EXPECT_LE(lastUsed, gOurMem2Heap.usedBytes);
            lastUsed = gOurMem2Heap.usedBytes;
        }
        // A burst every 0.5 s from the start, up to an age of 2.75 s.
        EXPECT_EQ(600, particles(a));
        EXPECT_EQ(600, particles(b));
        EXPECT_LT(generalUsed, gOurMem2Heap.usedBytes);
        EXPECT_TRUE(gQuintara->killEffect(a));
        EXPECT_TRUE(gQuintara->killEffect(b));
        frame();
        EXPECT_EQ(0, gQuintara->getInstanceCount());
        EXPECT_EQ(generalUsed, gOurMem2Heap.usedBytes);
        EXPECT_EQ(heapFree, gQuintaraHeap.totalFreeBytes());
    }
}

}  // namespace managerscenariotest
