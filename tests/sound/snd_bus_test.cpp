// Buses in the running engine: type 8 items read into buses, the tree of
// buses and nodes, ducking between buses with its fades and recovery delay,
// bus volumes and the handle the voice engine asks.
#include "sound/objects/snd_actor_mixer.h"
#include "sound/objects/snd_bus.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/objects/snd_sound.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_environments.h"
#include "tests/sound/snd_engine_fixture.h"
#include "tests/support/bank_builder.h"

#include <cmath>

namespace {

// Frames within which a voice ramped to silence has stopped.
const uint32_t kSilencingFrames = 30;

using namespace SND::SoundEngine;

const uint32_t kMaster = 0x7001, kA = 0x7002, kB = 0x7003, kTarget = 0x7004;

class SndBusTest : public SndBankMemoryFixture {
protected:
    void SetUp() override
    {
        SndBankMemoryFixture::SetUp();
        start();
    }
    // Carries out what was posted, then `frames` audio frames.
    void frame(uint32_t frames = 1)
    {
        RenderAudio();
        AXControlTick(frames);
    }
    // The loaded bus (the banks hold it).
    CSndBus* bus(uint32_t id)
    {
        CSndAudioNode* node = sndGetAudioNodeAndAddRef(id);
        if (!node)
            return nullptr;
        node->Release();
        return node->NodeCategory() == eSndNodeCategory_Bus ? static_cast<CSndBus*>(node) : nullptr;
    }
    // A voice starts or stops below a bus (under the engine's lock, as the
    // audio thread counts).
    void count(uint32_t id, bool up)
    {
        CounterParameters params = {};
        OSLockMutex(&g_csMain);
        if (up)
            bus(id)->IncrementPlayCount(params);
        else
            bus(id)->DecrementPlayCount(params);
        OSUnlockMutex(&g_csMain);
    }
    float ducked(uint32_t id) { return bus(id)->GetDuckedVolume(); }
    // A master bus, two buses that duck the target and the target.
    HostBytes duckBank(float maxDuck, uint32_t recoveryMs, int32_t fadeInMs)
    {
        SBankBus a, b, target;
        a.id = kA;
        a.parent = kMaster;
        a.recoveryMs = recoveryMs;
        a.ducks = {{kTarget, -6.0f, 0, fadeInMs, 4}};
        b.id = kB;
        b.parent = kMaster;
        b.ducks = {{kTarget, -10.0f, 0, 0, 4}};
        target.id = kTarget;
        target.parent = kMaster;
        target.maxDuckVolume = maxDuck;
        CHircBuilder items;
        items.bus(kMaster).bus(a).bus(b).bus(target);
        return CBankBuilder(0xB05).hirc(items).bytes();
    }
};

TEST_F(SndBusTest, ABusItemIsReadFieldByField)
{
    SBankBus child;
    child.id = kA;
    child.parent = kMaster;
    child.volume = -3.05f;
    child.lfe = 3.05f;
    child.pitch = -120.7f;
    child.lpf = 20.9f;
    child.killNewest = 1;
    child.maxInstances = 7;
    child.maxOverride = 1;
    child.recoveryMs = 250;
    child.maxDuckVolume = -12.0f;
    child.ducks = {{kTarget, -6.0f, 100, 200, 1}, {kB, -3.0f, 0, 0, 4}, {kTarget, -9.0f, 10, 20, 5}};
    SBankBus master;
    master.id = kMaster;
    master.compressor = 1;
    CHircBuilder items;
    items.bus(master).bus(child);
    ASSERT_EQ(load(CBankBuilder(0xB01).hirc(items).bytes()), SND_Success);
    CSndBus* b = bus(kA);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->VolumeTenths(), -31);  // -30.5 rounds away from zero
    EXPECT_EQ(b->LFETenths(), 31);
    EXPECT_EQ(b->PitchCents(), -120);
    EXPECT_EQ(b->LPFValue(), 20);
    EXPECT_TRUE(b->KillsNewest());
    EXPECT_EQ(b->MaxNumInstances(), 7);
    EXPECT_TRUE(b->MaxNumInstOverrideParent());
    EXPECT_EQ(b->RecoveryTime(), 250 * 32);
    EXPECT_FLOAT_EQ(b->MaxDuckVolume(), -12.0f);
    // A target listed twice keeps its last entry, in its first place.
    ASSERT_EQ(b->DuckTargetCount(), 2u);
    EXPECT_EQ(b->DuckTarget(0).busID, kTarget);
    EXPECT_FLOAT_EQ(b->DuckTarget(0).volume, -9.0f);
    EXPECT_EQ(b->DuckTarget(0).fadeOutMs, 10);
    EXPECT_EQ(b->DuckTarget(0).curve, 5u);
    EXPECT_EQ(b->ParentBus(), static_cast<CSndAudioNode*>(bus(kMaster)));
    EXPECT_EQ(bus(kMaster)->Children(), 1u);
    EXPECT_TRUE(b->IsOrIsChildOf(kMaster));
    EXPECT_FALSE(bus(kMaster)->IsOrIsChildOf(kA));
    // The first bus is the master bus, which sets the compressor.
    CSndAudioNode* m = sndGetMasterBusAndAddRef();
    EXPECT_EQ(m, static_cast<CSndAudioNode*>(bus(kMaster)));
    if (m)
        m->Release();
    EXPECT_EQ(AXControlGetCompressor(), 1u);
    EXPECT_EQ(g_MasterBusCtx.ID(), kMaster);
}

