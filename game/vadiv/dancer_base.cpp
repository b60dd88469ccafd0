// CDancerBase (see dancer_base.h).
#include "game/vadiv/dancer_base.h"

#include <cstdio>
#include <cstring>

#include "engine/anim/character_info.h"
#include "engine/anim/deformable_model.h"
#include "engine/anim/skeleton.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/core/vartable.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/rwbase.h"
#include "engine/file/writer.h"
#include "engine/game/gamebase_exports.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/song_move_block.h"

// Gives a dancing figure its model, blend channels, shadow and draw state, and turns chart records
// into animations. setup selects a character variant, prepares the model and adds the torso and
// face channels; process then borrows the chart's table, advances and poses the model and places
// the shadow under it. The song-block methods share one lookup that reads the measure after the
// metronome's current one, so they are meant to be called just before a measure ends. Drawing
// wraps the model's display-list callback to apply the figure's own opacity and depth bias.
const char* const kDancerRootBone = "d_root";
const char* const kDancerHeadBone = "d_head";
const char* const kDancerSpineBone = "d_spine";
const char* const kDancerTorsoChannel = "Torso Only";
const char* const kDancerFaceChannel = "Face Only";

bool sGVar_bRandomizeBackupDancers = false;

int32_t CDancerBase::fileVersion = 1;
// The null stands where CDancer passes its CreateFunc: this class supplies no factory of its own.
CEntityClassType CDancerBase::registryEntry("CDancerBase", nullptr, &CDancerBase::fileVersion, 1,
                                            &CCharacterBase::registryEntry, sizeof(CDancerBase), nullptr);

namespace {

// Stays in use unless setup finds a character file and takes the variant's model name instead.
const char* const kDancerPlaceholderModel = "placeholder.dfm";
// Priorities of the two blend channels a dancer adds (above channel 0's).
const float kTorsoChannelPriority = 0.1f;
const float kFaceChannelPriority = 0.2f;
// The chart's measure text for "no face animation from here on".
const char kFacialNone[] = "None";
// Longest facial animation name with its variant number.
const int kFacialNameSize = 160;
// Bits of the model's display-list node the shadow takes over.
const uint32_t kDancerNodeShadowBits = 0x4 | 0x800;

// Opacity and depth bias of a dancer's draw, ahead of the model's own.
struct SDancerChainData {
    // The callback and user data the node had before addToDisplayList replaced them;
    // vChainDataCallBack passes the draw on through these.
    SDisplayListChainData chain;
    float opacity;
    float depthBias;
};

}  // namespace

void CDancerBase::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    // charInfoVariantName is not registered as a property here, so readPropertyText and writeText
    // carry it by hand.
    registryEntry.add(CEntityProperty::eDataType_String, "Character info file", "charInfoFilename",
                      ENTITY_MEMBER_OFFSET(CDancerBase, charInfoFilename), true, sizeof(DynamicString));
    VeskoVirtualMachine::exportClass("CDancerBase", "CCharacterBase", -1);
    if (gGVars)
        gGVars->insertPersistentBool("Dancers", "Randomize Backup Dancers", &sGVar_bRandomizeBackupDancers);
}

// A channel or animation number of -1 means none, so the facial code does nothing until
// vSetupChannels has found a channel.
CDancerBase::CDancerBase()
    : m_vecHeadBonePos(0.0f, 0.0f, 0.0f), m_nFacialAnimOnce(-1), m_nFacialAnimLoop(-1),
      m_fFacialAnimLoopBlend(0.0f), m_nTorsoChannel(-1), m_nFaceChannel(-1), m_bInitialised(false),
      m_fOpacity(1.0f), m_fDepthBias(0.0f), m_fAnimSpeed(1.0f), m_nNumSongBlocks(0), m_poSongBlocks(nullptr),
      m_poCharacterInfo(nullptr), m_poCharacterInfoVariant(nullptr), m_bShadow(true),
      m_vecShadowUp(0.0f, 1.0f, 0.0f), m_vecCentre(0.0f, 0.0f, 0.0f)
{
    m_oModelInstance.setModelName(kDancerPlaceholderModel);
    // The figures dance with the music wherever the camera is.
    actorFlags |= kActorFlagAlwaysProcess;
    charInfoFilename = "";
    charInfoVariantName = "";
}

