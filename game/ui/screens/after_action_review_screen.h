// AfterActionReviewScreen: the results screen (screen id 15), shown inside
// the song level once the song has ended. Its movie is
// "AfterActionReviewScreen.swf": the players' score meters and stars, a
// badge panel and one button ("list", entry 0 "$Panel_Dialogs_17").
//
// vInitialize books the song's results exactly once a visit: each player's
// completed count, player 1's best stars with the index of the best player,
// each player's star total (which unlocks songs), the exercise count in
// exercise mode and the session's song-completed flag. It shows each
// player's meter (at least 0.05 full) and stars.
//
// A voice-over sequence then runs once a frame (vUpdateVO), each step after
// the screen's line has ended and the wait it left has run out:
//   0  the opening line (S_110),
//   1  waits for the movie's star animation (or for the screen to be
//      active, which counts as the animation's end),
//   2  the score comment lines chosen by vInitScoringVO,
//   3  one newly awarded achievement at a time, lowest id first, shown
//      while its line plays and hidden when it ends; then the save request,
//      the button and the prompt (S_123),
//   4  the song's preview music (the song select's preview, shared),
//   5  the prompt again after every 10 s of quiet.
// Lines are "Play_Summary_Lupa_<n>" said at priority Normal by Lupa; a line
// that cannot start is tried again next frame. An achievement whose
// announcement cannot start is still shown for the wait after it. The save
// is asked for once a visit: at step 3, or when the player leaves earlier.
//
// OK (player 1's remote) selects the button whenever the screen is active;
// at the end of the outro the screen leaves with menu result 17 and the
// song select (screen 22) as the screen the menus come back to. Nothing is
// read from player 1's remote, and nothing runs, while it has no
// controller.
//
// The session, the players' progress, the song and achievement tables and
// the save go through the menus' game services; the sound layer is called
// directly. Main thread only.
#pragma once

#include "game/ui/achievement_data.h"
#include "game/ui/flash_screen_base.h"
#include "game/ui/list_screen.h"
#include "game/ui/song_data.h"
#include "sdk/flash/gfx_value.h"

class AfterActionReviewScreen : public FlashScreenBase {
public:
    static const char* const c_szFlashAssetName;       // "AfterActionReviewScreen.swf"
    static const char* const c_szFlashCharacterImage;  // "" when none

    static constexpr int kItemCount = CListScreenCore::kMaxItems;
    static constexpr int kSongRows = 30;
    static constexpr int kPlayers = 2;
    static constexpr int kScoreVOCount = 4;
    // Quiet after a line of the sequence, and between prompts at the end.
    static constexpr float kVOGap = 0.75f;
    static constexpr float kPromptRepeat = 10.0f;
    // An empty meter still shows a sliver.
    static constexpr double kMinMeterFill = 0.05;

    // Progress of the movie's star animation (m_nStarStage).
    enum EStarStage {
        eStarStage_None = 0,
        eStarStage_Initialised = 1,
        eStarStage_Animating = 2,
        eStarStage_Complete = 3,
        eStarStage_ScreenActive = 4,
    };

    AfterActionReviewScreen();
    ~AfterActionReviewScreen() override;

    void vUnLoad() override;
    void vHandleInput(float dt) override;
    void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount) override;
    void vInitialize() override;
    void vRelease() override;
    void vResetValues() override;

    // Entry 0, the one button, into m_aoItems and the movie's list.
    virtual void vInitializeListItems();
    // The score comment lines from the players' stars, the session's mode
    // and difficulty.
    virtual void vInitScoringVO();
    // After the outro: leaves for the song select when the button was chosen.
    virtual void vHandleMenuSelection();
    // Stops the screen's own line.
    using FlashScreenBase::vStopVO;
    virtual void vStopVO();
    virtual void vUpdateVO(float dt);
    // The star comment for the session's mode and difficulty; "" for none.
    virtual const char* szGetScoreVO(int stars);

    // The movie and the album art of the session's song in the asset cache.
    static void vCacheAssets();
    static void vReleaseAssets();

    // State, for the game's tests and tools.
    int getVOStep() const { return m_eVOStep; }
    int getStarStage() const { return m_nStarStage; }
    float getVODelay() const { return m_fVODelay; }
    int getSelection() const { return m_nSelection; }
    float getSlidePercent() const { return m_fSlidePercent; }
    const char* getScoreVO(int index) const
    {
        return (index >= 0 && index < kScoreVOCount) ? m_apszScoreVO[index] : "";
    }
    bool isSaveRequested() const { return m_bSaveRequested; }
    bool isAchievementShown() const { return m_bAchievementShown; }

private:
    // The session's song when it is a row of the table, else -1.
    int nCurrentSongRow() const;
    // Asks the game to save, once a visit.
    void vRequestSave();
    // Root vShowAchievement / vHideAchievement, remembering which is shown.
    void vShowAchievement(int achievement);
    void vHideAchievement();
    // Says a line of the sequence as the screen's line; true when it started.
    bool bSaySequenceLine(const char* line);
    // Step 3: the next pending achievement, or the save, the button and
    // the prompt (step 4 once the prompt has started).
    void vAnnounceNextAchievement();

    int m_eVOStep = 0;
    int m_nStarStage = eStarStage_None;
    float m_fVODelay = -1.0f;
    bool m_bVOWasPlaying = false;
    float m_fSlidePercent = 0.0f;
    int m_nSelection = -1;
    GFxValue m_oList;
    TListItem m_aoItems[kItemCount];
    SSongData m_aoSongs[kSongRows];
    SAchievementData m_aoAchievements[kAchievementRowCount];
    int m_anLastStar[kPlayers] = {0, 0};
    int m_nScoreVOIndex = 0;
    const char* m_apszScoreVO[kScoreVOCount] = {"", "", "", ""};
    // The save was asked for during this visit.
    bool m_bSaveRequested = false;
    // The movie shows an achievement that no line's end has hidden yet.
    bool m_bAchievementShown = false;
    // The button was made available (step 3 does it once).
    bool m_bButtonEnabled = false;
};
