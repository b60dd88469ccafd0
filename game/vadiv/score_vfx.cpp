// Score stars: launch, flight, landing and credit; floor stars; hot-streak
// glows and the run of Great measures.
#include "game/vadiv/score_vfx.h"

#include <cmath>

#include "engine/core/strlist.h"
#include "engine/fx/particle_fx.h"
#include "engine/platform/controller.h"
#include "engine/render/mini3d.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_move_block.h"
#include "sdk/vi/vi.h"

namespace {

// Measure scores.
enum { eStarOK = 1, eStarGood = 2, eStarGreat = 3 };

// Flight time before the first star, seconds.
constexpr float kInitialFlightTime = 2.0f;
// A flight lasts this part of a measure.
constexpr float kFlightMeasureFraction = 0.75f;
// Remote movement at or below this counts as not moved.
constexpr float kNoMovement = 0.01f;
// The flight's arc heights and the height above a companion's head.
constexpr float kArcHeight = 0.5f;
constexpr float kCompanionHeadClearance = 1.2f;
// The landing flash and glow sit this far along x from the landing point.
constexpr float kFlashShiftX[kScoreVfxPlayers] = {-0.55f, 0.1f};

const char* const kEmptyName = "";
// Indexed by player, then by score - 1, so a Good (2) of player 0 takes Star2P1.
const char* const kStarNames[kScoreVfxPlayers][3] = {
    {"Success\\Star1P1.qnt", "Success\\Star2P1.qnt", "Success\\Star3P1.qnt"},
    {"Success\\Star1P2.qnt", "Success\\Star2P2.qnt", "Success\\Star3P2.qnt"},
};
const char* const kMissingStar[kScoreVfxPlayers] = {"Success\\StarMissingP1.qnt", "Success\\StarMissingP2.qnt"};
const char* const kTrailNames[3] = {"Success\\StarTrailFlare.qnt", "Success\\StarTrailFlare2.qnt",
                                    "Success\\StarTrailFlare3.qnt"};
const char* const kMissingTrail = "Success\\StarTrailMissing.qnt";
const char* const kHotStreakTrail[kScoreVfxPlayers] = {"Success\\HotstreakBlue.qnt", "Success\\HotstreakPurple.qnt"};
const char* const kFlashNames[kScoreVfxPlayers] = {"Success\\FlashLeft.qnt", "Success\\FlashRight.qnt"};
const char* const kUnusedFlash = "Success\\Flash.qnt";
const char* const kGlowNames[kScoreVfxPlayers] = {"Success\\UIstarglowL.qnt", "Success\\UIstarglowR.qnt"};
// Floor stars, indexed by score - 1. Blue stands for player 0, purple for player 1, and yellow for
// two players with equal scores.
const char* const kBlueStars[3] = {"GroundStars\\Blue1.qnt", "GroundStars\\Blue2.qnt", "GroundStars\\Blue3.qnt"};
const char* const kPurpleStars[3] = {"GroundStars\\Purple1.qnt", "GroundStars\\Purple2.qnt",
                                     "GroundStars\\Purple3.qnt"};
const char* const kYellowStars[3] = {"GroundStars\\Yellow1.qnt", "GroundStars\\Yellow2.qnt",
                                     "GroundStars\\Yellow3.qnt"};
const char* const kBlueHotStreak = "GroundStars\\BlueHotstreak.qnt";
const char* const kPurpleHotStreak = "GroundStars\\PurpleHotstreak.qnt";
const char* const kBothHotStreak = "GroundStars\\hotstreakboth.qnt";

// Landing offsets from the launch point by screen shape and TV format.
const CVector kOffset43[kScoreVfxPlayers] = {CVector(-4.0f, 2.2f, -2.0f), CVector(4.0f, 2.2f, -2.0f)};
const CVector kOffsetWidePal[kScoreVfxPlayers] = {CVector(-5.7f, 2.0f, -2.0f), CVector(5.7f, 2.0f, -2.0f)};
const CVector kOffsetWide[kScoreVfxPlayers] = {CVector(-5.3f, 2.2f, -2.0f), CVector(5.3f, 2.2f, -2.0f)};

// Guards the score - 1 index into the floor star tables; a score of 0 would otherwise read before
// the array.
bool isStarScore(int score)
{
    return score >= eStarOK && score <= eStarGreat;
}

// The companion whose head a player's stars may pass: the one on the other
// side of the lead dancer.
int companionSide(int player)
{
    return player == 0 ? 1 : 0;
}

}  // namespace

