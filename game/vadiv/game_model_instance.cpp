// The dance stage's model instance: plays by index, name and lookup value,
// completion and last-loop, bones, materials and animation events.
#include "game/vadiv/game_model_instance.h"

#include <cstring>

#include "engine/anim/animation_event.h"
#include "engine/anim/skeleton.h"
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/actor.h"
#include "engine/fx/particle_fx.h"
#include "engine/math/xform.h"
#include "engine/platform/gtfo.h"
#include "engine/render/material.h"

namespace {

// Loop mode of a channel that loops without end, and of one that plays to
// its end and holds there.
constexpr int kLoopForever = eEndAction_Loop;
constexpr int kPlayToEnd = eEndAction_Hold;

// Progress of a channel through its animation: frame / end frame, capped at
// 1; 1 without an animation or with an end frame of 0 or less.
float channelProgress(const CSkeletalAnimation* animation, float frame)
{
    // Counting a missing animation as finished lets code that waits on bAnimation_Complete carry
    // on.
    if (!animation)
        return 1.0f;
    const float end = animation->getEndFrame();
    if (end <= 0.0f)
        return 1.0f;
    // Frame 15 of 30 gives 0.5; frame 45 of 30 gives 1.5 and is capped to 1, the value
    // bAnimation_Complete takes as the end.
    const float progress = frame / end;
    return progress > 1.0f ? 1.0f : progress;
}

}  // namespace

CGameDefModelInstance::CGameDefModelInstance() : m_poLookup(nullptr), m_nLookupCount(0), m_nNextEventEffect(0)
{
    // 0 marks a free slot: trackEventEffect fills slots that are 0 or less, and the destructor
    // passes over them.
    for (int32_t& handle : m_anEventEffects)
        handle = 0;
}

CGameDefModelInstance::~CGameDefModelInstance()
{
    // An event's effect reads this instance and the actor's placement every
    // frame while attached: it stays where it is and plays out alone.
    for (int32_t handle : m_anEventEffects)
        if (handle > 0 && gFx->isEffectActive(handle))
            gFx->detachEffect(handle);
    m_hActor_This = CEntityHandle<CActor>();
    // The base must not call back into a poser that is being destroyed.
    setPoser(nullptr);
}

bool CGameDefModelInstance::setup(CActor* actor, String& error, CStrList& warnings)
{
    // Loading comes first, so a failure returns before the actor, the lookup table or the poser is
    // changed.
    if (!cache(error, warnings, true))
        return false;
    m_hActor_This = CEntityHandle<CActor>();
    // The table's indices were resolved against the skeleton in use before. Dropping the pointer
    // also makes the next vAnimation_SetLookupArray resolve again, even for the same table, so
    // owners set their table after setup.
    m_poLookup = nullptr;
    m_nLookupCount = 0;
    vSetActor(actor);
    setPoser(this);
    return true;
}

// Unlike setup, this leaves the actor, the poser and the lookup table as they are.
bool CGameDefModelInstance::bSetDFMModel(const char* name)
{
    if (!name)
        return false;
    // Model names are relative to the model folder: a path that names the
    // folder itself is cut just after it, wherever it stands.
    static const char kModelFolder[] = "skeletal\\";
    // sizeof counts the terminating zero, hence the - 1: the folder text is 9 characters long, so
    // "data\skeletal\bob" becomes "bob". The match is case-sensitive and needs the backslash.
    if (const char* folder = std::strstr(name, kModelFolder))
        name = folder + sizeof kModelFolder - 1;
    setModelName(name);
    // The error text and the warnings are dropped here; the caller learns just success or failure.
    FastString error;
    CStrList warnings;
    return cache(error, warnings, true);
}

void CGameDefModelInstance::vSetActor(CActor* actor)
{
    m_hActor_This = actor ? CEntityHandle<CActor>(actor) : CEntityHandle<CActor>();
}

CActor* CGameDefModelInstance::getActor() const
{
    return m_hActor_This.isNull() ? nullptr : m_hActor_This.ptr();
}

