// Render-to-texture gizmos through a level: gizmos switched off, deleted
// and switched on again between frames, then the level unloaded and the
// next one set up. Each frame, only the gizmo chosen for it may name the
// render texture: a screen of any other gizmo must show nothing rather than
// another gizmo's picture.
#include "engine/render/rtt_gizmo.h"

#include "engine/core/strlist.h"
#include "engine/math/euler_angles.h"
#include "engine/render/base_view.h"
#include "tests/engine/render/render_fixture.h"

#include <memory>

namespace rttgizmoflow {

class RTTGizmoFlowTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        view.setWindow(0, 0, 640, 480);
        view.renderOptions.portalCulling = 0;
        list.reset(new CDisplayList);
        setUpLevelTextures();
    }
    void TearDown() override
    {
        gRTTGizmoManager->reset();
        list.reset();
        CMini3D::freeSpecialTextures();
        gSpecialTextures.renderTextureCount = 0;
        RenderTest::TearDown();
    }

    // What the game does after a level's set-up: its own two textures, then
    // the gizmos' one.
    static void setUpLevelTextures()
    {
        CMini3D::freeSpecialTextures();
        gSpecialTextures.renderTextureCount = 0;
        addSpecialTexture(256, 256);
        addSpecialTexture(256, 256);
        gRTTGizmoManager->setupSpecialTextures();
        CMini3D::createSpecialTextures();
    }
    // A set-up, enabled gizmo shown by one screen.
    std::unique_ptr<CRTTGizmo> placeGizmo(float x, CActor& screen)
    {
        std::unique_ptr<CRTTGizmo> g(new CRTTGizmo);
        g->warpToEulerAngles(CVector(x, 0, 0), CEulerAngles(0, 0, 0));
        FastString error;
        CStrList warnings;
        EXPECT_TRUE(g->setup(error, warnings)) << (const char*)error;
        g->addActorReference(&screen, false);
        g->onEnabled(true);
        return g;
    }
    // One frame's render-to-texture set-up; the gizmo whose scene was added.
    CRTTGizmo* frame()
    {
        list->reset();
        list->view = &view;
        list->sceneCount = 0;
        list->addScene()->kind = kSceneMain;
        gRTTGizmoManager->addScenesToDisplayList(*list);
        for (int i = 0; i < list->sceneCount; ++i)
            if (list->scenes[i].kind == kSceneRenderToTexture)
                return list->scenes[i].rttGizmo;
        return nullptr;
    }

    CBaseView view;
    std::unique_ptr<CDisplayList> list;
    CActor screenA, screenB, screenC;
};

TEST_F(RTTGizmoFlowTest, OnlyThisFramesGizmoNamesTheTextureThroughALevelAndTheNext)
{
    const int texture = gRTTGizmoManager->getRenderTexture();
    ASSERT_EQ(2, texture);
    std::unique_ptr<CRTTGizmo> a = placeGizmo(0, screenA);
    std::unique_ptr<CRTTGizmo> b = placeGizmo(5, screenB);

    // Frame 1: the first registered renders.
    EXPECT_EQ(a.get(), frame());
    EXPECT_EQ(texture, a->renderTexture);
    EXPECT_EQ(-1, b->renderTexture);

    // Switched off after its frame: the other one renders into the texture,
    // and the switched-off gizmo's screen no longer names it.
    a->onEnabled(false);
    EXPECT_EQ(b.get(), frame());
    EXPECT_EQ(texture, b->renderTexture);
    EXPECT_EQ(-1, a->renderTexture) << "a switched-off gizmo's screen would show the other gizmo's picture";

    // The gizmo of the last frame is deleted: nothing renders, nothing
    // refers to it.
    b.reset();
    EXPECT_EQ(nullptr, frame());
    EXPECT_EQ(nullptr, gRTTGizmoManager->getActiveGizmo());
    EXPECT_EQ(0, gRTTGizmoManager->getGizmoCount());

    // Switched on again it renders again.
    a->onEnabled(true);
    EXPECT_EQ(a.get(), frame());
    EXPECT_EQ(texture, a->renderTexture);

    // The level goes; the next one's gizmo renders into the texture made
    // for it.
    gRTTGizmoManager->reset();
    EXPECT_EQ(-1, a->renderTexture);
    a.reset();
    setUpLevelTextures();
    EXPECT_EQ(texture, gRTTGizmoManager->getRenderTexture());
    std::unique_ptr<CRTTGizmo> c = placeGizmo(0, screenC);
    EXPECT_EQ(c.get(), frame());
    EXPECT_EQ(texture, c->renderTexture);
    EXPECT_EQ(c.get(), frame());
    EXPECT_EQ(texture, c->renderTexture);
}

}  // namespace rttgizmoflow
