// CInputDetection (see input_detection.h).
#include "game/vadiv/input_detection.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/vartable.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/vector.h"
#include "engine/platform/controller.h"
#include "engine/script/event_command.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/dancer.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_move_block.h"

// Grades how well the players' controller motion follows the recorded move of the current measure.
// Each frame, process stores the newest acceleration sample, compares its direction with the
// recording at the matching song position, and turns the gathered distances into a beat value. A
// beat is graded a short delay after it falls, once its compare window has closed, and its points
// add up until the next measure start turns them into a measure grade. The metronome drives all of
// this, and the wheel control switches scoring on and off through m_bScoringOn. The score ranges
// are zero after a reset, so vSetScoringRangeOnDifficulty has to be called after setup.
CInputDetection* wg_poInputDetection = nullptr;

// Seconds from a beat to its grading. At 120 BPM a beat lasts 0.5 s and its window closes 0.1 s
// after the beat, while the next one opens at 0.4 s, so grading at 0.3 s sees one complete window.
float sGVarInputDetectionCompareDelay = 0.3f;
int32_t sGVar_nPointsGreat = 3;
int32_t sGVar_nPointsGood = 2;
int32_t sGVar_nPointsOK = 1;
int32_t sGVar_nPointsMiss = 0;
int32_t sGVar_nPerfectPointsGreat = 5000;
float sGVar_fComboBonus = 35.0f;
int32_t sGVar_nDebugScoreOverideP1 = -1;
int32_t sGVar_nDebugScoreOverideP2 = -1;
float sGVar_fScoreRangeGreat = 5.5f;
float sGVar_fScoreRangeGood = 3.0f;
float sGVar_fScoreRangeOK = 0.0f;
float sGVar_fScoreRangeMiss = 0.0f;
// The movement limits are upper bounds on a mean squared distance, so smaller is better. The Tarn
// limits are lower bounds on the controller's shake.
float sGVar_fWiiMovementGreat = 1.25f;
float sGVar_fWiiMovementGood = 0.25f;
float sGVar_fWiiMovementOK = 0.001f;
float sGVar_fWiiMovementTarnGreat = 1.25f;
float sGVar_fWiiMovementTarnGood = 0.25f;
float sGVar_fWiiMovementTarnOK = 0.001f;
bool sGVar_bWiiEnableRecording = false;
bool sGVar_bWiiGraphInput = false;
int32_t sGVar_nWiiGraphTransparency = 128;

int32_t CInputDetection::fileVersion = 1;
CEntityClassType CInputDetection::registryEntry("CInputDetection", &CInputDetection::CreateFunc,
                                                &CInputDetection::fileVersion, 1, &CActor::registryEntry,
                                                sizeof(CInputDetection), nullptr);

namespace {

// The ranges of the easiest difficulty (0); difficulty 1 uses the
// tweakables.
const float kEasyRangeGreat = 5.5f;
const float kEasyRangeGood = 3.0f;
const float kEasyRangeOK = 0.0f;
const float kEasyRangeMiss = 0.0f;
// A sample shorter than this counts as no motion.
const float kStillLength = 0.6f;
// The compare window: from this phase of a beat on, and up to the next.
const float kWindowOpenPhase = 0.8f;
// The window spans the beat itself: at 120 BPM it runs from 0.1 s before the beat to 0.1 s after
// it.
const float kWindowClosePhase = 0.2f;
// Measure grades run 1..3; beat effects show 0..9 points.
const int kMinMeasureGrade = 1;
const int kMaxMeasureGrade = 3;
const int kMaxBeatEffectPoints = 9;
// The grading runs after the clock and the chart.
const int kInputDetectionProcessPriority = 60;
const char* const kScoringEvent = "void vEvent_Scoring(bool)";

int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Players the grading reads: the session's, at most two.
int gradedPlayers()
{
    // Without session data one player is assumed. The clamp keeps the result usable as a loop
    // bound for the per-player arrays.
    int players = gSessionData ? gSessionData->getNumPlayers() : 1;
    return clampInt(players, 0, CInputDetection::kPlayers);
}

// Unit direction of a motion, or zero when it is too small to count or is
// no measurement at all (NaN or infinite).
CVector direction(const CVector& v)
{
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negated comparison so that a NaN length also ends up here.
    if (!(length >= kStillLength) || !v.isFinite())
        return CVector(0.0f, 0.0f, 0.0f);
    // Finite components can still overflow when squared: 1e20 squared is beyond the range of a
    // float but well within that of a double.
    if (!std::isfinite(length)) {
        // Too large to square in a float: the same direction in doubles.
        const double x = v.x, y = v.y, z = v.z;
        const double big = std::sqrt(x * x + y * y + z * z);
        return CVector(float(x / big), float(y / big), float(z / big));
    }
    return CVector(v.x / length, v.y / length, v.z / length);
}

bool isZero(const CVector& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// The chart measure has an input move; measures before the chart's first
// and past its last have none.
bool measureHasMove(int measure)
{
    const SSongMoveBlock* record = wg_poSongMoveBlock ? wg_poSongMoveBlock->measureAt(measure) : nullptr;
    return record && record->nInputMove >= 0;
}

}  // namespace

CEntity* CInputDetection::CreateFunc()
{
    return new (std::nothrow) CInputDetection;
}

void CInputDetection::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass("CInputDetection", "CActor", -1);
    vSetUpTweakValuesGVar_InputDetection("VadivGame");
}