void CGameDefModelInstance::process(float dt)
{
    if (!skeleton)
        return;
    // Posing before advancing shows the frame a channel stands on now; dt takes effect in the pose
    // of the next call.
    poseToAnimation();
    advance(dt);
}

bool CGameDefModelInstance::validAnimationIndex(int index) const
{
    // The skeleton test must stay first, since the count is read through that pointer. A true
    // result therefore also promises a skeleton, which callers rely on.
    return skeleton && index >= 0 && index < skeleton->getAnimationCount();
}

// ---------------------------------------------------------------------------
// Playing

void CGameDefModelInstance::vAnimation_SetLookupArray(SAnimationLookup* table, int count)
{
    // Names edited in place inside the same table are not resolved again because of this return.
    // Passing a null table first and then the table again forces it.
    if (table == m_poLookup && count == m_nLookupCount)
        return;
    m_poLookup = table;
    m_nLookupCount = count;
    // A null or empty table has already been stored at this point, so this is also the way to
    // clear the lookup; bAnimation_PlayByEnum then finds no entry.
    if (!table || count <= 0)
        return;
    // This just reports. The loop below still runs, so that each entry gets -1 rather than keeping
    // a stale index.
    if (!skeleton)
        redText(DEBUG_CHANNEL_SKELETON,
                "CGameDefModelInstance::vAnimation_SetLookupArray: skeletonPtr NULL - can't resolve animations\n");
    for (int i = 0; i < count; ++i)
        table[i].index = (skeleton && table[i].name) ? skeleton->findAnimationByName(table[i].name, nullptr) : -1;
}

// Playing by name and by value both end here, so the checks on channel and animation live in one
// place. Their order matters: the skeleton is tested before it is asked for its count, and the
// channel before it indexes the channel array.
bool CGameDefModelInstance::bAnimation_PlayByIndex(int index, int channel, bool restart, float tweenTime,
                                                   float startFrame, float speed, int loopMode)
{
    if (!skeleton) {
        redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::bAnimation_PlayByIndex(%d,%d): skeleton NULL\n", index,
                channel);
        return false;
    }
    // Index 0 passes, although the query methods treat a channel on output 0 as playing nothing.
    if (index < 0 || index >= skeleton->getAnimationCount()) {
        redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::bAnimation_PlayByIndex(%d,%d): animation OOB\n",
                index, channel);
        return false;
    }
    // The unsigned cast catches negative channels with the same comparison: -1 becomes a huge
    // number, well above 9.
    if (unsigned(channel) >= unsigned(kGameDefChannels)) {
        redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::bAnimation_PlayByIndex(%d,%d): nChannel OOB\n",
                index, channel);
        return false;
    }
    if (!skeleton->getAnimation(index)) {
        redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::bAnimation_PlayByIndex(%d,%d): animation NULL\n",
                index, channel);
        return false;
    }
    // A channel the instance has not added cannot play; the base would
    // refuse the request, so the caller hears of it.
    if (channel >= channelCount) {
        redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::bAnimation_PlayByIndex(%d,%d): nChannel OOB\n",
                index, channel);
        return false;
    }
    const CBlendChannel& c = channels[channel];
    // When the running animation is kept, the new tween time, start frame, speed and loop mode are
    // ignored. At frame 10 of 30 it is left alone; at frame 30 of 30 its progress is 1, so it is
    // started again even without restart.
    if (!restart && c.animation == index && channelProgress(skeleton->getAnimation(index), c.frame) < 1.0f)
        return true;

    CAnimInfo request;
    request.animation = index;
    request.channel = channel;
    request.tweenTime = tweenTime;
    request.startFrame = startFrame;
    request.speed = speed;
    request.endAction = loopMode;
    setAnimation(request);
    return true;
}

