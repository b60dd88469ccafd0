// The speaker encoder and its decoder: one step rule shared by both, so the
// encoder tracks exactly what the decoder will rebuild.
#include "sdk/wenc/control.h"

#include <cstring>

namespace {

const s32 kStepMin = 127;
const s32 kStepMax = 24576;
// Step scale per nibble magnitude, in 1/256.
const s32 kStepScale[8] = {230, 230, 230, 230, 307, 409, 512, 614};

struct SState {
    s32 predictor;
    s32 step;
};

s32 clamp(s32 v, s32 lo, s32 hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Applies one nibble to the state and returns the rebuilt sample.
s32 applyNibble(SState& s, u32 nibble)
{
    const s32 magnitude = s32(nibble & 7);
    const s32 delta = ((2 * magnitude + 1) * s.step) / 8;
    s.predictor = clamp((nibble & 8) ? s.predictor - delta : s.predictor + delta, -32768, 32767);
    s.step = clamp((s.step * kStepScale[magnitude]) / 256, kStepMin, kStepMax);
    return s.predictor;
}

// The nibble whose rebuilt value comes nearest the sample.
u32 chooseNibble(const SState& s, s32 sample)
{
    s32 diff = sample - s.predictor;
    u32 sign = 0;
    if (diff < 0) {
        sign = 8;
        diff = -diff;
    }
    // (2n + 1) * step / 8 closest to diff: n = round((8 diff / step - 1) / 2).
    const s64 scaled = (s64(diff) * 8) / s.step;
    return sign | u32(scaled / 2 > 7 ? 7 : scaled / 2);
}

void load(const WENCInfo* info, SState& s)
{
    memcpy(&s.predictor, info->data, 4);
    memcpy(&s.step, info->data + 4, 4);
}

void store(WENCInfo* info, const SState& s)
{
    memset(info->data, 0, sizeof info->data);
    memcpy(info->data, &s.predictor, 4);
    memcpy(info->data + 4, &s.step, 4);
}

}  // namespace

extern "C" {

s32 WENCGetEncodeData(WENCInfo* info, u32 flag, const s16* pcm, s32 samples, u8* out)
{
    if (!info || !pcm || !out || samples < 0)
        return 0;
    SState s = {0, kStepMin};
    if (flag != WENC_FLAG_FIRST)
        load(info, s);
    if (s.step < kStepMin || s.step > kStepMax)
        s.step = kStepMin;  // a state never written
    s32 bytes = 0;
    for (s32 i = 0; i < samples; i += 2) {
        const u32 hi = chooseNibble(s, pcm[i]);
        applyNibble(s, hi);
        u32 lo = 0;
        if (i + 1 < samples) {
            lo = chooseNibble(s, pcm[i + 1]);
            applyNibble(s, lo);
        }
        out[bytes++] = u8(hi << 4 | lo);
    }
    store(info, s);
    return bytes;
}

void WENCControlDecodeInit(WENCControlDecoder* decoder)
{
    if (decoder) {
        decoder->predictor = 0;
        decoder->step = kStepMin;
    }
}

u32 WENCControlDecode(WENCControlDecoder* decoder, const u8* data, u32 bytes, s16* out)
{
    if (!decoder || !data || !out)
        return 0;
    SState s = {decoder->predictor, clamp(decoder->step, kStepMin, kStepMax)};
    for (u32 i = 0; i < bytes; ++i) {
        out[i * 2] = s16(applyNibble(s, data[i] >> 4));
        out[i * 2 + 1] = s16(applyNibble(s, data[i] & 15));
    }
    decoder->predictor = s.predictor;
    decoder->step = s.step;
    return bytes * 2;
}

}  // extern "C"
