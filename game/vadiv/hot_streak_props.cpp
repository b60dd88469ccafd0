// CAnimatedActor, CHotStreakObject and CDancingFurniture (see
// hot_streak_props.h); the jukebox is in jukebox.cpp.
#include "game/vadiv/hot_streak_props.h"

#include <cstring>
#include <new>

#include "engine/actors/actor_script.h"
#include "engine/anim/character_info.h"
#include "engine/anim/skeleton.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/rwbase.h"
#include "engine/file/writer.h"
#include "engine/math/box3d.h"
#include "engine/platform/gtfo.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/song_move_block.h"

// Stage props that keep time with the song and change their look during hot streaks.
// CAnimatedActor turns a character info file or a plain model into a posed model that can fade;
// CHotStreakObject puts a state machine on top, and CDancingFurniture builds on that. Script calls
// record a wanted state, type or animation, and the next process call acts on it after reading the
// tempo and the grading flag, then advances the model. setup has to come first: it caches the
// variants and hands the model its animation lookup table.
const char* const kHotStreakIdleAnimation = "idle_120bpm_a1";

int32_t CAnimatedActor::fileVersion = 1;
// The parent entry given here is what inheritProperties works from, so it must follow the C++ base
// class: CActor here, then CAnimatedActor and CHotStreakObject for the two entries below.
CEntityClassType CAnimatedActor::registryEntry("CAnimatedActor", &CAnimatedActor::CreateFunc,
                                               &CAnimatedActor::fileVersion, 1, &CActor::registryEntry,
                                               sizeof(CAnimatedActor), nullptr);
int32_t CHotStreakObject::fileVersion = 1;
CEntityClassType CHotStreakObject::registryEntry("CHotStreakObject", &CHotStreakObject::CreateFunc,
                                                 &CHotStreakObject::fileVersion, 1, &CAnimatedActor::registryEntry,
                                                 sizeof(CHotStreakObject), nullptr);
int32_t CDancingFurniture::fileVersion = 1;
CEntityClassType CDancingFurniture::registryEntry("CDancingFurniture", &CDancingFurniture::CreateFunc,
                                                  &CDancingFurniture::fileVersion, 1,
                                                  &CHotStreakObject::registryEntry, sizeof(CDancingFurniture),
                                                  nullptr);

