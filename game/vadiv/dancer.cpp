// CDancer (see dancer.h).
#include "game/vadiv/dancer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/core/vartable.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/platform/gtfo.h"
#include "engine/script/event_command.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/dancer_companions.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_move_block.h"
#include "game/vadiv/vo_manager.h"
#include "sound/hsound.h"

// Turns the metronome and the chart into what the lead dancer does. On a measure's last beat,
// process asks the base class for the coming measure's record and starts its body animation, face,
// voice line and script event, then lets the base advance and pose the figure. Scores arrive
// separately: a beat report is held in m_nLastBeatScore until the measure report moves it into the
// ring, so the beat must be reported first. The score effects run from the same process call and
// are used without a null test, and setup has to prepare the models before frames run.
CDancer* wg_poDancer = nullptr;
const char* const kDancerStarModel = "fx\\starspin\\starspin.dfm";
int sGVar_nScoreMeasuresToRecord = 10;
int sGVar_nNumberOfGreatsForHotStreak = 3;

int32_t CDancer::fileVersion = 1;
// Only the address of the base's entry is taken here. That entry is a static of another source
// file and may be constructed after this one, so its properties are not copied until initClass
// runs.
CEntityClassType CDancer::registryEntry("CDancer", &CDancer::CreateFunc, &CDancer::fileVersion, 1,
                                        &CDancerBase::registryEntry, sizeof(CDancer), nullptr);

namespace {

// A new song's history entries: the middle of the 0..9 beat scores.
const int32_t kScoreHistoryStart = 5;
// The lower bound keeps the ring size above zero, since the size is the divisor in nGetScoreAve
// and the modulus in vMeasureScoreEffect.
const int kMinScoreHistory = 2;
// The lines a coaching key names when the tutorial option is on.
const char kCoachPattern[] = "*coach*";
// The star model's animations.
const char kStarSpinAnimation[] = "starspin";
const char kStarAnimation[] = "starsanim";
const char kStarBonePlayer1[] = "D_P1";
const char kStarBonePlayer2[] = "D_P2";
// The sound a player's new hot streak plays.
const char kHotStreakEvent[] = "Play_HotStreak";
// Longest script event call text.
const int kEventTextSize = 160;

// The dialog databases of the lead dancers who speak.
struct SDancerLines {
    int dancer;
    const char* encouragement;
    const char* coaching;
};
// A lead without a row here gets no databases: setupDancerDBs logs its number and returns.
const SDancerLines kDancerLines[] = {
    {eDancer_Lupa, "Encouragement_Lupa", "Coaching_Lupa"},
    {eDancer_Rafto, "Encouragement_Rafto", "Coaching_Rafto"},
    {eDancer_Zwenk, "Encouragement_Zwenk", "Coaching_Zwenk"},
    {eDancer_Nubi, "Encouragement_Nubi", "Coaching_Nubi"},
    {eDancer_Brask, "Encouragement_Brask", "Coaching_Brask"},
    {eDancer_Selira, "Encouragement_Selira", "Coaching_Selira"},
    {eDancer_Temmo, "Encouragement_Temmo", "Coaching_Temmo"},
};

// Frame: object, score, player.
void CDancer_vBeatScoreEffect_proxy(void* frame)
{
    // Arguments lie 4 bytes apart after the object at offset 0. These offsets must agree with the
    // signature text that initClass exports.
    if (CDancer* d = veskoFrameObjectOrReport<CDancer>(frame, 0, "CDancer", "vBeatScoreEffect"))
        d->vBeatScoreEffect(veskoFrameInt(frame, 4), veskoFrameInt(frame, 8));
}

void CDancer_vMeasureScoreEffect_proxy(void* frame)
{
    if (CDancer* d = veskoFrameObjectOrReport<CDancer>(frame, 0, "CDancer", "vMeasureScoreEffect"))
        d->vMeasureScoreEffect(veskoFrameInt(frame, 4), veskoFrameInt(frame, 8));
}

// Also strips line ends, which the skip over leading blanks in vRunEventFromSongBlock does not.
bool isTrailingJunk(char c)
{
    return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

void ScoreTypes::initClass()
{
    VeskoVirtualMachine::exportEnum("eScore");
    VeskoVirtualMachine::exportEnumValue("eScore", "eScore_Miss", eScore_Miss);
    VeskoVirtualMachine::exportEnumValue("eScore", "eScore_OK", eScore_OK);
    VeskoVirtualMachine::exportEnumValue("eScore", "eScore_Good", eScore_Good);
    VeskoVirtualMachine::exportEnumValue("eScore", "eScore_Great", eScore_Great);
    VeskoVirtualMachine::exportEnumValue("eScore", "eTotalScoreTypes", eTotalScoreTypes);
}

CEntity* CDancer::CreateFunc()
{
    // A failed allocation of the dancer itself gives null instead of an exception.
    return new (std::nothrow) CDancer;
}

void CDancer::initClass(CEntityClassTypeRegistry* registry)
{
    // Without a registry just the registration is skipped; the properties, script exports and
    // tweakables are still set up.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    registryEntry.add(CEntityProperty::eDataType_Int, "Main dancer number", "eDancerNumber",
                      ENTITY_MEMBER_OFFSET(CDancer, eDancerNumber), true, sizeof(int32_t));
    VeskoVirtualMachine::exportClass("CDancer", "CDancerBase", -1);
    VeskoVirtualMachine::exportNativeFunction("CDancer", "void vBeatScoreEffect(int eMeasureScore, int nPlayer)",
                                              CDancer_vBeatScoreEffect_proxy);
    VeskoVirtualMachine::exportNativeFunction("CDancer", "void vMeasureScoreEffect(int eMeasureScore, int nPlayer)",
                                              CDancer_vMeasureScoreEffect_proxy);
    if (gGVars) {
        // The bounds match the clamp in vResetScoreHistory. A new value does not resize a ring in
        // use: it is picked up at the next reset, which the constructor and setup perform.
        gGVars->insertPersistentInt("Dancers", "Score Measures to record", &sGVar_nScoreMeasuresToRecord,
                                    kMinScoreHistory, kMaxScoreHistory, 1);
        // nGetNumForHotStreak reads the variable directly, so a change here counts from the next
        // call.
        gGVars->insertPersistentInt("Dancers", "Number Of Greats for HotStreak", &sGVar_nNumberOfGreatsForHotStreak,
                                    1, 255, 1);
    }
}

CDancer::CDancer()
    : eDancerNumber(0), m_nLastBeatScore(-1), m_nLocalPlayerIndex(0), m_nScoreHistorySum(0),
      m_nScoreHistoryIndex(0), m_nScoreHistorySize(kMinScoreHistory), m_bEncourageDBLoaded(false),
      m_bCoachingDBLoaded(false), m_fBaseHeight(0.0f), m_poScoreVfx(nullptr)
{
    m_oStarModel.setModelName(kDancerStarModel);
    m_abHotStreak[0] = m_abHotStreak[1] = false;
    vResetScoreHistory();
    m_poScoreVfx = new (std::nothrow) CVadivScoreVfx(this);
    if (!m_poScoreVfx)
        GTFO("CDancer::CDancer - Out of memory allocating the score effects");
}

CDancer::~CDancer()
{
    // Runs while the star model and the base part are still alive, because members and bases are
    // destroyed after this body. The effects are released before they are deleted.
    if (m_poScoreVfx) {
        m_poScoreVfx->release();
        delete m_poScoreVfx;
        m_poScoreVfx = nullptr;
    }
    // Nothing may reach a lead dancer that is gone.
    if (wg_poDancer == this)
        wg_poDancer = nullptr;
}

void CDancer::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CDancerBase::createNetworkEntity(mode, templateEntity);
}