CDancerBase::~CDancerBase()
{
    m_oCircleShadow.release();
    // Gives back the reference to the character info. The variant was handed out together with
    // that info and is not released separately, so both pointers are cleared.
    if (m_poCharacterInfo)
        CCharacterInfoManager::removeReference(m_poCharacterInfo);
    m_poCharacterInfo = nullptr;
    m_poCharacterInfoVariant = nullptr;
    charInfoFilename = "";
    charInfoVariantName = "";
}

void CDancerBase::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CCharacterBase::createNetworkEntity(mode, templateEntity);
}

bool CDancerBase::readPropertyText(const char* tag, CInStream& in, String& error)
{
    // Tags other than this one, and a null tag, go to the base class.
    if (tag && __zel_stricmp(tag, "charInfoVariantName") == 0)
        return CRWBase::readText_String(in, &charInfoVariantName, error);
    return CCharacterBase::readPropertyText(tag, in, error);
}

bool CDancerBase::writeText(CWriter& writer, String& error)
{
    if (!CCharacterBase::writeText(writer, error))
        return false;
    // The tag must stay the same as the one readPropertyText compares with, or a saved variant
    // name would not be read back.
    return writer.write_String("charInfoVariantName", &charInfoVariantName, error);
}

bool CDancerBase::setup(String& error, CStrList& warnings)
{
    // Cleared first because the branch further down tests it: a repeated set-up without a
    // character file must not use the variant of an earlier one.
    m_poCharacterInfoVariant = nullptr;
    const char* file = charInfoFilename;
    if (file && file[0]) {
        if (!selectCharacterVariant(file, charInfoVariantName, m_poCharacterInfo, m_poCharacterInfoVariant, error,
                                    warnings))
            return false;
        // Has to precede the cache call below, which loads the model under this name.
        m_oModelInstance.setModelName(m_poCharacterInfoVariant->modelName);
    }
    if (!CCharacterBase::setup(error, warnings))
        return false;
    // A shadow without its material draws plain; its message is not the
    // figure's error.
    FastString shadowError;
    m_oCircleShadow.cache(shadowError, warnings);
    if (!m_oModelInstance.cache(error, warnings, true))
        return false;
    if (m_poCharacterInfoVariant) {
        // A variant prepares the instance through its character info, and the actor is attached
        // afterwards. Without a variant the instance's own setup receives the actor directly.
        if (!m_poCharacterInfo->setupVariantModelInstance(m_poCharacterInfoVariant, &m_oModelInstance, error))
            return false;
        m_oModelInstance.vSetActor(this);
    } else {
        m_oModelInstance.setup(this, error, warnings);
    }
    // Needs the prepared model, as the box is taken from the instance.
    setMyBoundingBox();
    // The figure hears its model's animation events.
    m_oModelInstance.setPoser(static_cast<IDeformableModelPoser*>(this));
    vSetupChannels();
    scoreBloomOff();
    actorFlags |= kActorFlagRenderable;
    // The cast makes the complement 32 bits wide, so this clears the one flag and keeps the
    // others.
    actorFlags &= ~uint32_t(kActorFlagCollidable);
    return true;
}

void CDancerBase::vSetupChannels()
{
    // Reset before the early return, so a figure without a model or skeleton ends up with no
    // channels instead of stale numbers.
    m_nTorsoChannel = m_nFaceChannel = -1;
    if (!m_oModelInstance.getModelPtr() || !m_oModelInstance.skeleton)
        return;
    // A second set-up finds the channels it added the first time.
    if (m_oModelInstance.findChannelByName(kDancerTorsoChannel) < 0)
        m_oModelInstance.addChannel(kTorsoChannelPriority, -1, kDancerTorsoChannel, eChannelType_Additive);
    if (m_oModelInstance.findChannelByName(kDancerFaceChannel) < 0)
        m_oModelInstance.addChannel(kFaceChannelPriority, -1, kDancerFaceChannel, eChannelType_Additive);
    // Looked up by name instead of taken from addChannel, so channels just added and channels
    // found from an earlier set-up are handled alike.
    m_nTorsoChannel = m_oModelInstance.findChannelByName(kDancerTorsoChannel);
    m_nFaceChannel = m_oModelInstance.findChannelByName(kDancerFaceChannel);
}

