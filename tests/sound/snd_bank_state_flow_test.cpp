// Banks and states over time, heard through the mixer: a bank loaded a
// second time while its sound plays, a bank unloaded under its voice with
// other loads queued behind the unload, and a member's state volume moved
// several times within one transition.
#include "sdk/ax/control.h"
#include "sdk/os/os.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_parameter_node.h"
#include "sound/objects/snd_vpl_mix_bus.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_environments.h"
#include "sound/snd_index.h"
#include "sound/snd_node_base.h"
#include "sound/snd_state.h"
#include "sound/snd_transition.h"
#include "tests/sound/snd_engine_fixture.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

using namespace SND::SoundEngine;

// A mono 2D sound at the centre of the pan plays at sqrt(0.375) of its
// level (8000) on each stereo side.
const int32_t kFullPeak = 4890;
// Frames within which a voice ramped to silence has stopped.
const uint32_t kSilencingFrames = 30;
// Frames within which a voice has taken a new volume: the voices compute
// their volumes every eighth frame and ramp over the next eight.
const uint32_t kVoiceLag = 24;
const uint32_t kSoundA = 0x5301, kMediaA = 0x6301, kSoundB = 0x5302, kMediaB = 0x6302, kMaster = 0x7301;
const uint32_t kGroup = 0x930, kStateA = 0x931, kStateB = 0x932, kObjA = 0x941, kObjB = 0x942;

HostVector<int16_t> squareTone(size_t samples)
{
    HostVector<int16_t> s(samples);
    for (size_t i = 0; i < samples; ++i)
        s[i] = (i / 8) % 2 ? 8000 : -8000;
    return s;
}

SBankSource mediaSource(uint32_t media)
{
    SBankSource s;
    s.sourceID = media;
    return s;
}

// A bank with the master bus and one sound of `samples` samples.
HostBytes oneSoundBank(uint32_t bankID, uint32_t sound, uint32_t media, size_t samples)
{
    CBankBuilder b(bankID);
    b.media({{media, bankRifxWave(squareTone(samples))}});
    CHircBuilder items;
    items.bus(kMaster).sound(sound, mediaSource(media), kMaster);
    return b.hirc(items).bytes();
}

// Loud samples (magnitude of 1000 or more) of the left channel of the AX
// buffer from `first` on: how many, and the first and last of them.
struct Heard {
    uint32_t count = 0;
    int32_t first = -1, last = -1;
};
Heard heardFrom(uint32_t first = 0)
{
    uint32_t samples = 0;
    const s16* buffer = AXControlGetBuffer(&samples);
    Heard h;
    for (uint32_t i = first; i < samples; ++i)
        if (std::abs(buffer[2 * i]) >= 1000) {
            ++h.count;
            if (h.first < 0)
                h.first = int32_t(i);
            h.last = int32_t(i);
        }
    return h;
}

uint32_t bufferedSamples()
{
    uint32_t samples = 0;
    AXControlGetBuffer(&samples);
    return samples;
}

struct CallbackRecord {
    uint32_t id;
    SNDRESULT result;
    void* cookie;
};
std::mutex gRecordLock;
std::vector<CallbackRecord> gRecords;
void recordCallback(uint32_t id, SNDRESULT result, SndMemPoolId, void* cookie)
{
    std::lock_guard<std::mutex> lock(gRecordLock);
    gRecords.push_back({id, result, cookie});
}
size_t recordCount()
{
    std::lock_guard<std::mutex> lock(gRecordLock);
    return gRecords.size();
}

