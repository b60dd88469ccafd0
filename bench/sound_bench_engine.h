// What the sound voice benchmarks share: a bank loaded from MEM2 (where the
// voices read media), and the engine's frame run on the benchmark's thread.
#pragma once

#include "engine/core/heap.h"
#include "sdk/ax/control.h"
#include "sdk/os/hostmem.h"
#include "sdk/os/os.h"
#include "sound/objects/snd_lengine.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_engine_api.h"

#include <cstring>

// Loads the bank's bytes from a copy in MEM2 (kept in *block until the
// caller frees it with ourFree2); true when the bank loaded.
inline bool sndBenchLoadBank(const HostBytes& bytes, void** block)
{
    const size_t size = (bytes.size() + 31) & ~size_t(31);
    *block = ourMemAlign2(32, int(size));
    if (!*block)
        return false;
    memcpy(*block, bytes.data(), bytes.size());
    uint32_t id = 0;
    return SND::SoundEngine::LoadBank(*block, uint32_t(bytes.size()), id) == SND_Success;
}

// The engine's frame and the mix, on this thread.
inline void sndBenchEngineFrame()
{
    OSLockMutex(&g_csMain);
    CSndLEngine::Perform();
    OSUnlockMutex(&g_csMain);
    AXControlTick(1);
}
