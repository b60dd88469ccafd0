// DSP-ADPCM encoder for test fixtures (see adpcm_builder.h).
#include "tests/support/adpcm_builder.h"

#include <cstring>

namespace {

// Encodes 16-bit samples into 8-byte ADPCM frames by exhaustive search: buildAdpcm tries each
// predictor and scale on a frame, tryFrame picks the nibbles, and predictSample supplies the
// decoder arithmetic both rest on. The last two decoded samples, not the input ones, carry over as
// history, so frames must be encoded in order. The small helpers give the coefficients, nibble
// addresses and big-endian PCM.
const int kSamplesPerFrame = 14;

int32_t clamp16(int32_t v)
{
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// The coefficients have 11 fraction bits, so the nibble term is scaled by 2048 to match, and 1024
// rounds before the shift. With nibble 3, scale 4, coefficients 2048 and 0 and yn1 100, the result
// is 48 + 100 = 148.
int32_t predictSample(const int16_t* coefs, int predictor, int scale, int nibble, int32_t yn1, int32_t yn2)
{
    int32_t c1 = coefs[predictor * 2], c2 = coefs[predictor * 2 + 1];
    return clamp16(((nibble * (1 << scale)) * 2048 + c1 * yn1 + c2 * yn2 + 1024) >> 11);
}

struct SFrameTry {
    uint8_t nibbles[kSamplesPerFrame];
    int16_t out[kSamplesPerFrame];
    double error;
};

// Encodes one frame with the given predictor and scale, choosing for each
// sample the nibble whose decoded value is nearest.
SFrameTry tryFrame(const int16_t* coefs, int predictor, int scale, const int16_t* in, int32_t yn1, int32_t yn2)
{
    SFrameTry t;
    t.error = 0.0;
    for (int i = 0; i < kSamplesPerFrame; ++i) {
        int best = 0;
        int32_t bestOut = 0;
        // Negative means no candidate yet; the strict comparison below then keeps the lowest
        // nibble on a tie.
        int64_t bestDiff = -1;
        for (int n = -8; n < 8; ++n) {
            int32_t out = predictSample(coefs, predictor, scale, n, yn1, yn2);
            int64_t diff = int64_t(out) - in[i];
            diff = diff < 0 ? -diff : diff;
            if (bestDiff < 0 || diff < bestDiff) {
                bestDiff = diff;
                best = n;
                bestOut = out;
            }
        }
        // Keeps the low four bits in two's complement, so -3 is stored as 13.
        t.nibbles[i] = uint8_t(best & 15);
        t.out[i] = int16_t(bestOut);
        t.error += double(bestDiff) * double(bestDiff);
        yn2 = yn1;
        yn1 = bestOut;
    }
    return t;
}

}  // namespace

void adpcmDefaultCoefs(int16_t coefs[16])
{
    static const int16_t kCoefs[16] = {0, 0, 2048, 0, 4096, -2048, 3584, -1536,
                                       3840, -1792, 1024, 0, 3072, -1024, 3968, -1920};
    memcpy(coefs, kCoefs, sizeof kCoefs);
}

// A frame spans 16 nibbles, the first two being its header: sample 0 is at nibble 2, sample 13 at
// 15 and sample 14 at 18.
uint32_t adpcmNibbleOfSample(uint32_t n)
{
    return (n / kSamplesPerFrame) * 16 + 2 + n % kSamplesPerFrame;
}

SAdpcmSound buildAdpcm(const std::vector<int16_t>& samples)
{
    SAdpcmSound sound;
    adpcmDefaultCoefs(sound.coefs);
    // Rounds up, so 15 samples make two frames with 13 zeros of padding, and no samples make none.
    size_t frames = (samples.size() + kSamplesPerFrame - 1) / kSamplesPerFrame;
    std::vector<int16_t> in(samples);
    in.resize(frames * kSamplesPerFrame, 0);
    int32_t yn1 = 0, yn2 = 0;
    for (size_t f = 0; f < frames; ++f) {
        const int16_t* block = &in[f * kSamplesPerFrame];
        SFrameTry best{};
        int bestPredictor = 0, bestScale = 0;
        bool have = false;
        for (int p = 0; p < 8; ++p) {
            for (int s = 0; s <= 12; ++s) {
                SFrameTry t = tryFrame(sound.coefs, p, s, block, yn1, yn2);
                if (!have || t.error < best.error) {
                    best = t;
                    bestPredictor = p;
                    bestScale = s;
                    have = true;
                }
            }
        }
        uint8_t header = uint8_t(bestPredictor << 4 | bestScale);
        sound.frameHeaders.push_back(header);
        // The history is saved before this frame updates it, as a decoder starting here needs it.
        sound.frameYn1.push_back(int16_t(yn1));
        sound.frameYn2.push_back(int16_t(yn2));
        sound.data.push_back(header);
        for (int i = 0; i < kSamplesPerFrame; i += 2)
            sound.data.push_back(uint8_t(best.nibbles[i] << 4 | best.nibbles[i + 1]));
        for (int i = 0; i < kSamplesPerFrame; ++i)
            sound.decoded.push_back(best.out[i]);
        yn1 = best.out[kSamplesPerFrame - 1];
        yn2 = best.out[kSamplesPerFrame - 2];
    }
    // Drops the padding from the decoded samples only; the data keeps whole frames.
    sound.decoded.resize(samples.size());
    sound.endNibble = samples.empty() ? 0 : adpcmNibbleOfSample(uint32_t(samples.size() - 1));
    return sound;
}

std::vector<uint8_t> pcm16BigEndian(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    out.reserve(samples.size() * 2);
    for (int16_t s : samples) {
        // Going through uint16_t keeps the sign out of the shift: -2 gives FF, then FE.
        out.push_back(uint8_t(uint16_t(s) >> 8));
        out.push_back(uint8_t(s));
    }
    return out;
}
