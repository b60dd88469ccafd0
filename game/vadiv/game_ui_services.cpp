// The menus' view of the game, answered from the game's own objects.
#include "game/vadiv/game_ui_services.h"

#include "game/ui/ui_game_services.h"
#include "game/ui/ui_controls.h"
#include "game/vadiv/dialog_system.h"
#include "game/vadiv/game.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/game_controls.h"
#include "game/vadiv/hud_container.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/save_flow.h"
#include "game/vadiv/save_game.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_tables.h"
#include "game/vadiv/vo_manager.h"
#include "game/vadiv/startup_thread.h"
#include "engine/platform/homebutton.h"
#include "engine/render/mini3d.h"
#include "sdk/vi/vi.h"
#include "sound/hsound.h"

// The menus read these controls by number (ui_controls.h).
static_assert(int(eMenuControl_ActionDown) == int(eControlActionDown), "menu control number");
static_assert(int(eMenuControl_ActionUp) == int(eControlActionUp), "menu control number");
static_assert(int(eMenuControl_Start) == int(eControlStart), "menu control number");
static_assert(int(eMenuControl_Ok) == int(eControlOk), "menu control number");
static_assert(int(eMenuControl_Cancel) == int(eControlCancel), "menu control number");

namespace {

// An adapter with no data members: each answer is read from or passed on to the game's global
// objects at the moment of the call, so nothing here can go stale. The save manager, the
// voice-over manager, the dialog system, input detection and the players' progress are tested for
// null before use and have a neutral answer when absent. gSessionData is used without a test, so
// it must exist before a screen asks for session values.
class CVadivUIGameServices : public CUIGameServices {
public:
    int getGameMode() const override { return gSessionData->eGetGameMode(); }
    int getNumPlayers() const override { return gSessionData->getNumPlayers(); }
    int getDifficulty() const override { return gSessionData->eGetDifficulty(); }
    int getCurrentSong() const override { return gSessionData->eGetCurrentSong(); }

    int getHighScore(int player, int song) const override
    {
        // The range tests come first because the last test indexes gPersistentData with the
        // player. A song equal to eSong_Count is already one past the last and gives 0.
        if (player < 0 || player >= kMaxPlayers || song < 0 || song >= eSong_Count || !gPersistentData[player])
            return 0;
        return gPersistentData[player]->m_anHighScore[song];
    }

    uint32_t sayVO(const char* line, eVOPriority priority, eVOSpeaker speaker, eVOType type) override
    {
        // With no voice-over manager the caller gets handle 0.
        return wg_poVadivVOManager ? wg_poVadivVOManager->Say(nullptr, line, priority, speaker, type, nullptr) : 0;
    }
    void stopVO(uint32_t handle) override
    {
        if (wg_poVadivVOManager)
            wg_poVadivVOManager->vStopVO(handle);
    }
    bool hasFinishedSayingVO(uint32_t handle) const override
    {
        // A missing manager counts as finished, so a screen that waits for a line to end moves on
        // instead of waiting forever.
        return !wg_poVadivVOManager || wg_poVadivVOManager->bHasFinishedSaying(handle);
    }

    bool isSaveInProgress() const override { return gSaveGameManager && gSaveGameManager->isSaveInProgress(); }

    bool isSystemDialogActive() const override { return gpDialogSystem && gpDialogSystem->bIsActive(); }
    void renderSystemDialog() override
    {
        if (gpDialogSystem)
            gpDialogSystem->render();
    }

    void processScreenFade() override { gGame.processScreenFade(); }
    void cacheFonts() override { gGame.cacheFonts(); }

    // Each call makes a new container and no pointer to it is kept here, so its lifetime is in the
    // caller's hands.
    FlashHudContainerBase* createHudContainer() override { return new TarnHudContainer; }
    void renderInputDetectionDebug() override
    {
        if (wg_poInputDetection)
            wg_poInputDetection->vDebugRender();
    }

    bool isSongUnlocked(int player, int song) const override
    {
        // Only the player is checked here; the song number goes to the progress object as it came.
        if (player < 0 || player >= kMaxPlayers || !gPersistentData[player])
            return false;
        return gPersistentData[player]->bIsSongUnLocked(song);
    }
    void setSongGameModeAndDifficulty(int song) override { gSessionData->vSetSongGameModeAndDifficulty(song); }
    void setGameMode(int mode) override
    {
        // Two modes can come out of this: any number other than eGameMode_Exercise is stored as
        // eGameMode_Songs.
        gSessionData->vSetGameMode(mode == eGameMode_Exercise ? eGameMode_Exercise : eGameMode_Songs);
    }
    void setDifficulty(int difficulty) override
    {
        // A number outside Beginner to Expert is dropped and the session keeps its earlier
        // difficulty. The test also keeps the cast within the enum's named range.
        if (difficulty >= eDifficulty_Beginner && difficulty <= eDifficulty_Expert)
            gSessionData->vSetDifficulty(EDifficulty(difficulty));
    }
    void checkSaveSystemStatus() override
    {
        if (gSaveGameManager)
            gSaveGameManager->checkSystemStatus();
    }
    bool isSaveSystemSetUp() const override { return saveGameManager.bAllSetup(); }
    bool isMainMenuWelcomeReady() const override { return gGame.m_bMainMenuWelcomeReady; }