class SndBankStateFlowTest : public SndBankMemoryFixture {
protected:
    void SetUp() override
    {
        SndBankMemoryFixture::SetUp();
        std::lock_guard<std::mutex> lock(gRecordLock);
        gRecords.clear();
    }
    uint32_t nodes() { return g_pIndex->tables[eSndIndex_AudioNodes].count; }
    uint32_t playing()
    {
        OSLockMutex(&g_csMain);
        uint32_t n = CSndURenderer::PBICount();
        OSUnlockMutex(&g_csMain);
        return n;
    }
    // A copy in MEM2 that stays until the test ends, for queued loads.
    const void* keep(const HostBytes& bytes)
    {
        size_t size = (bytes.size() + 31) & ~size_t(31);
        void* block = ourMemAlign2(32, int(size));
        memcpy(block, bytes.data(), bytes.size());
        mBlocks.push_back(block);
        return block;
    }
    void queueLoad(const void* data, uint32_t size, void* cookie)
    {
        SndBankCommand c = {};
        c.command = eSndBankCommand_Load;
        c.callback = recordCallback;
        c.cookie = cookie;
        c.source = eSndBankSource_Memory;
        c.bankID = CSndBankMgr::GetBankIDFromInMemorySpace(data, size);
        c.poolID = kSndInvalidPoolId;
        c.data = data;
        c.size = size;
        ASSERT_EQ(g_pBankManager->QueueBankCommand(c), SND_Success);
    }
    void queueUnload(uint32_t bankID, void* cookie)
    {
        SndBankCommand c = {};
        c.command = eSndBankCommand_Unload;
        c.callback = recordCallback;
        c.cookie = cookie;
        c.bankID = bankID;
        c.poolID = kSndInvalidPoolId;
        ASSERT_EQ(g_pBankManager->QueueBankCommand(c), SND_Success);
    }
    // Audio frames, one at a time, until `count` callbacks came (at most
    // `limit` frames).
    void framesUntilCallbacks(size_t count, uint32_t limit = 200)
    {
        for (uint32_t f = 0; f < limit && recordCount() < count; ++f) {
            for (int spin = 0; spin < 200 && recordCount() < count; ++spin)
                OSYieldThread();
            AXControlTick(1);
        }
    }
    // Carries out what was posted, then `frames` audio frames.
    void frame(uint32_t frames = 1)
    {
        RenderAudio();
        AXControlTick(frames);
    }
};

// ---- banks ---------------------------------------------------------------------------

// The same bank loaded again while its sound plays: the second load reports
// 69, the voice plays its whole tone undisturbed, and one unload takes every
// object and medium of the bank.
TEST_F(SndBankStateFlowTest, TheSameBankLoadedTwiceWhileItPlaysIsOneBankAndOneUnloadTakesIt)
{
    start();
    const HostBytes bank = oneSoundBank(0x951, kSoundA, kMediaA, 4800);  // 50 frames
    ASSERT_EQ(load(bank), SND_Success);
    AXControlOutputBuffer();
    ASSERT_EQ(sndPlayNode(kSoundA, 0), SND_Success);
    AXControlTick(10);
    EXPECT_EQ(load(bank), 69);
    // And once more through a queued command with a callback.
    const void* copy = keep(bank);
    queueLoad(copy, uint32_t(bank.size()), &gRecords);
    framesUntilCallbacks(1);
    ASSERT_EQ(recordCount(), 1u);
    EXPECT_EQ(gRecords[0].id, 0x951u);
    EXPECT_EQ(gRecords[0].result, 69);
    EXPECT_EQ(g_pBankManager->GetLoadedCount(), 1u);
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 1u);
    CSndAudioNode* sound = sndGetAudioNodeAndAddRef(kSoundA);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->refCount, 3);  // the bank, the playing instance and this test
    sound->Release();
    AXControlTick(50);
    EXPECT_EQ(playing(), 0u);
    // The whole tone, from its first loud sample to its last: 4800 samples
    // less the first half period (8 samples) that the mixer fades in.
    Heard h = heardFrom();
    EXPECT_GE(h.last - h.first + 1, 4784);
    EXPECT_LE(h.last - h.first + 1, 4800);
    EXPECT_GE(h.count, 4700u);
    AXControlOutputNone();
    EXPECT_EQ(UnloadBank(0x951, nullptr), SND_Success);
    EXPECT_FALSE(g_pBankManager->IsLoaded(0x951));
    EXPECT_EQ(g_pBankManager->GetListedCount(), 0u);
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 0u);
    EXPECT_EQ(nodes(), 0u);
    // A later load is a fresh first load.
    ASSERT_EQ(load(bank), SND_Success);
    EXPECT_EQ(UnloadBank(0x951, nullptr), SND_Success);
    EXPECT_EQ(nodes(), 0u);
}

