// CSndLEngine: the instances' commands and their voices (see
// snd_lengine.h).
//
// A voice here plays an instance's media (mono 16-bit PCM in memory) on one
// AX voice at unity volume. It starts with the first buffer rendered after
// its play. A play that starts k samples into its audio frame first plays a
// staging frame of its own (k samples of silence, then the media's first
// samples) and moves on to the media in place at the next frame.
//
// Every buffer, a voice that has ended (played its last sample, stopped, or
// taken by another) gives back its AX voice and hands its instance to the
// renderer through Destroy; the renderer ends the instance after the frame.
// A play that finds no media or no voice ends the same way, as a failed
// play, at the next buffer.
#include "sound/objects/snd_lengine.h"

#include "sdk/ax/ax.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/objects/snd_voice_ctrl.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_playing_mgr.h"

#include <cstring>
#include <new>

namespace {

const uint32_t kStagingSamples = AX_FRAME_SAMPLES;
const uint32_t kVoicePriority = 16;

// Voices the mixer gave to a voice of higher priority: the instance that
// held one ends without touching it again.
volatile uint8_t sTaken[AX_MAX_VOICES];

void voiceTaken(AXVPB* voice)
{
    uint32_t index = AXGetVoiceIndex(voice);
    if (index < AX_MAX_VOICES)
        __atomic_store_n(&sTaken[index], 1, __ATOMIC_RELEASE);
}

bool wasTaken(AXVPB* voice)
{
    uint32_t index = AXGetVoiceIndex(voice);
    return index < AX_MAX_VOICES && __atomic_load_n(&sTaken[index], __ATOMIC_ACQUIRE);
}

struct SVoice {
    enum EStage { eStage_Staged, eStage_Playing };
    AXVPB* voice;
    const uint8_t* samples;
    uint32_t sampleCount;
    uint32_t stagedCount;  // media samples in the staging frame
    EStage stage;
    bool started;          // the voice runs from the buffer after the play
    bool stopped;
    bool failed;           // no media or no voice: the play failed
    alignas(4) uint8_t staging[kStagingSamples * 2];

    // Points the voice at the samples [start, end]; run starts it.
    void PlayFrom(const uint8_t* from, uint32_t bytes, uint32_t start, uint32_t end, bool run)
    {
        (void)bytes;
        const uint32_t base = CSndVoicePlaybackCtrl::PCMSampleOffsetToVoiceAddr(from, 0, true);
        AXPBADDR addr = {0, AX_FORMAT_PCM16, base, base + end, base + start};
        AXSetVoiceAddr(voice, &addr);
        if (run)
            AXSetVoiceState(voice, AX_VOICE_RUN);
    }
};

SVoice* voiceOf(const CSndPBI* pbi)
{
    return static_cast<SVoice*>(pbi->Voice());
}

// Takes a voice for the instance and points the record at its media (or
// its staging frame); false when no voice can be had.
bool startVoice(CSndPBI* pbi, SVoice* v)
{
    // The media the instance locked: a RIFX WAVE of mono 16-bit PCM.
    SSndWaveInfo wave;
    if (!pbi->DataPtr() || !sndParseRifxWave(pbi->DataPtr(), pbi->DataSize(), wave) || wave.channels != 1)
        return false;
    const uint32_t count = wave.sampleCount;
    pbi->SetSampleRate(wave.sampleRate);
    AXVPB* ax = AXAcquireVoice(kVoicePriority, voiceTaken, 0);
    if (!ax)
        return false;
    __atomic_store_n(&sTaken[AXGetVoiceIndex(ax) % AX_MAX_VOICES], 0, __ATOMIC_RELEASE);
    v->voice = ax;
    v->samples = wave.samples;
    v->sampleCount = count;
    uint32_t ratio = uint32_t((uint64_t(pbi->SampleRate()) << 16) / AX_SAMPLE_RATE);
    AXSetVoiceSrcRatio(ax, ratio ? ratio : 1);
    AXPBVE ve = {AX_VOLUME_UNITY, 0};
    AXSetVoiceVe(ax, &ve);
    AXPBMIX mix;
    memset(&mix, 0, sizeof mix);
    mix.vL = mix.vR = AX_VOLUME_UNITY;
    AXSetVoiceMix(ax, &mix);
    const uint32_t offset = uint32_t(pbi->FrameOffset()) < kStagingSamples ? uint32_t(pbi->FrameOffset()) : 0;
    if (offset) {
        // Silence up to the offset, then as much media as the frame holds.
        const uint32_t room = kStagingSamples - offset;
        v->stagedCount = count < room ? count : room;
        memcpy(v->staging + offset * 2, v->samples, v->stagedCount * 2);
        v->stage = SVoice::eStage_Staged;
        v->PlayFrom(v->staging, sizeof v->staging, 0, offset + v->stagedCount - 1, false);
    } else {
        v->stage = SVoice::eStage_Playing;
        v->PlayFrom(v->samples, count * 2, 0, count - 1, false);
    }
    if (pbi->RegisteredNotifications() & SndCallback_Duration)
        if (CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr) {
            const float ms = float(count) * 1000.0f / float(wave.sampleRate);
            playing->NotifyDuration(pbi->GetPlayingID(), ms, ms, pbi->GetSoundID());
        }
    return true;
}

// Gives the instance its voice record; a play that cannot have one ends
// as a failed play.
void queueVoice(CSndPBI* pbi)
{
    void* block = sndBankAlloc(sizeof(SVoice));
    if (!block) {
        pbi->Destroy(eSndCtxDestroy_PlayFailed);
        return;
    }
    SVoice* v = new (block) SVoice();
    v->failed = !startVoice(pbi, v);
    pbi->SetVoice(v);
}

void stopVoice(SVoice* v)
{
    if (v->voice && !v->stopped && !wasTaken(v->voice)) {
        AXSetVoiceState(v->voice, AX_VOICE_STOP);
        AXFreeVoice(v->voice);
    }
    v->stopped = true;
}

}  // namespace

