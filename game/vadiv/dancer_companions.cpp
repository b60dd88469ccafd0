// The lead dancer's companions (see dancer_companions.h).
#include "game/vadiv/dancer_companions.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/strlist.h"
#include "engine/core/vartable.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/crowd_manager.h"
#include "game/vadiv/dancer.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_move_block.h"

// Switches companion figures to the song chart's next measure near the end of the current one, and
// lets crowd figures react to the lead's score. In each process call a figure polls the global
// metronome or its own timers, starts an animation when its moment comes, and only then calls
// CDancerBase::process, so the new move is advanced and posed in the same frame. Trail, bloom and
// crowd figures hold back their first-frame work until the chart has loaded. Backup dancers share
// the session data: set-up draws a file slot and enters the figure as a side dancer, and the
// destructor removes it.
float sGVar_fBackgroundDelayAmount = 0.0f;

int32_t CDancerBackup::fileVersion = 1;
CEntityClassType CDancerBackup::registryEntry("CDancerBackup", &CDancerBackup::CreateFunc,
                                              &CDancerBackup::fileVersion, 1, &CDancerBase::registryEntry,
                                              sizeof(CDancerBackup), nullptr);
int32_t CDancerLeadingTrail::fileVersion = 1;
CEntityClassType CDancerLeadingTrail::registryEntry("CDancerLeadingTrail", &CDancerLeadingTrail::CreateFunc,
                                                    &CDancerLeadingTrail::fileVersion, 1,
                                                    &CDancerBase::registryEntry, sizeof(CDancerLeadingTrail),
                                                    nullptr);
int32_t CDancerBloom::fileVersion = 1;
CEntityClassType CDancerBloom::registryEntry("CDancerBloom", &CDancerBloom::CreateFunc, &CDancerBloom::fileVersion,
                                             1, &CDancerBase::registryEntry, sizeof(CDancerBloom), nullptr);
int32_t CDancerCrowd::fileVersion = 1;
CEntityClassType CDancerCrowd::registryEntry("CDancerCrowd", &CDancerCrowd::CreateFunc, &CDancerCrowd::fileVersion,
                                             1, &CDancerBase::registryEntry, sizeof(CDancerCrowd), nullptr);

namespace {

// A backup dancer's head, where the stars pass, is a little above its bone.
const float kBackupHeadRaise = 1.1f;
// A trail or bloom copy is put exactly at the copied dancer's place, so their surfaces can
// coincide; the two biases differ from each other so that a trail and a bloom of one dancer do not
// share a depth either.
const float kTrailDepthBias = 0.001f;
const float kBloomDepthBias = 0.0005f;
const float kTrailLeadAmount = 0.075f;
const float kTrailAlpha = 0.3f;
// The chart's model file entry a trail takes.
const int kTrailChartModel = 1;
const char kCrowdIdleAnimation[] = "FE_90bpm_Idle_A1";
// Cheering starts 0.1 to 0.8 s after the call; reactions come every 2 to 3 s.
const float kCheerDelayMinimum = 0.1f;
const float kCheerDelayRange = 0.7f;
// The random part added to this is randomUnit() itself, which gives the spread of one second.
const float kReactionMinimum = 2.0f;
// Score averages of the three reactions.
const int kJeerMaximum = 2;
const int kIndifMaximum = 6;
const int kCheerMaximum = 9;

// The metronome's beat, or false without one.
bool onBeat(int fromEnd)
{
    const CMetronome* m = wg_poMetronome;
    return m && m->m_bOnBeat && m->m_nBeat == m->m_nBeatsPerMeasure - fromEnd;
}

bool inBeat(int fromEnd)
{
    const CMetronome* m = wg_poMetronome;
    return m && m->m_nBeat == m->m_nBeatsPerMeasure - fromEnd;
}

// The callers test inBeat first, which already fails without a metronome, so the 0 given here
// never triggers a switch by itself.
float beatPhase()
{
    return wg_poMetronome ? wg_poMetronome->m_fBeatPhase : 0.0f;
}

// The chart actor can exist before its data does, so both are tested; figures poll this each frame
// until it holds.
bool chartLoaded()
{
    return wg_poSongMoveBlock && wg_poSongMoveBlock->m_bLoaded;
}

// The dancer a handle names, when it is one.
CDancerBase* dancerOf(const CEntityHandle<CActor>& handle)
{
    CActor* actor = handle.ptr();
    if (!actor)
        return nullptr;
    CEntity* entity = CEntity::cast(actor, CDancerBase::registryEntry.nameHash);
    return entity ? static_cast<CDancerBase*>(entity) : nullptr;
}

// The level's lead: the first hero, when it is a dancer.
CDancerBase* leadDancer()
{
    if (gHeroCount <= 0 || !gHeroList[0])
        return nullptr;
    CEntity* entity =
        CEntity::cast(gHeroList[0], CDancerBase::registryEntry.nameHash);
    return entity ? static_cast<CDancerBase*>(entity) : nullptr;
}

// Takes the place of another dancer.
void followDancer(CDancerBase& follower, const CEntityHandle<CActor>& handle)
{
    if (CDancerBase* dancer = dancerOf(handle))
        follower.setPosEulerAngles(&dancer->pos, &dancer->orient);
}

}  // namespace