// reportErrors silences just the name lookup. A name that resolves but comes with a bad channel
// still prints the diagnostics of bAnimation_PlayByIndex.
bool CGameDefModelInstance::bAnimation_PlayByName(const char* name, int channel, bool restart, float tweenTime,
                                                  float startFrame, bool reportErrors, float speed, int loopMode)
{
    if (!name) {
        if (reportErrors)
            redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::bAnimation_PlayByName(%s,%d): animation NULL\n",
                    "(null)", channel);
        return false;
    }
    // A missing skeleton gives -1 and so shares the failure path of an unknown name.
    const int index = skeleton ? skeleton->findAnimationByName(name, nullptr) : -1;
    if (!validAnimationIndex(index)) {
        if (reportErrors)
            redText(DEBUG_CHANNEL_SKELETON,
                    "CGameDefModelInstance::bAnimation_PlayByName(%s,%d): animation invalid\n", name, channel);
        return false;
    }
    return bAnimation_PlayByIndex(index, channel, restart, tweenTime, startFrame, speed, loopMode);
}

bool CGameDefModelInstance::bAnimation_PlayByEnum(int value, int channel, bool restart, float tweenTime,
                                                  float startFrame, bool reportErrors, float speed, int loopMode)
{
    int index = -1;
    // The first entry with the value wins, so a duplicate further down the table is not reached.
    // Without a table the loop does not run and index stays -1.
    for (int i = 0; m_poLookup && i < m_nLookupCount; ++i)
        if (m_poLookup[i].value == value) {
            index = m_poLookup[i].index;
            break;
        }
    // The stored index may be -1, or may date from another skeleton, so its range is checked
    // against the present one before playing.
    if (!validAnimationIndex(index)) {
        if (reportErrors)
            redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::bAnimation_PlayByEnum(%d,%d): animation invalid\n",
                    value, channel);
        return false;
    }
    return bAnimation_PlayByIndex(index, channel, restart, tweenTime, startFrame, speed, loopMode);
}

// ---------------------------------------------------------------------------
// Questions

CSkeletalAnimation* CGameDefModelInstance::poAnimation_GetAnimationByName(const char* name) const
{
    if (!name) {
        redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::poAnimation_GetAnimationByName: szAnimation NULL\n");
        return nullptr;
    }
    const int index = skeleton ? skeleton->findAnimationByName(name, nullptr) : -1;
    // Index 0 is accepted here, unlike in bAnimation_PlayingByName, because this asks for the
    // animation itself and not whether a channel plays it.
    return validAnimationIndex(index) ? skeleton->getAnimation(index) : nullptr;
}

// Compares the index a channel holds and does not look at its frame, so an animation holding on
// its last frame still counts as playing. Use bAnimation_Complete to tell the two apart.
bool CGameDefModelInstance::bAnimation_PlayingByName(const char* name, int channel) const
{
    if (!name) {
        redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::bAnimation_PlayingByName: szAnimation NULL\n");
        return false;
    }
    const int index = skeleton ? skeleton->findAnimationByName(name, nullptr) : -1;
    // Output 0 plays nothing: an idle channel does not "play" it.
    if (index <= 0 || !validAnimationIndex(index))
        return false;
    if (channel < 0) {
        for (int i = 0; i < kGameDefChannels; ++i)
            if (channels[i].animation == index)
                return true;
        return false;
    }
    if (channel >= kGameDefChannels) {
        redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::poAnimation_GetBlendChannel(%d): nChannel OOB\n",
                channel);
        return false;
    }
    return channels[channel].animation == index;
}

// The limit is the nine channels a request may name, not channelCount, so a channel the instance
// has not added still yields its record.
const CBlendChannel* CGameDefModelInstance::blendChannel(int channel) const
{
    if (unsigned(channel) >= unsigned(kGameDefChannels)) {
        redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::poAnimation_GetBlendChannel(%d): nChannel OOB\n",
                channel);
        return nullptr;
    }
    return &channels[channel];
}

// A bad channel prints two diagnostics, one from blendChannel and one here, and answers false.
// vAnimation_SetLastLoop relies on that to keep its write in range.
bool CGameDefModelInstance::bAnimation_LoopingCurrent(int channel) const
{
    const CBlendChannel* c = blendChannel(channel);
    if (!c) {
        redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::bAnimation_LoopingCurrent(%d): blend channel NULL\n",
                channel);
        return false;
    }
    return c->endAction == kLoopForever;
}