// The screen shape and TV format are read once here, so the landing offsets stay fixed for the
// object's life. The dancer is kept as a plain pointer and may be null, in which case vStartVfx
// and process do nothing.
CVadivScoreVfx::CVadivScoreVfx(IScoreVfxDancer* dancer)
    : m_nSlot(0), m_fFlightTime(kInitialFlightTime), m_bHotStreakGlowEnabled(false), m_poDancer(dancer)
{
    const bool wide = CMini3D::wideScreenFlag != 0;
    const bool pal = VIGetTvFormat() == VI_PAL;
    for (int p = 0; p < kScoreVfxPlayers; ++p) {
        for (int k = 0; k < kScoreVfxSlots; ++k) {
            m_abWaitForStarAnim[p][k] = false;
            m_abStartPending[p][k] = false;
            m_avecStarStart[p][k] = CVector(0.0f, 0.0f, 0.0f);
            m_afStarTime[p][k] = 0.0f;
            m_anSlotPoints[p][k] = 0;
        }
        m_abViaCompanion[p] = false;
        m_anPoints[p] = 0;
        m_anMeasureScore[p] = 0;
        m_anGreatStreak[p] = 0;
        m_abStarAnimStarted[p] = false;
        m_avecTarget[p] = CVector(0.0f, 0.0f, 0.0f);
        m_avecScreenOffset[p] = !wide ? kOffset43[p] : (pal ? kOffsetWidePal[p] : kOffsetWide[p]);
        m_aoHotStreakGlow[p].setEffectName(kGlowNames[p]);
    }
}

CVadivScoreVfx::~CVadivScoreVfx() {}

// Caches the effects by name ahead of play, so a new name used by the launch code belongs in this
// list too. It returns true whatever happens to a single effect; error and warnings are handed to
// cacheEffect for its messages.
bool CVadivScoreVfx::setup(String& error, CStrList& warnings)
{
    const char* const names[] = {
        kEmptyName,       kStarNames[0][0], kStarNames[0][1], kStarNames[0][2], kMissingStar[0],  kMissingStar[1],
        kMissingTrail,    kStarNames[1][0], kStarNames[1][1], kStarNames[1][2], kTrailNames[0],   kTrailNames[1],
        kTrailNames[2],   kFlashNames[0],   kFlashNames[1],   kUnusedFlash,     kGlowNames[0],    kGlowNames[1],
        kHotStreakTrail[0], kHotStreakTrail[1], kBlueStars[0], kBlueStars[1],   kBlueStars[2],    kPurpleStars[0],
        kPurpleStars[1],  kPurpleStars[2],  kYellowStars[0], kYellowStars[1],  kYellowStars[2],  kBlueHotStreak,
        kPurpleHotStreak, kBothHotStreak,
    };
    for (const char* name : names)
        gFx->cacheEffect(name, error, warnings);
    m_bHotStreakGlowEnabled = false;
    return true;
}

// Each wrapper is killed before it is released. The wait and animation flags are cleared as well,
// since they describe stars that are now gone.
void CVadivScoreVfx::release()
{
    for (int p = 0; p < kScoreVfxPlayers; ++p) {
        for (int k = 0; k < kScoreVfxSlots; ++k) {
            m_aoStar[p][k].kill();
            m_aoStar[p][k].release();
            m_aoTrail[p][k].kill();
            m_aoTrail[p][k].release();
            m_abWaitForStarAnim[p][k] = false;
        }
        m_abStarAnimStarted[p] = false;
        m_aoFlash[p].kill();
        m_aoFlash[p].release();
        m_aoHotStreakGlow[p].kill();
        m_aoHotStreakGlow[p].release();
    }
}

// Keeps the count within the per-player arrays: without session data it is 1, a session count of 0
// also becomes 1, and a larger count is cut to kScoreVfxPlayers.
int CVadivScoreVfx::playerCount()
{
    const int players = gSessionData ? gSessionData->getNumPlayers() : 1;
    return players < 1 ? 1 : (players > kScoreVfxPlayers ? kScoreVfxPlayers : players);
}

CVector CVadivScoreVfx::flashPosition(int player) const
{
    CVector at = m_avecTarget[player];
    at.x += kFlashShiftX[player];
    return at;
}

