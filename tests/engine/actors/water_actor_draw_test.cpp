// Drawing water patches (GX record): the node, the passes each render mode
// draws block by block, the back-buffer copy that an opaque patch skips,
// the ellipse, the camera below the surface, and the animated texture.
#include "engine/actors/water_actor_base.h"
#include "engine/math/random.h"
#include "engine/render/renderapi.h"
#include "engine/render/texture.h"
#include "engine/render/wiirend.h"
#include "tests/engine/actors/actor_draw_fixture.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// A full block: 128 triangles through the shared index list.
const u32 kFullBlockVertices = 128 * 3;

class WaterDrawTest : public ActorDrawTest {
protected:
    void SetUp() override
    {
        ActorDrawTest::SetUp();
        for (int i = 0; i < kWaterTextureCount; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "art/water/water%02d.tex", i);
            addFile(name, plainTexture());
        }
        addFile("art/default_refmap.tex", plainTexture());
        savedTextures = gSpecialTextures.renderTextureCount;
        gSpecialTextures.renderTextureCount = 0;
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(i, addSpecialTexture(64, 64));
        CMini3D::createSpecialTextures();
        CWaterActorBase::resetShared();
        gRandomNumber = 77;
    }
    void TearDown() override
    {
        owned.clear();
        CMini3D::freeSpecialTextures();
        gSpecialTextures.renderTextureCount = savedTextures;
        CWaterActorBase::resetShared();
        ActorDrawTest::TearDown();
    }
    // A patch of side `side` with a grid of n x n, `ahead` units ahead of
    // the camera and 2 below it.
    CWaterActorBase& newPatch(int mode, int reflective, int n = 8, float side = 8, float ahead = 20)
    {
        owned.emplace_back(new CWaterActorBase);
        CWaterActorBase& w = *owned.back();
        w.size = CVector(side, 2, side);
        w.maxWaterX = w.maxWaterZ = n;
        w.basePassFlag = mode;
        w.isReflective = reflective;
        w.materialName = "";
        w.warpToEulerAngles(CVector(0, -2, ahead), CEulerAngles(0, 0, 0));
        return w;
    }
    CDisplayListNode* draw(CWaterActorBase& w)
    {
        resetList();
        CDisplayListNode* node = w.addToDisplayList(*list);
        if (node)
            drawNode(node);
        return node;
    }
    // Draws of whole blocks (and of the ellipse's partial ones).
    static int blockDraws()
    {
        int n = 0;
        for (u32 i = 0; i < GXControlGetDrawCount(); ++i)
            if (GXControlGetDraw(i)->vertexCount >= 6 * 3 && GXControlGetDraw(i)->vertexCount % 6 == 0 &&
                GXControlGetDraw(i)->vertexCount > 6)
                ++n;
        return n;
    }
    static int fullBlockDraws()
    {
        int n = 0;
        for (u32 i = 0; i < GXControlGetDrawCount(); ++i)
            n += GXControlGetDraw(i)->vertexCount == kFullBlockVertices;
        return n;
    }
    std::vector<std::unique_ptr<CWaterActorBase>> owned;
    int savedTextures = 0;
};

TEST_F(WaterDrawTest, EachRenderModeDrawsItsPassesOverEveryBlock)
{
    const struct {
        int mode, reflective, passes;
    } kCases[] = {{0, 0, 1}, {0, 1, 2}, {1, 0, 2}, {1, 1, 3}, {2, 0, 2}, {2, 1, 3}, {3, 0, 1}, {3, 1, 2}};
    for (const auto& c : kCases) {
        CWaterActorBase& w = newPatch(c.mode, c.reflective, 16);
        ASSERT_TRUE(w.setup(error, warnings)) << static_cast<const char*>(error);
        CDisplayListNode* node = draw(w);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->flags & 0x12u, 0x12u);
        // 2 x 2 blocks a pass.
        EXPECT_EQ(fullBlockDraws(), 4 * c.passes) << c.mode << " " << c.reflective;
    }
}

TEST_F(WaterDrawTest, AnOpaquePatchSkipsTheBackBufferCopyButStillDrawsItsBackground)
{
    u32 copies[2];
    const float opacities[2] = {0.25f, 1.0f};
    for (int i = 0; i < 2; ++i) {
        CWaterActorBase& w = newPatch(0, 0);
        w.opacity = opacities[i];
        ASSERT_TRUE(w.setup(error, warnings));
        ASSERT_NE(draw(w), nullptr);
        copies[i] = GXControlCountCalls("GXCopyTex");
        EXPECT_EQ(fullBlockDraws(), 1) << opacities[i];
        // The tint over render texture 0: the colour with alpha 255 x
        // opacity (RGBA in the record).
        const u32 tint = 0x24524000u | u32(255.0f * opacities[i]);
        bool tinted = false;
        for (u32 k = 0; k < GXControlGetDrawCount(); ++k) {
            const GXControlDraw* d = GXControlGetDraw(k);
            tinted |= d->vertexCount <= 6 && d->storedVertices > 0 && d->vertices[0].color == tint;
        }
        EXPECT_TRUE(tinted) << opacities[i];
    }
    EXPECT_GT(copies[0], copies[1]);
    // The material-only mode has no background at all.
    CWaterActorBase& m = newPatch(3, 0);
    m.opacity = 0.25f;
    ASSERT_TRUE(m.setup(error, warnings));
    ASSERT_NE(draw(m), nullptr);
    EXPECT_EQ(GXControlCountCalls("GXCopyTex"), 0u);
}

