// HUD quads: their corners from anchor, alignment and rotation, what is
// culled before drawing, and the blend each mode draws with.
#include "engine/render/hud_poly.h"

#include "engine/render/texture.h"
#include "tests/engine/render/render_fixture.h"

#include <cmath>

namespace hudpolytest {

// Each test starts with an open scene, a 640 by 480 window, an empty draw log and a 100 by 50 quad
// anchored at (200, 100). The expected numbers in the tests follow from that quad, so changing it
// here means working them out again.
class HUDPolyTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::beginScene();
        // Cleared after the scene is opened, so that nothing logged during set-up counts as a draw
        // of the quad.
        GXControlClearLog();
        poly.width = 100;
        poly.height = 50;
        poly.x = 200;
        poly.y = 100;
    }
    void TearDown() override
    {
        // Closes the scene that SetUp opened, before the textures it may refer to are dropped and
        // the base fixture goes down.
        CMini3D::endScene();
        CMini3D::resetTextureCache();
        RenderTest::TearDown();
    }
    // The corners' bounding box: left, top, right, bottom.
    void bounds(const SD3DTLVertex* v, float* box)
    {
        // Starts from corner 0 and widens over the other three, so the box is right whichever
        // corner a rotation has brought to the left or the top.
        box[0] = box[2] = v[0].x;
        box[1] = box[3] = v[0].y;
        for (int i = 1; i < 4; ++i) {
            box[0] = std::fmin(box[0], v[i].x);
            box[2] = std::fmax(box[2], v[i].x);
            box[1] = std::fmin(box[1], v[i].y);
            box[3] = std::fmax(box[3], v[i].y);
        }
    }
    CHUDPoly poly;
};

// Alignment 1 puts the anchor on the left or top edge, 2 on the right or bottom edge and 3 in the
// middle. With 3 on both axes the left edge is 200 - 50 = 150 and the top 100 - 25 = 75. The
// corners run clockwise from the top left, so v[2] is the bottom right.
TEST_F(HUDPolyTest, AlignmentPlacesTheQuadAboutItsAnchor)
{
    struct SCase {
        int alignX, alignY;
        float left, top, right, bottom;
    } cases[] = {
        {3, 3, 150, 75, 250, 125},
        {1, 1, 200, 100, 300, 150},
        {2, 2, 100, 50, 200, 100},
        {1, 3, 200, 75, 300, 125},
    };
    for (const SCase& c : cases) {
        poly.alignX = c.alignX;
        poly.alignY = c.alignY;
        const SD3DTLVertex* v = poly.generateVertexList();
        EXPECT_FLOAT_EQ(c.left, v[0].x);
        EXPECT_FLOAT_EQ(c.top, v[0].y);
        EXPECT_FLOAT_EQ(c.right, v[2].x);
        EXPECT_FLOAT_EQ(c.bottom, v[2].y);
        EXPECT_FLOAT_EQ(c.right, v[1].x);
        EXPECT_FLOAT_EQ(c.bottom, v[3].y);
    }
}

// The centre stays at (200, 100) while the half sizes 50 and 25 change places: x runs from 175 to
// 225 and y from 50 to 150. The tolerance is there because a float quarter turn has a cosine that
// is not quite zero.
TEST_F(HUDPolyTest, AQuarterTurnAboutTheCentreSwapsWidthAndHeight)
{
    poly.alignX = poly.alignY = eHUDAlign_Centre;
    poly.rotation = float(M_PI / 2);
    float box[4];
    bounds(poly.generateVertexList(), box);
    EXPECT_NEAR(175.0f, box[0], 1e-3f);
    EXPECT_NEAR(50.0f, box[1], 1e-3f);
    EXPECT_NEAR(225.0f, box[2], 1e-3f);
    EXPECT_NEAR(150.0f, box[3], 1e-3f);
}

TEST_F(HUDPolyTest, InvisibleQuadsDrawNothing)
{
    struct SCase {
        const char* what;
        float width, x;
        uint32_t colour;
        uint8_t perCorner;
        uint32_t corner1;
        unsigned draws;
    } cases[] = {
        {"visible", 100, 200, 0xFFFFFFFF, 0, 0, 1},
        {"no width", 0, 200, 0xFFFFFFFF, 0, 0, 0},
        {"transparent", 100, 200, 0x00FFFFFF, 0, 0, 0},
        {"transparent corners", 100, 200, 0xFFFFFFFF, 1, 0x00FFFFFF, 0},
        {"one visible corner", 100, 200, 0x00FFFFFF, 1, 0x01FFFFFF, 1},
        {"off the window", 100, 900, 0xFFFFFFFF, 0, 0, 0},
    };
    for (const SCase& c : cases) {
        poly.width = c.width;
        poly.x = c.x;
        poly.colour = c.colour;
        poly.perCornerColours = c.perCorner;
        // All corners go back to transparent first, so corner 1 alone decides the per-corner
        // cases. In the "visible" case they are transparent too, which shows that they are ignored
        // while perCornerColours is 0.
        for (uint32_t& corner : poly.cornerColours)
            corner = 0x00FFFFFF;
        poly.cornerColours[1] = c.corner1;
        GXControlClearLog();
        poly.draw(ePolyBlend_Alpha, 0);
        EXPECT_EQ(c.draws, GXControlGetDrawCount()) << c.what;
    }
}

// Mode 7 has no blend of its own and must draw nothing. The three state values must be 0 again
// after each case, the undrawn one included, or the next thing drawn would inherit the blend.
TEST_F(HUDPolyTest, EachBlendModeDrawsWithItsFactorsThenRestoresThem)
{
    struct SCase {
        int blend;
        unsigned draws;
        u32 mode, dst;
    } cases[] = {
        {ePolyBlend_Opaque, 1, GX_BM_NONE, 0},
        {ePolyBlend_Alpha, 1, GX_BM_BLEND, GX_BL_INVSRCALPHA},
        {ePolyBlend_Add, 1, GX_BM_BLEND, GX_BL_ONE},
        {ePolyBlend_Subtract, 1, GX_BM_SUBTRACT, 0},
        {ePolyBlend_Multiply, 1, GX_BM_BLEND, GX_BL_SRCCLR},
        {7, 0, 0, 0},
    };
    for (const SCase& c : cases) {
        GXControlClearLog();
        poly.draw(c.blend, 0);
        ASSERT_EQ(c.draws, GXControlGetDrawCount()) << c.blend;
        if (c.draws) {
            EXPECT_EQ(c.mode, GXControlGetDraw(0)->blendMode) << c.blend;
            // The destination factor is compared for GX_BM_BLEND alone; the zeros in the other
            // rows are fillers.
            if (c.mode == GX_BM_BLEND) {
                EXPECT_EQ(c.dst, GXControlGetDraw(0)->blendDst) << c.blend;
            }
        }
        EXPECT_EQ(0, CMini3D::blendFlag);
        EXPECT_EQ(0, CMini3D::destBlendFlag);
        EXPECT_EQ(0, CMini3D::srcBlend);
    }
}

// Uses no fixture, since the corners are worked out without a scene. The fatal exit happens in the
// death test's child process, and the pattern must match what that process prints.
TEST(HUDPolyDeathTest, AnInvalidAlignmentIsFatal)
{
    CHUDPoly poly;
    poly.alignX = 4;
    EXPECT_DEATH(poly.generateVertexList(), "Invalid alignment in your CHUDPoly");
}

}  // namespace hudpolytest