namespace {

const char kHotStreakClass[] = "CHotStreakObject";
const char kDefaultPropCharInfo[] = "Chair_Wood.cit";
const char kDefaultVariantName[] = "standard";
// The variants the machine shows: the look between hot streaks and one for
// each hot-streak type 1..3.
const char* const kHotStreakVariant[] = {"Standard", "HotStreakP1", "HotStreakP2", "HotStreakB"};
// Height of the stand-in bounding box of a prop without a model whose
// capsule height is not set.
const float kFallbackBoxHeight = 6.0f;
// The extension material names may carry; materials load without it.
const char kMaterialExtension[] = ".mtl";

// The animation names by enumeration value.
const char* const kHotStreakAnimName[eHotStreakAnim_count] = {
    "intro_idle_120bpm_a1", "idle_120bpm_a1", "outro_idle_120bpm_a1", "hs_start_120bpm_a1", "hs_idle_120bpm_a1",
};
// The order of the lookup table.
const int kLookupOrder[eHotStreakAnim_count] = {
    eHotStreakAnim_Idle, eHotStreakAnim_IdleIntro, eHotStreakAnim_IdleOutro, eHotStreakAnim_StartHS,
    eHotStreakAnim_IdleHS,
};

// Opacity of a fading animated actor's draw, ahead of the node's own.
struct SFadeChainData {
    // The callback and user data the node had before the fade was put in front of it.
    SDisplayListChainData chain;
    float opacity;
};

// Sets the stored opacity, runs the node's earlier callback and then puts the old alpha back, so
// that the fade does not carry over to nodes drawn later.
void fadeChainCallback(SDisplayListCallbackInfo* info)
{
    const SFadeChainData* data = static_cast<const SFadeChainData*>(info->node->userData);
    const float saved = CMini3D::constantColorA;
    CMini3D::setOpacity(data->opacity);
    data->chain.chain(info);
    CMini3D::setOpacity(saved);
}

// Puts the fade in front of whatever callback the node already has. The record comes from the
// display list's own allocator; if that gives nothing, the node stays as it was and draws without
// the fade.
void chainFade(CDisplayList& list, CDisplayListNode* node, SDeformableModelDisplayListData*, void* userData)
{
    SFadeChainData* data = static_cast<SFadeChainData*>(list.allocUserData(int(sizeof(SFadeChainData))));
    if (!data)
        return;
    // The old callback and user data must be saved before the node is overwritten below, or the
    // chain would lead back to fadeChainCallback itself.
    data->chain.callback = node->callback;
    data->chain.userData = node->userData;
    // Copied by value, so the draw uses the fade of the moment the list was built, even if the
    // actor's m_fFade changes before rendering.
    data->opacity = *static_cast<const float*>(userData);
    node->callback = fadeChainCallback;
    node->userData = data;
}

// A model instance without a loaded model counts as having no animations; the pointer test comes
// first so that the lookup is not tried on it.
bool modelHasAnimation(const CGameDefModelInstance& model, const char* name)
{
    return model.getModelPtr() && model.poAnimation_GetAnimationByName(name) != nullptr;
}

// ---- Script proxies -------------------------------------------------------------

CHotStreakObject* hotStreakObject(void* frame, const char* method)
{
    return actorScriptObject<CHotStreakObject>(frame, kActorScriptObjectNoResult, kHotStreakClass, method);
}

void CHotStreakObject_vShowHotStreak_proxy(void* frame)
{
    // The first script argument sits at frame offset 4 and the next at 8. When no object comes
    // back for the frame, the call does nothing.
    if (CHotStreakObject* o = hotStreakObject(frame, "vShowHotStreak"))
        o->vShowHotStreak(veskoFrameBool(frame, 4), veskoFrameBool(frame, 8));
}

void CHotStreakObject_vHotStreak_proxy(void* frame)
{
    if (CHotStreakObject* o = hotStreakObject(frame, "vHotStreak"))
        o->vHotStreak(veskoFrameInt(frame, 4));
}

void CHotStreakObject_vPlayAnim_proxy(void* frame)
{
    // The script signature is void, so the false that vPlayAnim returns for a bad number does not
    // reach the script.
    if (CHotStreakObject* o = hotStreakObject(frame, "vPlayAnim"))
        o->vPlayAnim(veskoFrameInt(frame, 4));
}

// The signatures are what scripts see. Their parameter types must match the offsets and readers in
// the proxies, and the enum names must match those exported by HotStreakTypesGlobals::initClass.
const SActorScriptMethod kHotStreakMethods[] = {
    {"void vShowHotStreak(bool bToggle, bool bShow)", CHotStreakObject_vShowHotStreak_proxy},
    {"void vHotStreak(eHotStreakType HS_Type)", CHotStreakObject_vHotStreak_proxy},
    {"void vPlayAnim(eHotStreakAnim eAnim)", CHotStreakObject_vPlayAnim_proxy},
};

struct SHotStreakEnumValue {
    const char* name;
    int value;
};

// N is deduced from the table, so a new row is exported without a count to keep in step.
template <int N> void exportHotStreakEnum(const char* name, const SHotStreakEnumValue (&values)[N])
{
    VeskoVirtualMachine::exportEnum(name);
    for (const SHotStreakEnumValue& v : values)
        VeskoVirtualMachine::exportEnumValue(name, v.name, v.value);
}

}  // namespace

void HotStreakTypesGlobals::initClass()
{
    static const SHotStreakEnumValue types[] = {
        {"eHotStreakType_None", eHotStreakType_None},     {"eHotStreakType_OnlyP1", eHotStreakType_OnlyP1},
        {"eHotStreakType_OnlyP2", eHotStreakType_OnlyP2}, {"eHotStreakType_Both", eHotStreakType_Both},
        {"eHotStreakType_Toggle", eHotStreakType_Toggle}, {"eHotStreakType_Count", eHotStreakType_Count},
    };
    static const SHotStreakEnumValue anims[] = {
        {"eHotStreakAnim_IdleIntro", eHotStreakAnim_IdleIntro},
        {"eHotStreakAnim_Idle", eHotStreakAnim_Idle},
        {"eHotStreakAnim_IdleOutro", eHotStreakAnim_IdleOutro},
        {"eHotStreakAnim_StartHS", eHotStreakAnim_StartHS},
        {"eHotStreakAnim_IdleHS", eHotStreakAnim_IdleHS},
        {"eHotStreakAnim_count", eHotStreakAnim_count},
    };
    exportHotStreakEnum("eHotStreakType", types);
    exportHotStreakEnum("eHotStreakAnim", anims);
}

