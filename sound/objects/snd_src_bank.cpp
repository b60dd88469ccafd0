// In-memory sources (see snd_src_bank.h).
#include "sound/objects/snd_src_bank.h"

#include "engine/core/byteorder.h"
#include "sdk/os/os.h"
#include "sound/objects/snd_lengine.h"

namespace {

// A loop region shorter than this cannot loop on an AX voice.
const uint32_t kMinLoopEnd = 383;
// Output samples of one audio frame: IsEndNear answers for data that ends
// within the frame about to be mixed or the one after.
const uint32_t kFrameSamples = AX_FRAME_SAMPLES;
// A playing voice has read this many samples beyond the one it plays next
// (its interpolator holds a pair).
const uint32_t kVoiceReadAhead = 2;
// Divisors of an absolute seek (milliseconds x 32) into sample frames.
const uint64_t kSeekUnitsPerSecond = 32000;
const uint64_t kMotionSeekUnitsPerSecond = 83;
// DSP-ADPCM frames: 8 bytes, 16 nibbles, 14 samples.
const uint32_t kAdpcmFrameBytes = 8;
const uint32_t kAdpcmFrameNibbles = 16;
const uint32_t kAdpcmFrameSamples = 14;
const uint32_t kAdpcmHeaderNibbles = 2;

uint32_t toU32(double v)
{
    return sndFramesToU32(v);
}

}  // namespace

// ---- CSndSrcBaseEx -------------------------------------------------------------------------

CSndSrcBaseEx::CSndSrcBaseEx(CSndPBI* ctx, CSndVPLSrcCbxNode* node)
    : CSndVPLSrcNode(ctx, node), m_uLoopsLeft(uint16_t(ctx ? ctx->LoopCount() : 1))
{
}

CSndSrcBaseEx::~CSndSrcBaseEx()
{
    m_markers.Free();
}

void CSndSrcBaseEx::StopStream()
{
    m_markers.Free();
}

uint32_t CSndSrcBaseEx::FoldIntoLoop(uint32_t offset)
{
    if ((m_uLoopsLeft == 0 || m_uLoopsLeft > 1) && offset > m_uLoopEnd && m_uLoopEnd > m_uLoopStart) {
        const uint32_t length = m_uLoopEnd - m_uLoopStart + 1;
        const uint32_t k = (offset - m_uLoopStart) / length;
        if (m_uLoopsLeft == 0 || k < m_uLoopsLeft) {
            offset = m_uLoopStart + (offset - m_uLoopStart) % length;
            if (m_uLoopsLeft)
                m_uLoopsLeft = uint16_t(m_uLoopsLeft - k);
        } else {
            // The offset lands in the last play.
            offset -= (m_uLoopsLeft - 1) * length;
            m_uLoopsLeft = 1;
        }
    }
    return offset;
}

uint32_t CSndSrcBaseEx::GetSourceOffset()
{
    const uint32_t rate = MediaSampleRate();
    uint32_t offset;
    if (m_pCtx->IsSeekRelative()) {
        float duration = GetDuration();
        if (duration == 0.0f)
            duration = GetDurationNoLoop();
        offset = toU32(double(m_pCtx->SeekFraction()) * duration * rate / 1000.0);
    } else {
        const uint64_t units = m_pCtx->IsForFeedbackPipeline() ? kMotionSeekUnitsPerSecond : kSeekUnitsPerSecond;
        const uint64_t frames = uint64_t(m_pCtx->SeekPosition()) * rate / units;
        offset = frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(frames);
    }
    m_uLoopsLeft = uint16_t(m_pCtx->LoopCount());
    offset = FoldIntoLoop(offset);
    if (m_pCtx->IsSeekToMarker())
        if (const SndAudioMarker* marker = m_markers.GetClosestMarker(offset))
            offset = FoldIntoLoop(marker->dwPosition);
    return offset;
}