// A bank unloaded while its sound plays, with a load of another bank and a
// load of the same bank queued behind the unload: the loads do not wait for
// the voice; the voice stops at the unload; the unload's callback comes once
// the voice let go; both banks then play whole, and nothing is left after.
TEST_F(SndBankStateFlowTest, AnUnloadUnderAPlayingVoiceWithLoadsQueuedBehindIt)
{
    start();
    const HostBytes bankA = oneSoundBank(0x961, kSoundA, kMediaA, 9600);  // 100 frames
    const HostBytes bankB = oneSoundBank(0x962, kSoundB, kMediaB, 1920);  // 20 frames
    ASSERT_EQ(load(bankA), SND_Success);
    AXControlOutputBuffer();
    ASSERT_EQ(sndPlayNode(kSoundA, 0), SND_Success);
    AXControlTick(20);
    EXPECT_EQ(playing(), 1u);
    const uint32_t beforeUnload = bufferedSamples();
    int cookies[3];
    queueUnload(0x961, &cookies[0]);
    queueLoad(keep(bankB), uint32_t(bankB.size()), &cookies[1]);
    queueLoad(keep(bankA), uint32_t(bankA.size()), &cookies[2]);
    framesUntilCallbacks(3);
    ASSERT_EQ(recordCount(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        int seen = 0;
        for (const CallbackRecord& r : gRecords)
            if (r.cookie == &cookies[i]) {
                ++seen;
                EXPECT_EQ(r.result, SND_Success);
                EXPECT_EQ(r.id, i == 1 ? 0x962u : 0x961u);
            }
        EXPECT_EQ(seen, 1);
    }
    AXControlTick(kSilencingFrames);
    EXPECT_EQ(playing(), 0u);
    // The first voice was cut well before its 9600 samples.
    Heard cut = heardFrom();
    EXPECT_LT(cut.last, int32_t(beforeUnload + 96 * 20));
    EXPECT_GT(cut.last, int32_t(beforeUnload) - 96);
    EXPECT_TRUE(g_pBankManager->IsLoaded(0x961));
    EXPECT_TRUE(g_pBankManager->IsLoaded(0x962));
    EXPECT_EQ(g_pBankManager->GetLoadedCount(), 2u);
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 2u);

    // Both play whole, the new A from its own media.
    for (uint32_t sound : {kSoundA, kSoundB}) {
        SCOPED_TRACE(sound);
        AXControlOutputBuffer();
        ASSERT_EQ(sndPlayNode(sound, 0), SND_Success);
        AXControlTick(110);
        EXPECT_EQ(playing(), 0u);
        Heard h = heardFrom();
        const int32_t length = sound == kSoundA ? 9600 : 1920;
        EXPECT_GE(h.last - h.first + 1, length - 16);
        EXPECT_LE(h.last - h.first + 1, length);
    }
    AXControlOutputNone();
    EXPECT_EQ(UnloadBank(0x961, nullptr), SND_Success);
    EXPECT_EQ(UnloadBank(0x962, nullptr), SND_Success);
    EXPECT_EQ(g_pBankManager->GetListedCount(), 0u);
    EXPECT_EQ(g_pBankManager->GetMediaCount(), 0u);
    EXPECT_EQ(nodes(), 0u);
}


// ---- states --------------------------------------------------------------------------

