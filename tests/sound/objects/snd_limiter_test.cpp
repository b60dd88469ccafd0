// The voice limiter: its order (priority, then age by the kill-newest
// tie-break), its upkeep as priorities change, and the per-frame pass that
// stops or virtualises what lies beyond the maximum.
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"

#include <algorithm>
#include <random>

namespace {

const uint32_t kLimMaster = 0x7FF;
const uint32_t kLimSound = 0x501;
const SndGameObjectID kLimObject = 7;

// The fixture loads a bank with one bus and one sound, registers one game object and gives both to
// a CSndPBIMaker, from which the tests draw their instances. g_csMain is held from the end of
// loading until TearDown, so test bodies run under the lock. The limiters are locals of the tests
// while the maker keeps the instances, so a test calls DestroyAll() while its limiter still
// exists.
class SndLimiterTest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        CHircBuilder items;
        SBankNode sound;
        sound.bus = kLimMaster;
        sound.belowThreshold = eSndBelowThreshold_SetAsVirtualVoice;
        items.bus(kLimMaster).sound(kLimSound, SBankSource(), sound);
        ASSERT_EQ(loadItems(items), SND_Success);
        // Taken after loadItems(), which is called without the lock. mLocked records that SetUp
        // got this far: TearDown also runs after a failed ASSERT here and must not unlock a mutex
        // it does not hold.
        OSLockMutex(&g_csMain);
        mLocked = true;
        mObject = SND::SoundEngine::g_pRegistryMgr->RegisterObject(kLimObject);
        ASSERT_NE(mObject, nullptr);
        mMaker = new CSndPBIMaker(node<CSndSoundBase>(kLimSound), mObject);
    }
    void TearDown() override
    {
        // The maker was built on mObject, so it goes before the object is unregistered, and both
        // go while the lock is still held.
        delete mMaker;
        if (mObject)
            SND::SoundEngine::g_pRegistryMgr->UnregisterObject(kLimObject);
        if (mLocked)
            OSUnlockMutex(&g_csMain);
        SndNodeFixture::TearDown();
    }
    // Instances of these priorities, made in order, all in the limiter
    // (which learns their priority changes).
    void fill(CSndLimiter& limiter, std::initializer_list<float> priorities)
    {
        // With an empty maker, the place in the list is the creation index: {50, 50, 40} makes
        // instances 0, 1 and 2. The expected lists in the tests are written in these indices.
        for (float p : priorities)
            ASSERT_EQ(limiter.Add(mMaker->Make(p, &limiter), eSndLimiter_Global), SND_Success);
    }
    // The limiter's order as indices of creation.
    HostVector<size_t> order(const CSndLimiter& limiter) const
    {
        // An entry that the maker did not make matches no index and is left out, so it shows up as
        // a list that is too short.
        HostVector<size_t> out;
        for (uint32_t i = 0; i < limiter.Count(); ++i)
            for (size_t k = 0; k < mMaker->Count(); ++k)
                if ((*mMaker)[k] == limiter.At(i))
                    out.push_back(k);
        return out;
    }
    // The indices come out ascending, whatever order the limiter stopped the instances in, so
    // expected lists must be ascending too.
    HostVector<size_t> kicked() const
    {
        HostVector<size_t> out;
        for (size_t k = 0; k < mMaker->Count(); ++k)
            if ((*mMaker)[k]->IsKicked())
                out.push_back(k);
        return out;
    }
    // Moves an instance's priority the way a priority change reaches it.
    static void setPriority(CSndPBI* pbi, float priority)
    {
        NotifParams n = {eSndParam_Priority, nullptr, false, nullptr, priority};
        pbi->ParamNotification(n);
    }

    bool mLocked = false;
    CSndRegisteredObj* mObject = nullptr;
    CSndPBIMaker* mMaker = nullptr;
};

