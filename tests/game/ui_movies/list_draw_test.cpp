// A list screen's movie drawn: the focused and locked entries take their
// styles and the rows scroll to keep the focus in view.
#include "tests/game/ui_movies/game_movies_fixture.h"
#include "tests/sdk/flash/draw_fixture.h"

namespace {

using ListDrawTest = CWithGameMovies<DrawTest>;
using DrawCalls = std::vector<std::string>;

}  // namespace

TEST_F(ListDrawTest, AListMarksItsFocusedAndLockedEntriesAndScrollsItsRows)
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
    DrawCalls calls = display(view);
    DrawCalls rects;
    for (const std::string& call : calls)
        if (call.compare(0, 4, "rect") == 0)
            rects.push_back(call);
    // Two rows of three; entries stand the item's height and 6 apart.
    EXPECT_EQ((DrawCalls{"rect 10 100 50 20 FFFFFFFF", "rect 10 126 50 20 FF808080"}), rects);
    const GFxValue down(true);
    ASSERT_TRUE(view->Invoke("_root.r_list.vFocusOnNext", nullptr, &down, 1));
    ASSERT_TRUE(view->Invoke("_root.r_list.vFocusOnNext", nullptr, &down, 1));
    rects.clear();
    for (const std::string& call : display(view))
        if (call.compare(0, 4, "rect") == 0)
            rects.push_back(call);
    // Scrolled so that the focused third entry shows as the last row.
    EXPECT_EQ((DrawCalls{"rect 10 100 50 20 FF808080", "rect 10 126 50 20 FFFFFFFF"}), rects);
}