int CGameDefModelInstance::nAnimation_GetAnimationIndexCurrent(int channel) const
{
    if (unsigned(channel) >= unsigned(kGameDefChannels)) {
        redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::nAnimation_GetAnimationIndexCurrent(%d): channel OOB\n",
                channel);
        return -1;
    }
    const int index = channels[channel].animation;
    // Index 0 means an idle channel. A result of 0 or more thus implies a skeleton and an index
    // within its count, which lets fAnimation_Progress and bAnimation_Complete use the skeleton
    // without testing it again.
    return (index > 0 && validAnimationIndex(index)) ? index : -1;
}

float CGameDefModelInstance::fAnimation_Progress(int channel) const
{
    const int index = nAnimation_GetAnimationIndexCurrent(channel);
    // An idle or bad channel reports full progress, so bAnimation_Complete answers true for it.
    if (index < 0)
        return 1.0f;
    return channelProgress(skeleton->getAnimation(index), channels[channel].frame);
}

bool CGameDefModelInstance::bAnimation_Complete(int channel, bool checkLooping) const
{
    // A channel that loops without end is reported and answered with true, so a caller waiting for
    // the end is not stuck. Without checkLooping the answer follows the current frame instead.
    if (checkLooping && bAnimation_LoopingCurrent(channel)) {
        const int index = nAnimation_GetAnimationIndexCurrent(channel);
        const CSkeletalAnimation* a = index >= 0 ? skeleton->getAnimation(index) : nullptr;
        redText(DEBUG_CHANNEL_SKELETON,
                "CGameDefModelInstance::bAnimation_Complete(%s,%d): looping animation will never complete\n",
                a ? static_cast<const char*>(a->name) : "", channel);
        return true;
    }
    return fAnimation_Progress(channel) >= 1.0f;
}

void CGameDefModelInstance::vAnimation_SetLastLoop(int channel)
{
    // This test also guards the channel number used below. Channels with another end action are
    // left unchanged.
    if (!bAnimation_LoopingCurrent(channel))
        return;
    // The frame is left alone, so the current pass runs on to its end from where it stands.
    channels[channel].endAction = kPlayToEnd;
}

// ---------------------------------------------------------------------------
// Bones

int CGameDefModelInstance::nBone_GetIndex(const char* bone) const
{
    if (!bone) {
        redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::nBone_GetIndex: szBone NULL\n");
        return -1;
    }
    // A missing skeleton and an unknown bone share the result -1 and the same message.
    const int index = skeleton ? skeleton->findBoneByName(bone, nullptr) : -1;
    if (index < 0)
        redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::nBone_GetIndex: %s: bone not found: %s\n", modelName,
                bone);
    return index;
}

CVector CGameDefModelInstance::vecBone_GetPos(const char* bone)
{
    // An unknown name arrives in the other overload as -1, so with an actor present the result is
    // the actor's position.
    return vecBone_GetPos(nBone_GetIndex(bone));
}

// Falls back in two steps: without an actor there is no place to give and the result is the zero
// vector; with an actor but no usable bone it is the actor's position.
CVector CGameDefModelInstance::vecBone_GetPos(int bone)
{
    CActor* actor = getActor();
    if (!actor) {
        redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::vecBone_GetPos: m_hActor_This NULL\n");
        return CVector(0.0f, 0.0f, 0.0f);
    }
    // A bone the skeleton lacks (or no skeleton at all) is out of bounds too.
    if (bone < 0 || !skeleton || bone >= getBoneCount()) {
        redText(DEBUG_CHANNEL_SKELETON, "CGameDefModelInstance::vecBone_GetPos: %s: nBone OOB\n", modelName);
        return actor->pos;
    }
    // The actor's position and rotation carry the bone into the world; the translation of that
    // transform is the bone's position.
    return getCanonicalToWorldTransform(bone, actor->pos, actor->rotation).extractTrans();
}

// ---------------------------------------------------------------------------
// Materials