// Registers the addresses of the globals above, so later changes to the tweakables are seen
// without another call. Does nothing when there is no variable table.
void CInputDetection::vSetUpTweakValuesGVar_InputDetection(const char* group)
{
    if (!gGVars)
        return;
    const char* const kOwn = "InputDetection";
    if (!group)
        group = "VadivGame";
    gGVars->insertFloat(kOwn, "Compare Delay(in secs)", &sGVarInputDetectionCompareDelay, 0.05f, 0.5f, 0.05f,
                        eUnitDimension_Time);
    gGVars->insertPersistentInt(group, "Points Great", &sGVar_nPointsGreat, 0, 5000, 1);
    gGVars->insertPersistentInt(group, "Points Good", &sGVar_nPointsGood, 0, 5000, 1);
    gGVars->insertPersistentInt(group, "Points OK", &sGVar_nPointsOK, 0, 5000, 1);
    gGVars->insertPersistentInt(group, "Points Miss", &sGVar_nPointsMiss, 0, 5000, 1);
    gGVars->insertPersistentInt(group, "Points Perfect Great", &sGVar_nPerfectPointsGreat, 0, 5000, 1);
    gGVars->insertPersistentFloat(group, "Combo bonus", &sGVar_fComboBonus, 0.0f, 100.0f, 1.0f, eUnitDimension_None);
    gGVars->insertPersistentInt(group, "Debug Score override P1", &sGVar_nDebugScoreOverideP1, -1, 4, 1);
    gGVars->insertPersistentInt(group, "Debug Score override P2", &sGVar_nDebugScoreOverideP2, -1, 4, 1);
    struct SRange {
        const char* name;
        float* value;
        float maximum;
        float step;
    };
    const SRange ranges[] = {
        {"Score Range Great", &sGVar_fScoreRangeGreat, 15.0f, 0.1f},
        {"Score Range Good", &sGVar_fScoreRangeGood, 15.0f, 0.1f},
        {"Score Range OK", &sGVar_fScoreRangeOK, 15.0f, 0.1f},
        {"Score Range Miss", &sGVar_fScoreRangeMiss, 15.0f, 0.1f},
        {"Wiimote Movement Great", &sGVar_fWiiMovementGreat, 15.0f, 0.1f},
        {"Wiimote Movement Good", &sGVar_fWiiMovementGood, 15.0f, 0.1f},
        {"Wiimote Movement OK", &sGVar_fWiiMovementOK, 1.0f, 0.001f},
        {"Wiimote Movement Tarn Great", &sGVar_fWiiMovementTarnGreat, 15.0f, 0.1f},
        {"Wiimote Movement Tarn Good", &sGVar_fWiiMovementTarnGood, 15.0f, 0.1f},
        {"Wiimote Movement Tarn OK", &sGVar_fWiiMovementTarnOK, 1.0f, 0.001f},
    };
    for (const SRange& r : ranges)
        gGVars->insertPersistentFloat(group, r.name, r.value, 0.0f, r.maximum, r.step, eUnitDimension_None);
    gGVars->insertPersistentBool(kOwn, "Wii Enable Recording", &sGVar_bWiiEnableRecording);
    gGVars->insertPersistentBool(kOwn, "Wii Graph Input", &sGVar_bWiiGraphInput);
    gGVars->insertPersistentInt(kOwn, "Wii Graph Transparency", &sGVar_nWiiGraphTransparency, 0, 255, 1);
}