float CSndSrcBaseEx::DurationMs(uint32_t sampleCount) const
{
    const int16_t loops = m_pCtx->LoopCount();
    const uint32_t rate = MediaSampleRate();
    if (loops == 0 || rate == 0)
        return 0.0f;
    const double frames = double(sampleCount) + double(loops - 1) * (double(m_uLoopEnd) + 1.0 - m_uLoopStart);
    return float(1000.0 * frames / rate);
}

float CSndSrcBaseEx::DurationNoLoopMs(uint32_t sampleCount) const
{
    const uint32_t rate = MediaSampleRate();
    return rate ? float(1000.0 * sampleCount / rate) : 0.0f;
}

bool CSndSrcBaseEx::EndsWithinNextFrame(uint32_t left, uint32_t& frames)
{
    const float ratio = GetPitchSRRatio();
    const uint32_t remaining = ratio > 0.0f ? toU32(double(left + kVoiceReadAhead) / ratio) : 0;
    // Data that end just past this frame are near too: the voice may have
    // read them all by the next update, which can then no longer tell.
    if (remaining >= 2 * kFrameSamples)
        return false;
    // From the start of the frame about to be mixed (a following sound
    // waits out this frame when they end in the next).
    frames = remaining;
    return true;
}

// ---- CSndSrcBankBase -----------------------------------------------------------------------

CSndSrcBankBase::CSndSrcBankBase(CSndPBI* ctx, CSndVPLSrcCbxNode* node) : CSndSrcBaseEx(ctx, node) {}

SNDRESULT CSndSrcBankBase::ParseMedia(uint16_t formatTag)
{
    const uint8_t* media = m_pCtx->DataPtr();
    const uint32_t size = m_pCtx->DataSize();
    if (!media)
        return SND_Fail;
    SndFileParser::FormatInfo format;
    SndFileParser::SeekInfo seek;
    if (SndFileParser::Parse(media, size, format, &m_markers, &m_uLoopStart, &m_uLoopEnd, &m_uDataSize,
                             &m_uDataOffset, &seek) != SND_Success)
        return SND_InvalidFile;
    if (!SndFileParser::ReadFormat(format, formatTag, m_format))
        return SND_InvalidFile;
    m_pCtx->SetMediaFormat(m_format.sampleRate, m_format.channelMask);
    m_pCtx->InvalidateFeedbackParameters();
    CacheMediaFormat(m_format.channelMask);
    m_uMediaSize = size;
    m_pDataStart = media + m_uDataOffset;
    m_uChannelSize = m_uDataSize / m_format.channels;
    return SND_Success;
}

SNDRESULT CSndSrcBankBase::FinishStart()
{
    if (m_uLoopEnd > m_uSampleCount || uint64_t(m_uDataOffset) + m_uDataSize != m_uMediaSize)
        return SND_Fail;
    // A loop end one past the last sample would have the voice read past
    // the channel's data: it ends on the last sample.
    if (m_uLoopEnd == m_uSampleCount)
        m_uLoopEnd = m_uSampleCount - 1;
    if (m_uLoopEnd < kMinLoopEnd && !(m_uLoopsLeft == 1 && m_pCtx->FrameOffset() == 0))
        return SND_Fail;
    if (m_pCtx->IsSeekPending())
        return TakeSeek();
    return SND_Success;
}

SNDRESULT CSndSrcBankBase::TakeSeek()
{
    m_uPosition = GetSourceOffset();
    if (m_uPosition >= m_uSampleCount)
        return SND_Fail;
    m_pCtx->ClearSeek();
    return SND_Success;
}

void CSndSrcBankBase::SubmitStart(uint32_t lead)
{
    m_uLead = lead;
    m_bVoiceUnmixed = true;
    const bool last = m_uLoopsLeft == 1;
    const uint32_t start = SampleToAddr(m_pDataStart, m_uPosition);
    const uint32_t end = SampleToAddr(m_pDataStart, m_uSampleCount - 1);
    if (lead == 0) {
        SubmitData(start, end, Stride(), last, nullptr, VoiceFormat());
        if (!last)
            SubmitLoop();
        return;
    }
    // Silence up to the start within the frame, looping on the engine's
    // zero buffer until the voice reaches the media.
    const uint8_t* zero = CSndLEngine::m_pZeroBuffer;
    SubmitData(SampleToAddr(zero, 0), SampleToAddr(zero, lead - 1), 0, false, nullptr, VoiceFormat());
    SubmitData(start, end, Stride(), last, last ? nullptr : &CSndSrcBankBase::SetLoopingAX, VoiceFormat());
}

