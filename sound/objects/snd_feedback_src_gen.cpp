// CSndFeedbackSrcGen (see snd_feedback_src_gen.h).
#include "sound/objects/snd_feedback_src_gen.h"

#include "engine/core/byteorder.h"
#include "sound/objects/snd_pbi.h"

#include <cstring>

float CSndFeedbackSrcGen::s_fBuffer[2 * kMaxFrames];

void CSndFeedbackSrcGen::VirtualOn(SndVirtualQueueBehavior behaviour)
{
    CSndSrcPhysModel::VirtualOn(behaviour);
    m_bVirtual = true;
}

SNDRESULT CSndFeedbackSrcGen::VirtualOff(SndVirtualQueueBehavior, bool)
{
    m_bVirtual = false;
    return SND_Success;
}

SNDRESULT CSndFeedbackSrcGen::GetBuffer(uint32_t frames)
{
    UpdateAllSourceParams();
    if (!Plugin())
        return SND_Fail;
    // No voice resamples motion samples: the plug-in plays at the pitch.
    Plugin()->SetPlaybackRate(GetPitchRate());
    const uint32_t n = frames < kMaxFrames ? frames : kMaxFrames;
    const uint32_t channels = ChannelCount() < 2 ? ChannelCount() : 2;
    memset(s_fBuffer, 0, sizeof s_fBuffer);
    MarkMotionRendered(uint16_t(n));
    // The plug-in renders 16-bit samples into the ring (stored big-endian
    // there); the devices take f32 samples of full scale 1.0.
    m_ring.SetWriteOffset(0);
    const uint32_t valid = Render(n);
    for (uint32_t c = 0; c < channels; ++c) {
        const uint8_t* at = m_ring.WriteHalf(c);
        for (uint32_t i = 0; at && i < valid; ++i)
            s_fBuffer[c * n + i] = float(int16_t(readBE16(at + i * 2))) / 32768.0f;
    }
    if (m_pCtx->GetAndClearStopOffset() >= 0.0f)
        return SND_NoMoreData;
    // The frames rendered with the plug-in's end are mixed first; the next
    // call answers 17.
    if (LastResult() == SND_NoMoreData && valid > 0)
        return SND_DataReady;
    return LastResult();
}
