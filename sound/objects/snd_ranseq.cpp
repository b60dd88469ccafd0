// CSndRanSeqCntr: reading, settings, play states and play (see snd_ranseq.h).
#include "sound/objects/snd_ranseq.h"

#include "sound/objects/snd_continuation.h"
#include "sound/objects/snd_continuous_pbi.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_audio_thread.h"
#include "sound/snd_registry.h"

#include <cstddef>
#include <new>

namespace {

// Picks the next child of a random or sequence playlist and plays it, once or as a run from child
// to child. Play goes to GetNextToPlay in step style, or through PlayContinuous and
// _PlayContinuous to GetNextToPlayContinuous; both find the node with LookUpChild, which takes a
// reference that playChild gives back. Step picks keep their place in stored states, found by
// FindInfo and entered by InsertInfo, while a run keeps its state in its continuation list item.
// The setters here drop the stored states through SettingChanged when a value changes. A run left
// without a child goes on through ContinueAlternate.
CSndPlayList* newPlayList(SndContainerMode mode)
{
    if (mode == eSndContainerMode_Sequence)
        return new (std::nothrow) CSndPlayListSequence();
    return new (std::nothrow) CSndPlayListRandom();
}

uint32_t bucketOf(const CSndRegisteredObj* object)
{
    // The address modulo 31 is the bucket: address 1000 lands in bucket 8, a null object in bucket
    // 0.
    return uint32_t(reinterpret_cast<uintptr_t>(object) % CSndRanSeqCntr::kStateBuckets);
}

// Plays the child with one more level in the request's history.
SNDRESULT playChild(CSndAudioNode* child, SndPBIParams& params, uint16_t position, bool continuous)
{
    // The guard lives until the function returns, so it spans the child's whole Play, including
    // containers nested below it.
    CSndNestedPlay nested;
    if (!nested.Allowed()) {
        // The caller's reference on the child is used up here on every path, this refusal
        // included, so callers must not touch the child afterwards.
        child->Release();
        return SND_Fail;
    }
    // The level is added to a copy, so the history the caller passed in stays as it was. A request
    // without one starts from an empty history.
    SndPlayHistory history = params.history ? *params.history : SndPlayHistory{};
    history.Add(position, continuous);
    const SndPlayHistory* saved = params.history;
    params.history = &history;
    const SNDRESULT result = child->Play(params);
    // The history built here ends with this stack frame; without the restore, params would leave
    // with a pointer to a dead local.
    params.history = saved;
    child->Release();
    return result;
}

}  // namespace

// ---- life ----------------------------------------------------------------------------------

CSndRanSeqCntr::CSndRanSeqCntr(uint32_t id)
    : CSndContainerBase(id),
      m_eTransitionMode(0),
      m_eRandomMode(0),
      m_eMode(eSndContainerMode_Random),
      m_bIsUsingWeight(0),
      m_bResetPlayListAtEachPlay(1),
      m_bIsPingPong(0),
      m_bIsContinuous(0),
      m_bIsGlobal(1)
{
}

CSndRanSeqCntr* CSndRanSeqCntr::Create(uint32_t id, SndContainerMode mode)
{
    CSndRanSeqCntr* node = new CSndRanSeqCntr(id);
    if (!node)
        return nullptr;
    node->m_eMode = mode;
    node->m_pPlayList = newPlayList(mode);
    // The playlist is attached to the node before Init, so that deleting the node on failure also
    // takes down a playlist that was made but not initialised.
    if (!node->m_pPlayList || node->m_pPlayList->Init() != SND_Success) {
        delete node;
        return nullptr;
    }
    return sndEnterIndex(node, eSndIndex_AudioNodes);
}

CSndRanSeqCntr::~CSndRanSeqCntr()
{
    // Only the states are dropped. SettingChanged would also try to stop playback, which has no
    // place in a destructor. The playlist may still be null when Create gives up early.
    DestroyAllInfo();
    if (m_pPlayList) {
        m_pPlayList->RemoveAll();
        m_pPlayList->Destroy();
    }
}

// ---- the bank item ---------------------------------------------------------------------------

