// The dance HUD's wheel of coming moves (see hud_wheel_control.h).
#include "game/vadiv/hud_wheel_control.h"

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor.h"
#include "engine/fx/particle_fx.h"
#include "engine/game/heroes.h"
#include "engine/math/vector.h"
#include "engine/platform/engineglobals.h"
#include "game/ui/flash_assets.h"
#include "game/vadiv/hud_chart.h"
#include "game/vadiv/hud_controls.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/song_move_block.h"

// Keeps a six-place window over the chart's coming beats and sends each change to the Flash movie
// through m_oClip. vShow fills the window from the metronome's beat; after that, vUpdate turns it
// by one place whenever the song gets close enough to position 1, and looks up a new last icon in
// the chart. The same turn switches the move detection's scoring on and off, so scoring follows
// the wheel. When the chart has no more icons, vUpdate sends the end event, which comes back
// through vHandleEvent to vHide and stops the wheel. Only vResetValues sets m_bRunning again.
const char* const VadivWheelControl::c_szVadivWheelControlSwf = "VadivWheelControl.swf";
const char* const VadivWheelControl::c_aszFinalBlock[1] = {"Firework\\firework_Yellow.qnt"};

namespace {

// The last slot of a measure's half beats, where a search one slot before
// slot 0 goes.
const int kLastHalfBeatSlot = kBeatIconSlots - 1;
// Where the final firework bursts: a share of the screen's size.
const float kFireworkScreenX = 0.5f;
// On a 1280 by 720 screen the burst is placed at (640, 648).
const float kFireworkScreenY = 0.9f;

}  // namespace

VadivWheelControl::VadivWheelControl(bool enabled)
{
    VadivWheelControl::vResetValues();
    vInitValues(c_szVadivWheelControlSwf, c_szVadivWheelControlSwf, enabled);
}

VadivWheelControl::~VadivWheelControl() {}

void VadivWheelControl::vResetValues()
{
    m_bRunning = true;
    m_nReferenceIcon = -1;
    m_bScoringEnded = false;
    for (SEntry& entry : m_aoEntries)
        entry = SEntry{-1, 0, 0};
    vUnloadControl();
    FlashControlBase::vResetValues();
}

// The base load comes first because the calls below go through the clip. The chart must already
// exist here, or no icon movies are added.
void VadivWheelControl::vLoadControl()
{
    FlashControlBase::vLoadControl();
    if (gFx) {
        FastString error;
        CStrList warnings;
        gFx->cacheEffect(c_aszFinalBlock[0], error, warnings);
    }
    const CSongMoveBlockActor* chart = wg_poSongMoveBlock;
    if (!chart)
        return;
    for (int i = 0; i < chart->m_nNumIcons; ++i) {
        // Icons are added in index order, and one without an asset still sends a name, so the
        // movie's numbering stays in step with the chart's.
        const char* asset = chart->szGetIconAsset(i);
        GFxValue name(asset ? asset : "");
        m_oClip.Invoke("vAddIconAsset", nullptr, name);
    }
}

// The last argument is true only for a real icon that differs from the reference icon; a negative
// icon marks a place without one.
void VadivWheelControl::vSetIcon(int position, int icon)
{
    const GFxValue args[] = {GFxValue(position), GFxValue(icon), GFxValue(false),
                             GFxValue(icon >= 0 && icon != m_nReferenceIcon)};
    m_oClip.Invoke("vSetVadivIconAssetIndex", nullptr, args, 4);
}

void VadivWheelControl::vShow()
{
    if (isUnloaded())
        m_oClip.Invoke("vReInitControl", nullptr, GFxValue(true));
    m_oClip.Invoke("vSetNumPlayers", nullptr, GFxValue(nDanceHudPlayers()));
    m_oClip.Invoke("vInitialize", nullptr);
    // A stopped wheel plays only its outro, even when it is shown again by event 32.
    if (!m_bRunning) {
        m_oClip.Invoke("vPlayOutro", nullptr, GFxValue(true));
        return;
    }
    const CMetronome* metronome = wg_poMetronome;
    int measure = metronome ? metronome->m_nMeasure : 0;
    int beat = metronome ? metronome->m_nBeat : 0;
    int foundMeasure = 0;
    int foundSlot = 0;
    const int now = nGetPreviousAssetIndex(measure, 2 * beat + 1, foundMeasure, foundSlot);
    // Only the movie gets position 0 here; m_aoEntries[0] is first filled by the shift in vUpdate.
    vSetIcon(0, now);
    int slot = beat;
    for (int k = 1; k < kPositions; ++k) {
        // The place found is written back into measure and slot, so the next search goes on from
        // there.
        const int icon = nGetNextAssetIndex(measure, slot + 1, measure, slot);
        if (icon == -2) {
            m_bRunning = false;
            break;
        }
        m_aoEntries[k] = SEntry{icon, measure, slot};
        vSetIcon(k, icon);
        if (++slot > kBeatIconSlots) {
            slot = 0;
            ++measure;
        }
    }
    m_oClip.Invoke("vPlayIntro", nullptr, GFxValue(true));
}

void VadivWheelControl::vHide()
{
    m_bRunning = false;
    m_oClip.Invoke("vPlayOutro", nullptr);
}

