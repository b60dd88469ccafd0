// CSndSrcPhysModel (see snd_src_physmodel.h).
#include "sound/objects/snd_src_physmodel.h"

#include "sound/objects/snd_effects_mgr.h"
#include "sound/objects/snd_fx.h"
#include "sound/objects/snd_fx_context.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_source.h"
#include "sound/objects/snd_src_bank.h"
#include "engine/core/byteorder.h"
#include "sound/snd_rtpc.h"

#include <cstring>

namespace {

// The format word, from its top bit down: channel mask (18 bits), bits per
// sample (6), block align (5), data type (2), the plug-in flag (1).
uint32_t formatWord(uint32_t mask, uint32_t bits, uint32_t blockAlign, uint32_t dataType)
{
    return (mask << SND::SndAudioFormat::kChannelMaskShift) | ((bits & 0x3F) << 8) | ((blockAlign & 0x1F) << 3) |
           ((dataType & 3) << 1) | 1u;
}

uint32_t bitsPerSample(const SND::SndAudioFormat& f)
{
    return (f.uChannelWord >> 8) & 0x3F;
}

uint32_t blockAlign(const SND::SndAudioFormat& f)
{
    return (f.uChannelWord >> 3) & 0x1F;
}

}  // namespace

CSndSrcPhysModel::CSndSrcPhysModel(CSndPBI* ctx, CSndVPLSrcCbxNode* node) : CSndVPLSrcNode(ctx, node) {}

CSndSrcPhysModel::~CSndSrcPhysModel()
{
    TermPlugin();
    m_ring.Free();
}

void CSndSrcPhysModel::TermPlugin()
{
    SND::ISndPluginMemAlloc* allocator = &SndFXMemAlloc::m_instanceLower;
    if (m_pPlugin)
        m_pPlugin->Term(allocator);
    m_pPlugin = nullptr;
    delete m_pContext;
    m_pContext = nullptr;
    if (m_pParams) {
        if (CSndRTPCMgr* rtpc = SND::SoundEngine::g_pRTPCMgr)
            rtpc->UnSubscribeRTPC(static_cast<SND::ISndRTPCSubscriber*>(m_pParams));
        m_pParams->Term(allocator);
        m_pParams = nullptr;
    }
}

SNDRESULT CSndSrcPhysModel::FailStart(CSndFxBase* effect)
{
    TermPlugin();
    if (effect)
        effect->Release();
    return SND_Fail;
}

SNDRESULT CSndSrcPhysModel::StartStream()
{
    const CSndSource* source = m_pCtx->GetSource();
    CSndFxBase* effect = source ? sndGetFxAndAddRef(false, source->MediaInfo().sourceID) : nullptr;
    if (!effect)
        return FailStart(nullptr);
    SND::ISndPluginMemAlloc* allocator = &SndFXMemAlloc::m_instanceLower;
    void* plugin = nullptr;
    if (CSndEffectsMgr::Alloc(allocator, effect->PluginID(), plugin) != SND_Success || !plugin)
        return FailStart(effect);
    m_pPlugin = static_cast<SND::ISndSourcePlugin*>(plugin);
    if (SND::ISndPluginParam* params = effect->Params()) {
        m_pParams = params->Clone(allocator);
        if (!m_pParams)
            return FailStart(effect);
        effect->SubscribeRTPC(m_pParams, m_pCtx->GetGameObjectPtr());
    }
    m_pContext = new CSndSourceFXContext(m_pCtx);
    if (!m_pContext)
        return FailStart(effect);
    const bool motion = m_pCtx->IsForFeedbackPipeline();
    m_format.uSampleRate = motion ? kMotionRate : kPluginRate;
    m_format.uChannelWord = motion ? formatWord(SND::kSndChannelMaskCentre, 16, 4, 1)
                                   : formatWord(SND::kSndChannelMaskCentre, 16, 2, 0);
    SND::SndPluginInfo info = {};
    m_pPlugin->GetPluginInfo(info);
    if (info.bIsAsynchronous)
        return FailStart(effect);
    if (m_pPlugin->Init(allocator, m_pContext, m_pParams, m_format) != SND_Success)
        return FailStart(effect);
    const uint32_t mask = m_format.GetChannelMask();
    if (mask != SND::kSndChannelMaskCentre && mask != SND::kSndChannelMaskStereo)
        return FailStart(effect);
    const uint32_t channels = mask == SND::kSndChannelMaskStereo ? 2 : 1;
    // The plug-in writes 16-bit samples into the ring: a format of other
    // samples, or whose frames are not 16-bit samples of each channel,
    // would have it write past its half.
    if (bitsPerSample(m_format) != 16 || blockAlign(m_format) != 2 * channels)
        return FailStart(effect);
    m_pCtx->SetMediaFormat(m_format.uSampleRate, mask);
    m_pCtx->InvalidateFeedbackParameters();
    CacheMediaFormat(m_format);
    if (m_ring.Alloc(blockAlign(m_format) / channels * kRingFrames, channels) != SND_Success)
        return FailStart(effect);
    if (m_pPlugin->Reset() != SND_Success)
        return FailStart(effect);
    effect->Release();
    return SND_Success;
}