// Parents go before children: CHotStreakObject inherits properties from CAnimatedActor's entry and
// CDancingFurniture from CHotStreakObject's, and each names its parent class in its script export.
void registerHotStreakPropClasses(CEntityClassTypeRegistry* registry)
{
    CAnimatedActor::initClass(registry);
    CHotStreakObject::initClass(registry);
    CDancingFurniture::initClass(registry);
    CJukeBox::initClass(registry);
}

// ---- CAnimatedActor ---------------------------------------------------------------

CEntity* CAnimatedActor::CreateFunc()
{
    return new (std::nothrow) CAnimatedActor;
}

// A null registry skips only the registration; the properties and the script class are still set
// up.
void CAnimatedActor::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    registryEntry.add(P::eDataType_String, "Model file", "modelFileName",
                      ENTITY_MEMBER_OFFSET(CAnimatedActor, modelFileName), true, sizeof(DynamicString));
    registryEntry.add(P::eDataType_String, "Character info file", "charInfoFilename",
                      ENTITY_MEMBER_OFFSET(CAnimatedActor, charInfoFilename), true, sizeof(DynamicString));
    VeskoVirtualMachine::exportClass("CAnimatedActor", "CActor", -1);
}

CAnimatedActor::CAnimatedActor()
    : m_poCharacterInfo(nullptr), m_poCharacterInfoVariant(nullptr), m_fCollisionRadius(0.0f),
      m_fCapsuleHeight(0.0f), m_fFade(1.0f)
{
    modelFileName = "";
    charInfoFilename = "";
    charInfoVariantName = kDefaultVariantName;
}

CAnimatedActor::~CAnimatedActor()
{
    // The character info is shared through its manager, so it is released by reference and not
    // deleted. The variant was obtained from that info, which is why its pointer is dropped along
    // with it.
    if (m_poCharacterInfo)
        CCharacterInfoManager::removeReference(m_poCharacterInfo);
    m_poCharacterInfo = nullptr;
    m_poCharacterInfoVariant = nullptr;
}

// charInfoVariantName is not among the properties added in initClass, so it is read here by hand,
// with the tag matched regardless of case, and written by hand in writeText. Other tags go to
// CActor.
bool CAnimatedActor::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (tag && __zel_stricmp(tag, "charInfoVariantName") == 0)
        return CRWBase::readText_String(in, &charInfoVariantName, error);
    return CActor::readPropertyText(tag, in, error);
}

bool CAnimatedActor::writeText(CWriter& writer, String& error)
{
    if (!CActor::writeText(writer, error))
        return false;
    return writer.write_String("charInfoVariantName", &charInfoVariantName, error);
}

void CAnimatedActor::init()
{
    m_fFade = 1.0f;
}

// A character info file takes precedence over modelFileName, which is used only when
// charInfoFilename is empty. The model name is set before CActor::setup, and the model itself is
// set up after it, followed by the variant's changes, the bounding box and the first pose. A
// failure returns false at once, so init does not run.
bool CAnimatedActor::setup(String& error, CStrList& warnings)
{
    m_poCharacterInfoVariant = nullptr;
    const char* file = charInfoFilename;
    if (file && file[0]) {
        if (!selectCharacterVariant(file, charInfoVariantName, m_poCharacterInfo, m_poCharacterInfoVariant, error,
                                    warnings))
            return false;
        // Every look the machine may switch to is ready before the song.
        for (int i = 0; i < m_poCharacterInfo->getVariantCount(); ++i) {
            const CCharacterInfoVariant* variant = m_poCharacterInfo->getVariant(i);
            if (!variant) {
                error += FastString("Error finding valid variant in cit file '%s'", file);
                return false;
            }
            if (!variant->cache(error, warnings))
                return false;
        }
        m_oModelInstance.setModelName(m_poCharacterInfoVariant->modelName);
    } else {
        m_oModelInstance.setModelName(modelFileName);
    }
    if (!CActor::setup(error, warnings))
        return false;
    const char* modelName = m_oModelInstance.getModelName();
    if (modelName && modelName[0]) {
        if (!m_oModelInstance.setup(this, error, warnings))
            return false;
        m_oModelInstance.vUseDFMAsPoser();
        if (m_poCharacterInfoVariant &&
            !m_poCharacterInfo->setupVariantModelInstance(m_poCharacterInfoVariant, &m_oModelInstance, error))
            return false;
    }
    if (m_oModelInstance.getModelPtr()) {
        setBoundingBox(m_oModelInstance.getGoodBoundingBox());
    } else {
        // The box stands on the actor's origin and reaches the radius to each side. With a radius
        // of 2 and a capsule height of 0 it runs from (-2, 0, -2) to (2, 6, 2).
        const float r = m_fCollisionRadius;
        const float h = m_fCapsuleHeight > 0.0f ? m_fCapsuleHeight : kFallbackBoxHeight;
        setBoundingBox(CBoundingBox3D(CVector(-r, 0.0f, -r), CVector(r, h, r)));
    }
    if (m_oModelInstance.getModelPtr())
        m_oModelInstance.poseToAnimation();
    init();
    return true;
}

