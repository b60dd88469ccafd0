// The results screen in the game's container over its stand-in movie and the
// game's sound layer on a scratch disc: what it books into the players'
// progress, the meters and stars it shows, the comment lines it picks, the
// voice-over sequence with its achievements, save, button, preview music and
// repeated prompt, OK at any time, the star sounds, bad callbacks, a missing
// controller and its cached assets.
#include "tests/game/ui_song/results_services.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <set>

#include "game/ui/scaleform.h"
#include "game/ui/screens/after_action_review_screen.h"

namespace {

std::string summary(int n)
{
    return "Play_Summary_Lupa_" + std::to_string(n);
}

class ResultsTest : public MenuSoundTest {
protected:
    void SetUp() override
    {
        MenuSoundTest::SetUp();
        setUIGameServices(&results);
        results.beforeSay = [this] { takeMovieCalls(); };
        addMovie("AfterActionReviewScreen.gfx", CMovieText("results")
                                                    .clip("_root.list")
                                                    .delay("stars_start", 2)
                                                    .delay("star", 2)
                                                    .delay("select", 2));
    }
    void TearDown() override
    {
        // A return screen left by a test would replace the next test's screen.
        if (container && container->getReturnScreen() != FlashScreenContainerBase::kNoScreen)
            showReturnScreen();
        MenuSoundTest::TearDown();
    }
    void addBanks() override
    {
        for (int s = 0; s < 4; ++s)
            writeBank("Song" + std::to_string(s) + ".bnk", CBankBuilder(0x5700 + s).build());
        MenuSoundTest::addBanks();
    }

    AfterActionReviewScreen* openResults()
    {
        startAll();
        FlashScreenBase* top = open(kScreen_Results);
        if (!top || top->eGetScreenType() != kScreen_Results) {
            ADD_FAILURE() << "the results are not up\n" << GFlashControlLogText().c_str();
            return nullptr;
        }
        return static_cast<AfterActionReviewScreen*>(top);
    }
    AfterActionReviewScreen* reopenResults()
    {
        gMenuController->exitMenuSystem();
        GFlashControlClearLog();
        results.calls.clear();
        results.timeline.clear();
        results.lines.clear();
        results.playing = 0;
        return openResults();
    }
    // Menu frames in which the fake lines play out; the root's show, hide and
    // button invokes join the timeline as they happen. The menus' result
    // code of the last frame that gave one.
    int run(int frames, float dt = kFrame)
    {
        int result = 0;
        for (int i = 0; i < frames; ++i) {
            const int code = frame(dt);
            if (code)
                result = code;
            takeMovieCalls();
            results.endFrame();
        }
        return result;
    }
    // The root's show, hide and button invokes logged since the last call,
    // into the timeline.
    void takeMovieCalls()
    {
        const HostVector<SFlashLogEntry>& log = GFlashControlGetLog();
        if (logSeen > log.size())
            logSeen = 0;  // the log was cleared
        for (; logSeen < log.size(); ++logSeen) {
            const SFlashLogEntry& e = log[logSeen];
            const std::string name = e.name.c_str();
            for (const char* method : {"vShowAchievement", "vHideAchievement", "vEnableButton"})
                if (e.kind == eFlashLog_Invoke && name.size() > std::strlen(method) &&
                    name.compare(name.size() - std::strlen(method), std::string::npos, method) == 0)
                    results.timeline.push_back(std::string(method) +
                                               (e.args.size() ? " " + std::string(e.args.c_str()) : ""));
        }
    }
    // Frames until a line is said (the timeline then holds what was said
    // in that frame alone); -1 when none is within the limit.
    int framesUntilSay(int limit)
    {
        for (int f = 1; f <= limit; ++f) {
            results.timeline.clear();
            run(1);
            if (!timelineOf({"say"}).empty())
                return f;
        }
        return -1;
    }
    // The root's vSetPlayerScore arguments, in order.
    static std::vector<std::string> playerScores()
    {
        std::vector<std::string> scores;
        for (const SFlashLogEntry& e : GFlashControlGetLog()) {
            const std::string name = e.name.c_str();
            if (e.kind == eFlashLog_Invoke && name.size() > 16 &&
                name.compare(name.size() - 16, std::string::npos, ".vSetPlayerScore") == 0 &&
                name.find(".list.") == std::string::npos)
                scores.push_back(e.args.c_str());
        }
        return scores;
    }
    // Timeline entries that start with the prefix, in order.
    std::vector<std::string> timelineOf(const std::vector<std::string>& prefixes) const
    {
        std::vector<std::string> picked;
        for (const std::string& entry : results.timeline)
            for (const std::string& prefix : prefixes)
                if (entry.rfind(prefix, 0) == 0) {
                    picked.push_back(entry);
                    break;
                }
        return picked;
    }
    GFxValue listValue(const AfterActionReviewScreen& screen) const
    {
        GFxValue list;
        screen.getRoot().GetMember("list", &list);
        return list;
    }

