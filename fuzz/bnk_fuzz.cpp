// Sound banks: the input is a bank loaded from memory by the engine's bank
// thread (chunks, hierarchy items with the sound objects library's readers,
// media table, names, settings, curves), then unloaded; and the same bytes
// read as in-memory media (RIFX WAVE).
#include "fuzz/support/fuzz_support.h"
#include "sdk/ax/control.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_voice_install.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_memory.h"
#include "sound/snd_stream_mgr.h"
#include "sound/sound_engine.h"

#include <cstdlib>
#include <cstring>

namespace {

const size_t kMaxBank = 1 << 20;

bool startEngine()
{
    AXControlSetClock(AX_CLOCK_MANUAL);
    installSoundVoiceSystems();
    sndInitHeap();
    SndMemSettings mem = {10};
    if (SND::MemoryMgr::Init(&mem) != SND_Success)
        return false;
    SND::StreamMgr::SndStreamMgrSettings streams;
    SND::StreamMgr::GetDefaultSettings(streams);
    if (!SND::StreamMgr::Create(streams))
        return false;
    SndInitSettings settings;
    SND::SoundEngine::GetDefaultInitSettings(settings);
    settings.uDefaultPoolSize = 0x400000;
    return SND::SoundEngine::Init(&settings, nullptr) == SND_Success;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    static bool started = startEngine();
    if (!started || size > kMaxBank)
        return 0;
    SSndWaveInfo wave;
    sndParseRifxWave(data, uint32_t(size), wave);
    // Banks in memory are 32-byte aligned and stay in place while loaded.
    static uint8_t* block = static_cast<uint8_t*>(aligned_alloc(32, kMaxBank));
    memcpy(block, data, size);
    uint32_t bankID = 0;
    if (SND::SoundEngine::LoadBank(block, uint32_t(size), bankID) == SND_Success)
        SND::SoundEngine::UnloadBank(bankID, nullptr);
    return 0;
}
