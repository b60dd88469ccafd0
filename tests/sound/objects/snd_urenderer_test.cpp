// The upper renderer: admission of a play against the nodes' instance
// limits, the limit of 256 non-virtual instances and the memory threshold;
// the kick decision; transport of listed instances; and the context
// notifications performed at the end of the audio frame.
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "sound/objects/snd_listener.h"
#include "sound/snd_registry.h"

#include "engine/platform/ptrword.h"

#include <cmath>

namespace {

const uint32_t kRenMaster = 0x7FF;
const uint32_t kRenMixer = 0x700;
const uint32_t kRenSoundA = 0x501;
const uint32_t kRenSoundB = 0x502;
const uint32_t kRenSoundHigh = 0x503;
const SndGameObjectID kRenObject = 7;
const SndGameObjectID kRenOther = 8;
// What Play answers when a limit turns the request away, as opposed to SND_Fail, which the
// external source cases expect when the media cannot be resolved.
const SNDRESULT kRenRefused = 3;

// The audio lock for the test's own calls into the renderer.
struct SAudioLock {
    // The lock lasts as long as the object's scope, so an ASSERT that returns from a test early
    // still lets it go.
    SAudioLock() { OSLockMutex(&g_csMain); }
    ~SAudioLock() { OSUnlockMutex(&g_csMain); }
};

// Most tests load a small tree of one bus, sometimes a limiting actor-mixer, and one or two
// sounds, then call the renderer through play() and compare its list with a table. listed() and
// kicked() give the outcome by position in that list. Destroying an instance just queues its end,
// so cases finish with Destroy followed by PerformContextNotif, which empties the list before the
// next one.
class SndURendererTest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        SAudioLock lock;
        // The fixture takes no counted reference of its own. Both pointers are good until TearDown
        // unregisters the objects.
        mObject = SND::SoundEngine::g_pRegistryMgr->RegisterObject(kRenObject);
        mOther = SND::SoundEngine::g_pRegistryMgr->RegisterObject(kRenOther);
    }
    void TearDown() override
    {
        {
            // The inner scope lets the lock go before the base class shuts the engine down.
            SAudioLock lock;
            SND::SoundEngine::g_pRegistryMgr->UnregisterObject(kRenObject);
            SND::SoundEngine::g_pRegistryMgr->UnregisterObject(kRenOther);
        }
        SndNodeFixture::TearDown();
    }
    // A sound of its own priority and below-threshold behaviour.
    static SBankNode soundNode(int8_t priority, uint8_t belowThreshold, uint32_t parent = 0)
    {
        SBankNode n;
        // A sound under a parent names no bus of its own and is routed through the parent, while a
        // sound without one goes straight to the master bus.
        n.bus = parent ? 0 : kRenMaster;
        n.parent = parent;
        n.priority = priority;
        // The two override flags make the sound's own priority and below-threshold behaviour count
        // instead of what its parent has.
        n.priorityOverride = 1;
        n.belowThreshold = belowThreshold;
        n.virtualOverride = 1;
        return n;
    }
    // The actor-mixer that limits its sounds over all game objects.
    static SBankNode limitNode(uint16_t max, bool killNewest, bool overLimitVirtual)
    {
        SBankNode n;
        n.bus = kRenMaster;
        n.maxInstances = max;
        n.killNewest = killNewest;
        n.overLimitVirtual = overLimitVirtual;
        n.globalLimit = 1;
        return n;
    }
    // Calls the renderer directly, without an event or an action, so the answer of the admission
    // check comes back to the test. Without an object the play belongs to mObject.
    SNDRESULT play(uint32_t soundID, CSndRegisteredObj* object = nullptr, SndPlayingID playingID = 1)
    {
        SAudioLock lock;
        SndPBIParams params = {};
        params.gameObject = object ? object : mObject;
        params.playingID = playingID;
        return CSndURenderer::Play(node<CSndSoundBase>(soundID), nullptr, params);
    }
    // Loads sound A (priority 50, playing on when over a limit) and plays
    // it n times.
    void playPlainSound(uint32_t n)
    {
        // The checks below leave just this helper when they fail, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        CHircBuilder items;
        items.bus(kRenMaster).sound(kRenSoundA, SBankSource(), soundNode(50, 0));
        ASSERT_EQ(loadItems(items), SND_Success);
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(play(kRenSoundA), SND_Success);
    }
    // The listed instances in the renderer's order.
    static HostVector<CSndPBI*> listed()
    {
        // This is a snapshot, so a test can walk it while it destroys instances. The pointers are
        // good until the queued notifications are performed. New instances are listed last, so
        // back() is the latest play.
        HostVector<CSndPBI*> out;
        for (CSndPBI* pbi = CSndURenderer::FirstPBI(); pbi; pbi = pbi->pNextItem)
            out.push_back(pbi);
        return out;
    }
    // Gives positions rather than pointers, so that a table written before anything plays can name
    // the victims: 0 is the oldest listed instance.
    static HostVector<size_t> kicked()
    {
        HostVector<size_t> out;
        const HostVector<CSndPBI*> all = listed();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i]->IsKicked())
                out.push_back(i);
        return out;
    }

    CSndRegisteredObj* mObject = nullptr;
    CSndRegisteredObj* mOther = nullptr;
};

