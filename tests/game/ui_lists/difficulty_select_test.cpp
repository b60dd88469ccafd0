// The difficulty select in the game's container over the list movie: the
// difficulty it focuses, its welcome line, the choices and Back.
#include "tests/game/ui_lists/list_fixture.h"

#include "game/ui/screens/difficulty_select_screen.h"

namespace {

class DifficultySelectTest : public ListScreenTest {
protected:
    void SetUp() override
    {
        ListScreenTest::SetUp();
        addListMovie();
    }
    // The chain rebuilt after a song (title, main menu, difficulty, song
    // select); the song select hands back with the session at the
    // difficulty; the difficulty select is then on top.
    DifficultySelectScreen* backFromSongSelect(int difficulty)
    {
        lists.gameMode = 0;
        FlashScreenBase* songs = started ? reopen(kScreen_SongSelect) : open(kScreen_SongSelect);
        if (!songs || songs->eGetScreenType() != kScreen_SongSelect) {
            ADD_FAILURE() << "no song select";
            return nullptr;
        }
        lists.difficulty = difficulty;
        lists.lines.clear();
        songs->getParent()->vHandleEvent(FlashEvent(eFlashEvent_ChildFinished));
        return checked(stepUntilActive());
    }
    DifficultySelectScreen* fromMainMenu()
    {
        lists.difficulty = 2;
        FlashScreenBase* menu = started ? reopen(kScreen_MainMenu) : open(kScreen_MainMenu);
        if (!menu)
            return nullptr;
        return checked(choose(1));
    }
    DifficultySelectScreen* checked(FlashScreenBase* top)
    {
        if (!top || top->eGetScreenType() != kScreen_DifficultySelect ||
            top->getScreenState() != FlashScreenBase::eScreenState_Active) {
            ADD_FAILURE() << "the difficulty select is not up\n" << GFlashControlLogText().c_str();
            return nullptr;
        }
        return static_cast<DifficultySelectScreen*>(top);
    }
    static int selection(const DifficultySelectScreen& screen)
    {
        return screen.getList().m_anSelection[CListScreenCore::kRightList];
    }
};

TEST_F(DifficultySelectTest, TheListFocusesTheSessionsDifficulty)
{
    const int cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}, {-1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        DifficultySelectScreen* screen = backFromSongSelect(c[0]);
        ASSERT_NE(nullptr, screen);
        EXPECT_EQ(GFxValue(double(c[1])), rootMember("m_nDefaultSelection"));
        EXPECT_EQ(c[1], selection(*screen));
        // The welcome line starts with every intro, the returning one too.
        EXPECT_EQ(1, lists.said("Play_Difficulty_Lupa_2", eVOPriority_Medium));
        EXPECT_TRUE(lists.calls.empty());
    }
}

TEST_F(DifficultySelectTest, FromTheMainMenuItListsFourEntriesOnBeginner)
{
    DifficultySelectScreen* screen = fromMainMenu();
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ((std::vector<std::string>{"mode 0", "difficulty 0"}), lists.calls);
    EXPECT_EQ(0, selection(*screen));
    EXPECT_EQ(6 + 4, listInvokes("vAdd"));
    EXPECT_EQ("\"$Play_OptionsPause_Lupa_39\", true", lastInvokeArgs("r_list", "vAdd"));
    EXPECT_EQ(6, rootInvokes("vSetButtonLock"));  // the main menu's only
    const std::string header = std::string(screen->getRoot().GetObjectNode()->GetPath()) + ".header.dtText";
    EXPECT_STREQ("\"$Panel_DifficultySelect_Title\"", GFlashControlLastArgs(eFlashLog_Text, header.c_str()));
    EXPECT_EQ(1, lists.said("Play_Difficulty_Lupa_2", eVOPriority_Medium));
    // After the intro the idle cycle restarts with entry 0's line.
    for (int i = 0; i < 70; ++i)
        frame();
    EXPECT_EQ(1, lists.said("Play_SongSelect_Lupa_37", eVOPriority_Low));
}

TEST_F(DifficultySelectTest, EachDifficultyOpensTheSongSelectAndBackChangesNothing)
{
    for (int entry = 0; entry < 4; ++entry) {
        SCOPED_TRACE(entry);
        ASSERT_NE(nullptr, fromMainMenu());
        lists.calls.clear();
        lists.gameMode = 1;  // so the songs mode is seen to be set
        FlashScreenBase* next = choose(entry);
        ASSERT_NE(nullptr, next);
        if (entry < 3) {
            EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu, kScreen_DifficultySelect, kScreen_SongSelect}),
                      chain());
            EXPECT_EQ((std::vector<std::string>{"mode 0", "difficulty " + std::to_string(entry)}), lists.calls);
        } else {
            // Back: the main menu again, on the entry chosen before.
            EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu}), chain());
            EXPECT_TRUE(lists.calls.empty());
            EXPECT_EQ(GFxValue(1.0), rootMember("m_nDefaultSelection"));
        }
    }
}

TEST_F(DifficultySelectTest, CancelReturnsToTheMainMenuAndNoLockedEntryDelaysOk)
{
    DifficultySelectScreen* screen = fromMainMenu();
    ASSERT_NE(nullptr, screen);
    // The list has no locked entries: a refusal from the movie sets no delay.
    movieCalls("list_locked_item_selected", {});
    EXPECT_EQ(0.0f, screen->getList().m_fSelectDelay);
    press(eMenuControl_Cancel);
    EXPECT_EQ(FlashScreenBase::eScreenState_OutroBack, screen->getScreenState());
    FlashScreenBase* menu = stepUntilActive();
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu}), chain());
    EXPECT_EQ((std::vector<std::string>{"mode 0", "difficulty 0"}), lists.calls);
}

}  // namespace
