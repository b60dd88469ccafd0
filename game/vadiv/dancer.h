// CDancer: the lead dancer, placed once in every song level. It dances each
// measure of the chart (switching to the next measure's move on the last
// beat of the current one), speaks the chart's encouragement and coaching
// lines, runs the chart's script events and flies a star per graded
// measure to the HUD through its score effects (CVadivScoreVfx, owned).
//
// Move detection reports every beat's and measure's score here: the dancer
// keeps a ring of recent measure scores (at most kMaxScoreHistory, whatever
// the tweakable asks) whose average the crowd reacts to, and each player's
// hot-streak flag for the props, the floor and the effects. Turning a
// player's streak on plays "Play_HotStreak" once.
//
// wg_poDancer points at the lead dancer once it is enabled and is cleared
// when that dancer goes. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/textdb.h"
#include "game/vadiv/dancer_base.h"
#include "game/vadiv/score_vfx.h"

// Measures of score history the ring can hold.
constexpr int kMaxScoreHistory = 20;
// The star model whose bones the stars start from.
extern const char* const kDancerStarModel;  // "fx\starspin\starspin.dfm"

// Tweakables of the group "Dancers".
extern int sGVar_nScoreMeasuresToRecord;    // "Score Measures to record"
extern int sGVar_nNumberOfGreatsForHotStreak;  // "Number Of Greats for HotStreak"

// Exports the script enumeration "eScore" (the measure scores).
class ScoreTypes {
public:
    static void initClass();
};

class CDancer : public CDancerBase, public IScoreVfxDancer {
public:
    static const int kPlayers = 2;

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    // Registers "CDancer" with "Main dancer number", its tweakables and its
    // two script methods.
    static void initClass(CEntityClassTypeRegistry* registry);

    CDancer();
    ~CDancer() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    // Enabled: becomes wg_poDancer.
    void onEnabled(bool enabled) override;
    // The session's lead dancer file (when one is chosen), the base's
    // set-up, the score effects, the history, the star model and the
    // dialog databases.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    int getLocalPlayerIndex() const override { return m_nLocalPlayerIndex; }
    void setLocalPlayerIndex(int index) override { m_nLocalPlayerIndex = index; }

    // Move detection's reports.
    void vBeatScoreEffect(int beatScore, int player);
    void vMeasureScoreEffect(int measureScore, int player);

    // Hot streaks (IScoreVfxDancer).
    void setHotStreak(int player, bool on) override;
    bool bHotStreakOn(int player) const override;
    int nGetNumForHotStreak() const override;
    void vEnableHotStreakVfx(bool enable);
    // Sum of the history over its size (integer division).
    int nGetScoreAve() const;

    // The star model and the dancer's place (IScoreVfxDancer).
    void startStarAnim(float speed) override;
    bool isScoreAnimComplete() const override;
    CVector getBonePos(int player) override;
    CVector vecGetPos() const override { return pos; }
    const CMatrix& matGetOrient() const override { return rotation; }
    CVector vecGetHeadBonePos() const override { return m_vecHeadBonePos; }
    float fGetBaseHeight() const override { return m_fBaseHeight; }
    bool bGetCompanionHeadPos(int side, CVector* out) const override;
    void scoreBloomOn() override { CDancerBase::scoreBloomOn(); }

    // Loads the encouragement and coaching lines of the session's lead.
    void setupDancerDBs(String& error, CStrList& warnings);
    // The history ring to its start: size entries of 5.
    void vResetScoreHistory();

    // The database a voice-over key is said from: the coaching lines for a
    // key matching "*coach*" while player 1's tutorial option is on, else
    // the encouragement lines; null when that database is not loaded.
    CDialogDatabase* poChooseVODatabase(const char* key);
    // The next measure's voice-over line and script event (the measure
    // switch runs them; shown for tests).
    void vSayVOFromSongBlock();
    void vRunEventFromSongBlock();

    // ---- Data, after CDancerBase's.
    int32_t eDancerNumber;
    int32_t m_nLastBeatScore;
    int32_t m_nLocalPlayerIndex;
    CGameDefModelInstance m_oStarModel;
    int32_t m_anScoreHistory[kMaxScoreHistory];
    int32_t m_nScoreHistorySum;
    int32_t m_nScoreHistoryIndex;
    int32_t m_nScoreHistorySize;
    bool m_abHotStreak[kPlayers];
    bool m_bEncourageDBLoaded;
    bool m_bCoachingDBLoaded;
    float m_fBaseHeight;
    CVadivScoreVfx* m_poScoreVfx;
    CDialogDatabase m_oEncourageDB;
    CDialogDatabase m_oCoachingDB;
};

extern CDancer* wg_poDancer;