SNDRESULT CSndRanSeqCntr::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool)
{
    CByteReader in(body, size);
    SNDRESULT result = ReadItemHead(in);
    if (result != SND_Success)
        return result;
    const uint16_t loop = in.be16();
    const float time = in.beFloat();
    const float modMin = in.beFloat();
    const float modMax = in.beFloat();
    const uint16_t avoidRepeat = in.be16();
    const uint8_t transitionMode = in.u8();
    const uint8_t randomMode = in.u8();
    const uint8_t mode = in.u8();
    in.u8();  // not used
    const uint8_t resetAtEachPlay = in.u8();
    const uint8_t pingPong = in.u8();
    const uint8_t continuous = in.u8();
    const uint8_t global = in.u8();
    // The fields are all read before this one check, so a body cut short among them changes none
    // of the container's settings. The mode is also checked here, before it is cast to the enum.
    if (!in.ok() || mode > eSndContainerMode_Sequence)
        return SND_Fail;
    // The mode comes first because it decides which kind of playlist the entries below are added
    // to; switching it later would throw them away.
    result = Mode(SndContainerMode(mode));
    if (result != SND_Success)
        return result;
    Loop(loop);
    TransitionTime(time, modMin, modMax);
    AvoidRepeatCount(avoidRepeat);
    TransitionModeSet(transitionMode);
    RandomMode(randomMode);
    ResetPlayListAtEachPlay(resetAtEachPlay != 0);
    PingPong(pingPong != 0);
    Continuous(continuous != 0);
    Global(global != 0);
    result = ReadChildren(in);
    if (result != SND_Success)
        return result;
    const uint16_t length = in.be16();
    // An entry takes 5 bytes, a 4-byte ID and a 1-byte weight, so a length of 3 needs 15 bytes
    // left. Checking up front means the loop can read without testing the reader again.
    if (!in.ok() || !in.has(size_t(length) * 5))
        return SND_Fail;
    for (uint16_t i = 0; i < length; ++i) {
        const uint32_t id = in.be32();
        const uint8_t weight = in.u8();
        // One entry with a weight other than the default is enough to make the whole playlist
        // weighted; NewRandomInfo then fills in the weight totals.
        if (weight != kSndDefaultWeight)
            m_bIsUsingWeight = 1;
        // Only a random playlist refuses a repeated ID. A sequence may name the same child at
        // several positions.
        if (m_eMode == eSndContainerMode_Random && m_pPlayList->Exists(id))
            return SND_ElementAlreadyInList;
        result = AddPlaylistItem(id, weight);
        if (result != SND_Success)
            return result;
    }
    return SND_Success;
}

// ---- settings ----------------------------------------------------------------------------------

SNDRESULT CSndRanSeqCntr::Mode(SndContainerMode mode)
{
    // The same mode keeps the playlist and its entries. The pointer is tested too, so a container
    // left without a playlist gets a new one even when the mode does not change.
    if (mode == m_eMode && m_pPlayList)
        return SND_Success;
    m_eMode = mode;
    if (m_pPlayList)
        m_pPlayList->Destroy();
    m_pPlayList = newPlayList(mode);
    if (!m_pPlayList)
        return SND_Fail;
    if (m_pPlayList->Init() != SND_Success) {
        m_pPlayList->Destroy();
        m_pPlayList = nullptr;
    }
    SettingChanged();
    return SND_Success;
}

void CSndRanSeqCntr::Loop(uint16_t count)
{
    if (count != m_uLoopCount) {
        m_uLoopCount = count;
        SettingChanged();
    }
}

void CSndRanSeqCntr::TransitionTime(float ms, float minMs, float maxMs)
{
    if (ms != m_fTransitionTime || minMs != m_fTransitionTimeModMin || maxMs != m_fTransitionTimeModMax) {
        m_fTransitionTime = ms;
        m_fTransitionTimeModMin = minMs;
        m_fTransitionTimeModMax = maxMs;
        SettingChanged();
    }
}

void CSndRanSeqCntr::AvoidRepeatCount(uint16_t count)
{
    if (count != m_wAvoidRepeatCount) {
        m_wAvoidRepeatCount = count;
        SettingChanged();
    }
}

void CSndRanSeqCntr::TransitionModeSet(uint8_t mode)
{
    // The value is masked to the width of its bit field before the comparison. With mode 3 stored,
    // 0x13 masks to 3 and counts as no change, so nothing is dropped or stopped.
    if ((mode & 0xF) != m_eTransitionMode) {
        m_eTransitionMode = mode & 0xF;
        SettingChanged();
    }
}

void CSndRanSeqCntr::RandomMode(uint8_t mode)
{
    if ((mode & 3) != m_eRandomMode) {
        m_eRandomMode = mode & 3;
        SettingChanged();
    }
}