    void setCurrentSong(int song) override
    {
        // An out-of-range song leaves the current one in place, so what getCurrentSong returns is
        // not changed by a bad row number.
        if (song >= 0 && song < eSong_Count)
            gSessionData->m_eCurrentSong = ESong(song);
    }
    bool takeSongCompleted() override
    {
        // The flag is copied before it is reset, since the caller needs the value from before the
        // call. One completion is thus reported to one caller.
        const bool completed = gSessionData->m_bSongCompleted;
        gSessionData->vSetSongCompleted(false);
        return completed;
    }
    // No size is passed, so the caller's array must have room for every row the builder writes.
    // The list depends on the first player's progress and is empty without it.
    int buildSongList(SSongData* rows) const override { return (rows && gPersistentData[0]) ? nBuildSongList(rows) : 0; }
    // Brands 0 to 3 have a picture of their own; any other number, such as 4 or -1, falls back to
    // the picture of brand 0.
    void setLoadingScreen(int brand) override { gGame.setLoadingScreen(brand); }

    bool isFirstLoad() const override { return gSessionData->m_bFirstLoad; }
    int getCurrentSongBrand() const override { return CSessionData::eGetSongBrand(gSessionData->eGetCurrentSong()); }
    void setNumPlayers(int players) override { gSessionData->setNumPlayers(players); }

    // ---- Options menu and badge gallery.
    bool isCoachingEnabled() const override { return gPersistentData[0] && gPersistentData[0]->bGetTutorialEnabled(); }
    // The options belong to the first player's progress, whoever changes them; with none loaded
    // the change is dropped and the getter answers false.
    void setCoachingEnabled(bool enabled) override
    {
        if (gPersistentData[0])
            gPersistentData[0]->vSetTutorialEnabled(enabled);
    }
    bool isLyricsDisplayEnabled() const override
    {
        return gPersistentData[0] && gPersistentData[0]->bGetLyricsDisplayEnabled();
    }
    void setLyricsDisplayEnabled(bool enabled) override
    {
        if (gPersistentData[0])
            gPersistentData[0]->vSetLyricsDisplayEnabled(enabled);
    }
    // CGame::run sets inTheGame to 1 before it loads a level, and runFrontEnd sets it back to 0.
    bool isInSong() const override { return inTheGame != 0; }
    void saveOptions() override
    {
        if (gSaveGameManager)
            gSaveGameManager->saveOptions();
    }
    bool isWideScreen() const override { return CMini3D::wideScreenFlag != 0; }
    int getTvFormat() const override { return int(VIGetTvFormat()); }
    void playMenuVideo(const char* path, bool localised, bool frontEnd) override
    {
        // Set on every call because the start-up logos use the same setting with 2 seconds.
        gGame.setVideoExitInputDelay(0.5f);
        // Must come before playback, as it picks the sound track: with localised true, French
        // gives track 3 and a language without a case gives track 0.
        gGame.setVideoLanguage(localised);
        if (path)
            gGame.queueVideo(path, 1);
        // The HOME menu is held off until playQueuedVideos returns, so the two calls must stay
        // paired around it.
        wiiProhibitHomeMenu();
        soundEventGlobal("Stop_VO");
        gGame.playQueuedVideos(false, frontEnd);
        wiiEnableHomeMenu();
    }
    int buildAchievementList(SAchievementData* rows) const override { return rows ? nBuildAchievementList(rows) : 0; }
    bool isAchievementAwarded(int achievement) const override
    {
        // eAchievement_None is refused as well as numbers past the end, so the lookup sees real
        // achievements only.
        if (achievement <= eAchievement_None || achievement >= eAchievement_Count || !gPersistentData[0])
            return false;
        return gPersistentData[0]->bGetAchievementAwarded(EAchievements(achievement));
    }

    // ---- Results screen.
    void completeExercise() override { gSessionData->vCompleteExercise(); }
    void setSongCompleted(bool completed) override { gSessionData->vSetSongCompleted(completed); }
    void completeSong(int player, int song) override
    {
        if (CPersistData* data = progress(player))
            if (song >= 0 && song < eSong_Count)
                data->vCompleteSong(ESong(song));
    }
    int getPlayerScore(int player) const override
    {
        const CPersistData* data = progress(player);
        return data ? data->nGetScore() : 0;
    }
    int getPlayerScoreStars(int player) const override
    {
        const CPersistData* data = progress(player);
        return data ? data->nGetPlayerScoreStars() : 0;
    }
    float getPlayerScoreMeterFill(int player) const override
    {
        const CPersistData* data = progress(player);
        return data ? data->fGetPlayerScoreMeterFill() : 0.0f;
    }
    void setHighScore(int player, int song, int stars, int score) override
    {
        // Stars come before the score in this argument list; both are ints, so the compiler will
        // not catch a swap.
        if (CPersistData* data = progress(player))
            if (song >= 0 && song < eSong_Count)
                data->vSetHighScore(ESong(song), stars, score);
    }
    void awardStars(int player, int stars) override
    {
        if (CPersistData* data = progress(player))
            data->vAwardStars(stars);
    }
    int popAwardedAchievement(int player) override
    {
        CPersistData* data = progress(player);
        return data ? data->popAwardedAchievements() : 0;
    }
    void saveGame() override
    {
        if (gSaveGameManager)
            gSaveGameManager->saveGame();
    }

private:
    // Gives null both for a player number out of range and for a slot with no progress, so callers
    // need a single test. The pointer is borrowed from gPersistentData and is not to be deleted.
    static CPersistData* progress(int player)
    {
        return (player >= 0 && player < kMaxPlayers) ? gPersistentData[player] : nullptr;
    }
};

// Static, so the address handed out by installUIGameServices stays valid until the program ends.
CVadivUIGameServices sVadivUIGameServices;

}  // namespace

void installUIGameServices()
{
    setUIGameServices(&sVadivUIGameServices);
}

void uninstallUIGameServices()
{
    // Only the registration is withdrawn; the object itself remains and can be installed again.
    setUIGameServices(nullptr);
}