void VadivWheelControl::vUpdate(float)
{
    const CMetronome* metronome = wg_poMetronome;
    if (!m_bRunning || !metronome)
        return;
    // Wait until the music is half a beat slot before position 1.
    int targetMeasure = m_aoEntries[1].nMeasure;
    // With position 1 at measure 3, slot 4, the turn comes at slot 3, which is beat 1 from phase
    // 0.5 on (2 * 1 + 1). With slot 0 it comes at the last slot of measure 2.
    int targetSlot = m_aoEntries[1].nSlot - 1;
    if (targetSlot < 0) {
        targetSlot = kLastHalfBeatSlot;
        --targetMeasure;
    }
    const int songMeasure = metronome->m_nMeasure;
    const int songSlot = 2 * metronome->m_nBeat + (metronome->m_fBeatPhase >= 0.5f ? 1 : 0);
    // Once the song is past the target measure the slot no longer matters. A wheel that has fallen
    // behind catches up by one place per call.
    if (songMeasure < targetMeasure || (songSlot < targetSlot && songMeasure <= targetMeasure))
        return;

    // The next beat after position 5.
    int measure = m_aoEntries[kPositions - 1].nMeasure;
    // Slots are half beats, so two slots on is the next beat: slot 4 leads to slot 6.
    int slot = m_aoEntries[kPositions - 1].nSlot + 2;
    if (slot > kBeatIconSlots) {
        slot = 0;
        ++measure;
    }
    int foundMeasure = -1;
    int foundSlot = -1;
    const int icon = nGetNextAssetIndex(measure, slot, foundMeasure, foundSlot);
    if (icon == -2) {
        // The chart's icons are over: the firework, then every control ends.
        if (!m_oFirework.bIsActive()) {
            m_oFirework.setEffectName(c_aszFinalBlock[0]);
            m_oFirework.start();
            const float z = gHeroList[0] ? gHeroList[0]->pos.z : 0.0f;
            m_oFirework.setPos(CVector(kFireworkScreenX * float(PIXX), kFireworkScreenY * float(PIXY), z));
        }
        // Handling this event ends in vHide, which clears m_bRunning and so keeps the next update
        // from coming here again.
        const FlashEvent end(eDanceHudEvent_End);
        if (m_poContainer)
            m_poContainer->vHandleEvent(end);
        else
            vHandleEvent(end);
        return;
    }
    for (int k = 0; k + 1 < kPositions; ++k)
        m_aoEntries[k] = m_aoEntries[k + 1];
    // Must follow the shift, which still needs the old last entry for position 4.
    m_aoEntries[kPositions - 1] = SEntry{icon, foundMeasure, foundSlot};
    // Beats without an icon leave the reference as it was. It is updated before the arguments
    // below are built, so the incoming icon is compared with the new reference.
    if (m_aoEntries[1].nIcon >= 0)
        m_nReferenceIcon = m_aoEntries[1].nIcon;
    const GFxValue args[] = {GFxValue(icon), GFxValue(false), GFxValue(icon >= 0 && icon != m_nReferenceIcon)};
    m_oClip.Invoke("vPlayNext", nullptr, args, 3);

    // The scoring switch.
    CInputDetection* detection = wg_poInputDetection;
    // The wheel has already turned by now, so it runs without a move detection too.
    if (!detection)
        return;
    // Once the last icon has switched scoring off it stays off: that icon
    // (7 or more itself) reaches position 0 with the next turn.
    if (!detection->m_bScoringOn && !m_bScoringEnded && m_aoEntries[0].nIcon >= kScoringOnIcon) {
        detection->m_bScoringOn = true;
        detection->vScript_ScoringOnEvent(true);
    } else if (detection->m_bScoringOn && wg_poSongMoveBlock &&
               m_aoEntries[1].nIcon == wg_poSongMoveBlock->m_nNumIcons - 1) {
        detection->m_bScoringOn = false;
        detection->vScript_ScoringOnEvent(false);
        m_bScoringEnded = true;
    }
}

void VadivWheelControl::vHandleEvent(const FlashEvent& event)
{
    if (event.nCode == eDanceHudEvent_End) {
        vHide();
    } else if (event.nCode == eDanceHudEvent_ShowAgain) {
        // Makes vShow take its re-initialising branch.
        m_bUnloaded = true;
        vShow();
    }
    FlashControlBase::vHandleEvent(event);
}

void VadivWheelControl::vCacheAssets()
{
    vCacheFlashAsset(c_szVadivWheelControlSwf);
    if (const CSongMoveBlockActor* chart = wg_poSongMoveBlock)
        for (int i = 0; i < chart->m_nNumIcons; ++i)
            vCacheFlashAsset(chart->szGetIconAsset(i));
}

// Walks the chart that is current now, so it has to run while the chart used by vCacheAssets is
// still in place.
void VadivWheelControl::vReleaseAssets()
{
    vReleaseFlashAsset(c_szVadivWheelControlSwf);
    if (const CSongMoveBlockActor* chart = wg_poSongMoveBlock)
        for (int i = 0; i < chart->m_nNumIcons; ++i)
            vReleaseFlashAsset(chart->szGetIconAsset(i));
}
