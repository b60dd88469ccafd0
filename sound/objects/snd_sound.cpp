// CSndSound (see snd_sound.h).
#include "sound/objects/snd_sound.h"

#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_engine_api.h"

// Plays one source as a sound and passes actions and changes on to the instances already playing.
// SetInitialValues reads the source record, the node parameters and the loop fields in that order,
// and Play hands the source to CSndURenderer. Stop, pause and resume also go to the renderer,
// while break, seek and the notifications walk the list of playing instances in the sound's
// activity chunk. A sound without such a chunk has nothing playing, and those walks then do
// nothing.
CSndSound* CSndSound::Create(uint32_t id)
{
    return sndEnterIndex(new CSndSound(id), eSndIndex_AudioNodes);
}

// ---- CSndSoundBase -----------------------------------------------------------------------------

void CSndSoundBase::Loop(bool enabled, bool infinite, int16_t count, int16_t modMin, int16_t modMax)
{
    // One stored count covers three cases: 0 for endless, 1 for a single play with looping off,
    // and otherwise the given count. The first two clear the random range, since a modifier of 2
    // would turn the endless 0 into 2 plays.
    if (!enabled || infinite) {
        m_sLoopCount = enabled ? 0 : 1;
        SetLoopRange(0, 0);
        return;
    }
    m_sLoopCount = count;
    SetLoopRange(modMin, modMax);
}

int16_t CSndSoundBase::Loop() const
{
    // A stored count of 3 with a modifier of 2 gives 5.
    return int16_t(GetLoopMod() + m_sLoopCount);
}

bool CSndSoundBase::Reaches(const CSndPBI* pbi, CSndRegisteredObj* target, const void* exceptions)
{
    CSndRegisteredObj* object = pbi->GetGameObjectPtr();
    // A target object decides alone, and the exceptions count only when there is none. They come
    // as an untyped pointer that must point to a SndGameObjectList; an empty list with a null
    // start excludes nothing.
    if (target)
        return object == target;
    if (const SndGameObjectList* list = static_cast<const SndGameObjectList*>(exceptions)) {
        for (CSndRegisteredObj* const* at = list->begin; at && at < list->end; ++at)
            if (*at == object)
                return false;
    }
    return true;
}

SNDRESULT CSndSoundBase::PlayToEnd(CSndRegisteredObj* object, uint32_t targetNodeID, SndPlayingID playingID)
{
    const SndActivityChunk* chunk = ActivityChunk();
    if (!chunk)
        return SND_Success;
    CSndAudioNode* target = nullptr;
    for (CSndPBI* pbi = chunk->pFirstPBI; pbi;) {
        // The next instance is read first, so the walk survives if PlayToEnd takes this one off
        // the list.
        CSndPBI* next = pbi->pNextLightItem;
        if ((!object || pbi->GetGameObjectPtr() == object) && (!playingID || pbi->GetPlayingID() == playingID)) {
            // The target is looked up once, at the first match.
            if (!target && !(target = sndGetAudioNodeAndAddRef(targetNodeID)))
                return SND_Fail;
            pbi->PlayToEnd(target);
        }
        pbi = next;
    }
    // The reference taken at the first match is held through the whole walk. With no match the
    // target was never looked up, and the call still succeeds.
    if (target)
        target->Release();
    return SND_Success;
}

template <class F>
void CSndSoundBase::ForEachPBI(CSndRegisteredObj* target, const void* exceptions, F visit)
{
    // The link to the next instance is read after the visit, so a visitor must not remove or
    // destroy the instance it is given.
    if (const SndActivityChunk* chunk = ActivityChunk())
        for (CSndPBI* pbi = chunk->pFirstPBI; pbi; pbi = pbi->pNextLightItem)
            if (Reaches(pbi, target, exceptions))
                visit(pbi);
}

void CSndSoundBase::ParamNotification(NotifParams& params)
{
    ForEachPBI(params.pGameObj, params.pExceptArray, [&](CSndPBI* pbi) { pbi->ParamNotification(params); });
}

void CSndSoundBase::PositioningChangeNotification(float value, uint32_t paramID, CSndRegisteredObj* object,
                                                  void* exceptions)
{
    ForEachPBI(object, exceptions, [&](CSndPBI* pbi) { pbi->PositioningChangeNotification(value, paramID); });
}

