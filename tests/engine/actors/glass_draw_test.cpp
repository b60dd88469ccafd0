// Drawing glass (GX record): the intact pane as a quad in a textured pass
// and an additive reflection pass whose coordinates are the corners'
// screen projection; a broken pane's pieces, both faces, in both passes;
// nothing for an emptied pane or the later material path.
#include "engine/actors/glass.h"
#include "engine/render/wiirend.h"
#include "sdk/gx/rast/rast.h"
#include "tests/engine/actors/actor_draw_fixture.h"
#include "tests/engine/render/demo_scene.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

class GlassDrawTest : public ActorDrawTest {
protected:
    void SetUp() override
    {
        ActorDrawTest::SetUp();
        for (const char* name : {"REDSPARK", "reflect"})
            addFile(std::string("art/") + name + ".tex", plainTexture());
        CGlass::resetShared();
        gRandomNumber = 99;
    }
    void TearDown() override
    {
        owned.clear();
        CGlass::resetShared();
        ActorDrawTest::TearDown();
    }
    // A 4 x 4 pane standing 20 units in front of the camera.
    bool setUp(CGlass& g)
    {
        g.warpToEulerAngles(CVector(0, -2, 20), CEulerAngles(0, 0, 0));
        return g.setup(error, warnings);
    }
    // Actors live in the low heap (scripts hold them in 32-bit words).
    CGlass& newPane()
    {
        owned.emplace_back(static_cast<CGlass*>(CGlass::CreateFunc()));
        return *owned.back();
    }
    std::vector<std::unique_ptr<CGlass>> owned;
};

TEST_F(GlassDrawTest, AnIntactPaneDrawsItsQuadThenAReflectionProjectedOnTheScreen)
{
    CGlass& g = newPane();
    ASSERT_TRUE(setUp(g)) << static_cast<const char*>(error);
    resetList();
    CDisplayListNode* node = g.addToDisplayList(*list);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags & 0x52, 0x52);
    drawNode(node);
    ASSERT_EQ(GXControlGetDrawCount(), 2u);
    const GXControlDraw* glass = GXControlGetDraw(0);
    const GXControlDraw* reflection = GXControlGetDraw(1);
    EXPECT_EQ(glass->vertexCount, 6u);
    EXPECT_EQ(reflection->vertexCount, 6u);
    // The reflection adds to what is behind.
    EXPECT_NE(glass->blendDst, reflection->blendDst);
    // The reflection maps the corners through the camera: x 2 at depth 20
    // gives u 0.55, and the top and bottom corners (2 above and below the
    // camera) lie evenly either side of v 0.5.
    float top = -1, bottom = -1;
    for (u32 k = 0; k < reflection->storedVertices; ++k) {
        const GXControlVertex& v = reflection->vertices[k];
        if (std::fabs(v.pos[0] - 2.0f) > 1e-4f)
            continue;
        EXPECT_NEAR(v.tex[0][0], 0.55f, 1e-4f);
        (std::fabs(v.pos[1] - 4.0f) < 1e-4f ? top : bottom) = v.tex[0][1];
    }
    const bool found = top >= 0 && bottom >= 0;
    EXPECT_LT(top, 0.5f);
    EXPECT_NEAR(top - 0.5f, 0.5f - bottom, 1e-4f);
    EXPECT_TRUE(found);
}

void keepShownFrame(const SRastImage& image, u32, void* user)
{
    *static_cast<SRastImage*>(user) = image;
}

uint32_t brightness(const SRastImage& image, int x, int y)
{
    const uint32_t c = image.rgba[size_t(y) * size_t(image.width) + size_t(x)];
    return (c >> 24) + ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF);
}

// Through the rasteriser: a pale pane over a dark grey clear lightens the
// pixels where it lies and leaves the corners as cleared.
TEST_F(GlassDrawTest, AnIntactPaneLightensThePixelsWhereItLies)
{
    CMini3D::endScene();
    CRasterizer rast;
    rast.init();
    ASSERT_TRUE(rast.attach());
    SRastImage shown;
    rast.setFrameSink(keepShownFrame, &shown);
    wiiReInit(true);
    CMini3D::setValidStates();
    APIDLLclear(3, 0xFF303030u);
    setUpDemoCamera();
    CMini3D::beginScene();
    CMini3D::setAmbientLight(0.6f, 0.6f, 0.6f);

    CGlass& g = newPane();
    g.opacity = 0.5f;
    g.glassTexture.setName("");
    g.reflectionMap.setName("");
    ASSERT_TRUE(setUp(g)) << static_cast<const char*>(error);
    resetList();
    drawNode(g.addToDisplayList(*list));
    CMini3D::endScene();
    CMini3D::toggle();
    EXPECT_EQ(0u, rast.problemCount());
    rast.kill();
    CMini3D::beginScene();

    ASSERT_GT(shown.width, 0);
    ASSERT_GT(shown.height, 0);
    const uint32_t corner = brightness(shown, 4, 4);
    const uint32_t centre = brightness(shown, shown.width / 2, shown.height / 2);
    EXPECT_GT(centre, corner + 60) << "centre " << centre << " corner " << corner;
}

TEST_F(GlassDrawTest, ABrokenPaneDrawsEachPiecesTwoFacesInBothPasses)
{
    CGlass& g = newPane();
    ASSERT_TRUE(setUp(g)) << static_cast<const char*>(error);
    const CVector hit(0.5f, 0.0f, 20.0f);
    g.shatter(&hit);
    int triangles = 0, pieces = 0;
    for (const SPiece* list : {g.movingPieces, g.framePieces})
        for (const SPiece* p = list; p; p = p->next, ++pieces)
            triangles += 2 * (p->vertexCount - 2);
    ASSERT_GT(pieces, 0);
    resetList();
    CDisplayListNode* node = g.addToDisplayList(*list);
    ASSERT_NE(node, nullptr);
    drawNode(node);
    EXPECT_EQ(drawnVertexCount(), u32(2 * 3 * triangles));
    EXPECT_EQ(GXControlGetDrawCount(), u32(2 * pieces));
}

TEST_F(GlassDrawTest, AnEmptiedPaneAndTheLaterMaterialPathDrawNothing)
{
    CGlass& g = newPane();
    ASSERT_TRUE(setUp(g)) << static_cast<const char*>(error);
    resetList();
    list->renderMode = CDisplayList::kDisplayListGen3Path;
    EXPECT_EQ(g.addToDisplayList(*list), nullptr);
    resetList();
    list->renderMode = 0;
    g.shattered = 1;
    EXPECT_EQ(g.addToDisplayList(*list), nullptr);
}

TEST_F(GlassDrawTest, AHeadlightTextureBecomesTheSparkAndAPaneWithoutTexturesDrawsWhite)
{
    CGlass& g = newPane();
    g.glassTexture.setName("headlite.raw");
    ASSERT_TRUE(setUp(g)) << static_cast<const char*>(error);
    EXPECT_STREQ(g.glassTexture.name, "REDSPARK.tga");
    CGlass& bare = newPane();
    bare.glassTexture.setName("");
    bare.reflectionMap.setName("");
    ASSERT_TRUE(setUp(bare)) << static_cast<const char*>(error);
    resetList();
    drawNode(bare.addToDisplayList(*list));
    EXPECT_EQ(GXControlGetDrawCount(), 2u);
}

} // namespace