TEST_F(SndBusTest, VolumesRoundHalfAwayFromZeroInTenths)
{
    const std::pair<float, int16_t> cases[] = {{-3.05f, -31}, {3.05f, 31}, {-0.25f, -3}, {0.25f, 3}, {-0.24f, -2}};
    CHircBuilder items;
    items.bus(kMaster);
    uint32_t id = 0x100;
    for (const auto& c : cases) {
        SBankBus b;
        b.id = id++;
        b.volume = c.first;
        b.lfe = c.first;
        items.bus(b);
    }
    ASSERT_EQ(load(CBankBuilder(0xB02).hirc(items).bytes()), SND_Success);
    id = 0x100;
    for (const auto& c : cases) {
        EXPECT_EQ(bus(id)->VolumeTenths(), c.second) << c.first;
        EXPECT_EQ(bus(id++)->LFETenths(), c.second) << c.first;
    }
}

TEST_F(SndBusTest, ABusBodyCutAtAnyFieldFailsWith2AndLeavesNoBus)
{
    SBankBus full;
    full.id = kA;
    full.ducks = {{kTarget, -6.0f, 100, 200, 1}};
    full.effects = {{0, 0x9001, 1, 0}};
    const HostBytes body = CHircBuilder::busBody(full);
    // Cut inside the parent ID, the values, the flags, the recovery time,
    // the duck count, a duck entry, the effect count, the effect entry,
    // the curve count and the state group count.
    const size_t cuts[] = {6, 10, 25, 33, 41, 45, 52, 63, 64, 68, 73, 76};
    for (size_t cut : cuts) {
        ASSERT_LT(cut, body.size());
        CHircBuilder items;
        items.item(8, SBytesIn(body.data(), cut));
        EXPECT_EQ(load(CBankBuilder(0xB03 + cut).hirc(items).bytes()), SND_Fail) << cut;
        EXPECT_EQ(bus(kA), nullptr) << cut;
    }
    // A parent bus that is not loaded fails the same way.
    SBankBus orphan;
    orphan.id = kA;
    orphan.parent = 0x999;
    EXPECT_EQ(load(CBankBuilder(0xB04).hirc(CHircBuilder().bus(orphan)).bytes()), SND_Fail);
    EXPECT_EQ(bus(kA), nullptr);
}

TEST_F(SndBusTest, DucksAddUpToTheMaximumDuckVolume)
{
    struct SCase {
        float maxDuck;
        float both;
    } cases[] = {{-96.3f, -16.0f}, {-12.0f, -12.0f}};
    for (const SCase& c : cases) {
        ASSERT_EQ(load(duckBank(c.maxDuck, 0, 0)), SND_Success);
        count(kA, true);
        EXPECT_FLOAT_EQ(ducked(kTarget), -6.0f);
        count(kB, true);
        EXPECT_FLOAT_EQ(ducked(kTarget), c.both);
        // The ducked volume reaches the voices below the target.
        SndSoundParams params = {};
        SndPBIModValues offsets = {};
        CSndMuteMap mutes;
        bus(kTarget)->GetAudioParameters(params, eSndParamMask_All, mutes, nullptr, false, offsets, true);
        EXPECT_FLOAT_EQ(params.Volume, c.both);
        count(kA, false);
        count(kB, false);
        EXPECT_FLOAT_EQ(ducked(kTarget), 0.0f);
        ASSERT_EQ(UnloadBank(0xB05, nullptr), SND_Success);
    }
}

