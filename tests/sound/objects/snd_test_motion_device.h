// A motion device for the tests: a motion-bus plug-in (type 4) that keeps
// what the device manager gives it: its set-up, every buffer it consumes
// (channel 0's samples, then channel 1's) and how often it rendered, ticked
// and stopped. Each made device writes into the log of the last
// registration's choice.
#pragma once

#include "sound/objects/snd_motion_mix_bus.h"
#include "sound/snd_engine_api.h"

#include <new>
#include <vector>

struct STestMotionLog {
    bool made = false;
    bool initialised = false;
    bool ended = false;
    uint8_t player = 0xFF;
    void* deviceData = nullptr;
    std::vector<std::vector<float>> buffers;
    uint32_t renders = 0, ticks = 0, stops = 0;
    SNDRESULT initResult = SND_Success;  // what Init answers
};

class CTestMotionDevice : public SND::ISndMotionMixBus {
public:
    static const uint16_t kFrames = 16;
    explicit CTestMotionDevice(STestMotionLog* log) : m_pLog(log) { log->made = true; }
    SNDRESULT Init(SND::ISndPluginMemAlloc*, const void*, uint8_t player, void* data) override
    {
        m_pLog->initialised = true;
        m_pLog->player = player;
        m_pLog->deviceData = data;
        return m_pLog->initResult;
    }
    SNDRESULT Term(SND::ISndPluginMemAlloc*) override
    {
        m_pLog->ended = true;
        return SND_Success;
    }
    uint16_t BufferFrames() const override { return kFrames; }
    void ConsumeBuffer(const SndMotionBuffer& b) override
    {
        std::vector<float> samples;
        for (uint32_t c = 0; c < 2; ++c)
            samples.insert(samples.end(), b.Channel(c), b.Channel(c) + b.frames);
        m_pLog->buffers.push_back(samples);
    }
    void RenderData() override { ++m_pLog->renders; }
    void CommandTick() override { ++m_pLog->ticks; }
    void Stop() override { ++m_pLog->stops; }
    bool IsActive() const override { return true; }

    // The log the next devices write into.
    static STestMotionLog*& Log()
    {
        static STestMotionLog* log = nullptr;
        return log;
    }
    static void* Create(void* allocator)
    {
        void* block = static_cast<SND::ISndPluginMemAlloc*>(allocator)->Malloc(sizeof(CTestMotionDevice));
        return block ? static_cast<SND::ISndMotionMixBus*>(new (block) CTestMotionDevice(Log())) : nullptr;
    }
    static void* CreateNoParams(void*) { return nullptr; }
    // Registers the device's bus for the company and plug-in; devices made
    // from now on write into log.
    static SNDRESULT Register(uint32_t companyID, uint32_t pluginID, STestMotionLog* log)
    {
        Log() = log;
        return SND::SoundEngine::RegisterPlugin(4, companyID, pluginID, Create, CreateNoParams);
    }

private:
    STestMotionLog* m_pLog;
};
