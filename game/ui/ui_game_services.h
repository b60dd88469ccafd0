// CUIGameServices: the menus' one door to the game above them.
//
// The menus (game/ui) link below the game (game/vadiv), yet screens read
// the session, the players' progress and the save state, speak voice-over
// lines, ask whether a system dialog box is up and call into the game
// object. They do all of that through this interface; the game installs
// its implementation at start-up (installUIGameServices in game/vadiv,
// called from CGame::init) and tests install a fake.
//
// gUIGameServices is never null: until something is installed it points at
// a neutral instance of this class (every query answers the start value of
// a fresh session: one player, song mode, beginner, song 0; no dialog, no
// save; no voice-over line starts). setUIGameServices(nullptr) puts the
// neutral instance back. The installed object stays its owner's; it must
// outlive its installation. Main thread only (the loading thread reads it
// under the renderer's mutex while the main thread waits).
#pragma once

#include <cstdint>

#include "game/ui/vo_types.h"

class FlashHudContainerBase;

struct SSongData;
struct SAchievementData;

class CUIGameServices {
public:
    virtual ~CUIGameServices() {}

    // Session (CSessionData).
    virtual int getGameMode() const { return 0; }  // 0 songs, 1 exercise
    virtual int getNumPlayers() const { return 1; }
    virtual int getDifficulty() const { return 0; }  // 0 beginner, 1 intermediate, 2 expert
    virtual int getCurrentSong() const { return 0; }

    // Progress (CPersistData of player 0 or 1): the player's high score of
    // a song; 0 for a player or song out of range.
    virtual int getHighScore(int player, int song) const { return 0; }

    // Voice-over (CVadivVOManager): the line's handle, 0 when it did not
    // start; stopping a handle that is not the current line does nothing; a
    // line that never started counts as finished.
    virtual uint32_t sayVO(const char* line, eVOPriority priority, eVOSpeaker speaker, eVOType type)
    {
        return 0;
    }
    virtual void stopVO(uint32_t handle) {}
    virtual bool hasFinishedSayingVO(uint32_t handle) const { return true; }

    // Save (CSaveGame): true while the save thread writes.
    virtual bool isSaveInProgress() const { return false; }

    // System dialog boxes (CGameDialogSystem).
    virtual bool isSystemDialogActive() const { return false; }
    virtual void renderSystemDialog() {}

    // The game object (CGame): the screen fade's frame step and the game's
    // fonts for the front end.
    virtual void processScreenFade() {}
    virtual void cacheFonts() {}

    // The in-level overlay (COverlay): the game's dance HUD container, a
    // new object the overlay owns (null: the overlay runs without one),
    // and the input detection's debug graph drawn under the HUD.
    virtual FlashHudContainerBase* createHudContainer() { return nullptr; }
    virtual void renderInputDetectionDebug() {}

    // The main menu and the difficulty select: the session's choices
    // (CSessionData), player one's unlocks (CPersistData), the save flow's
    // readiness (CSaveGame) and the game object's first-run flag (CGame).
    // The neutral answers: every song 0 to 29 unlocked, the save system set
    // up, the welcome allowed; the setters do nothing.
    virtual bool isSongUnlocked(int player, int song) const { return song >= 0 && song < 30; }
    // Makes the song the session's song and sets game mode and difficulty
    // from its tier (an exercise song gives exercise mode).
    virtual void setSongGameModeAndDifficulty(int song) {}
    virtual void setGameMode(int mode) {}
    virtual void setDifficulty(int difficulty) {}
    virtual void checkSaveSystemStatus() {}
    virtual bool isSaveSystemSetUp() const { return true; }
    virtual bool isMainMenuWelcomeReady() const { return true; }

