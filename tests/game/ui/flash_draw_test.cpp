// The Flash draw sink takes the movies' boxes in frame-buffer pixels (the
// movie's viewport is the frame buffer) and places them in the 2D layer's
// screen units, which the back end scales onto the frame buffer: a stage
// as tall as the frame buffer covers the whole screen.
#include "game/ui/flash_draw.h"

#include "engine/platform/engineglobals.h"
#include "tests/engine/render/render_fixture.h"

#include <algorithm>

namespace flash_draw_test {

struct SBox {
    float x0, y0, x1, y1;
};

class FlashDrawSinkTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        CMini3D::setWindow(0, 0, float(PIXX), float(PIXY));
        CMini3D::beginScene();
        CMini3D::getExternalFrameBufferSize(&bufferWidth, &bufferHeight);
        GXControlClearLog();
    }
    void TearDown() override
    {
        CMini3D::endScene();
        sink.kill();
        RenderTest::TearDown();
    }
    // The boxes of the quads drawn since the last look, in screen units.
    std::vector<SBox> drawnBoxes()
    {
        std::vector<SBox> boxes;
        for (const GXControlDraw* d : draws()) {
            if (!d->storedVertices)
                continue;
            SBox box = {d->vertices[0].pos[0], d->vertices[0].pos[1], d->vertices[0].pos[0],
                        d->vertices[0].pos[1]};
            for (u32 i = 1; i < d->storedVertices; ++i) {
                box.x0 = std::min(box.x0, d->vertices[i].pos[0]);
                box.x1 = std::max(box.x1, d->vertices[i].pos[0]);
                box.y0 = std::min(box.y0, d->vertices[i].pos[1]);
                box.y1 = std::max(box.y1, d->vertices[i].pos[1]);
            }
            boxes.push_back(box);
        }
        GXControlClearLog();
        return boxes;
    }

    CFlashDrawSink sink;
    float bufferWidth = 0.0f, bufferHeight = 0.0f;
};

// The console's frame buffer has fewer lines (448) than the screen has
// units (480): a box of the frame buffer's pixels is stretched to the same
// share of the screen, so a full-stage panel reaches the bottom row (it
// stopped 32 units short, leaving a band of the cleared frame or the game).
TEST_F(FlashDrawSinkTest, BoxesInFrameBufferPixelsTakeTheSameShareOfTheScreen)
{
    ASSERT_GT(bufferHeight, 0.0f);
    ASSERT_LT(bufferHeight, float(PIXY)) << "the frame buffer's lines must differ from the screen's units";
    struct SCase {
        float x, y, w, h;  // shares of the frame buffer
    };
    const SCase cases[] = {
        {0.0f, 0.0f, 1.0f, 1.0f},     // the whole stage
        {0.25f, 0.5f, 0.5f, 0.5f},    // the lower half's middle
        {0.0f, 0.875f, 1.0f, 0.125f}, // a band along the bottom
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.y);
        sink.FillRect(c.x * bufferWidth, c.y * bufferHeight, c.w * bufferWidth, c.h * bufferHeight, 0xFF16213Eu);
        const std::vector<SBox> boxes = drawnBoxes();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_NEAR(c.x * float(PIXX), boxes[0].x0, 0.01f);
        EXPECT_NEAR((c.x + c.w) * float(PIXX), boxes[0].x1, 0.01f);
        EXPECT_NEAR(c.y * float(PIXY), boxes[0].y0, 0.01f);
        EXPECT_NEAR((c.y + c.h) * float(PIXY), boxes[0].y1, 0.01f);
    }
}

}  // namespace flash_draw_test
