// The difficulty select over several trips to the song select and back:
// each return focuses the difficulty the session then holds, says the
// welcome line again and rebuilds the same four entries; Back at the end
// leaves the session as the last choice set it.
#include "tests/game/ui_lists/list_fixture.h"

#include "game/ui/screens/difficulty_select_screen.h"

namespace {

class DifficultyTripTest : public ListScreenTest {
protected:
    void SetUp() override
    {
        ListScreenTest::SetUp();
        addListMovie();
    }
    DifficultySelectScreen* difficultyOnTop(FlashScreenBase* top)
    {
        if (!top || top->eGetScreenType() != kScreen_DifficultySelect ||
            top->getScreenState() != FlashScreenBase::eScreenState_Active)
            return nullptr;
        return static_cast<DifficultySelectScreen*>(top);
    }
    static int selection(const DifficultySelectScreen& screen)
    {
        return screen.getList().m_anSelection[CListScreenCore::kRightList];
    }
};

TEST_F(DifficultyTripTest, EachReturnFromTheSongSelectFocusesTheDifficultyJustChosen)
{
    lists.difficulty = 2;
    ASSERT_NE(nullptr, open(kScreen_MainMenu));
    DifficultySelectScreen* screen = difficultyOnTop(choose(1));
    ASSERT_NE(nullptr, screen) << GFlashControlLogText().c_str();
    EXPECT_EQ(0, selection(*screen));

    // Beginner's entry focused: expert is two down, intermediate one down
    // from beginner, and beginner itself.
    struct STrip {
        int moves;  // Down presses from the focused entry (negative: Up)
        int difficulty;
    };
    const STrip trips[] = {{2, 2}, {-1, 1}, {-1, 0}, {1, 1}};
    for (const STrip& trip : trips) {
        SCOPED_TRACE(trip.difficulty);
        lists.calls.clear();
        lists.lines.clear();
        for (int i = 0; i < (trip.moves < 0 ? -trip.moves : trip.moves); ++i) {
            press(trip.moves < 0 ? eMenuControl_ActionUp : eMenuControl_ActionDown);
            frame();
        }
        ASSERT_EQ(trip.difficulty, selection(*screen));
        press(eMenuControl_Ok);
        FlashScreenBase* songs = stepUntilTopChanges(screen);
        ASSERT_NE(nullptr, songs);
        ASSERT_EQ(kScreen_SongSelect, songs->eGetScreenType());
        EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu, kScreen_DifficultySelect, kScreen_SongSelect}),
                  chain());
        EXPECT_EQ((std::vector<std::string>{"mode 0", "difficulty " + std::to_string(trip.difficulty)}), lists.calls);
        EXPECT_EQ(screen, songs->getParent());

        // The song select hands back (event 13, as at the end of its
        // backward outro): the same screen comes back.
        GFlashControlClearLog();
        lists.lines.clear();
        screen->vHandleEvent(FlashEvent(eFlashEvent_ChildFinished));
        ASSERT_EQ(screen, difficultyOnTop(stepUntilActive())) << GFlashControlLogText().c_str();
        EXPECT_EQ(nullptr, screen->getChild());
        EXPECT_EQ(trip.difficulty, selection(*screen));
        EXPECT_EQ(GFxValue(double(trip.difficulty)), rootMember("m_nDefaultSelection"));
        EXPECT_EQ(1, lists.said("Play_Difficulty_Lupa_2", eVOPriority_Medium));
        EXPECT_EQ(4, listInvokes("vAdd"));
        EXPECT_EQ(DifficultySelectScreen::kItemCount, screen->getList().getItemCount());
        EXPECT_EQ(2, screen->getHelpIconCount());
        EXPECT_FALSE(screen->getList().m_bInputLocked);
        EXPECT_EQ(0.0f, screen->getList().m_afSlidePercent[CListScreenCore::kRightList]);
        // The idle cycle restarts with the focused difficulty's line.
        const char* const idle[] = {"Play_SongSelect_Lupa_37", "Play_SongSelect_Lupa_38", "Play_SongSelect_Lupa_39"};
        for (int i = 0; i < 70; ++i)
            frame();
        EXPECT_EQ(1, lists.said(idle[trip.difficulty], eVOPriority_Low));
    }

    // Back leaves the session as the last choice set it.
    lists.calls.clear();
    press(eMenuControl_Cancel);
    FlashScreenBase* menu = stepUntilTopChanges(screen);
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu}), chain());
    EXPECT_TRUE(lists.calls.empty());
    EXPECT_EQ(0, lists.gameMode);
    EXPECT_EQ(1, lists.difficulty);
}

}  // namespace