// Each case plays the same sound three times against the mixer's limit. With a limit of 2 and kill
// oldest, the third is admitted, instance 0 is kicked and all three stay listed. With kill newest
// the third is refused and two remain, unless both the mixer and the sound allow a virtual start.
// Then three are listed and none is kicked.
TEST_F(SndURendererTest, NodeLimitStopsRefusesOrStartsVirtual)
{
    struct SCase {
        const char* name;
        uint16_t mixerMax;
        bool killNewest;
        bool overLimitVirtual;
        uint8_t belowThreshold;
        bool soundOverridesWithNoLimit;
        SNDRESULT third;
        size_t listedAfter;
        HostVector<size_t> kicked;
        bool thirdForcedVirtual;  // by the limiters' next pass
    } cases[] = {
        {"kill oldest stops the oldest", 2, false, false, 1, false, SND_Success, 3, {0}, false},
        {"kill newest refuses the new one", 2, true, false, 1, false, kRenRefused, 2, {}, false},
        {"kill newest, virtual: starts virtual", 2, true, true, 2, false, SND_Success, 3, {}, true},
        {"kill newest, virtual, kill behaviour: refused", 2, true, true, 1, false, kRenRefused, 2, {}, false},
        {"a sound's own limit of 0 is no limit", 1, true, false, 1, true, SND_Success, 3, {}, false},
    };
    // The cases reuse the same item IDs with different settings, so each gets a bank ID of its own
    // and unloads it before the next one loads.
    uint32_t bank = 0xB10;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SBankNode sound = soundNode(50, c.belowThreshold, kRenMixer);
        // Turns on the sound's own limit while its maximum is left at 0, which means no limit. The
        // mixer's maximum of 1 is thereby out of play and all three instances start.
        if (c.soundOverridesWithNoLimit)
            sound.maxInstOverride = 1;
        CHircBuilder items;
        items.bus(kRenMaster)
            .actorMixer(kRenMixer, limitNode(c.mixerMax, c.killNewest, c.overLimitVirtual))
            .sound(kRenSoundA, SBankSource(), sound);
        ASSERT_EQ(loadItems(items, bank), SND_Success);
        EXPECT_EQ(play(kRenSoundA), SND_Success);
        EXPECT_EQ(play(kRenSoundA), SND_Success);
        EXPECT_EQ(play(kRenSoundA), c.third);
        // A kicked instance is still counted here, because it leaves the list when it is destroyed
        // and not when it is chosen.
        EXPECT_EQ(CSndURenderer::PBICount(), c.listedAfter);
        EXPECT_EQ(kicked(), c.kicked);
        {
            SAudioLock lock;
            // Admission does not by itself request the virtual state; this pass over the limiters
            // does. In the refused cases the last listed instance is the second play, which must
            // not be forced.
            CSndURenderer::ProcessLimiters();
            const HostVector<CSndPBI*> all = listed();
            EXPECT_EQ(all.back()->IsForceVirtualRequested(), c.thirdForcedVirtual);
            for (CSndPBI* pbi : all)
                pbi->Destroy(eSndCtxDestroy_Finished);
            CSndURenderer::PerformContextNotif();
        }
        EXPECT_EQ(CSndURenderer::PBICount(), 0u);
        // With its last instance gone the mixer must be inactive again, or the unload below would
        // meet a node still in use.
        EXPECT_FALSE(node(kRenMixer)->IsActive());
        ASSERT_EQ(unload(bank++), SND_Success);
    }
}

TEST_F(SndURendererTest, PerObjectLimitKicksAmongTheObjectsOwnInstances)
{
    SBankNode mixer = limitNode(1, false, false);
    // Turns the limit of one into one per game object, where limitNode() sets it up across all
    // objects.
    mixer.globalLimit = 0;
    CHircBuilder items;
    items.bus(kRenMaster).actorMixer(kRenMixer, mixer).sound(kRenSoundA, SBankSource(),
                                                              soundNode(50, 1, kRenMixer));
    ASSERT_EQ(loadItems(items), SND_Success);
    EXPECT_EQ(play(kRenSoundA, mObject), SND_Success);
    EXPECT_EQ(play(kRenSoundA, mOther), SND_Success);
    EXPECT_TRUE(kicked().empty());
    // The older instance of the same object goes, not the other object's.
    EXPECT_EQ(play(kRenSoundA, mOther), SND_Success);
    // Position 1 is the first play on mOther. Position 0 is older still but belongs to mObject,
    // whose own count of one is within the limit.
    EXPECT_EQ(kicked(), (HostVector<size_t>{1}));
}

