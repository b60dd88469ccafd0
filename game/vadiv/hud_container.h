// TarnHudContainer: the song's heads-up display. It plays "HudContainer.swf"
// with four controls, in this order (events reach them in it): the beat
// marker, the dance wheel, the score meter and the lyrics. It caches and
// releases the controls' Flash files, sends the intro event (30) once the
// metronome strikes the first beat of the intro measure (the chart's
// zoom-out start plus the tweakable "Hud Intro Measure Offset", at least
// 0), and answers the movie's "flipbook_camera_flash" with the sound
// "Play_Camera". It is up only in a level that plays a song (one with a
// song move block); a level without one shows no HUD. The overlay creates it through the game's UI services.
// Main thread only.
#pragma once

#include "game/ui/flash_hud_container.h"

class TarnHudContainer : public FlashHudContainerBase {
public:
    static const char* const c_szTarnHudContainerSWF;  // "HudContainer.swf"

    TarnHudContainer();
    ~TarnHudContainer() override;

    void vUpdate(float dt) override;
    void vDraw() override;
    // Registers the tweakables, caches every control's Flash files, then
    // loads the movie.
    bool cache(String& error, CStrList& warnings) override;
    void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args,
                        unsigned int argCount) override;
    void vInitializeControls() override;
    // Deletes the controls, then releases their Flash files.
    void vReleaseControls() override;
    void vResetValues() override;
    // Only a level with a song chart (a song move block) shows the HUD.
    bool bIsWanted() const override;

    // The measure whose first beat sends the intro event (-1 without a
    // chart).
    static int nGetIntroMeasure();
};

// The tweakables of the group "UI".
extern bool sGVarShowHud;
extern bool sGVarShowSafeZone;
extern int sGVarHudIntroMeasureOffset;