void CDancerBase::setMyBoundingBox()
{
    setBoundingBox(m_oModelInstance.getGoodBoundingBox());
}

// ---- The next measure's record ----------------------------------------------------

const SSongMoveBlock* CDancerBase::poGetNextSongBlock() const
{
    // Also keeps the remainder below from dividing by zero when the chart has no measures. The
    // table is empty until process has seen a chart.
    if (!m_poSongBlocks || m_nNumSongBlocks <= 0)
        return nullptr;
    const int measure = wg_poMetronome ? wg_poMetronome->m_nMeasure : 0;
    // The chart repeats: with 32 records, measure 30 gives record 31 and measure 31 gives record
    // 0. Without a metronome the measure counts as 0.
    int index = (measure + 1) % m_nNumSongBlocks;
    // The C++ remainder takes the sign of its left side. Measure -3 gives -2 % 32 = -2, which
    // becomes 30.
    if (index < 0)
        index += m_nNumSongBlocks;
    return &m_poSongBlocks[index];
}

float CDancerBase::fComputeAnimSpeed(const SSongMoveBlock& block) const
{
    float base = wg_poSongMoveBlock ? wg_poSongMoveBlock->fGetBaseAnimSpeed() : 0.0f;
    // A record's base speed of -1 or less means it has none, and the chart's base stays.
    if (block.fBaseAnimSpeed > -1.0f)
        base = block.fBaseAnimSpeed;
    // Without a metronome the tempo equals the base, so the speed comes out as 1 unless the record
    // names its own BPM.
    float tempo = wg_poMetronome ? wg_poMetronome->m_fBPM : base;
    if (block.fBPM > 0.0f)
        tempo = block.fBPM;
    // Without a base (no chart) the animations play as made.
    if (!(base > 0.0f))
        return 1.0f;
    // An animation made for 120 beats per minute plays at 1.1 when the tempo is 132, and at 0.5
    // when the record asks for 60.
    return tempo / base;
}

int CDancerBase::findAnimation(const char* name) const
{
    // A missing name, model or skeleton gives the same -1 as an unknown animation, so callers need
    // a single test.
    if (!name || !m_oModelInstance.getModelPtr())
        return -1;
    const CSkeleton* skeleton = m_oModelInstance.skeleton;
    return skeleton ? skeleton->findAnimationByName(name, nullptr) : -1;
}

int CDancerBase::nGetAnimFromSongBlock()
{
    const SSongMoveBlock* block = poGetNextSongBlock();
    if (!block || !block->szAnimation[0])
        return -1;
    const int index = findAnimation(block->szAnimation);
    // The speed changes only when the animation exists; a failed lookup leaves the one in use
    // alone.
    if (index >= 0)
        m_fAnimSpeed = fComputeAnimSpeed(*block);
    return index;
}