void CAnimatedActor::process(float dt)
{
    m_oModelInstance.process(dt);
}

// Returns null, and does not mark the actor visible, when it is fully faded or has no model. The
// fade callback is chained only below 1, so an opaque prop keeps its node's plain callback. Every
// instance call here needs the instanceRestore after the draw is added.
CDisplayListNode* CAnimatedActor::addToDisplayList(CDisplayList& list)
{
    if (m_fFade <= 0.0f || !m_oModelInstance.getModelPtr())
        return nullptr;
    instance(list);
    const bool fading = m_fFade < 1.0f;
    CDisplayListNode* node =
        addDfmInstanceToDisplayList(list, &m_oModelInstance, this, fading ? chainFade : nullptr, &m_fFade);
    list.instanceRestore();
    markVisible();
    return node;
}

bool CAnimatedActor::collideWithMe(CCollisionInfo& query)
{
    // Names CActorBase outright, so any handling a class in between may have is passed over.
    return CActorBase::collideWithMe(query);
}

// Switches the model to another variant of the same character info. Without character info there
// is nothing to switch and the result is true; a null or unknown name gives false and leaves the
// model as it is. The error text stays local, so callers learn only that it failed.
bool CAnimatedActor::SetupNewInfoVariantModel(const char* name)
{
    if (!m_poCharacterInfo)
        return true;
    if (!name)
        return false;
    CCharacterInfoVariant* variant = m_poCharacterInfo->getVariant(name);
    if (!variant)
        return false;
    charInfoVariantName = name;
    FastString error;
    if (!m_poCharacterInfo->setupVariantModelInstance(variant, &m_oModelInstance, error))
        return false;
    m_poCharacterInfoVariant = variant;
    return true;
}

// ---- CHotStreakObject ------------------------------------------------------------

CEntity* CHotStreakObject::CreateFunc()
{
    return new (std::nothrow) CHotStreakObject;
}

void CHotStreakObject::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass(kHotStreakClass, "CAnimatedActor", -1);
    exportActorScriptMethods(kHotStreakClass, kHotStreakMethods);
}

CHotStreakObject::CHotStreakObject()
    : m_eState(eHotStreakState_BeforeDancing), m_eRequestedType(eHotStreakType_None),
      m_eShownType(eHotStreakType_None), m_eCurrentAnim(eHotStreakAnim_IdleIntro), m_bArmed(false),
      m_fAnimSpeed(1.0f), m_nNumSongBlocks(0), m_poSongBlocks(nullptr)
{
    charInfoFilename = kDefaultPropCharInfo;
    // Like the dancers, the props keep time with the song and the script's
    // hot streaks wherever the camera is (a song stage need not have rooms).
    actorFlags |= kActorFlagAlwaysProcess;
    // Each slot carries its own enumeration value, so the slot order need not follow the
    // enumeration: slot 0 holds eHotStreakAnim_Idle with "idle_120bpm_a1", although that name is
    // second in kHotStreakAnimName.
    for (int i = 0; i < eHotStreakAnim_count; ++i)
        m_aoAnimLookup[i] = {kLookupOrder[i], kHotStreakAnimName[kLookupOrder[i]], -1};
}