void CSndRanSeqCntr::ResetPlayListAtEachPlay(bool on)
{
    if (on != bool(m_bResetPlayListAtEachPlay)) {
        m_bResetPlayListAtEachPlay = on;
        SettingChanged();
    }
}

void CSndRanSeqCntr::Continuous(bool on)
{
    if (on != bool(m_bIsContinuous)) {
        m_bIsContinuous = on;
        SettingChanged();
    }
}

void CSndRanSeqCntr::Global(bool on)
{
    if (on != bool(m_bIsGlobal)) {
        // The flag is switched before SettingChanged runs, which is fine because DestroyAllInfo
        // clears both the buckets and the shared state, whichever of them was in use.
        m_bIsGlobal = on;
        SettingChanged();
    }
}

SNDRESULT CSndRanSeqCntr::AddPlaylistItem(uint32_t id, uint8_t weight)
{
    // The states go before the entry is added, because a random state is made for a given playlist
    // length and its weight totals would no longer fit.
    SettingChanged();
    return m_pPlayList ? m_pPlayList->Add(id, weight) : SND_Fail;
}

void CSndRanSeqCntr::SettingChanged()
{
    DestroyAllInfo();
    // Before the first play there is nothing to stop, so loading a bank through the setters costs
    // only the dropping of states.
    if (!m_bHasBeenPlayed)
        return;
    if (CSndAudioMgr* manager = SND::SoundEngine::g_pAudioMgr) {
        // Pending and paused pending actions for this node are removed before the stop, so that
        // none of them is left waiting behind it.
        manager->RemovePendingAction(key);
        manager->RemovePausedPendingAction(key);
    }
    Stop(nullptr, 0, 0, 4);
}

void CSndRanSeqCntr::SetParamComplexFromRTPCManager(void* subscription, uint32_t paramID, uint32_t rtpcID,
                                                    float value, CSndRegisteredObj* object,
                                                    const CSndPodArray<CSndRegisteredObj*>* exceptions)
{
    // The value is not passed to the base class. TransitionTime asks for the parameter itself, so
    // a change takes effect the next time a transition time is computed.
    if (paramID == eSndParam_TransitionTime)
        return;
    CSndParameterNode::SetParamComplexFromRTPCManager(subscription, paramID, rtpcID, value, object, exceptions);
}

float CSndRanSeqCntr::TransitionTime(CSndRegisteredObj* object)
{
    // The lower modifier is always added, and the draw covers the span up to the upper one. For
    // 1000 ms with modifiers -200 and 300, the sum starts at 800, and a draw of 32767 adds the
    // full 500 to give 1300. A game parameter of 0.5 then adds another 500.
    float ms = m_fTransitionTime + m_fTransitionTimeModMin;
    if (m_fTransitionTimeModMax != m_fTransitionTimeModMin)
        ms += float(SNDRANDOM::Random()) / 32767.0f * (m_fTransitionTimeModMax - m_fTransitionTimeModMin);
    if (HasRTPC(eSndParam_TransitionTime))
        ms += RTPCValue(eSndParam_TransitionTime, object) * 1000.0f;
    return ms > 0.0f ? ms : 0.0f;
}

// ---- play states ---------------------------------------------------------------------------------

SndPlaylistRules CSndRanSeqCntr::Rules() const
{
    // The rules are put together anew for each selection, so a pick works with the settings of
    // that moment and nothing has to be kept in step.
    return {m_pPlayList, bool(m_bIsPingPong), m_eRandomMode == 1, m_wAvoidRepeatCount, bool(m_bIsUsingWeight)};
}

uint16_t CSndRanSeqCntr::SelectSequentially(CSndSequenceInfo* info, bool& valid, SndLoop* loop)
{
    return SndSelectSequentially(Rules(), info, valid, loop);
}

uint16_t CSndRanSeqCntr::SelectRandomly(CSndRandomInfo* info, bool& valid, SndLoop* loop)
{
    return SndSelectRandomly(Rules(), info, valid, loop);
}

SNDRESULT CSndRanSeqCntr::UpdateNormalAvoidRepeat(CSndRandomInfo* info, uint16_t position)
{
    return SndUpdateNormalAvoidRepeat(Rules(), info, position);
}

