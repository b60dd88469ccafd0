// Mirrors and their gizmos through levels: two mirrors sharing a gizmo,
// drawn frame after frame while they move, then deleted mirror first or
// gizmo first, the level unloaded and the next one placed. Each frame checks
// what the main view draws and which gizmos the manager keeps.
#include "engine/core/strlist.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/render/actor_render_services.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/mirror.h"
#include "engine/render/mirror_gizmo.h"
#include "tests/engine/render/model_fixture.h"

#include <memory>

namespace mirrorflow {

class MirrorFlowTest : public RenderModelTest {
protected:
    void SetUp() override
    {
        RenderModelTest::SetUp();
        CMini3D::cache2DTextures();
        CMini3D::invalidateAllTextureStages();
        savedHooks = gActorRenderHooks;
        installActorRenderServices();
        gMirrorGizmoManager->reset();
        list.reset(new CDisplayList);
        // Parts one unit in front of the mirror's origin, where the view
        // sees them.
        SSmbBuild model = namedPartsModel({"frame", "glass_mirror", "reflection"});
        for (SSmbMeshPart& part : model.meshParts)
            for (SPacketBuildVertex& v : part.packet.vertices)
                v.pos[2] = 1.0f;
        addModel("flow_mirror", model);
        mountDisc();
    }
    void TearDown() override
    {
        gMirrorGizmoManager->reset();
        list.reset();
        gActorRenderHooks = savedHooks;
        RenderModelTest::TearDown();
    }

    // A set-up, enabled mirror at x pointing at the gizmo.
    static std::unique_ptr<CMirror> placeMirror(float x, CMirrorGizmo* gizmo)
    {
        std::unique_ptr<CMirror> m(new CMirror);
        m->modelInstance.setModelName("flow_mirror");
        if (gizmo)
            m->hMirrorGizmo = CEntityHandle<CActor>(gizmo);
        const CVector p(x, 0, 0);
        m->setPos(&p, nullptr);
        FastString error;
        CStrList warnings;
        EXPECT_TRUE(m->setup(error, warnings)) << (const char*)error;
        m->onEnabled(true);
        return m;
    }
    static std::unique_ptr<CMirrorGizmo> placeGizmo()
    {
        std::unique_ptr<CMirrorGizmo> g(new CMirrorGizmo);
        FastString error;
        CStrList warnings;
        EXPECT_TRUE(g->setup(error, warnings)) << (const char*)error;
        g->onEnabled(true);
        return g;
    }
    // One main-view frame of the mirrors: the parts each one drew.
    std::vector<int> frame(std::initializer_list<CMirror*> mirrors)
    {
        list->reset();
        list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-100, -100, -100), CVector(100, 100, 100)));
        list->masterClipVolume = list->visibleClipVolume;
        std::vector<int> drawn;
        for (CMirror* m : mirrors) {
            CDisplayListNode* node = m->addToDisplayList(*list);
            if (!node) {
                drawn.push_back(-1);
                continue;
            }
            SDisplayListCallbackInfo info{};
            info.node = node;
            info.list = list.get();
            info.context.renderMode = kPassLit;
            GXControlClearLog();
            node->callback(&info);
            drawn.push_back(int(GXControlGetDrawCount()));
        }
        return drawn;
    }

    std::unique_ptr<CDisplayList> list;
    SActorRenderHooks savedHooks;
};

TEST_F(MirrorFlowTest, MirrorsAndGizmosDeletedInEitherOrderAcrossALevelChange)
{
    // Level 1: two mirrors share one gizmo; a third has its own.
    std::unique_ptr<CMirrorGizmo> shared = placeGizmo(), own = placeGizmo();
    std::unique_ptr<CMirror> left = placeMirror(-10, shared.get());
    std::unique_ptr<CMirror> right = placeMirror(10, shared.get());
    std::unique_ptr<CMirror> lone = placeMirror(0, own.get());
    EXPECT_EQ(2, shared->getReferenceCount());
    EXPECT_EQ(2, gMirrorGizmoManager->getGizmoCount());

    // Each frame every mirror draws its frame and glass (the reflection part
    // stays hidden in the main view), also while they move.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((std::vector<int>{2, 2, 2}), frame({left.get(), right.get(), lone.get()})) << i;
        const CVector p(-10.0f + float(i), 1, 0);
        left->setPos(&p, nullptr);
    }

    // A mirror deleted first: the shared gizmo stays while the other
    // mirror still points at it.
    left.reset();
    EXPECT_EQ(1, shared->getReferenceCount());
    EXPECT_TRUE(gMirrorGizmoManager->isRegistered(shared.get()));
    EXPECT_EQ((std::vector<int>{2, 2}), frame({right.get(), lone.get()}));

    // A gizmo deleted before its mirror: the manager forgets it, the mirror
    // (now pointing at nothing) draws nothing and its own deletion later is
    // harmless.
    own.reset();
    EXPECT_EQ(1, gMirrorGizmoManager->getGizmoCount());
    EXPECT_EQ((std::vector<int>{2, 0}), frame({right.get(), lone.get()}));
    lone->onEnabled(false);
    lone->onEnabled(true);
    lone.reset();

    // The level stops (the manager is reset) before its actors go, mirror
    // and gizmo in the other order.
    gMirrorGizmoManager->reset();
    EXPECT_EQ(0, gMirrorGizmoManager->getGizmoCount());
    shared.reset();
    right.reset();
    EXPECT_EQ(0, gMirrorGizmoManager->getGizmoCount());

    // Level 2: a new pair works from scratch.
    std::unique_ptr<CMirrorGizmo> next = placeGizmo();
    std::unique_ptr<CMirror> mirror = placeMirror(0, next.get());
    EXPECT_EQ(1, next->getReferenceCount());
    EXPECT_TRUE(gMirrorGizmoManager->isRegistered(next.get()));
    EXPECT_EQ(1, gMirrorGizmoManager->getGizmoCount());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ((std::vector<int>{2}), frame({mirror.get()})) << i;
    // Disabled and enabled again between frames: registered exactly once.
    mirror->onEnabled(false);
    EXPECT_EQ(0, gMirrorGizmoManager->getGizmoCount());
    mirror->onEnabled(true);
    EXPECT_EQ(1, gMirrorGizmoManager->getGizmoCount());
    mirror.reset();
    EXPECT_EQ(0, gMirrorGizmoManager->getGizmoCount());
}

}  // namespace mirrorflow