TEST_F(WaterDrawTest, ModeZeroWithoutReflectionDrawsOnlyTheTintedBackground)
{
    CWaterActorBase& w = newPatch(0, 0);
    ASSERT_TRUE(w.setup(error, warnings));
    ASSERT_NE(draw(w), nullptr);
    ASSERT_EQ(fullBlockDraws(), 1);
    // Its texture coordinates project the vertices on the screen: the
    // vertex straight ahead of the camera (x 0, z 20) maps to u 0.5.
    bool found = false;
    for (u32 i = 0; i < GXControlGetDrawCount(); ++i) {
        const GXControlDraw* d = GXControlGetDraw(i);
        if (d->vertexCount != kFullBlockVertices)
            continue;
        for (u32 k = 0; k < d->storedVertices; ++k)
            if (std::fabs(d->vertices[k].pos[0]) < 1e-4f && std::fabs(d->vertices[k].pos[2]) < 1e-4f) {
                EXPECT_NEAR(d->vertices[k].tex[0][0], 0.5f, 1e-3f);
                found = true;
            }
    }
    EXPECT_TRUE(found);
}

TEST_F(WaterDrawTest, ABlockOutsideTheEllipseDrawsNothing)
{
    // 64 x 64 cells in 8 x 8 blocks: the four corner blocks lie wholly
    // outside the inscribed ellipse.
    CWaterActorBase& w = newPatch(0, 0, 64, 64, 120);
    w.circleFlag = 1;
    ASSERT_TRUE(w.setup(error, warnings));
    ASSERT_NE(draw(w), nullptr);
    EXPECT_EQ(blockDraws(), 60);
    EXPECT_LT(fullBlockDraws(), 60);
    // The rectangle of the same size draws all 64.
    CWaterActorBase& r = newPatch(0, 0, 64, 64, 120);
    ASSERT_TRUE(r.setup(error, warnings));
    ASSERT_NE(draw(r), nullptr);
    EXPECT_EQ(fullBlockDraws(), 64);
}

TEST_F(WaterDrawTest, FromBelowOnlyAPatchVisibleFromUnderneathIsDrawn)
{
    for (int underneath : {0, 1}) {
        CWaterActorBase& w = newPatch(0, 0);
        w.underneathFlag = underneath;
        ASSERT_TRUE(w.setup(error, warnings));
        w.warpToEulerAngles(CVector(0, 5, 20), CEulerAngles(0, 0, 0));
        resetList();
        EXPECT_EQ(w.addToDisplayList(*list) != nullptr, underneath == 1);
    }
    // The later material path gets nothing.
    CWaterActorBase& w = newPatch(0, 0);
    ASSERT_TRUE(w.setup(error, warnings));
    resetList();
    list->renderMode = CDisplayList::kDisplayListGen3Path;
    EXPECT_EQ(w.addToDisplayList(*list), nullptr);
}

TEST_F(WaterDrawTest, TheSurfaceShowsSixteenTexturesTwoFramesEachTheLastOnce)
{
    CWaterActorBase& w = newPatch(1, 0);
    ASSERT_TRUE(w.setup(error, warnings)) << static_cast<const char*>(error);
    for (const textureStruct& t : CWaterActorBase::waterTex)
        ASSERT_GT(t.slot, 0);
    std::vector<int> shown(kWaterTextureCount, 0);
    // One cycle of 31 frames, drawn after each step.
    for (int f = 0; f < 31; ++f) {
        ASSERT_NE(draw(w), nullptr);
        int index = -1;
        for (int i = 0; i < kWaterTextureCount; ++i)
            if (currentSlot[0] == CWaterActorBase::waterTex[i].slot)
                index = i;
        ASSERT_GE(index, 0) << f;
        EXPECT_EQ(index, w.texFrame / 2);
        ++shown[index];
        w.process(1.0f / 30.0f);
    }
    EXPECT_EQ(w.texFrame, 0);
    for (int i = 0; i < kWaterTextureCount; ++i)
        EXPECT_EQ(shown[i], i == 15 ? 1 : 2) << i;
}

} // namespace