void CDancer::onEnabled(bool enabled)
{
    // The last dancer enabled takes the global. Disabling leaves it in place; the destructor is
    // what clears it.
    CDancerBase::onEnabled(enabled);
    if (enabled)
        wg_poDancer = this;
}

void CDancer::vResetScoreHistory()
{
    // The size is copied into m_nScoreHistorySize, so the ring keeps one length until the next
    // reset. A tweak value of 50 becomes 20, and 0 becomes 2.
    int size = sGVar_nScoreMeasuresToRecord;
    // The ring has room for kMaxScoreHistory whatever the tweak file says.
    if (size > kMaxScoreHistory)
        size = kMaxScoreHistory;
    if (size < kMinScoreHistory)
        size = kMinScoreHistory;
    m_nScoreHistorySize = size;
    m_nScoreHistorySum = 0;
    for (int i = 0; i < kMaxScoreHistory; ++i)
        m_anScoreHistory[i] = i < size ? kScoreHistoryStart : 0;
    // Must equal the total of the entries in use, because later updates add just the difference.
    // With size 10 the sum is 50 and the average 5.
    m_nScoreHistorySum = kScoreHistoryStart * size;
    m_nScoreHistoryIndex = 0;
}

bool CDancer::setup(String& error, CStrList& warnings)
{
    // The dancer the player chose replaces the level's.
    if (gSessionData && gSessionData->m_aszDancerFile[0][0])
        charInfoFilename = gSessionData->m_aszDancerFile[0];
    // The chosen file has to be in charInfoFilename by now, as the base set-up picks the character
    // variant and model from it.
    if (!CDancerBase::setup(error, warnings))
        return false;
    m_nLastBeatScore = -1;
    m_poScoreVfx->setup(error, warnings);
    m_abHotStreak[0] = m_abHotStreak[1] = false;
    vResetScoreHistory();
    if (!m_oStarModel.cache(error, warnings, true))
        return false;
    if (!m_oStarModel.setup(this, error, warnings))
        return false;
    // Sampled once, after the base set-up has prepared the model. process moves the head but does
    // not refresh this value.
    m_vecHeadBonePos = m_oModelInstance.vecBone_GetPos(kDancerHeadBone);
    m_fBaseHeight = pos.y;
    // A database that fails to load does not fail the set-up; its flag stays false.
    setupDancerDBs(error, warnings);
    return true;
}

