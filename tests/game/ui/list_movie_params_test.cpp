// A list movie's number parameters that are no usable number (NaN,
// infinite, far beyond the stage) leave the rows at the style's spacing,
// so that no row is placed at a position that is not a number.
#include "tests/game/ui_movies/game_movies_fixture.h"
#include "tests/sdk/flash/draw_fixture.h"

namespace {

using ListParamsDrawTest = CWithGameMovies<DrawTest>;

TEST_F(ListParamsDrawTest, ABadStepOrRowCountKeepsTheStylesSpacing)
{
    const char* const cases[] = {"param r_list_step nan\n", "param r_list_step -inf\nparam r_list_rows nan\n",
                                 "param r_list_step 1e39\nparam r_list_rows 1e300\n", "param r_list_step x\n"};
    for (const char* params : cases) {
        SCOPED_TRACE(params);
        addMovie("flash\\L.gfx", std::string("GFXMOVIE 2\nbehaviour list\nparam lists r_list\n") + params +
                                     "style r_list_item x=10 y=100 w=50 h=20 fill=#000000\n");
        GFxMovieView* view = play("flash\\L.gfx");
        ASSERT_NE(nullptr, view);
        for (const char* label : {"a", "b", "c"})
            ASSERT_TRUE(view->Invoke("_root.r_list.vAdd", nullptr, "%s, %d", label, 1));
        ASSERT_TRUE(view->Invoke("_root.vInitialize", nullptr, nullptr));
        std::vector<std::string> rects;
        for (const std::string& call : display(view))
            if (call.compare(0, 4, "rect") == 0)
                rects.push_back(call);
        EXPECT_EQ((std::vector<std::string>{"rect 10 100 50 20 FF000000", "rect 10 126 50 20 FF000000",
                                            "rect 10 152 50 20 FF000000"}),
                  rects);
    }
}

}  // namespace

namespace {

using MeterPlaceTest = GameMovieFilesTest;

// A meter's place that is no pair of numbers within the stage's bounds
// leaves the meter where its own movie puts it.
TEST_F(MeterPlaceTest, AMeterPlaceThatIsNoUsableNumberIsIgnored)
{
    addMovie("flash\\Meter.gfx", "GFXMOVIE 2\nbehaviour clip\nclip _root.meter0 x=5 y=6\nclip _root.meter1 x=5 y=6\n");
    const struct {
        const char* place;
        double x, y;
    } cases[] = {{"80 248", 80, 248}, {"nan nan", 5, 6}, {"1e400 7", 5, 6}, {"3 -inf", 5, 6}, {"3 200001", 5, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        addMovie("flash\\P.gfx", std::string("GFXMOVIE 2\nbehaviour player_select\nparam meter_place0 ") + c.place +
                                     "\nclip _root.m_mcScoreMeterContainer\n");
        GFxMovieView* view = play("flash\\P.gfx");
        ASSERT_NE(nullptr, view);
        ASSERT_TRUE(view->Invoke("_root.m_mcScoreMeterContainer.loadMovie", nullptr, "%s", "Meter.swf"));
        GFxObjectNode* meter = view->FindObject("_root.m_mcScoreMeterContainer.meter0");
        ASSERT_NE(nullptr, meter);
        EXPECT_EQ(c.x, meter->GetDisplayInfo().GetX());
        EXPECT_EQ(c.y, meter->GetDisplayInfo().GetY());
    }
}

}  // namespace
