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
        const uint32_t p = GetCurPosition() * 2;  // byte address of the 16-bit sample
        if (m_bStarted && ((Flags() & (kFlag_Pending | kFlag_LastRegion)) || !m_ring.IsDataNeeded(p)))
            return SND_DataReady;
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
    const float stopOffset = m_pCtx->GetAndClearStopOffset();
    if (stopOffset >= 0.0f) {
        if (voice && AXGetVoiceState(voice) == AX_VOICE_RUN) {
            OSInterruptsOff off;
            const float ratio = GetPitchSRRatio();
            const uint32_t current = (GetCurPosition() - RingAddr(0)) % kRingFrames;
            const uint32_t s = sndFramesToU32(double(stopOffset) * ratio);
            const uint32_t f = sndFramesToU32(double(AX_FRAME_SAMPLES) * ratio);
            StopSampleAccurate(RingAddr((current + s + f - 1) % kRingFrames), RingAddr((current + f) % kRingFrames),
                               Stride());
        } else if (!voice) {
            result = SND_NoMoreData;
        }
    }
    return result;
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
