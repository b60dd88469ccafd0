// Brings the sound engine up as the program does (the voices library's own
// install, the sound heap, memory and stream managers, then the engine) with
// the AX clock stepped by the caller, and down again. Shared by the tests,
// the benchmarks and the fuzz harnesses that drive the engine directly.
#pragma once

#include "sdk/ax/control.h"
#include "sdk/os/hostmem.h"
#include "sound/objects/snd_voice_install.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_node_base.h"
#include "sound/snd_memory.h"
#include "sound/snd_stream_mgr.h"
#include "sound/sound_engine.h"

// The managers under the engine; false when one of them refused.
inline bool sndStartEngineManagers()
{
    AXControlSetClock(AX_CLOCK_MANUAL);
    installSoundVoiceSystems();
    sndInitHeap();
    SndMemSettings mem = {10};
    if (SND::MemoryMgr::Init(&mem) != SND_Success)
        return false;
    SND::StreamMgr::SndStreamMgrSettings streams;
    SND::StreamMgr::GetDefaultSettings(streams);
    return SND::StreamMgr::Create(streams) != nullptr;
}

// The engine itself with a default pool of poolBytes (and a command queue
// of queueBytes when not 0).
inline bool sndStartEngineCore(uint32_t poolBytes, uint32_t queueBytes = 0)
{
    SndInitSettings settings;
    SND::SoundEngine::GetDefaultInitSettings(settings);
    settings.uDefaultPoolSize = poolBytes;
    if (queueBytes)
        settings.uCommandQueueSize = queueBytes;
    return SND::SoundEngine::Init(&settings, nullptr) == SND_Success;
}

inline void sndStopEngine()
{
    SND::SoundEngine::Term();
    if (SND::ISndStreamMgr::m_pStreamMgr)
        SND::ISndStreamMgr::m_pStreamMgr->Destroy();
    SND::MemoryMgr::Term();
    sndKillHeap();
    AXControlSetClock(AX_CLOCK_DEFAULT);
}

// The first mixed output sample above zero in the AX buffer, or -1: a
// tone's first rise (its sign does not depend on the mixer's fade-in of a
// new voice).
inline int32_t axFirstRise()
{
    uint32_t count = 0;
    const s16* samples = AXControlGetBuffer(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (samples[2 * i] > 0)
            return int32_t(i);
    return -1;
}

// The loudest left sample of the last `frames` audio frames in the AX buffer.
inline int32_t axPeakOfLastFrames(uint32_t frames)
{
    uint32_t count = 0;
    AXControlGetBuffer(&count);
    const uint32_t samples = frames * AX_FRAME_SAMPLES;
    AXControlLevels levels = {};
    AXControlMeasure(count > samples ? count - samples : 0, samples, 0, 1, &levels);
    return levels.peak;
}

// A loud square wave of the given length.
inline HostVector<int16_t> sndSquareWave(size_t samples)
{
    HostVector<int16_t> s(samples);
    for (size_t i = 0; i < samples; ++i)
        s[i] = (i / 8) % 2 ? 8000 : -8000;
    return s;
}

// Plays the node with that ID for playing ID 1, as a play action would,
// under the engine's lock; 2 when there is no such node.
inline SNDRESULT sndPlayNode(uint32_t id, uint32_t frameOffset = 0)
{
    OSLockMutex(&g_csMain);
    SNDRESULT result = SND_Fail;
    if (CSndAudioNode* node = sndGetAudioNodeAndAddRef(id)) {
        SndPBIParams params = {nullptr, 1, frameOffset, 0, 0};
        result = node->Play(params);
        node->Release();
    }
    OSUnlockMutex(&g_csMain);
    return result;
}
