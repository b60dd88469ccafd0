// A view's Display through the draw sink: clips' places add up down the
// tree, scales and alphas multiply, hidden clips hide what lies below,
// texts take the nearest text look above them, images that cannot be had
// show as a marked box, label tweens move and fade, and the stage maps onto
// the viewport.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/sdk/flash/draw_fixture.h"

namespace {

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
