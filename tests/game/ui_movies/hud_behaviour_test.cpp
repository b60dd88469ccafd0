// The HUD movie's behaviour loads the icon library and the control movies
// and answers each with "control_loaded"; the controls answer the game.
#include "game/ui/movies/hud_behaviour.h"
#include "tests/game/ui_movies/game_movies_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Plays a HUD movie and asks it to load other movies, either into a named object or into a
// numbered level. A load request returns at once, and its "control_loaded" call reaches the
// recorder only when a later advance() runs the frame it is due in. The tests therefore alternate
// between Invoke and advance(), then look the loaded controls up by level path and call them.
// SetUp adds the movies before it plays the HUD, and the view it gets is shared by the helper and
// the tests.
class HudBehaviourTest : public GameMovieFilesTest {
protected:
    void SetUp() override
    {
        GameMovieFilesTest::SetUp();
        addMovie("flash\\Hud.gfx", "GFXMOVIE 1\nbehaviour hud\n");
        addMovie("flash\\WiiButtonIconLibrary.gfx",
                 "GFXMOVIE 1\nbehaviour clip\nobject _root.m_abmpButtonIcons\n");
        // A parameter named "answer_" plus a function name sets what the control answers to that
        // function: here bIsFull gives true and bCount gives 3.5.
        addMovie("flash\\ScoreMeter.gfx",
                 "GFXMOVIE 1\nbehaviour control\nclip _root.fill\nparam answer_bIsFull true\n"
                 "param answer_bCount 3.5\n");
        // The delay holds the answer back to the third frame after the load, so it can be told
        // apart from the meter's, which comes on the first.
        addMovie("flash\\Lyrics.gfx", "GFXMOVIE 1\nbehaviour control\ndelay control_loaded 3\n");
        // Has a header but no behaviour line, and is expected not to load. The header is not the
        // reason, since the badge movies of the list tests start with the same one.
        addMovie("flash\\Broken.gfx", "GFXMOVIE 2\n");
        hud = play("flash\\Hud.gfx");
        ASSERT_NE(nullptr, hud) << GFlashControlLogText().c_str();
    }
    // Passes ready-made values instead of a format string, so a test can send arguments of the
    // wrong type, such as a number for the movie's name. The result says only that the function
    // was answered, not that a movie was loaded.
    bool load(const char* function, const GFxValue& movie, const GFxValue& where)
    {
        const GFxValue args[2] = {movie, where};
        return hud->Invoke(function, nullptr, args, 2);
    }

    GFxMovieView* hud = nullptr;
};

TEST_F(HudBehaviourTest, TheIconLibraryAndTheControlsEachReportTheirLoad)
{
    ASSERT_TRUE(hud->Invoke("_root.vLoadHudControlIntoObject", nullptr, "%s, %s", "WiiButtonIconLibrary.swf",
                            "ButtonIcons"));
    // Nothing is reported from inside the load call itself; the answer waits for the next frame.
    EXPECT_EQ(CallList{}, recorder->calls);
    EXPECT_EQ(CallList{"control_loaded()"}, advance(hud));
    GFxValue icons;
    ASSERT_TRUE(hud->GetVariable(&icons, "_level0.ButtonIcons.m_abmpButtonIcons"));
    EXPECT_TRUE(icons.IsObject());

    ASSERT_TRUE(hud->Invoke("_root.vLoadHudControlIntoLevel", nullptr, "%s, %d", "ScoreMeter.swf", 1));
    ASSERT_TRUE(hud->Invoke("_root.vLoadHudControlIntoLevel", nullptr, "%s, %d", "Lyrics.swf", 2));
    EXPECT_EQ(CallList{"control_loaded()"}, advance(hud));  // the meter; the lyrics take 3 frames
    EXPECT_EQ(CallList{}, advance(hud));
    EXPECT_EQ(CallList{"control_loaded()"}, advance(hud));

    // Each control binds to the root of its own level.
    GFxValue meter;
    ASSERT_TRUE(hud->GetVariable(&meter, "_level1._root"));
    ASSERT_TRUE(meter.IsDisplayObject());
    GFxValue level;
    hud->GetVariable(&level, "_level1");
    // The level and its _root are one and the same object, so the game may hold either.
    EXPECT_EQ(level, meter);
    GFxValue lyrics;
    ASSERT_TRUE(hud->GetVariable(&lyrics, "_level2._root"));
    EXPECT_NE(meter, lyrics);
    GFxValue fill;
    EXPECT_TRUE(meter.GetMember("fill", &fill));

    // The control answers the game's functions; queries from its parameters.
    EXPECT_TRUE(meter.Invoke("vSetFill", nullptr, GFxValue(0.5)));
    GFxValue answer;
    EXPECT_TRUE(meter.Invoke("bIsFull", &answer));
    EXPECT_EQ(GFxValue(true), answer);
    EXPECT_TRUE(meter.Invoke("bCount", &answer));
    EXPECT_EQ(GFxValue(3.5), answer);
    // A query without an answer parameter still succeeds and gives false, while a function with
    // the "v" prefix leaves the result undefined.
    EXPECT_TRUE(meter.Invoke("bUnknown", &answer));
    EXPECT_EQ(GFxValue(false), answer);
    EXPECT_TRUE(meter.Invoke("vShow", &answer));
    EXPECT_TRUE(answer.IsUndefined());
    CHudBehaviour* behaviour = static_cast<CHudBehaviour*>(hud->GetBehaviour());
    // The icon library counts as a child too. It was loaded first and takes index 0, which puts
    // the meter of level 1 at index 1.
    ASSERT_EQ(3, behaviour->GetChildCount());
    EXPECT_STREQ("_level1", behaviour->GetChildRoot(1));
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_level1.vSetFill"));
}

