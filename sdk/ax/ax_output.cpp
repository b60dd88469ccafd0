// Where mixed frames go: nowhere, a growing buffer or a WAV file written
// through libsndfile; and the measures of control.h over the buffer.
#include "sdk/ax/ax_internal.h"
#include "sdk/ax/control.h"
#include "sdk/os/hostmem.h"

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Sends each mixed frame to the chosen place (nowhere, a growing buffer or a WAV file) and
// measures level and pitch from what the buffer holds. Frames come in through axOutputFrame, and
// the output calls switch sOutput after closing a WAV that is still open. Both take sLock, which
// is separate from gAX.lock, so a switch cannot fall in the middle of a frame. The buffer outlives
// a switch to another output; choosing the buffer again or clearing it sets its length back to 0.
enum EOutput { eOutputNone, eOutputBuffer, eOutputWav };

pthread_mutex_t sLock = PTHREAD_MUTEX_INITIALIZER;
EOutput sOutput = eOutputNone;
s16* sBuffer = nullptr;
u32 sBufferFrames = 0;    // samples per channel held
u32 sBufferCapacity = 0;  // samples per channel room
SNDFILE* sWav = nullptr;

struct SLock {
    SLock() { pthread_mutex_lock(&sLock); }
    ~SLock() { pthread_mutex_unlock(&sLock); }
};

void closeWav()
{
    if (sWav)
        sf_close(sWav);
    sWav = nullptr;
}

void appendToBuffer(const s16* frame)
{
    if (sBufferFrames + AX_FRAME_SAMPLES > sBufferCapacity) {
        // Room starts at one second and doubles. One doubling is enough, since a frame adds 96
        // samples per channel, far less than a second.
        u32 capacity = sBufferCapacity ? sBufferCapacity * 2 : AX_SAMPLE_RATE;
        // The result goes to its own pointer first: when realloc fails the old block stays valid,
        // and sBuffer must go on holding it.
        void* grown = realloc(sBuffer, size_t(capacity) * 2 * sizeof(s16));
        if (!grown)
            return;  // out of host memory: the frame is dropped
        sBuffer = static_cast<s16*>(grown);
        sBufferCapacity = capacity;
    }
    memcpy(sBuffer + size_t(sBufferFrames) * 2, frame, AX_FRAME_SAMPLES * 2 * sizeof(s16));
    sBufferFrames += AX_FRAME_SAMPLES;
}

}  // namespace

void axOutputFrame(const s16* frame)
{
    SLock lock;
    if (sOutput == eOutputBuffer)
        appendToBuffer(frame);
    else if (sOutput == eOutputWav && sWav)
        sf_writef_short(sWav, frame, AX_FRAME_SAMPLES);
}

extern "C" {

void AXControlOutputNone(void)
{
    SLock lock;
    closeWav();
    sOutput = eOutputNone;
}

void AXControlOutputBuffer(void)
{
    SLock lock;
    closeWav();
    // Just the count goes back to 0; the block and its capacity stay for the next recording.
    sBufferFrames = 0;
    sOutput = eOutputBuffer;
}

BOOL AXControlOutputWav(const char* path)
{
    SLock lock;
    closeWav();
    // Set before the path and the open are tried, so a failure below leaves no output chosen.
    sOutput = eOutputNone;
    if (!path)
        return FALSE;
    SF_INFO info;
    memset(&info, 0, sizeof info);
    info.samplerate = AX_SAMPLE_RATE;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    sWav = sf_open(path, SFM_WRITE, &info);
    if (!sWav)
        return FALSE;
    // The header follows every write: a program that stops without closing
    // the file (a fatal error ends the process at once) leaves a WAV that
    // holds what was mixed up to then.
    sf_command(sWav, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    sOutput = eOutputWav;
    return TRUE;
}

void AXControlCloseOutput(void)
{
    AXControlOutputNone();
}

// Gives the live buffer, not a copy, and it stays owned here. A later frame may move the block
// when it grows, so the pointer must not be freed or kept across mixing.
const s16* AXControlGetBuffer(u32* samplesPerChannel)
{
    SLock lock;
    if (samplesPerChannel)
        *samplesPerChannel = sBufferFrames;
    return sBuffer;
}

void AXControlClearBuffer(void)
{
    SLock lock;
    sBufferFrames = 0;
}

void AXControlMeasure(u32 first, u32 count, int channel, s32 threshold, AXControlLevels* out)
{
    if (!out)
        return;
    memset(out, 0, sizeof *out);
    out->onset = -1;
    SLock lock;
    if (channel < 0 || channel > 1 || first >= sBufferFrames)
        return;
    // Comparing count with what is left avoids overflow in first + count. With 1000 samples held,
    // first 900 and count 500, only 100 are left and end is 1000.
    u32 end = count > sBufferFrames - first ? sBufferFrames : first + count;
    double sum = 0.0;
    for (u32 i = first; i < end; ++i) {
        s32 v = sBuffer[size_t(i) * 2 + channel];
        s32 mag = v < 0 ? -v : v;
        if (mag > out->peak)
            out->peak = mag;
        // The onset is an index into the whole buffer, not relative to first; a threshold of 0 or
        // less leaves it at -1.
        if (out->onset < 0 && threshold > 0 && mag >= threshold)
            out->onset = s32(i);
        sum += double(v) * v;
    }
    out->samples = end - first;
    out->rms = out->samples ? f32(std::sqrt(sum / out->samples)) : 0.0f;
}

// Power of one frequency over the samples (Goertzel).
static double tonePower(const double* x, u32 n, double hz)
{
    const double w = 2.0 * M_PI * hz / AX_SAMPLE_RATE;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (u32 i = 0; i < n; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The result is not divided by n, so powers compare only between calls over the same number of
    // samples.
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

f32 AXControlDominantFrequency(u32 first, u32 count, int channel)
{
    const u32 kMinSamples = 256, kMaxSamples = 1u << 16;
    double* x = nullptr;
    u32 n = 0;
    {
        // The samples are copied under the lock and searched after its release, so the long scan
        // does not hold up axOutputFrame.
        SLock lock;
        if (channel < 0 || channel > 1 || first >= sBufferFrames)
            return 0.0f;
        n = count > sBufferFrames - first ? sBufferFrames - first : count;
        n = n > kMaxSamples ? kMaxSamples : n;
        if (n < kMinSamples)
            return 0.0f;
        x = static_cast<double*>(OSHostAlloc(sizeof(double) * n));
        for (u32 i = 0; i < n; ++i)
            x[i] = sBuffer[size_t(first + i) * 2 + channel];
    }
    // Coarse steps of 5 Hz, then 0.1 Hz around the strongest.
    double best = 20.0, bestPower = -1.0;
    for (double hz = 20.0; hz <= 8000.0; hz += 5.0) {
        const double p = tonePower(x, n, hz);
        // Only a greater power replaces the best, so a silent stretch gives 20 Hz, where the scan
        // starts.
        if (p > bestPower)
            bestPower = p, best = hz;
    }
    // best moves during the loop below, so the bounds use this fixed copy: a coarse 440 Hz is
    // refined from 435 to 445.
    const double centre = best;
    for (double hz = centre - 5.0; hz <= centre + 5.0; hz += 0.1) {
        const double p = tonePower(x, n, hz);
        if (p > bestPower)
            bestPower = p, best = hz;
    }
    OSHostFree(x);
    return f32(best);
}

}  // extern "C"
