// The countdown movie played in the menu container's level 1000: the
// container loads a dependency's movie file into its clip and hands that
// movie's behaviour the invokes below the clip and the frames; the
// countdown shows each number or key on its board, which hides again.
#include "tests/game/ui_movies/game_movies_fixture.h"

namespace {

const char* const kCountdownMovie =
    "GFXMOVIE 2\n"
    "behaviour countdown\n"
    "clip _root.board x=170 y=338 w=300 h=72 visible=false\n"
    "text _root.board.value \"\" w=300 h=72\n"
    "anim _root.board pulse 10 from dy=-24 alpha=0\n"
    "delay shown 5\n";

class CountdownMovieTest : public GameMovieFilesTest {
protected:
    void SetUp() override
    {
        GameMovieFilesTest::SetUp();
        addMovie("flash\\Container.gfx", "GFXMOVIE 1\nbehaviour container\n");
        addMovie("flash\\Countdown.gfx", kCountdownMovie);
        view = play("flash\\Container.gfx");
        ASSERT_NE(nullptr, view) << GFlashControlLogText().c_str();
        const GFxValue load[2] = {GFxValue("Countdown.swf"), GFxValue(1000.0)};
        ASSERT_TRUE(view->Invoke("_root.vLoadDependencyIntoLevel", nullptr, load, 2));
        ASSERT_EQ(CallList{"screen_loaded(obj)"}, advance(view));
    }
    bool boardShown()
    {
        const GFxObjectNode* board = view->FindObject("_level1000.board");
        return board && board->GetDisplayInfo().GetVisible();
    }
    void show(const char* method, const GFxValue& value)
    {
        ASSERT_TRUE(view->Invoke((std::string("_level1000.") + method).c_str(), nullptr, &value, 1));
    }

    GFxMovieView* view = nullptr;
};

TEST_F(CountdownMovieTest, EachNumberShowsOnTheBoardUntilItsTimeIsUp)
{
    EXPECT_FALSE(boardShown());  // the movie's own place, hidden until a number comes
    show("vShowCountdownNumber", GFxValue(3.0));
    EXPECT_TRUE(boardShown());
    EXPECT_EQ("3", view->GetShownText("_level1000.board.value"));
    EXPECT_STREQ("pulse", view->FindObject("_level1000.board")->GetFrameLabel());
    advance(view, 3);
    // A number that comes while one shows replaces it and starts the time again.
    show("vShowCountdownNumber", GFxValue(2.0));
    EXPECT_EQ("2", view->GetShownText("_level1000.board.value"));
    advance(view, 4);
    EXPECT_TRUE(boardShown());
    advance(view, 1);
    EXPECT_FALSE(boardShown());
    // The last step shows a text key (through the translator; none here).
    show("vShowCountdownString", GFxValue("$Play_Enrollment_Lupa_15"));
    EXPECT_TRUE(boardShown());
    EXPECT_EQ("$Play_Enrollment_Lupa_15", view->GetShownText("_level1000.board.value"));
}

TEST_F(CountdownMovieTest, ArgumentsOfTheWrongKindShowNothing)
{
    show("vShowCountdownNumber", GFxValue("3"));
    show("vShowCountdownString", GFxValue(3.0));
    EXPECT_TRUE(view->Invoke("_level1000.vShowCountdownNumber", nullptr, nullptr, 0));
    EXPECT_FALSE(boardShown());
}

TEST_F(CountdownMovieTest, UnloadedDependenciesNoLongerPlay)
{
    ASSERT_TRUE(view->Invoke("_root.vUnloadDependencies", nullptr, nullptr, 0));
    show("vShowCountdownNumber", GFxValue(1.0));
    EXPECT_FALSE(boardShown());
    // Loaded again, it plays again.
    const GFxValue load[2] = {GFxValue("Countdown.swf"), GFxValue(1000.0)};
    ASSERT_TRUE(view->Invoke("_root.vLoadDependencyIntoLevel", nullptr, load, 2));
    show("vShowCountdownNumber", GFxValue(1.0));
    EXPECT_TRUE(boardShown());
}

TEST_F(CountdownMovieTest, ADependencyWithoutAMovieFileStaysAPlainClip)
{
    const GFxValue load[2] = {GFxValue("Nothing.swf"), GFxValue("Plain")};
    ASSERT_TRUE(view->Invoke("_root.vLoadDependencyIntoObject", nullptr, load, 2));
    EXPECT_EQ(CallList{"screen_loaded(obj)"}, advance(view));
    EXPECT_TRUE(view->Invoke("_root.Plain.vShowCountdownNumber", nullptr, load, 1));
    EXPECT_FALSE(boardShown());
}

}  // namespace