void CDancer::setupDancerDBs(String& error, CStrList& warnings)
{
    (void)warnings;
    // Without session data the lead counts as eDancer_None.
    const int lead = gSessionData ? int(gSessionData->m_aeDancer[0]) : int(eDancer_None);
    const SDancerLines* lines = nullptr;
    for (const SDancerLines& entry : kDancerLines)
        if (entry.dancer == lead)
            lines = &entry;
    if (!lines) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "%d CDancer::setup(): unknown case, could be bad\n", lead);
        return;
    }
    // A loaded database is kept, while one that failed is tried again at the next call.
    if (!m_bEncourageDBLoaded)
        m_bEncourageDBLoaded = m_oEncourageDB.load(lines->encouragement, error);
    if (!m_bCoachingDBLoaded)
        m_bCoachingDBLoaded = m_oCoachingDB.load(lines->coaching, error);
}

void CDancer::process(float dt)
{
    // Latches: once a loaded chart has been seen, nothing in process sets it back.
    if (!m_bInitialised && wg_poSongMoveBlock && wg_poSongMoveBlock->m_bLoaded)
        m_bInitialised = true;
    m_poScoreVfx->process(dt);
    const CMetronome* metronome = wg_poMetronome;
    // Beats count from 0, so with 4 beats per measure this is beat 3. During measure 7 the calls
    // below therefore read record 8, as the base looks one measure ahead.
    if (metronome && metronome->m_bOnBeat && metronome->m_nBeat == metronome->m_nBeatsPerMeasure - 1) {
        vSetAnimFromSongBlock();
        vSetFacialAnimFromSongBlock();
        vSayVOFromSongBlock();
        vRunEventFromSongBlock();
    }
    // Comes after the switch so that a newly started animation is advanced and posed in the same
    // frame. It also picks up the chart's table, so before its first run with a chart the calls
    // above find no record.
    CDancerBase::process(dt);
    if (m_oStarModel.getModelPtr()) {
        m_oStarModel.advance(dt);
        m_oStarModel.poseToAnimation();
    }
}

CDialogDatabase* CDancer::poChooseVODatabase(const char* key)
{
    if (!key || !key[0])
        return nullptr;
    // A coaching key with the tutorial off is looked up among the
    // encouragement lines.
    const bool tutorial = gPersistentData[0] && gPersistentData[0]->bGetTutorialEnabled();
    // A coaching key also falls back to the encouragement lines while the coaching database is not
    // loaded.
    if (simplePatternMatch(kCoachPattern, key, false) && tutorial && m_bCoachingDBLoaded)
        return &m_oCoachingDB;
    return m_bEncourageDBLoaded ? &m_oEncourageDB : nullptr;
}

void CDancer::vSayVOFromSongBlock()
{
    const char* key = szGetVOCallFromSongBlock();
    if (!key || !key[0])
        return;
    // The level script names the lead (preSetup) only after the dancers were
    // set up: lines the session's lead did not have then are loaded now.
    if ((!m_bEncourageDBLoaded || !m_bCoachingDBLoaded) && gSessionData &&
        gSessionData->m_aeDancer[0] != eDancer_None) {
        // The messages are dropped here. A failed load is repeated at the next measure that has a
        // line.
        FastString error;
        CStrList warnings;
        setupDancerDBs(error, warnings);
    }
    CDialogDatabase* database = poChooseVODatabase(key);
    if (database && wg_poVadivVOManager)
        wg_poVadivVOManager->Say(database, key, eVOPriority_Normal, eVOSpeaker(0), eVOType_Dialog, nullptr);
}