int CDancerBase::nGetFacialAnimFromSongBlock(bool& bLoop)
{
    // Set before the early returns, so a caller never sees a stale loop flag.
    bLoop = false;
    const SSongMoveBlock* block = poGetNextSongBlock();
    if (!block || !block->szFacialAnimation[0])
        return -1;
    const char* text = block->szFacialAnimation;
    // kDancerFacialNone tells the caller to end the looping face, while -1 means the record asks
    // for no change.
    if (__zel_stricmp(text, kFacialNone) == 0)
        return kDancerFacialNone;
    if (!wg_poSongMoveBlock)
        return -1;
    const SFacialAnimationAsset* asset = nullptr;
    // The record's text is compared with the assets' base names, and the first match wins.
    for (int i = 0; i < wg_poSongMoveBlock->m_nNumFacialAnimations; ++i) {
        const SFacialAnimationAsset* a = wg_poSongMoveBlock->poGetFacialAnimationAssetIndex(i);
        if (a && __zel_stricmp(a->szBaseName, text) == 0) {
            asset = a;
            break;
        }
    }
    if (!asset)
        return -1;
    char name[kFacialNameSize];
    std::snprintf(name, sizeof name, "%s", text);
    // Several variants make a looping face with a number picked at random: a base name "Smile"
    // with 3 variants may become "Smile2". With one variant or none the plain name is used and
    // plays once.
    if (asset->nNumVariants > 1) {
        const int variant = iRand(1, asset->nNumVariants);
        std::snprintf(name, sizeof name, "%s%i", text, variant);
        bLoop = true;
    }
    const int index = findAnimation(name);
    // Body and face share m_fAnimSpeed. Both compute it from the same record, so in one measure
    // switch they agree.
    if (index >= 0)
        m_fAnimSpeed = fComputeAnimSpeed(*block);
    return index;
}

float CDancerBase::fGetAnimBlendInTimeFromSongBlock() const
{
    const SSongMoveBlock* block = poGetNextSongBlock();
    // The -1 for a missing record does not reach a play call, because the animation lookup fails
    // in that case too.
    return block ? block->fAnimationBlendTime : -1.0f;
}

const char* CDancerBase::szGetVOCallFromSongBlock() const
{
    const SSongMoveBlock* block = poGetNextSongBlock();
    // Returns the chart's own text, not a copy, and an empty string when there is no record, so
    // callers can test the first character.
    return block ? block->szVOCall : "";
}

const char* CDancerBase::szGetEventCallFromSongBlock() const
{
    const SSongMoveBlock* block = poGetNextSongBlock();
    return block ? block->szEvent : "";
}

void CDancerBase::vSetAnimFromSongBlock()
{
    const int index = nGetAnimFromSongBlock();
    // A record without a known animation leaves the current one on channel 0 untouched.
    if (index >= 0)
        m_oModelInstance.bAnimation_PlayByIndex(index, 0, true, fGetAnimBlendInTimeFromSongBlock(), 0.0f,
                                                m_fAnimSpeed, kDancerPlayOnce);
}

void CDancerBase::vSetFacialAnimFromSongBlock()
{
    const int face = m_nFaceChannel;
    if (face < 0)
        return;
    bool loop = false;
    const int index = nGetFacialAnimFromSongBlock(loop);
    const float blend = fGetAnimBlendInTimeFromSongBlock();
    if (index == kDancerFacialNone) {
        const CBlendChannel* channel = m_oModelInstance.getChannel(face);
        // An active face is asked to make its current loop the last one instead of being stopped
        // here. Forgetting the loop below keeps a one-shot face that ends later from bringing it
        // back.
        if (channel && channel->isActive())
            m_oModelInstance.vAnimation_SetLastLoop(face);
        m_nFacialAnimLoop = -1;
        m_fFacialAnimLoopBlend = 0.0f;
    } else if (index >= 0 && loop) {
        m_nFacialAnimLoop = index;
        m_fFacialAnimLoopBlend = blend;
        // The new loop replaces a running one-shot, so the completion test below must not treat
        // that one-shot as still pending.
        m_nFacialAnimOnce = -1;
        m_oModelInstance.bAnimation_PlayByIndex(index, face, false, blend, 0.0f, m_fAnimSpeed, kDancerLoopForever);
    } else if (index >= 0) {
        // m_nFacialAnimLoop is kept on purpose: it is the face to return to after the one-shot.
        m_nFacialAnimOnce = index;
        m_oModelInstance.bAnimation_PlayByIndex(index, face, true, blend, 0.0f, m_fAnimSpeed, kDancerPlayOnce);
    }
    // Reached on calls with no new face as well. If "Smile2" loops and a later measure plays
    // "Wink" once, the first call that finds "Wink" complete starts "Smile2" again with its stored
    // blend time. The return therefore waits for a call of this method, not for the frame in which
    // the one-shot ends.
    if (m_nFacialAnimOnce >= 0 && m_oModelInstance.bAnimation_Complete(face, false)) {
        m_nFacialAnimOnce = -1;
        if (m_nFacialAnimLoop >= 0)
            m_oModelInstance.bAnimation_PlayByIndex(m_nFacialAnimLoop, face, false, m_fFacialAnimLoopBlend, 0.0f,
                                                    m_fAnimSpeed, kDancerLoopForever);
    }
}

