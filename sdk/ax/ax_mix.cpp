// The mixer: decodes each running voice's samples (16-bit PCM, 8-bit PCM,
// DSP-ADPCM, all big-endian), resamples, applies volume, low-pass and the
// ramped bus levels, runs the aux buses and sums to 16-bit stereo. Integer
// arithmetic only, voices in index order, so every run mixes alike.
#include "sdk/ax/ax_internal.h"
#include "sdk/ax/control.h"
#include "sdk/os/control.h"

#include <cstring>

namespace {

s32 clamp16(s32 v)
{
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// Sample memory through the bounds-checked accessor: false (and a stray
// read counted) when the byte lies outside MEM1 and MEM2.
bool readByte(u32 physical, u8* out)
{
    const u8* p = static_cast<const u8*>(OSControlPhysicalToHost(physical, 1));
    if (!p) {
        ++gAX.strayReads;
        gAX.lastStray = physical;
        return false;
    }
    *out = *p;
    return true;
}

// Decodes the sample at the voice's current address and moves past it.
// False when the sample lies outside sample memory.
bool decodeSample(SAXVoice& v, s32* out)
{
    AXPBADDR& addr = v.dsp.addr;
    u32 a = addr.currentAddress;
    switch (addr.format) {
    case AX_FORMAT_PCM16: {
        u8 hi, lo;
        if (a > 0x7FFFFFFFu || !readByte(a * 2, &hi) || !readByte(a * 2 + 1, &lo))
            return false;
        *out = s16(u16(hi << 8 | lo));
        addr.currentAddress = a + 1;
        return true;
    }
    case AX_FORMAT_PCM8: {
        u8 b;
        if (!readByte(a, &b))
            return false;
        *out = s32(s8(b)) * 256;
        addr.currentAddress = a + 1;
        return true;
    }
    case AX_FORMAT_ADPCM: {
        // A frame is 16 nibbles: a header byte (predictor, scale) and 14
        // samples. Landing on a header reads it and steps over it.
        AXPBADPCM& dec = v.dsp.adpcm;
        if ((a & 15) < 2) {
            u8 header;
            if (!readByte((a & ~15u) / 2, &header))
                return false;
            dec.predScale = header;
            a = (a & ~15u) + 2;
        }
        u8 b;
        if (!readByte(a / 2, &b))
            return false;
        s32 nibble = (a & 1) ? (b & 15) : (b >> 4);
        if (nibble >= 8)
            nibble -= 16;
        u32 predictor = (dec.predScale >> 4) & 7;
        u32 scale = dec.predScale & 15;
        s32 c1 = dec.coefs[predictor * 2];
        s32 c2 = dec.coefs[predictor * 2 + 1];
        // Coefficients near +-16 on a full-scale history pass 32 bits: the
        // sum is taken wide and saturates, as the DSP's accumulator does.
        const s64 sum = s64(nibble * (1 << scale)) * 2048 + s64(c1) * dec.yn1 + s64(c2) * dec.yn2 + 1024;
        const s64 wide = sum >> 11;
        const s32 sample = wide < -32768 ? -32768 : (wide > 32767 ? 32767 : s32(wide));
        dec.yn2 = dec.yn1;
        dec.yn1 = s16(sample);
        *out = sample;
        addr.currentAddress = a + 1;
        return true;
    }
    default:
        return false;
    }
}

// The next input sample: the one at the current address, after which the
// voice loops or ends its input at its end address. *valid is false (and
// the sample 0) once the input has ended.
s32 nextInput(SAXVoice& v, bool* valid)
{
    *valid = false;
    if (v.inputEnded)
        return 0;
    s32 sample = 0;
    if (!decodeSample(v, &sample)) {
        v.inputEnded = true;
        return 0;
    }
    *valid = true;
    AXPBADDR& addr = v.dsp.addr;
    // The end address names the last sample (for ADPCM its nibble).
    if (addr.currentAddress - 1 == addr.endAddress) {
        if (addr.looping) {
            addr.currentAddress = addr.loopAddress;
            if (addr.format == AX_FORMAT_ADPCM) {
                v.dsp.adpcm.predScale = v.dsp.adpcmLoop.loopPredScale;
                if (v.pbType != AX_PB_TYPE_STREAM) {
                    v.dsp.adpcm.yn1 = v.dsp.adpcmLoop.loopYn1;
                    v.dsp.adpcm.yn2 = v.dsp.adpcmLoop.loopYn2;
                }
            }
        } else {
            v.inputEnded = true;
        }
    }
    return sample;
}

// Takes over the blocks of pb whose sync bits are set and clears the bits.
void syncVoice(SAXVoice& v)
{
    const u32 sync = v.v.sync;
    const AXPB& pb = v.v.pb;
    if (sync & AX_SYNC_STATE) {
        if (pb.state == AX_VOICE_RUN && v.dsp.state != AX_VOICE_RUN) {
            v.primed = false;
            v.srcFrac = 0;
            v.s0 = v.s1 = 0;
        }
        v.dsp.state = pb.state;
    }
    if (sync & AX_SYNC_ADDR) {
        v.dsp.addr = pb.addr;
    } else {
        if (sync & AX_SYNC_LOOP)
            v.dsp.addr.looping = pb.addr.looping;
        if (sync & AX_SYNC_LOOPADDR)
            v.dsp.addr.loopAddress = pb.addr.loopAddress;
        if (sync & AX_SYNC_ENDADDR)
            v.dsp.addr.endAddress = pb.addr.endAddress;
        if (sync & AX_SYNC_CURRADDR)
            v.dsp.addr.currentAddress = pb.addr.currentAddress;
    }
    // New addresses give the voice new input to read.
    if (sync & (AX_SYNC_ADDR | AX_SYNC_CURRADDR | AX_SYNC_STATE))
        v.inputEnded = false;
    if (sync & AX_SYNC_ADPCM)
        v.dsp.adpcm = pb.adpcm;
    if (sync & AX_SYNC_ADPCMLOOP)
        v.dsp.adpcmLoop = pb.adpcmLoop;
    v.v.sync = 0;
}

// What the program reads back after a frame.
void writeBack(SAXVoice& v)
{
    AXPB& pb = v.v.pb;
    pb.state = v.dsp.state;
    pb.addr.currentAddress = v.dsp.addr.currentAddress;
    pb.adpcm.predScale = v.dsp.adpcm.predScale;
    pb.adpcm.yn1 = v.dsp.adpcm.yn1;
    pb.adpcm.yn2 = v.dsp.adpcm.yn2;
}

// Buses in the order of a voice's mix fields (main L, R, S, then aux A, B,
// C), then the right surround of Pro Logic II.
enum { kMainL, kMainR, kMainS, kAuxAL, kAuxAR, kAuxAS, kAuxBL, kAuxBR, kAuxBS, kAuxCL, kAuxCR, kAuxCS,
       kSurroundR, kBusCount };

// -3 dB in Q15: a surround channel folded into a stereo side.
const s32 kFold = 23170;

u32 fieldBit(u32 field, bool ramp)
{
    const u32 channel = field % 3;
    u32 bit;
    if (channel == 2)
        bit = ramp ? AX_MIXCTRL_S_RAMP : AX_MIXCTRL_S;
    else
        bit = ramp ? AX_MIXCTRL_LR_RAMP : (channel ? AX_MIXCTRL_R : AX_MIXCTRL_L);
    return bit << AX_MIXCTRL_BUS_SHIFT(field / 3);
}

// The bus a field feeds in this output mode: in Pro Logic II aux C is no
// effect bus and carries the right surrounds.
int fieldBus(u32 field, u32 mode)
{
    if (mode == AX_MODE_DPL2 && field >= kAuxCL)
        return kSurroundR;
    return int(field);
}

// One sample through a voice's remote filter.
s32 remoteFilter(AXPBRMTIIR& f, s32 x)
{
    const s16 in = s16(clamp16(x));
    const s64 acc = s64(f.b0) * in + s64(f.b1) * f.xn1 + s64(f.b2) * f.xn2 - s64(f.a1) * f.yn1 - s64(f.a2) * f.yn2;
    const s16 y = s16(clamp16(s32(acc >> 15)));
    f.xn2 = f.xn1;
    f.xn1 = in;
    f.yn2 = f.yn1;
    f.yn1 = y;
    return y;
}

void mixVoice(SAXVoice& v, s32 bus[kBusCount][AX_FRAME_SAMPLES], s32 remote[AX_REMOTES][AX_FRAME_SAMPLES])
{
    if (!v.primed) {
        v.s0 = nextInput(v, &v.valid0);
        v.s1 = nextInput(v, &v.valid1);
        v.primed = true;
    }
    // Only the fields the mixer control turns on.
    int active[kAXMixFields], target[kAXMixFields], count = 0;
    bool ramp[kAXMixFields];
    for (u32 f = 0; f < kAXMixFields; ++f) {
        if (!(v.mixerCtrl & fieldBit(f, false)))
            continue;
        ramp[count] = (v.mixerCtrl & fieldBit(f, true)) && v.mixDelta[f];
        target[count] = fieldBus(f, gAX.mode);
        active[count++] = int(f);
    }
    const u32 ratio = v.srcType == AX_SRC_TYPE_NONE ? AX_SRC_UNITY : v.srcRatio;
    for (int s = 0; s < AX_FRAME_SAMPLES; ++s) {
        // The voice stops once every sample it read has been played.
        if (!v.valid0) {
            v.dsp.state = AX_VOICE_STOP;
            break;
        }
        s32 in = v.s0 + s32((s64(v.s1 - v.s0) * v.srcFrac) >> 16);
        v.srcFrac += ratio;
        while (v.srcFrac >= AX_SRC_UNITY) {
            v.srcFrac -= AX_SRC_UNITY;
            v.s0 = v.s1;
            v.valid0 = v.valid1;
            v.s1 = nextInput(v, &v.valid1);
        }
        s32 x = s32((s64(in) * v.volume) >> 15);
        s32 vol = v.volume + v.volumeDelta;
        v.volume = vol < 0 ? 0 : (vol > 0xFFFF ? 0xFFFF : vol);
        if (v.lpf.on) {
            s32 y = s32((s64(v.lpf.a0) * x + s64(v.lpf.b0) * v.lpf.yn1) >> 15);
            v.lpf.yn1 = s16(clamp16(y));
            x = v.lpf.yn1;
        }
        for (int i = 0; i < count; ++i) {
            const int f = active[i];
            s32& level = v.mixLevel[f];
            bus[target[i]][s] += s32((s64(x) * level) >> 15);
            if (ramp[i]) {
                const s32 next = level + v.mixDelta[f];
                level = next < 0 ? 0 : (next > 0xFFFF ? 0xFFFF : next);
            }
        }
        if (v.rmtOn) {
            const s32 toRemotes = v.rmtIIR.on ? remoteFilter(v.rmtIIR, x) : x;
            for (int r = 0; r < AX_REMOTES; ++r)
                remote[r][s] += s32((s64(toRemotes) * v.rmt.vMain[r]) >> 15);
        }
    }
}

// The compressor: a frame that would clip is scaled to fit; the gain
// recovers by an eighth of the way to unity per frame (rounded up, so it
// gets there).
void compress(s32* left, s32* right)
{
    s32 peak = 0;
    for (int s = 0; s < AX_FRAME_SAMPLES; ++s) {
        s32 l = left[s] < 0 ? -left[s] : left[s];
        s32 r = right[s] < 0 ? -right[s] : right[s];
        peak = l > peak ? l : peak;
        peak = r > peak ? r : peak;
    }
    s32 gain = gAX.compressorGain + (AX_VOLUME_UNITY - gAX.compressorGain + 7) / 8;
    if (peak > 32767) {
        const s32 fit = s32((s64(32767) * AX_VOLUME_UNITY) / peak);
        gain = fit < gain ? fit : gain;
    }
    gAX.compressorGain = gain;
    if (gain == AX_VOLUME_UNITY)
        return;
    for (int s = 0; s < AX_FRAME_SAMPLES; ++s) {
        left[s] = s32((s64(left[s]) * gain) >> 15);
        right[s] = s32((s64(right[s]) * gain) >> 15);
    }
}

}  // namespace

void axMixFrame(s16* out)
{
    static s32 bus[kBusCount][AX_FRAME_SAMPLES];
    static s32 remote[AX_REMOTES][AX_FRAME_SAMPLES];
    memset(bus, 0, sizeof bus);
    memset(remote, 0, sizeof remote);
    u32 running = 0;
    for (SAXVoice& v : gAX.voices) {
        if (v.v.priority == AX_PRIORITY_FREE)
            continue;
        syncVoice(v);
        if (v.dsp.state == AX_VOICE_RUN) {
            mixVoice(v, bus, remote);
            ++running;
        }
        writeBack(v);
    }
    gAX.dspCycles = AX_DSP_FRAME_CYCLES + AX_DSP_VOICE_CYCLES * running;
    const int auxBuses = gAX.mode == AX_MODE_DPL2 ? 2 : 3;
    for (int aux = 0; aux < 3; ++aux) {
        s32* left = bus[kAuxAL + aux * 3];
        s32* right = bus[kAuxAR + aux * 3];
        s32* surround = bus[kAuxAS + aux * 3];
        if (aux >= auxBuses)
            continue;  // aux C carries the right surrounds in Pro Logic II
        // The effect works on the bus in place; a bus without one returns
        // its sends unchanged.
        if (gAX.auxCallbacks[aux]) {
            s32* data[3] = {left, right, surround};
            gAX.auxCallbacks[aux](data, gAX.auxContexts[aux]);
        }
        const s64 level = gAX.auxReturn[aux];
        for (int s = 0; s < AX_FRAME_SAMPLES; ++s) {
            bus[kMainL][s] += s32((left[s] * level) >> 15);
            bus[kMainR][s] += s32((right[s] * level) >> 15);
            bus[kMainS][s] += s32((surround[s] * level) >> 15);
        }
    }
    for (int s = 0; s < AX_FRAME_SAMPLES; ++s) {
        gAX.surround[0][s] = bus[kMainS][s];
        gAX.surround[1][s] = bus[kSurroundR][s];
        s32 fl = s32((s64(bus[kMainS][s]) * kFold) >> 15);
        s32 fr = s32((s64(bus[kSurroundR][s]) * kFold) >> 15);
        if (gAX.mode == AX_MODE_SURROUND)
            fr = fl;  // one surround channel behind both sides
        bus[kMainL][s] += fl;
        bus[kMainR][s] += fr;
        if (gAX.mode == AX_MODE_MONO)
            bus[kMainL][s] = bus[kMainR][s] = (bus[kMainL][s] + bus[kMainR][s]) / 2;
    }
    if (gAX.compressor)
        compress(bus[kMainL], bus[kMainR]);
    for (int s = 0; s < AX_FRAME_SAMPLES; ++s) {
        out[s * 2] = s16(clamp16(bus[kMainL][s]));
        out[s * 2 + 1] = s16(clamp16(bus[kMainR][s]));
    }
    for (int r = 0; r < AX_REMOTES; ++r)
        for (int s = 0; s < AX_FRAME_SAMPLES; ++s)
            gAX.remoteFrame[r][s] = s16(clamp16(remote[r][s]));
    axPushRemoteFrame();
}

const s32* AXControlGetSurroundFrame(int side)
{
    if (side < 0 || side > 1)
        return nullptr;
    return gAX.surround[side];
}