void CSndSrcBankBase::SubmitLoop()
{
    if (!m_pVoice[0] || (Flags() & kFlag_LastRegion))
        return;
    PrepareLoopJump();
    SubmitData(SampleToAddr(m_pDataStart, m_uLoopStart), SampleToAddr(m_pDataStart, m_uLoopEnd), Stride(),
               m_uLoopsLeft == 1, nullptr, VoiceFormat());
}

void CSndSrcBankBase::SetLoopingAX(CSndVoicePlaybackCtrl* ctrl)
{
    static_cast<CSndSrcBankBase*>(ctrl)->SubmitLoop();
}

void CSndSrcBankBase::StopLoopingAXImpl()
{
    StopLoopingAX(SampleToAddr(m_pDataStart, m_uSampleCount - 1), Stride(), false);
}

SNDRESULT CSndSrcBankBase::StopLooping()
{
    if (m_uLoopsLeft != 1) {
        if (m_pVoice[0])
            StopLoopingAXImpl();
        m_uLoopsLeft = 1;
    }
    return SND_Success;
}

uint32_t CSndSrcBankBase::VoiceSample() const
{
    const uint32_t address = GetCurPosition();
    const uint32_t first = SampleToAddr(m_pDataStart, 0);
    const uint32_t past = SampleToAddr(m_pDataStart, m_uSampleCount - 1) + 1;
    if (address < first || address > past)
        return m_uPosition;
    return AddrToSample(address);
}

SNDRESULT CSndSrcBankBase::UpdateSource(uint32_t p)
{
    UpdateAllSourceParams();
    m_bVoiceStarted = true;
    SNDRESULT result = SND_DataReady;
    if (p < m_uPosition) {
        // The voice went back: a loop, or the end of the last play.
        if (m_uLoopsLeft == 1) {
            p = m_uSampleCount;
            result = SND_NoMoreData;
        } else {
            m_markers.NotifyRelevantMarkers(m_pCtx, m_uPosition, m_uLoopEnd);
            m_uPosition = m_uLoopStart;
            if (m_uLoopsLeft > 1 && --m_uLoopsLeft == 1 && m_pVoice[0])
                StopLoopingAXImpl();
        }
    }
    m_markers.UpdatePositionInfo(m_pCtx, CSndMarkers::PlaybackRate(m_params.Pitch), p, m_uSampleCount);
    m_markers.NotifyRelevantMarkers(m_pCtx, m_uPosition, p);
    m_uPosition = p;
    if (Flags() & kFlag_StopAccurate) {
        AXVPB* voice = m_pVoice[0];
        if (!voice || (AXGetVoiceState(voice) == AX_VOICE_STOP && !(voice->sync & AX_SYNC_STATE)))
            return SND_NoMoreData;
    }
    return result;
}

SNDRESULT CSndSrcBankBase::GetBuffer(uint32_t frames)
{
    (void)frames;
    const uint32_t p = (Flags() & kFlag_Pending) ? m_uPosition : VoiceSample();
    AXVPB* voice = m_pVoice[0];
    if (voice && AXGetVoiceState(voice) == AX_VOICE_RUN) {
        const float stopOffset = m_pCtx->GetAndClearStopOffset();
        if (stopOffset >= 0.0f)
            TakeStopOffset(toU32(double(stopOffset) * GetPitchSRRatio()));
    }
    m_bVoiceUnmixed = false;
    return UpdateSource(p);
}