uint32_t CSndSrcPhysModel::RingAddr(uint32_t frame) const
{
    return PCMSampleOffsetToVoiceAddr(m_ring.Channel(0), frame, true);
}

uint32_t CSndSrcPhysModel::Stride() const
{
    return m_ring.ChannelSize() / 2;  // in 16-bit samples
}

SNDRESULT CSndSrcPhysModel::AcquireVoice(int32_t frameOffset)
{
    m_ring.Reset(ChannelCount() * m_ring.ChannelSize());
    m_bStarted = false;
    const SNDRESULT result = GetHardwareVoices();
    if (result != SND_Success)
        return result;
    {
        OSInterruptsOff off;
        // The voice reads ratio input samples per output sample: the silence
        // before the first sample lasts frameOffset output samples.
        const uint32_t capacity = CSndLEngine::kZeroBufferSize / 2;
        uint32_t lead = frameOffset > 0 ? sndFramesToU32(double(frameOffset) * GetPitchSRRatio()) : 0;
        lead = lead < capacity ? lead : capacity;
        m_uLead = lead;
        m_iTimeline = -int64_t(lead);
        m_uRingFrame = 0;
        m_bInRing = false;
        m_bStopPending = false;
        if (lead > 0) {
            const uint8_t* zero = CSndLEngine::m_pZeroBuffer;
            SubmitData(PCMSampleOffsetToVoiceAddr(zero, 0, true), PCMSampleOffsetToVoiceAddr(zero, lead - 1, true), 0,
                       false, nullptr, VoiceFormat());
        }
        SubmitData(RingAddr(0), RingAddr(kRingFrames - 1), Stride(), false, nullptr, VoiceFormat());
    }
    SetPitch();
    m_eLastResult = SND_NoDataReady;  // an ended plug-in is asked again
    return result;
}

uint32_t CSndSrcPhysModel::Render(uint32_t request)
{
    if (m_eLastResult == SND_NoMoreData)
        return 0;
    SND::SndAudioBuffer buffer = {};
    buffer.uChannelMask = ChannelCount() == 2 ? SND::kSndChannelMaskStereo : SND::kSndChannelMaskCentre;
    buffer.uMaxFrames = uint16_t(request);
    buffer.uValidFrames = 0;
    buffer.eState = 43;
    buffer.pData = reinterpret_cast<int16_t*>(m_ring.WriteHalf(0));
    buffer.uChannelStride = Stride();
    m_pPlugin->Execute(&buffer);
    m_eLastResult = buffer.eState;
    const uint32_t valid = buffer.uValidFrames < request ? buffer.uValidFrames : request;
    // The plug-in writes host-order samples; AX reads sample memory
    // big-endian, as on the console.
    for (uint32_t c = 0; c < ChannelCount(); ++c) {
        uint8_t* at = m_ring.WriteHalf(c);
        for (uint32_t i = 0; i < valid; ++i)
            writeBE16(at + i * 2, uint16_t(buffer.GetChannel(c)[i]));
    }
    return valid;
}