CInputDetection::CInputDetection()
{
    processPriority = kInputDetectionProcessPriority;
    // Grading goes on wherever the camera looks.
    actorFlags |= kActorFlagAlwaysProcess;
    vResetValues();
}

// Another instance may have taken over the global since, so it is cleared only if it still points
// here.
CInputDetection::~CInputDetection()
{
    if (wg_poInputDetection == this)
        wg_poInputDetection = nullptr;
}

// Prepares a new song: the actor is neither drawn nor collided with, and the stored scores of both
// players start again.
bool CInputDetection::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagCollidable);
    vResetValues();
    // Has to come after vResetValues, which clears the flag. It holds back the dancer's effect for
    // the first graded measure.
    m_bFirstMeasure = true;
    for (int p = 0; p < kPlayers; ++p)
        if (gPersistentData[p])
            gPersistentData[p]->vResetScores();
    return m_oMoveManager.setup(error, warnings);
}

// Drops all grading state and makes this object the current detection. The constructor calls it
// too, so the global is set as soon as an instance exists.
void CInputDetection::vResetValues()
{
    for (int p = 0; p < kPlayers; ++p) {
        m_afBeatValue[p] = 0.0f;
        m_anMeasurePoints[p] = 0;
        m_anMeasureGradeSum[p] = 0;
        m_afDistanceSum[p] = 0.0f;
        m_afComparedFrames[p] = 0.0f;
        m_afStillFrames[p] = 0.0f;
        // -1 means that no beat has been graded yet.
        m_anLastGrade[p] = -1;
    }
    m_nMeasuresScored = 0;
    m_fCompareTimer = 0.0f;
    m_bScoringOn = false;
    m_fRangeGreat = m_fRangeGood = m_fRangeOK = m_fRangeMiss = 0.0f;
    m_bFirstMeasure = false;
    std::memset(m_aaHistory, 0, sizeof m_aaHistory);
    m_nHistoryIndex = 0;
    m_poRefFrames = nullptr;
    m_nRefFrames = 0;
    m_fRefTime = 0.0f;
    m_fRefBPM = 0.0f;
    m_nRefBeats = -1;
    m_pabRefScoreOnBeat = nullptr;
    m_nRefBeat = 0;
    // Both measure marks use -1 for none, so no measure from 0 on counts as replayed.
    m_nLastMeasureStart = -1;
    m_nReplayUpTo = -1;
    m_nMeasureBeats = 0;
    m_bWasInWindow = false;
    m_bInWindow = false;
    m_fMoveTime = 0.0f;
    m_bMoveActive = false;
    wg_poInputDetection = this;
}

// Blends each range from its easy value at difficulty 0 to its tweakable at 1. With the Great
// tweakable at 7.5, difficulty 0.5 gives 5.5 + 0.5 * 2.0 = 6.5. The tweakables are read only here,
// so a later change to them needs another call.
void CInputDetection::vSetScoringRangeOnDifficulty(float difficulty)
{
    float t = difficulty < 0.0f ? 0.0f : (difficulty > 1.0f ? 1.0f : difficulty);
    // NaN passes both comparisons of the clamp unchanged; it is treated as full difficulty.
    if (!(t == t))
        t = 1.0f;
    m_fRangeGreat = kEasyRangeGreat + t * (sGVar_fScoreRangeGreat - kEasyRangeGreat);
    m_fRangeGood = kEasyRangeGood + t * (sGVar_fScoreRangeGood - kEasyRangeGood);
    m_fRangeOK = kEasyRangeOK + t * (sGVar_fScoreRangeOK - kEasyRangeOK);
    m_fRangeMiss = kEasyRangeMiss + t * (sGVar_fScoreRangeMiss - kEasyRangeMiss);
}