    // The song select: the session's song and song-completed flag
    // (CSessionData), the song table (song_tables.h) and the loading
    // picture (CGame). The neutral instance keeps nothing and builds no rows.
    virtual void setCurrentSong(int song) {}
    // The flag the results screen sets when a song was finished; cleared.
    virtual bool takeSongCompleted() { return false; }
    // Fills rows 0-29 (at least that many rows given) from the session and
    // player 1's progress; returns the rows written.
    virtual int buildSongList(SSongData* rows) const { return 0; }
    // The picture shown while the chosen song loads, by the song's brand.
    virtual void setLoadingScreen(int brand) {}

    // ---- Title, loading and player select screens (CSessionData).
    // The session's first-load flag: set while the front end is entered,
    // cleared before a song level loads (the loading screen's movie and
    // line follow it). A fresh session has it set.
    virtual bool isFirstLoad() const { return true; }
    // Brand of the session's current song (CSessionData::eGetSongBrand:
    // 0 Lupa, 1 Rafto, 2 KWF, 3 Temmo).
    virtual int getCurrentSongBrand() const { return 0; }
    // The number of players the next song is played by.
    virtual void setNumPlayers(int players) {}

    // ---- Options menu and badge gallery: player one's options and earned
    // badges (CPersistData), whether a song level runs (inTheGame), the
    // options save (CSaveGame::saveOptions), the display (CMini3D's wide
    // screen flag, VIGetTvFormat) and the game's video queue. The neutral
    // answers: both options on, the front end, a 16:9 NTSC display, no
    // achievement rows, nothing earned; the rest does nothing.
    virtual bool isCoachingEnabled() const { return true; }
    virtual void setCoachingEnabled(bool enabled) {}
    virtual bool isLyricsDisplayEnabled() const { return true; }
    virtual void setLyricsDisplayEnabled(bool enabled) {}
    virtual bool isInSong() const { return false; }
    virtual void saveOptions() {}
    virtual bool isWideScreen() const { return true; }
    // The television format as the video interface reports it; 1 is PAL.
    virtual int getTvFormat() const { return 0; }
    // Plays one video (null: nothing queued, the rest as below) and
    // returns once it has ended or been skipped: it
    // may be skipped after 0.5 s; localised selects the current language's
    // videos; the HOME menu is forbidden meanwhile and the running line
    // stopped ("Stop_VO"); with frontEnd the game also stops the music and
    // ambience and restores them afterwards.
    virtual void playMenuVideo(const char* path, bool localised, bool frontEnd) {}
    // Fills rows 0-16 of at least 17 constructed rows (row 0 is no
    // badge); returns the rows written.
    virtual int buildAchievementList(SAchievementData* rows) const { return 0; }
    // Player one has earned the achievement (1 to 16; false otherwise).
    virtual bool isAchievementAwarded(int achievement) const { return false; }

    // ---- Results screen: the song's results booked into the session
    // (CSessionData) and the players' progress (CPersistData of player 0
    // or 1; a player out of range or without a record does nothing and
    // answers 0), player 1's pending achievements and the save (CSaveGame).
    // The neutral answers: no stars, an empty meter, nothing pending; the
    // rest does nothing.
    virtual void completeExercise() {}
    // The session's song-completed flag, which the song select takes.
    virtual void setSongCompleted(bool completed) {}
    virtual void completeSong(int player, int song) {}
    // The player's score, stars and meter fill (0 to 1) of the song just
    // played.
    virtual int getPlayerScore(int player) const { return 0; }
    virtual int getPlayerScoreStars(int player) const { return 0; }
    virtual float getPlayerScoreMeterFill(int player) const { return 0.0f; }
    // The song's best stars with the score recorded beside them.
    virtual void setHighScore(int player, int song, int stars, int score) {}
    // Adds to the star total of the session's tier; unlocks songs.
    virtual void awardStars(int player, int stars) {}
    // The lowest pending achievement, no longer pending; 0 when none is.
    virtual int popAwardedAchievement(int player) { return 0; }
    // Raises the save flow's save event.
    virtual void saveGame() {}
};

extern CUIGameServices* gUIGameServices;

// Installs services (null: the neutral instance again).
void setUIGameServices(CUIGameServices* services);
// True while something other than the neutral instance is installed.
bool areUIGameServicesInstalled();