TEST_F(SndLimiterTest, KeepsPriorityOrderWithTheTieBreakOfItsKind)
{
    // The priorities 50, 50, 40, 60, 50 belong to indices 0 to 4. Index 3 (60) leads and index 2
    // (40) ends in both cases; only the three 50s, indices 0, 1 and 4, change order with the flag.
    struct SCase {
        bool killNewest;
        HostVector<size_t> expected;
    } cases[] = {
        // Equal priorities: the oldest first when the newest is to go.
        {true, {3, 0, 1, 4, 2}},
        {false, {3, 4, 1, 0, 2}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.killNewest);
        CSndLimiter limiter(0, c.killNewest, false);
        fill(limiter, {50, 50, 40, 60, 50});
        EXPECT_EQ(order(limiter), c.expected);
        // Destroying the instances empties the maker, so the next case counts from index 0 again,
        // and takes them out of this limiter before it leaves scope.
        mMaker->DestroyAll();
    }
}

TEST_F(SndLimiterTest, PassStopsWhatLiesBeyondTheMaximum)
{
    // The maximum is 2, so whatever stands third goes. Three 50s stand as 0, 1, 2 when the newest
    // is to go, which stops 2, and as 2, 1, 0 when the oldest is to go, which stops 0.
    struct SCase {
        std::initializer_list<float> priorities;
        bool killNewest;
        HostVector<size_t> kicked;
    } cases[] = {
        {{50, 50, 40}, true, {2}},  // the lowest priority goes
        {{50, 50, 40}, false, {2}},
        {{50, 50, 50}, true, {2}},   // kill newest: the third made
        {{50, 50, 50}, false, {0}},  // kill oldest: the first made
        {{50, 50}, true, {}},        // within the maximum
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "killNewest " << c.killNewest << " count " << c.priorities.size());
        CSndLimiter limiter(2, c.killNewest, false);
        fill(limiter, c.priorities);
        limiter.UpdateFlags();
        EXPECT_EQ(kicked(), c.kicked);
        for (size_t k : c.kicked)
            EXPECT_EQ((*mMaker)[k]->KickReason(), eSndKickFrom_OverNodeLimit);
        // A kicked instance holds no place: the next pass stops nothing more.
        limiter.UpdateFlags();
        EXPECT_EQ(kicked(), c.kicked);
        mMaker->DestroyAll();
    }
}

TEST_F(SndLimiterTest, VirtualByVolumeTakesNoPlaceButForcedVirtualDoes)
{
    struct SCase {
        bool forced;  // the first is virtual because a limiter forced it
        HostVector<size_t> kicked;
    } cases[] = {
        {false, {}},
        {true, {1}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.forced);
        // There is one place for the priorities 60 and 50. When instance 0 is virtual by volume it
        // is not counted, and instance 1 takes the place. When it was forced virtual it still
        // holds the place, so instance 1 is one too many and is stopped.
        CSndLimiter limiter(1, true, false);
        fill(limiter, {60, 50});
        (*mMaker)[0]->Virtualize();
        (*mMaker)[0]->SetForcedVirtual(c.forced);
        limiter.UpdateFlags();
        EXPECT_EQ(kicked(), c.kicked);
        mMaker->DestroyAll();
    }
}

TEST_F(SndLimiterTest, VirtualBehaviourForcesVirtualInsteadOfStopping)
{
    // The third argument makes the pass request virtual voices instead of stopping them. With a
    // maximum of 1 the 60 keeps its place, and both the 50 and the 40 get the request.
    CSndLimiter limiter(1, true, true);
    fill(limiter, {60, 50, 40});
    limiter.UpdateFlags();
    EXPECT_TRUE(kicked().empty());
    EXPECT_FALSE((*mMaker)[0]->IsForceVirtualRequested());
    EXPECT_TRUE((*mMaker)[1]->IsForceVirtualRequested());
    EXPECT_TRUE((*mMaker)[2]->IsForceVirtualRequested());
    mMaker->DestroyAll();
}

