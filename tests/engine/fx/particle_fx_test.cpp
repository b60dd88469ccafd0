// The effects' part of the views: a rendered scene hands its camera to the
// effects, and the start-up's install reaches gFx through the view hooks.
#include "engine/anim/animation_event.h"
#include "engine/core/strlist.h"
#include "engine/fx/particle_fx.h"
#include "engine/fx/ref_frame.h"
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
    EXPECT_EQ(CVector(3, 4, 5), gQNTCurrentViewPos);
    EXPECT_NEAR(0.5f, gQNTCurrentViewOrient.heading, 1e-4f);
    // The screen frame instance is the camera's transform pair.
    EXPECT_EQ(CVector(3, 4, 5), gQntScreenFrameInstance->localToParent.extractTrans());
}

}  // namespace particlefxtest