SNDRESULT CSndSrcPhysModel::GetBuffer(uint32_t frames)
{
    AXVPB* voice = m_pVoice[0];
    if (voice && m_bStarted && AXGetVoiceState(voice) == AX_VOICE_STOP && !(voice->sync & AX_SYNC_STATE) &&
        (Flags() & (kFlag_LastRegion | kFlag_StopAccurate)))
        return SND_NoMoreData;
    UpdateAllSourceParams();
    SNDRESULT result = SND_DataReady;
    if (voice) {
        OSInterruptsOff off;
        ProcessSubmitCallback();
        const bool unmixed = !m_bStarted;
        const uint32_t p = GetCurPosition() * 2;  // byte address of the 16-bit sample
        if (m_bStarted && ((Flags() & (kFlag_Pending | kFlag_LastRegion)) || !m_ring.IsDataNeeded(p))) {
            TakeStop(false);
            return SND_DataReady;
        }
        const uint32_t valid = Render(kHalfFrames);
        result = m_pPlugin ? m_eLastResult : SND_NoMoreData;
        const uint32_t half = m_ring.WriteOffset() / 2;  // the half's first frame
        if (result == SND_NoMoreData) {
            if (!(Flags() & kFlag_Pending))
                SubmitData(RingAddr(0), RingAddr(half + kHalfFrames - 1), Stride(), true, nullptr, VoiceFormat());
            for (uint32_t c = 0; c < ChannelCount(); ++c)
                memset(m_ring.WriteHalf(c) + valid * 2, 0, (kHalfFrames - valid) * 2);
            result = SND_DataReady;
        }
        for (uint32_t c = 0; c < ChannelCount(); ++c)
            DCStoreRange(m_ring.WriteHalf(c), kHalfFrames * 2);
        if (!m_bStarted) {
            StartPlayback();
            m_ring.MarkFirstHalfPlaying();
            m_bStarted = true;
        }
        TakeStop(unmixed);
        return result;
    } else {
        // Unheard: the plug-in moves on by the frames the instance uses.
        uint32_t left = sndFramesToU32(double(frames) * GetPitchSRRatio());
        while (left > 0 && m_pPlugin && m_eLastResult != SND_NoMoreData) {
            m_ring.SetWriteOffset(0);
            const uint32_t n = left < kRingFrames ? left : kRingFrames;
            Render(n);
            left -= n;
        }
        result = m_pPlugin ? m_eLastResult : SND_NoMoreData;
        if (result != SND_NoMoreData)
            result = SND_DataReady;
    }
    // Unheard: a stop ends the sound.
    if (m_pCtx->GetAndClearStopOffset() >= 0.0f)
        result = SND_NoMoreData;
    return result;
}

void CSndSrcPhysModel::TrackVoice()
{
    const uint32_t address = GetCurPosition();
    if (address >= RingAddr(0) && address <= RingAddr(kRingFrames - 1) + 1) {
        const uint32_t frame = address - RingAddr(0);
        // The voice reads less than a ring a frame: a frame below the last
        // one seen is on the next pass.
        if (!m_bInRing)
            m_iTimeline = frame;
        else
            m_iTimeline += (frame + kRingFrames - m_uRingFrame) % kRingFrames;
        m_uRingFrame = frame;
        m_bInRing = true;
        return;
    }
    const uint8_t* zero = CSndLEngine::m_pZeroBuffer;
    const uint32_t first = PCMSampleOffsetToVoiceAddr(zero, 0, true);
    if (!m_bInRing && m_uLead && address >= first && address <= first + m_uLead)
        m_iTimeline = int64_t(address - first) - int64_t(m_uLead);
}

void CSndSrcPhysModel::TakeStop(bool unmixed)
{
    const float stopOffset = m_pCtx->GetAndClearStopOffset();
    AXVPB* voice = m_pVoice[0];
    if (!voice || AXGetVoiceState(voice) != AX_VOICE_RUN)
        return;
    TrackVoice();
    if (stopOffset >= 0.0f && !(Flags() & kFlag_StopAccurate)) {
        // The offset counts from the start of the frame about to be mixed,
        // whose first sample is the one the voice plays next (it has read
        // two past it, unless AX has not mixed it yet): the last sample
        // heard is s - 1 past that one. Counted on the timeline, the
        // lead-in silence still to play comes first.
        const uint32_t s = sndFramesToU32(double(stopOffset) * GetPitchSRRatio());
        const int64_t ahead = unmixed ? 0 : kReadAhead;
        const int64_t lowest = -int64_t(m_uLead);
        const int64_t next = m_iTimeline - ahead > lowest ? m_iTimeline - ahead : lowest;
        const int64_t at = next + int64_t(s) - 1;
        if (!m_bStopPending || at < m_iStopAt)
            m_iStopAt = at;
        m_bStopPending = true;
    }
    PlaceStop(unmixed);
}

