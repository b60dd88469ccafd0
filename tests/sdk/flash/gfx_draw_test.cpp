// A view's Display through the draw sink: clips' places add up down the
// tree, scales and alphas multiply, hidden clips hide what lies below,
// texts take the nearest text look above them, images that cannot be had
// show as a marked box, label tweens move and fade, lists mark the focused
// entry, and the stage maps onto the viewport.
#include <gtest/gtest.h>

#include <cstdio>

#include "sdk/flash/gfx_renderer.h"
#include "tests/sdk/flash/movie_files_fixture.h"

namespace {

class CRecordingSink : public GFxDrawSink {
public:
    void FillRect(float x, float y, float w, float h, unsigned colour) override
    {
        add("rect %g %g %g %g %08X", x, y, w, h, colour);
    }
    bool DrawImage(const char* image, float x, float y, float w, float h, unsigned tint) override
    {
        const bool known = std::string(image) == "ui\\known";
        add("image %s %g %g %g %g %08X", image, x, y, w, h, tint);
        return known;
    }
    void DrawText(const Text& text) override
    {
        char line[256];
        std::snprintf(line, sizeof line, "text \"%s\" %s %g at %g %g box %g %g align %d %d wrap %d %08X %08X",
                      text.text, text.font, text.size, text.x, text.y, text.w, text.h, text.align, text.valign,
                      int(text.wrap), text.colour, text.shadow);
        calls.push_back(line);
    }
    template <typename... Args>
    void add(const char* format, Args... args)
    {
        char line[256];
        std::snprintf(line, sizeof line, format, args...);
        calls.push_back(line);
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    std::vector<std::string> calls;
};

class DrawTest : public MovieFilesTest {
protected:
    void SetUp() override
    {
        MovieFilesTest::SetUp();
        renderer = GRendererWii::CreateRenderer();
        config = new GFxRenderConfig(renderer);
        loader->SetRenderConfig(config);
        renderer->SetDrawSink(&sink);
    }
    void TearDown() override
    {
        MovieFilesTest::TearDown();
        renderer->SetDrawSink(nullptr);
        config->Release();
        renderer->Release();
    }
    std::vector<std::string> display(GFxMovieView* view)
    {
        view->Display();
        return sink.take();
    }