    CResultsServices results;
    size_t logSeen = 0;
};

using Lines = std::vector<std::string>;

TEST_F(ResultsTest, BooksEachPlayerOnceAndPicksTheCommentLines)
{
    struct SCase {
        int players, mode, difficulty, stars0, stars1;
        Lines lines;
        Lines calls;
    };
    const SCase cases[] = {
        {1, 0, 1, 2, 0, {summary(112), summary(136), "", ""},
         {"song 0 3", "high 0 3 2 11", "stars 0 2", "completed 1"}},
        {2, 0, 1, 2, 2, {summary(159), summary(137), "", ""},
         {"song 0 3", "song 1 3", "high 0 3 2 11", "stars 0 2", "stars 1 2", "completed 1"}},
        {2, 0, 0, 1, 3, {summary(114), summary(128), summary(119), summary(132)},
         {"song 0 3", "song 1 3", "high 0 3 3 7", "stars 0 1", "stars 1 3", "completed 1"}},
        // The best stars are recorded with the score of the player who
        // earned them (player 1 scored 11, player 2 7); a tie goes to the
        // first player, and so does no star at all.
        {2, 0, 2, 3, 3, {summary(160), summary(147), "", ""},
         {"song 0 3", "song 1 3", "high 0 3 3 11", "stars 0 3", "stars 1 3", "completed 1"}},
        {2, 0, 2, 0, 0, {summary(158), summary(143), "", ""},
         {"song 0 3", "song 1 3", "high 0 3 0 11", "stars 0 0", "stars 1 0", "completed 1"}},
        // Exercise mode counts the exercise and has its own lines.
        {1, 1, 0, 3, 0, {summary(113), summary(156), "", ""},
         {"exercise", "song 0 3", "high 0 3 3 11", "stars 0 3", "completed 1"}},
        {2, 1, 0, 2, 2, {summary(159), summary(155), "", ""},
         {"exercise", "song 0 3", "song 1 3", "high 0 3 2 11", "stars 0 2", "stars 1 2", "completed 1"}},
        // A difficulty outside 0-2 has no star comment.
        {1, 0, 7, 1, 0, {summary(111), "", "", ""}, {"song 0 3", "high 0 3 1 11", "stars 0 1", "completed 1"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.players << " players, mode " << c.mode << ", difficulty "
                                        << c.difficulty << ", stars " << c.stars0 << "/" << c.stars1);
        results.players = c.players;
        results.gameMode = c.mode;
        results.difficulty = c.difficulty;
        results.stars[0] = c.stars0;
        results.stars[1] = c.stars1;
        AfterActionReviewScreen* screen = reopenResults();
        ASSERT_NE(nullptr, screen);
        EXPECT_EQ(c.lines, (Lines{screen->getScoreVO(0), screen->getScoreVO(1), screen->getScoreVO(2),
                                  screen->getScoreVO(3)}));
        EXPECT_EQ(c.calls, results.calls);
        EXPECT_EQ(c.players > 1 ? "true, true" : "false, true", lastInvokeArgs(nullptr, "vDisplayTwoPlayer"));
    }
    // The screen's texts.
    EXPECT_EQ("\"$Panel_Dialogs_17\", true", lastInvokeArgs("list", "vAdd"));
    EXPECT_EQ("false, \"AlbumArt_3.swf\"", lastInvokeArgs(nullptr, "vSetBackground"));
    EXPECT_EQ("0, \"$Panel_Player_13\"", lastInvokeArgs(nullptr, "vSetPlayerName"));
    EXPECT_EQ(GFxValue(0.0), rootMember("m_nDefaultSelection"));
}

TEST_F(ResultsTest, AnEmptyMeterShowsASliver)
{
    results.players = 2;
    results.fills[0] = 0.0f;
    results.fills[1] = 0.75f;
    results.stars[1] = 2;
    ASSERT_NE(nullptr, openResults());
    EXPECT_EQ((Lines{"0, 0.05, 0", "1, 0.75, 2"}), playerScores());
    // Below the sliver, or no number at all, is shown as the sliver too.
    results.fills[0] = 0.01f;
    results.fills[1] = std::nanf("");
    ASSERT_NE(nullptr, reopenResults());
    EXPECT_EQ((Lines{"0, 0.05, 0", "1, 0.05, 2"}), playerScores());
}

TEST_F(ResultsTest, TheSequenceCommentsAnnouncesEachAchievementDuringItsLineThenSavesAndPreviews)
{
    results.stars[0] = 2;
    results.difficulty = 1;
    results.pending = {2, 5, 11};
    AfterActionReviewScreen* screen = openResults();
    ASSERT_NE(nullptr, screen);
    run(400);
    const Lines expected = {
        "say " + summary(110), "end " + summary(110),
        "say " + summary(112), "end " + summary(112),
        "say " + summary(136), "end " + summary(136),
        "say Announce2", "vShowAchievement \"$Name2\", \"AI_icon2.swf\"", "end Announce2", "vHideAchievement",
        "say Announce5", "vShowAchievement \"$Name5\", \"AI_icon5.swf\"", "end Announce5", "vHideAchievement",
        "say Announce11", "vShowAchievement \"$Name11\", \"AI_icon11.swf\"", "end Announce11", "vHideAchievement",
        "save", "vEnableButton", "say " + summary(123), "end " + summary(123),
    };
    EXPECT_EQ(expected, timelineOf({"say", "end", "vShow", "vHide", "save", "vEnable"}));
    EXPECT_EQ(1, results.saves);
    EXPECT_EQ(5, screen->getVOStep());
    EXPECT_EQ("0", lastInvokeArgs("list", "vSetFocusedButtonSlidePercentage"));
    // The song's preview is the music, and the prompt comes back after 10 s
    // of quiet.
    EXPECT_EQ("Play_Song3", music());
    EXPECT_EQ(Lines{"Song3.bnk"}, banks());
    const int first = framesUntilSay(20 * 60);
    ASSERT_GT(first, 0);
    EXPECT_EQ(Lines{"say " + summary(123)}, timelineOf({"say"}));
    // 10 s from the end of one prompt (3 frames) to the next.
    EXPECT_NEAR(3 + 600, framesUntilSay(20 * 60), 1);
    EXPECT_EQ(Lines{"say " + summary(123)}, timelineOf({"say"}));
    EXPECT_EQ(1, results.saves);
    EXPECT_EQ(1, rootInvokes("vEnableButton"));

    // OK now leaves for the song select; the preview bank goes, the save is
    // not asked for twice.
    EXPECT_EQ(TarnScreenContainer::eMenuResult_LeaveLevel, [&] {
        press(eMenuControl_Ok);
        return run(60);
    }());
    EXPECT_EQ(Lines{}, banks());
    EXPECT_EQ(1, results.saves);
}

TEST_F(ResultsTest, TwoPlayersHearTheirCommentsInOrderBeforeThePrompt)
{
    struct SCase {
        int difficulty, stars0, stars1;
        Lines said;
    };
    const SCase cases[] = {
        {1, 2, 2, {summary(110), summary(159), summary(137), summary(123)}},
        {0, 1, 3, {summary(110), summary(114), summary(128), summary(119), summary(132), summary(123)}},
    };
    results.players = 2;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.said[1]);
        results.difficulty = c.difficulty;
        results.stars[0] = c.stars0;
        results.stars[1] = c.stars1;
        ASSERT_NE(nullptr, reopenResults());
        run(400);
        Lines said;
        for (const std::string& entry : timelineOf({"say"}))
            said.push_back(entry.substr(4));
        EXPECT_EQ(c.said, said);
    }
}