TEST_F(SndBusTest, WithoutRecoveryTimeTheFadeInStartsAtOnce)
{
    ASSERT_EQ(load(duckBank(-96.3f, 0, 30)), SND_Success);
    count(kA, true);
    EXPECT_EQ(bus(kA)->DuckState(), CSndBus::eDuckState_Ducking);
    count(kA, false);
    EXPECT_EQ(bus(kA)->DuckState(), CSndBus::eDuckState_Idle);
    frame(5);
    const float halfway = ducked(kTarget);
    EXPECT_GT(halfway, -6.0f);
    EXPECT_LT(halfway, 0.0f);
    frame(10);
    EXPECT_FLOAT_EQ(ducked(kTarget), 0.0f);
}

TEST_F(SndBusTest, AVoiceStartingDuringTheRecoveryDelayKeepsTheDuck)
{
    // Recovery of 30 ms: the duck action fires after 10 frames.
    ASSERT_EQ(load(duckBank(-96.3f, 30, 0)), SND_Success);
    count(kA, true);
    count(kA, false);
    EXPECT_EQ(bus(kA)->DuckState(), CSndBus::eDuckState_Recovering);
    frame(3);
    EXPECT_FLOAT_EQ(ducked(kTarget), -6.0f);  // held through the delay
    count(kA, true);
    frame(20);  // the late duck action changes nothing
    EXPECT_EQ(bus(kA)->DuckState(), CSndBus::eDuckState_Ducking);
    EXPECT_FLOAT_EQ(ducked(kTarget), -6.0f);
    // Left alone, the recovery ends and the duck is released.
    count(kA, false);
    frame(20);
    EXPECT_EQ(bus(kA)->DuckState(), CSndBus::eDuckState_Idle);
    EXPECT_FLOAT_EQ(ducked(kTarget), 0.0f);
}

TEST_F(SndBusTest, AMixingBusSendsItsVolumeToTheMixerAndTheHandleAnswersForIt)
{
    SBankBus fx;
    fx.id = kA;
    fx.parent = kMaster;
    fx.volume = -4.0f;
    fx.effects = {{0, 0x9001, 1, 0}};
    SBankBus env;
    env.id = kB;
    env.parent = kMaster;
    env.environmental = 1;
    env.bypass = 1;
    CHircBuilder items;
    items.bus(kMaster).item(18, bankFxBody(0x9001)).bus(fx).bus(env);
    ASSERT_EQ(load(CBankBuilder(0xB06).hirc(items).bytes()), SND_Success);
    CSndBus* mixing = bus(kA);
    EXPECT_TRUE(mixing->IsMixingBus());
    EXPECT_EQ(mixing->GetMixingBus(), static_cast<CSndAudioNode*>(mixing));
    EXPECT_EQ(bus(kMaster)->GetMixingBus(), nullptr);  // never the master bus
    OSLockMutex(&g_csMain);
    mixing->SetValue(CSndAudioNode::eNodeValue_Volume, nullptr, SndValueMeaning_Offset, -2.0f, 4, 0);
    OSUnlockMutex(&g_csMain);
    // The mixing buses' one volume had the bus's volume when its effect
    // came, then the change: -6 dB.
    EXPECT_NEAR(CSndLEngine::m_fNextEnvVolume, 0.501f, 0.005f);
    EXPECT_FLOAT_EQ(mixing->GetBusEffectiveVolume(CSndBus::eBusVolume_ToTop), -6.0f);
    // The handle: the share set as the effect, the environment for an
    // environmental bus, nothing without a bus.
    SndFXDesc desc = {nullptr, false};
    SND::CSndBusCtx(mixing).GetFX(0, 0, desc);
    ASSERT_NE(desc.pFx, nullptr);
    EXPECT_EQ(desc.pFx->key, 0x9001u);
    SND::CSndBusCtx(bus(kB)).GetFX(0x9001, 0, desc);
    ASSERT_NE(desc.pFx, nullptr);
    EXPECT_TRUE(SND::CSndBusCtx(bus(kB)).IsEnvironmental());
    SND::CSndBusCtx().GetFX(0x9001, 0, desc);
    EXPECT_EQ(desc.pFx, nullptr);
    EXPECT_EQ(SND::CSndBusCtx().ID(), 0u);
    uint32_t data = 0;
    EXPECT_EQ(SND::CSndBusCtx().GetFXDataID(0, 0, data), -1);
    // The environmental bus's bypass bits bypass every environment.
    EXPECT_TRUE(g_pEnvironmentMgr->BypassesAllEnvironments());
}

