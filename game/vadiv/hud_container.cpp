// The song's heads-up display (see hud_container.h).
#include "game/vadiv/hud_container.h"

#include <cstring>

#include "engine/core/vartable.h"
#include "game/vadiv/hud_controls.h"
#include "game/vadiv/hud_wheel_control.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/song_move_block.h"
#include "sound/hsound.h"

// Runs the song's HUD: one container movie with four controls, whose intro is timed by the
// metronome and the song chart. Flash files are cached before the base loads the movie, and are
// released only after the base has released the controls that use them. Each update lets the base
// work first, then compares the metronome's measure and beat with the chart's intro measure and
// raises the intro event when they meet. The chart and the metronome are reached through global
// pointers, and without either no intro is raised.
const char* const TarnHudContainer::c_szTarnHudContainerSWF = "HudContainer.swf";

bool sGVarShowHud = true;
bool sGVarShowSafeZone = false;
int sGVarHudIntroMeasureOffset = 0;

namespace {

const int kIntroOffsetLimit = 10;

}  // namespace

TarnHudContainer::TarnHudContainer()
{
    TarnHudContainer::vResetValues();
    // Must follow the reset, which empties m_szHudMovieName.
    vSetHudMovieName(c_szTarnHudContainerSWF);
}

TarnHudContainer::~TarnHudContainer()
{
    vReleaseMovie();
    // Releasing the controls also releases their Flash files, so this is skipped when no control
    // exists.
    if (m_poFirstControl)
        vReleaseControls();
}

void TarnHudContainer::vResetValues()
{
    m_szHudMovieName[0] = '\0';
    FlashHudContainerBase::vResetValues();
}

bool TarnHudContainer::cache(String& error, CStrList& warnings)
{
    // The table receives the addresses of these globals, so a changed setting is seen the next
    // time the code reads the variable.
    if (gGVars) {
        gGVars->insertBool("UI", "Show Hud", &sGVarShowHud);
        gGVars->insertBool("UI", "Show Safe Zone", &sGVarShowSafeZone);
        gGVars->insertPersistentInt("UI", "Hud Intro Measure Offset", &sGVarHudIntroMeasureOffset,
                                    -kIntroOffsetLimit, kIntroOffsetLimit, 1);
    }
    VadivWheelControl::vCacheAssets();
    ScoreMeterControl::vCacheAssets();
    BeatMarkerControl::vCacheAssets();
    LyricsDisplayControl::vCacheAssets();
    return FlashHudContainerBase::cache(error, warnings);
}

void TarnHudContainer::vInitializeControls()
{
    vAddControl(new BeatMarkerControl(true));
    vAddControl(new VadivWheelControl(true));
    vAddControl(new ScoreMeterControl(true));
    vAddControl(new LyricsDisplayControl(true));
}

void TarnHudContainer::vReleaseControls()
{
    FlashHudContainerBase::vReleaseControls();
    VadivWheelControl::vReleaseAssets();
    ScoreMeterControl::vReleaseAssets();
    BeatMarkerControl::vReleaseAssets();
    LyricsDisplayControl::vReleaseAssets();
}

bool TarnHudContainer::bIsWanted() const
{
    return wg_poSongMoveBlock != nullptr;
}

int TarnHudContainer::nGetIntroMeasure()
{
    if (!wg_poSongMoveBlock)
        return -1;
    // The tweak file sets the offset without its range: hold it to the range.
    int offset = sGVarHudIntroMeasureOffset;
    // Example: a zoom-out start of 12 with an offset of -15 uses -10 and gives measure 2; a start
    // of 4 with -10 would be -6 and gives 0.
    if (offset < -kIntroOffsetLimit)
        offset = -kIntroOffsetLimit;
    if (offset > kIntroOffsetLimit)
        offset = kIntroOffsetLimit;
    const int measure = wg_poSongMoveBlock->nGetZoomOutStartMeasure() + offset;
    return measure < 0 ? 0 : measure;
}

void TarnHudContainer::vUpdate(float dt)
{
    FlashHudContainerBase::vUpdate(dt);
    const CMetronome* metronome = wg_poMetronome;
    if (!m_poView || !metronome || !wg_poSongMoveBlock)
        return;
    // Beat 0 is the first beat of a measure. The measure must match exactly, so an intro measure
    // that has already gone by raises nothing.
    if (metronome->m_bOnBeat && metronome->m_nBeat == 0 && metronome->m_nMeasure == nGetIntroMeasure())
        vHandleEvent(FlashEvent(eDanceHudEvent_Intro));
}

void TarnHudContainer::vDraw()
{
    FlashHudContainerBase::vDraw();
}

void TarnHudContainer::vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args,
                                      unsigned int argCount)
{
    FlashHudContainerBase::vFlashCallback(view, method, args, argCount);
    // The base sees every callback first; the null test keeps strcmp from reading a missing name.
    if (method && std::strcmp(method, "flipbook_camera_flash") == 0)
        soundEventGlobal("Play_Camera");
}