CSndRandomInfo* CSndRanSeqCntr::NewRandomInfo(uint16_t count, CSndRegisteredObj* object) const
{
    CSndRandomInfo* info = new (std::nothrow) CSndRandomInfo(count, object);
    if (!info)
        return nullptr;
    // A state whose Init fails is destroyed here, so callers get either a usable state or null.
    if (info->Init(m_wAvoidRepeatCount) != SND_Success) {
        info->Destroy();
        return nullptr;
    }
    // Both totals start at the playlist's full weight. The cast relies on the mode and the kind of
    // playlist being changed together, as Create and Mode do.
    if (m_bIsUsingWeight && m_eMode == eSndContainerMode_Random)
        info->m_ulTotalWeight = info->m_ulRemainingWeight =
            static_cast<const CSndPlayListRandom*>(m_pPlayList)->CalculateTotalWeight();
    return info;
}

CSndContainerBaseInfo* CSndRanSeqCntr::FindInfo(CSndRegisteredObj* object) const
{
    // In global mode the object is ignored, and the result is null until the shared state has been
    // made.
    if (m_bIsGlobal)
        return m_pGlobalInfo;
    for (CSndContainerBaseInfo* info = m_states[bucketOf(object)]; info; info = info->pNextItem)
        if (info->m_pGameObj == object)
            return info;
    return nullptr;
}

bool CSndRanSeqCntr::InsertInfo(CSndRegisteredObj* object, CSndContainerBaseInfo* info)
{
    // Callers come here only after FindInfo returned null. Inserting over an existing shared state
    // would lose it, and a second state for one object would be hidden behind the first in its
    // bucket.
    if (m_bIsGlobal) {
        m_pGlobalInfo = info;
        return true;
    }
    // The object tells the container when it goes (Unregister).
    if (object && object->SetNodeAsModified(key) != SND_Success)
        return false;
    CSndContainerBaseInfo*& head = m_states[bucketOf(object)];
    info->pNextItem = head;
    head = info;
    ++m_ulStateCount;
    return true;
}

CSndSequenceInfo* CSndRanSeqCntr::GetExistingSequenceInfo(CSndRegisteredObj* object)
{
    CSndContainerBaseInfo* info = FindInfo(object);
    // A state of the other kind is answered with null and not replaced, so the cast is made only
    // when the type matches.
    if (info)
        return info->Type() == eSndContainerMode_Sequence ? static_cast<CSndSequenceInfo*>(info) : nullptr;
    CSndSequenceInfo* made = new (std::nothrow) CSndSequenceInfo(m_bIsGlobal ? nullptr : object);
    if (made && !InsertInfo(object, made)) {
        // A state that could not be stored has no other owner, so it is destroyed here.
        made->Destroy();
        made = nullptr;
    }
    return made;
}

CSndRandomInfo* CSndRanSeqCntr::GetExistingRandomInfo(uint16_t count, CSndRegisteredObj* object)
{
    CSndContainerBaseInfo* info = FindInfo(object);
    if (info)
        return info->Type() == eSndContainerMode_Random ? static_cast<CSndRandomInfo*>(info) : nullptr;
    CSndRandomInfo* made = NewRandomInfo(count, m_bIsGlobal ? nullptr : object);
    if (made && !InsertInfo(object, made)) {
        made->Destroy();
        made = nullptr;
    }
    return made;
}

void CSndRanSeqCntr::DestroyAllInfo()
{
    for (CSndContainerBaseInfo*& head : m_states)
        while (CSndContainerBaseInfo* info = head) {
            // The head moves on before the state is destroyed, because the link to the next one is
            // stored inside it.
            head = info->pNextItem;
            info->Destroy();
        }
    m_ulStateCount = 0;
    if (m_pGlobalInfo)
        m_pGlobalInfo->Destroy();
    m_pGlobalInfo = nullptr;
}

void CSndRanSeqCntr::Unregister(CSndRegisteredObj* object)
{
    CSndContainerBase::Unregister(object);
    // Walking with a pointer to the link lets the first state of a bucket be unlinked like any
    // other. An object has at most one state, so the search ends at the match. The shared state is
    // left alone.
    for (CSndContainerBaseInfo** link = &m_states[bucketOf(object)]; *link; link = &(*link)->pNextItem)
        if ((*link)->m_pGameObj == object) {
            CSndContainerBaseInfo* info = *link;
            *link = info->pNextItem;
            info->Destroy();
            --m_ulStateCount;
            return;
        }
}

void CSndRanSeqCntr::UpdateResetPlayListSetup(const CSndSequenceInfo* run, CSndRegisteredObj* object)
{
    CSndContainerBaseInfo* stored = FindInfo(object);
    if (!stored || stored->Type() != eSndContainerMode_Sequence)
        return;
    CSndSequenceInfo* info = static_cast<CSndSequenceInfo*>(stored);
    info->m_bIsForward = run->m_bIsForward;
    // For example, a forward run that last played position 2 stores 1, and a backward one stores
    // 3; a step in the run's direction then leads to 2 again.
    info->m_i16LastPositionPlayed = int16_t(run->m_i16LastPositionPlayed + (run->m_bIsForward ? -1 : 1));
}

