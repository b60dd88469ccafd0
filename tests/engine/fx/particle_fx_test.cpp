// The effects' part of the views: a rendered scene hands its camera to the
// effects, and the start-up's install reaches gFx through the view hooks.
#include "engine/anim/animation_event.h"
#include "engine/core/strlist.h"
#include "engine/fx/particle_fx.h"
#include "engine/game/levelprep_systems.h"
#include "engine/math/xform.h"
#include "engine/render/base_view.h"

#include "tests/engine/render/render_fixture.h"

#include <cstring>
#include <memory>
#include <string>

namespace particlefxtest {

// A view whose main scene draws nothing.
class CQuietView : public CBaseView
{
public:
    void beginRenderMainScene(CDisplayList&, CDisplayListScene*) override {}
    void renderMainScene(CDisplayList&, CDisplayListScene*) override {}
    void renderShadowSceneGen2(CDisplayList&, CDisplayListScene*) override {}
};

class ParticleFxTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        savedHooks = gBaseViewHooks;
        installParticleFx();
    }
    void TearDown() override
    {
        gBaseViewHooks = savedHooks;
        RenderTest::TearDown();
    }
    SBaseViewHooks savedHooks;
};

TEST_F(ParticleFxTest, EachRenderedSceneGivesTheEffectsItsCamera)
{
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    CQuietView view;
    view.setWindow(0, 0, 640, 480);
    view.position = CVector(3, 4, 5);
    view.orientation = CEulerAngles(0, 0.5f, 0);
    view.createDisplayList(*list);
    ASSERT_NE(nullptr, gFx);
    gFx->setViewForProcess(CVector(0, 0, 0), kZeroEulerAngles);
    view.renderDisplayList(*list);
    EXPECT_EQ(CVector(3, 4, 5), gFx->getViewPosition());
    EXPECT_NEAR(0.5f, gFx->getViewAngles().heading, 1e-4f);
}

// The effect cache and the instances, on an object of the test's own.
class EffectInstances : public ::testing::Test {
protected:
    bool cache(const char* name) { return fx->cacheEffect(name, error, warnings); }
    std::unique_ptr<CParticleFx> fx{new CParticleFx};
    FastString error;
    CStrList warnings;
};

TEST_F(EffectInstances, CacheKeysNamesWithoutExtensionIgnoringCase)
{
    EXPECT_TRUE(cache(""));
    EXPECT_TRUE(cache(nullptr));
    EXPECT_EQ(0, fx->getCachedEffectCount());
    EXPECT_TRUE(cache("fx\\Sparks.qnt"));
    EXPECT_TRUE(cache("FX\\SPARKS"));
    EXPECT_EQ(1, fx->getCachedEffectCount());
    EXPECT_TRUE(fx->isEffectCached("fx\\sparks.qnb"));
    EXPECT_EQ(0, fx->startEffect("Smoke", 0, true));  // not cached: no instance
    EXPECT_NE(0, fx->startEffect("fx\\sparks", 0, true));

    for (int i = 1; i < kMaxCachedEffects; ++i)
        ASSERT_TRUE(cache(("e" + std::to_string(i)).c_str()));
    EXPECT_FALSE(cache("one_too_many"));
    EXPECT_STREQ("Too many effects already cached (256)", static_cast<const char*>(error));
    EXPECT_TRUE(cache("e7"));  // one already cached still succeeds
}

