// The song select as the program brings it up (CGame::init on the demo
// disc, nothing installed by the test): the game's own services fill its
// list from the song table, the demo song's preview bank loads from the
// disc and plays as the music, OK writes the demo song's level name and the
// loading picture of its brand, and a finished song comes back as the next
// unlocked one at its difficulty.
#include "tests/game/demo_startup.h"

#include "engine/platform/controller.h"
#include "game/ui/flash_screen_base.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/screens/song_select_screen.h"
#include "game/ui/tarn_screen_container.h"
#include "game/ui/ui_controls.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_tables.h"
#include "sound/sound_engine.h"

#include <sys/stat.h>

namespace {

class DemoSongSelect : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("flash/AlbumArt_Demo.gfx"); }
    static void TearDownTestSuite() { stopGame(); }
    void SetUp() override
    {
        DemoDiscStartup::SetUp();
        if (IsSkipped())
            return;
        gSessionData->resetData();
        gPersistentData[0]->resetData();
        gGame.setPlayerPhysicalControllerPort(0, 0);
        gController[0].resetState();
        gController[0].type = kControllerType_Remote;
        gLevelToLoad[0] = '\0';
    }
    void TearDown() override
    {
        gMenuController->exitMenuSystem();
        gController[0].resetState();
        gController[0].type = kControllerType_None;
        gLevelToLoad[0] = '\0';
    }
    static int frame(float dt = 1.0f / 60.0f) { return gMenuController->processInput(dt); }
    static void press(int control)
    {
        const int button = gGame.getControlInstance(0)->mappings[control].index;
        gController[0].buttons.previous[button] = 0;
        gController[0].buttons.current[button] = 1;
        frame();
        gController[0].buttons.current[button] = 0;
    }
    // The song select through the facade, active and past its first
    // preview (at most 60 frames); null when it does not come up.
    static SongSelectScreen* openSongSelect()
    {
        TarnScreenContainer* container = gMenuController->getTarnContainer();
        container->setScreenToLoad(kScreen_SongSelect);
        gMenuController->activateMenuSystem();
        for (int i = 0; i < 60; ++i) {
            FlashScreenBase* top = container->getTopScreen();
            if (top && top->eGetScreenType() == kScreen_SongSelect &&
                top->getScreenState() == FlashScreenBase::eScreenState_Active &&
                static_cast<SongSelectScreen*>(top)->getPreviewRow() >= 0)
                return static_cast<SongSelectScreen*>(top);
            frame();
        }
        return nullptr;
    }
};

TEST_F(DemoSongSelect, TheDemoSongPreviewsFromItsBankAndOkQueuesItsLevel)
{
    SongSelectScreen* screen = openSongSelect();
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ(0, screen->getPreviewRow());
    EXPECT_STREQ("DemoSong.lvl", screen->getRow(0).m_szLevel);
    EXPECT_GE(gSound->findBank("DemoSongSelect.bnk"), 0);
    EXPECT_STREQ("Play_DemoSongSelect", gSound->getMusicName());
    EXPECT_TRUE(gSound->getMusicInstance());

    press(eMenuControl_Ok);
    FlashScreenBase* top = nullptr;
    for (int i = 0; i < 30; ++i) {
        top = gMenuController->getTarnContainer()->getTopScreen();
        if (top && top->eGetScreenType() == kScreen_PlayerSelect)
            break;
        frame();
    }
    ASSERT_NE(nullptr, top);
    EXPECT_EQ(kScreen_PlayerSelect, top->eGetScreenType());
    EXPECT_STREQ("DemoSong.lvl", gLevelToLoad);
    // The demo song's brand is 2.
    EXPECT_EQ(2, CSessionData::eGetSongBrand(0));
    EXPECT_STREQ("ui\\splash_KWF_001.tga", loadScreenFilename);
    EXPECT_EQ(0, int(gSessionData->eGetCurrentSong()));
    EXPECT_LT(gSound->findBank("DemoSongSelect.bnk"), 0);
}

TEST_F(DemoSongSelect, TheBackEntryPreviewsTheMenuMusicFromItsOwnBank)
{
    SongSelectScreen* screen = openSongSelect();
    ASSERT_NE(nullptr, screen);
    // Beginner: eight songs, then the other difficulties, exercise and back.
    for (int i = 0; i < 11; ++i) {
        press(eMenuControl_ActionDown);
        frame();
    }
    for (int i = 0; i < 40 && screen->getPreviewRow() != SongSelectScreen::kRow_Back; ++i)
        frame();
    ASSERT_EQ(SongSelectScreen::kRow_Back, screen->getPreviewRow());
    EXPECT_GE(gSound->findBank("SongSelectMenu.bnk"), 0);
    EXPECT_LT(gSound->findBank("DemoSongSelect.bnk"), 0);
    EXPECT_STREQ("Play_MainMenu", gSound->getMusicName());
}

TEST_F(DemoSongSelect, EveryRowsPreviewBankIsOnTheDiscInEveryLanguage)
{
    // The rows do not depend on the mode or difficulty, only their
    // visibility; the theme songs' banks change with the language.
    const ELanguage before = getCurrentLanguage();
    for (ELanguage language : {eLanguage_English, eLanguage_French, eLanguage_Spanish, eLanguage_Dutch}) {
        setCurrentLanguage(language);
        SSongData rows[eSong_Count] = {};
        ASSERT_EQ(eSong_Count, nBuildSongList(rows));
        for (const SSongData& row : rows) {
            const std::string bank = disc + "/sound/GeneratedSoundBanks/Wii/" + row.m_szSongSelectBank;
            struct stat st;
            EXPECT_EQ(0, stat(bank.c_str(), &st)) << "language " << int(language) << ": " << bank;
        }
    }
    setCurrentLanguage(before);
    struct stat st;
    EXPECT_EQ(0, stat((disc + "/sound/GeneratedSoundBanks/Wii/SongSelectMenu.bnk").c_str(), &st));
}

TEST_F(DemoSongSelect, FinishingSongSevenAtBeginnerComesBackAtIntermediateOnSongEight)
{
    ASSERT_TRUE(gPersistentData[0]->bIsSongUnLocked(8));
    gSessionData->m_eCurrentSong = ESong(7);
    gSessionData->vSetSongCompleted(true);
    SongSelectScreen* screen = openSongSelect();
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ(eDifficulty_Intermediate, gSessionData->eGetDifficulty());
    EXPECT_EQ(eGameMode_Songs, gSessionData->eGetGameMode());
    EXPECT_EQ(8, int(gSessionData->eGetCurrentSong()));
    EXPECT_FALSE(gSessionData->m_bSongCompleted);
    EXPECT_EQ(8, screen->getPreviewRow());
    EXPECT_EQ(0, screen->getList().m_anSelection[CListScreenCore::kRightList]);
}

}  // namespace
