// Whole visits of the results screen over many frames: songs with other
// grades, records and achievements one after another in one process, each
// waited through or left with OK at a different point of its voice-over
// sequence, and what each visit leaves behind (results, saves, banks).
#include "tests/game/ui_song/menu_sound_fixture.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "game/ui/screens/after_action_review_screen.h"

namespace {

// The game's side of a visit: stars, scores and pending achievements per
// song, every booking and save in `visitCalls`, every line said or ended in
// `visitLines`. A line plays for lineFrames frames.
class CVisitServices : public CListServices {
public:
    int getNumPlayers() const override { return players; }
    int getCurrentSong() const override { return song; }
    int getPlayerScore(int player) const override { return player >= 0 && player < 2 ? scores[player] : 0; }
    int getPlayerScoreStars(int player) const override { return player >= 0 && player < 2 ? stars[player] : 0; }
    float getPlayerScoreMeterFill(int player) const override { return player >= 0 && player < 2 ? fills[player] : 0.0f; }
    void completeExercise() override { visitCalls.push_back("exercise"); }
    void setSongCompleted(bool completed) override { visitCalls.push_back(completed ? "completed" : "not completed"); }
    void completeSong(int player, int s) override
    {
        visitCalls.push_back("song " + std::to_string(player) + " " + std::to_string(s));
    }
    void setHighScore(int player, int s, int best, int score) override
    {
        visitCalls.push_back("high " + std::to_string(player) + " " + std::to_string(s) + " " + std::to_string(best) +
                             " " + std::to_string(score));
    }
    void awardStars(int player, int count) override
    {
        visitCalls.push_back("stars " + std::to_string(player) + " " + std::to_string(count));
    }
    int popAwardedAchievement(int player) override
    {
        if (player != 0 || pending.empty())
            return 0;
        const int id = pending.front();
        pending.pop_front();
        return id;
    }
    void saveGame() override { visitCalls.push_back("save"); }
    int buildSongList(SSongData* rows) const override
    {
        for (int s = 0; s < 30; ++s) {
            rows[s].m_eSong = s;
            std::snprintf(rows[s].m_szAlbumArt, sizeof rows[s].m_szAlbumArt, "AlbumArt_%d.swf", s);
            std::snprintf(rows[s].m_szSongSelectBank, sizeof rows[s].m_szSongSelectBank, "Song%d.bnk", s);
            std::snprintf(rows[s].m_szSongSelectEvent, sizeof rows[s].m_szSongSelectEvent, "Play_Song%d", s);
        }
        return 30;
    }
    int buildAchievementList(SAchievementData* rows) const override
    {
        const int count = CListServices::buildAchievementList(rows);
        for (int id = 1; id < count; ++id)
            std::snprintf(rows[id].m_szAnnounceKey, sizeof rows[id].m_szAnnounceKey, "$Announce%d", id);
        return count;
    }
    uint32_t sayVO(const char* text, eVOPriority priority, eVOSpeaker speaker, eVOType type) override
    {
        CListServices::sayVO(text, priority, speaker, type);
        playing = lastHandle;
        playingLine = text ? text : "(null)";
        framesLeft = lineFrames;
        visitLines.push_back("say " + playingLine);
        return lastHandle;
    }
    void stopVO(uint32_t handle) override
    {
        if (handle && handle == playing)
            playing = 0;
    }
    bool hasFinishedSayingVO(uint32_t handle) const override { return handle == 0 || handle != playing; }
    void endFrame()
    {
        if (playing && --framesLeft <= 0) {
            playing = 0;
            visitLines.push_back("end " + playingLine);
        }
    }

    int players = 1;
    int song = 0;
    int stars[2] = {0, 0};
    int scores[2] = {0, 0};
    float fills[2] = {0.5f, 0.5f};
    std::deque<int> pending;
    int lineFrames = 4;
    uint32_t playing = 0;
    std::string playingLine;
    int framesLeft = 0;
    std::vector<std::string> visitCalls;
    std::vector<std::string> visitLines;
};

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
        game.visitCalls.clear();
        game.visitLines.clear();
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
        for (const std::string& entry : game.visitLines)
            if (entry.rfind("say ", 0) == 0)
                lines.push_back(entry.substr(4));
        return lines;
    }
    int saves() const
    {
        int n = 0;
        for (const std::string& call : game.visitCalls)
            n += call == "save";
        return n;
    }

    CVisitServices game;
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
         {"song 0 5", "high 0 5 3 40", "stars 0 3", "completed"},
         {lupa(110), lupa(113), lupa(146), "Announce7", lupa(123), lupa(123)}},
        // Two players, beginner, player 2 ahead; two badges.
        {2, 1, 0, 0, 1, 2, 9, 21, {3, 12},
         {"song 0 1", "song 1 1", "high 0 1 2 21", "stars 0 1", "stars 1 2", "completed"},
         {lupa(110), lupa(114), lupa(128), lupa(118), lupa(130), "Announce3", "Announce12", lupa(123), lupa(123)}},
        // One player again, intermediate, nothing earned.
        {1, 6, 0, 1, 0, 0, 2, 0, {},
         {"song 0 6", "high 0 6 0 2", "stars 0 0", "completed"},
         {lupa(110), lupa(111), lupa(134), lupa(123), lupa(123)}},
        // Two players tied in exercise mode: the exercise is counted too.
        {2, 7, 1, 1, 3, 3, 30, 33, {16},
         {"exercise", "song 0 7", "song 1 7", "high 0 7 3 30", "stars 0 3", "stars 1 3", "completed"},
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
        EXPECT_EQ(expected, game.visitCalls);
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
        const size_t linesBefore = game.visitLines.size();
        for (int i = 0; i < 30; ++i) {
            frame();
            game.endFrame();
        }
        EXPECT_EQ(VisitLines{}, banks());
        for (size_t i = linesBefore; i < game.visitLines.size(); ++i)
            EXPECT_EQ(0u, game.visitLines[i].rfind("end ", 0)) << game.visitLines[i];
    }
}

}  // namespace