// Starts playing a recording from its second beat. The frames and beat flags are borrowed, not
// copied, so the move must outlive its use here. Null leaves nothing to compare.
void CInputDetection::SetInputMove(const SInputMove* move)
{
    m_bMoveActive = true;
    // The first window to open raises this to 0; until then no per-beat flag is looked up.
    m_nRefBeat = -1;
    m_poRefFrames = move ? move->paFrames : nullptr;
    m_nRefFrames = move && move->paFrames ? move->nNumFrames : 0;
    m_fRefTime = move ? move->fRecordTime : 0.0f;
    m_fRefBPM = move ? move->fRecordBPM : 0.0f;
    m_nRefBeats = move ? move->nNumberBeats : 0;
    m_pabRefScoreOnBeat = move ? move->pabScoreOnBeat : nullptr;
    // A recording without a tempo or a length cannot be played back against
    // the song: it compares nothing.
    if (m_fRefBPM > 0.0f && m_fRefTime > 0.0f) {
        // One beat of the recording in seconds: 0.5 at 120 BPM.
        m_fMoveTime = 60.0f / m_fRefBPM;
    } else {
        m_fMoveTime = 0.0f;
        m_bMoveActive = false;
    }
}

// Tells the scripts that scoring was switched. It does not touch m_bScoringOn, which the caller
// sets itself.
void CInputDetection::vScript_ScoringOnEvent(bool on)
{
    if (!VeskoVirtualMachine::isInitialized() || !VeskoVirtualMachine::findExport(kScoringEvent))
        return;
    CEventCommand event(kScoringEvent, 4);
    event.setData(kScoringEvent);
    uint8_t frame[4];
    // The script takes its bool as a full 32-bit word, matching the 4 bytes of the frame.
    uint32_t word = on ? 1u : 0u;
    std::memcpy(frame, &word, 4);
    event.call(frame, 4, nullptr);
}

// Writes one sample per player into a ring buffer. All players share one index, so every row has
// to be filled on each call, even without a controller.
void CInputDetection::CaptureRawData()
{
    const CMetronome* metronome = wg_poMetronome;
    // Stored as beat plus one, so that 0 can mean a sample that is not on a beat.
    int beat = metronome && metronome->m_bOnBeat ? metronome->m_nBeat + 1 : 0;
    int previous = m_nHistoryIndex;
    m_nHistoryIndex = (m_nHistoryIndex + 1) % kHistoryLength;
    int players = gradedPlayers();
    for (int p = 0; p < kHistoryPlayers; ++p) {
        InputData& slot = m_aaHistory[p][m_nHistoryIndex];
        const SController& remote = gController[p];
        if (p < players && remote.type != kControllerType_None) {
            slot.nBeat = beat;
            slot.x = remote.axes[eAxis_AccChangeX];
            slot.y = remote.axes[eAxis_AccChangeY];
            slot.z = remote.axes[eAxis_AccChangeZ];
        } else {
            // No new sample: the last one stays the newest.
            slot = m_aaHistory[p][previous];
        }
    }
}

// Follows the window's opening and closing. The sums are cleared when it opens, not when it
// closes, because the grading reads them in between.
void CInputDetection::CheckCompareWindow()
{
    const CMetronome* metronome = wg_poMetronome;
    float phase = metronome ? metronome->m_fBeatPhase : 0.0f;
    m_bWasInWindow = m_bInWindow;
    m_bInWindow = phase >= kWindowOpenPhase || phase <= kWindowClosePhase;
    if (m_bInWindow && !m_bWasInWindow) {
        for (int p = 0; p < kPlayers; ++p) {
            m_afDistanceSum[p] = 0.0f;
            m_afComparedFrames[p] = 0.0f;
            m_afStillFrames[p] = 0.0f;
        }
        // Counts windows, not metronome beats, and is the index into the recording's per-beat
        // flags.
        ++m_nRefBeat;
    } else if (!m_bInWindow && m_bWasInWindow) {
        // The recording is let go only as a window closes, so its last beat is still compared in
        // full.
        if (m_fMoveTime >= m_fRefTime || m_nRefBeat >= m_nRefBeats - 1) {
            m_bMoveActive = false;
            m_poRefFrames = nullptr;
            m_nRefFrames = 0;
            m_fRefTime = 0.0f;
            m_fRefBPM = 0.0f;
            m_nRefBeats = -1;
            m_pabRefScoreOnBeat = nullptr;
        }
    }
}

