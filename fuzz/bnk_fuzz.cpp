// Sound banks: the input is a bank loaded from memory by the engine's bank
// thread (chunks, hierarchy items with the sound objects library's readers,
// media table, names, settings, curves), then unloaded; and the same bytes
// read as in-memory media (RIFX WAVE).
#include "fuzz/support/fuzz_support.h"
#include "sound/objects/snd_sound.h"
#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"
#include "tests/sound/snd_engine_start.h"

#include <cstdlib>
#include <cstring>

namespace {

const size_t kMaxBank = 1 << 20;

bool startEngine()
{
    return sndStartEngineManagers() && sndStartEngineCore(0x400000);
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