TEST_F(SndURendererTest, VirtualComebackOverTheLimitKicksWhateverThePriority)
{
    // Two instances of a sound that dies when over a limit, then one of
    // lower priority that keeps playing: it loses the place and starts
    // virtual; coming back, it kicks at 101, above every priority.
    CHircBuilder items;
    items.bus(kRenMaster)
        .actorMixer(kRenMixer, limitNode(2, true, true))
        .sound(kRenSoundA, SBankSource(), soundNode(60, eSndBelowThreshold_KillVoice, kRenMixer))
        .sound(kRenSoundB, SBankSource(), soundNode(40, eSndBelowThreshold_ContinueToPlay, kRenMixer));
    ASSERT_EQ(loadItems(items), SND_Success);
    ASSERT_EQ(play(kRenSoundA), SND_Success);
    ASSERT_EQ(play(kRenSoundA), SND_Success);
    ASSERT_EQ(play(kRenSoundB), SND_Success);
    // The limit of 2 was already full, and B's priority of 40 is below the 60 of the others. It is
    // admitted all the same, since both the mixer and the sound let it go on virtually, and nobody
    // has to make room.
    EXPECT_TRUE(kicked().empty());
    SAudioLock lock;
    CSndPBI* third = listed()[2];
    // The state is changed by hand instead of waiting for a frame, so the counter of virtual
    // instances can be checked right after each step.
    third->Virtualize();
    EXPECT_EQ(CSndURenderer::m_uNumVirtualizedSounds, 1u);
    EXPECT_TRUE(kicked().empty());
    third->Devirtualize(true);
    EXPECT_EQ(CSndURenderer::m_uNumVirtualizedSounds, 0u);
    // Kill newest: the newer of the two equal ones.
    EXPECT_EQ(kicked(), (HostVector<size_t>{1}));
    // The reason must name the node's limit, as three instances are far from the limit of 256.
    EXPECT_EQ(listed()[1]->KickReason(), eSndKickFrom_OverNodeLimit);
}

// A limiter keeps its instances sorted with the next one to give way at the end. Among equal
// priorities the kill-newest setting decides the order, so changing it on the node has to sort the
// existing entries again.
TEST_F(SndURendererTest, ANodesKillNewestSettingReordersItsLimiter)
{
    CHircBuilder items;
    items.bus(kRenMaster)
        .actorMixer(kRenMixer, limitNode(3, true, false))
        .sound(kRenSoundA, SBankSource(), soundNode(50, 1, kRenMixer));
    ASSERT_EQ(loadItems(items), SND_Success);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(play(kRenSoundA), SND_Success);
    SAudioLock lock;
    const HostVector<CSndPBI*> all = listed();
    // Reached through an instance, but it is the mixer's: its count covers all three plays.
    CSndLimiter* limiter = all[0]->ActorMixerLimiter();
    ASSERT_NE(limiter, nullptr);
    ASSERT_EQ(limiter->Count(), 3u);
    // Reads the limiter afresh on each call, so the same lambda shows the order before and after
    // the change.
    auto order = [&] {
        HostVector<CSndPBI*> out;
        for (uint32_t i = 0; i < limiter->Count(); ++i)
            out.push_back(limiter->At(i));
        return out;
    };
    EXPECT_EQ(order(), all);  // the oldest first: the newest goes
    node(kRenMixer)->SetMaxReachedBehavior(false);
    // Kill oldest is now in force, so the oldest instance has moved to the end as the next to go.
    EXPECT_EQ(order(), (HostVector<CSndPBI*>{all[2], all[1], all[0]}));
    EXPECT_FALSE(limiter->KillsNewest());
    node(kRenMixer)->SetOverLimitBehavior(true);
    EXPECT_TRUE(limiter->UsesVirtualBehavior());
}