// Prepares one star in slot m_nSlot but does not start it; process does that on its next call
// through m_abStartPending. With two players the call for player 0 must come before the one for
// player 1 in each measure, because player 0 clears the measure scores and player 1 triggers the
// floor star. Each accepted call moves m_nSlot on, so the two players' stars of one measure lie in
// neighbouring slots.
void CVadivScoreVfx::vStartVfx(int score, CVector point, int player)
{
    if (player < 0 || player >= kScoreVfxPlayers || !m_poDancer)
        return;
    const int p = player;
    const int s = m_nSlot;
    const int players = playerCount();

    if (players > 1) {
        // Player 0 opens the measure, so both scores are cleared here and player 1's old score
        // cannot be compared with the new one.
        if (p == 0)
            m_anMeasureScore[0] = m_anMeasureScore[1] = 0;
        m_anMeasureScore[p] = score;
    }
    m_avecTarget[p] = point + m_avecScreenOffset[p];
    m_anPoints[p] = score;
    m_anSlotPoints[p][s] = score;

    // Three quarters of a measure at the current tempo; a chart or tempo
    // that gives no positive time keeps the previous one.
    const SSongMoveBlock* record = wg_poSongMoveBlock ? wg_poSongMoveBlock->measureAt(p) : nullptr;
    const float bpm = wg_poMetronome ? wg_poMetronome->m_fBPM : 0.0f;
    // Four beats at 120 BPM give 0.75 * 4 * 60 / 120 = 1.5 seconds. The time is shared by both
    // players and all slots, so a new value also changes the pace of stars already in flight.
    if (record && record->nBeatsInMeasure > 0 && bpm > 0.0f) {
        const float flight = kFlightMeasureFraction * float(record->nBeatsInMeasure) * 60.0f / bpm;
        // m_fFlightTime is used as a divisor here and in process, so only a finite, positive time
        // may replace it.
        if (std::isfinite(flight) && flight > 0.0f)
            m_fFlightTime = flight;
    }

    m_abStarAnimStarted[p] = false;
    // The slot used two launches ago; adding kScoreVfxSlots keeps the sum from going negative, so
    // slot 1 leads back to the last slot. Clearing its wait flags makes a star that still rides
    // the bone there begin its flight.
    const int previous = (s + kScoreVfxSlots - 2) % kScoreVfxSlots;
    m_abWaitForStarAnim[0][previous] = false;
    m_abWaitForStarAnim[1][previous] = false;
    m_abStartPending[p][s] = true;

    // Whether the star passes over the companion on the far side.
    CVector companionHead;
    // Cleared first so that it stays false when there is no companion on that side. The choice of
    // route is made once per launch, while flightPosition reads the companion's head again every
    // time.
    m_abViaCompanion[p] = false;
    if (m_poDancer->bGetCompanionHeadPos(companionSide(p), &companionHead)) {
        CVector up = m_poDancer->matGetOrient().xformB2I(CVector(0.0f, 1.0f, 0.0f));
        up.normalize();
        const CVector leadHead = m_poDancer->vecGetHeadBonePos();
        const CVector v = leadHead + up;
        m_abViaCompanion[p] = (companionHead - leadHead) * v >= 0.0f;
    }

    // The dancer gets the reciprocal of the flight time: 1.5 seconds gives about 0.67.
    m_poDancer->startStarAnim(1.0f / m_fFlightTime);
    // Only a first value; process overwrites it for as long as the star rides the bone.
    m_avecStarStart[p][s] = m_poDancer->getBonePos(p);

    const char* star = kEmptyName;
    const char* trail = kEmptyName;
    // Great lengthens the streak and any other score ends it. Only OK, Good and Great index the
    // star and trail tables, so an unexpected score cannot read outside them.
    switch (score) {
    case eStarOK:
    case eStarGood:
        m_anGreatStreak[p] = 0;
        if (m_poDancer->bHotStreakOn(p))
            m_poDancer->setHotStreak(p, false);
        star = kStarNames[p][score - 1];
        trail = kTrailNames[score - 1];
        break;
    case eStarGreat:
        m_poDancer->scoreBloomOn();
        ++m_anGreatStreak[p];
        star = kStarNames[p][2];
        trail = kTrailNames[2];
        break;
    default:
        m_anGreatStreak[p] = 0;
        if (m_poDancer->bHotStreakOn(p))
            m_poDancer->setHotStreak(p, false);
        m_aoFlash[p].setEffectName(kEmptyName);
        break;
    }
    // m_anGreatStreak counts Great measures in a row. If the dancer asks for 3, the third one
    // turns the hot streak on and each further Great sets it again.
    if (m_anGreatStreak[p] >= m_poDancer->nGetNumForHotStreak())
        m_poDancer->setHotStreak(p, true);
    // Comes after the streak test so that a remote that did not move overrides a streak just
    // earned. The negated comparison also treats NaN as not moved. Only the looks and the hot
    // streak change here; the slot keeps its score for the landing.
    if (!(gController[p].axes[eAxis_AccSpeed] > kNoMovement)) {
        star = kMissingStar[p];
        trail = kMissingTrail;
        m_poDancer->setHotStreak(p, false);
    }
    m_aoFlash[p].setEffectName(kFlashNames[p]);
    // Asked last, so the trail follows the hot-streak decisions made above.
    if (m_poDancer->bHotStreakOn(p))
        trail = kHotStreakTrail[p];
    m_aoStar[p][s].setEffectName(star);
    m_aoTrail[p][s].setEffectName(trail);

    const CVector leadPos = m_poDancer->vecGetPos();
    m_aoStar[p][s].setPos(leadPos);
    if (m_aoTrail[p][s].bIsActive())
        m_aoTrail[p][s].setPos(leadPos);

    // Has to follow the streak handling, because the floor star's effect depends on bHotStreakOn.
    startGroundStar(score, p);

    m_abWaitForStarAnim[p][s] = true;
    m_afStarTime[p][s] = 0.0f;
    m_nSlot = (s + 1) % kScoreVfxSlots;
}

