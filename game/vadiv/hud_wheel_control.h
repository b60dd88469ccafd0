// VadivWheelControl: the dance HUD's wheel of coming moves. Six positions,
// 0 ("now") to 5 (farthest ahead), show the icons of the chart's coming
// beats (hud_chart.h); the wheel turns one beat at a time in step with the
// metronome, switches the move detection's scoring on when an icon of index
// 7 or more reaches position 0 and off when the chart's last icon reaches
// position 1 (for good: the last icon never switches it on again), and when the chart has no further beat it starts the final
// firework and has its container send the end event (31) to every control.
// Its movie "VadivWheelControl.swf" holds one movie per icon of the chart.
// Main thread only.
#pragma once

#include "game/ui/flash_hud_container.h"
#include "game/vadiv/vfx_wrapper.h"

// The HUD's song events, passed to every control.
enum EDanceHudEventCode {
    eDanceHudEvent_Intro = 30,   // the song's moves begin
    eDanceHudEvent_End = 31,     // the chart has no further move icons
    eDanceHudEvent_ShowAgain = 32,  // re-initialise the movie state and show
};

// The first icon index that switches scoring on.
const int kScoringOnIcon = 7;

class VadivWheelControl : public FlashControlBase {
public:
    static const char* const c_szVadivWheelControlSwf;  // "VadivWheelControl.swf"
    static const char* const c_aszFinalBlock[1];       // the final firework
    static const int kPositions = 6;

    struct SEntry {
        int nIcon;
        int nMeasure;
        int nSlot;
    };

    explicit VadivWheelControl(bool enabled);
    ~VadivWheelControl() override;

    // Binds the clip, caches the firework and adds every icon movie of the
    // chart to the wheel's movie.
    void vLoadControl() override;
    // Fills the six positions from the metronome's beat and plays the intro
    // (or only the outro once the wheel has stopped).
    void vShow() override;
    // Stops the wheel and plays the outro.
    void vHide() override;
    // Turns the wheel when the music has reached position 1.
    void vUpdate(float dt) override;
    // 31 hides, 32 shows again re-initialised; then the base's handling.
    void vHandleEvent(const FlashEvent& event) override;
    void vResetValues() override;

    // The Flash files of the wheel and of every icon of the chart.
    static void vCacheAssets();
    static void vReleaseAssets();

    bool isRunning() const { return m_bRunning; }
    int getReferenceIcon() const { return m_nReferenceIcon; }
    const SEntry& getEntry(int position) const { return m_aoEntries[position]; }
    const CVFXWrapper& getFirework() const { return m_oFirework; }

private:
    void vSetIcon(int position, int icon);

    CVFXWrapper m_oFirework;
    bool m_bRunning = true;
    int m_nReferenceIcon = -1;
    bool m_bScoringEnded = false;  // the last icon switched scoring off
    SEntry m_aoEntries[kPositions];
};