// No node limit is set here, so the renderer's own maximum decides. The list is filled with 256
// instances of priority 60. Another of priority 60 is refused, or admitted as number 257 and
// forced virtual. One of priority 70 is admitted and kicks position 255, the newest of the lower
// ones.
TEST_F(SndURendererTest, PastTheLimitOf256TheNextRequestKicks)
{
    struct SCase {
        const char* name;
        uint32_t newSound;
        uint8_t belowThreshold;  // of the 256 and of the new one
        SNDRESULT result;
        size_t listedAfter;
        HostVector<size_t> kicked;
        bool newForcedVirtual;
    } cases[] = {
        // Equal priority: the new one loses; it plays only when it may be
        // virtual.
        {"equal, kill", kRenSoundA, eSndBelowThreshold_KillVoice, kRenRefused, 256, {}, false},
        {"equal, virtual", kRenSoundA, eSndBelowThreshold_SetAsVirtualVoice, SND_Success, 257, {}, true},
        // Higher: the newest of the lowest is stopped.
        {"higher, kill", kRenSoundHigh, eSndBelowThreshold_KillVoice, SND_Success, 257, {255}, false},
    };
    uint32_t bank = 0xB20;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHircBuilder items;
        items.bus(kRenMaster)
            .sound(kRenSoundA, SBankSource(), soundNode(60, c.belowThreshold))
            .sound(kRenSoundHigh, SBankSource(), soundNode(70, c.belowThreshold));
        ASSERT_EQ(loadItems(items, bank), SND_Success);
        for (uint32_t i = 0; i < CSndURenderer::kMaxPhysicalVoices; ++i)
            ASSERT_EQ(play(kRenSoundA), SND_Success) << i;
        EXPECT_EQ(play(c.newSound), c.result);
        EXPECT_EQ(CSndURenderer::PBICount(), c.listedAfter);
        EXPECT_EQ(kicked(), c.kicked);
        // Tells this limit apart from the node and memory limits, which kick with reasons of their
        // own.
        for (size_t k : c.kicked)
            EXPECT_EQ(listed()[k]->KickReason(), eSndKickFrom_OverGlobalLimit);
        {
            SAudioLock lock;
            CSndURenderer::ProcessLimiters();
            // In the refused case the last listed instance is one of the original 256, which must
            // be left as it is.
            EXPECT_EQ(listed().back()->IsForceVirtualRequested(), c.newForcedVirtual);
            for (CSndPBI* pbi : listed())
                pbi->Destroy(eSndCtxDestroy_Finished);
            CSndURenderer::PerformContextNotif();
        }
        ASSERT_EQ(unload(bank++), SND_Success);
    }
}

TEST_F(SndURendererTest, MemoryThresholdKicksALowerInstanceOrRefuses)
{
    CHircBuilder items;
    items.bus(kRenMaster)
        .sound(kRenSoundA, SBankSource(), soundNode(60, eSndBelowThreshold_KillVoice))
        .sound(kRenSoundB, SBankSource(), soundNode(40, eSndBelowThreshold_KillVoice));
    ASSERT_EQ(loadItems(items), SND_Success);
    // The default pool's threshold, then the low-level engine's.
    float* thresholds[] = {&SND::SoundEngine::g_settings.fDefaultPoolRatioThreshold,
                           &SND::SoundEngine::g_platformSettings.fLEngineDefaultPoolRatioThreshold};
    for (float* threshold : thresholds) {
        SCOPED_TRACE(threshold == thresholds[0] ? "default pool" : "low-level pool");
        // The same steps run once for each threshold, starting with a single instance of priority
        // 40 while the threshold is still at its normal value.
        ASSERT_EQ(play(kRenSoundB), SND_Success);
        const float saved = *threshold;
        *threshold = -1.0f;  // passed whatever the pool holds
        // The lower instance gives way; then nothing is left to give way to
        // a request of the lowest priority.
        EXPECT_EQ(play(kRenSoundA), SND_Success);
        // A's priority of 60 beats B's 40, so the instance at position 0 is kicked to let A in.
        EXPECT_EQ(kicked(), (HostVector<size_t>{0}));
        EXPECT_EQ(listed()[0]->KickReason(), eSndKickFrom_OverMemoryLimit);
        // This request has priority 40. The earlier B is already kicked and A stands higher, so
        // there is nobody left to displace and it is refused.
        EXPECT_EQ(play(kRenSoundB), kRenRefused);
        // The kicked B and the admitted A; the refused request left no instance behind.
        EXPECT_EQ(CSndURenderer::PBICount(), 2u);
        *threshold = saved;
        // With the threshold restored the very same request passes, which shows that the memory
        // check alone had refused it.
        EXPECT_EQ(play(kRenSoundB), SND_Success);
        SAudioLock lock;
        for (CSndPBI* pbi : listed())
            pbi->Destroy(eSndCtxDestroy_Finished);
        CSndURenderer::PerformContextNotif();
    }
}