TEST_F(SndLimiterTest, PriorityChangesKeepTheOrder)
{
    for (bool killNewest : {true, false}) {
        SCOPED_TRACE(killNewest);
        CSndLimiter limiter(0, killNewest, false);
        // The seed is fixed and set anew for each tie-break, so both see the same sequence and a
        // failing step can be reproduced.
        std::mt19937 random(1234);
        // Eleven possible priorities for 40 instances make ties certain, so the tie-break is at
        // work as well as the priority.
        std::uniform_int_distribution<int> priority(0, 10);
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(limiter.Add(mMaker->Make(float(priority(random) * 10), &limiter), eSndLimiter_Global),
                      SND_Success);
        std::uniform_int_distribution<size_t> which(0, mMaker->Count() - 1);
        for (int step = 0; step < 400; ++step) {
            setPriority((*mMaker)[which(random)], float(priority(random) * 10));
            // A move that lost or doubled an entry would change the count, which the order check
            // below could miss.
            ASSERT_EQ(limiter.Count(), 40u);
            for (uint32_t i = 1; i < limiter.Count(); ++i) {
                const CSndPBI* a = limiter.At(i - 1);
                const CSndPBI* b = limiter.At(i);
                // Checking neighbours is enough, since the order carries along the list.
                // PipelineID settles equal priorities.
                ASSERT_TRUE(CSndLimiter::Before(a->CurrentPriority(), a->PipelineID(), b->CurrentPriority(),
                                                b->PipelineID(), killNewest))
                    << "step " << step << " at " << i;
            }
        }
        mMaker->DestroyAll();
        // An instance leaves its limiter when destroyed, so the limiter keeps no pointer to it.
        EXPECT_EQ(limiter.Count(), 0u);
    }
}

TEST_F(SndLimiterTest, SwappingTheTieBreakReversesEqualPriorities)
{
    CSndLimiter limiter(0, true, false);
    fill(limiter, {50, 70, 50, 50});
    EXPECT_EQ(order(limiter), (HostVector<size_t>{1, 0, 2, 3}));
    // The 70 (index 1) stays in front, while the run of 50s turns from 0, 2, 3 to 3, 2, 0.
    limiter.SetKillNewest(false);
    EXPECT_EQ(order(limiter), (HostVector<size_t>{1, 3, 2, 0}));
    limiter.SwapOrdering();
    EXPECT_EQ(order(limiter), (HostVector<size_t>{1, 0, 2, 3}));
    mMaker->DestroyAll();
}

TEST_F(SndLimiterTest, RemoveKeepsTheRestAndIgnoresStrangers)
{
    CSndLimiter limiter(0, true, false);
    fill(limiter, {50, 60, 40});
    // This one is never added. Its priority of 55 would fall between the 60 and the 50, so a
    // Remove() that trusted the position alone would take out an instance that belongs there.
    CSndPBI* stranger = mMaker->Make(55);
    limiter.Remove(stranger, eSndLimiter_Global);
    EXPECT_EQ(limiter.Count(), 3u);
    limiter.Remove((*mMaker)[0], eSndLimiter_Global);
    EXPECT_EQ(order(limiter), (HostVector<size_t>{1, 2}));
    mMaker->DestroyAll();
}

TEST_F(SndLimiterTest, BusAndActorMixerLimitersAreVisitedOnlyWhileTheyHoldInstances)
{
    CSndLimiter bus(1, true, false), mixer(1, true, false);
    // Made without a limiter, unlike in fill(), so the test adds and removes these two by hand.
    CSndPBI* a = mMaker->Make(50);
    CSndPBI* b = mMaker->Make(40);
    ASSERT_EQ(bus.Add(a, eSndLimiter_Bus), SND_Success);
    ASSERT_EQ(bus.Add(b, eSndLimiter_Bus), SND_Success);
    ASSERT_EQ(mixer.Add(a, eSndLimiter_ActorMixer), SND_Success);
    EXPECT_EQ(CSndURenderer::m_pBusLimiters, &bus);
    EXPECT_EQ(CSndURenderer::m_pAMLimiters, &mixer);
    // The bus limiter has one place for a (50) and b (40), so b goes. The mixer limiter holds only
    // a and stops nothing.
    CSndURenderer::ProcessLimiters();
    EXPECT_TRUE(b->IsKicked());
    EXPECT_FALSE(a->IsKicked());
    mixer.Remove(a, eSndLimiter_ActorMixer);
    EXPECT_EQ(CSndURenderer::m_pAMLimiters, nullptr);
    EXPECT_EQ(CSndURenderer::m_pBusLimiters, &bus);
    // b was kicked but still counts as held until it is removed, so the bus limiter stays
    // registered until both are out. Both limiters are locals, and the static pointers must be
    // clear before they leave scope.
    bus.Remove(a, eSndLimiter_Bus);
    bus.Remove(b, eSndLimiter_Bus);
    EXPECT_EQ(CSndURenderer::m_pBusLimiters, nullptr);
    mMaker->DestroyAll();
}

}  // namespace