TEST_F(ResultsTest, AnAchievementWhoseLineCannotStartIsShownForTheWait)
{
    results.pending = {4, 9};
    results.refused = {"Announce4"};
    results.lineFrames = 6;
    ASSERT_NE(nullptr, openResults());
    int shownAt = -1;
    int hiddenAt = -1;
    for (int f = 0; f < 400 && hiddenAt < 0; ++f) {
        const size_t before = results.timeline.size();
        run(1);
        for (size_t e = before; e < results.timeline.size(); ++e) {
            if (results.timeline[e].rfind("vShowAchievement \"$Name4\"", 0) == 0)
                shownAt = f;
            else if (shownAt >= 0 && results.timeline[e] == "vHideAchievement")
                hiddenAt = f;
        }
    }
    ASSERT_GE(shownAt, 0);
    ASSERT_GE(hiddenAt, 0);
    // 0.75 s of frames, give or take the frame that ends the wait.
    EXPECT_NEAR(45, hiddenAt - shownAt, 1);
    run(200);
    EXPECT_EQ((Lines{"vShowAchievement \"$Name4\", \"AI_icon4.swf\"", "vHideAchievement", "say Announce9",
                     "vShowAchievement \"$Name9\", \"AI_icon9.swf\"", "end Announce9", "vHideAchievement", "save"}),
              timelineOf({"vShow", "vHide", "say Announce", "end Announce", "save"}));
}

