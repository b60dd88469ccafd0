// Effect contexts: what a plug-in may ask about its surroundings.
//
// CSndBusFXContext serves an effect on an environmental bus: whether it is
// an environment's effect, and the media attached to the effect set, loaded
// once per index and held until the context goes. CSndSourceFXContext
// serves a source plug-in with its playback instance's loops and playing ID.
//
// Made from the low-level pool on the audio thread, under g_csMain; the
// media cache lives in the default pool.
#pragma once

#include "sound/objects/snd_bus.h"
#include "sound/snd_array.h"
#include "sound/snd_plugin.h"

class CSndBusFX;
class CSndPBI;
class CSndUsageSlot;

// A cache of the media an effect asked for.
class CSndEffectContextBase {
public:
    static constexpr uint32_t kCacheGrowth = 3;

    // Releases every cached media and its bank.
    ~CSndEffectContextBase();
    uint32_t CachedMediaCount() const { return m_cache.Count(); }

protected:
    struct SEntry {
        uint32_t index;
        uint8_t* data;
        uint32_t size;
        uint32_t mediaID;
        CSndUsageSlot* bank;
    };
    // The cached entry of that index, or null.
    const SEntry* Find(uint32_t index) const;
    // Loads the media of mediaID and caches it under index: null and 0 when
    // there are none or the cache cannot take them (then given back).
    void Load(uint32_t index, uint32_t mediaID, uint8_t*& data, uint32_t& size);

private:
    CSndPodArray<SEntry> m_cache{kCacheGrowth};
};

class CSndBusFXContext : public SND::ISndEffectPluginContext, public CSndEffectContextBase {
public:
    static constexpr uint16_t kMaxBufferLength = 96;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    CSndBusFXContext(CSndBusFX* bus, uint32_t effectIndex, const SND::CSndBusCtx& mixingBus, uint32_t environmentID);

    bool IsSendModeEffect() const override { return m_uEnvironmentID != 0; }
    SND::ISndStreamMgr* GetStreamMgr() const override;
    uint32_t GetPlayingID() const override { return 0; }
    uint16_t GetMaxBufferLength() const override { return kMaxBufferLength; }
    SNDRESULT PostMonitorData(void*, uint32_t) override { return SND_Fail; }
    bool CanPostMonitorData() override { return false; }
    SNDRESULT GetPluginMedia(uint32_t index, uint8_t*& data, uint32_t& size) override;

    CSndBus* MixingBus() const { return m_pMixingBus; }
    CSndBusFX* BusFX() const { return m_pBusFX; }

private:
    uint32_t m_uEffectIndex;
    CSndBusFX* m_pBusFX;
    CSndBus* m_pMixingBus;
    uint32_t m_uEnvironmentID;
};

class CSndSourceFXContext : public SND::ISndSourcePluginContext {
public:
    static constexpr uint16_t kMaxBufferLength = 784;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    explicit CSndSourceFXContext(CSndPBI* pbi) : m_pPBI(pbi) {}
    ~CSndSourceFXContext() override { m_pPBI = nullptr; }

    uint16_t GetNumLoops() const override;
    SND::ISndStreamMgr* GetStreamMgr() const override;
    uint32_t GetPlayingID() const override;
    uint16_t GetMaxBufferLength() const override { return kMaxBufferLength; }

private:
    CSndPBI* m_pPBI;
};