// ---- Models and animations -----------------------------------------------------------

const char* CDancerBase::szGetAnimationFilenameFromDFM(const char* name, const CSkeleton* skeleton)
{
    if (!name || !skeleton)
        return nullptr;
    const int index = skeleton->findAnimationByName(name, nullptr);
    if (index < 0)
        return nullptr;
    const char* file = skeleton->getAnimationRawFileName(index);
    // An empty file name is turned into null, so callers have one case to test.
    return file && file[0] ? file : nullptr;
}

namespace {

// Loads an animation's file into the animation-file cache, when the model
// names one.
void cacheDancerAnimation(const char* name, const CSkeleton* skeleton)
{
    const char* file = CDancerBase::szGetAnimationFilenameFromDFM(name, skeleton);
    // The cache hook may be unset, in which case nothing is loaded.
    if (!file || !gGameBaseExportHooks.cacheSkeletalAnimationFile)
        return;
    FastString error;
    // A file that cannot be cached is logged, and the caller's loops go on with the next
    // animation.
    if (!gGameBaseExportHooks.cacheSkeletalAnimationFile(file, error))
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CDancerBase::cacheAnimationsForCurrentLevel: %s\n", (const char*)error);
}

}  // namespace

void CDancerBase::cacheAnimationsForCurrentLevel()
{
    const CSkeleton* model = m_oModelInstance.getModelPtr() ? m_oModelInstance.skeleton : nullptr;
    const CSongMoveBlockActor* chart = wg_poSongMoveBlock;
    // Needs both sides: the chart names the animations and the skeleton maps those names to files.
    if (!model || !chart)
        return;
    for (int i = 0; i < chart->m_oAnimations.count; ++i)
        cacheDancerAnimation(chart->m_oAnimations[i], model);
    // The records are walked as well as the chart's animation list, so a name in both is requested
    // twice.
    for (int i = 0; i < chart->m_nNumMeasures; ++i) {
        const SSongMoveBlock* block = chart->measureAt(i);
        if (block && block->szAnimation[0])
            cacheDancerAnimation(block->szAnimation, model);
    }
    if (const SFacialAnimationAsset* face = chart->poGetFacialAnimationAssetIndex(0)) {
        char name[kFacialNameSize];
        for (int n = 1; n <= face->nNumVariants; ++n) {
            // Builds the numbered names nGetFacialAnimFromSongBlock can pick, such as "Smile1" to
            // "Smile3" for three variants.
            std::snprintf(name, sizeof name, "%s%d", face->szBaseName, n);
            cacheDancerAnimation(name, model);
        }
    }
}

bool CDancerBase::bSetDFMModel(const char* name)
{
    return m_oModelInstance.bSetDFMModel(name);
}

// ---- Frames ---------------------------------------------------------------------------

void CDancerBase::process(float dt)
{
    // Taken once, while the pointer is still null. The table is borrowed from the chart actor and
    // is not freed by the destructor, so it must outlive its use here.
    if (!m_poSongBlocks && wg_poSongMoveBlock) {
        m_nNumSongBlocks = wg_poSongMoveBlock->m_nNumMeasures;
        m_poSongBlocks = wg_poSongMoveBlock->m_paMeasures;
    }
    if (!m_oModelInstance.getModelPtr())
        return;
    m_oModelInstance.advance(dt);
    // Must follow advance and precede the bone reads, so that the centre and the shadow belong to
    // this frame's pose.
    m_oModelInstance.poseToAnimation();
    const CVector root = m_oModelInstance.vecBone_GetPos(kDancerRootBone);
    const CVector head = m_oModelInstance.vecBone_GetPos(kDancerHeadBone);
    // Halfway between root and head: heights of 1.0 and 1.6 give 1.3.
    m_vecCentre = (root + head) * 0.5f;
    if (m_bShadow) {
        // The shadow follows the body sideways but stays at the actor's own height, so a jump does
        // not lift it.
        const CVector at(m_vecCentre.x, pos.y, m_vecCentre.z);
        // The last argument is the centre's height above the actor's position, 1.3 in the example
        // above when pos.y is 0.
        m_oCircleShadow.setPos(at, m_vecShadowUp, m_vecCentre.y - pos.y);
        // Copied each frame so the shadow fades together with the figure.
        m_oCircleShadow.m_fOpacity = m_fOpacity;
    }
}