// There is one floor star for both players, so the old one is killed before a new effect is
// chosen. A hot streak is tested after the score and replaces the score's effect.
void CVadivScoreVfx::startGroundStar(int score, int player)
{
    if (m_oGroundStar.bIsActive())
        m_oGroundStar.kill();
    const bool hot0 = m_poDancer->bHotStreakOn(0);
    if (playerCount() == 1) {
        if (isStarScore(score))
            m_oGroundStar.setEffectName(kBlueStars[score - 1]);
        if (hot0)
            m_oGroundStar.setEffectName(kBlueHotStreak);
    } else {
        // Player 0's call ends here with the old floor star gone; the new one waits for player 1's
        // call, when both measure scores are known.
        if (player != 1)
            return;
        const int a = m_anMeasureScore[0];
        const int b = m_anMeasureScore[1];
        // The higher score decides colour and size: scores of 2 and 3 give Purple3, 3 and 1 give
        // Blue3, and 2 and 2 give Yellow2.
        if (b > a && isStarScore(b))
            m_oGroundStar.setEffectName(kPurpleStars[b - 1]);
        else if (b < a && isStarScore(a))
            m_oGroundStar.setEffectName(kBlueStars[a - 1]);
        else if (a == b && isStarScore(a))
            m_oGroundStar.setEffectName(kYellowStars[a - 1]);
        const bool hot1 = m_poDancer->bHotStreakOn(1);
        if (hot0 && hot1)
            m_oGroundStar.setEffectName(kBothHotStreak);
        else if (hot0)
            m_oGroundStar.setEffectName(kBlueHotStreak);
        else if (hot1)
            m_oGroundStar.setEffectName(kPurpleHotStreak);
    }
    CVector at = m_poDancer->vecGetPos();
    // The star lies at the dancer's base height, whatever height the dancer's own position has at
    // that moment.
    at.y = m_poDancer->fGetBaseHeight();
    m_oGroundStar.start();
    m_oGroundStar.setPos(at);
}