// ---- selection ------------------------------------------------------------------------------------

CSndAudioNode* CSndRanSeqCntr::LookUpChild(uint32_t position, uint16_t& outPosition, uint32_t& outID) const
{
    const uint32_t id = m_pPlayList->ID(position);
    // The playlist holds IDs, not node pointers, so the node is looked up at every pick and may be
    // missing. The outputs are written only when it is found; the caller then owns the reference.
    CSndAudioNode* node = sndGetAudioNodeAndAddRef(id);
    if (node) {
        outPosition = uint16_t(position);
        outID = id;
    }
    return node;
}

CSndAudioNode* CSndRanSeqCntr::GetNextToPlay(CSndRegisteredObj* object, uint16_t& position, uint32_t& id)
{
    position = 0;
    id = 0;
    const uint32_t length = GetPlaylistLength();
    if (length == 0)
        return nullptr;
    // A single child needs no choice, so no state is made or advanced for it.
    if (length == 1)
        return LookUpChild(0, position, id);
    const bool sequence = m_eMode == eSndContainerMode_Sequence;
    CSndContainerBaseInfo* state = sequence ? static_cast<CSndContainerBaseInfo*>(GetExistingSequenceInfo(object))
                                            : GetExistingRandomInfo(uint16_t(length), object);
    if (!state)
        return nullptr;
    bool probing = false;
    uint32_t at = 0;
    // At most one try per playlist entry, so a playlist whose children are all missing ends in
    // null and does not loop forever. After one random pick, the remaining length - 1 tries are
    // just enough to probe the other positions once each.
    for (uint32_t attempt = 0; attempt < length; ++attempt) {
        if (!probing) {
            bool valid = false;
            at = sequence ? SelectSequentially(static_cast<CSndSequenceInfo*>(state), valid, nullptr)
                          : SelectRandomly(static_cast<CSndRandomInfo*>(state), valid, nullptr);
            if (!valid)
                return nullptr;
        } else {
            // Standard random: the next position that is not blocked.
            at = (at + 1) % length;
            CSndRandomInfo* info = static_cast<CSndRandomInfo*>(state);
            if (m_wAvoidRepeatCount && info->IsFlagBlocked(at))
                continue;
            // A probed position did not come from SelectRandomly, so it is entered in the
            // avoid-repeat window by hand.
            UpdateNormalAvoidRepeat(info, uint16_t(at));
        }
        if (CSndAudioNode* node = LookUpChild(at, position, id))
            return node;
        // Only standard random switches to probing neighbours. A sequence or shuffle asks its
        // selector again, which has already moved past the missing child.
        probing = !sequence && m_eRandomMode == 0;
    }
    return nullptr;
}

CSndAudioNode* CSndRanSeqCntr::GetNextToPlayContinuous(CSndRegisteredObj* object, uint16_t& position, uint32_t& id,
                                                       CSndContainerBaseInfo*& state, SndLoop& loop)
{
    position = 0;
    id = 0;
    const uint32_t length = GetPlaylistLength();
    if (length == 0)
        return nullptr;
    if (length == 1) {
        // With one child the loop count alone ends the run: a count of 2 plays at 2 and at 1, and
        // the third call finds 0 and returns null. An infinite run does not count down.
        if (loop.count <= 0)
            return nullptr;
        if (!loop.IsInfinite())
            --loop.count;
        return LookUpChild(0, position, id);
    }
    if (state && state->Type() != m_eMode)
        return nullptr;  // the mode changed under the run
    bool valid = false;
    uint32_t at;
    if (m_eMode == eSndContainerMode_Sequence) {
        const bool first = !state;
        if (first) {
            // Without reset at each play, the run starts from a copy of the stored place, so its
            // progress stays its own until it is written back below.
            CSndSequenceInfo* stored = m_bResetPlayListAtEachPlay ? nullptr : GetExistingSequenceInfo(object);
            state = stored ? stored->Clone(length) : new (std::nothrow) CSndSequenceInfo(object);
            if (!state)
                return nullptr;
        }
        CSndSequenceInfo* run = static_cast<CSndSequenceInfo*>(state);
        at = SelectSequentially(run, valid, &loop);
        // The first pick is not written back. The stored place still leads to that same child, so
        // a run that ends after one child already leaves the right place behind.
        if (valid && !first && !m_bResetPlayListAtEachPlay)
            UpdateResetPlayListSetup(run, object);
    } else {
        // Random runs never share or keep a state.
        if (!state)
            state = NewRandomInfo(uint16_t(length), object);
        if (!state)
            return nullptr;
        at = SelectRandomly(static_cast<CSndRandomInfo*>(state), valid, &loop);
    }
    return valid ? LookUpChild(at, position, id) : nullptr;
}

