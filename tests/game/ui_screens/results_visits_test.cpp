// Whole visits of the results screen over many frames: songs with other
// grades, records and achievements one after another in one process, each
// waited through or left with OK at a different point of its voice-over
// sequence, and what each visit leaves behind (results, saves, banks).
#include "tests/game/ui_song/results_services.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "game/ui/screens/after_action_review_screen.h"

namespace {

std::string lupa(int n)
{
    return "Play_Summary_Lupa_" + std::to_string(n);
}

using VisitLines = std::vector<std::string>;

class ResultsVisitTest : public MenuSoundTest {
protected:
    void SetUp() override
    {
        MenuSoundTest::SetUp();
        game.song = 0;
        game.scores[0] = game.scores[1] = 0;
        game.lineFrames = 4;
        setUIGameServices(&game);
        addMovie("AfterActionReviewScreen.gfx", CMovieText("results")
                                                    .clip("_root.list")
                                                    .delay("stars_start", 3)
                                                    .delay("star", 5)
                                                    .delay("select", 4));
    }
    void TearDown() override
    {
        if (container && container->getReturnScreen() != FlashScreenContainerBase::kNoScreen)
            showReturnScreen();
        MenuSoundTest::TearDown();
    }
    void addBanks() override
    {
        for (int s = 0; s < 8; ++s)
            writeBank("Song" + std::to_string(s) + ".bnk", CBankBuilder(0x5780 + s).build());
        MenuSoundTest::addBanks();
    }
    // A new visit: the menus shown again on the results, fresh records.
    AfterActionReviewScreen* visit()
    {
        // The front end came back at the song select after the last visit.
        if (container->getReturnScreen() != FlashScreenContainerBase::kNoScreen) {
            EXPECT_EQ(kScreen_SongSelect, showReturnScreen().back());
        }
        gMenuController->exitMenuSystem();
        GFlashControlClearLog();
        game.calls.clear();
        game.timeline.clear();
        game.lines.clear();
        game.playing = 0;
        startAll();
        FlashScreenBase* top = open(kScreen_Results);
        if (!top || top->eGetScreenType() != kScreen_Results) {
            ADD_FAILURE() << "the results are not up\n" << GFlashControlLogText().c_str();
            return nullptr;
        }
        return static_cast<AfterActionReviewScreen*>(top);
    }
    // Menu frames with the lines playing out; the results the menus gave.
    std::vector<int> run(int frames)
    {
        std::vector<int> codes;
        for (int i = 0; i < frames && gMenuController->isMenuActive(); ++i) {
            const int code = frame();
            if (code)
                codes.push_back(code);
            game.endFrame();
        }
        return codes;
    }
    // Frames until the screen's sequence is at the step (false past the limit).
    bool runToStep(AfterActionReviewScreen* screen, int step, int limit = 2000)
    {
        for (int i = 0; i < limit; ++i) {
            if (screen->getVOStep() == step)
                return true;
            run(1);
        }
        return false;
    }
    VisitLines said() const
    {
        VisitLines lines;
        for (const std::string& entry : game.lines)
            if (entry.rfind("say ", 0) == 0)
                lines.push_back(entry.substr(4));
        return lines;
    }
    int saves() const
    {
        int n = 0;
        for (const std::string& call : game.calls)
            n += call == "save";
        return n;
    }

