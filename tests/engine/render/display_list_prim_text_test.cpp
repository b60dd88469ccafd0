// The text primitives drawn with a real font: the record's scale for the
// call only, a 3D text at its projected point with its offsets and
// background box, and nothing for a point behind the eye.
#include "tests/engine/render/tagged_text_font.h"
#include "tests/engine/render/texture_fixture.h"

#include "engine/game/editortools_prims.h"
#include "engine/render/display_list.h"
#include "engine/render/display_list_prim.h"
#include "engine/render/font.h"

#include <cstring>
#include <memory>

namespace {

class DisplayListPrimText : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        FastString error;
        ASSERT_TRUE(loadTaggedTextFont(font, error)) << (const char*)error;
        font.cacheUngracefully();
        CMini3D::cache2DTextures();
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::setViewPosition(CVector(0, 0, 0));
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
        CMini3D::beginScene();
        list.reset(new CDisplayList);
    }
    void TearDown() override
    {
        CMini3D::endScene();
        list.reset();
        TextureTest::TearDown();
    }
    // Draws the 2D record as the view's 2D pass would, with what the font
    // batched sent; the draws.
    u32 draw(const CDisplayListPrim2D& prim)
    {
        SDisplayList2DNode* node = list->addPrim2D(prim, 0);
        EXPECT_NE(nullptr, node);
        if (!node)
            return 0;
        GXControlClearLog();
        SDisplayListCallbackInfo2D info{node, list.get(), nullptr};
        node->callback(&info);
        flushAllFonts();
        return GXControlGetDrawCount();
    }

    CBitFont font;
    std::unique_ptr<CDisplayList> list;
};

TEST_F(DisplayListPrimText, AScreenTextDrawsAtItsScaleAndGivesTheFontItsOwnBack)
{
    CDisplayListPrim_Text2D text;
    text.setDefaults();
    text.font = &font;
    text.scale = 2.0f;
    text.x = 5;
    text.y = 7;
    std::strcpy(text.text, "AB");
    ASSERT_EQ(1u, draw(text));
    const GXControlDraw* quads = GXControlGetDraw(0);
    ASSERT_GE(quads->storedVertices, 4u);
    // The first glyph is twice its 10 pixels wide.
    EXPECT_EQ(5.0f, quads->vertices[0].pos[0]);
    EXPECT_EQ(25.0f, quads->vertices[1].pos[0]);
    EXPECT_EQ(1.0f, font.scale);
    // No font: nothing.
    text.font = nullptr;
    EXPECT_EQ(0u, draw(text));
}

TEST_F(DisplayListPrimText, AWorldTextDrawsAtItsProjectedPointUnlessItIsBehindTheEye)
{
    CDisplayListPrim_Text3DPos text;
    text.setDefaults();
    text.font = &font;
    text.xOffset = 3.0f;
    std::strcpy(text.text, "AB");
    text.position = CVector(0, 0, 10);
    const CVector origin = CMini3D::getOrigin();
    ASSERT_EQ(1u, draw(text));
    // The window's centre plus the offset.
    EXPECT_EQ(323.0f, GXControlGetDraw(0)->vertices[0].pos[0]);
    EXPECT_EQ(origin, CMini3D::getOrigin());
    // With a background: the black box first, 5 pixels around the text.
    text.background = 1;
    ASSERT_EQ(2u, draw(text));
    EXPECT_EQ(318.0f, GXControlGetDraw(0)->vertices[0].pos[0]);
    EXPECT_EQ(349.0f, GXControlGetDraw(0)->vertices[2].pos[0]);
    text.position = CVector(0, 0, -10);
    EXPECT_EQ(0u, draw(text));
}

}  // namespace
