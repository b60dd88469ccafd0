// The demo disc's trail, pebbles and shake effects through the program's
// own start-up (CGame::init on the demo disc, nothing installed by the
// test): the trail reaches a display list as one effect node whose
// callback draws its ribbon, the pebbles pick their models, and the shake
// plays from its own sound game object and shakes the game's view through
// the views' seam.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/anim/deformable_model_instance.h"
#include "engine/core/strlist.h"
#include "engine/file/package.h"
#include "engine/fx/effect_display_list.h"
#include "engine/fx/model_renderer.h"
#include "engine/fx/particle_fx.h"
#include "engine/fx/particle_system.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/model_cache.h"
#include "game/vadiv/game_cinematic.h"
#include "game/vadiv/game_views.h"
#include "game/vadiv/seam_list.h"
#include "sdk/gx/control.h"
#include "sound/sound_engine.h"
#include "tests/engine/fx/particle_fixture.h"
#include "tests/game/demo_startup.h"

namespace drawingeffectsstartup {

// Starts the demo game once for the suite and runs effects in it through the global effect system,
// stepping time by hand at a thirtieth of a second. Most tests take a handle from start, step gFx,
// inspect the result, then kill the effect and step once more, so that the next test does not
// inherit it. The skinned particle test builds its own particle rig instead. The game and its
// globals outlive each test, so the view list, which the shake test overwrites, is saved and put
// back around every test.
class DemoDrawingEffects : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("fx/shake.qnb"); }
    static void TearDownTestSuite() { stopGame(); }
    void SetUp() override
    {
        DemoDiscStartup::SetUp();
        savedView = gGameViewList[0];
        savedCount = gGameViewCount;
    }
    void TearDown() override
    {
        gGameViewList[0] = savedView;
        gGameViewCount = savedCount;
    }
    // Caches the effect before starting it and returns its handle. A failed cache is only recorded
    // as a failure and the start is still tried, so callers assert that the handle is not 0 before
    // using it.
    static int start(const char* name)
    {
        FastString error;
        CStrList warnings;
        EXPECT_TRUE(gFx->cacheEffect(name, error, warnings)) << (const char*)error;
        return gFx->startEffect(name, 0, true);
    }
    CBaseView* savedView = nullptr;
    int savedCount = 0;
};

TEST_F(DemoDrawingEffects, TheShakePlaysItsSoundsAndShakesTheGameView)
{
    // Counting the matching entries keeps the loop from passing on nothing: if the table were
    // renamed, no entry would be checked and listed would stay 0 instead of 2.
    int listed = 0;
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].table, "gQntGameViewHooks")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
            ++listed;
        }
    EXPECT_EQ(2, listed);
    ASSERT_NE(nullptr, gRenderView);
    // The start-up's render view becomes the only game view, so the shaker read below belongs to
    // the view the effect can reach.
    gGameViewList[0] = gRenderView;
    gGameViewCount = 1;
    // A fresh shaker, so that values left from earlier cannot satisfy the checks.
    gRenderView->scriptShaker = CGameView::CShaker();

    const int handle = start("shake");
    ASSERT_NE(0, handle);
    CEffectInstance* instance = gQuintara->resolve(handle);
    ASSERT_NE(nullptr, instance);
    EXPECT_NE(kSndInvalidGameObject, gSound->getGameObjectIDForNonActor(instance));
    // One step is about 0.033 s, short of the 0.1 s mark; the four after it bring the total to
    // about 0.167 s, past it.
    gFx->process(1.0f / 30, 0);
    EXPECT_EQ(0.0f, gRenderView->scriptShaker.strength) << "0.1 s after the start, not before";
    for (int i = 0; i < 4; ++i)
        gFx->process(1.0f / 30, 0);
    EXPECT_EQ(1.0f, gRenderView->scriptShaker.strength);
    EXPECT_EQ(0.5f, gRenderView->scriptShaker.duration);
    EXPECT_EQ(0.1f, gRenderView->scriptShaker.rampUpTime);
    EXPECT_EQ(0.2f, gRenderView->scriptShaker.rampDownTime);
    gFx->killEffect(handle);
    gFx->process(1.0f / 30, 0);
    EXPECT_EQ(kSndInvalidGameObject, gSound->getGameObjectIDForNonActor(instance));
}

TEST_F(DemoDrawingEffects, TheTrailReachesTheDisplayListAndDrawsItsRibbon)
{
    const int handle = start("trail");
    ASSERT_NE(0, handle);
    gFx->setEffectPosition(handle, CVector(0, 0, 10));
    // Twenty steps, about 0.67 s, let the trail build up before it is drawn.
    for (int i = 0; i < 20; ++i)
        gFx->process(1.0f / 30, 0);
    CMini3D::setViewPosition(CVector(0, 1, 0));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    // The box reaches 50 units each way from the origin, so it holds the effect placed at (0, 0,
    // 10).
    list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-50, -50, -50), CVector(50, 50, 50)));
    list->masterClipVolume = list->visibleClipVolume;
    gFx->addToDisplayList(*list);
    ASSERT_EQ(1, list->nodeCount);
    EXPECT_EQ(effectRenderCallback, list->nodes[0].callback);
    // The identity transform bit is masked out, so the node passes with or without it.
    EXPECT_EQ(0x2042u, list->nodes[0].flags & ~uint32_t(kNodeIdentityTransform)) << "transparent, no material, by depth";
    // Cleared after the node is listed, so that only draws made by the callback are counted.
    GXControlClearLog();
    SDisplayListCallbackInfo info{};
    info.context.reset();
    info.context.renderMode = 0;
    info.node = &list->nodes[0];
    info.list = list.get();
    list->nodes[0].callback(&info);
    EXPECT_GT(GXControlGetDrawCount(), 0u);
    gFx->killEffect(handle);
    gFx->process(1.0f / 30, 0);
}