TEST_F(ResultsTest, OkBeforeTheSaveRequestStillSavesAndLeavesForTheSongSelect)
{
    // The opening line never ends, so the sequence stays at its start.
    results.lineFrames = 100000;
    AfterActionReviewScreen* screen = openResults();
    ASSERT_NE(nullptr, screen);
    run(5);
    ASSERT_EQ(FlashScreenBase::eScreenState_Active, screen->getScreenState());
    EXPECT_EQ(1, screen->getVOStep());
    EXPECT_EQ(0, results.saves);
    GFlashControlClearLog();
    press(eMenuControl_Ok);
    EXPECT_EQ("0, 1", lastInvokeArgs("list", "vChangeFocus"));
    EXPECT_EQ("1", lastInvokeArgs("list", "vSetFocusedButtonSlidePercentage"));
    // A second OK while the button slides is not taken.
    press(eMenuControl_Ok);
    EXPECT_EQ(1, invokes("list", "vChangeFocus"));
    int result = 0;
    for (int i = 0; i < 60 && !result; ++i)
        result = frame();
    EXPECT_EQ(TarnScreenContainer::eMenuResult_LeaveLevel, result);
    EXPECT_EQ(1, results.saves);
    EXPECT_EQ('\0', gLevelToLoad[0]);
    EXPECT_FALSE(gMenuController->isMenuActive());
    // The menus come back at the song select with its chain.
    EXPECT_EQ(kScreen_SongSelect, container->getReturnScreen());
    results.gameMode = 0;
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu, kScreen_DifficultySelect, kScreen_SongSelect}),
              showReturnScreen());
}

TEST_F(ResultsTest, TheEndOfTheIntroLeavesNothingAndTheSequenceWaitsForTheStars)
{
    results.stars[0] = 3;
    // The movie never reports its stars.
    addMovie("AfterActionReviewScreen.gfx",
             CMovieText("results").clip("_root.list").delay("stars_start", 100000).delay("star", 100000));
    AfterActionReviewScreen* screen = openResults();
    ASSERT_NE(nullptr, screen);
    // "set_screen_state" 1 ended the intro: nothing was chosen, nothing left.
    EXPECT_EQ(-1, screen->getSelection());
    EXPECT_TRUE(gMenuController->isMenuActive());
    // Being active counts as the stars' end.
    EXPECT_EQ(AfterActionReviewScreen::eStarStage_ScreenActive, screen->getStarStage());
    run(60);
    EXPECT_EQ(Lines{"say " + summary(113)}, timelineOf({"say " + summary(113)}));
}

TEST_F(ResultsTest, WithoutAControllerNothingRunsUntilOneIsBack)
{
    AfterActionReviewScreen* screen = openResults();
    ASSERT_NE(nullptr, screen);
    ASSERT_EQ(FlashScreenBase::eScreenState_Active, screen->getScreenState());
    gController[0].type = kControllerType_None;
    gGame.setPlayerPhysicalControllerPort(0, -1);
    results.timeline.clear();
    const float delay = screen->getVODelay();
    const int step = screen->getVOStep();
    run(120);
    EXPECT_EQ(Lines{}, timelineOf({"say", "save"}));
    EXPECT_EQ(delay, screen->getVODelay());
    EXPECT_EQ(step, screen->getVOStep());
    gGame.setPlayerPhysicalControllerPort(0, 0);
    gController[0].type = kControllerType_Remote;
    run(400);
    EXPECT_EQ(1, results.saves);
}

// The star sounds: the posts a callback makes.
class ResultsSoundTest : public ResultsTest {
protected:
    std::vector<const char*> postedEvents() const override
    {
        return {"Play_StarFillUp", "Play_StarFilled", "Stop_StarFillUp"};
    }
};

