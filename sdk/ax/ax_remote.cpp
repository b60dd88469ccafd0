// The Wii Remote speaker rings: each frame's remote mix at 32 kHz becomes 18
// samples at 6 kHz in every remote's ring; a reader drains them with one
// read position shared by the four.
#include "sdk/ax/ax_internal.h"
#include "sdk/ax/control.h"

#include <cstring>

// Averages each frame's remote mix down to the lower speaker rate and queues it in one ring per
// remote, dropping the oldest samples when there is no room. The mixer pushes under gAX.lock;
// readers copy samples out first and then advance the shared position in a separate call.
static_assert(AX_FRAME_SAMPLES * AX_RMT_SAMPLE_RATE == AX_RMT_FRAME_SAMPLES * AX_SAMPLE_RATE,
              "a frame makes a whole number of remote samples");

void axResetRemoteRings(void)
{
    memset(gAX.remoteRing, 0, sizeof gAX.remoteRing);
    gAX.remoteRead = 0;
    gAX.remoteCount = 0;
    gAX.remoteDropped = 0;
}

void axPushRemoteFrame(void)
{
    if (gAX.remoteCount + AX_RMT_FRAME_SAMPLES > AX_RMT_RING_SAMPLES) {
        // Only the excess goes: a completely full ring loses its 18 oldest samples, in all four
        // remotes at once.
        const u32 drop = gAX.remoteCount + AX_RMT_FRAME_SAMPLES - AX_RMT_RING_SAMPLES;
        gAX.remoteRead = (gAX.remoteRead + drop) % AX_RMT_RING_SAMPLES;
        gAX.remoteCount -= drop;
        gAX.remoteDropped += drop;
    }
    const u32 write = (gAX.remoteRead + gAX.remoteCount) % AX_RMT_RING_SAMPLES;
    for (int r = 0; r < AX_REMOTES; ++r) {
        const s16* in = gAX.remoteFrame[r];
        for (u32 k = 0; k < AX_RMT_FRAME_SAMPLES; ++k) {
            // Output sample k covers input samples [16k/3, 16(k+1)/3).
            const u32 first = k * AX_SAMPLE_RATE / AX_RMT_SAMPLE_RATE;
            // Integer division gives spans of 5, 5 and 6 samples: 0 to 5, 5 to 10, 10 to 16. The
            // last ends at 96, so every input sample counts once.
            const u32 end = (k + 1) * AX_SAMPLE_RATE / AX_RMT_SAMPLE_RATE;
            s32 sum = 0;
            for (u32 i = first; i < end; ++i)
                sum += in[i];
            // The cast keeps the division signed; an unsigned length would turn a negative sum
            // into a huge positive one.
            gAX.remoteRing[r][(write + k) % AX_RMT_RING_SAMPLES] = s16(sum / s32(end - first));
        }
    }
    gAX.remoteCount += AX_RMT_FRAME_SAMPLES;
}

extern "C" {

u32 AXRmtGetSamplesLeft(void)
{
    SAXLock lock;
    return gAX.remoteCount;
}

// Reading does not consume: each remote can be read from the same position before a single
// AXRmtAdvancePtr moves all four on.
u32 AXRmtGetSamples(s32 remote, s16* buffer, u32 samples)
{
    if (remote < 0 || remote >= AX_REMOTES || !buffer)
        return 0;
    SAXLock lock;
    const u32 n = samples < gAX.remoteCount ? samples : gAX.remoteCount;
    for (u32 i = 0; i < n; ++i)
        buffer[i] = gAX.remoteRing[remote][(gAX.remoteRead + i) % AX_RMT_RING_SAMPLES];
    return n;
}

u32 AXRmtAdvancePtr(u32 samples)
{
    SAXLock lock;
    const u32 n = samples < gAX.remoteCount ? samples : gAX.remoteCount;
    gAX.remoteRead = (gAX.remoteRead + n) % AX_RMT_RING_SAMPLES;
    gAX.remoteCount -= n;
    return n;
}

u32 AXControlGetRemoteDropped(void)
{
    SAXLock lock;
    return gAX.remoteDropped;
}

}  // extern "C"
