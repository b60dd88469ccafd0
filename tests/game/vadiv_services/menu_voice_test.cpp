// The menus' words and voice on the demo disc, through the game's own
// start-up: "ui.txt" answers the game's UI look-ups and the script
// system's, and each spoken menu line has its event in "Lupa_VO.bnk".
#include "tests/game/demo_startup.h"

#include "engine/core/textdb.h"
#include "engine/script/vesko_vm.h"
#include "game/ui/flash_screen_base.h"
#include "game/ui/ui_game_services.h"
#include "game/ui/ui_localization.h"
#include "game/vadiv/vo_manager.h"
#include "sound/hsound.h"
#include "sound/snd_event_names.h"

#include <string>

namespace {

class MenuVoiceStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("world/en/ui.txt"); }
    static void TearDownTestSuite()
    {
        UILocalization::destroyInstance();
        stopGame();
    }
    // Lupa says the line at once: it starts and is still playing; then it
    // is stopped and the voice manager steps a frame.
    static void expectSaid(const char* line)
    {
        const uint32_t handle =
            wg_poVadivVOManager->Say(nullptr, line, eVOPriority_Immediate, eVOSpeaker_Lupa, eVOType_Dialog, nullptr);
        EXPECT_NE(0u, handle) << line;
        EXPECT_FALSE(wg_poVadivVOManager->bHasFinishedSaying(handle)) << line;
        wg_poVadivVOManager->vStopVO(handle);
        wg_poVadivVOManager->vUpdate(1.0f / 60.0f);
    }
};

TEST_F(MenuVoiceStartup, TheTextDatabaseAnswersTheGameAndTheScripts)
{
    ASSERT_TRUE(UILocalization::bLoadDB("ui.txt"));
    const CDialogDatabaseEntry* entry = gGame.poFindUIDatabaseEntry("ui_helptext_1");
    ASSERT_NE(nullptr, entry);
    EXPECT_STREQ("<WII_A> Select", entry->text);
    // A script's look-up falls back on the game's, so on the menus' text.
    EXPECT_EQ(entry, VeskoVirtualMachine::findDialogEntryByTag("UI_HELPTEXT_1"));
    EXPECT_EQ(nullptr, gGame.poFindUIDatabaseEntry("no_such_key"));
    // Every help icon's key has its text.
    for (int i = 1; i <= 12; ++i) {
        const std::string key = "ui_helptext_" + std::to_string(i);
        EXPECT_NE(nullptr, gGame.poFindUIDatabaseEntry(key.c_str())) << key;
    }
}

TEST_F(MenuVoiceStartup, EverySpokenMenuLinePlaysFromTheVoiceBank)
{
    ASSERT_TRUE(UILocalization::bLoadDB("ui.txt"));
    ASSERT_TRUE(loadBank("Lupa_VO.bnk"));
    const char* const lines[] = {"Play_Enrollment_Lupa_3", "Play_Enrollment_Lupa_4", "Play_Enrollment_Lupa_16",
                                 "Play_MainMenu_Lupa_2",   "Play_SongSelect_Lupa_3", "Play_LoadingScreen_Lupa_2"};
    for (const char* line : lines) {
        const CDialogDatabaseEntry* entry = gGame.poFindUIDatabaseEntry(line);
        ASSERT_NE(nullptr, entry) << line;
        EXPECT_NE(0u, entry->sound) << line;  // the event named like the tag
        expectSaid(line);
    }
    EXPECT_TRUE(unloadBank("Lupa_VO.bnk"));
}

// A list entry says its label's line when it gains focus: the difficulty
// screen's three entries (and its welcome line) have their events in the
// voice bank, so moving through them posts nothing unknown.
TEST_F(MenuVoiceStartup, TheDifficultyEntriesSayTheirLabelsFromTheVoiceBank)
{
    ASSERT_TRUE(UILocalization::bLoadDB("ui.txt"));
    ASSERT_TRUE(loadBank("Lupa_VO.bnk"));
    SND::SoundEngine::ResetUnknownEvents();
    for (const char* line :
         {"Play_Difficulty_Lupa_2", "Play_Difficulty_Lupa_3", "Play_Difficulty_Lupa_4", "Play_Difficulty_Lupa_5"}) {
        ASSERT_NE(nullptr, gGame.poFindUIDatabaseEntry(line)) << line;
        expectSaid(line);
    }
    EXPECT_EQ(0u, SND::SoundEngine::GetUnknownEventCount());
    EXPECT_TRUE(unloadBank("Lupa_VO.bnk"));
}

// A menu screen speaks through the services the game installed itself.
TEST_F(MenuVoiceStartup, AScreenSpeaksThroughTheGamesVoiceOverManager)
{
    ASSERT_TRUE(areUIGameServicesInstalled());
    ASSERT_TRUE(UILocalization::bLoadDB("ui.txt"));
    ASSERT_TRUE(loadBank("Lupa_VO.bnk"));
    {
        FlashScreenBase screen;
        ASSERT_TRUE(screen.bPlayResponsiveVO("Play_MainMenu_Lupa_3"));
        const unsigned int first = screen.getVOHandle();
        EXPECT_TRUE(screen.bIsVOPlaying(first));
        EXPECT_FLOAT_EQ(4.0f, screen.getIdleTimer());
        // The next responsive line stops the first one and takes its place.
        ASSERT_TRUE(screen.bPlayResponsiveVO("Play_MainMenu_Lupa_5"));
        EXPECT_NE(first, screen.getVOHandle());
        EXPECT_FALSE(screen.bIsVOPlaying(first));
        screen.vStopVO(screen.getVOHandle());
        EXPECT_FALSE(screen.bIsVOPlaying(screen.getVOHandle()));
        wg_poVadivVOManager->vUpdate(1.0f / 60.0f);
    }
    EXPECT_TRUE(unloadBank("Lupa_VO.bnk"));
}

}  // namespace