void CGameDefModelInstance::vMaterial_Swap(int slot, const char* material)
{
    if (slot < 0 || slot >= materialCount || !materialPalette || !material)
        return;
    FastString error;
    const int types = model ? model->getMaterialGeometryTypes() : 0;
    // The replacement is loaded before the old material is let go, so a failed load leaves the
    // slot as it was.
    CMaterial* replacement = CMaterialCache::loadByName(material, types, error);
    if (!replacement)
        return;
    // A placeholder standing in for a damaged file comes back unprepared
    // (the cache holds it under its own name): prepared, it can be drawn.
    CStrList warnings;
    replacement->cache(error, warnings);
    // The slot holds a reference to its material; it is given back here, just before the pointer
    // is overwritten.
    if (materialPalette[slot])
        CMaterialCache::removeReference(materialPalette[slot]);
    materialPalette[slot] = replacement;
}

int CGameDefModelInstance::nMaterial_ID(const char* material) const
{
    if (!material || !materialPalette)
        return -1;
    // Empty palette slots are skipped, so the result can be passed on as a slot that holds a
    // material.
    for (int i = 0; i < materialCount; ++i)
        if (materialPalette[i] && __zel_stricmp(materialPalette[i]->name, material) == 0)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------
// Animation events

void CGameDefModelInstance::trackEventEffect(int handle)
{
    // A slot whose effect has ended counts as free, so finished effects need no clearing of their
    // own and their slots are reused here.
    for (int32_t& slot : m_anEventEffects)
        if (slot <= 0 || !gFx->isEffectActive(slot)) {
            slot = handle;
            return;
        }
    // Every slot runs: the oldest tracked effect stops following so that
    // it never outlives what it follows.
    int32_t& oldest = m_anEventEffects[m_nNextEventEffect];
    // Detach before overwriting: once the handle is replaced, the destructor can no longer find
    // that effect.
    gFx->detachEffect(oldest);
    oldest = handle;
    // Moves on just when a running effect gives up its slot, and wraps from 31 to 0.
    m_nNextEventEffect = (m_nNextEventEffect + 1) % kGameDefEventEffects;
}

void CGameDefModelInstance::animationEventHandler(const SAnimationEvent* event)
{
    if (!event)
        return;
    CActor* actor = getActor();
    // Both kinds of event are placed by the actor, so without one the event is dropped.
    if (!actor)
        return;
    switch (event->type) {
    case eAnimationEvent_Sound: {
        const SAnimationSoundEventData* data = event->sound;
        if (!data)
            return;
        CVector at;
        // Stays null when the event names neither a usable bone nor a tag, for example a bone
        // beyond the model's count; the sound is then started without a position.
        const CVector* where = nullptr;
        if (data->bone >= 0 && data->bone < getBoneCount()) {
            // The bone's origin is in body space: it is turned by the actor's rotation and then
            // moved by its position to reach the world.
            at = actor->pos + actor->rotation.xformB2I(getBoneOrgInBodySpace(data->bone));
            where = &at;
        } else if (data->bone < 0 && data->tag[0]) {
            CXForm tag;
            // A tag the model cannot resolve falls back to the centre of the actor's bounds, so
            // the sound still gets a position.
            at = getTagToBodyMatrix(data->tag, &tag, nullptr, -1)
                     ? actor->pos + actor->rotation.xformB2I(tag.extractTrans())
                     : actor->worldBoundsCenter;
            where = &at;
        }
        // The sound plays on the owning actor's sound object: notifications
        // go to an actor, never to the model instance.
        playAnimationSoundEvent(*data, where, actor);
        break;
    }
    case eAnimationEvent_Effect: {
        const SAnimationEffectEventData* data = event->effect;
        if (!data)
            return;
        // A bone the model lacks starts nothing; the draw still counts.
        if (data->bone >= getBoneCount()) {
            animationEventDrawPasses(data->probability);
            return;
        }
        // The addresses of the actor's position and rotation are handed over, not copies, so a
        // running effect can follow them. That is why its handle must be tracked and detached
        // before this instance goes.
        const int handle = startAnimationEffectEvent(*data, this, &actor->pos, &actor->rotation);
        // A handle of 0 or less is not stored, since such a value marks a free slot.
        if (handle > 0)
            trackEventEffect(handle);
        break;
    }
    default:
        break;
    }
}