void CSndLEngine::EnqueueAction(uint32_t action, CSndPBI* pbi)
{
    SVoice* v = voiceOf(pbi);
    switch (action) {
    case eSndLEAction_Play:
    case eSndLEAction_PlayPaused:
        if (!v)
            queueVoice(pbi);
        break;
    case eSndLEAction_Pause:
        if (v && v->voice && !v->stopped)
            AXSetVoiceState(v->voice, AX_VOICE_STOP);
        break;
    case eSndLEAction_Resume:
        if (v && v->voice && !v->stopped && v->started)
            AXSetVoiceState(v->voice, AX_VOICE_RUN);
        break;
    default:
        // The voices here neither loop nor seek.
        break;
    }
}

void CSndLEngine::EnqueueActionStop(CSndPBI* pbi)
{
    if (SVoice* v = voiceOf(pbi))
        stopVoice(v);
}

void CSndLEngine::DequeuePBI(CSndPBI* pbi)
{
    SVoice* v = voiceOf(pbi);
    if (!v)
        return;
    stopVoice(v);
    v->~SVoice();
    sndBankFree(v);
    pbi->SetVoice(nullptr);
}

namespace {

// One buffer of the instance's voice: false when the voice has ended.
bool updateVoice(CSndPBI* pbi, SVoice* v)
{
    if (v->stopped || wasTaken(v->voice) || pbi->IsStopped())
        return false;
    if (pbi->IsPaused())
        return true;
    if (!v->started) {
        // A voice starts with the buffer rendered after its play.
        AXSetVoiceState(v->voice, AX_VOICE_RUN);
        v->started = true;
        return true;
    }
    if (v->stage == SVoice::eStage_Staged) {
        // The staging frame is mixed before the next buffer.
        v->stage = SVoice::eStage_Playing;
        if (v->stagedCount < v->sampleCount) {
            v->PlayFrom(v->samples, v->sampleCount * 2, v->stagedCount, v->sampleCount - 1, true);
            return true;
        }
    }
    return AXGetVoiceState(v->voice) == AX_VOICE_RUN;
}

}  // namespace

void CSndLEngine::RenderVoices()
{
    for (CSndPBI* pbi = CSndURenderer::FirstPBI(); pbi; pbi = pbi->pNextItem) {
        SVoice* v = voiceOf(pbi);
        if (!v)
            continue;  // not played yet, or already handed back
        const bool failed = v->failed;
        if (!failed && updateVoice(pbi, v))
            continue;
        DequeuePBI(pbi);
        pbi->Destroy(failed ? eSndCtxDestroy_PlayFailed : eSndCtxDestroy_Finished);
    }
}

void CSndLEngine::ReleaseVoices()
{
    for (CSndPBI* pbi = CSndURenderer::FirstPBI(); pbi; pbi = pbi->pNextItem)
        DequeuePBI(pbi);
}