TEST_F(DemoDrawingEffects, ThePebblesKeepOneOfTheirTwoModels)
{
    const int handle = start("pebbles");
    ASSERT_NE(0, handle);
    CEffect* pebbles = gQuintara->getEffect("pebbles");
    ASSERT_NE(nullptr, pebbles);
    // These casts are unchecked and rely on the module order in the disc's effect: the particle
    // system at 0, the model renderer at 7. Reordering the effect's modules means changing these
    // indices.
    auto* system = static_cast<CParticleSystem*>(pebbles->modules[0]);
    auto* models = static_cast<CModelRendererModule*>(pebbles->modules[7]);
    ASSERT_EQ(2, models->getModelCount());
    EXPECT_TRUE(models->getModel(0)->hasModel());
    EXPECT_TRUE(models->getModel(1)->hasModel());
    // Thirty steps make one second, time for the two or more particles required below.
    for (int i = 0; i < 30; ++i)
        gFx->process(1.0f / 30, 0);
    CEffectInstance* instance = gQuintara->resolve(handle);
    ASSERT_NE(nullptr, instance);
    SParticleSystemInstance* data = system->getInstanceData(instance);
    ASSERT_GE(data->count, 2);
    for (int i = 0; i < data->count; ++i) {
        // Particles lie particleStride bytes apart, and the attribute sits at its own offset
        // within each. Particle 1's index is thus read at particles() + particleStride + that
        // offset.
        const int index = *reinterpret_cast<int*>(data->particles() + i * system->particleStride +
                                                  system->attribOffset[ePA_modelInstanceIndex]);
        // Either model will do for any particle; the test does not ask that both turn up.
        EXPECT_TRUE(index == 0 || index == 1) << index;
    }
    gFx->killEffect(handle);
    gFx->process(1.0f / 30, 0);
}

// Skinned particles of the dancer: each plays the named animation, or,
// when the skeleton has no such animation, stands in the default pose and
// is still drawn; their instances go back to the side table at death.
TEST_F(DemoDrawingEffects, SkinnedParticlesPlayTheirAnimationOrStandInTheDefaultPose)
{
    ASSERT_TRUE(loadPackage("dancer.pkg"));
    struct Case {
        const char* animation;
        bool animated;
    };
    // The first case names an animation the test expects to play, the second one that the skeleton
    // lacks.
    for (const Case& c : {Case{"idle", true}, Case{"no_such_move", false}}) {
        SCOPED_TRACE(c.animation);
        auto* skinned = new CDeformableModelRendererModule;
        skinned->templateInstance->setModelName("dancer");
        skinned->animationName = c.animation;
        skinned->allPasses = 1;
        // The side table's count is compared with this starting value, so instances already there
        // do not matter.
        const int before = getParticleDeformableInstanceCount();
        {
            particlefixture::CParticleRig rig({skinned});
            ASSERT_TRUE(rig.start());
            ASSERT_NE(nullptr, skinned->templateInstance->getModelPtr()) << "the template is cached";
            rig.add();
            CDeformableModelInstance* own = skinned->particleInstance(rig.particle(0));
            ASSERT_NE(nullptr, own);
            ASSERT_NE(nullptr, own->getModelPtr());
            // Without the animation the instance stays as caching left it.
            CDeformableModelInstance fresh;
            fresh.setModelName("dancer");
            FastString error;
            CStrList warnings;
            // Cached the same way but given no animation, this instance supplies the default that
            // the second case is compared with.
            ASSERT_TRUE(fresh.cache(error, warnings));
            if (c.animated)
                EXPECT_STREQ("idle", own->getCurrentAnimationName(0));
            else
                EXPECT_EQ(fresh.getCurrentAnimationPtr(0), own->getCurrentAnimationPtr(0));
            rig.step(1.0f / 30);
            GXControlClearLog();
            SDisplayListCallbackInfo info{};
            info.context.reset();
            info.context.renderMode = 17;
            skinned->render(&info, &rig.instance);
            EXPECT_GT(GXControlGetDrawCount(), 0u);
            EXPECT_EQ(before + 1, getParticleDeformableInstanceCount());
            // Removing the particles is what should return the instance; the count is read again
            // once the rig has gone out of scope.
            rig.system->removeAllParticles(&rig.instance);
        }
        EXPECT_EQ(before, getParticleDeformableInstanceCount());
    }
}

}  // namespace drawingeffectsstartup
