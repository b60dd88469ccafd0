// AX voices: acquisition by priority and their settings.
#include "sdk/ax/ax_internal.h"
#include "sdk/ax/control.h"

#include <cstring>

SAXState gAX = {PTHREAD_MUTEX_INITIALIZER};

namespace {

struct SLock {
    SLock() { pthread_mutex_lock(&gAX.lock); }
    ~SLock() { pthread_mutex_unlock(&gAX.lock); }
};

bool validVoice(const AXVPB* voice)
{
    return voice && voice >= gAX.voices && voice < gAX.voices + AX_MAX_VOICES;
}

}  // namespace

void axResetVoice(AXVPB* voice)
{
    u32 index = voice->index;
    memset(voice, 0, sizeof *voice);
    voice->index = index;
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
            gAX.voices[i].index = i;
            axResetVoice(&gAX.voices[i]);
        }
        gAX.frameCallback = nullptr;
        memset(gAX.auxCallbacks, 0, sizeof gAX.auxCallbacks);
        memset(gAX.auxContexts, 0, sizeof gAX.auxContexts);
        memset(gAX.remoteFrame, 0, sizeof gAX.remoteFrame);
        gAX.mode = AX_MODE_STEREO;
        gAX.frames = 0;
        gAX.initialised = true;
    }
    axStartClock();
}

void AXQuit(void)
{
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

AXVPB* AXAcquireVoice(u32 priority, AXVoiceCallback callback, u32 userContext)
{
    if (priority < AX_PRIORITY_MIN || priority > AX_PRIORITY_NODROP)
        return nullptr;
    AXVPB* taken = nullptr;
    AXVoiceCallback told = nullptr;  // the dropped voice's owner
    {
        SLock lock;
        if (!gAX.initialised)
            return nullptr;
        for (AXVPB& voice : gAX.voices) {
            if (voice.priority == AX_PRIORITY_FREE) {
                taken = &voice;
                break;
            }
        }
        if (!taken) {
            // The lowest priority below the request loses its voice; the
            // lowest index among equals, so the choice is fixed.
            for (AXVPB& voice : gAX.voices) {
                if (voice.priority < priority && (!taken || voice.priority < taken->priority))
                    taken = &voice;
            }
            if (!taken)
                return nullptr;
            told = taken->callback;
        }
        axResetVoice(taken);
        taken->priority = priority;
        taken->callback = callback;
        taken->userContext = userContext;
    }
    if (told)
        told(taken);
    return taken;
}

void AXFreeVoice(AXVPB* voice)
{
    if (!validVoice(voice))
        return;
    SLock lock;
    axResetVoice(voice);
}

void AXSetVoicePriority(AXVPB* voice, u32 priority)
{
    if (!validVoice(voice) || priority < AX_PRIORITY_MIN || priority > AX_PRIORITY_NODROP)
        return;
    SLock lock;
    voice->priority = priority;
}

u32 AXGetVoiceUserContext(const AXVPB* voice)
{
    return validVoice(voice) ? voice->userContext : 0;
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
    if (state == AX_VOICE_RUN && voice->state != AX_VOICE_RUN) {
        voice->primed = false;
        voice->srcFrac = 0;
        voice->s0 = voice->s1 = 0;
    }
    voice->state = state == AX_VOICE_RUN ? AX_VOICE_RUN : AX_VOICE_STOP;
}

u16 AXGetVoiceState(const AXVPB* voice)
{
    if (!validVoice(voice))
        return AX_VOICE_STOP;
    SLock lock;
    return voice->state;
}

void AXSetVoiceMemory(AXVPB* voice, const void* base, u32 bytes)
{
    if (!validVoice(voice))
        return;
    SLock lock;
    voice->memory = static_cast<const u8*>(base);
    voice->memoryBytes = base ? bytes : 0;
}

void AXSetVoiceAddr(AXVPB* voice, const AXPBADDR* addr)
{
    if (!validVoice(voice) || !addr)
        return;
    SLock lock;
    voice->addr = *addr;
}

void AXSetVoiceLoop(AXVPB* voice, u16 looping)
{
    if (!validVoice(voice))
        return;
    SLock lock;
    voice->addr.looping = looping;
}

void AXSetVoiceLoopAddr(AXVPB* voice, u32 address)
{
    if (!validVoice(voice))
        return;
    SLock lock;
    voice->addr.loopAddress = address;
}

void AXSetVoiceEndAddr(AXVPB* voice, u32 address)
{
    if (!validVoice(voice))
        return;
    SLock lock;
    voice->addr.endAddress = address;
}

u32 AXGetVoiceCurrentAddr(const AXVPB* voice)
{
    if (!validVoice(voice))
        return 0;
    SLock lock;
    return voice->addr.currentAddress;
}

void AXSetVoiceAdpcm(AXVPB* voice, const AXPBADPCM* adpcm)
{
    if (!validVoice(voice) || !adpcm)
        return;
    SLock lock;
    voice->adpcm = *adpcm;
}

void AXSetVoiceAdpcmLoop(AXVPB* voice, const AXPBADPCMLOOP* loop)
{
    if (!validVoice(voice) || !loop)
        return;
    SLock lock;
    voice->adpcmLoop = *loop;
}

void AXSetVoiceSrcRatio(AXVPB* voice, u32 ratio16_16)
{
    if (!validVoice(voice))
        return;
    // At most 8 input samples per output sample, as a frame reads ahead.
    if (ratio16_16 > 8 * AX_SRC_UNITY)
        ratio16_16 = 8 * AX_SRC_UNITY;
    SLock lock;
    voice->srcRatio = ratio16_16;
}

void AXSetVoiceVe(AXVPB* voice, const AXPBVE* ve)
{
    if (!validVoice(voice) || !ve)
        return;
    SLock lock;
    voice->volume = ve->currentVolume;
    voice->volumeDelta = ve->currentDelta;
}

void AXSetVoiceMix(AXVPB* voice, const AXPBMIX* mix)
{
    if (!validVoice(voice) || !mix)
        return;
    const u16 levels[8] = {mix->vL, mix->vR, mix->vAuxAL, mix->vAuxAR,
                           mix->vAuxBL, mix->vAuxBR, mix->vAuxCL, mix->vAuxCR};
    SLock lock;
    memcpy(voice->mixTarget, levels, sizeof levels);
}

void AXSetVoiceLpf(AXVPB* voice, const AXPBLPF* lpf)
{
    if (!validVoice(voice) || !lpf)
        return;
    SLock lock;
    voice->lpf = *lpf;
}

void AXSetVoiceRmtOn(AXVPB* voice, u16 on)
{
    if (!validVoice(voice))
        return;
    SLock lock;
    voice->rmtOn = on;
}

void AXSetVoiceRmtMix(AXVPB* voice, const AXPBRMTMIX* mix)
{
    if (!validVoice(voice) || !mix)
        return;
    SLock lock;
    voice->rmt = *mix;
}

AXUserCallback AXRegisterCallback(AXUserCallback callback)
{
    SLock lock;
    AXUserCallback before = gAX.frameCallback;
    gAX.frameCallback = callback;
    return before;
}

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

u32 AXControlGetCompressor(void)
{
    SLock lock;
    return gAX.compressor;
}

}  // extern "C"
