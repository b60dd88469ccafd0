// Shared by the event, action and pending-list tests: the engine running on
// the manual AX clock, a writer of big-endian item bodies, and node doubles
// that record what the actions ask of them.
#pragma once

#include "sdk/ax/control.h"
#include "sound/objects/snd_voice_install.h"
#include "sound/snd_action.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_audio_thread.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_event.h"
#include "sound/snd_memory.h"
#include "sound/snd_node_base.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_registry.h"
#include "sound/snd_stream_mgr.h"
#include "sound/snd_voice_systems.h"
#include "sound/sound_engine.h"
#include "tests/sound/snd_engine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace sndtest {

// Big-endian body writer.
struct Body {
    std::vector<uint8_t> bytes;
    Body& u32(uint32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            bytes.push_back(uint8_t(v >> s));
        return *this;
    }
    Body& u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Body& f32(float f)
    {
        uint32_t v;
        memcpy(&v, &f, 4);
        return u32(v);
    }
    uint32_t size() const { return uint32_t(bytes.size()); }
    const uint8_t* data() const { return bytes.data(); }
};

// An action body: ID, type, target, delay (ms), then the parameter block
// size and block (none when block is empty).
inline Body actionBody(uint32_t id, uint32_t type, uint32_t target, int32_t delayMs = 0, int32_t minMs = 0,
                       int32_t maxMs = 0, const Body& block = Body())
{
    Body b;
    b.u32(id).u32(type).u32(target).u32(uint32_t(delayMs)).u32(uint32_t(minMs)).u32(uint32_t(maxMs));
    b.u32(block.size());
    b.bytes.insert(b.bytes.end(), block.bytes.begin(), block.bytes.end());
    return b;
}

// transition ms (three values) and curve.
inline Body& transition(Body& b, int32_t ms = 0, uint8_t curve = 4)
{
    return b.u32(uint32_t(ms)).u32(0).u32(0).u8(curve);
}

struct Call {
    uint32_t node;
    uint32_t kind;  // 100 + play, else the ESndActionParamType
    uint32_t tick;  // buffer tick when called
    uint32_t frameOffset;
    CSndRegisteredObj* object;
    SndPlayingID playingID;
    bool isMasterResume;
    uint32_t exceptions;  // the exception list's length
    int32_t seekMs;       // a seek's position in milliseconds
};

extern std::vector<Call> gCalls;
const uint32_t kPlay = 100;
const uint32_t kDuck = 101;

// A node of the hierarchy that records every call.
class CTestNode : public CSndAudioNode {
public:
    CTestNode(uint32_t id, uint32_t parent = 0, uint32_t bus = 0)
        : CSndAudioNode(id), parentID(parent), busID(bus)
    {
    }
    uint32_t NodeCategory() const override { return 7; }
    SNDRESULT SetInitialValues(const uint8_t*, uint32_t, CSndUsageSlot*, bool) override { return SND_Success; }
    SNDRESULT Play(SndPBIParams& p) override;
    SNDRESULT ExecuteAction(ActionParams& p) override;
    SNDRESULT ExecuteActionExcept(ActionParamsExcept& p) override;
    bool IsOrIsChildOf(uint32_t id, bool) const override { return id == key; }
    uint32_t ParentID() const override { return parentID; }
    uint32_t OutputBusID() const override { return busID; }
    void DuckNotif() override;
    uint32_t parentID, busID;
    SNDRESULT playResult = SND_Success;
};

// A sound that holds an instance of the playing ID from its play to its
// stop, and reports a duration when played.
class CReportingSound : public CTestNode {
public:
    explicit CReportingSound(uint32_t id, float durationMs = 250.0f) : CTestNode(id), durationMs(durationMs) {}
    SNDRESULT Play(SndPBIParams& p) override
    {
        uint32_t flags = 0;
        SND::SoundEngine::g_pPlayingMgr->SetPBI(p.playingID, nullptr, &flags);
        SND::SoundEngine::g_pPlayingMgr->NotifyDuration(p.playingID, durationMs, durationMs, key);
        playing.push_back(p.playingID);
        seenFlags = flags;
        return CTestNode::Play(p);
    }
    SNDRESULT ExecuteAction(ActionParams& p) override
    {
        if (p.eType == eSndActionParam_Stop) {
            for (SndPlayingID id : playing)
                SND::SoundEngine::g_pPlayingMgr->Remove(id, nullptr);
            playing.clear();
        }
        return CTestNode::ExecuteAction(p);
    }
    float durationMs;
    std::vector<SndPlayingID> playing;
    uint32_t seenFlags = 0;  // the flags SetPBI gave back at the last play
};

// The engine started, with the objects a test makes released before it ends.
class SndEventTest : public SndEngineFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    CSndAudioMgr& mgr() { return *SND::SoundEngine::g_pAudioMgr; }
    // Makes, reads and indexes an action from its body; fails the test on
    // a bad body.
    CSndAction* action(const Body& body);
    CSndAction* action(uint32_t id, uint32_t type, uint32_t target, int32_t delayMs = 0)
    {
        return action(actionBody(id, type, target, delayMs));
    }
    // An indexed event listing the actions.
    CSndEvent* event(uint32_t id, std::initializer_list<uint32_t> actions);
    CTestNode* node(uint32_t id, uint32_t parent = 0, uint32_t bus = 0);
    void registerObject(SndGameObjectID id);
    // Posts and carries the post out in the next audio frame.
    SndPlayingID post(uint32_t eventID, SndGameObjectID object = 100, uint32_t flags = 0,
                      SndCallbackFunc callback = nullptr, void* cookie = nullptr);
    void frames(uint32_t n) { AXControlTick(n); }
    uint32_t tick() { return mgr().GetBufferTick(); }
    // The instance of action on the object, delayed by samples, queued now.
    void enqueue(CSndAction* a, CSndRegisteredObj* object = nullptr, SndPlayingID playingID = 0);
    std::vector<Call> callsOf(uint32_t kind);
    // Loads a bank from 32-byte aligned MEM2 memory (the voices read media
    // by physical address) that stays until the test ends.
    SNDRESULT loadBank(const HostBytes& bytes);
    // Objects the test made, released (events first) before the engine ends.
    std::vector<CSndIndexable*> owned;
    std::vector<void*> bankBlocks;
};

}  // namespace sndtest