void CSndSrcBankBase::TakeStopOffset(uint32_t s)
{
    // The offset counts from the start of the frame about to be mixed,
    // whose first sample is the one the voice plays next: the last sample
    // heard is s - 1 past it. A stop before what the voice has read stops
    // it at once. A voice not mixed yet has read nothing ahead.
    const uint32_t ahead = m_bVoiceUnmixed ? 0 : kReadAhead;
    const uint32_t address = GetCurPosition();
    const uint8_t* zero = CSndLEngine::m_pZeroBuffer;
    if (m_uLead && (Flags() & kFlag_Pending) && address >= SampleToAddr(zero, 0) &&
        address <= SampleToAddr(zero, m_uLead - 1) + 1) {
        // Still in the lead-in silence: the media follow what is left of it.
        // The voice takes the end of the media's region only after this
        // frame, in which it enters them: a stop within what it reads of
        // them in this frame stops it at once.
        const uint32_t read = AddrToSample(zero, address);
        const uint32_t next = read > ahead ? read - ahead : 0;
        const uint32_t silence = m_uLead > next ? m_uLead - next : 0;
        const uint32_t frame = FrameAdvance() + kReadAhead;
        if (s <= silence || s - silence <= (frame > silence ? frame - silence : 0)) {
            SetFlag(kFlag_StopAccurate, true);
            StopPlayback();
            return;
        }
        const uint64_t last = uint64_t(m_uPosition) + (s - silence) - 1;
        StopSampleAccurate(SampleToAddr(m_pDataStart, last < m_uSampleCount ? uint32_t(last) : m_uSampleCount - 1),
                           SampleToAddr(m_pDataStart, m_uPosition), Stride());
        return;
    }
    const uint32_t current = VoiceSample();
    const uint32_t heard = current > ahead ? current - ahead : 0;
    if (heard + s < current + 1) {
        SetFlag(kFlag_StopAccurate, true);
        StopPlayback();
    } else {
        StopSampleAccurate(SampleToAddr(m_pDataStart, heard + s - 1), SampleToAddr(m_pDataStart, current), Stride());
    }
}

bool CSndSrcBankBase::IsEndNear(uint32_t& frames)
{
    if (!m_pVoice[0] || !(Flags() & kFlag_LastRegion) || (Flags() & kFlag_Pending))
        return false;
    const BOOL enabled = OSDisableInterrupts();
    bool near = false;
    if (ProcessSubmitCallback()) {
        uint32_t loop = 0, end = 0, stride = 0;
        GetLoopingAX(loop, end, stride);
        const uint32_t endSample = AddrToSample(end) + 1;
        const uint32_t current = AddrToSample(GetCurPosition());
        near = EndsWithinNextFrame(endSample > current ? endSample - current : 0, frames);
    }
    OSRestoreInterrupts(enabled);
    return near;
}

SNDRESULT CSndSrcBankBase::TimeSkip(uint32_t frames)
{
    if (m_pCtx->GetStopOffset() >= 0.0f)
        return SND_NoMoreData;
    SNDRESULT result = SND_DataReady;
    uint32_t p = m_uPosition + toU32(double(frames) * GetPitchSRRatio());
    if (m_uLoopsLeft != 1 && p >= m_uLoopEnd) {
        p = m_uLoopStart;
    } else if (p >= m_uSampleCount) {
        p = m_uLoopStart;
        result = SND_NoMoreData;
    }
    UpdateSource(p);
    return result;
}

void CSndSrcBankBase::VirtualOn(SndVirtualQueueBehavior behaviour)
{
    if (behaviour == SndVirtualQueueBehavior(0)) {
        m_uLoopsLeft = uint16_t(m_pCtx->LoopCount());
        m_uPosition = 0;
    }
    m_bVoiceStarted = false;
}

SNDRESULT CSndSrcBankBase::VirtualOff(SndVirtualQueueBehavior behaviour, bool useSourceOffset)
{
    if (behaviour == SndVirtualQueueBehavior(1) && useSourceOffset)
        return TakeSeek();
    return SND_Success;
}

SNDRESULT CSndSrcBankBase::ChangeSourcePosition()
{
    const bool hadVoices = m_pVoice[0] != nullptr;
    if (hadVoices)
        FreeVoices(true);
    m_bVoiceStarted = false;
    if (TakeSeek() != SND_Success)
        return SND_Fail;
    return hadVoices ? AcquireVoice(0) : SND_Success;
}

