// The dance HUD's beat marker, score meter and lyrics (see hud_controls.h).
#include "game/vadiv/hud_controls.h"

#include <cmath>
#include <cstdio>

#include "game/ui/flash_assets.h"
#include "game/vadiv/dancer.h"
#include "game/vadiv/hud_chart.h"
#include "game/vadiv/hud_wheel_control.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_move_block.h"
#include "sound/hsound.h"

// Drives three HUD movies from game state: the beat marker from the metronome, the score meter
// from the players' saved data, and the lyrics from the chart at the metronome's position. Each
// control polls its source in vUpdate and calls functions of its clip when something has changed.
// Showing a control initialises its movie again and then replays the remembered intro or outro
// state, so the flags set by the events must outlast a reload. The static asset functions let the
// container cache files before it creates the controls.
const char* const BeatMarkerControl::c_szBeatMarkerControlSwf = "BeatMarkerControl.swf";
const char* const ScoreMeterControl::c_szScoreMeterControlSwf = "ScoreMeterControl.swf";
const char* const LyricsDisplayControl::c_szLyricsDisplayControlSwf = "SongLyricsControl.swf";

namespace {

// "All players" for the score meter's intro and outro.
const int kAllMeters = -1;
// The score meter's fill: the share of the way it moves a frame, and how
// near it snaps to its target.
const float kFillEase = 0.3f;
// Also the largest jump the snap can make, since it applies only to a gap smaller than this.
const float kFillSnap = 0.02f;
const int kLyricKeySize = 64;

bool metronomeStruckBeat()
{
    return wg_poMetronome && wg_poMetronome->m_bOnBeat;
}

}  // namespace

int nDanceHudPlayers()
{
    // The result is held to 1 to 2 because the score meter uses it as a loop bound over arrays of
    // kPlayers entries: a session with 0 players gives 1, one with 4 gives 2.
    if (!gSessionData)
        return 1;
    const int players = gSessionData->getNumPlayers();
    if (players < 1)
        return 1;
    return players > ScoreMeterControl::kPlayers ? ScoreMeterControl::kPlayers : players;
}

// ---- CDanceHudControl ----

void CDanceHudControl::vResetValues()
{
    // The flags are cleared here, so a control shown after a reset starts with neither intro nor
    // outro restored.
    m_bIntroPlayed = false;
    m_bOutroPlayed = false;
    vUnloadControl();
    FlashControlBase::vResetValues();
}

void CDanceHudControl::vReInitIfUnloaded()
{
    if (isUnloaded())
        m_oClip.Invoke("vReInitControl", nullptr, GFxValue(true));
}

void CDanceHudControl::vRestoreIntroOrOutro()
{
    // The outro is tested first because hiding leaves m_bIntroPlayed set: after a full song both
    // flags are true and the later state must win.
    if (m_bOutroPlayed)
        m_oClip.Invoke("vPlayOutro", nullptr, GFxValue(true));
    else if (m_bIntroPlayed)
        m_oClip.Invoke("vPlayIntro", nullptr, GFxValue(true));
}

void CDanceHudControl::vHide()
{
    m_oClip.Invoke("vPlayOutro", nullptr);
    m_bOutroPlayed = true;
}

void CDanceHudControl::vHandleEvent(const FlashEvent& event)
{
    if (event.nCode == eDanceHudEvent_Intro) {
        m_oClip.Invoke("vPlayIntro", nullptr);
        m_bIntroPlayed = true;
    } else if (event.nCode == eDanceHudEvent_End) {
        // Virtual, so a derived control's own vHide runs for the end event.
        vHide();
    }
    FlashControlBase::vHandleEvent(event);
}

// ---- BeatMarkerControl ----

BeatMarkerControl::BeatMarkerControl(bool enabled)
{
    // The reset comes before vInitValues so that it cannot undo the values set there. The other
    // two controls keep the same order.
    BeatMarkerControl::vResetValues();
    vInitValues(c_szBeatMarkerControlSwf, c_szBeatMarkerControlSwf, enabled);
}

BeatMarkerControl::~BeatMarkerControl() {}

void BeatMarkerControl::vResetValues()
{
    CDanceHudControl::vResetValues();
}

void BeatMarkerControl::vShow()
{
    vReInitIfUnloaded();
    m_oClip.Invoke("vSetNumPlayers", nullptr, GFxValue(nDanceHudPlayers()));
    m_oClip.Invoke("vInitialize", nullptr);
    m_oClip.SetMember("_visible", GFxValue(false));
    // Comes last, so the restored state is applied on top of what vInitialize and the hidden flag
    // set up.
    vRestoreIntroOrOutro();
}