// t is the elapsed part of the flight; it can pass 1 slightly on the landing frame. The path goes
// either directly from S to T, or in two legs through H, a point above the companion's head. The
// start belongs to the slot but the target to the player, so a new launch also redirects that
// player's stars still in flight.
CVector CVadivScoreVfx::flightPosition(int p, int k, float t) const
{
    const CVector& S = m_avecStarStart[p][k];
    const CVector& T = m_avecTarget[p];
    CVector head;
    // The head is read afresh on each call, so the path follows a moving companion; if it is no
    // longer available the star takes the direct path.
    if (m_abViaCompanion[p] && m_poDancer->bGetCompanionHeadPos(companionSide(p), &head)) {
        const CVector H = head + CVector(0.0f, kCompanionHeadClearance, 0.0f);
        const float d1 = (S - H).lengthSq();
        const float d2 = (H - T).lengthSq();
        const float total = d1 + d2;
        if (total > 0.0f) {
            // Time is split by the squared leg lengths, which avoids square roots. Legs of 1 and 2
            // give shares of 0.2 and 0.8, so the longer leg gets more than its share of the
            // distance.
            const float f1 = d1 / total;
            const float f2 = d2 / total;
            if (t <= f1) {
                const float a = f1 > 0.0f ? t / f1 : 1.0f;
                CVector at = S + (H - S) * a;
                // The half sine is 0 at both ends of the first leg, so the star meets H exactly
                // and the second leg carries on without a jump.
                at.y += kArcHeight * std::sin(float(M_PI) * a);
                return at;
            }
            const float a = f2 > 0.0f ? (t - f1) / f2 : 1.0f;
            return H + (T - H) * a;
        }
    }
    CVector at = S + (T - S) * t;
    // Only the rising quarter of the sine is used, so the lift grows all the way: about 0.35 at t
    // 0.5 and the full 0.5 at t 1.
    at.y += kArcHeight * std::sin(float(M_PI) * t / 2.0f);
    return at;
}

// Each slot moves through the same stages: a pending launch is started, the star then rides the
// dancer's bone while the score animation runs, flies to the target, and lands with a flash. A
// star is started in one call and first moved in the next.
void CVadivScoreVfx::process(float dt)
{
    if (!m_poDancer)
        return;
    for (int p = 0; p < kScoreVfxPlayers; ++p) {
        for (int k = 0; k < kScoreVfxSlots; ++k) {
            CVFXWrapper& star = m_aoStar[p][k];
            CVFXWrapper& trail = m_aoTrail[p][k];
            // A pending launch takes precedence even when the slot's earlier star is still active,
            // so a reused slot is restarted and not flown on.
            if (star.bIsActive() && !m_abStartPending[p][k]) {
                const bool animDone = m_poDancer->isScoreAnimComplete();
                // The wait ends only if the animation was seen running since the player's latest
                // launch and now reports complete.
                if (m_abWaitForStarAnim[p][k] && m_abStarAnimStarted[p] && animDone)
                    m_abWaitForStarAnim[p][k] = false;
                CVector at;
                if (m_abWaitForStarAnim[p][k] && !animDone) {
                    // The start point follows the bone so that the flight leaves from where the
                    // star was last drawn. m_afStarTime does not advance meanwhile, so riding the
                    // bone uses up no flight time.
                    at = m_poDancer->getBonePos(p);
                    m_avecStarStart[p][k] = at;
                    m_abStarAnimStarted[p] = true;
                    star.setPos(at);
                    trail.setPos(at);
                    continue;
                }
                m_afStarTime[p][k] += dt;
                at = flightPosition(p, k, m_afStarTime[p][k] / m_fFlightTime);
                star.setPos(at);
                trail.setPos(at);
                // With a flight time of 1.5 seconds, 0.75 seconds is t 0.5 and the star lands on
                // the first call that reaches 1.5. The kill below keeps the score from being
                // credited again on the next call.
                if (m_afStarTime[p][k] >= m_fFlightTime) {
                    // The star credits the score it was launched with, to
                    // the player whose row it flies in; it is gone after.
                    if (gPersistentData[p])
                        gPersistentData[p]->vIncrementScore(m_anSlotPoints[p][k]);
                    star.kill();
                    trail.kill();
                    star.setPos(CVector(0.0f, 0.0f, 0.0f));
                    trail.setPos(CVector(0.0f, 0.0f, 0.0f));
                    m_aoFlash[p].start();
                    m_aoFlash[p].setPos(flashPosition(p));
                }
            } else if (m_abStartPending[p][k]) {
                m_abStartPending[p][k] = false;
                star.start();
                trail.start();
            }
        }
        CVFXWrapper& glow = m_aoHotStreakGlow[p];
        // The glow is started or killed only when the wanted state differs from the current one;
        // starting it on every call would restart the effect each frame.
        const bool wanted = m_poDancer->bHotStreakOn(p) && m_bHotStreakGlowEnabled;
        if (wanted && !glow.bIsActive()) {
            glow.start();
            glow.setPos(flashPosition(p));
        } else if (!wanted && glow.bIsActive()) {
            glow.kill();
        }
    }
}