void CSndSoundBase::RecalcNotification()
{
    // The node recalculates its own values before its instances are told, so they do not react
    // ahead of it.
    CSndParameterNode::RecalcNotification();
    ForEachPBI(nullptr, nullptr, [](CSndPBI* pbi) { pbi->RecalcNotification(); });
}

void CSndSoundBase::MuteNotification(float ratio, const SndMutedMapItem& item, bool fromBus)
{
    CSndParameterNode::MuteNotification(ratio, item, fromBus);
    // Where the mute came from matters only to the node above; the instances are told without
    // priority.
    ForEachPBI(nullptr, nullptr, [&](CSndPBI* pbi) { pbi->MuteNotification(ratio, item, false); });
}

void CSndSoundBase::MuteNotification(float ratio, CSndRegisteredObj* object, const SndMutedMapItem& item,
                                     bool prioritize)
{
    CSndParameterNode::MuteNotification(ratio, object, item, prioritize);
    // A null object reaches the instances of all game objects, as Reaches lets everything through
    // without a target or exceptions.
    ForEachPBI(object, nullptr, [&](CSndPBI* pbi) { pbi->MuteNotification(ratio, item, prioritize); });
}

void CSndSoundBase::NotifyBypass(uint32_t bits, uint32_t mask, CSndRegisteredObj* object, void* exceptions)
{
    ForEachPBI(object, exceptions, [&](CSndPBI* pbi) { pbi->NotifyBypass(bits, mask); });
}

void CSndSoundBase::UpdateFx(uint32_t slot)
{
    ForEachPBI(nullptr, nullptr, [&](CSndPBI* pbi) { pbi->UpdateFx(slot); });
}

void CSndSoundBase::SetSourceFromBank(CSndSource& source, const SndBankSourceData& data)
{
    if (data.params) {
        // A source plug-in: its effect object names it and holds its
        // parameters, which stay in the bank.
        source.SetSource(data.sourceID);
        return;
    }
    // Media that is not a plug-in is described by where it lies in its file. Bit 0 of the source
    // flags marks it as language-specific and bit 1 as LFE, so a value of 3 sets both.
    SndMediaInformation info = {data.sourceID, data.fileID, data.fileOffset, data.mediaSize, 0};
    info.SetSourceType(data.mediaKind);
    info.Set(SndMediaInformation::kPrefetch, data.streamType == 2);
    info.Set(SndMediaInformation::kLanguageSpecific, (data.sourceFlags & 1) != 0);
    info.Set(SndMediaInformation::kLFE, (data.sourceFlags & 2) != 0);
    source.SetSource(data.pluginID, info);
}

// ---- CSndSound ---------------------------------------------------------------------------------

bool CSndSound::ReadAgainWhenShared() const
{
    // A sound reads its source again only until it has one.
    return !IsSourceSet();
}

SNDRESULT CSndSound::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool partial)
{
    CByteReader in(body, size);
    // The ID is read only to move past it; a body too short to hold it fails here.
    in.be32();  // the ID
    if (!in.ok())
        return SND_Fail;
    SndBankSourceData source;
    SNDRESULT result = ReadSourceRecord(in, source);
    if (result != SND_Success)
        return result;
    // The source is set before the node block is read, so it stays set even if that block then
    // fails.
    SetSourceFromBank(m_source, source);
    return ReadNodeBlockAndLoop(in, partial);
}

SNDRESULT CSndSoundBase::ReadSourceRecord(CByteReader& in, SndBankSourceData& data)
{
    const uint8_t* at = in.data() + in.pos();
    uint32_t remaining = uint32_t(in.remaining());
    SNDRESULT result = CSndBankMgr::LoadSource(at, remaining, data);
    // LoadSource works on a plain pointer and lowers the count of bytes left, and the reader then
    // catches up by the difference: 40 bytes before and 26 after means skipping 14. On failure the
    // reader does not move.
    if (result == SND_Success)
        in.skip(in.remaining() - remaining);
    return result;
}