void registerDancerCompanionClasses(CEntityClassTypeRegistry* registry)
{
    CDancerBackup::initClass(registry);
    CDancerLeadingTrail::initClass(registry);
    CDancerBloom::initClass(registry);
    CDancerCrowd::initClass(registry);
}

// ---- Backup dancers --------------------------------------------------------------------

CEntity* CDancerBackup::CreateFunc()
{
    return new (std::nothrow) CDancerBackup;
}

void CDancerBackup::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    // The inherited properties are taken over from CDancerBase's entry, so that class has to be
    // initialised before this one.
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass("CDancerBackup", "CDancerBase", -1);
    if (gGVars)
        gGVars->insertFloat("Dancers", "Background Delay Amount", &sGVar_fBackgroundDelayAmount, 0.0f, 0.9f, 0.05f,
                            EUnitDimension(0));
}

CDancerBackup::CDancerBackup() : m_bSwitched(false), m_fSwitchDelay(0.0f) {}

CDancerBackup::~CDancerBackup()
{
    // The stars must not fly over a dancer that is gone.
    if (gSessionData)
        for (CDancerBackup*& side : gSessionData->m_apoSideDancer)
            if (side == this)
                side = nullptr;
}

void CDancerBackup::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CDancerBase::createNetworkEntity(mode, templateEntity);
}

bool CDancerBackup::setup(String& error, CStrList& warnings)
{
    // The file name must be replaced before the base's set-up, which builds the model from it.
    // Figures receive the session's files in the order their set-ups run: the first takes slot 0
    // if the counter starts there, the next slot 1, up to kStageDancers - 1.
    if (sGVar_bRandomizeBackupDancers && gSessionData) {
        const int slot = gSessionData->m_nNextDancerSlot;
        if (slot < 0 || slot >= kStageDancers) {
            REDTEXT(DEBUG_CHANNEL_GENERAL, "%d CDancerBackup::setup(): index out of range\n", slot);
            return false;
        }
        charInfoFilename = gSessionData->m_aszDancerFile[slot];
        gSessionData->m_nNextDancerSlot = slot + 1;
    }
    if (!CDancerBase::setup(error, warnings))
        return false;
    // The side is worked out only here, from the positions at this moment, so the lead must
    // already be the first hero and both must stand in their places. Without a lead the figure
    // still dances but enters no side slot.
    vTakeSideSlot(leadDancer());
    m_fSwitchDelay = sGVar_fBackgroundDelayAmount;
    // Needs the model that the base's set-up has just built.
    m_vecHeadBonePos = m_oModelInstance.vecBone_GetPos(kDancerHeadBone);
    m_vecHeadBonePos.y += kBackupHeadRaise;
    return true;
}

int CDancerBackup::vTakeSideSlot(const CDancerBase* lead)
{
    if (!lead || !gSessionData)
        return -1;
    // Turns the lead's own x axis into world space, so the sides follow the way the lead faces.
    // With the lead at the origin and its axis along world x, a figure at x = -2 gives a dot
    // product of 2 and takes entry 1; one at x = 2 gives -2 and takes entry 0. A product of
    // exactly 0 also goes to entry 0, and a later figure on the same side replaces the earlier
    // one.
    const CVector across = lead->rotation.xformB2I(CVector(1.0f, 0.0f, 0.0f));
    const CVector toLead = lead->pos - pos;
    const int side = toLead.x * across.x + toLead.y * across.y + toLead.z * across.z > 0.0f ? 1 : 0;
    gSessionData->m_apoSideDancer[side] = this;
    return side;
}

void CDancerBackup::process(float dt)
{
    // The latch is cleared before the test below, so a delay of 0 switches in the very frame the
    // last beat starts. With a delay of 0.3 the switch comes in the first frame whose phase is 0.3
    // or more, and the latch then blocks further switches until the next measure's last beat.
    if (onBeat(1))
        m_bSwitched = false;
    if (!m_bSwitched && inBeat(1) && beatPhase() >= m_fSwitchDelay) {
        // The tweakable is read again only after a switch, so a change made during play takes
        // effect one measure later and cannot move a switch that is still pending.
        m_fSwitchDelay = sGVar_fBackgroundDelayAmount;
        m_bSwitched = true;
        vSetAnimFromSongBlock();
        vSetFacialAnimFromSongBlock();
    }
    CDancerBase::process(dt);
}

