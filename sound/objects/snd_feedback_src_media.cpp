// CSndFeedbackSrcMedia (see snd_feedback_src_media.h).
#include "sound/objects/snd_feedback_src_media.h"

#include "engine/core/byteorder.h"
#include "sound/objects/snd_feedback_src_gen.h"
#include "sound/objects/snd_pbi.h"

#include <cstring>

void CSndFeedbackSrcMedia::VirtualOn(SndVirtualQueueBehavior behaviour)
{
    CSndSrcBankBase::VirtualOn(behaviour);
    m_bVirtual = true;
}

SNDRESULT CSndFeedbackSrcMedia::VirtualOff(SndVirtualQueueBehavior behaviour, bool seek)
{
    m_bVirtual = false;
    return CSndSrcBankBase::VirtualOff(behaviour, seek);
}

float CSndFeedbackSrcMedia::SampleAt(uint32_t channel) const
{
    if (m_uPosition >= m_uSampleCount || !m_pDataStart)
        return 0.0f;
    const uint8_t* at = m_pDataStart + size_t(channel) * m_uChannelSize + size_t(m_uPosition) * m_uBytesPerSample;
    if (m_uBytesPerSample == 2)
        return float(int16_t(readBE16(at))) / 32768.0f;
    return float(int8_t(*at)) / 128.0f;
}

SNDRESULT CSndFeedbackSrcMedia::GetBuffer(uint32_t frames)
{
    UpdateAllSourceParams();
    if (m_bEnded || m_pCtx->GetAndClearStopOffset() >= 0.0f)
        return SND_NoMoreData;
    const uint32_t maxFrames = CSndFeedbackSrcGen::kMaxFrames;
    const uint32_t n = frames < maxFrames ? frames : maxFrames;
    const uint32_t channels = ChannelCount() < 2 ? ChannelCount() : 2;
    float* out = CSndFeedbackSrcGen::s_fBuffer;
    memset(out, 0, sizeof CSndFeedbackSrcGen::s_fBuffer);
    MarkMotionRendered(uint16_t(n));
    // Each frame's sample, then the position moves on as a voice playing
    // the media would in the frame's 48 output samples.
    for (uint32_t i = 0; i < n && !m_bEnded; ++i) {
        for (uint32_t c = 0; c < channels; ++c)
            out[c * n + i] = SampleAt(c);
        m_bEnded = CSndSrcBankBase::TimeSkip(kOutputPerFrame) == SND_NoMoreData;
    }
    // The frames read up to the end are mixed first; the next call ends.
    return SND_DataReady;
}