// ---- play ----------------------------------------------------------------------------------------

SNDRESULT CSndRanSeqCntr::Play(SndPBIParams& params)
{
    // Set before the style is chosen, so that from now on a changed setting also stops playback,
    // even if this play finds no child.
    m_bHasBeenPlayed = 1;
    if (m_bIsContinuous)
        return PlayContinuous(params);
    uint16_t position;
    uint32_t id;
    if (CSndAudioNode* child = GetNextToPlay(params.gameObject, position, id))
        return playChild(child, params, position, false);
    // A normal request has no list to fall back on, so finding no child is a failure. Other kinds
    // belong to a run, which can go on with its next item.
    if (params.playKind == eSndPlayKind_Normal)
        return SND_Fail;
    return ContinueAlternate(params);
}

SNDRESULT CSndRanSeqCntr::PlayContinuous(SndPBIParams& params)
{
    if (params.playKind != eSndPlayKind_Normal)
        return _PlayContinuous(params);
    // A normal request becomes a run with this container as its instigator.
    CSndContinuationList* list = CSndContinuationList::Create();
    if (!list)
        return SND_Fail;
    ContParams cont = {};
    cont.pContinuationList = list;
    // The request is changed on a copy, so the caller's own stays a normal one. The continuation
    // parameters live on this stack frame and are valid only during the call below.
    SndPBIParams run = params;
    run.playKind = eSndPlayKind_Continuous;
    run.instigator = this;
    run.pContinuationParams = &cont;
    run.firstPlay = true;
    const SNDRESULT result = _PlayContinuous(run);
    // Gives up the reference from Create; the list lives on only if something started by the run
    // holds its own.
    list->Release();
    return result;
}

SNDRESULT CSndRanSeqCntr::_PlayContinuous(SndPBIParams& params)
{
    CSndContinuationList* list = params.pContinuationParams ? params.pContinuationParams->pContinuationList : nullptr;
    CSndContinueListItem* item = list ? list->AddItem() : nullptr;
    if (item) {
        // The reference is taken before the pointer goes into the item, so the container stays
        // alive while the list names it.
        AddRef();
        item->m_pContainer = this;
        item->m_LoopingInfo = SndLoop::FromCount(int16_t(m_uLoopCount));
        uint16_t position;
        uint32_t id;
        CSndAudioNode* child =
            GetNextToPlayContinuous(params.gameObject, position, id, item->m_pContainerInfo, item->m_LoopingInfo);
        if (child)
            return playChild(child, params, position, true);
        // This level has no child to offer, so its item is taken off again and the run goes on
        // from the items before it.
        list->RemoveLast();
    }
    return ContinueAlternate(params);
}

SNDRESULT CSndRanSeqCntr::ContinueAlternate(SndPBIParams& params)
{
    const SNDRESULT result = PlayAndContinueAlternate(params);
    return result == 3 ? SND_Success : result;
}

CSndPBI* CSndRanSeqCntr::CreatePBI(CSndSoundBase* sound, CSndSource* source, SndPBIParams& params,
                                   const PriorityInfoCurrent& priority, CSndLimiter* nodeLimiter,
                                   CSndLimiter* busLimiter)
{
    // Both conditions are needed: the continuation parameters are dereferenced below, and a
    // request without them gets the base class's instance.
    if (params.playKind != eSndPlayKind_Continuous || !params.pContinuationParams)
        return CSndContainerBase::CreatePBI(sound, source, params, priority, nodeLimiter, busLimiter);
    UserParams user = {params.customParam, 0, params.externalSources, params.playingID};
    SndPlayHistory history = params.history ? *params.history : SndPlayHistory{};
    return new CSndContinuousPBI(sound, source, params.gameObject, *params.pContinuationParams, user, history,
                                 params.firstPlay, params.sequenceID, this, priority, params.motionTarget,
                                 nodeLimiter, busLimiter);
}