CHotStreakObject::~CHotStreakObject()
{
    // The model must not keep a pointer into this object's table.
    m_oModelInstance.vAnimation_SetLookupArray(nullptr, 0);
}

void CHotStreakObject::onEnabled(bool on)
{
    CActorBase::onEnabled(on);
}

bool CHotStreakObject::setup(String& error, CStrList& warnings)
{
    // The state goes back to its start before anything can fail, and the song block pointer is
    // dropped so that vUpdateTempo fetches the current song's measures again.
    m_eState = eHotStreakState_BeforeDancing;
    m_eRequestedType = m_eShownType = eHotStreakType_None;
    m_eCurrentAnim = eHotStreakAnim_IdleIntro;
    m_nNumSongBlocks = 0;
    m_poSongBlocks = nullptr;
    m_bArmed = false;
    if (!CAnimatedActor::setup(error, warnings))
        return false;
    // Built anew on each setup, because the loop below may have replaced names with the idle one
    // for an earlier model.
    for (int i = 0; i < eHotStreakAnim_count; ++i)
        m_aoAnimLookup[i] = {kLookupOrder[i], kHotStreakAnimName[kLookupOrder[i]], -1};
    if (!modelHasAnimation(m_oModelInstance, kHotStreakIdleAnimation)) {
        warnings.addf("%s CHotStreakObject::setup(): %s must exist", getName(), kHotStreakIdleAnimation);
    }
    // An animation the model lacks falls back to the idle one under its own enumeration value.
    // Without "hs_idle_120bpm_a1", for example, playing eHotStreakAnim_IdleHS plays
    // "idle_120bpm_a1". If the idle animation is missing too, there is only the warning above and
    // setup still succeeds.
    for (CGameDefModelInstance::SAnimationLookup& entry : m_aoAnimLookup)
        if (!modelHasAnimation(m_oModelInstance, entry.name))
            entry.name = kHotStreakIdleAnimation;
    m_oModelInstance.vAnimation_SetLookupArray(m_aoAnimLookup, eHotStreakAnim_count);
    actorFlags |= kActorFlagRenderable | kActorFlagCollidable | kActorFlagWantsProcessing;
    return true;
}

// Works out the playing speed from the tempo of the measure after the current one. A measure tempo
// of zero or less is passed over for the metronome's, and without a metronome the base is
// kHotStreakAnimBPM, which gives speed 1.
void CHotStreakObject::vUpdateTempo()
{
    if (!m_poSongBlocks && wg_poSongMoveBlock && wg_poSongMoveBlock->m_paMeasures) {
        m_nNumSongBlocks = wg_poSongMoveBlock->m_nNumMeasures;
        m_poSongBlocks = wg_poSongMoveBlock->m_paMeasures;
    }
    float tempo = wg_poMetronome ? wg_poMetronome->m_fBPM : kHotStreakAnimBPM;
    if (m_poSongBlocks && m_nNumSongBlocks > 0) {
        const int measure = wg_poMetronome ? wg_poMetronome->m_nMeasure : 0;
        // Wraps round the song's measures: with 32 of them, measure 31 looks at index 0. A
        // negative count is brought back into range below: with 4 measures, measure -3 gives -2
        // and then 2.
        int index = (measure + 1) % m_nNumSongBlocks;
        if (index < 0)
            index += m_nNumSongBlocks;
        if (m_poSongBlocks[index].fBPM > 0.0f)
            tempo = m_poSongBlocks[index].fBPM;
    }
    m_fAnimSpeed = tempo / kHotStreakAnimBPM;
}

// Runs only once vStepBeforeDancing has armed it, so the time before the first grading is not
// taken for the end. No input detection counts as grading off. A running hot streak takes two
// calls to reach the outro: the first sets End, which process turns into Dancing in the same
// frame, and the second turns Dancing into Outro. The call after that disarms it.
void CHotStreakObject::vCheckEndOfDancing()
{
    // The dancing lasts while grading is on; a measure without a move (no
    // recording compared) is still part of it.
    if (!m_bArmed || (wg_poInputDetection && wg_poInputDetection->m_bScoringOn))
        return;
    switch (m_eState) {
    case eHotStreakState_Begin:
        m_eState = eHotStreakState_Dancing;
        break;
    case eHotStreakState_Starting:
    case eHotStreakState_HotStreak:
        m_eState = eHotStreakState_End;
        break;
    case eHotStreakState_BeforeDancing:
    case eHotStreakState_Dancing:
        m_eState = eHotStreakState_Outro;
        break;
    case eHotStreakState_Outro:
        m_bArmed = false;
        break;
    default:
        break;
    }
}

