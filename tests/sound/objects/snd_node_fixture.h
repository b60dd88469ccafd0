// The sound engine as the program brings it up, with banks built in memory,
// for the tests of the node tree: looks nodes up and reads how much of the
// default pool is in use.
#pragma once

#include "sound/objects/snd_actor_mixer.h"
#include "sound/objects/snd_bus.h"
#include "sdk/os/os.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_memory.h"
#include "tests/sound/snd_engine_fixture.h"
#include "tests/support/bank_builder.h"

class SndNodeFixture : public SndBankMemoryFixture {
protected:
    void SetUp() override
    {
        SndBankMemoryFixture::SetUp();
        start();
    }
    // Loads a bank of these items, with the motion flag when the items
    // were written with it; the bank's result.
    SNDRESULT loadItems(const CHircBuilder& items, uint32_t bankID = 0xB00)
    {
        return load(CBankBuilder(bankID, 56, items.motion ? 1 : 0).hirc(items).bytes());
    }
    // Declares state groups (an initialisation bank of settings only).
    SNDRESULT declareStateGroups(const HostVector<uint32_t>& groups)
    {
        SBankSettings settings;
        for (uint32_t g : groups)
            settings.stateGroups.push_back({g, 0, {}});
        return load(CBankBuilder(0xB99).stmg(settings).bytes());
    }
    SNDRESULT unload(uint32_t bankID = 0xB00)
    {
        return SND::SoundEngine::UnloadBank(bankID, nullptr);
    }
    // The node, without keeping a reference (the bank holds it).
    template <class T = CSndParameterNode>
    T* node(uint32_t id)
    {
        CSndAudioNode* found = sndGetAudioNodeAndAddRef(id);
        if (!found)
            return nullptr;
        found->Release();
        return static_cast<T*>(static_cast<CSndParameterNodeBase*>(found));
    }
    static uint32_t poolUsed()
    {
        SND::MemoryMgr::PoolMemInfo info = {};
        SND::MemoryMgr::GetPoolMemoryUsed(SND::SoundEngine::g_DefaultPoolId, info);
        return info.uUsed;
    }
    // The pool's use once it reaches `expected` or a second has passed: the
    // bank thread gives its command's records back just after the caller
    // was told that the command is done.
    static uint32_t poolUsedSettled(uint32_t expected)
    {
        for (int i = 0; i < 200 && poolUsed() != expected; ++i)
            OSSleepTicks(OSMillisecondsToTicks(5));
        return poolUsed();
    }
    // The pool's use once it stays the same for a few readings.
    static uint32_t poolUsedSteady()
    {
        uint32_t last = poolUsed();
        for (int same = 0, i = 0; same < 3 && i < 200; ++i) {
            OSSleepTicks(OSMillisecondsToTicks(5));
            const uint32_t now = poolUsed();
            same = now == last ? same + 1 : 0;
            last = now;
        }
        return last;
    }
    static uint32_t nodeCount() { return SND::SoundEngine::g_pIndex->tables[eSndIndex_AudioNodes].count; }
};

// A bus item's body with its parent bus and volume, the rest defaults;
// motion: the bank header's motion flag.
inline HostBytes sndBusBody(uint32_t id, uint32_t parent, float volume, bool motion = false)
{
    SBankBus bus;
    bus.id = id;
    bus.parent = parent;
    bus.volume = volume;
    return CHircBuilder::busBody(bus, motion);
}