// ---- Leading trail ---------------------------------------------------------------------

CEntity* CDancerLeadingTrail::CreateFunc()
{
    return new (std::nothrow) CDancerLeadingTrail;
}

void CDancerLeadingTrail::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    typedef CDancerLeadingTrail C;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    // The data type, offset and size given here must match the member's declaration; changing a
    // field's type means changing its line here too.
    registryEntry.add(P::eDataType_Int, "Leading trail number", "eLeadingTrailNumber",
                      ENTITY_MEMBER_OFFSET(C, eLeadingTrailNumber), true, sizeof(int32_t));
    registryEntry.add(P::eDataType_Float, "amount of time to lead by", "fLeadAmountTime",
                      ENTITY_MEMBER_OFFSET(C, fLeadAmountTime), true, sizeof(float));
    registryEntry.add(P::eDataType_Float, "amount of fade for trail", "fAlphaValue",
                      ENTITY_MEMBER_OFFSET(C, fAlphaValue), true, sizeof(float));
    registryEntry.add(P::eDataType_HActor, "Dancer", "hDancerBase", ENTITY_MEMBER_OFFSET(C, hDancerBase), true,
                      sizeof(CEntityHandle<CActor>));
    VeskoVirtualMachine::exportClass("CDancerLeadingTrail", "CDancerBase", -1);
}

CDancerLeadingTrail::CDancerLeadingTrail()
    : eLeadingTrailNumber(0), fLeadAmountTime(kTrailLeadAmount), fAlphaValue(kTrailAlpha), m_bSwitched(false),
      m_fSwitchPhase(0.0f)
{
    m_fDepthBias = kTrailDepthBias;
}

void CDancerLeadingTrail::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CDancerBase::createNetworkEntity(mode, templateEntity);
}

bool CDancerLeadingTrail::setup(String& error, CStrList& warnings)
{
    if (!CDancerBase::setup(error, warnings))
        return false;
    // Worked out once from the lead time, in fractions of a beat: the default 0.075 gives a phase
    // of 0.925. Later changes to fLeadAmountTime have no effect until set-up runs again.
    m_fSwitchPhase = 1.0f - fLeadAmountTime;
    m_bSwitched = false;
    return true;
}

void CDancerLeadingTrail::process(float dt)
{
    if (!m_bInitialised && chartLoaded()) {
        // The chart reader does not fill the model list: a trail without a
        // chart model keeps its own.
        const char* model = wg_poSongMoveBlock->szGetDFMfilename(kTrailChartModel);
        // A newly set model lacks the blend channels added to the old one, so they are set up
        // again before a facial animation can be played on them.
        if (model && model[0] && bSetDFMModel(model))
            vSetupChannels();
        followDancer(*this, hDancerBase);
        m_fOpacity = fAlphaValue;
        m_bInitialised = true;
    }
    if (onBeat(2))
        m_bSwitched = false;
    // The last beat serves as a fallback: if a long frame jumps from phase 0.9 of the
    // second-to-last beat straight into the last, the switch still happens. Both beats lie in the
    // same measure, so either way the lookups read the same next record.
    if (!m_bSwitched && ((inBeat(2) && beatPhase() >= m_fSwitchPhase) || inBeat(1))) {
        m_bSwitched = true;
        vSetAnimFromSongBlock();
        vSetFacialAnimFromSongBlock();
    }
    CDancerBase::process(dt);
}

// ---- Bloom copy ------------------------------------------------------------------------

CEntity* CDancerBloom::CreateFunc()
{
    return new (std::nothrow) CDancerBloom;
}

void CDancerBloom::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    registryEntry.add(CEntityProperty::eDataType_HActor, "Dancer", "hDancerBase",
                      ENTITY_MEMBER_OFFSET(CDancerBloom, hDancerBase), true, sizeof(CEntityHandle<CActor>));
    VeskoVirtualMachine::exportClass("CDancerBloom", "CDancerBase", -1);
}

CDancerBloom::CDancerBloom()
{
    m_fDepthBias = kBloomDepthBias;
}

void CDancerBloom::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CDancerBase::createNetworkEntity(mode, templateEntity);
}

bool CDancerBloom::setup(String& error, CStrList& warnings)
{
    return CDancerBase::setup(error, warnings);
}

void CDancerBloom::process(float dt)
{
    if (!m_bInitialised && chartLoaded()) {
        followDancer(*this, hDancerBase);
        m_bInitialised = true;
    }
    // Only the body animation is started, with no facial one. There is no latch here, so a single
    // switch relies on the metronome flagging the beat for one frame.
    if (onBeat(1))
        vSetAnimFromSongBlock();
    CDancerBase::process(dt);
}

// ---- Crowd figures ---------------------------------------------------------------------

CEntity* CDancerCrowd::CreateFunc()
{
    return new (std::nothrow) CDancerCrowd;
}

