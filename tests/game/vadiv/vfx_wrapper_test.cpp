// Effect handles: naming, starting, restarting, attaching, ending and
// hiding one effect instance of the effects manager.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/strlist.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/fx/particle_fx.h"
#include "engine/math/dirmat.h"
#include "engine/render/display_list.h"
#include "game/vadiv/vfx_wrapper.h"
#include "tests/engine/fx/qnb_bytes.h"

namespace vfxwrappertest {

class VFXWrapper : public ::testing::Test {
protected:
    void SetUp() override
    {
        gQuintara->init();
        FastString error;
        CStrList warnings;
        for (const char* name : {"Glow.qnt", "Sparks.qnt"}) {
            addPackageEffect(name, qnbBytes());
            ASSERT_TRUE(gFx->cacheEffect(name, error, warnings)) << name;
        }
    }
    void TearDown() override { gQuintara->kill(); }

    static CEffectInstance* instanceOf(const CVFXWrapper& w) { return gQuintara->resolve(w.getHandle()); }
};

TEST_F(VFXWrapper, AStartedEffectRunsUntilKilledAndMovesWithItsHandle)
{
    CVFXWrapper w;
    EXPECT_FALSE(w.bIsActive());
    w.kill();
    w.release();
    w.start();
    EXPECT_EQ(0, w.getHandle());

    w.setEffectName("Glow.qnt");
    EXPECT_FALSE(w.bIsActive());
    w.start();
    ASSERT_TRUE(w.bIsActive());
    for (int i = 0; i < 30; ++i)
        gQuintara->process(1.0f / 30.0f, 0);
    EXPECT_TRUE(w.bIsActive());
    w.setPos(CVector(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(CVector(1.0f, 2.0f, 3.0f), instanceOf(w)->position);
    // The manager's display-list set-up reaches the wrapper.
    EXPECT_EQ(&CVFXWrapper::setupFxChainData, instanceOf(w)->chainCallback);
    EXPECT_EQ(&w, instanceOf(w)->chainData);
    w.kill();
    EXPECT_FALSE(w.bIsActive());
}

TEST_F(VFXWrapper, AnUncachedNameStartsNothing)
{
    CVFXWrapper w;
    w.setEffectName("NeverCached.qnt");
    w.start();
    EXPECT_EQ(0, w.getHandle());
    EXPECT_FALSE(w.bIsActive());
    // An empty name caches nothing and succeeds.
    CVFXWrapper empty;
    empty.setEffectName("");
    FastString error;
    CStrList warnings;
    EXPECT_TRUE(empty.cache(error, warnings));
    CVFXWrapper unnamed;
    EXPECT_TRUE(unnamed.cache(error, warnings));
}

TEST_F(VFXWrapper, RenamingARunningEffectRestartsItAtOnce)
{
    static const char kGlow[] = "Glow.qnt";
    CVFXWrapper w;
    w.setEffectName(kGlow);
    w.start();
    const int first = w.getHandle();
    // The same pointer changes nothing.
    w.setEffectName(kGlow);
    EXPECT_EQ(first, w.getHandle());
    // Another name kills the old instance and starts the new one.
    w.setEffectName("Sparks.qnt");
    EXPECT_NE(first, w.getHandle());
    EXPECT_FALSE(gFx->isEffectActive(first));
    EXPECT_TRUE(w.bIsActive());
    EXPECT_STREQ("Sparks.qnt", w.getEffectName());
    // A name given while nothing runs is only stored.
    CVFXWrapper idle;
    idle.setEffectName(kGlow);
    idle.setEffectName("Sparks.qnt");
    EXPECT_EQ(0, idle.getHandle());
}

TEST_F(VFXWrapper, StartingAgainReleasesTheRunningInstance)
{
    CVFXWrapper w;
    w.setEffectName("Glow.qnt");
    w.start();
    const int first = w.getHandle();
    w.start();
    EXPECT_NE(first, w.getHandle());
    EXPECT_EQ(eEffectInstance_Released, gQuintara->resolve(first)->state);
    // The released one no longer calls back into the wrapper.
    EXPECT_EQ(nullptr, gQuintara->resolve(first)->chainCallback);
    EXPECT_EQ(2, gQuintara->getInstanceCount());
}

TEST_F(VFXWrapper, TheDestructorLetsARunningInstanceFadeOutOnItsOwn)
{
    int handle = 0;
    {
        CVFXWrapper w;
        w.setEffectName("Glow.qnt");
        w.start();
        handle = w.getHandle();
    }
    CEffectInstance* left = gQuintara->resolve(handle);
    ASSERT_NE(nullptr, left);
    EXPECT_EQ(eEffectInstance_Released, left->state);
    EXPECT_EQ(nullptr, left->chainCallback);
    EXPECT_EQ(nullptr, left->chainData);
}

TEST_F(VFXWrapper, AttachmentFollowsWhatWasSetAtTheNextStart)
{
    CVector offset(0.0f, 1.0f, 0.0f);
    CMatrix turn;
    turn.identity();
    CVFXWrapper w;
    w.setEffectName("Glow.qnt");
    // Without a model: the offset and orientation are followed.
    w.setAttachToBone(nullptr, &offset, &turn, 2);
    w.start();
    EXPECT_EQ(eEffectAttach_PositionAndOrientation, instanceOf(w)->attachType);
    EXPECT_EQ(&offset, instanceOf(w)->attachA);
    // A model without offset or orientation: no attachment at all.
    CDeformableModelInstance model;
    w.setAttachToTag(&model, nullptr, nullptr, "hand");
    EXPECT_EQ(-1, w.m_nBone);
    w.start();
    EXPECT_EQ(eEffectAttach_None, instanceOf(w)->attachType);
    w.kill();
}

TEST_F(VFXWrapper, AHiddenEffectKeepsRunningButItsNodesStopDrawing)
{
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    list->allocateMemory();
    list->reset();
    static int drawn;
    drawn = 0;
    CDisplayListNode node;
    node.callback = [](SDisplayListCallbackInfo* info) { drawn += *static_cast<int*>(info->node->userData); };
    int weight = 1;
    node.userData = &weight;

    CVFXWrapper w;
    w.setEffectName("Glow.qnt");
    w.start();
    SDisplayListCallbackInfo info;
    info.node = &node;
    // A visible frame draws through the node's own callback and data.
    CVFXWrapper::setupFxChainData(*list, &node, &w);
    EXPECT_EQ(&CVFXWrapper::vfxRenderCallback, node.callback);
    node.callback(&info);
    EXPECT_EQ(1, drawn);
    EXPECT_NE(&weight, node.userData);

    // Hidden: the frame set up now does not draw; the instance runs on.
    w.vHide();
    EXPECT_TRUE(w.bHidden());
    CDisplayListNode second;
    second.callback = [](SDisplayListCallbackInfo* info) { drawn += *static_cast<int*>(info->node->userData); };
    second.userData = &weight;
    CVFXWrapper::setupFxChainData(*list, &second, &w);
    info.node = &second;
    second.callback(&info);
    EXPECT_EQ(1, drawn);
    EXPECT_TRUE(w.bIsActive());
    // The frame set up before hiding keeps its flag.
    info.node = &node;
    node.callback(&info);
    EXPECT_EQ(2, drawn);
    // The next start shows it again; a null node is ignored.
    w.start();
    EXPECT_FALSE(w.bHidden());
    CVFXWrapper::setupFxChainData(*list, nullptr, &w);
}

}  // namespace vfxwrappertest