void CSndSrcPhysModel::PlaceStop(bool unmixed)
{
    if (!m_bStopPending)
        return;
    // How far the voice moves in the frame about to be mixed, and what it
    // reads in it.
    const int64_t advance = FrameAdvance();
    const int64_t frame = advance + kReadAhead;
    const int64_t at = m_iStopAt;
    bool now = at < m_iTimeline;  // the voice has read past it
    if (!now && !m_bInRing) {
        // Still in the lead-in silence, the ring waiting to follow it: the
        // voice takes the end of the ring's region only after this frame,
        // in which it enters the ring, so a stop within what it reads of
        // the ring in this frame stops it at once. Only the first half
        // holds data yet.
        if (at < m_iTimeline + frame) {
            now = true;
        } else if (at < int64_t(kHalfFrames)) {
            StopSampleAccurate(RingAddr(uint32_t(at)), RingAddr(0), Stride());
            m_bStopPending = false;
            return;
        } else {
            return;
        }
    }
    if (!now) {
        const int64_t pass = m_iTimeline - m_uRingFrame;  // timeline frame of ring frame 0
        const int64_t target = at - pass;
        // The second half holds data of this pass once the voice has
        // moved into it, or once it was filled after the voice wrapped.
        const bool filled = target < int64_t(kHalfFrames) || m_uRingFrame >= kHalfFrames ||
                            (m_ring.WriteOffset() != 0 && !unmixed);
        if (target < int64_t(kRingFrames) && filled) {
            StopSampleAccurate(RingAddr(uint32_t(target)), RingAddr(m_uRingFrame), Stride());
            m_bStopPending = false;
            return;
        }
        if (target >= int64_t(kRingFrames) && target - int64_t(kRingFrames) < int64_t(kHalfFrames) &&
            at < m_iTimeline + advance) {
            // Just past the wrap, which the voice crosses in this frame: its
            // end cannot follow it there. The first half (filled for the
            // next pass when the voice moved into the second) falls silent
            // after the stop, and the voice stops in the next call, having
            // read past it.
            const uint32_t from = uint32_t(target) - kRingFrames + 1;
            const uint32_t to = from + uint32_t(frame) < kHalfFrames ? from + uint32_t(frame) : kHalfFrames;
            for (uint32_t c = 0; c < ChannelCount(); ++c) {
                uint8_t* at0 = m_ring.Channel(c) + from * 2;
                memset(at0, 0, (to - from) * 2);
                DCStoreRange(at0, (to - from) * 2);
            }
            return;
        }
        // A stop the voice cannot be given yet (past the wrap, or in a
        // half still to fill) waits, unless the voice moves past it in
        // this frame: then it stops at once.
        now = at < m_iTimeline + advance;
    }
    if (now) {
        SetFlag(kFlag_StopAccurate, true);
        StopPlayback();
        m_bStopPending = false;
    }
}

SNDRESULT CSndSrcPhysModel::TimeSkip(uint32_t frames)
{
    if (!m_pPlugin)
        return SND_DataReady;
    uint32_t skipped = frames;
    const SNDRESULT result = m_pPlugin->TimeSkip(skipped);
    return result == 0 ? CSndVPLSrcNode::TimeSkip(frames) : result;
}

void CSndSrcPhysModel::VirtualOn(SndVirtualQueueBehavior behaviour)
{
    if (behaviour == eSndVirtualQueue_FromBeginning && m_pPlugin)
        m_pPlugin->Reset();
    m_bStarted = false;
}

SNDRESULT CSndSrcPhysModel::ChangeSourcePosition()
{
    uint32_t frame;
    if (m_pCtx->IsSeekRelative()) {
        const float f = m_pCtx->SeekFraction() * GetDuration() * float(m_format.uSampleRate) / 1000.0f;
        frame = sndFramesToU32(double(f));
    } else {
        const uint64_t f = uint64_t(m_pCtx->SeekPosition()) * m_format.uSampleRate / 32000u;
        frame = f > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(f);
    }
    m_pCtx->ClearSeek();
    return m_pPlugin ? m_pPlugin->Seek(frame) : SND_Fail;
}

float CSndSrcPhysModel::GetDuration()
{
    return m_pPlugin ? m_pPlugin->GetDuration() : 0.0f;
}

SNDRESULT CSndSrcPhysModel::StopLooping()
{
    return m_pPlugin ? m_pPlugin->StopLooping() : SND_Fail;
}