// A null object or a playing ID of 0 leaves that condition open. Stopping sound A with both open
// hits its three instances and spares B. Naming the first object leaves out the second instance,
// and playing ID 3 leaves just the third.
TEST_F(SndURendererTest, TransportReachesTheInstancesOfTheObjectAndPlayingID)
{
    CHircBuilder items;
    items.bus(kRenMaster).sound(kRenSoundA, SBankSource(), soundNode(50, 0)).sound(kRenSoundB, SBankSource(),
                                                                                    soundNode(50, 0));
    ASSERT_EQ(loadItems(items), SND_Success);
    struct SCase {
        const char* name;
        ESndActionParamType type;
        bool object;  // only the first object's
        SndPlayingID playingID;
        HostVector<bool> hit;  // A on object 1 ID 1, A on object 2 ID 2, A on object 1 ID 3, B on object 1 ID 1
    } cases[] = {
        {"stop all of the sound", eSndActionParam_Stop, false, 0, {true, true, true, false}},
        {"stop one object's", eSndActionParam_Stop, true, 0, {true, false, true, false}},
        {"stop one playing ID", eSndActionParam_Stop, false, 3, {false, false, true, false}},
        {"pause one object's", eSndActionParam_Pause, true, 0, {true, false, true, false}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The four plays are listed in this order, which is the order of the expected hits in the
        // table.
        ASSERT_EQ(play(kRenSoundA, mObject, 1), SND_Success);
        ASSERT_EQ(play(kRenSoundA, mOther, 2), SND_Success);
        ASSERT_EQ(play(kRenSoundA, mObject, 3), SND_Success);
        ASSERT_EQ(play(kRenSoundB, mObject, 1), SND_Success);
        SAudioLock lock;
        // A transition time of 0, so the stopped or paused state can be read right after the
        // command with no frame in between.
        TransParams trans = {0, eSndCurve_Linear};
        EXPECT_EQ(CSndURenderer::ProcessCommand(c.type, node<CSndSoundBase>(kRenSoundA), c.object ? mObject : nullptr,
                                                c.playingID, trans, false),
                  SND_Success);
        const HostVector<CSndPBI*> all = listed();
        ASSERT_EQ(all.size(), 4u);
        for (size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(c.type == eSndActionParam_Stop ? all[i]->IsStopped() : all[i]->IsPaused(), c.hit[i]) << i;
        for (CSndPBI* pbi : all)
            pbi->Destroy(eSndCtxDestroy_Finished);
        CSndURenderer::PerformContextNotif();
    }
}

TEST_F(SndURendererTest, NotificationsBeyondThePreparedOnesAreAllPerformedAndFreed)
{
    ASSERT_NO_FATAL_FAILURE(playPlainSound(2));
    SAudioLock lock;
    // Measured while both instances exist, so it serves twice: the growing queue must rise above
    // it, and after the clean-up the pool must be below it, since one instance has gone.
    const uint32_t before = poolUsed();
    const HostVector<CSndPBI*> all = listed();
    // More than the queue holds ready: the rest is allocated one by one.
    for (uint32_t i = 0; i < CSndURenderer::kPreallocatedNotifs * 2; ++i)
        all[0]->Pause();
    all[1]->Destroy(eSndCtxDestroy_PlayFailed);
    // Each Pause queues a notification of its own even though the instance is already paused, and
    // the Destroy adds one more.
    EXPECT_EQ(CSndURenderer::NotifCount(), CSndURenderer::kPreallocatedNotifs * 2 + 1);
    EXPECT_GT(poolUsed(), before);
    CSndURenderer::PerformContextNotif();
    EXPECT_EQ(CSndURenderer::NotifCount(), 0u);
    // The destroyed instance leaves the list when the queue is performed, while the paused one
    // stays.
    EXPECT_EQ(listed(), (HostVector<CSndPBI*>{all[0]}));
    EXPECT_LT(poolUsed(), before);  // the destroyed instance went too
    all[0]->Destroy(eSndCtxDestroy_Finished);
    CSndURenderer::PerformContextNotif();
    EXPECT_EQ(CSndURenderer::PBICount(), 0u);
    EXPECT_FALSE(node(kRenSoundA)->IsActive());
}

TEST_F(SndURendererTest, AQueueThatCannotGrowIsPerformedOnTheSpot)
{
    ASSERT_NO_FATAL_FAILURE(playPlainSound(2));
    SAudioLock lock;
    const HostVector<CSndPBI*> all = listed();
    // The default pool is filled to its last block.
    HostVector<void*> fill;
    // Starts with blocks of 65536 bytes and halves the size whenever a request fails, stopping
    // once 8 bytes fail too. After that the queue cannot allocate even a small entry.
    for (uint32_t size = 1u << 16; size >= 8;)
        if (void* block = sndBankAlloc(size))
            fill.push_back(block);
        else
            size /= 2;
    all[1]->Destroy(eSndCtxDestroy_Finished);
    // Counts from 1 because the Destroy above already took an entry, so the prepared entries are
    // used up exactly.
    for (uint32_t i = 1; i < CSndURenderer::kPreallocatedNotifs; ++i)
        all[0]->Pause();
    EXPECT_EQ(CSndURenderer::NotifCount(), CSndURenderer::kPreallocatedNotifs);
    // Nothing has been performed yet, so the destroyed instance is still listed.
    EXPECT_EQ(CSndURenderer::PBICount(), 2u);
    // No entry is left: the queue is performed, then the new one waits.
    all[0]->Resume();
    // Performing the queue emptied it, and the entry for Resume then took a place that had become
    // free. It also ended the second instance, so its pointer in the snapshot must not be used
    // from here on.
    EXPECT_EQ(CSndURenderer::NotifCount(), 1u);
    EXPECT_EQ(listed(), (HostVector<CSndPBI*>{all[0]}));
    // The pool gets its memory back before the last instance is taken down, so the rest of the
    // test and the tear-down run under normal conditions.
    for (void* block : fill)
        sndBankFree(block);
    all[0]->Destroy(eSndCtxDestroy_Finished);
    CSndURenderer::PerformContextNotif();
    EXPECT_EQ(CSndURenderer::PBICount(), 0u);
}

TEST_F(SndURendererTest, TheAudioFrameEndsDestroyedInstances)
{
    // Through the program's own start-up: the engine's frame performs the
    // notifications after the voices.
    ASSERT_NO_FATAL_FAILURE(playPlainSound(1));
    {
        // The lock is given up at the end of this scope, before the tick runs the audio frame.
        SAudioLock lock;
        ASSERT_EQ(CSndURenderer::PBICount(), 1u);
        listed()[0]->Destroy(eSndCtxDestroy_Finished);
    }
    // No call to PerformContextNotif here: the frame itself has to empty the queue.
    AXControlTick(1);
    EXPECT_EQ(CSndURenderer::PBICount(), 0u);
    EXPECT_EQ(CSndURenderer::NotifCount(), 0u);
}

TEST_F(SndURendererTest, UnloadingABankStopsTheInstancesThatUseIt)
{
    // These must match the IDs that toneEventBank() gives its sound and its media.
    const uint32_t kToneSound = 0x7E01, kToneMedia = 0x7E02;
    ASSERT_EQ(load(toneEventBank(0xB30, {}, 320)), SND_Success);
    SAudioLock lock;
    // The instances are made by hand rather than through Play, so the test can decide which of
    // them is tied to the bank's slot.
    CSndPBIMaker maker(node<CSndSoundBase>(kToneSound), mObject);
    CSndPBI* usesBank = maker.Make(50);
    CSndPBI* other = maker.Make(50);
    uint32_t size = 0;
    CSndUsageSlot* slot = nullptr;
    const uint8_t* media = SND::SoundEngine::g_pBankManager->GetMedia(kToneMedia, size, slot);
    ASSERT_NE(media, nullptr);
    ASSERT_NE(slot, nullptr);
    usesBank->SetData(media, size, kToneMedia);
    // The slot is what StopAllPBIs selects by. The other instance is of the same sound but has no
    // slot set, so it must be spared.
    usesBank->SetUsageSlot(slot);
    CSndURenderer::EnqueueContext(usesBank);
    CSndURenderer::EnqueueContext(other);
    CSndURenderer::StopAllPBIs(slot);
    // The instance holding the bank's media ends at once; the other plays on.
    ASSERT_EQ(CSndURenderer::PBICount(), 1u);
    EXPECT_EQ(listed()[0], other);
    EXPECT_FALSE(other->IsStopped());
    for (CSndPBI* pbi : listed())
        pbi->Destroy(eSndCtxDestroy_Finished);
    CSndURenderer::PerformContextNotif();
    // Both instances have ended through the renderer by now, so the maker has to drop its record
    // of them.
    maker.Forget();
    EXPECT_EQ(CSndURenderer::PBICount(), 0u);
}

TEST_F(SndURendererTest, ExternalSourcesResolveByCookieOrRefuse)
{
    const uint32_t kCookie = 0x44, kCodecADPCM = 5;
    SBankSource external;
    external.pluginID = (8u << 16) | 1;  // the game supplies the media
    // For an external source the file ID holds the cookie by which the entry in the game's array
    // is found.
    external.fileID = kCookie;
    external.sourceID = 0x9001;
    CHircBuilder items;
    items.bus(kRenMaster).sound(kRenSoundA, external, soundNode(50, 0));
    ASSERT_EQ(loadItems(items), SND_Success);
    // Its contents do not matter: the memory case just compares the address that the instance's
    // source holds.
    void* block = sndBankAlloc(64);
    ASSERT_NE(block, nullptr);
    // The cases also fix the order of preference. The entry with a name, a block and an ID is
    // streamed by name, the one with a block and an ID plays from memory, and the ID is used when
    // neither of the others is given.
    struct SCase {
        const char* name;
        bool withArray;
        uint32_t cookie;
        const char* fileName;
        uint32_t memorySize;
        uint32_t fileID;
        SNDRESULT result;
        uint32_t sourceType;
    } cases[] = {
        {"no external sources", false, kCookie, "a.wav", 0, 0, SND_Fail, 0},
        {"no entry for the cookie", true, kCookie + 1, "a.wav", 0, 0, SND_Fail, 0},
        {"an entry naming no media", true, kCookie, nullptr, 0, 0, SND_Fail, 0},
        {"a file by name", true, kCookie, "voice\\a.wav", 64, 9, SND_Success, eSndSourceType_Streamed},
        {"a block of memory", true, kCookie, nullptr, 64, 9, SND_Success, eSndSourceType_InMemory},
        {"a file by ID", true, kCookie, nullptr, 0, 9, SND_Success, eSndSourceType_Streamed},
    };
    CSndSoundBase* sound = node<CSndSoundBase>(kRenSoundA);
    CSndSource* own = &static_cast<CSndSound*>(sound)->Source();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SndExternalSourceInfo info = {};
        info.words[0] = c.cookie;
        info.words[1] = kCodecADPCM;
        info.fileName = c.fileName;
        info.more[0] = c.memorySize ? ptrToWord(block) : 0;
        info.more[1] = c.memorySize;
        info.more[2] = c.fileID;
        SAudioLock lock;
        SndExternalSourceArray* array = c.withArray ? SndExternalSourceArray::Create(1, &info) : nullptr;
        SndPBIParams params = {};
        params.gameObject = mObject;
        params.playingID = 1;
        params.externalSources = array;
        EXPECT_EQ(CSndURenderer::Play(sound, own, params), c.result);
        if (array)
            array->Release();
        if (c.result != SND_Success) {
            EXPECT_EQ(CSndURenderer::PBICount(), 0u);
            // A failed lookup must leave neither an instance nor an active count on the sound.
            EXPECT_FALSE(sound->IsActive());
            continue;
        }
        ASSERT_EQ(CSndURenderer::PBICount(), 1u);
        const CSndSource* copy = listed()[0]->GetSource();
        // The media is filled into a source made for this instance. Writing it into the bank's own
        // would change what later plays of the sound resolve.
        ASSERT_NE(copy, own);
        // The codec of the entry takes the place of the external plug-in number in the upper half:
        // 5 << 16 | 1 is 0x50001.
        EXPECT_EQ(copy->PluginID(), (kCodecADPCM << 16) | 1);
        EXPECT_EQ(copy->SourceType(), c.sourceType);
        EXPECT_TRUE(copy->MediaInfo().Has(SndMediaInformation::kExternal));
        if (c.fileName)
            EXPECT_STREQ(copy->FileName(), c.fileName);
        else if (c.memorySize)
            EXPECT_EQ(copy->DataPtr(), block);
        else
            EXPECT_EQ(copy->MediaInfo().fileID, c.fileID);
        // The bank's own source is left as it was.
        EXPECT_EQ(own->PluginID(), external.pluginID);
        listed()[0]->Destroy(eSndCtxDestroy_Finished);
        CSndURenderer::PerformContextNotif();
    }
    sndBankFree(block);
}

TEST_F(SndURendererTest, PostedEventsReachTheRendererThroughTheSoundsPlay)
{
    // Through the program's own start-up: a sound limited to one instance
    // (the newest refused) is played by two posts of its event; one voice
    // plays.
    const uint32_t kMedia = 0x9100, kAction = 0x9200, kEvent = 0x9300;
    HostVector<int16_t> tone(3200);
    // A square wave that changes sign every 8 samples.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (i / 8) % 2 ? 8000 : -8000;
    SBankSource source;
    source.sourceID = kMedia;
    SBankNode limited = soundNode(50, eSndBelowThreshold_KillVoice);
    // The limit is the sound's own, which takes the override flag set below, and kill newest makes
    // the second play the one that is refused.
    limited.maxInstances = 1;
    limited.killNewest = 1;
    limited.maxInstOverride = 1;
    SBankAction play;
    play.id = kAction;
    play.target = kRenSoundA;
    CHircBuilder items;
    items.bus(kRenMaster).sound(kRenSoundA, source, limited).action(play).event(kEvent, {kAction});
    ASSERT_EQ(load(CBankBuilder(0xB40).media({{kMedia, bankRifxWave(tone)}}).hirc(items).bytes()), SND_Success);
    ASSERT_EQ(SND::SoundEngine::RegisterGameObj(100), SND_Success);
    // Both posts must answer with a playing ID, although just one of them will be heard. The limit
    // shows later, in the counts of voices and instances.
    EXPECT_NE(SND::SoundEngine::PostEvent(kEvent, 100, 0, nullptr, nullptr, nullptr), 0u);
    EXPECT_NE(SND::SoundEngine::PostEvent(kEvent, 100, 0, nullptr, nullptr, nullptr), 0u);
    SND::SoundEngine::RenderAudio();
    AXControlTick(2);
    EXPECT_EQ(AXControlRunningVoices(), 1u);
    EXPECT_EQ(CSndURenderer::PBICount(), 1u);
    // At 96 samples a frame 3200 samples need 33.3 frames, so 60 ticks leave ample room for the
    // voice to end and its instance to be removed.
    AXControlTick(60);  // 3200 samples are 34 frames
    EXPECT_EQ(CSndURenderer::PBICount(), 0u);
    EXPECT_EQ(SND::SoundEngine::UnregisterGameObj(100), SND_Success);
}

TEST_F(SndURendererTest, MinimumDistanceToTheListeners)
{
    SAudioLock lock;
    // Listener 0 sits at the origin and listener 1 at 100 on the x axis. With the two positions
    // below, the first is 30 from listener 0, and the second is about 90.1 from listener 0 and
    // 11.2 from listener 1.
    SndListenerPosition ear0 = {}, ear1 = {};
    ear1.position[0] = 100.0f;
    CSndListener::SetListenerPosition(0, ear0);
    CSndListener::SetListenerPosition(1, ear1);
    SndSoundPosition at[2] = {};
    at[0].position[0] = 30.0f;
    at[1].position[0] = 90.0f;
    at[1].position[1] = 5.0f;
    // Each bit of the mask admits one listener. Mask 1 gives 30 and mask 3 the smaller 11.2.
    // Without positions the sound is taken to be at the origin, 100 from listener 1. Being
    // attached to a listener gives 0 if the mask includes that listener and is ignored otherwise,
    // and an empty mask gives the far distance 1e10.
    struct SCase {
        const char* name;
        uint16_t count;
        uint8_t mask;
        int8_t attached;
        float expected;
    } cases[] = {
        {"nearest of the positions to listener 0", 2, 1, -1, 30.0f},
        {"and of listener 1", 2, 3, -1, std::sqrt(10.0f * 10.0f + 5.0f * 5.0f)},
        {"no positions: the origin", 0, 2, -1, 100.0f},
        {"attached to a listener of the mask", 2, 3, 1, 0.0f},
        {"attached to a listener outside it", 2, 1, 1, 30.0f},
        {"no listener", 2, 0, -1, 1e10f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SndSoundPositionRef ref = {};
        ref.positions = c.count ? at : nullptr;
        ref.count = c.count;
        ref.listenerMask = c.mask;
        ref.listenerIndex = c.attached;
        // The engine's distance is a refined reciprocal square root.
        EXPECT_NEAR(CSndURenderer::GetMinDistance(ref), c.expected, c.expected * 1e-5f);
    }
    // Listener positions are shared by the whole engine, so listener 1 is moved back for later
    // tests. Listener 0 was placed at the origin anyway.
    CSndListener::SetListenerPosition(1, SndListenerPosition());
}

// A sound whose attenuation reaches 100 units starts at its priority plus
// the share of its distance offset that its distance to the listener gives.
TEST_F(SndURendererTest, TheInitialPriorityFollowsTheDistanceWithinTheAttenuationsReach)
{
    const uint32_t kAttSet = 0xA70;
    SBankAttenuation set;
    set.id = kAttSet;
    set.slots[0] = 0;
    // The curve ends at 100, and that is the reach against which the distance is measured.
    set.curves = {{0, {{0.0f, 0.0f, 4}, {100.0f, -20.0f, 4}}}};
    SBankNode sound = soundNode(50, 0);
    sound.priorityApplyDist = 1;
    // The full change of priority at or beyond the reach: 50 becomes 30.
    sound.priorityDistOffset = -20;
    sound.positioning.overrideParent = 1;
    sound.positioning.is3D = 1;
    sound.positioning.type = 3;
    sound.positioning.attenuationID = kAttSet;
    // Identical apart from the attenuation, so a different priority for sound B can come from
    // nothing else.
    SBankNode unattenuated = sound;
    unattenuated.positioning.attenuationID = 0;
    CHircBuilder items;
    items.bus(kRenMaster).attenuation(set).sound(kRenSoundA, SBankSource(), sound).sound(
        kRenSoundB, SBankSource(), unattenuated);
    ASSERT_EQ(loadItems(items), SND_Success);
    // At 50 of 100 units half the offset applies, so 50 - 10 is 40. At 150 the share is held at
    // the whole, giving 30. A scaling factor of 4 turns 100 units into 25, a quarter of the
    // offset, giving 45. Without an attenuation the priority stays at 50.
    struct SCase {
        uint32_t sound;
        float x, listenerScaling, expected;
    } cases[] = {
        {kRenSoundA, 50.0f, 1.0f, 40.0f},
        {kRenSoundA, 150.0f, 1.0f, 30.0f},   // beyond the reach: the whole offset
        {kRenSoundA, 100.0f, 4.0f, 45.0f},   // the listener sees 25 units
        {kRenSoundB, 50.0f, 1.0f, 50.0f},    // no attenuation: no reach
    };
    SndPlayingID playingID = 1;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.x);
        SndSoundPosition at = {};
        at.position[0] = c.x;
        {
            SAudioLock lock;
            // Scaling and position are set before the play, as the priority under test is the one
            // the instance starts with.
            CSndListener::SetScalingFactor(0, c.listenerScaling);
            ASSERT_EQ(mObject->SetPosition(&at, 1, MultiPositionType_SingleSource, 31), SND_Success);
        }
        ASSERT_EQ(play(c.sound, mObject, playingID), SND_Success);
        // Instances of the earlier passes are not destroyed and remain listed, so the one just
        // played is taken from the end.
        const HostVector<CSndPBI*> all = listed();
        ASSERT_FALSE(all.empty());
        EXPECT_NEAR(all.back()->CurrentPriority(), c.expected, 1e-3f);
        SAudioLock lock;
        // The scaling factor is kept by the listener and not by the sound, so it is reset for the
        // next pass and for later tests.
        CSndListener::SetScalingFactor(0, 1.0f);
        ++playingID;
    }
}

}  // namespace