    CResultsServices game;
};

// Four songs in one process, each waited through to the repeated prompt and
// then left: the second visit books, says, saves and previews its own song
// from the start, as the first did.
TEST_F(ResultsVisitTest, SongsWaitedThroughOneAfterTheOtherEachRunTheWholeSequence)
{
    struct SVisit {
        int players, song, mode, difficulty, stars0, stars1, score0, score1;
        std::deque<int> pending;
        VisitLines calls;
        VisitLines lines;
    };
    const SVisit visits[] = {
        // One player, expert, three stars and a new badge.
        {1, 5, 0, 2, 3, 0, 40, 0, {7},
         {"song 0 5", "high 0 5 3 40", "stars 0 3", "completed 1"},
         {lupa(110), lupa(113), lupa(146), "Announce7", lupa(123), lupa(123)}},
        // Two players, beginner, player 2 ahead; two badges.
        {2, 1, 0, 0, 1, 2, 9, 21, {3, 12},
         {"song 0 1", "song 1 1", "high 0 1 2 21", "stars 0 1", "stars 1 2", "completed 1"},
         {lupa(110), lupa(114), lupa(128), lupa(118), lupa(130), "Announce3", "Announce12", lupa(123), lupa(123)}},
        // One player again, intermediate, nothing earned.
        {1, 6, 0, 1, 0, 0, 2, 0, {},
         {"song 0 6", "high 0 6 0 2", "stars 0 0", "completed 1"},
         {lupa(110), lupa(111), lupa(134), lupa(123), lupa(123)}},
        // Two players tied in exercise mode: the exercise is counted too.
        {2, 7, 1, 1, 3, 3, 30, 33, {16},
         {"exercise", "song 0 7", "song 1 7", "high 0 7 3 30", "stars 0 3", "stars 1 3", "completed 1"},
         {lupa(110), lupa(160), lupa(157), "Announce16", lupa(123), lupa(123)}},
    };
    for (const SVisit& v : visits) {
        SCOPED_TRACE(v.song);
        game.players = v.players;
        game.song = v.song;
        game.gameMode = v.mode;
        game.difficulty = v.difficulty;
        game.stars[0] = v.stars0;
        game.stars[1] = v.stars1;
        game.scores[0] = v.score0;
        game.scores[1] = v.score1;
        game.pending = v.pending;
        AfterActionReviewScreen* screen = visit();
        ASSERT_NE(nullptr, screen);
        // Active: the opening line of this visit has just started.
        EXPECT_EQ(1, screen->getVOStep());
        EXPECT_EQ(VisitLines{lupa(110)}, said());
        EXPECT_EQ(-1, screen->getSelection());
        EXPECT_FALSE(screen->isSaveRequested());
        // Through the sequence to the preview, then one repeat of the prompt.
        ASSERT_TRUE(runToStep(screen, 5));
        run(11 * 60);
        EXPECT_EQ(v.lines, said());
        EXPECT_EQ(1, saves());
        EXPECT_TRUE(game.pending.empty());
        EXPECT_FALSE(screen->isAchievementShown());
        EXPECT_EQ("Play_Song" + std::to_string(v.song), music());
        EXPECT_EQ(VisitLines{"Song" + std::to_string(v.song) + ".bnk"}, banks());
        EXPECT_EQ(1, rootInvokes("vEnableButton"));
        // OK leaves with exactly one result; the visit books once and saves once.
        press(eMenuControl_Ok);
        EXPECT_EQ(std::vector<int>{TarnScreenContainer::eMenuResult_LeaveLevel}, run(120));
        VisitLines expected = v.calls;
        expected.push_back("save");
        EXPECT_EQ(expected, game.calls);
        EXPECT_EQ(VisitLines{}, banks());
        EXPECT_EQ(kScreen_SongSelect, container->getReturnScreen());
    }
}

// OK at different points of the sequence: each leave gives one result,
// one save, no preview bank left loaded and no badge left on show, and
// the achievements not yet announced stay pending for the next results.
TEST_F(ResultsVisitTest, LeavingAtAnyPointOfTheSequenceLeavesNothingBehind)
{
    struct SCase {
        const char* name;
        int step;       // OK once the sequence is at this step
        int extra;      // and this many frames later
    };
    const SCase cases[] = {
        {"opening line", 1, 0},
        {"comments", 2, 2},
        {"first badge", 3, 1},
        {"prompt said, preview next", 4, 0},
        {"preview playing", 5, 10},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        game.players = 1;
        game.song = 2;
        game.difficulty = 1;
        game.stars[0] = 2;
        game.pending = {4, 9, 15};
        game.lineFrames = 20;
        AfterActionReviewScreen* screen = visit();
        ASSERT_NE(nullptr, screen);
        ASSERT_TRUE(runToStep(screen, c.step));
        run(c.extra);
        press(eMenuControl_Ok);
        EXPECT_EQ(std::vector<int>{TarnScreenContainer::eMenuResult_LeaveLevel}, run(300));
        EXPECT_FALSE(gMenuController->isMenuActive());
        EXPECT_EQ(1, saves());
        EXPECT_EQ(VisitLines{}, banks());
        if (c.step == 1) {
            EXPECT_EQ(3u, game.pending.size());
        }
        // The next frames (the menus are down) run nothing of the screen.
        const size_t linesBefore = game.lines.size();
        for (int i = 0; i < 30; ++i) {
            frame();
            game.endFrame();
        }
        EXPECT_EQ(VisitLines{}, banks());
        for (size_t i = linesBefore; i < game.lines.size(); ++i)
            EXPECT_EQ(0u, game.lines[i].rfind("end ", 0)) << game.lines[i];
    }
}

}  // namespace