void CDancerCrowd::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    registryEntry.add(CEntityProperty::eDataType_CString, "Idle animation name", "idleAnimationName",
                      ENTITY_MEMBER_OFFSET(CDancerCrowd, idleAnimationName), true, kIdleNameSize);
    registryEntry.add(CEntityProperty::eDataType_Int, "Cheering for", "m_ePlayerId",
                      ENTITY_MEMBER_OFFSET(CDancerCrowd, m_ePlayerId), true, sizeof(int32_t));
    VeskoVirtualMachine::exportClass("CDancerCrowd", "CDancerBase", -1);
}

CDancerCrowd::CDancerCrowd() : m_ePlayerId(0), m_fCheerDelay(0.0f), m_fReactionTime(0.0f)
{
    std::snprintf(idleAnimationName, sizeof idleAnimationName, "%s", kCrowdIdleAnimation);
}

void CDancerCrowd::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CDancerBase::createNetworkEntity(mode, templateEntity);
}

bool CDancerCrowd::setup(String& error, CStrList& warnings)
{
    if (!CDancerBase::setup(error, warnings))
        return false;
    // Only the two player ids 0 and 1 are accepted, whatever the level data holds.
    if (m_ePlayerId < 0 || m_ePlayerId > 1)
        m_ePlayerId = 0;
    return true;
}

// Only arms the delay; process counts it down, and not before the figure is initialised. A random
// value of 0.5 gives 0.1 + 0.35 = 0.45 s, so that the crowd does not start in unison. Calling it
// again during reactions leaves the running reaction timer as it is.
void CDancerCrowd::vStartCheering()
{
    m_fCheerDelay = kCheerDelayMinimum + kCheerDelayRange * randomUnit();
}

const char* CDancerCrowd::szReactionForScore(int average) const
{
    if (!gCrowdManager)
        return nullptr;
    if (average >= 0 && average <= kJeerMaximum)
        return gCrowdManager->szGetCrowdAnimJeer();
    if (average > kJeerMaximum && average <= kIndifMaximum)
        return gCrowdManager->szGetCrowdAnimIndif();
    if (average > kIndifMaximum && average <= kCheerMaximum)
        return gCrowdManager->szGetCrowdAnimCheer();
    REDTEXT(DEBUG_CHANNEL_GENERAL, "%s CDancerCrowd::process(): score out of range\n", getName());
    return nullptr;
}

void CDancerCrowd::process(float dt)
{
    if (!m_bInitialised) {
        if (chartLoaded()) {
            // The buffer is an editable property of fixed size, so its end is forced before it is
            // read as a text.
            idleAnimationName[kIdleNameSize - 1] = '\0';
            if (idleAnimationName[0])
                m_oModelInstance.bAnimation_PlayByName(idleAnimationName, 0, true, -1.0f, 0.0f, true, 1.0f,
                                                       kDancerLoopForever);
            m_bInitialised = true;
            CDancerBase::process(dt);
            return;
        }
    } else {
        if (m_fCheerDelay > 0.0f) {
            m_fCheerDelay -= dt;
            if (m_fCheerDelay <= 0.0f) {
                m_fCheerDelay = 0.0f;
                // A reaction timer already running is kept, so repeated calls to cheer cannot keep
                // pushing the next reaction back. Otherwise the first reaction follows 2 to 3 s
                // after the delay: a delay of 0.45 s and a draw of 2.5 s put it about 2.95 s after
                // the call.
                if (m_fReactionTime <= 0.0f)
                    m_fReactionTime = kReactionMinimum + randomUnit();
            }
        }
        if (m_fReactionTime > 0.0f) {
            m_fReactionTime -= dt;
            if (m_fReactionTime <= 0.0f) {
                const char* name = wg_poDancer ? szReactionForScore(wg_poDancer->nGetScoreAve()) : nullptr;
                // The reaction loops until the next one replaces it. Without a lead dancer, a
                // crowd manager or a valid score the current animation simply goes on.
                if (name)
                    m_oModelInstance.bAnimation_PlayByName(name, 0, true, -1.0f, 0.0f, true, 1.0f,
                                                           kDancerLoopForever);
                // Rearmed even when nothing was played, so once started the reactions keep coming
                // for as long as the figure is processed.
                m_fReactionTime = kReactionMinimum + randomUnit();
            }
        }
    }
    CDancerBase::process(dt);
}

int vStartCrowdCheering()
{
    int told = 0;
    if (!gGameBase)
        return 0;
    for (CActor* a = gGameBase->getFirstActor(); a; a = a->getNextActor()) {
        CEntity* entity = CEntity::cast(a, CDancerCrowd::registryEntry.nameHash);
        if (entity) {
            static_cast<CDancerCrowd*>(entity)->vStartCheering();
            ++told;
        }
    }
    return told;
}