    GRendererWii* renderer = nullptr;
    GFxRenderConfig* config = nullptr;
    CRecordingSink sink;
};

using Calls = std::vector<std::string>;

TEST_F(DrawTest, PlacesAddUpScalesAndAlphasMultiplyAndHiddenClipsHideTheirChildren)
{
    addMovie("flash\\M.gfx", "GFXMOVIE 2\nbehaviour clip\n"
                             "clip _root.panel x=10 y=20 w=100 h=50 fill=#112233 alpha=50 scale=200 "
                             "font=$GameFont2 size=10 colour=#FFFFFF align=centre\n"
                             "clip _root.panel.inner x=5 y=5 w=10 h=10 fill=#445566CC border=#FF0000\n"
                             "text _root.panel.inner.label \"$key\" valign=bottom\n"
                             "clip _root.hidden visible=false w=10 h=10 fill=#FFFFFF\n"
                             "clip _root.hidden.child w=10 h=10 fill=#FFFFFF\n"
                             "clip _root.art x=1 y=2 w=3 h=4 image=ui\\missing tint=#FFFFFF80\n"
                             "clip _root.art2 w=3 h=4 image=ui\\known\n");
    GFxMovieView* view = play("flash\\M.gfx");
    ASSERT_NE(nullptr, view);
    EXPECT_EQ((Calls{
                  "rect 10 20 200 100 80112233",
                  // The child: at the panel's place plus twice its own, its
                  // fill's alpha halved; its border in four strips.
                  "rect 20 30 20 20 66445566",
                  "rect 20 30 20 4 80FF0000",
                  "rect 20 46 20 4 80FF0000",
                  "rect 20 30 4 20 80FF0000",
                  "rect 36 30 4 20 80FF0000",
                  // The text: the key as shown, the panel's text look and
                  // its own alignment, in the inner clip's box.
                  "text \"$key\" $GameFont2 20 at 20 30 box 20 20 align 1 2 wrap 0 80FFFFFF 00000000",
                  // An image that cannot be had shows a magenta box.
                  "image ui\\missing 1 2 3 4 80FFFFFF",
                  "rect 1 2 3 4 FFFF00FF",
                  "image ui\\known 0 0 3 4 FFFFFFFF",
              }),
              display(view));
}

TEST_F(DrawTest, LabelTweensMoveAndFadeOverTheirFramesThenRest)
{
    addMovie("flash\\M.gfx", "GFXMOVIE 2\nbehaviour clip\n"
                             "clip _root.box x=100 y=0 w=10 h=10 fill=#FFFFFF\n"
                             "anim _root.box intro 2 from dx=-100 alpha=0\n"
                             "anim _root.box outro 2 to dy=50\n");
    GFxMovieView* view = play("flash\\M.gfx");
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(view->Invoke("_root.box.gotoAndPlay", nullptr, "%s", "intro"));
    // The first frame: all of the offset, nothing shows at alpha 0.
    EXPECT_EQ(Calls{}, display(view));
    advance(view);
    // Halfway by time, three quarters of the way eased.
    EXPECT_EQ((Calls{"rect 75 0 10 10 BFFFFFFF"}), display(view));
    advance(view);
    EXPECT_EQ((Calls{"rect 100 0 10 10 FFFFFFFF"}), display(view));
    ASSERT_TRUE(view->Invoke("_root.box.gotoAndPlay", nullptr, "%s", "outro"));
    advance(view, 5);
    // A "to" tween holds where it ends.
    EXPECT_EQ((Calls{"rect 100 50 10 10 FFFFFFFF"}), display(view));
}

TEST_F(DrawTest, TheStageShowsAllOfItCentredInTheViewport)
{
    addMovie("flash\\M.gfx", "GFXMOVIE 2\nbehaviour clip\nstage 320 200\n"
                             "clip _root.box x=10 y=10 w=10 h=10 fill=#FFFFFF\n");
    GFxMovieView* view = play("flash\\M.gfx");
    ASSERT_NE(nullptr, view);
    view->SetViewScaleMode(GFxMovieView::SM_ShowAll);
    view->SetViewport(GViewport(640, 480, 0, 0, 640, 480));
    // Twice as large, 40 pixels from the top to centre 400 in 480.
    EXPECT_EQ((Calls{"rect 20 60 20 20 FFFFFFFF"}), display(view));
}

TEST_F(DrawTest, AListMarksItsFocusedAndLockedEntriesAndScrollsItsRows)
{
    addMovie("flash\\L.gfx", "GFXMOVIE 2\nbehaviour list\nparam lists r_list\nparam r_list_rows 2\n"
                             "style r_list_item x=10 y=100 w=50 h=20 fill=#000000\n"
                             "style r_list_focus fill=#FFFFFF\n"
                             "style locked fill=#808080\n");
    GFxMovieView* view = play("flash\\L.gfx");
    ASSERT_NE(nullptr, view);
    for (const char* label : {"a", "b", "c"})
        ASSERT_TRUE(view->Invoke("_root.r_list.vAdd", nullptr, "%s, %d", label, 1));
    const GFxValue lock[] = {GFxValue(1), GFxValue(true)};
    ASSERT_TRUE(view->Invoke("_root.vSetButtonLock", nullptr, lock, 2));
    ASSERT_TRUE(view->Invoke("_root.vInitialize", nullptr, nullptr));
    Calls calls = display(view);
    Calls rects;
    for (const std::string& call : calls)
        if (call.compare(0, 4, "rect") == 0)
            rects.push_back(call);
    // Two rows of three; entries stand the item's height and 6 apart.
    EXPECT_EQ((Calls{"rect 10 100 50 20 FFFFFFFF", "rect 10 126 50 20 FF808080"}), rects);
    const GFxValue down(true);
    ASSERT_TRUE(view->Invoke("_root.r_list.vFocusOnNext", nullptr, &down, 1));
    ASSERT_TRUE(view->Invoke("_root.r_list.vFocusOnNext", nullptr, &down, 1));
    rects.clear();
    for (const std::string& call : display(view))
        if (call.compare(0, 4, "rect") == 0)
            rects.push_back(call);
    // Scrolled so that the focused third entry shows as the last row.
    EXPECT_EQ((Calls{"rect 10 100 50 20 FF808080", "rect 10 126 50 20 FFFFFFFF"}), rects);
}

TEST_F(DrawTest, WithoutASinkTheDisplayIsOnlyRecorded)
{
    addMovie("flash\\M.gfx", "GFXMOVIE 2\nbehaviour clip\nclip _root.box w=10 h=10 fill=#FFFFFF\n");
    GFxMovieView* view = play("flash\\M.gfx");
    ASSERT_NE(nullptr, view);
    renderer->SetDrawSink(nullptr);
    view->Display();
    EXPECT_EQ(1, renderer->CountRecords(GRenderer::Rec_Display));
    EXPECT_TRUE(sink.calls.empty());
}

}  // namespace