class SndStateHeardTest : public SndBankStateFlowTest {
protected:
    void SetUp() override
    {
        SndBankStateFlowTest::SetUp();
        start();
        SBankSettings settings;
        settings.stateGroups.push_back({kGroup, 300, {}});  // 100 ticks
        SBankNode member;
        member.bus = kMaster;
        member.stateGroups = {{kGroup, 0, {{kStateA, kObjA}, {kStateB, kObjB}}}};
        CBankBuilder bank(0x971);
        bank.stmg(settings).media({{kMediaA, bankRifxWave(squareTone(96 * 900))}});
        CHircBuilder items;
        items.state(kObjA, -6.0f, 0, 0, 0).state(kObjB, -20.0f, 0, 0, 0);
        items.bus(kMaster).sound(kSoundA, mediaSource(kMediaA), member);
        ASSERT_EQ(load(bank.hirc(items).bytes()), SND_Success);
        node = static_cast<CSndParameterNode*>(sndGetAudioNodeAndAddRef(kSoundA));
        ASSERT_NE(node, nullptr);
    }
    void TearDown() override
    {
        AXControlOutputNone();
        if (node)
            node->Release();
        SndBankStateFlowTest::TearDown();
    }
    // The member's state volume (dB) and the state transitions running.
    float volume()
    {
        OSLockMutex(&g_csMain);
        SndStateGroupChunk* chunk = node->Syncs().StateGroupChunk(kGroup);
        float v = chunk ? chunk->TransValue(eStateTarget_Volume) : 99.0f;
        OSUnlockMutex(&g_csMain);
        return v;
    }
    uint32_t running()
    {
        OSLockMutex(&g_csMain);
        uint32_t n = g_pTransitionManager->Count(eSndTransitionCategory_State);
        OSUnlockMutex(&g_csMain);
        return n;
    }
    uint32_t stateOf()
    {
        OSLockMutex(&g_csMain);
        uint32_t state = g_pStateMgr->GetState(kGroup);
        OSUnlockMutex(&g_csMain);
        return state;
    }
    static float amp(float dB) { return std::pow(10.0f, dB / 20.0f); }
    CSndParameterNode* node = nullptr;
};

// A state set three times within one 300 ms transition: each set retargets
// the one running transition from where it stands, the amplitude moves
// linearly, and the heard level ends at the last state's volume.
TEST_F(SndStateHeardTest, AStateSetThreeTimesWithinATransitionRetargetsItFromWhereItStands)
{
    AXControlOutputBuffer();
    ASSERT_EQ(sndPlayNode(kSoundA, 0), SND_Success);
    AXControlTick(20);
    EXPECT_NEAR(axPeakOfLastFrames(8), kFullPeak, kFullPeak / 50);

    ASSERT_EQ(SetState(kGroup, kStateA, false, false), SND_Success);
    frame(110);
    EXPECT_NEAR(volume(), -6.0f, 0.01f);
    EXPECT_EQ(running(), 0u);
    frame(kVoiceLag);
    EXPECT_NEAR(axPeakOfLastFrames(8), kFullPeak * amp(-6.0f), kFullPeak / 50);

    // A to B: 30 ticks in, the amplitude is 30% of the way.
    ASSERT_EQ(SetState(kGroup, kStateB, false, false), SND_Success);
    frame(30);
    EXPECT_EQ(running(), 1u);
    const float a0 = amp(-6.0f), b = amp(-20.0f);
    float at30 = amp(volume());
    EXPECT_NEAR(at30, a0 + 0.29f * (b - a0), 0.015f);
    // Back to A from there: a new run of 100 ticks from the current value.
    ASSERT_EQ(SetState(kGroup, kStateA, false, false), SND_Success);
    frame(30);
    EXPECT_EQ(running(), 1u);
    float back = amp(volume());
    EXPECT_NEAR(back, at30 + 0.29f * (a0 - at30), 0.015f);
    // And to B again: it ends at B.
    ASSERT_EQ(SetState(kGroup, kStateB, false, false), SND_Success);
    frame(50);
    EXPECT_EQ(running(), 1u);
    EXPECT_LT(volume(), -6.0f);
    EXPECT_GT(volume(), -20.0f);
    frame(60);
    EXPECT_EQ(running(), 0u);
    EXPECT_NEAR(volume(), -20.0f, 0.01f);
    frame(kVoiceLag);
    EXPECT_NEAR(axPeakOfLastFrames(8), kFullPeak * amp(-20.0f), kFullPeak / 100);
    EXPECT_EQ(stateOf(), kStateB);

    // Three sets in one frame: one transition, from B to the last.
    ASSERT_EQ(SetState(kGroup, kStateA, false, false), SND_Success);
    ASSERT_EQ(SetState(kGroup, kStateB, false, false), SND_Success);
    ASSERT_EQ(SetState(kGroup, kStateA, false, false), SND_Success);
    frame(51);
    EXPECT_EQ(running(), 1u);
    EXPECT_NEAR(amp(volume()), b + 0.5f * (a0 - b), 0.015f);
    frame(60);
    EXPECT_EQ(running(), 0u);
    EXPECT_NEAR(volume(), -6.0f, 0.01f);
    frame(kVoiceLag);
    EXPECT_NEAR(axPeakOfLastFrames(8), kFullPeak * amp(-6.0f), kFullPeak / 50);
    EXPECT_EQ(stateOf(), kStateA);
}