TEST_F(EffectInstances, HandlesResolveUntilTheirInstanceEnds)
{
    cache("Sparks");
    const int a = fx->startEffect("Sparks", 0, true);
    const int b = fx->startEffect("Sparks", 3, true);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(3, fx->findInstance(b)->group);
    EXPECT_TRUE(fx->killEffect(a));
    EXPECT_FALSE(fx->killEffect(a));
    // The freed slot is taken again under a new serial: the old handle
    // stays dead.
    const int c = fx->startEffect("Sparks", 0, true);
    EXPECT_EQ(a >> 16, c >> 16);
    EXPECT_EQ(nullptr, fx->findInstance(a));
    EXPECT_TRUE(fx->releaseEffect(c));
    EXPECT_FALSE(fx->releaseEffect(c));
    for (int bad : {0, -1, 0x7FFF0001, 0x00010000})
        EXPECT_FALSE(fx->killEffect(bad)) << bad;

    // A full pool starts nothing.
    while (fx->getLiveInstanceCount() < kMaxEffectInstances)
        ASSERT_NE(0, fx->startEffect("Sparks", 0, true));
    EXPECT_EQ(0, fx->startEffect("Sparks", 0, true));
    fx->resetEffectInstances();
    EXPECT_EQ(0, fx->getLiveInstanceCount());
    EXPECT_EQ(nullptr, fx->findInstance(b));
}

TEST_F(EffectInstances, PlacingKeepsPositionsInsideTheLimit)
{
    cache("Sparks");
    const int h = fx->startEffect("Sparks", 0, true);
    CXForm x;
    x.identity();
    x.m[0][1] = 1.0f;  // the orientation becomes the transpose
    x.m[3][0] = 5.0f;
    x.m[3][2] = -32767.0f;
    EXPECT_TRUE(fx->setEffectPositionAndOrientation(h, x));
    const SEffectInstance* e = fx->findInstance(h);
    EXPECT_EQ(CVector(5, 0, -32767), e->position);
    EXPECT_EQ(1.0f, e->orientation.m[1][0]);
    EXPECT_EQ(0.0f, e->orientation.m[0][1]);
    // Beyond the limit: with a CXForm neither part is taken; with a position
    // and a matrix the orientation still is.
    x.m[3][1] = 40000.0f;
    x.m[0][1] = 0.0f;
    EXPECT_TRUE(fx->setEffectPositionAndOrientation(h, x));
    EXPECT_EQ(CVector(5, 0, -32767), e->position);
    EXPECT_EQ(1.0f, e->orientation.m[1][0]);
    CMatrix turned;
    turned.identity();
    EXPECT_TRUE(fx->setEffectPositionAndOrientation(h, CVector(0, -40000, 0), turned));
    EXPECT_EQ(CVector(5, 0, -32767), e->position);
    EXPECT_EQ(0.0f, e->orientation.m[1][0]);
    EXPECT_FALSE(fx->setEffectPositionAndOrientation(0, CVector(0, 0, 0), turned));

    // Attached to a tag, the name is cut to its field.
    const CVector at(1, 2, 3);
    EXPECT_TRUE(fx->attachEffectToDeformableModelTag(h, nullptr, &at, &turned, "a_tag_name_far_longer_than_its_field"));
    EXPECT_EQ(kEffectTagSize - 1, int(std::strlen(e->tag)));
    EXPECT_EQ(-1, e->bone);
    EXPECT_EQ(&at, e->modelPosition);
    EXPECT_FALSE(fx->attachEffectToDeformableModelBone(0, nullptr, &at, &turned, 2));
}

// The program's install fills the animation events' and the level
// preparation's effect entries with gFx.
TEST_F(ParticleFxTest, InstallFillsTheEventAndLevelEntries)
{
    ASSERT_NE(nullptr, gAnimationEffectHooks.cacheEffect);
    FastString error;
    CStrList warnings;
    EXPECT_TRUE(gAnimationEffectHooks.cacheEffect("Installed.qnt", error, warnings));
    const int h = gAnimationEffectHooks.startEffect("installed", 0, true);
    EXPECT_NE(nullptr, gFx->findInstance(h));
    EXPECT_TRUE(gAnimationEffectHooks.attachToBone(h, nullptr, nullptr, nullptr, 4));
    EXPECT_EQ(4, gFx->findInstance(h)->bone);
    gLevelPrepSystems.resetEffectInstances();
    EXPECT_EQ(nullptr, gFx->findInstance(h));
    gLevelPrepSystems.resetFxEffectCache();
    EXPECT_FALSE(gFx->isEffectCached("installed"));
}

}  // namespace particlefxtest
