// Particles over the demo level as the program brings it up (CGame::init on
// the demo disc, nothing installed by the test): a particle falling onto
// the hall's floor bounces off it through the world collision query, and
// the disc's "fx\spark.qnb" and "fx\burst.qnb" load, emit and, for the
// burst, bounce off the ground found under the effect.
#include <gtest/gtest.h>

#include "engine/core/strlist.h"
#include "engine/fx/particle_collision.h"
#include "engine/fx/particle_fx.h"
#include "engine/fx/particle_system.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "tests/engine/fx/particle_fixture.h"
#include "tests/game/demo_startup.h"

namespace particlestartuptest {

using namespace particlefixture;

class DemoParticleStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        startGame("sets/demo.bst");
        levelReady = false;
    }
    static void TearDownTestSuite() { stopGame(); }
    void SetUp() override
    {
        DemoDiscStartup::SetUp();
        if (!levelReady) {
            loadAndPrepareDemoLevel();
            levelReady = true;
        }
    }
    static inline bool levelReady = false;
};

TEST_F(DemoParticleStartup, AParticleFallingOntoTheFloorBouncesAtTheContactPoint)
{
    auto* collide = new CCollisionModule;
    collide->radiusFromSize = 0;
    collide->radius = 0.25f;
    CParticleRig rig({collide});
    ASSERT_TRUE(rig.start());
    rig.add();
    rig.position(0) = CVector(5, 3, 5);
    rig.velocity(0) = CVector(0, -10, 0);
    rig.step(0.5f);  // from 3 down to -2 through the hall's floor at 0
    EXPECT_TRUE(near3(CVector(5, 0.25f, 5), rig.position(0), 1e-3f));
    EXPECT_TRUE(near3(CVector(0, 10, 0), rig.velocity(0), 1e-3f));
    // Up and away again: no contact.
    rig.step(0.1f);
    EXPECT_TRUE(near3(CVector(5, 1.25f, 5), rig.position(0), 1e-3f));
    EXPECT_TRUE(near3(CVector(0, 10, 0), rig.velocity(0), 1e-3f));
}

TEST_F(DemoParticleStartup, TheDiscsSparkAndBurstRun)
{
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(gFx->cacheEffect("spark", error, warnings)) << (const char*)error;
    ASSERT_TRUE(gFx->cacheEffect("burst", error, warnings)) << (const char*)error;
    CEffect* spark = gQuintara->getEffect("spark");
    CEffect* burst = gQuintara->getEffect("burst");
    ASSERT_NE(nullptr, spark);
    ASSERT_NE(nullptr, burst);
    // Each system ends with its initial size and its quad renderer.
    ASSERT_EQ(8, spark->moduleCount);
    ASSERT_EQ(9, burst->moduleCount);
    EXPECT_EQ(16, spark->modules[7]->getType());
    EXPECT_EQ(16, burst->modules[8]->getType());

    const int sparks = gFx->startEffect("spark", 0, true);
    const int bursts = gFx->startEffect("burst", 0, true);
    ASSERT_NE(0, sparks);
    ASSERT_NE(0, bursts);
    gFx->setEffectPosition(sparks, CVector(10, 1, 10));
    gFx->setEffectPosition(bursts, CVector(5, 0.5f, 5));
    auto* sparkSystem = static_cast<CParticleSystem*>(spark->modules[0]);
    auto* burstSystem = static_cast<CParticleSystem*>(burst->modules[0]);
    int lowest = 0;
    float lowestY = 1e9f;
    for (int frame = 0; frame < 45; ++frame) {
        gFx->process(1.0f / 30, 0);
        CEffectInstance* instance = gQuintara->resolve(bursts);
        ASSERT_NE(nullptr, instance);
        SParticleSystemInstance* data = burstSystem->getInstanceData(instance);
        for (int i = 0; i < data->count; ++i) {
            // Particles live in the effect's frame, placed at the instance.
            const float y = instance->position.y +
                            reinterpret_cast<CVector*>(data->particles() + i * burstSystem->particleStride +
                                                       burstSystem->attribOffset[ePA_position])
                                ->y;
            if (y < lowestY)
                lowestY = y, lowest = frame;
        }
    }
    // Thirty sparks a second for a second and a half, each living under 0.9 s.
    const int sparkCount = sparkSystem->getParticleCount(gQuintara->resolve(sparks));
    EXPECT_GE(sparkCount, 17);
    EXPECT_LE(sparkCount, 28);
    // Twelve burst particles a second; none sinks through the ground plane
    // 0.05 above the floor (radius 0.1).
    EXPECT_LT(0, burstSystem->getParticleCount(gQuintara->resolve(bursts)));
    EXPECT_GE(lowestY, 0.15f - 1e-3f) << "frame " << lowest;
    auto* plane = static_cast<CCollisionPlaneModule*>(burst->modules[6]);
    const auto* ground =
        static_cast<const SCollisionPlaneState*>(gQuintara->resolve(bursts)->moduleMemory[plane->index]);
    ASSERT_TRUE(ground->groundFound);
    EXPECT_NEAR(0.05f, ground->groundToParent.m[3][1], 1e-4f);
    gFx->killEffect(sparks);
    gFx->killEffect(bursts);
}

}  // namespace particlestartuptest
