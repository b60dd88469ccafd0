// AX voices: acquisition by priority, the pool, and their settings.
#include "sdk/ax/ax_internal.h"
#include "sdk/ax/control.h"
#include "sdk/os/os.h"

#include <cstring>

// Holds the shared AX state and the calls that hand out voices and change their settings. A
// setting goes either into the program's block with a sync bit, which the mixer takes over at its
// next frame, or straight into the mixer's own fields. Both happen under gAX.lock, which the mixer
// also holds, so a frame sees a whole change or none of it. Acquiring takes a free voice or drops
// one of lower priority; the dropping mark reserves that record while the lock is released for the
// owner's callback. AXInit must come first, as voices are refused before it.
SAXState gAX = {PTHREAD_MUTEX_INITIALIZER};

namespace {

typedef SAXLock SLock;

// Accepts only the address of a record in gAX.voices: inside the array and a whole number of
// records from its start. It does not tell whether the voice is taken, so a setter also writes to
// a free one.
bool validVoice(const AXVPB* voice)
{
    const AXVPB* first = &gAX.voices[0].v;
    const AXVPB* last = &gAX.voices[AX_MAX_VOICES - 1].v;
    if (!voice || voice < first || voice > last)
        return false;
    size_t offset = size_t(reinterpret_cast<const char*>(voice) - reinterpret_cast<const char*>(first));
    return offset % sizeof(SAXVoice) == 0;
}

// Runs a voice's drop callback outside the voice lock, as the interrupt
// would, while the record is marked so that no one else takes it.
void runDrop(SAXVoice* voice, AXVoiceCallback callback)
{
    if (!callback)
        return;
    // The earlier interrupt level comes back afterwards, so a caller that already had interrupts
    // off keeps them off.
    BOOL level = OSDisableInterrupts();
    callback(&voice->v);
    OSRestoreInterrupts(level);
}

// One address word of the program's block, marked for the next frame.
void setAddressWord(AXVPB* voice, u32 AXPBADDR::*word, u32 value, u32 syncBit)
{
    if (!validVoice(voice))
        return;
    SLock lock;
    voice->pb.addr.*word = value;
    // The bit is added to those already waiting, so several words can be changed before one frame
    // takes them all.
    voice->sync |= syncBit;
}

}  // namespace

void axResetVoice(SAXVoice* voice)
{
    // The index is the record's identity and must survive the clearing, which also removes the
    // callback, the waiting sync bits and the dropping mark.
    u32 index = voice->v.index;
    memset(voice, 0, sizeof *voice);
    voice->v.index = index;
    voice->srcType = AX_SRC_TYPE_LINEAR;
    // Zero would not do here: a ratio of 0 never moves to the next input sample, and a volume of 0
    // is silent.
    voice->srcRatio = AX_SRC_UNITY;
    voice->volume = AX_VOLUME_UNITY;
}

