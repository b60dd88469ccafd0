// CSndSpeakerPan: the panning laws (see snd_speaker_pan.h).
#include "sound/objects/snd_speaker_pan.h"

#include "sound/snd_math.h"

#include <cmath>
#include <cstring>

float CSndSpeakerPan::m_fSin2[256];

namespace {

const float kPi = 3.14159265f;
const float kTwoPi = 6.28318531f;
const float kHalfPi = 1.57079633f;

// A NaN fails both comparisons and comes out unchanged.
float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// 20 log10 of a gain in (0, 1]; silent below that.
float gaindB(float gain)
{
    // The test keeps 0, negatives and NaN away from the logarithm. A gain of 0.5 gives about -6
    // dB.
    return gain > 0.0f ? 20.0f * SndMath::FastLog10(gain) : CSndSpeakerPan::kSilentdB;
}

// Brings an angle into [0, 2π) by whole turns. The angle must be finite and should be only a few
// turns away, as each pass removes one turn.
float wrapAngle(float a)
{
    while (a >= kTwoPi)
        a -= kTwoPi;
    while (a < 0.0f)
        a += kTwoPi;
    return a;
}

}  // namespace

void SndSIMDSpeakerVolumes::dBToLin()
{
    for (float& x : volumes)
        x = SndMath::dBToLin(x);
}

void SndSIMDSpeakerVolumes::LinTodB()
{
    for (float& x : volumes)
        x = gaindB(x);
}

// Must run before any spread pan, which reads the table. 256 entries cover half a turn of sin²:
// entry 64 is 0.5, entry 128 is 1.
void CSndSpeakerPan::Init()
{
    for (int i = 0; i < 256; ++i) {
        const float s = sinf(float(i) * kPi / 256.0f);
        m_fSin2[i] = s * s;
    }
}

void CSndSpeakerPan::GetSpeakerVolumes2DPan(float x, float y, float, bool pannerEnabled, uint32_t channelMask,
                                            SndAudioMix& mix)
{
    // Both sets start silent, so the branches below write only the speakers that sound.
    memset(&mix, 0, sizeof mix);
    x = clamp01(x);
    y = clamp01(y);
    // Constant power over the four speakers.
    const float a = sqrtf((1.0f - x) * y), b = sqrtf(x * y);
    // The four squares add up to 1. For x = 0.5, y = 1, a and b are about 0.707 while c and d are
    // 0.
    const float c = sqrtf((1.0f - x) * (1.0f - y)), d = sqrtf(x * (1.0f - y));
    if (__builtin_popcount(channelMask) < 2) {
        float* v = mix.channel[0].volumes;
        v[0] = a, v[1] = b, v[2] = c, v[3] = d;
        return;
    }
    if (!pannerEnabled) {
        mix.channel[0].volumes[0] = 1.0f;
        mix.channel[1].volumes[1] = 1.0f;
        return;
    }
    // Each channel stays on its own side: the pan moves the first between the left speakers and
    // the second between the right ones.
    mix.channel[0].volumes[0] = a;
    mix.channel[0].volumes[2] = c;
    mix.channel[1].volumes[1] = b;
    mix.channel[1].volumes[3] = d;
}

// Dividing by the length makes the squares of the two components add up to 1, so they serve
// directly as gains. For (3, 4) they are 0.6 and 0.8: about -4.4 dB front right and -1.9 dB front
// left. A negative x goes to rear left, a negative z to rear right.
void CSndSpeakerPan::GetSpeakerVolumesdB(float x, float z, float, SndSpeakerVolumes* out)
{
    const float r = sqrtf(x * x + z * z);
    if (r == 0.0f) {
        out->Set(-6.0f);
        return;
    }
    const float nx = x / r, nz = z / r;
    float* v = out->volumes;
    out->Set(kSilentdB);
    if (nx > 0.0f) {
        v[1] = gaindB(nx);
        (nz > 0.0f ? v[0] : v[3]) = gaindB(nz > 0.0f ? nz : -nz);
    } else {
        v[2] = gaindB(-nx);
        (nz > 0.0f ? v[0] : v[3]) = gaindB(nz > 0.0f ? nz : -nz);
    }
}

