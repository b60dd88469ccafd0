// The player select with frame times a running game meets now and then: a
// huge step, an endless one, and frames of no length.
#include "tests/game/ui_screens/player_select_fixture.h"

#include <limits>

namespace player_select_extremes {

class PlayerSelectExtremesTest : public PlayerSelectFixture {
protected:
    void openPlayerSelect()
    {
        addMovie("WiiPlayerSelectScreen.gfx", CMovieText("clip").clip("_root.m_mcScoreMeterContainer"));
        openSongSelect();
        if (HasFatalFailure())
            return;
        visitPlayerSelect();
    }
    // Menu frames of the length dt until the menus give a result (at most
    // the limit); the result.
    int run(float dt, int limit)
    {
        for (int i = 0; i < limit; ++i)
            if (const int result = gMenuController->processInput(dt))
                return result;
        return 0;
    }
    // The countdown's lines said since the screen opened, in order.
    std::vector<std::string> countdownLines() const
    {
        std::vector<std::string> said;
        for (const CScreenServices::SLine& l : voice.lines)
            if (l.line != "Play_Enrollment_Lupa_17")
                said.push_back(l.line);
        return said;
    }
};

// However long a frame lasts, the countdown says each of its lines once and
// in order, one step a frame, and then plays the song.
TEST_F(PlayerSelectExtremesTest, HugeFramesRunTheWholeCountdownInOrder)
{
    const float kTimes[] = {1e6f, 1e30f, std::numeric_limits<float>::infinity()};
    const std::vector<std::string> kCountdown = {"Play_Enrollment_Lupa_11", "Play_Enrollment_Lupa_12",
                                                 "Play_Enrollment_Lupa_13", "Play_Enrollment_Lupa_14",
                                                 "Play_Enrollment_Lupa_15"};
    for (float dt : kTimes) {
        SCOPED_TRACE(dt);
        if (!songSelect)
            openSongSelect();
        visitPlayerSelect();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(TarnScreenContainer::eMenuResult_PlayLevel, run(dt, 40));
        EXPECT_EQ(kCountdown, countdownLines());
        EXPECT_EQ(1, voice.numPlayers);
        EXPECT_FALSE(gMenuController->isMenuActive());
        // The menus are down: the next visit builds the chain anew.
        voice.clock = [] { return -1.0f; };
        songSelect = nullptr;
        screen = nullptr;
    }
}

// Frames of no length hold the frozen half second and the countdown where
// they are; the buttons still work, and Cancel returns to the song select.
TEST_F(PlayerSelectExtremesTest, FramesOfNoLengthHoldTheCountdownButNotTheButtons)
{
    openPlayerSelect();
    ASSERT_FALSE(HasFatalFailure());
    const float frozen = screen->getInputDelay();
    ASSERT_GT(frozen, 0.0f);
    EXPECT_EQ(0, run(0.0f, 600));
    EXPECT_EQ(frozen, screen->getInputDelay());
    ASSERT_TRUE(unfrozen());
    EXPECT_EQ(0, run(0.0f, 600));
    EXPECT_TRUE(countdownLines().empty());
    gController[0].setButtonState(kCancelButton, 1);
    gMenuController->processInput(0.0f);
    gController[0].setButtonState(kCancelButton, 0);
    EXPECT_EQ(FlashScreenBase::eScreenState_OutroBack, screen->getScreenState());
    ASSERT_TRUE(runUntil([&] { return top() == songSelect; }, 10));
    EXPECT_TRUE(gMenuController->isMenuActive());
}

}  // namespace player_select_extremes