float CSndSrcBankBase::GetDuration()
{
    return DurationMs(m_uSampleCount);
}

float CSndSrcBankBase::GetDurationNoLoop()
{
    return DurationNoLoopMs(m_uSampleCount);
}

// ---- CSndSrcBankPCM ------------------------------------------------------------------------

uint32_t CSndSrcBankPCM::SampleToAddr(const uint8_t* data, uint32_t sample) const
{
    return PCMSampleOffsetToVoiceAddr(data, sample, Is16Bit());
}

uint32_t CSndSrcBankPCM::AddrToSample(const uint8_t* data, uint32_t address) const
{
    const uint8_t* at = PCMVoiceToAbsoluteCachedAddr(address, Is16Bit());
    return m_uBytesPerSample ? uint32_t(at - data) / m_uBytesPerSample : 0;
}

uint32_t CSndSrcBankPCM::Stride() const
{
    return Is16Bit() ? m_uChannelSize / 2 : m_uChannelSize;
}

uint16_t CSndSrcBankPCM::VoiceFormat() const
{
    return Is16Bit() ? AX_FORMAT_PCM16 : AX_FORMAT_PCM8;
}

SNDRESULT CSndSrcBankPCM::StartStream()
{
    const SNDRESULT parsed = ParseMedia(SndFileParser::kFormatTagPCM);
    if (parsed != SND_Success)
        return parsed;
    m_uBytesPerSample = uint16_t(m_format.blockAlign / m_format.channels);
    m_uSampleCount = m_uChannelSize / m_uBytesPerSample;
    // 16-bit voices address whole samples: the data must start on one,
    // and each channel's block must hold whole samples.
    if (m_uSampleCount == 0 || (Is16Bit() && ((OSCachedToPhysical(m_pDataStart) | m_uChannelSize) & 1)))
        return SND_InvalidFile;
    if (m_uLoopEnd == 0 || m_pCtx->LoopCount() == 1)
        m_uLoopEnd = m_uSampleCount - 1;
    if (m_uLoopEnd < m_uLoopStart)
        return SND_Fail;
    return FinishStart();
}

SNDRESULT CSndSrcBankPCM::AcquireVoice(int32_t frameOffset)
{
    const SNDRESULT result = GetHardwareVoices();
    if (result != SND_Success)
        return result;
    // The silence before the start, in media samples: the offset is in
    // output samples, and the voice reads ratio media samples for each.
    const uint32_t capacity = CSndLEngine::kZeroBufferSize / m_uBytesPerSample;
    uint32_t lead = frameOffset > 0 ? toU32(double(frameOffset) * GetPitchSRRatio()) : 0;
    SubmitStart(lead < capacity ? lead : capacity);
    SetPitch();
    StartPlayback();
    return result;
}

// ---- CSndSrcBankADPCM ----------------------------------------------------------------------

uint32_t CSndSrcBankADPCM::SampleToAddr(const uint8_t* data, uint32_t sample) const
{
    return ADPCMSampleOffsetToVoiceAddr(data, sample);
}

uint32_t CSndSrcBankADPCM::AddrToSample(const uint8_t* data, uint32_t address) const
{
    const uint32_t nibble = address - 2 * OSCachedToPhysical(data);
    // A header nibble (where a voice stands after a frame's last sample)
    // counts as the frame's first sample.
    const uint32_t inFrame = nibble % kAdpcmFrameNibbles;
    return (nibble / kAdpcmFrameNibbles) * kAdpcmFrameSamples +
           (inFrame < kAdpcmHeaderNibbles ? 0 : inFrame - kAdpcmHeaderNibbles);
}