// A transition retargeted in the frame in which it would end: the retarget
// wins. Without a transition time the new value arrives in that frame; with
// one, the run starts again from where it stood.
TEST_F(SndStateHeardTest, ATransitionRetargetedInTheFrameItWouldEndTakesTheNewTarget)
{
    AXControlOutputBuffer();
    ASSERT_EQ(sndPlayNode(kSoundA, 0), SND_Success);
    AXControlTick(5);
    // To B over 100 ticks; its 101st frame would end it at -20.
    ASSERT_EQ(SetState(kGroup, kStateB, false, false), SND_Success);
    frame(100);
    EXPECT_EQ(running(), 1u);
    EXPECT_GT(volume(), -20.0f);
    EXPECT_LT(volume(), -19.0f);
    ASSERT_EQ(SetState(kGroup, kStateA, true, false), SND_Success);
    frame(1);
    EXPECT_EQ(running(), 0u);
    EXPECT_NEAR(volume(), -6.0f, 0.01f);
    frame(kVoiceLag);
    EXPECT_NEAR(axPeakOfLastFrames(8), kFullPeak * amp(-6.0f), kFullPeak / 50);

    // To B again and, in its last frame, back to A with the transition time.
    ASSERT_EQ(SetState(kGroup, kStateB, false, false), SND_Success);
    frame(100);
    const float before = volume();
    ASSERT_EQ(SetState(kGroup, kStateA, false, false), SND_Success);
    frame(1);
    EXPECT_EQ(running(), 1u);
    EXPECT_NEAR(volume(), before, 0.05f);  // the new run starts where it stood
    frame(99);
    EXPECT_EQ(running(), 1u);
    frame(1);
    EXPECT_EQ(running(), 0u);
    EXPECT_NEAR(volume(), -6.0f, 0.01f);
}

// ---- environments --------------------------------------------------------------------

