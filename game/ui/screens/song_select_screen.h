// SongSelectScreen: the song select (screen id 22). It lists the songs of
// the session's game mode and difficulty in "SongSelectScreen.swf" with
// their album art, brand, best stars and locks, followed by extra entries
// that switch to another difficulty, to exercise mode or go back; it plays
// a preview of the focused entry's music; choosing an unlocked song writes
// its level name into gLevelToLoad (French, Spanish and Dutch versions of
// three songs get a language suffix), picks the loading picture by the
// song's brand and opens the player select.
//
// It is a list screen (list_screen.h) with one list, "r_list", held in
// both list values. Rows 0-29 of m_aoSongs are the game's song table, rows
// 30-34 the extra entries; the movie keeps each entry's row as its song id
// (the list's property named by the root member SONG_DATA_ID).
//
// Preview music: a focus change to another row silences the music
// ("Stop_ALL_Except_SFX") and waits 0.26 s, or no time when that row's
// music already plays (or the menu music plays and the row is locked);
// once the delay has run out on a list that is not scrolling, the old
// preview's bank is unloaded when the new row's bank differs, and the row's
// bank is loaded and its event made the music (a locked row plays the
// menu music "Play_MainMenu"). A position whose row the movie cannot give
// changes no preview, says nothing and chooses nothing.
//
// Session, progress and the song table go through the menus' game
// services (ui_game_services.h); the sound layer is called directly
// (events on no actor, banks by file name, the single music instance).
// Main thread only.
#pragma once

#include "game/ui/flash_screen_base.h"
#include "game/ui/list_screen.h"
#include "game/ui/song_data.h"

class SongSelectScreen : public FlashScreenBase {
public:
    static const char* const c_szSongSelectScreenFlashAssetName;  // "SongSelectScreen.swf"
    static const char* const c_szAlbumArt_Back;                   // "AlbumArt_Back.swf"
    static const char* const c_szDefaultMusic;                    // "Play_MainMenu"

    static constexpr int kSongRows = 30;
    static constexpr int kRowCount = 35;
    // The extra entries' rows.
    static constexpr int kRow_Beginner = 30;
    static constexpr int kRow_Intermediate = 31;
    static constexpr int kRow_Expert = 32;
    static constexpr int kRow_Exercise = 33;
    static constexpr int kRow_Back = 34;
    // Quiet time before an unlocked entry's preview starts.
    static constexpr float kPreviewDelay = 0.26f;
    static constexpr float kNoPreviewPending = -1.0f;

    SongSelectScreen();
    ~SongSelectScreen() override;

    void vUnLoad() override;
    void vHandleInput(float dt) override;
    void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount) override;
    void vInitialize() override;
    void vRelease() override;
    void vResetValues() override;
    void vPlayIntro() override;

    // Rows 0-29 from the game's song table and 30-34 from the session; the
    // listed rows go to the movie in order, the session's song focused.
    virtual void vInitializeListItems();
    virtual void vInitalizeSpecialListItem(int row, bool listed, const char* titleKey, const char* albumArt);
    // After the forward outro: acts on the chosen row.
    virtual void vHandleMenuSelection();
    // Writes the row's level name (with its language suffix) into
    // gLevelToLoad; a row outside 0-34 writes nothing.
    virtual void SetLevelToLoad(int row);

    // The row of a list position, -1 when the movie does not give one
    // between 0 and 34.
    int nFlashListIndexToSongListIndex(int listPosition);
    // The preview music step, run first in every vHandleInput.
    void vUpdateSound(float dt);

    // Makes the row's preview the music: an unlocked row's bank loaded and
    // its event played with the menus' background music off, a locked row
    // the menu music with it on; returns the music's name. The results
    // screen plays its song's preview through it too.
    static const char* pszStartPreviewMusic(const SSongData& entry);

    static void vCacheAssets();
    static void vReleaseAssets();

    // State, for the game's tests and tools.
    const SSongData& getRow(int row) const;
    const char* getCurrentMusic() const { return m_pszCurrentMusic; }
    float getPreviewDelay() const { return m_fPreviewDelay; }
    int getPreviewRow() const { return m_nPreviewRow; }
    const CListScreenCore& getList() const { return m_oList; }

private:
    // Starts the preview wait for row r after a focus change.
    void vFocusRow(int row);
    bool bListScrolling();

    CListScreenCore m_oList;
    const char* m_pszCurrentMusic = "";
    SSongData m_aoSongs[kRowCount];
    float m_fPreviewDelay = kNoPreviewPending;
    int m_nPreviewRow = -1;
};
