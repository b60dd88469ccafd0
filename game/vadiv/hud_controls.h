// The dance HUD's other three controls, each driving its own movie:
// BeatMarkerControl pulses on every beat, ScoreMeterControl shows each
// player's score meter (fill eased 0.3 of the way a frame, stars), and
// LyricsDisplayControl shows the lyric of each beat as a text key. Each
// keeps whether its intro and outro were played, so that a control shown
// again (its movie reloaded) restores that state without animation. The
// intro event (30) starts them, the end event (31) hides them.
// Main thread only.
#pragma once

#include "game/ui/flash_hud_container.h"

struct SSongMoveBlock;

// What the three controls share: the intro and outro flags, and the plain
// intro and end handling the beat marker and the lyrics use as they are.
class CDanceHudControl : public FlashControlBase {
public:
    bool bIntroPlayed() const { return m_bIntroPlayed; }
    bool bOutroPlayed() const { return m_bOutroPlayed; }
    void vResetValues() override;
    // "vPlayOutro"(); the outro is played.
    void vHide() override;
    // 30: "vPlayIntro"() and the intro is played; 31: vHide; then the
    // base's handling.
    void vHandleEvent(const FlashEvent& event) override;

protected:
    // "vReInitControl"(true) when the movie was reloaded.
    void vReInitIfUnloaded();
    // "vPlayOutro"(true) when the outro was played, else "vPlayIntro"(true)
    // when the intro was.
    void vRestoreIntroOrOutro();

    bool m_bIntroPlayed = false;
    bool m_bOutroPlayed = false;
};

class BeatMarkerControl : public CDanceHudControl {
public:
    static const char* const c_szBeatMarkerControlSwf;  // "BeatMarkerControl.swf"

    explicit BeatMarkerControl(bool enabled);
    ~BeatMarkerControl() override;
    void vShow() override;
    // "vPlayPulse" on every beat of the metronome.
    void vUpdate(float dt) override;
    void vResetValues() override;

    static void vCacheAssets();
    static void vReleaseAssets();
};

class ScoreMeterControl : public CDanceHudControl {
public:
    static const char* const c_szScoreMeterControlSwf;  // "ScoreMeterControl.swf"
    static const int kPlayers = 2;

    explicit ScoreMeterControl(bool enabled);
    ~ScoreMeterControl() override;
    void vShow() override;
    void vHide() override;
    void vUpdate(float dt) override;
    void vHandleEvent(const FlashEvent& event) override;
    void vResetValues() override;
    // Follows each player's score: a new score pulses a star and sets the
    // fill target and the stars ("Play_Star" when they rose above 0); the
    // fill shown moves 0.3 of the way to its target a frame and snaps to it
    // within 0.02.
    void vCheckScoreChanges();

    static void vCacheAssets();
    static void vReleaseAssets();

    int getStarsShown(int player) const { return m_anStarsShown[player]; }
    float getFillShown(int player) const { return m_afFillShown[player]; }
    float getFillTarget(int player) const { return m_afFillTarget[player]; }
    int getScoreSeen(int player) const { return m_anScoreSeen[player]; }

private:
    int m_anStarsShown[kPlayers];
    float m_afFillShown[kPlayers];
    float m_afFillTarget[kPlayers];
    int m_anScoreSeen[kPlayers];
};

class LyricsDisplayControl : public CDanceHudControl {
public:
    static const char* const c_szLyricsDisplayControlSwf;  // "SongLyricsControl.swf"

    explicit LyricsDisplayControl(bool enabled);
    ~LyricsDisplayControl() override;
    void vShow() override;
    // The first update takes the chart's measures; then each beat's lyric
    // that is not empty and not the text slot last sent is shown.
    void vUpdate(float dt) override;
    void vResetValues() override;
    // "vSetText" with the key "$<text>", or an empty text when the text is
    // empty or the player has the lyrics turned off.
    virtual void vSetText(const char* text);

    static void vCacheAssets();
    static void vReleaseAssets();

private:
    const char* m_pszLastLyric = nullptr;
    int m_nNumMeasures = 0;
    const SSongMoveBlock* m_paMeasures = nullptr;
};

// Players the HUD shows (the session's, 1 without one; at most 2).
int nDanceHudPlayers();