void BeatMarkerControl::vUpdate(float)
{
    if (metronomeStruckBeat())
        m_oClip.Invoke("vPlayPulse", nullptr);
}

void BeatMarkerControl::vCacheAssets()
{
    vCacheFlashAsset(c_szBeatMarkerControlSwf);
}

void BeatMarkerControl::vReleaseAssets()
{
    vReleaseFlashAsset(c_szBeatMarkerControlSwf);
}

// ---- ScoreMeterControl ----

ScoreMeterControl::ScoreMeterControl(bool enabled)
{
    ScoreMeterControl::vResetValues();
    vInitValues(c_szScoreMeterControlSwf, c_szScoreMeterControlSwf, enabled);
}

ScoreMeterControl::~ScoreMeterControl() {}

void ScoreMeterControl::vResetValues()
{
    for (int p = 0; p < kPlayers; ++p) {
        // -1 stands for "nothing seen yet". It differs from a score of 0, so without the seeding
        // in vShow even a first score of 0 would count as a change.
        m_anStarsShown[p] = -1;
        m_afFillShown[p] = -1.0f;
        m_afFillTarget[p] = -1.0f;
        m_anScoreSeen[p] = -1;
    }
    CDanceHudControl::vResetValues();
}

void ScoreMeterControl::vShow()
{
    vReInitIfUnloaded();
    const int players = nDanceHudPlayers();
    m_oClip.Invoke("vSetNumPlayers", nullptr, GFxValue(players));
    m_oClip.Invoke("vInitialize", nullptr);
    for (int p = 0; p < players; ++p) {
        // Taking the current score as already seen keeps the next vUpdate from pulsing a star just
        // because the meter was shown.
        if (gPersistentData[p])
            m_anScoreSeen[p] = gPersistentData[p]->nGetScore();
        const GFxValue fill[] = {GFxValue(p), GFxValue(double(m_afFillShown[p]))};
        m_oClip.Invoke("vSetFill", nullptr, fill, 2);
        const GFxValue stars[] = {GFxValue(p), GFxValue(m_anStarsShown[p]), GFxValue(true)};
        m_oClip.Invoke("vSetStarsEnabled", nullptr, stars, 3);
    }
    // This movie's intro and outro take a player and an "at once" flag, so the shared
    // vRestoreIntroOrOutro, which sends the flag alone, does not fit here.
    const GFxValue now[] = {GFxValue(kAllMeters), GFxValue(true)};
    if (m_bOutroPlayed)
        m_oClip.Invoke("vPlayOutro", nullptr, now, 2);
    else if (m_bIntroPlayed)
        m_oClip.Invoke("vPlayIntro", nullptr, now, 2);
}

void ScoreMeterControl::vHide()
{
    const GFxValue args[] = {GFxValue(kAllMeters), GFxValue(false)};
    m_oClip.Invoke("vPlayOutro", nullptr, args, 2);
    m_bOutroPlayed = true;
}

void ScoreMeterControl::vUpdate(float)
{
    vCheckScoreChanges();
}

void ScoreMeterControl::vCheckScoreChanges()
{
    const int players = nDanceHudPlayers();
    for (int p = 0; p < players; ++p) {
        const CPersistData* data = gPersistentData[p];
        if (!data)
            continue;
        const int score = data->nGetScore();
        // Any difference counts, so a score that falls also pulses and refreshes the fill target
        // and the stars.
        if (score != m_anScoreSeen[p]) {
            const GFxValue pulse[] = {GFxValue(p), GFxValue(-1)};
            m_oClip.Invoke("vPulseStar", nullptr, pulse, 2);
            m_anScoreSeen[p] = score;
            m_afFillTarget[p] = data->fGetPlayerScoreMeterFill();
            const int stars = data->nGetPlayerScoreStars();
            if (stars != m_anStarsShown[p]) {
                // The sound needs a rise to at least one star: going from -1 to 0 updates the
                // movie silently, 0 to 1 plays it, and 2 to 1 is silent.
                if (stars > m_anStarsShown[p] && stars > 0)
                    soundEventGlobal("Play_Star");
                m_anStarsShown[p] = stars;
                const GFxValue enabled[] = {GFxValue(p), GFxValue(stars), GFxValue(false)};
                m_oClip.Invoke("vSetStarsEnabled", nullptr, enabled, 3);
            }
        }
        // Runs on every update, not just when the score changes, so the bar keeps moving between
        // scores. From 0 towards 0.5 it shows 0.15, then 0.255, then 0.3285. The step is per call
        // and ignores the frame time. The snap makes the two values exactly equal, which ends the
        // calls to vSetFill.
        if (m_afFillShown[p] != m_afFillTarget[p]) {
            if (std::fabs(m_afFillTarget[p] - m_afFillShown[p]) < kFillSnap)
                m_afFillShown[p] = m_afFillTarget[p];
            else
                m_afFillShown[p] += (m_afFillTarget[p] - m_afFillShown[p]) * kFillEase;
            const GFxValue fill[] = {GFxValue(p), GFxValue(double(m_afFillShown[p]))};
            m_oClip.Invoke("vSetFill", nullptr, fill, 2);
        }
    }
}

