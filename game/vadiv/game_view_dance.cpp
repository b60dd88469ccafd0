// The dance camera: set up by the level script with its way points and cut
// positions; flies out over the chart's zoom-out measures, drifts or cuts
// round the lead dancer, and flies in over the zoom-in measures.
#include "game/vadiv/game_view.h"

#include "engine/actors/waypoint.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"
#include "game/vadiv/dancer.h"
#include "game/vadiv/dancer_base.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/song_move_block.h"

#include <cmath>

namespace {

// The camera starts looking this far above the dancer's feet.
const float kStartLookHeight = 4.0f;
// Between cuts the camera turns toward the spine by this share of the
// difference a frame, at most this fast (radians a second).
const float kTurnFraction = 0.01f;
const float kTurnMaxSpeed = 1.0f;
// Measures count as four beats for the flights.
const float kFlightBeatsPerMeasure = 4.0f;

// The way point's position; a missing one is the origin.
CVector wayPointPosition(CWayPoint* point)
{
    return point ? asActorBase(point)->pos : CVector(0, 0, 0);
}

// The lead dancer's spine, or the given point without a lead dancer.
CVector spinePosition(const CVector& fallback)
{
    if (!wg_poDancer)
        return fallback;
    return wg_poDancer->m_oModelInstance.vecBone_GetPos(kDancerSpineBone);
}

}  // namespace

void CGameView::setupVadivCamera(CWayPoint* start, CWayPoint* middle, CWayPoint* end, float driftSpeed,
                                 float driftRadius, int minMeasures, int maxMeasures)
{
    vadiv.startPoint = wayPointPosition(start);
    vadiv.middlePoint = wayPointPosition(middle);
    vadiv.endPoint = wayPointPosition(end);
    vadiv.driftSpeed = driftSpeed;
    vadiv.driftRadius = driftRadius;
    vadiv.minMeasures = minMeasures;
    vadiv.maxMeasures = maxMeasures;
    vadiv.cutCount = 0;
    cameraMode = eCamMode_Vadiv;
}

void CGameView::addVadivCameraCutPos(CWayPoint* point)
{
    if (vadiv.cutCount >= kMaxCutPositions) {
        redText(DEBUG_CHANNEL_GENERAL, "CGameView::addVadivCameraCutPos: more than %d cut positions, '%s' ignored\n",
                kMaxCutPositions, point ? asActorBase(point)->getName() : "(null)");
        return;
    }
    vadiv.cutPositions[vadiv.cutCount++] = wayPointPosition(point);
}

namespace {

// Starts a flight from `from` to `to` over `measures` measures of the
// beat length. A flight of no time (no measures, or a broken tempo) lands
// on its end at once.
void startFlight(CGameView::SVadivCamera& v, CVector& position, const CVector& from, const CVector& to,
                 int measures, float beatLength)
{
    v.moveFrom = from;
    v.moveTo = to;
    v.moveT = 0.0f;
    const float seconds = kFlightBeatsPerMeasure * float(measures) * beatLength;
    if (!(seconds > 0.0f) || !std::isfinite(seconds)) {
        v.moveT = 1.0f;
        v.moveRate = 0.0f;
        v.moving = false;
        position = to;
        return;
    }
    v.moveRate = 1.0f / seconds;
    v.moving = true;
}

}  // namespace

void CGameView::processCamVadiv(float dt)
{
    SVadivCamera& v = vadiv;
    const CMetronome* metronome = wg_poMetronome;
    const CSongMoveBlockActor* chart = wg_poSongMoveBlock;
    // Last frame's shake and kick are not part of where the camera stands.
    position -= shakeApplied;
    orientation.pitch += impactPitchApplied;
    forgetShake();
    switch (v.state) {
    case eDance_Start:
        v.moveFrom = v.startPoint;
        v.moveTo = v.middlePoint;
        position = v.startPoint;
        v.moving = false;
        if (CEntity::cast(followActor, CDancer::registryEntry.nameHash)) {
            lookAt = asActorBase(followActor)->pos + CVector(0, kStartLookHeight, 0);
            orientation = CEulerAngles(0, 0, 0);
        }
        v.currentCut = -1;
        v.nextCutMeasure = -1;
        v.state = eDance_WaitZoomOut;
        break;
    case eDance_WaitZoomOut:
        if (!chart || !chart->m_bLoaded || !metronome || metronome->m_nMeasure < chart->nGetZoomOutStartMeasure())
            break;
        startFlight(v, position, v.startPoint, v.middlePoint,
                    chart->nGetZoomOutEndMeasure() - chart->nGetZoomOutStartMeasure(), metronome->m_fBeatLength);
        v.state = eDance_ZoomedOut;
        break;
    case eDance_ZoomedOut:
        if (chart && chart->m_bLoaded && metronome && metronome->m_nMeasure >= chart->nGetZoomInStartMeasure()) {
            position = v.middlePoint;
            orientation = CEulerAngles(0, 0, 0);
            startFlight(v, position, v.middlePoint, v.endPoint,
                        chart->nGetZoomInEndMeasure() - chart->nGetZoomInStartMeasure(), metronome->m_fBeatLength);
            v.state = eDance_ZoomingIn;
            break;
        }
        if (v.moving)
            break;
        if (v.cutCount >= 2) {
            const int measure = metronome ? metronome->m_nMeasure : 0;
            const bool onFirstBeat = metronome && metronome->m_bOnBeat && metronome->m_nBeat == 0;
            const bool cut = v.nextCutMeasure == -1 || (onFirstBeat && measure == v.nextCutMeasure);
            lookAt = spinePosition(lookAt);
            if (cut) {
                v.currentCut = (v.currentCut + 1) % v.cutCount;
                position = v.cutPositions[v.currentCut];
                orientation = delta2Orient(lookAt - position);
            } else {
                orientation = lagGracefully(orientation, delta2Orient(lookAt - position), kTurnMaxSpeed, dt,
                                            kTurnFraction);
            }
            if (v.nextCutMeasure <= measure)
                v.nextCutMeasure = measure + iRand(v.minMeasures, v.maxMeasures);
        } else {
            v.moveFrom = position;
            const float r = v.driftRadius;
            const float x = -r + 2.0f * r * randomUnit();
            const float y = -r + 2.0f * r * randomUnit();
            const float z = -r + 2.0f * r * randomUnit();
            v.moveTo = v.middlePoint + CVector(x, y, z);
            v.moveRate = v.driftSpeed > 0.0f ? v.driftSpeed : 0.0f;
            v.moveT = 0.0f;
            v.moving = true;
        }
        break;
    case eDance_ZoomingIn:
        if (!v.moving)
            v.state = eDance_Done;
        break;
    default:
        break;
    }
    if (v.moving) {
        v.moveT += dt * v.moveRate;
        if (v.moveT > 1.0f) {
            v.moveT = 1.0f;
            v.moving = false;
        }
        position = v.moveFrom + (v.moveTo - v.moveFrom) * v.moveT;
    }
}