void CDancer::vRunEventFromSongBlock()
{
    const char* name = szGetEventCallFromSongBlock();
    if (!name || !name[0])
        return;
    // A chart may write "Event;" or leave blanks: the call is the bare name.
    while (*name == ' ' || *name == '\t')
        ++name;
    int length = int(std::strlen(name));
    while (length > 0 && isTrailingJunk(name[length - 1]))
        --length;
    // A text of nothing but blanks or semicolons ends here, so no call with an empty name is
    // built.
    if (length == 0)
        return;
    char text[kEventTextSize];
    // The precision argument cuts the trailing characters without touching the chart's text: "
    // Foo; " gives "void Foo()". The buffer has room for a name of 152 characters beside "void ",
    // "()" and the closing zero.
    std::snprintf(text, sizeof text, "void %.*s()", length, name);
    CEventCommand command(text, 0);
    command.setData(text);
    FastString error;
    // A call that fails is logged and the dance goes on.
    if (!command.executeCommand(&error))
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CDancer::process: %s\n", (const char*)error);
}

// ---- Scores ---------------------------------------------------------------------------

void CDancer::vBeatScoreEffect(int beatScore, int)
{
    // The player is ignored and a later report overwrites an earlier one, so the ring receives the
    // last beat score before the measure report, whoever earned it.
    m_nLastBeatScore = beatScore;
}

void CDancer::vMeasureScoreEffect(int measureScore, int player)
{
    const int size = m_nScoreHistorySize;
    int& index = m_nScoreHistoryIndex;
    // Swaps the oldest entry for the new one without adding up the ring. With a sum of 50, an old
    // entry of 5 and a beat score of 9 the sum becomes 54. The stored value is the last beat
    // score; measureScore goes to the effects alone.
    m_nScoreHistorySum += m_nLastBeatScore - m_anScoreHistory[index];
    m_anScoreHistory[index] = m_nLastBeatScore;
    // Wraps at the size in use, not at the array's length: with size 10, index 9 is followed by 0.
    index = (index + 1) % size;
    const CVector point = pos + rotation.xformB2I(pos);
    m_poScoreVfx->vStartVfx(measureScore, point, player);
    // Marks that no beat has been reported since this measure.
    m_nLastBeatScore = -1;
}

int CDancer::nGetScoreAve() const
{
    // The fraction is dropped: 54 over 10 gives 5.
    return m_nScoreHistorySum / m_nScoreHistorySize;
}

void CDancer::setHotStreak(int player, bool on)
{
    if (player != 0 && player != 1)
        return;
    // Tests the old flag, so the assignment must stay below it. Repeating "on" or turning the
    // streak off makes no sound.
    if (on && !m_abHotStreak[player])
        soundEventGlobal(kHotStreakEvent);
    m_abHotStreak[player] = on;
}

bool CDancer::bHotStreakOn(int player) const
{
    // Any index other than 0 reads the second player's flag, whereas setHotStreak ignores indices
    // outside 0 and 1.
    return player == 0 ? m_abHotStreak[0] : m_abHotStreak[1];
}

int CDancer::nGetNumForHotStreak() const
{
    return sGVar_nNumberOfGreatsForHotStreak;
}

void CDancer::vEnableHotStreakVfx(bool enable)
{
    m_poScoreVfx->vEnableHotStreakVfx(enable);
}

// ---- The star model -------------------------------------------------------------------

void CDancer::startStarAnim(float speed)
{
    // A spin already playing on channel 0 takes precedence; the star animation is then not
    // started.
    if (!m_oStarModel.bAnimation_PlayingByName(kStarSpinAnimation, 0))
        m_oStarModel.bAnimation_PlayByName(kStarAnimation, 0, false, 0.0f, 0.0f, true, speed, kDancerPlayOnce);
}

bool CDancer::isScoreAnimComplete() const
{
    // Index 0 stands for "no animation" on a channel.
    if (m_oStarModel.nAnimation_GetAnimationIndexCurrent(0) <= 0)
        return true;
    return m_oStarModel.bAnimation_Complete(0, false);
}

CVector CDancer::getBonePos(int player)
{
    return m_oStarModel.vecBone_GetPos(player == 0 ? kStarBonePlayer1 : kStarBonePlayer2);
}

bool CDancer::bGetCompanionHeadPos(int side, CVector* out) const
{
    if (!gSessionData || side < 0 || side > 1 || !gSessionData->m_apoSideDancer[side])
        return false;
    // out may be null when the caller just wants to know whether a companion stands on that side.
    // When the result is false, out is left untouched.
    if (out)
        *out = gSessionData->m_apoSideDancer[side]->m_vecHeadBonePos;
    return true;
}