// Restarts the current animation on the first beat of a measure, or as soon as track 0 has
// finished. A new m_eCurrentAnim or m_fAnimSpeed therefore takes effect at the next such moment,
// not at once. Without a metronome only the finished animation triggers it.
void CHotStreakObject::vReplayOnBeat()
{
    const CMetronome* m = wg_poMetronome;
    const bool measureStart = m && m->m_bOnBeat && m->m_nBeat == 0;
    if (measureStart || m_oModelInstance.bAnimation_Complete(0, false))
        m_oModelInstance.bAnimation_PlayByEnum(m_eCurrentAnim, 0, true, -1.0f, 0.0f, true, m_fAnimSpeed,
                                               kLoopForever);
}

void CHotStreakObject::vStepBeforeDancing()
{
    m_eCurrentAnim = eHotStreakAnim_IdleIntro;
    vReplayOnBeat();
    // The first frame of grading starts the idle animation without waiting for a beat and arms
    // vCheckEndOfDancing. Going through End makes the next process call reset the look and type
    // before Dancing.
    if (wg_poInputDetection && wg_poInputDetection->m_bScoringOn) {
        m_bArmed = true;
        m_eCurrentAnim = eHotStreakAnim_Idle;
        m_oModelInstance.bAnimation_PlayByEnum(eHotStreakAnim_Idle, 0, false, -1.0f, 0.0f, true, m_fAnimSpeed,
                                               kLoopForever);
        m_eState = eHotStreakState_End;
    }
}

// The order matters: the tempo comes first so that a replay in this frame uses it, then the end of
// grading, so that the switch acts on the state it leaves. The model is advanced last, here and
// not through CAnimatedActor::process, so it moves once per frame.
void CHotStreakObject::process(float dt)
{
    vUpdateTempo();
    vCheckEndOfDancing();
    switch (m_eState) {
    case eHotStreakState_BeforeDancing:
        vStepBeforeDancing();
        break;
    case eHotStreakState_Begin:
        // From here on the requested type is the shown one; vShowHotStreak compares the two to
        // tell a repeated request from a change of type.
        m_eShownType = m_eRequestedType;
        m_eState = eHotStreakState_Starting;
        vPlayStartOnce();
        if (m_eShownType != eHotStreakType_None)
            vShowHotStreakLook(m_eShownType);
        break;
    case eHotStreakState_Starting:
        if (m_oModelInstance.bAnimation_Complete(0, false)) {
            // Only chosen here; vReplayOnBeat starts it from the HotStreak state on a later call.
            m_eCurrentAnim = eHotStreakAnim_IdleHS;
            m_eState = eHotStreakState_HotStreak;
        }
        break;
    case eHotStreakState_HotStreak:
    case eHotStreakState_Dancing:
        vReplayOnBeat();
        break;
    case eHotStreakState_End:
        // End lasts a single process call. The look changes at once, while the idle animation
        // waits for vReplayOnBeat in the Dancing state.
        m_eCurrentAnim = eHotStreakAnim_Idle;
        m_eShownType = eHotStreakType_None;
        vShowHotStreakLook(eHotStreakType_None);
        m_eState = eHotStreakState_Dancing;
        break;
    case eHotStreakState_Passing:
        m_eState = eHotStreakState_Dancing;
        break;
    case eHotStreakState_Outro:
        vStepOutro();
        break;
    default:
        break;
    }
    m_oModelInstance.process(dt);
}

void CHotStreakObject::vStepOutro()
{
    m_eCurrentAnim = eHotStreakAnim_IdleOutro;
    vReplayOnBeat();
}

// Played once and at speed 1 whatever the tempo, because process waits for this animation to
// complete before it moves from Starting to HotStreak.
void CHotStreakObject::vPlayStartOnce()
{
    m_eCurrentAnim = eHotStreakAnim_StartHS;
    m_oModelInstance.bAnimation_PlayByEnum(eHotStreakAnim_StartHS, 0, true, -1.0f, 0.0f, true, 1.0f, kPlayOnce);
}