extern "C" {

void AXInit(void)
{
    {
        SLock lock;
        if (gAX.initialised)
            return;
        for (u32 i = 0; i < AX_MAX_VOICES; ++i) {
            gAX.voices[i].v.index = i;
            axResetVoice(&gAX.voices[i]);
        }
        // A pool size chosen before AXInit is kept; 0, the value at program start, becomes all
        // voices.
        if (gAX.pool == 0 || gAX.pool > AX_MAX_VOICES)
            gAX.pool = AX_MAX_VOICES;
        gAX.frameCallback = nullptr;
        memset(gAX.auxCallbacks, 0, sizeof gAX.auxCallbacks);
        memset(gAX.auxContexts, 0, sizeof gAX.auxContexts);
        memset(gAX.remoteFrame, 0, sizeof gAX.remoteFrame);
        axResetRemoteRings();
        gAX.mode = AX_MODE_STEREO;
        gAX.compressorGain = AX_VOLUME_UNITY;
        for (u16& level : gAX.auxReturn)
            level = AX_VOLUME_UNITY;
        gAX.dspCycles = 0;
        gAX.frames = 0;
        gAX.strayReads = 0;
        gAX.lastStray = 0;
        gAX.initialised = true;
    }
    // The clock starts last and outside the lock, when the state is complete. A second AXInit
    // returns above and does not start it again.
    axStartClock();
}

void AXQuit(void)
{
    // Stopped before the lock is taken, as a frame under way needs that lock to finish.
    axStopClock();
    SLock lock;
    gAX.initialised = false;
    gAX.frameCallback = nullptr;
}

BOOL AXIsInit(void)
{
    SLock lock;
    return gAX.initialised ? TRUE : FALSE;
}

// Tries free voices in the pool first, then drops one. With a full pool at priorities 5, 3, 3, a
// request of 4 takes the second voice and a request of 3 gets null. A voice at AX_PRIORITY_NODROP
// cannot be dropped, because no request can be higher.
AXVPB* AXAcquireVoice(u32 priority, AXVoiceCallback callback, u32 userContext)
{
    if (priority < AX_PRIORITY_MIN || priority > AX_PRIORITY_NODROP)
        return nullptr;
    SAXVoice* taken = nullptr;
    AXVoiceCallback told = nullptr;  // the dropped voice's owner
    {
        SLock lock;
        if (!gAX.initialised)
            return nullptr;
        for (u32 i = 0; i < gAX.pool && !taken; ++i) {
            if (gAX.voices[i].v.priority == AX_PRIORITY_FREE)
                taken = &gAX.voices[i];
        }
        if (!taken) {
            // The lowest priority below the request loses its voice; the
            // lowest index among equals, so the choice is fixed.
            for (u32 i = 0; i < gAX.pool; ++i) {
                SAXVoice& voice = gAX.voices[i];
                if (!voice.dropping && voice.v.priority < priority &&
                    (!taken || voice.v.priority < taken->v.priority))
                    taken = &voice;
            }
            if (!taken)
                return nullptr;
            told = taken->callback;
            taken->dropping = true;
        }
        // No one to tell: the voice was free, or its owner gave no callback. The handover then
        // ends under the same lock, and the reset clears the dropping mark.
        if (!told) {
            axResetVoice(taken);
            taken->v.priority = priority;
            taken->callback = callback;
            taken->userContext = userContext;
            return &taken->v;
        }
    }
    // The owner hears of the drop while the voice still holds its settings.
    runDrop(taken, told);
    // The callback ran without the lock, so it could call AX functions itself. The new owner
    // receives the same pointer the old one had, so the callback is the old owner's last chance to
    // forget it.
    SLock lock;
    axResetVoice(taken);
    taken->v.priority = priority;
    taken->callback = callback;
    taken->userContext = userContext;
    return &taken->v;
}

void AXFreeVoice(AXVPB* voice)
{
    if (!validVoice(voice))
        return;
    SLock lock;
    // A drop callback may free its own voice; that is ignored, as the record would otherwise look
    // free and another caller could take it before the drop is finished.
    if (!axVoice(voice)->dropping)
        axResetVoice(axVoice(voice));
}

void AXSetVoicePriority(AXVPB* voice, u32 priority)
{
    if (!validVoice(voice) || priority < AX_PRIORITY_MIN || priority > AX_PRIORITY_NODROP)
        return;
    SLock lock;
    // A free voice stays free; giving it a priority would mark it as taken with no owner.
    if (voice->priority != AX_PRIORITY_FREE)
        voice->priority = priority;
}

u32 AXGetVoiceUserContext(const AXVPB* voice)
{
    return validVoice(voice) ? reinterpret_cast<const SAXVoice*>(voice)->userContext : 0;
}

u32 AXGetVoiceIndex(const AXVPB* voice)
{
    return validVoice(voice) ? voice->index : 0;
}

void AXSetVoiceState(AXVPB* voice, u16 state)
{
    if (!validVoice(voice))
        return;
    SLock lock;
    voice->pb.state = state == AX_VOICE_RUN ? AX_VOICE_RUN : AX_VOICE_STOP;
    voice->sync |= AX_SYNC_STATE;
}

// Reads the program's block, which the mixer updates after each frame, so a voice that played to
// its end shows as stopped here. A state set since the last frame is returned before the mixer has
// acted on it.
u16 AXGetVoiceState(const AXVPB* voice)
{
    if (!validVoice(voice))
        return AX_VOICE_STOP;
    SLock lock;
    return voice->pb.state;
}

void AXSetVoiceAddr(AXVPB* voice, const AXPBADDR* addr)
{
    if (!validVoice(voice) || !addr)
        return;
    SLock lock;
    voice->pb.addr = *addr;
    // This bit makes the mixer copy the whole address block and pass over the single-word bits.
    // Words set afterwards are not lost, as they are written into the same block.
    voice->sync |= AX_SYNC_ADDR;
}

void AXSetVoiceLoop(AXVPB* voice, u16 looping)
{
    if (!validVoice(voice))
        return;
    SLock lock;
    voice->pb.addr.looping = looping;
    voice->sync |= AX_SYNC_LOOP;
}

void AXSetVoiceLoopAddr(AXVPB* voice, u32 address)
{
    setAddressWord(voice, &AXPBADDR::loopAddress, address, AX_SYNC_LOOPADDR);
}

// Addresses count in units of the voice's format: 16-bit samples, bytes or nibbles. The end is the
// last unit played, so 100 PCM16 samples at byte address 0x2000 run from 0x1000 to 0x1063.
void AXSetVoiceEndAddr(AXVPB* voice, u32 address)
{
    setAddressWord(voice, &AXPBADDR::endAddress, address, AX_SYNC_ENDADDR);
}

void AXSetVoiceCurrentAddr(AXVPB* voice, u32 address)
{
    setAddressWord(voice, &AXPBADDR::currentAddress, address, AX_SYNC_CURRADDR);
}

// The next sample to decode as of the last frame, slightly ahead of what is heard because the
// mixer reads ahead to interpolate.
u32 AXGetVoiceCurrentAddr(const AXVPB* voice)
{
    if (!validVoice(voice))
        return 0;
    SLock lock;
    return voice->pb.addr.currentAddress;
}

void AXSetVoiceAdpcm(AXVPB* voice, const AXPBADPCM* adpcm)
{
    if (!validVoice(voice) || !adpcm)
        return;
    SLock lock;
    voice->pb.adpcm = *adpcm;
    voice->sync |= AX_SYNC_ADPCM;
}

// Loaded when the voice wraps to its loop address. A stream voice takes only the predictor and
// scale from it and keeps its running history.
void AXSetVoiceAdpcmLoop(AXVPB* voice, const AXPBADPCMLOOP* loop)
{
    if (!validVoice(voice) || !loop)
        return;
    SLock lock;
    voice->pb.adpcmLoop = *loop;
    voice->sync |= AX_SYNC_ADPCMLOOP;
}

void AXSetVoiceSrcRatio(AXVPB* voice, u32 ratio16_16)
{
    if (!validVoice(voice))
        return;
    // At most 8 input samples per output sample, as a frame reads ahead.
    if (ratio16_16 > 8 * AX_SRC_UNITY)
        ratio16_16 = 8 * AX_SRC_UNITY;
    SLock lock;
    // No sync bit is needed, since the mixer reads this field directly. A 16 kHz sound on the 32
    // kHz output needs half of unity, so each input sample lasts two outputs.
    axVoice(voice)->srcRatio = ratio16_16;
}

void AXSetVoiceVe(AXVPB* voice, const AXPBVE* ve)
{
    if (!validVoice(voice) || !ve)
        return;
    SLock lock;
    axVoice(voice)->volume = ve->currentVolume;
    // The delta is added after every output sample until it is set again. From volume 0, a delta
    // of 256 reaches unity (0x8000) after 128 samples and then climbs on to the limit of 0xFFFF.
    axVoice(voice)->volumeDelta = ve->currentDelta;
}

void AXSetVoiceMix(AXVPB* voice, const AXPBMIX* mix)
{
    if (!validVoice(voice) || !mix)
        return;
    // The order must match the mixer's fields, bus by bus as L, R, S; the loop below derives bus
    // and channel from the position, so index 4 is bus 1, channel 1: aux A right.
    const u16 levels[kAXMixFields] = {mix->vL,     mix->vR,     mix->vS,     mix->vAuxAL,
                                      mix->vAuxAR, mix->vAuxAS, mix->vAuxBL, mix->vAuxBR,
                                      mix->vAuxBS, mix->vAuxCL, mix->vAuxCR, mix->vAuxCS};
    const s16 deltas[kAXMixFields] = {mix->vDeltaL,     mix->vDeltaR,     mix->vDeltaS,     mix->vDeltaAuxAL,
                                      mix->vDeltaAuxAR, mix->vDeltaAuxAS, mix->vDeltaAuxBL, mix->vDeltaAuxBR,
                                      mix->vDeltaAuxBS, mix->vDeltaAuxCL, mix->vDeltaAuxCR, mix->vDeltaAuxCS};
    // Every field that sounds or ramps is on, with its ramp.
    u32 ctrl = 0;
    for (u32 f = 0; f < kAXMixFields; ++f) {
        const u32 bus = f / 3, channel = f % 3;
        const u32 shift = AX_MIXCTRL_BUS_SHIFT(bus);
        // A field at level 0 with a delta must be on as well, or its ramp would never start.
        if (levels[f] || deltas[f])
            ctrl |= (channel == 2 ? AX_MIXCTRL_S : channel == 1 ? AX_MIXCTRL_R : AX_MIXCTRL_L) << shift;
        // Left and right share one ramp bit. The mixer also checks each field's own delta, so a
        // ramp on the left does not move the right.
        if (deltas[f])
            ctrl |= (channel == 2 ? AX_MIXCTRL_S_RAMP : AX_MIXCTRL_LR_RAMP) << shift;
    }
    SLock lock;
    SAXVoice* v = axVoice(voice);
    for (u32 f = 0; f < kAXMixFields; ++f) {
        v->mixLevel[f] = levels[f];
        v->mixDelta[f] = deltas[f];
    }
    // Only the Pro Logic II bit survives from before. Control bits set by AXSetVoiceMixerCtrl are
    // replaced, so that call has to come after this one.
    v->mixerCtrl = ctrl | (v->mixerCtrl & AX_MIXCTRL_DPL2);
}

void AXSetVoiceMixerCtrl(AXVPB* voice, u32 ctrl)
{
    if (!validVoice(voice))
        return;
    SLock lock;
    axVoice(voice)->mixerCtrl = ctrl;
}

u32 AXGetVoiceMixerCtrl(const AXVPB* voice)
{
    if (!validVoice(voice))
        return 0;
    SLock lock;
    return reinterpret_cast<const SAXVoice*>(voice)->mixerCtrl;
}

void AXSetVoiceSrcType(AXVPB* voice, u32 type)
{
    if (!validVoice(voice))
        return;
    SLock lock;
    // Without conversion the mixer plays at unity and ignores srcRatio, which is kept and counts
    // again once the type is linear.
    axVoice(voice)->srcType = type == AX_SRC_TYPE_NONE ? AX_SRC_TYPE_NONE : AX_SRC_TYPE_LINEAR;
}

void AXSetVoiceType(AXVPB* voice, u16 type)
{
    if (!validVoice(voice))
        return;
    SLock lock;
    axVoice(voice)->pbType = type == AX_PB_TYPE_STREAM ? AX_PB_TYPE_STREAM : AX_PB_TYPE_NORMAL;
}

void AXSetVoiceLpf(AXVPB* voice, const AXPBLPF* lpf)
{
    if (!validVoice(voice) || !lpf)
        return;
    SLock lock;
    axVoice(voice)->lpf = *lpf;
}

// Changes the two coefficients alone; the on flag and the filter's last output stay, so a playing
// voice continues smoothly. AXSetVoiceLpf replaces all of them.
void AXSetVoiceLpfCoefs(AXVPB* voice, u16 a0, u16 b0)
{
    if (!validVoice(voice))
        return;
    SLock lock;
    axVoice(voice)->lpf.a0 = a0;
    axVoice(voice)->lpf.b0 = b0;
}

void AXSetVoiceRmtOn(AXVPB* voice, u16 on)
{
    if (!validVoice(voice))
        return;
    SLock lock;
    axVoice(voice)->rmtOn = on;
}

void AXSetVoiceRmtMix(AXVPB* voice, const AXPBRMTMIX* mix)
{
    if (!validVoice(voice) || !mix)
        return;
    SLock lock;
    axVoice(voice)->rmt = *mix;
}

void AXSetVoiceRmtIIR(AXVPB* voice, const AXPBRMTIIR* iir)
{
    if (!validVoice(voice) || !iir)
        return;
    SLock lock;
    // The block brings the on flag and the filter history as well as the coefficients, so setting
    // it restarts the filter from the history given.
    axVoice(voice)->rmtIIR = *iir;
}

AXUserCallback AXRegisterCallback(AXUserCallback callback)
{
    SLock lock;
    AXUserCallback before = gAX.frameCallback;
    gAX.frameCallback = callback;
    return before;
}

// Callback and context change under one lock, so no frame pairs one with the other's predecessor.
// The effect runs with gAX.lock held and must not call AX functions that take it.
static void registerAux(int bus, AXAuxCallback callback, void* context)
{
    SLock lock;
    gAX.auxCallbacks[bus] = callback;
    gAX.auxContexts[bus] = context;
}

void AXRegisterAuxACallback(AXAuxCallback callback, void* context) { registerAux(0, callback, context); }
void AXRegisterAuxBCallback(AXAuxCallback callback, void* context) { registerAux(1, callback, context); }
void AXRegisterAuxCCallback(AXAuxCallback callback, void* context) { registerAux(2, callback, context); }

void AXSetMode(u32 mode)
{
    SLock lock;
    gAX.mode = mode <= AX_MODE_MONO ? mode : AX_MODE_STEREO;
}

u32 AXGetMode(void)
{
    SLock lock;
    return gAX.mode;
}

void AXSetCompressor(u32 on)
{
    SLock lock;
    gAX.compressor = on ? 1 : 0;
}

static void setAuxReturn(int bus, u16 volume)
{
    SLock lock;
    // Scales what the effect returns to the main bus, with 0x8000 as unchanged. In Pro Logic II
    // the level of aux C has no effect.
    gAX.auxReturn[bus] = volume;
}

void AXSetAuxAReturnVolume(u16 volume) { setAuxReturn(0, volume); }
void AXSetAuxBReturnVolume(u16 volume) { setAuxReturn(1, volume); }
void AXSetAuxCReturnVolume(u16 volume) { setAuxReturn(2, volume); }

u32 AXGetDspCycles(void)
{
    SLock lock;
    // A forced count hides the computed one until it is set back to 0.
    return gAX.forcedDspCycles ? gAX.forcedDspCycles : gAX.dspCycles;
}

u32 AXGetMaxDspCycles(void)
{
    return AX_MAX_DSP_CYCLES;
}

void AXControlForceDspCycles(u32 cycles)
{
    SLock lock;
    gAX.forcedDspCycles = cycles;
}

u16 AXControlGetAuxReturnVolume(int bus)
{
    if (bus < 0 || bus > 2)
        return 0;
    SLock lock;
    return gAX.auxReturn[bus];
}

u32 AXControlGetCompressor(void)
{
    SLock lock;
    return gAX.compressor;
}

BOOL AXControlSetVoicePool(u32 voices)
{
    if (voices == 0 || voices > AX_MAX_VOICES)
        return FALSE;
    SLock lock;
    // This limits acquisition only: voices already taken above a smaller pool keep playing, as the
    // mixer visits all records.
    gAX.pool = voices;
    return TRUE;
}

u32 AXControlGetVoicePool(void)
{
    SLock lock;
    return gAX.pool ? gAX.pool : AX_MAX_VOICES;
}

// A voice whose drop callback is running still has its priority and counts as taken.
u32 AXControlFreeVoices(void)
{
    SLock lock;
    u32 pool = gAX.pool ? gAX.pool : AX_MAX_VOICES;
    u32 n = 0;
    for (u32 i = 0; i < pool; ++i)
        n += gAX.voices[i].v.priority == AX_PRIORITY_FREE ? 1 : 0;
    return n;
}

void AXControlDump(FILE* out)
{
    if (!out)
        return;
    SLock lock;
    // Goes through all records, also those above the pool, and prints the program's block; a
    // nonzero sync shows settings the mixer has not taken yet.
    for (const SAXVoice& voice : gAX.voices) {
        const AXVPB& v = voice.v;
        if (v.priority == AX_PRIORITY_FREE)
            continue;
        fprintf(out, "voice %u priority %u %s format %u loop %u addr 0x%08X-0x%08X cur 0x%08X sync 0x%X user 0x%X\n",
                v.index, v.priority, v.pb.state == AX_VOICE_RUN ? "run" : "stop", v.pb.addr.format,
                v.pb.addr.looping, v.pb.addr.loopAddress, v.pb.addr.endAddress, v.pb.addr.currentAddress, v.sync,
                voice.userContext);
    }
}

// Drops a voice as a higher request would, but leaves it free afterwards. FALSE when the index is
// out of range, the voice is free or another drop of it is under way.
BOOL AXControlDropVoice(u32 index)
{
    if (index >= AX_MAX_VOICES)
        return FALSE;
    SAXVoice* voice = &gAX.voices[index];
    AXVoiceCallback told = nullptr;
    {
        SLock lock;
        if (voice->v.priority == AX_PRIORITY_FREE || voice->dropping)
            return FALSE;
        voice->dropping = true;
        told = voice->callback;
    }
    runDrop(voice, told);
    SLock lock;
    axResetVoice(voice);
    return TRUE;
}

// A failed read ends the voice's input, so a voice running out of memory adds one to the count,
// not one per output sample.
u32 AXControlGetStrayReads(void)
{
    SLock lock;
    return gAX.strayReads;
}

u32 AXControlGetLastStrayAddress(void)
{
    SLock lock;
    return gAX.lastStray;
}

}  // extern "C"