SNDRESULT CSndSoundBase::ReadNodeBlockAndLoop(CByteReader& in, bool partial)
{
    SNDRESULT result = SetNodeBaseParams(in, partial);
    // A partial read ends after the node block and leaves the loop settings as they were.
    if (partial || result != SND_Success)
        return result;
    const int16_t loopCount = int16_t(in.be16());
    const int16_t loopMin = int16_t(in.be16());
    const int16_t loopMax = int16_t(in.be16());
    // The three loop values are checked together before any is stored, so a short body cannot
    // leave a new count with an old range.
    if (!in.ok())
        return SND_Fail;
    m_sLoopCount = loopCount;
    SetLoopRange(loopMin, loopMax);
    return SND_Success;
}

SNDRESULT CSndSoundBase::Execute(ActionParams& params, bool masterCall, const ActionParamsExcept* except)
{
    // This comes before the play count test, so the node's transitions follow a master call even
    // when nothing is playing.
    if (masterCall)
        PauseTransitions(params.eType == eSndActionParam_Pause);
    if (!PlayCountValue())
        return SND_Success;
    switch (params.eType) {
    case eSndActionParam_Stop:
    case eSndActionParam_Pause:
    case eSndActionParam_Resume: {
        // The except path reaches every playing ID of the sound (its
        // parents have already left out the excepted nodes).
        TransParams trans = {params.transitionMs, params.curve};
        const SndPlayingID playingID = except ? 0 : params.playingID;
        if (params.eType == eSndActionParam_Stop)
            return CSndURenderer::Stop(this, params.gameObject, trans, playingID);
        if (params.eType == eSndActionParam_Pause)
            return CSndURenderer::Pause(this, params.gameObject, trans, playingID);
        return CSndURenderer::Resume(this, params.gameObject, trans, params.isMasterResume, playingID);
    }
    case eSndActionParam_Break:
        // Break works only without exceptions; the except form is accepted and does nothing.
        if (!except)
            return PlayToEnd(params.gameObject, params.targetNodeID, params.playingID);
        return SND_Success;
    case eSndActionParam_Seek:
        if (params.seek)
            SeekSound(params.gameObject, *params.seek);
        return SND_Success;
    default:
        return SND_Success;
    }
}

SNDRESULT CSndSound::ExecuteAction(ActionParams& params)
{
    return Execute(params, params.isMasterCall, nullptr);
}

SNDRESULT CSndSound::ExecuteActionExcept(ActionParamsExcept& params)
{
    // With exceptions, a call that names no game object counts as the master call.
    return Execute(params, params.gameObject == nullptr, &params);
}

void CSndSoundBase::SeekSound(CSndRegisteredObj* object, const SeekActionParams& seek)
{
    const SndActivityChunk* chunk = ActivityChunk();
    if (!chunk)
        return;
    const bool snap = (seek.uSeekFlags & SeekActionParams::kSnapToMarker) != 0;
    const bool relative = (seek.uSeekFlags & SeekActionParams::kRelative) != 0;
    // NaN goes to the start like any fraction below it.
    float fraction = seek.fSeekPercent > 1.0f ? 1.0f : (seek.fSeekPercent >= 0.0f ? seek.fSeekPercent : 0.0f);
    // Out-of-range requests are clamped, not refused: a fraction of 1.5 becomes 1, and a time of
    // -50 ms becomes 0.
    const int32_t ms = seek.iSeekTime < 0 ? 0 : seek.iSeekTime;
    for (CSndPBI* pbi = chunk->pFirstPBI; pbi; pbi = pbi->pNextLightItem) {
        // Instances are filtered by game object only, so a seek reaches those of any playing ID; a
        // null object seeks them all.
        if (object && pbi->GetGameObjectPtr() != object)
            continue;
        if (relative)
            pbi->SeekPercent(fraction, snap);
        else
            pbi->SeekTimeAbsolute(ms, snap);
    }
}

SNDRESULT CSndSound::PrepareData()
{
    return m_source.PrepareData();
}

void CSndSound::UnPrepareData()
{
    m_source.UnPrepareData();
}

SNDRESULT CSndSound::Play(SndPBIParams& params)
{
    // The voices play media held in memory or streamed, and source plug-ins.
    const uint32_t type = m_source.SourceType();
    // Tested before the renderer is called, so a source of another type fails without an instance
    // being asked for.
    if (type != eSndSourceType_InMemory && type != eSndSourceType_Streamed && type != eSndSourceType_Plugin)
        return SND_Fail;
    return CSndURenderer::Play(this, &m_source, params);
}