void CHotStreakObject::vShowHotStreakLook(int type)
{
    // The range check keeps the index inside the four variant names; other types leave the look
    // alone. The result is not used, so a prop whose file lacks the variant keeps its current
    // look.
    if (type >= eHotStreakType_None && type <= eHotStreakType_Both)
        SetupNewInfoVariantModel(kHotStreakVariant[type]);
}

bool CHotStreakObject::collideWithMe(CCollisionInfo& query)
{
    return collideWithMySkeletalModel(query, m_oModelInstance);
}

// Picks the next state only; animation and look follow in process. bToggle wins over bShow in
// Begin, Starting and HotStreak, where it turns the streak off, and elsewhere either flag turns it
// on.
void CHotStreakObject::vShowHotStreak(bool bToggle, bool bShow)
{
    const int s = m_eState;
    const bool changedType = m_eRequestedType != m_eShownType;
    int next = s;
    switch (s) {
    case eHotStreakState_BeforeDancing:
        next = bToggle || bShow ? eHotStreakState_Begin : s;
        break;
    case eHotStreakState_Begin:
        next = !bToggle && bShow ? eHotStreakState_Begin : eHotStreakState_Dancing;
        break;
    case eHotStreakState_Starting:
    case eHotStreakState_HotStreak:
        if (bToggle || !bShow)
            next = eHotStreakState_End;
        else
            next = changedType ? eHotStreakState_Begin : s;
        break;
    case eHotStreakState_End:
        next = bToggle || bShow ? eHotStreakState_HotStreak : eHotStreakState_End;
        break;
    case eHotStreakState_Passing:
    case eHotStreakState_Dancing:
    case eHotStreakState_Outro:
        next = bToggle || bShow ? eHotStreakState_Begin : s;
        break;
    default:
        break;
    }
    m_eState = next;
}

// The type is stored before vShowHotStreak runs, since that compares it with the shown type. An
// unknown type is stored but changes no state.
void CHotStreakObject::vHotStreak(int type)
{
    m_eRequestedType = type;
    switch (type) {
    case eHotStreakType_OnlyP1:
    case eHotStreakType_OnlyP2:
    case eHotStreakType_Both:
        vShowHotStreak(false, true);
        break;
    case eHotStreakType_None:
        vShowHotStreak(false, false);
        break;
    case eHotStreakType_Toggle:
        vShowHotStreak(true, true);
        break;
    default:
        break;
    }
}

bool CHotStreakObject::vPlayAnim(int anim)
{
    if (anim < 0 || anim >= eHotStreakAnim_count) {
        REDTEXT(DEBUG_CHANNEL_GENERAL,
                "CHotStreakObject::vPlayAnim(): No such animation use hHotStreakAnim enumeration and you may not use "
                "eHotStreakAnim_count\n");
        return false;
    }
    // The choice lasts only as long as the state allows: BeforeDancing and Outro set their own
    // animation on each process call, and Starting sets the hot-streak idle when it completes. In
    // Passing the request is dropped, yet the result is still true.
    if (m_eState != eHotStreakState_Passing)
        m_eCurrentAnim = anim;
    return true;
}

// Fills an empty slot only; one already filled is kept. The name must be writable, as it is cut in
// place at the first ".mtl", so "wood.mtl" becomes "wood" for the caller as well. If loading gives
// nothing, the slot stays null and caching is skipped.
void CHotStreakObject::vLoadAndCacheMaterial(char* name, CMaterial** slot, String& error, CStrList& warnings)
{
    if (!slot || *slot || !name || !name[0])
        return;
    if (char* extension = std::strstr(name, kMaterialExtension))
        *extension = '\0';
    *slot = CMaterialCache::loadByName(name, 0, error);
    if (*slot)
        (*slot)->cache(error, warnings);
}

// ---- CDancingFurniture ------------------------------------------------------------

CEntity* CDancingFurniture::CreateFunc()
{
    return new (std::nothrow) CDancingFurniture;
}

// Adds no properties or script methods of its own; what it has comes from CHotStreakObject through
// the inherited entry and the script parent.
void CDancingFurniture::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass("CDancingFurniture", kHotStreakClass, -1);
}