SNDRESULT CSndSrcBankADPCM::StartStream()
{
    const SNDRESULT parsed = ParseMedia(SndFileParser::kFormatTagADPCM);
    if (parsed != SND_Success)
        return parsed;
    for (uint32_t c = 0; c < m_format.channels; ++c)
        ReadDecoder(m_format.decoders + c * SndFileParser::kAdpcmDecoderBytes, m_decoder[c]);
    m_uSampleCount = m_format.sampleCount;
    // The voices read frames only on 8-byte boundaries; data elsewhere
    // would be decoded from the wrong headers.
    if (OSCachedToPhysical(m_pDataStart) % kAdpcmFrameBytes || m_uChannelSize % kAdpcmFrameBytes)
        return SND_InvalidFile;
    // The sample count comes from the format chunk: the frames of each
    // channel's block must hold it, or the voice would read past them.
    if (m_uSampleCount == 0 || m_uSampleCount > (m_uChannelSize / kAdpcmFrameBytes) * kAdpcmFrameSamples)
        return SND_InvalidFile;
    if (m_uLoopEnd < m_uLoopStart || m_uLoopStart > m_uSampleCount)
        return SND_Fail;
    if (m_pCtx->LoopCount() == 1)
        m_uLoopEnd = m_uSampleCount - 1;
    return FinishStart();
}

void CSndSrcBankADPCM::ReadDecoder(const uint8_t* p, DecoderRecord& d)
{
    for (uint32_t i = 0; i < 16; ++i)
        d.coefs[i] = int16_t(readBE16(p + 2 * i));
    d.gain = readBE16(p + 32);
    d.predScale = readBE16(p + 34);
    d.yn1 = int16_t(readBE16(p + 36));
    d.yn2 = int16_t(readBE16(p + 38));
    d.loopPredScale = readBE16(p + 40);
    d.loopYn1 = int16_t(readBE16(p + 42));
    d.loopYn2 = int16_t(readBE16(p + 44));
}

void CSndSrcBankADPCM::SetVoiceDecoder(AXVPB* voice, const DecoderRecord& d, uint16_t predScale, int16_t yn1,
                                       int16_t yn2, const AXPBADPCMLOOP& loop)
{
    AXPBADPCM state;
    for (uint32_t i = 0; i < 16; ++i)
        state.coefs[i] = d.coefs[i];
    state.predScale = predScale;
    state.yn1 = yn1;
    state.yn2 = yn2;
    AXSetVoiceAdpcm(voice, &state);
    AXSetVoiceAdpcmLoop(voice, &loop);
}

void CSndSrcBankADPCM::PrepareLoopJump()
{
    for (uint32_t c = 0; c < ChannelCount(); ++c)
        if (AXVPB* voice = Voice(c)) {
            const AXPBADPCMLOOP loop = {m_decoder[c].loopPredScale, m_decoder[c].loopYn1, m_decoder[c].loopYn2};
            AXSetVoiceAdpcmLoop(voice, &loop);
        }
}

SNDRESULT CSndSrcBankADPCM::AcquireVoice(int32_t frameOffset)
{
    const SNDRESULT result = GetHardwareVoices();
    if (result != SND_Success)
        return result;
    const uint32_t capacity = CSndLEngine::kZeroBufferSize / kAdpcmFrameBytes * kAdpcmFrameSamples;
    uint32_t lead = frameOffset > 0 ? toU32(double(frameOffset) * GetPitchSRRatio()) : 0;
    lead = lead < capacity ? lead : capacity;
    for (uint32_t c = 0; c < ChannelCount(); ++c) {
        AXVPB* voice = Voice(c);
        if (!voice)
            continue;
        const DecoderRecord& d = m_decoder[c];
        uint16_t predScale = d.predScale;
        int16_t yn1 = d.yn1, yn2 = d.yn2;
        AXPBADPCMLOOP loop = {d.loopPredScale, d.loopYn1, d.loopYn2};
        if (m_uPosition != 0 || lead > 0) {
            // The voice enters the media at the position's frame, whose
            // header gives the decoder its state; no history before it.
            const uint8_t header =
                m_pDataStart[c * m_uChannelSize + (m_uPosition / kAdpcmFrameSamples) * kAdpcmFrameBytes];
            loop = {header, 0, 0};
            if (lead == 0)
                predScale = header, yn1 = 0, yn2 = 0;
        }
        SetVoiceDecoder(voice, d, predScale, yn1, yn2, loop);
    }
    SubmitStart(lead);
    SetPitch();
    StartPlayback();
    return result;
}