// Finds where the song stands in the recording and compares every player's newest sample with that
// point. CaptureRawData has to run first in the frame.
void CInputDetection::CompareDataLocal(float dt)
{
    const CMetronome* metronome = wg_poMetronome;
    if (!metronome || !m_oMoveManager.m_poCurrentMove || !m_bMoveActive || !m_poRefFrames || m_nRefFrames <= 0 ||
        !(m_fRefBPM > 0.0f) || !(m_fRefTime > 0.0f))
        return;
    const int n = m_nRefFrames;
    // The move time is scaled by the ratio of the tempos to get recording time. With 120 samples
    // over 4 s recorded at 100 BPM, a song at 120 BPM and a move time of 1 s, that is 1.2 s and
    // position 36.
    double position = double(n) * (double(m_fMoveTime) * double(metronome->m_fBPM) / double(m_fRefBPM)) /
                      double(m_fRefTime);
    CVector reference(0.0f, 0.0f, 0.0f);
    // Interpolation needs a sample after i, so from the last sample on the reference stays zero.
    if (position >= 0.0 && position < double(n - 1)) {
        int i = int(position);
        float f = float(position - double(i));
        const InputData& a = m_poRefFrames[i];
        const InputData& b = m_poRefFrames[i + 1];
        reference = CVector(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z));
        // A recording sample that is no number compares as no reference.
        if (!reference.isFinite())
            reference = CVector(0.0f, 0.0f, 0.0f);
    }
    m_fMoveTime += dt;
    // May drop the recording when the window closes, which is why the reference has been worked
    // out before this call.
    CheckCompareWindow();
    bool compared = true;
    // A beat the recording marks as not scored adds neither distance nor still frames; the time
    // and the window have still moved on.
    if (m_nRefBeats > 0 && m_nRefBeat >= 0 && m_nRefBeat < m_nRefBeats && m_pabRefScoreOnBeat &&
        !m_pabRefScoreOnBeat[m_nRefBeat])
        compared = false;
    if (!compared)
        return;
    int players = gradedPlayers();
    for (int p = 0; p < players; ++p) {
        const InputData& s = m_aaHistory[p][m_nHistoryIndex];
        CompareDataPlayer(p, CVector(s.x, s.y, s.z), reference);
    }
}

// Adds one frame to the player's sums while the window is open. Directions are compared, not
// strengths, so a gentle and a wild motion the same way count alike.
void CInputDetection::CompareDataPlayer(int player, const CVector& sample, const CVector& reference)
{
    if (unsigned(player) >= unsigned(kPlayers))
        return;
    CVector s = direction(sample);
    CVector r = direction(reference);
    if (!m_bInWindow)
        return;
    // A still frame stays out of the mean, so it neither improves nor worsens the distance.
    if (isZero(s)) {
        m_afStillFrames[player] += 1.0f;
        return;
    }
    CVector d = isZero(r) ? CVector(sample.x - reference.x, sample.y - reference.y, sample.z - reference.z)
                          : CVector(s.x - r.x, s.y - r.y, s.z - r.z);
    // Between two unit directions the squared distance is 0 when they agree, 2 at a right angle
    // and 4 when they are opposite.
    m_afDistanceSum[player] += d.x * d.x + d.y * d.y + d.z * d.z;
    m_afComparedFrames[player] += 1.0f;
}

// Works out the value of the beat from the sums so far. It runs each frame while scoring is on,
// and the value that stands when the delay ends is the one graded.
void CInputDetection::vComparePlayerInputAndScore()
{
    int players = gradedPlayers();
    for (int p = 0; p < players; ++p) {
        float value = m_fRangeMiss;
        // With no compared frame there is no mean, and the value stays at the miss range.
        if (m_afComparedFrames[p] > 0.0f) {
            float mean = m_afDistanceSum[p] / m_afComparedFrames[p];
            if (mean < sGVar_fWiiMovementGreat)
                value = m_fRangeGreat;
            else if (mean < sGVar_fWiiMovementGood)
                value = m_fRangeGood;
            else if (mean < sGVar_fWiiMovementOK)
                value = m_fRangeOK;
            else
                value = m_fRangeMiss;
        }
        if (!sGVar_bWiiEnableRecording) {
            // Either match counts as great. The exact comparison works because the value was
            // copied from these same members.
            if (value == m_fRangeGreat || value == m_fRangeGood) {
                value = m_fRangeGreat;
            } else {
                // When the direction did not match, shaking the controller still earns something:
                // with the default limits a speed of 0.3 gives the good range and 0.01 the OK
                // range.
                float shake = gController[p].axes[eAxis_AccSpeed];
                if (shake >= sGVar_fWiiMovementTarnGood)
                    value = m_fRangeGood;
                else if (shake >= sGVar_fWiiMovementTarnOK)
                    value = m_fRangeOK;
                else
                    value = m_fRangeMiss;
            }
        }
        m_afBeatValue[p] = value;
    }
}

