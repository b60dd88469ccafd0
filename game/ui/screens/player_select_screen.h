// PlayerSelectScreen: the last front-end screen before a song (screen id
// 20). The song select opens it as its child once it has written the song's
// level into gLevelToLoad.
//
// Player 1 is enrolled as soon as the intro is over; player 2 joins by
// pressing OK on the second remote. Each enrolment fills that player's
// score meter, rumbles the remote, dings, says a line and freezes input and
// the countdown for 0.5 s. A spoken countdown (c_sLupaCountdown) runs on the
// screen's active time: line 11 at 8 s (at once when player 1 presses OK),
// then 3, 2, 1 and the closing line 15, each step waiting until the step's
// time has passed and no line of the screen is playing. When the last line
// has ended, or once player 2 has joined and its line has ended, the screen
// leaves forwards and hands the container menu result 1 (play the level),
// with two players only when player 2 enrolled. Cancel on player 1's remote
// leaves backwards: both players are un-enrolled and the song select comes
// back with the session at one player.
//
// The buttons are read without asking whether the control instances have a
// controller: an instance without one simply never answers "just pressed".
// The score-meter container and the container's countdown clip are optional
// in the movie; calls on a missing one are skipped. Main thread only.
#pragma once

#include "game/ui/flash_screen_base.h"

class PlayerSelectScreen : public FlashScreenBase {
public:
    static const char* const c_szPlayerSelectScreenFlashAssetName_Wii;  // "WiiPlayerSelectScreen.swf"
    static const char* const c_szScoreMeterFlashAssetName;              // "ScoreMeterControl.swf"

    static constexpr int kPlayers = 2;
    static constexpr int kCountdownSteps = 5;
    // Input and countdown stay frozen this long after a player joined.
    static constexpr float kEnrolInputDelay = 0.5f;
    // Player 1's OK brings the active time up to the first step's time.
    static constexpr float kCountdownStart = 8.0f;

    struct SCountdownStep {
        float fTime;         // seconds of active time
        const char* szLine;  // voice-over line said at the step
        int nNumber;         // number shown, -1: the line's "$" key instead
    };
    static const SCountdownStep c_sLupaCountdown[kCountdownSteps];

    PlayerSelectScreen();
    ~PlayerSelectScreen() override;

    void vHandleInput(float dt) override;
    void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount) override;
    void vInitialize() override;
    void vRelease() override;
    void vResetValues() override;
    void vPlayOutro(TScreenState state) override;

    // Leaving forwards: unloads and posts menu result 1 to the container.
    virtual void vHandleMenuSelection();
    // Enrols the player (0 or 1) unless enrolled already.
    virtual void vShowActivePlayer(int player);
    // Un-enrols the player and plays its meter's outro, when enrolled.
    virtual void vHideInactivePlayer(int player);

    static void vCacheAssets();
    static void vReleaseAssets();

    bool isPlayerActive(int player) const { return player >= 0 && player < kPlayers && m_abPlayerActive[player]; }
    float getInputDelay() const { return m_fInputDelay; }
    float getElapsed() const { return m_fElapsed; }
    int getCountdownStep() const { return m_nCountdownStep; }
    const GFxValue& getScoreMeterContainer() const { return m_oScoreMeterContainer; }

private:
    // The step's number, or "$" and its line, on the countdown clip.
    void vShowCountdownStep(const SCountdownStep& step);

    GFxValue m_oScoreMeterContainer;
    const GFxValue* m_poCountdown = nullptr;
    bool m_abPlayerActive[kPlayers] = {false, false};
    float m_fInputDelay = 0.0f;
    float m_fElapsed = 0.0f;
    int m_nCountdownStep = 0;
};