// A game object entering an environment, its volume changed, the environment
// bypassed and let through again, left and entered again over the frames of
// one play: the voice's send, the environment's aux return and what the
// manager answers follow each step; after the play nothing is left.
TEST_F(SndBankStateFlowTest, AnEnvironmentEnteredChangedBypassedAndLeftOverOnePlay)
{
    start();
    const uint32_t kFxBus = 0x7311, kEnv = 0x9312, kBusFx = 0x9311, kAction = 0x9313, kEvent = 0x9314;
    SBankBus fx;
    fx.id = kFxBus;
    fx.parent = kMaster;
    fx.effects = {{0, kBusFx, 1, 0}};
    SBankNode n;
    n.bus = kFxBus;
    SBankAction play;
    play.id = kAction;
    play.target = kSoundA;
    CHircBuilder items;
    items.bus(kMaster).item(18, bankFxBody(kBusFx)).item(18, bankFxBody(kEnv)).bus(fx);
    items.sound(kSoundA, mediaSource(kMediaA), n).action(play).event(kEvent, {kAction});
    CBankBuilder bank(0x991);
    bank.media({{kMediaA, bankRifxWave(squareTone(96 * 400))}});
    ASSERT_EQ(load(bank.hirc(items).bytes()), SND_Success);
    ASSERT_EQ(RegisterGameObj(100), SND_Success);
    EXPECT_FALSE(g_pEnvironmentMgr->IsBypassed(kEnv));
    EXPECT_FLOAT_EQ(g_pEnvironmentMgr->GetEnvironmentVolume(kEnv), 1.0f);

    auto voice = [] {
        AXControlVoiceInfo info = {};
        for (uint32_t i = 0; i < AX_MAX_VOICES; ++i)
            if (AXControlGetVoiceInfo(i, &info) && info.priority)
                return info;
        ADD_FAILURE() << "no voice held";
        return info;
    };
    auto envBuses = [](uint32_t env) {
        uint32_t n = 0;
        for (uint32_t slot = 0; slot < CSndLEngine::EnvSlotCount(); ++slot)
            if (CSndVPLMixBusNode* bus = CSndLEngine::EnvBus(slot))
                n += bus->EnvironmentID() == env ? 1 : 0;
        return n;
    };
    auto enter = [&](float value) {
        const SndEnvironmentValue values[1] = {{kEnv, value}};
        ASSERT_EQ(SetGameObjectEnvironmentsValues(100, values, 1), SND_Success);
    };

    // Outside any environment: no send.
    ASSERT_NE(PostEvent(kEvent, 100, 0, nullptr, nullptr, nullptr), 0u);
    frame(kVoiceLag);
    const int32_t dry = voice().mixLevel[0];
    EXPECT_NEAR(dry, 20066, 1);
    EXPECT_EQ(voice().mixLevel[3], 0);
    EXPECT_EQ(envBuses(kEnv), 0u);

    // Entered at 0.5: the send is half the dry path, the return at full.
    enter(0.5f);
    frame(kVoiceLag);
    EXPECT_NEAR(voice().mixLevel[3], dry / 2, 1);
    EXPECT_EQ(envBuses(kEnv), 1u);
    EXPECT_EQ(AXControlGetAuxReturnVolume(0), 32768);

    // Its volume at a quarter: the return follows, the send stays.
    ASSERT_EQ(SetEnvironmentVolume(kEnv, 0.25f), SND_Success);
    frame(2);
    EXPECT_FLOAT_EQ(g_pEnvironmentMgr->GetEnvironmentVolume(kEnv), 0.25f);
    EXPECT_EQ(AXControlGetAuxReturnVolume(0), 8192);
    EXPECT_NEAR(voice().mixLevel[3], dry / 2, 1);

    // Bypassed: the voice sends nothing to it; let through: the send is back.
    ASSERT_EQ(BypassEnvironment(kEnv, true), SND_Success);
    frame(kVoiceLag);
    EXPECT_TRUE(g_pEnvironmentMgr->IsBypassed(kEnv));
    EXPECT_EQ(voice().mixLevel[3], 0);
    ASSERT_EQ(BypassEnvironment(kEnv, false), SND_Success);
    frame(kVoiceLag);
    EXPECT_FALSE(g_pEnvironmentMgr->IsBypassed(kEnv));
    EXPECT_NEAR(voice().mixLevel[3], dry / 2, 1);
    EXPECT_EQ(envBuses(kEnv), 1u);

    // Left: no send, and the environment's bus goes once unused; entered
    // again at 0.75, the send comes back at that share.
    ASSERT_EQ(SetGameObjectEnvironmentsValues(100, nullptr, 0), SND_Success);
    frame(kVoiceLag);
    EXPECT_EQ(voice().mixLevel[3], 0);
    frame(40);
    EXPECT_EQ(envBuses(kEnv), 0u);
    enter(0.75f);
    frame(kVoiceLag);
    EXPECT_NEAR(voice().mixLevel[3], dry * 3 / 4, 1);
    EXPECT_EQ(envBuses(kEnv), 1u);
    EXPECT_EQ(AXControlGetAuxReturnVolume(0), 8192);  // the volume set stays on the environment
    EXPECT_NEAR(voice().mixLevel[0], dry, 1);  // the dry path never moved

    // After the play and its bus's tail: nothing plays, no bus is left.
    frame(400);
    EXPECT_EQ(playing(), 0u);
    EXPECT_EQ(envBuses(kEnv), 0u);
    EXPECT_EQ(UnregisterGameObj(100), SND_Success);
    EXPECT_EQ(UnloadBank(0x991, nullptr), SND_Success);
    EXPECT_FLOAT_EQ(g_pEnvironmentMgr->GetEnvironmentVolume(kEnv), 0.0f);
    EXPECT_TRUE(g_pEnvironmentMgr->IsBypassed(kEnv));
    EXPECT_EQ(BypassEnvironment(kEnv, true), SND_Success);  // posted; refused on the audio thread
    frame(1);
    EXPECT_EQ(nodes(), 0u);
}

}  // namespace