// Turns each player's beat value into a grade, counts it in the stored scores if there are any,
// and adds it to the measure's points.
void CInputDetection::vScoreBeatAfterCompare()
{
    int players = gradedPlayers();
    for (int p = 0; p < players; ++p) {
        float v = m_afBeatValue[p];
        CPersistData* data = gPersistentData[p];
        int grade;
        // Tested from the best range down, so a value that meets several ranges gets the highest
        // grade.
        if (v >= m_fRangeGreat) {
            grade = eScore_Great;
            if (data) data->vIncrementGreats();
        } else if (v >= m_fRangeGood) {
            grade = eScore_Good;
            if (data) data->vIncrementGood();
        } else if (v >= m_fRangeOK) {
            grade = eScore_OK;
            if (data) data->vIncrementOkay();
        } else {
            grade = eScore_Miss;
            if (data) data->vIncrementMiss();
        }
        m_anMeasurePoints[p] += grade;
        m_anLastGrade[p] = grade;
    }
}

// The mean is cut to a whole number: grades 3, 2 and 3 add up to 8, and 8 / 3 gives 2. Before the
// first graded measure, or for a bad player index, it is the lowest grade.
int CInputDetection::nGetScoreAverage(int player) const
{
    if (unsigned(player) >= unsigned(kPlayers) || m_nMeasuresScored <= 0)
        return kMinMeasureGrade;
    return clampInt(m_anMeasureGradeSum[player] / m_nMeasuresScored, kMinMeasureGrade, kMaxMeasureGrade);
}