void CDancerBase::processPresentationPostPose(float)
{
    if (!m_oModelInstance.getModelPtr())
        return;
    // The root bone is looked up by name, and a model without it is left as it is. The scale of -1
    // mirrors the figure along that bone's y axis.
    const int root = m_oModelInstance.nBone_GetIndex(kDancerRootBone);
    if (root >= 0)
        m_oModelInstance.setBoneScale(root, CVector(1.0f, -1.0f, 1.0f));
}

void CDancerBase::processAllPostPose(CActor* const* actors, int count, float dt)
{
    for (int i = 0; i < count; ++i) {
        CActor* actor = actors[i];
        // Null entries and actors without the processing flag are skipped before the class test.
        if (!actor || !(asActorBase(actor)->actorFlags & kActorFlagProcessing))
            continue;
        // The list may mix actor classes. The cast by class hash gives null for an actor that is
        // no dancer, which is what makes the static_cast below valid.
        if (CEntity* entity = CEntity::cast(actor, registryEntry.nameHash))
            static_cast<CDancerBase*>(entity)->processPresentationPostPose(dt);
    }
}

CDisplayListNode* CDancerBase::addToDisplayList(CDisplayList& list)
{
    if (!m_oModelInstance.getModelPtr())
        return nullptr;
    // Paired with instanceRestore below, which runs whether or not the model produced a node, so
    // the transform does not leak into later entries.
    list.instance(pos, rotation);
    SDeformableModelRenderOptions options;
    options.setDefaults();
    CDisplayListNode* node = m_oModelInstance.addToDisplayList(list, this, options);
    list.instanceRestore();
    if (node) {
        markVisible();
        SDancerChainData* data = static_cast<SDancerChainData*>(list.allocUserData(int(sizeof(SDancerChainData))));
        // The node's old callback and user data must be saved before they are overwritten below,
        // otherwise the draw could not be passed on to the model.
        data->chain.callback = node->callback;
        data->chain.userData = node->userData;
        // Opacity and bias are copied when the node is added, so changing the members later does
        // not affect a draw already in the list.
        data->opacity = m_fOpacity;
        data->depthBias = m_fDepthBias;
        node->callback = vChainDataCallBack;
        node->userData = data;
        if (m_bShadow) {
            // Cleared only when the circle shadow is drawn; a figure with m_bShadow off keeps the
            // node's flags as the model set them.
            node->flags &= ~kDancerNodeShadowBits;
            m_oCircleShadow.addToDisplayList(list);
        }
    }
    return node;
}

void CDancerBase::vChainDataCallBack(SDisplayListCallbackInfo* info)
{
    // addToDisplayList installs this callback and its data together, so the node's user data has
    // this type here.
    const SDancerChainData* data = static_cast<const SDancerChainData*>(info->node->userData);
    // Opacity and depth bias are global render state, so the old values are saved to be put back
    // after the draw.
    const float savedOpacity = CMini3D::constantColorA;
    const float savedDepthBias = CMini3D::depthBias;
    CMini3D::setOpacity(data->opacity);
    CMini3D::setDepthBias(data->depthBias);
    if (wg_poInputDetection)
        wg_poInputDetection->DrawWiiInputGraph();
    // Runs the model's original callback while the dancer's opacity and bias are in force, so it
    // has to stay between setting and restoring them.
    data->chain.chain(info);
    CMini3D::setDepthBias(savedDepthBias);
    CMini3D::setOpacity(savedOpacity);
}