// ---- the tree of buses and nodes -----------------------------------------------------

const uint32_t kMixer = 0x4001, kSound1 = 0x5001, kSound2 = 0x5002, kMedia = 0x6001;

HostVector<int16_t> tone(size_t samples)
{
    HostVector<int16_t> s(samples);
    for (size_t i = 0; i < samples; ++i)
        s[i] = (i / 8) % 2 ? 8000 : -8000;
    return s;
}

SBankNode routed(uint32_t bus, uint32_t parent, float volume = 0.0f)
{
    SBankNode n;
    n.bus = bus;
    n.parent = parent;
    n.volume.value = volume;
    return n;
}

SBankSource media()
{
    SBankSource s;
    s.sourceID = kMedia;
    return s;
}

class SndBusTreeTest : public SndBusTest {
protected:
    SNDRESULT play(uint32_t id)
    {
        return sndPlayNode(id);
    }
    void stop(uint32_t id)
    {
        OSLockMutex(&g_csMain);
        CSndAudioNode* node = sndGetAudioNodeAndAddRef(id);
        ActionParams params = {eSndActionParam_Stop, nullptr, 0, 0, 4, false, false};
        node->ExecuteAction(params);
        node->Release();
        OSUnlockMutex(&g_csMain);
        // The instances end once their voices have ramped down and stopped.
        frame(kSilencingFrames);
    }
    // Whether an instance of the sound plays.
    uint32_t playingOf(uint32_t soundID)
    {
        OSLockMutex(&g_csMain);
        CSndAudioNode* sound = sndGetAudioNodeAndAddRef(soundID);
        bool any = false;
        for (CSndPBI* pbi = CSndURenderer::FirstPBI(); pbi && !any; pbi = pbi->pNextItem)
            any = static_cast<CSndAudioNode*>(pbi->GetSound()) == sound;
        sound->Release();
        OSUnlockMutex(&g_csMain);
        return any ? 1 : 0;
    }
    // master <- A (-3 dB) <- mixer (+2 dB) <- sound 1 (-6 dB) and sound 2
    // (-6 dB, routed to B, -10 dB, its own bus).
    void loadTree()
    {
        SBankBus a, b;
        a.id = kA;
        a.parent = kMaster;
        a.volume = -3.0f;
        b.id = kB;
        b.parent = kMaster;
        b.volume = -10.0f;
        CHircBuilder items;
        items.bus(kMaster).bus(a).bus(b).actorMixer(kMixer, routed(kA, 0, 2.0f));
        ASSERT_EQ(load(CBankBuilder(0xC01).media({{kMedia, bankRifxWave(tone(32000))}}).hirc(items).bytes()),
                  SND_Success);
        CHircBuilder sounds;
        sounds.sound(kSound1, media(), routed(0, kMixer, -6.0f)).sound(kSound2, media(), routed(kB, kMixer, -6.0f));
        ASSERT_EQ(load(CBankBuilder(0xC02).hirc(sounds).bytes()), SND_Success);
    }
    float volumeOf(uint32_t soundID)
    {
        CSndAudioNode* node = sndGetAudioNodeAndAddRef(soundID);
        SndSoundParams params = {};
        SndPBIModValues offsets = {};
        CSndMuteMap mutes;
        static_cast<CSndParameterNodeBase*>(node)->GetAudioParameters(params, eSndParamMask_All, mutes, nullptr,
                                                                       false, offsets, true);
        node->Release();
        return params.Volume;
    }
};

TEST_F(SndBusTreeTest, WithItsOwnBusOnlyThatBusChainCounts)
{
    loadTree();
    EXPECT_FLOAT_EQ(volumeOf(kSound1), -7.0f);   // -6 + 2 - 3
    EXPECT_FLOAT_EQ(volumeOf(kSound2), -14.0f);  // -6 + 2 - 10: A is not added
    // A duck on the own bus reaches only the sound routed there.
    SBankBus ducker;
    ducker.id = 0x7009;
    ducker.parent = kMaster;
    ducker.ducks = {{kB, -6.0f, 0, 0, 4}};
    ASSERT_EQ(load(CBankBuilder(0xC03).hirc(CHircBuilder().bus(ducker)).bytes()), SND_Success);
    count(0x7009, true);
    EXPECT_FLOAT_EQ(volumeOf(kSound1), -7.0f);
    EXPECT_FLOAT_EQ(volumeOf(kSound2), -20.0f);
    count(0x7009, false);
}