// Full power falls on front right at 0, front left at 128, rear left at 256 and rear right at 384.
// In between, sin² and its complement share a power of 1: index 64 adds 0.5 to each front speaker.
void CSndSpeakerPan::AddSpeakerVolumesPower(long index, float, SndSpeakerVolumes* io)
{
    index &= 511;
    const float s = m_fSin2[index & 255];
    float* v = io->volumes;
    if (index < 128) {
        v[0] += s, v[1] += 1.0f - s;
    } else if (index < 256) {
        v[0] += s, v[2] += 1.0f - s;
    } else if (index < 384) {
        v[3] += s, v[2] += 1.0f - s;
    } else {
        v[3] += s, v[1] += 1.0f - s;
    }
}

void CSndSpeakerPan::GetSpeakerVolumes(float x, float z, float centre, float spread, SndSIMDSpeakerVolumes* out,
                                       uint32_t channelCount)
{
    if (channelCount < 1)
        channelCount = 1;
    if (channelCount > 2)
        channelCount = 2;
    // A direction that is no number has no angle to spread around: it takes
    // the point pan, which leaves it silent.
    if (!(spread > 0.0f) || x != x || z != z) {
        for (uint32_t c = 0; c < channelCount; ++c)
            GetSpeakerVolumesdB(x, z, centre, &out[c]);
        return;
    }
    if (spread > 100.0f)
        spread = 100.0f;
    float theta;
    // The axis is handled by hand so that the origin gets a defined angle, 45 degrees, midway
    // between the front speakers.
    if (x == 0.0f)
        theta = z > 0.0f ? kHalfPi : z == 0.0f ? kHalfPi * 0.5f : 3.0f * kHalfPi;
    else
        theta = wrapAngle(atan2f(z, x));
    const float arc = kTwoPi * spread / 100.0f;
    const float w = arc / float(channelCount);
    // Channels are laid side by side around theta, the first toward front left. With two, the
    // first is centred at theta + w/2 and the second at theta - w/2.
    float centreAngle = theta + float(channelCount / 2) * w;
    if (channelCount % 2 == 0)
        centreAngle -= w * 0.5f;
    centreAngle = wrapAngle(centreAngle);
    // One more point than the quarter turns begun. A mono spread of 30 gives w = 108 degrees, so 3
    // points at steps of 36: the centre and 36 degrees to either side.
    const uint32_t points = uint32_t(ceilf(w / kHalfPi)) + 1;
    const float step = w / float(points);
    for (uint32_t c = 0; c < channelCount; ++c) {
        SndSpeakerVolumes power = {{0.0f, 0.0f, 0.0f, 0.0f}};
        float angle = centreAngle + float(points / 2) * step;
        if (points % 2 == 0)
            angle -= step * 0.5f;
        angle = wrapAngle(angle);
        for (uint32_t p = 0; p < points; ++p) {
            // Adding 0.5 rounds to the nearest direction; an angle just under a full turn can
            // round to 512, which the mask takes back to 0.
            AddSpeakerVolumesPower(long(0.5f + angle * 512.0f / kTwoPi) & 511, centre, &power);
            angle = wrapAngle(angle - step);
        }
        for (int s = 0; s < 4; ++s) {
            // Every point added a total power of 1, so dividing by the count keeps each channel at
            // power 1 whatever the spread. The square root then turns power into gain.
            const float mean = power.volumes[s] / float(points);
            out[c].volumes[s] = gaindB(mean > 0.0f ? sqrtf(mean) : 0.0f);
        }
        centreAngle = wrapAngle(centreAngle - w);
    }
}