void ScoreMeterControl::vHandleEvent(const FlashEvent& event)
{
    if (event.nCode == eDanceHudEvent_Intro) {
        // The dancer's hot-streak effects are switched on with the meter's intro and off with the
        // end event; without a dancer only the meter reacts.
        if (wg_poDancer)
            wg_poDancer->vEnableHotStreakVfx(true);
        const GFxValue args[] = {GFxValue(kAllMeters), GFxValue(false)};
        m_oClip.Invoke("vPlayIntro", nullptr, args, 2);
        m_bIntroPlayed = true;
    } else if (event.nCode == eDanceHudEvent_End) {
        if (wg_poDancer)
            wg_poDancer->vEnableHotStreakVfx(false);
        vHide();
    }
    // Calls the root base directly, passing over CDanceHudControl, whose handler would send a
    // second vPlayIntro without arguments.
    FlashControlBase::vHandleEvent(event);
}

void ScoreMeterControl::vCacheAssets()
{
    vCacheFlashAsset(c_szScoreMeterControlSwf);
}

void ScoreMeterControl::vReleaseAssets()
{
    vReleaseFlashAsset(c_szScoreMeterControlSwf);
}

// ---- LyricsDisplayControl ----

LyricsDisplayControl::LyricsDisplayControl(bool enabled)
{
    LyricsDisplayControl::vResetValues();
    vInitValues(c_szLyricsDisplayControlSwf, c_szLyricsDisplayControlSwf, enabled);
}

LyricsDisplayControl::~LyricsDisplayControl() {}

void LyricsDisplayControl::vResetValues()
{
    // The lyric and measure pointers are borrowed from the chart, so a reset must drop them before
    // another chart is used.
    m_pszLastLyric = nullptr;
    m_nNumMeasures = 0;
    m_paMeasures = nullptr;
    CDanceHudControl::vResetValues();
}

void LyricsDisplayControl::vShow()
{
    vReInitIfUnloaded();
    m_oClip.Invoke("vInitialize", nullptr);
    vSetText("");
    vRestoreIntroOrOutro();
}

void LyricsDisplayControl::vUpdate(float)
{
    // The chart is taken once and kept until the next reset. This update returns even when it
    // finds the chart, so a beat struck in the same frame shows no lyric.
    if (!m_paMeasures) {
        if (wg_poSongMoveBlock) {
            m_nNumMeasures = wg_poSongMoveBlock->m_nNumMeasures;
            m_paMeasures = wg_poSongMoveBlock->m_paMeasures;
        }
        return;
    }
    if (!metronomeStruckBeat())
        return;
    const char* lyric = szGetBeatLyric(m_paMeasures, m_nNumMeasures, wg_poMetronome->m_nMeasure,
                                       wg_poMetronome->m_nBeat);
    // Compares addresses, not words: the same lyric stored in two beat slots is sent twice, while
    // one slot is not sent again straight after itself. An empty lyric leaves the previous text on
    // screen.
    if (!lyric || !lyric[0] || lyric == m_pszLastLyric)
        return;
    m_pszLastLyric = lyric;
    vSetText(lyric);
}

void LyricsDisplayControl::vSetText(const char* text)
{
    char key[kLyricKeySize] = "";
    // Player 0's setting decides for the whole display, and without data for that player the text
    // stays empty. The key holds the "$", up to 62 characters and the terminator; snprintf cuts
    // off the rest.
    if (text && text[0] && gPersistentData[0] && gPersistentData[0]->bGetLyricsDisplayEnabled())
        std::snprintf(key, sizeof key, "$%s", text);
    // An empty key is sent too, which is how vShow clears the line.
    m_oClip.Invoke("vSetText", nullptr, GFxValue(static_cast<const char*>(key)));
}

void LyricsDisplayControl::vCacheAssets()
{
    vCacheFlashAsset(c_szLyricsDisplayControlSwf);
}

void LyricsDisplayControl::vReleaseAssets()
{
    vReleaseFlashAsset(c_szLyricsDisplayControlSwf);
}
