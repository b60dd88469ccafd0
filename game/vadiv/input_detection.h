// CInputDetection: grades the players' dancing. Every song level holds one;
// wg_poInputDetection points at it.
//
// Each frame it reads each player's Wii Remote acceleration change (players
// 0 and 1 read controller records 0 and 1), and during a window around every
// beat (from 80 % of a beat before it to 20 % after) compares the direction
// of that motion with the direction in the current recording, played back
// at the song's tempo. A fixed delay after each beat it turns the mean
// squared direction distance, or failing that the remote's shake strength,
// into a grade (Miss 0, OK 1, Good 2, Great 3), counts it in the player's
// progress data and adds the grade to the player's points of the measure;
// at the start of each measure those points become the measure grade (1 to
// 3) handed to the lead dancer. A beat still waiting for its grade when the
// next beat comes is graded then. A rewind of the song to the start of the
// bar being danced (the metronome's bar reset) drops that bar's points, and
// measures already graded are not graded again when the music replays
// them. It drives the move recordings manager that it contains. Main
// thread only.
#pragma once

#include "engine/entity/actor.h"
#include "game/vadiv/input_move.h"

class CVector;

// Grades of a beat.
enum eScore {
    eScore_Miss = 0,
    eScore_OK = 1,
    eScore_Good = 2,
    eScore_Great = 3,
    eTotalScoreTypes = 4,
};

// Tweakable variables of the grading (registered by initClass; the value
// held at registration is the default).
extern float sGVarInputDetectionCompareDelay;  // seconds from a beat to its grading
extern int32_t sGVar_nPointsGreat;
extern int32_t sGVar_nPointsGood;
extern int32_t sGVar_nPointsOK;
extern int32_t sGVar_nPointsMiss;
extern int32_t sGVar_nPerfectPointsGreat;
extern float sGVar_fComboBonus;
extern int32_t sGVar_nDebugScoreOverideP1;     // -1 off, 0..3 forces the beat value
extern int32_t sGVar_nDebugScoreOverideP2;
extern float sGVar_fScoreRangeGreat;
extern float sGVar_fScoreRangeGood;
extern float sGVar_fScoreRangeOK;
extern float sGVar_fScoreRangeMiss;
extern float sGVar_fWiiMovementGreat;          // direction test thresholds
extern float sGVar_fWiiMovementGood;
extern float sGVar_fWiiMovementOK;
extern float sGVar_fWiiMovementTarnGreat;
extern float sGVar_fWiiMovementTarnGood;       // shake test thresholds
extern float sGVar_fWiiMovementTarnOK;
extern bool sGVar_bWiiEnableRecording;
extern bool sGVar_bWiiGraphInput;
extern int32_t sGVar_nWiiGraphTransparency;

class CInputDetection : public CActor {
public:
    static const int kPlayers = 2;
    static const int kHistoryPlayers = 4;
    static const int kHistoryLength = 1380;

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    // Registers "CInputDetection" (no properties of its own), exports it to
    // scripts and registers the tweakables.
    static void initClass(CEntityClassTypeRegistry* registry);
    // The tweakables: the compare delay in "InputDetection", the rest in
    // group (the developer recording and graph ones in "InputDetection").
    static void vSetUpTweakValuesGVar_InputDetection(const char* group);

    CInputDetection();
    ~CInputDetection() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;

    // Every field to 0, history index 0, no recording (m_nRefBeats -1).
    void vResetValues();
    // The four scoring ranges from a recording's difficulty (clamped 0..1).
    void vSetScoringRangeOnDifficulty(float difficulty);
    // Makes a recording (or none) the one being compared.
    void SetInputMove(const SInputMove* move);
    // Raises "void vEvent_Scoring(bool)" in the level script.
    void vScript_ScoringOnEvent(bool on);

    void CaptureRawData();
    void CompareDataLocal(float dt);
    void CheckCompareWindow();
    void CompareDataPlayer(int player, const CVector& sample, const CVector& reference);
    void vComparePlayerInputAndScore();
    void vScoreBeatAfterCompare();
    void DrawWiiInputGraph() {}
    void vDebugRender() {}

    // The average measure grade of a player (0 or 1) so far, 1..3; 1 when
    // nothing was graded or the player is out of range.
    int nGetScoreAverage(int player) const;

    float m_afBeatValue[kPlayers];
    int32_t m_anMeasurePoints[kPlayers];
    int32_t m_anMeasureGradeSum[kPlayers];
    int32_t m_nMeasuresScored;
    float m_fCompareTimer;
    bool m_bScoringOn;
    float m_fRangeGreat, m_fRangeGood, m_fRangeOK, m_fRangeMiss;
    bool m_bFirstMeasure;
    InputData m_aaHistory[kHistoryPlayers][kHistoryLength];
    int32_t m_nHistoryIndex;
    const InputData* m_poRefFrames;
    int32_t m_nRefFrames;
    float m_fRefTime, m_fRefBPM;
    int32_t m_nRefBeats;
    const bool* m_pabRefScoreOnBeat;
    int32_t m_nRefBeat;
    float m_afDistanceSum[kPlayers];
    float m_afComparedFrames[kPlayers];
    float m_afStillFrames[kPlayers];
    bool m_bWasInWindow, m_bInWindow;
    float m_fMoveTime;
    bool m_bMoveActive;
    CInputMoveManager m_oMoveManager;
    // The grade each player got for the last graded beat (-1 before any).
    int32_t m_anLastGrade[kPlayers];
    // The measure whose start was stepped last (-1 none), and after a rewind
    // of the song the last measure whose start is not stepped again (-1
    // none).
    int32_t m_nLastMeasureStart;
    int32_t m_nReplayUpTo;
    // Beats of the measure being danced, as the metronome counted them when
    // it began (0 before the first measure start): its points are graded
    // on them, whatever the length of the measure that follows.
    int32_t m_nMeasureBeats;
};

extern CInputDetection* wg_poInputDetection;