TEST_F(ResultsSoundTest, EachStarRingsOnceAndTheSameStarOfBothPlayersOnce)
{
    struct SCall {
        int player, star, posts;
    };
    struct SCase {
        int players;
        std::vector<SCall> calls;
    };
    const SCase cases[] = {
        // One player: a fill-up and a filled sound for each star; past the
        // last star only the filled one.
        {1, {{0, 0, 2}, {0, 1, 2}, {0, 2, 2}, {0, 3, 1}}},
        // Two players: the second player's star that matches the first's
        // last star is silent.
        {2, {{0, 1, 2}, {1, 1, 0}, {0, 2, 2}, {1, 2, 0}, {1, 3, 1}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.players);
        results.players = c.players;
        results.lineFrames = 100000;
        ASSERT_NE(nullptr, reopenResults());
        run(30);
        drain();
        for (const SCall& call : c.calls) {
            movieCalls("star_finished_animating", {GFxValue(double(call.player)), GFxValue(double(call.star))});
            EXPECT_EQ(call.posts, posts()) << call.player << " " << call.star;
            drain();
        }
    }
    // Callbacks without a player or star, or with a player out of range,
    // make no sound.
    movieCalls("star_finished_animating", {});
    movieCalls("star_finished_animating", {GFxValue(5.0), GFxValue(0.0)});
    movieCalls("star_finished_animating", {GFxValue(-1.0), GFxValue(1.0)});
    movieCalls("star_finished_animating", {GFxValue("a"), GFxValue(1.0)});
    EXPECT_EQ(0, posts());
    movieCalls("stars_started_animating", {});
    movieCalls("star_fill_animation_complete", {});
    EXPECT_EQ(2, posts());
}

// The stop of the song's sounds that the screen posts as it initialises.
class ResultsStopTest : public ResultsTest {
protected:
    std::vector<const char*> postedEvents() const override { return {"Stop_ALL_Except_SFX"}; }
};

TEST_F(ResultsStopTest, TheOpeningLineIsSaidAfterTheSongsSoundsAreStopped)
{
    // The stop silences every voice line: the opening line said in the
    // frames before the screen initialised was cut as it began.
    results.stars[0] = 2;
    std::vector<int> stopsBefore;  // the stops posted before each line
    results.beforeSay = [this, &stopsBefore] { stopsBefore.push_back(posts()); };
    ASSERT_NE(nullptr, openResults());
    run(120);
    ASSERT_FALSE(stopsBefore.empty());
    ASSERT_FALSE(results.lines.empty());
    EXPECT_EQ("say " + summary(110), results.lines.front());
    EXPECT_EQ(1, stopsBefore.front());
    // It plays to its end before the comments.
    EXPECT_EQ((Lines{"say " + summary(110), "end " + summary(110), "say " + summary(112)}),
              Lines(results.lines.begin(), results.lines.begin() + std::min<size_t>(3, results.lines.size())));
}

TEST_F(ResultsTest, BadListCallbacksChooseNothing)
{
    AfterActionReviewScreen* screen = openResults();
    ASSERT_NE(nullptr, screen);
    const GFxValue list = listValue(*screen);
    movieCalls("list_focus_lost", {list});
    movieCalls("list_focus_lost", {});
    movieCalls("list_select_finished", {list});
    run(30);
    EXPECT_EQ(-1, screen->getSelection());
    EXPECT_TRUE(gMenuController->isMenuActive());
    movieCalls("list_select_finished", {list, GFxValue(4.0)});
    run(30);
    EXPECT_TRUE(gMenuController->isMenuActive());
    EXPECT_EQ(0, results.saves);
}

TEST_F(ResultsTest, CachingTakesTheMovieAndTheSongsAlbumArt)
{
    addMovie("AlbumArt_3.gfx", CMovieText("clip"));
    start();
    started = true;
    AfterActionReviewScreen::vCacheAssets();
    void* data = nullptr;
    unsigned size = 0;
    for (const char* path : {"flash\\AfterActionReviewScreen.gfx", "flash\\AlbumArt_3.gfx"})
        EXPECT_TRUE(CScaleformGFx::getAssetCache(path, &data, &size)) << path;
    AfterActionReviewScreen::vReleaseAssets();
    EXPECT_FALSE(CScaleformGFx::getAssetCache("flash\\AlbumArt_3.gfx", &data, &size));
    // A song outside the table caches the movie alone.
    results.song = 44;
    AfterActionReviewScreen::vCacheAssets();
    EXPECT_TRUE(CScaleformGFx::getAssetCache("flash\\AfterActionReviewScreen.gfx", &data, &size));
    AfterActionReviewScreen::vReleaseAssets();
}

}  // namespace