// The order matters: take the move on the first beat, store the sample, compare it, work out the
// beat value, then grade. Comparing goes on while scoring is off; grading does not.
void CInputDetection::process(float dt)
{
    // A step that is not a time moves the move time and the grading delay
    // by nothing (as it moves the song time).
    if (!(dt >= 0.0f) || !std::isfinite(dt))
        dt = 0.0f;
    m_oMoveManager.process(dt);
    CMetronome* metronome = wg_poMetronome;
    if (!metronome || !metronome->m_bRunning)
        return;
    if (metronome->m_bBarReset) {
        // The song went back to the start of the bar being danced: what was
        // gathered in that bar and a beat still waiting for its grade are
        // dropped, and the measures that had already started are not graded
        // again when the music reaches them a second time.
        metronome->m_bBarReset = false;
        m_fCompareTimer = 0.0f;
        for (int p = 0; p < kPlayers; ++p)
            m_anMeasurePoints[p] = 0;
        // If measure 12 was the last to start, meeting its start again only clears the points,
        // while measure 13 is graded as usual.
        m_nReplayUpTo = m_nLastMeasureStart;
    }
    const bool onBeat = metronome->m_bOnBeat;
    // The move manager has been stepped above, so this is the move it holds on this frame. While
    // recording is enabled, nothing is set or compared.
    if (onBeat && metronome->m_nBeat == 0 && m_oMoveManager.m_nMoveIndex >= 0 && !sGVar_bWiiEnableRecording)
        SetInputMove(m_oMoveManager.m_poCurrentMove);
    CaptureRawData();
    if (!sGVar_bWiiEnableRecording)
        CompareDataLocal(dt);
    if (m_bScoringOn)
        vComparePlayerInputAndScore();

    // The overrides come after the comparison so that they replace its value; -1 and other
    // unlisted numbers leave it alone.
    const int32_t overrides[kPlayers] = {sGVar_nDebugScoreOverideP1, sGVar_nDebugScoreOverideP2};
    for (int p = 0; p < kPlayers; ++p) {
        switch (overrides[p]) {
        case 0: m_afBeatValue[p] = 0.0f; break;
        case 1: m_afBeatValue[p] = m_fRangeOK; break;
        case 2: m_afBeatValue[p] = m_fRangeGood; break;
        case 3: m_afBeatValue[p] = m_fRangeGreat; break;
        default: break;
        }
    }
    if (!m_bScoringOn)
        return;

    // Zero or less means that no beat is waiting for its grade. This runs before the measure step,
    // so a grade due on this frame still counts for the ending measure.
    if (m_fCompareTimer > 0.0f) {
        m_fCompareTimer -= dt;
        if (m_fCompareTimer <= 0.0f)
            vScoreBeatAfterCompare();
    }
    if (!onBeat)
        return;
    // A beat that comes before the previous one was graded (a beat shorter
    // than the compare delay) grades the previous one now rather than
    // dropping it.
    if (m_fCompareTimer > 0.0f) {
        m_fCompareTimer = 0.0f;
        vScoreBeatAfterCompare();
    }

    // The measure step.
    const int players = gradedPlayers();
    const bool measureStart = metronome->m_nBeat == 0;
    // A measure start met again after a rewind closes a measure already
    // graded: only its points are cleared.
    bool replayed = false;
    if (measureStart) {
        // The first measure start beyond the mark ends the replay and clears the mark.
        replayed = metronome->m_nMeasure <= m_nReplayUpTo;
        if (!replayed) {
            m_nReplayUpTo = -1;
            m_nLastMeasureStart = metronome->m_nMeasure;
        }
    }
    // Beats per measure less one, of the measure whose points these are
    // (a measure start has already taken the next measure's count); a
    // measure of one beat still divides by 1.
    int divisor = (measureStart && m_nMeasureBeats > 0 ? m_nMeasureBeats : metronome->m_nBeatsPerMeasure) - 1;
    if (divisor < 1)
        divisor = 1;
    // With four beats the divisor is 3, so both players need at least 9 points. This reads the
    // points before the loop below clears them.
    if (players == kPlayers && measureStart && !replayed) {
        int g0 = clampInt(m_anMeasurePoints[0] / divisor, kMinMeasureGrade, kMaxMeasureGrade);
        int g1 = clampInt(m_anMeasurePoints[1] / divisor, kMinMeasureGrade, kMaxMeasureGrade);
        if (g0 == kMaxMeasureGrade && g1 == kMaxMeasureGrade && wg_poDancer) {
            wg_poDancer->setHotStreak(0, true);
            wg_poDancer->setHotStreak(1, true);
        }
    }
    // The points gathered are those of the measure that has just ended: it
    // is that measure's move that was danced for them.
    const bool endedMeasureHadMove = measureStart && !replayed && measureHasMove(metronome->m_nMeasure - 1);
    bool graded = false;
    for (int p = 0; p < players; ++p) {
        if (measureStart) {
            if (endedMeasureHadMove) {
                // Whole-number division: 8 points in a measure of four beats give 8 / 3 = 2.
                int g = clampInt(m_anMeasurePoints[p] / divisor, kMinMeasureGrade, kMaxMeasureGrade);
                if (!m_bFirstMeasure && wg_poDancer)
                    wg_poDancer->vMeasureScoreEffect(g, p);
                m_anMeasureGradeSum[p] += g;
                graded = true;
            }
            // Cleared even when the measure had no move or was replayed, so its points never run
            // into the next one.
            m_anMeasurePoints[p] = 0;
        } else if (wg_poDancer) {
            // Within a measure the dancer shows the running total, not the grade of the last beat.
            wg_poDancer->vBeatScoreEffect(clampInt(m_anMeasurePoints[p], 0, kMaxBeatEffectPoints), p);
        }
    }
    // Kept for the next measure start, when the metronome already holds the new measure's count.
    if (measureStart)
        m_nMeasureBeats = metronome->m_nBeatsPerMeasure;
    if (graded) {
        if (wg_poDancer)
            m_bFirstMeasure = false;
        // Raised once per measure, not per player, because each player has a sum of their own.
        ++m_nMeasuresScored;
    }
    // Starts the delay for the beat that has just fallen, so its points arrive after the measure
    // step above. The grade of beat 0 therefore goes to the new measure.
    m_fCompareTimer = sGVarInputDetectionCompareDelay;
}