TEST_F(HudBehaviourTest, MoviesThatDoNotLoadAreNeverAnswered)
{
    // Both movies have valid text. The kit makes one fail to load and keeps the other from
    // answering, and the HUD has to stay quiet for both.
    GFlashControlFailMovie("Failing");
    addMovie("flash\\Failing.gfx", "GFXMOVIE 1\nbehaviour control\n");
    addMovie("flash\\Silent.gfx", "GFXMOVIE 1\nbehaviour control\n");
    GFlashControlMuteMovie("Silent");
    const double nan = std::nan("");
    // Besides the movies that do not load, the table covers levels out of range (0 and 10000), a
    // level that is NaN or a string, a movie name that is a number, and object names with a dot,
    // with a space or of the wrong type.
    const struct {
        const char* function;
        GFxValue movie;
        GFxValue where;
    } cases[] = {
        {"_root.vLoadHudControlIntoLevel", GFxValue("Missing.swf"), GFxValue(1.0)},
        {"_root.vLoadHudControlIntoLevel", GFxValue("Broken.swf"), GFxValue(1.0)},
        {"_root.vLoadHudControlIntoLevel", GFxValue("Failing.swf"), GFxValue(1.0)},
        {"_root.vLoadHudControlIntoLevel", GFxValue("Silent.swf"), GFxValue(1.0)},
        {"_root.vLoadHudControlIntoLevel", GFxValue("ScoreMeter.swf"), GFxValue(0.0)},
        {"_root.vLoadHudControlIntoLevel", GFxValue("ScoreMeter.swf"), GFxValue(10000.0)},
        {"_root.vLoadHudControlIntoLevel", GFxValue("ScoreMeter.swf"), GFxValue(nan)},
        {"_root.vLoadHudControlIntoLevel", GFxValue("ScoreMeter.swf"), GFxValue("1")},
        {"_root.vLoadHudControlIntoLevel", GFxValue(1.0), GFxValue(1.0)},
        {"_root.vLoadHudControlIntoObject", GFxValue("WiiButtonIconLibrary.swf"), GFxValue("a.b")},
        {"_root.vLoadHudControlIntoObject", GFxValue("WiiButtonIconLibrary.swf"), GFxValue("bad name")},
        {"_root.vLoadHudControlIntoObject", GFxValue("WiiButtonIconLibrary.swf"), GFxValue(2.0)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(load(c.function, c.movie, c.where)) << c.movie.ToLogText().c_str();
        // Four frames outlast the longest delay used here, 3, so a late answer would show up in
        // the case that caused it.
        EXPECT_EQ(CallList{}, advance(hud, 4)) << c.movie.ToLogText().c_str() << " " << c.where.ToLogText().c_str();
    }
    EXPECT_TRUE(hud->Invoke("_root.vLoadHudControlIntoLevel", nullptr, nullptr, 0));
    EXPECT_EQ(CallList{}, advance(hud, 2));
}

TEST_F(HudBehaviourTest, LoadingALevelAgainReplacesItsMovie)
{
    load("_root.vLoadHudControlIntoLevel", GFxValue("ScoreMeter.swf"), GFxValue(1.0));
    load("_root.vLoadHudControlIntoLevel", GFxValue("Lyrics.swf"), GFxValue(1.0));
    // Replacing the meter does not cancel its pending answer: the game hears one call for each
    // load it asked for, although one child remains.
    EXPECT_EQ((CallList{"control_loaded()", "control_loaded()"}), advance(hud, 3));
    CHudBehaviour* behaviour = static_cast<CHudBehaviour*>(hud->GetBehaviour());
    EXPECT_EQ(1, behaviour->GetChildCount());
    GFxValue meter;
    ASSERT_TRUE(hud->GetVariable(&meter, "_level1._root"));
    GFxValue answer;
    EXPECT_TRUE(meter.Invoke("bIsFull", &answer));
    EXPECT_EQ(GFxValue(false), answer);  // the lyrics movie answers now
}

}  // namespace

// The kit's movie record: the HUD's own view, then each control it loads,
// in order; movies that fail to load are not in it; clearing the log
// empties it.
TEST_F(HudBehaviourTest, TheMovieRecordNamesEachMoviePutInPlayInOrder)
{
    GFlashControlFailMovie("Failing");
    addMovie("flash\\Failing.gfx", "GFXMOVIE 1\nbehaviour control\n");
    // Level 2 is asked for before level 1, so the expected record shows that the order is that of
    // loading and not of level numbers. No frame is run before the record is read, because movies
    // enter it during the load call.
    ASSERT_TRUE(hud->Invoke("_root.vLoadHudControlIntoLevel", nullptr, "%s, %d", "Lyrics.swf", 2));
    ASSERT_TRUE(hud->Invoke("_root.vLoadHudControlIntoLevel", nullptr, "%s, %d", "Broken.swf", 3));
    ASSERT_TRUE(hud->Invoke("_root.vLoadHudControlIntoLevel", nullptr, "%s, %d", "Failing.swf", 4));
    ASSERT_TRUE(hud->Invoke("_root.vLoadHudControlIntoLevel", nullptr, "%s, %d", "ScoreMeter.swf", 1));
    std::vector<std::string> movies;
    for (const HostString& movie : GFlashControlGetMovieLog())
        movies.push_back(movie.c_str());
    EXPECT_EQ((std::vector<std::string>{"flash\\Hud.gfx", "flash\\Lyrics.gfx", "flash\\ScoreMeter.gfx"}), movies);
    GFlashControlClearLog();
    EXPECT_TRUE(GFlashControlGetMovieLog().empty());
}