TEST_F(SndBusTreeTest, AStopFromABusSkipsAChildRoutedToItsOwnBus)
{
    loadTree();
    ASSERT_EQ(play(kSound1), SND_Success);
    ASSERT_EQ(play(kSound2), SND_Success);
    frame(2);
    // Both voices count up their buses.
    EXPECT_EQ(bus(kA)->PlayCount(), 1u);
    EXPECT_EQ(bus(kB)->PlayCount(), 1u);
    EXPECT_EQ(bus(kMaster)->PlayCount(), 2u);
    stop(kA);  // through the mixer, which skips sound 2 (it has bus B)
    EXPECT_EQ(playingOf(kSound1), 0u);
    EXPECT_EQ(playingOf(kSound2), 1u);
    EXPECT_EQ(bus(kA)->PlayCount(), 0u);
    ASSERT_EQ(play(kSound1), SND_Success);
    stop(kMixer);  // aimed at the mixer itself: every child
    EXPECT_EQ(playingOf(kSound1), 0u);
    EXPECT_EQ(playingOf(kSound2), 0u);
    EXPECT_EQ(bus(kMaster)->PlayCount(), 0u);
    // A stop from the master bus reaches both through their buses.
    ASSERT_EQ(play(kSound1), SND_Success);
    ASSERT_EQ(play(kSound2), SND_Success);
    stop(kMaster);
    EXPECT_EQ(playingOf(kSound1) + playingOf(kSound2), 0u);
}

TEST_F(SndBusTreeTest, AnActionOnAllButSomeSkipsWhatLiesBelowAnExceptedNode)
{
    loadTree();
    ASSERT_EQ(play(kSound1), SND_Success);
    ASSERT_EQ(play(kSound2), SND_Success);
    frame(2);
    // From the master bus, excepting the mixer: sound 2 is reached through
    // its own bus B, but its parent is the mixer, so it keeps playing; so
    // does sound 1, below the mixer through bus A.
    const uint32_t excepted[] = {kMixer};
    OSLockMutex(&g_csMain);
    ActionParamsExcept params = {};
    params.eType = eSndActionParam_Stop;
    params.curve = 4;
    params.exceptions = excepted;
    params.exceptionCount = 1;
    bus(kMaster)->ExecuteActionExcept(params);
    OSUnlockMutex(&g_csMain);
    frame(kSilencingFrames);
    EXPECT_EQ(playingOf(kSound1), 1u);
    EXPECT_EQ(playingOf(kSound2), 1u);
    // Excepting bus A instead: sound 2 stops through bus B.
    const uint32_t busA[] = {kA};
    params.exceptions = busA;
    OSLockMutex(&g_csMain);
    bus(kMaster)->ExecuteActionExcept(params);
    OSUnlockMutex(&g_csMain);
    frame(kSilencingFrames);
    EXPECT_EQ(playingOf(kSound1), 1u);
    EXPECT_EQ(playingOf(kSound2), 0u);
}

TEST_F(SndBusTreeTest, ReleasingAChildDetachesItFromItsParentAndItsBus)
{
    loadTree();
    CSndBus* b = bus(kB);
    CSndAudioNode* mixer = sndGetAudioNodeAndAddRef(kMixer);
    ASSERT_NE(mixer, nullptr);
    const int32_t busRefs = b->refCount, mixerRefs = mixer->refCount;
    EXPECT_EQ(b->Children(), 1u);
    EXPECT_EQ(static_cast<CSndActorMixer*>(mixer)->Children(), 2u);
    ASSERT_EQ(UnloadBank(0xC02, nullptr), SND_Success);  // both sounds go
    EXPECT_EQ(sndGetAudioNodeAndAddRef(kSound2), nullptr);
    EXPECT_EQ(b->Children(), 0u);
    EXPECT_EQ(static_cast<CSndActorMixer*>(mixer)->Children(), 0u);
    EXPECT_EQ(b->refCount, busRefs - 1);        // sound 2's reference on its bus
    EXPECT_EQ(mixer->refCount, mixerRefs - 2);  // each sound's on its parent
    mixer->Release();
}

}  // namespace
