// Instance counts and limits on nodes: counts up the tree and through the
// bus, the node that owns the limit, per-object limits, activity counts of
// running state transitions, which instances count toward a limit, and the
// node's own instance list.
#include "tests/sound/objects/snd_node_fixture.h"

#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_sound.h"
#include "sound/snd_registry.h"
#include "sound/snd_state.h"

namespace counter_test {

const uint32_t kBus = 0x800;
const uint32_t kMixer = 0x700;
const uint32_t kPlain = 0x501;     // no limit of its own
const uint32_t kOverride = 0x502;  // overrides the mixer's limit with none
const uint32_t kOther = 0x9999;

// Each test body runs with the main lock held, because it calls the nodes' counting methods
// directly instead of going through the engine. Whatever the bank thread has to serve, such as a
// load or an unload, must give the lock up first and take it back after.
class SndCounterTest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the lock is taken and torn down after it is released,
        // so neither step runs with the lock held.
        SndNodeFixture::SetUp();
        OSLockMutex(&g_csMain);
    }
    void TearDown() override
    {
        OSUnlockMutex(&g_csMain);
        SndNodeFixture::TearDown();
    }
    // master bus <- mixer (limit `max`, global or per object) <- the two
    // sounds; the plain one also routed through the mixer's bus.
    void loadTree(uint16_t max, bool global = true, bool overLimitVirtual = false)
    {
        SBankNode mixer;
        mixer.bus = kBus;
        mixer.maxInstances = max;
        mixer.globalLimit = global;
        mixer.overLimitVirtual = overLimitVirtual;
        SBankNode plain;
        plain.parent = kMixer;
        // The copy keeps kMixer as parent, so the two sounds differ only in the override flag.
        SBankNode override = plain;
        override.maxInstOverride = 1;
        CHircBuilder items;
        items.item(8, sndBusBody(kBus, 0, 0.0f)).actorMixer(kMixer, mixer);
        CHircBuilder sounds;
        sounds.sound(kPlain, SBankSource(), plain).sound(kOverride, SBankSource(), override);
        // The bank thread reads the banks under the main lock.
        OSUnlockMutex(&g_csMain);
        // The bus and mixer go in first, in a bank of their own, because the sounds name the mixer
        // as their parent. The results are only stored here: a failing ASSERT returns at once, and
        // before the lock is retaken that would leave TearDown unlocking a mutex it does not hold.
        const SNDRESULT first = loadItems(items, 0xB01), second = loadItems(sounds, 0xB02);
        OSLockMutex(&g_csMain);
        ASSERT_EQ(first, SND_Success);
        ASSERT_EQ(second, SND_Success);
    }
    // Counts one instance, starting at the sound and going up. The limiter that took the instance
    // comes back through `limiter`, or null when no limit applies. An instance answered with
    // SND_Fail or SND_MustBeVirtual has been counted all the same, so it needs its own uncount.
    SNDRESULT count(uint32_t soundID, CSndRegisteredObj* object = nullptr, CSndLimiter** limiter = nullptr)
    {
        CounterParameters p = sndCounterParams(50.0f, object, true);
        SNDRESULT result = node(soundID)->IncrementPlayCount(p);
        if (limiter)
            *limiter = p.pNodeLimiter;
        return result;
    }
    // Takes back one count. The object has to be the one given to count, since a per-object limit
    // keeps a separate entry for each object.
    void uncount(uint32_t soundID, CSndRegisteredObj* object = nullptr)
    {
        CounterParameters p = sndCounterParams(0.0f, object, true);
        node(soundID)->DecrementPlayCount(p);
    }
    // Null when the node has no chunk, which the tests use as the sign that its last count is
    // gone. Check before reading through it unless an instance is known to be counted.
    const SndActivityChunk* chunk(uint32_t id) { return node<CSndParameterNodeBase>(id)->ActivityChunk(); }
};

TEST_F(SndCounterTest, CountsGoUpTheTreeAndThroughTheBusAndLeaveNoChunk)
{
    loadTree(0);
    EXPECT_EQ(count(kPlain), SND_Success);
    EXPECT_EQ(count(kOverride), SND_Success);
    // One instance of each sound: the plain sound sees only its own, while the mixer and the bus
    // above it see 1 + 1 = 2.
    EXPECT_EQ(node(kPlain)->PlayCountValue(), 1u);
    EXPECT_EQ(node(kMixer)->PlayCountValue(), 2u);
    EXPECT_EQ(node<CSndBus>(kBus)->PlayCount(), 2u);
    EXPECT_TRUE(node(kMixer)->IsActive());
    uncount(kPlain);
    uncount(kOverride);
    for (uint32_t id : {kPlain, kOverride, kMixer, kBus})
        EXPECT_EQ(chunk(id), nullptr) << std::hex << id;
    EXPECT_FALSE(node(kMixer)->IsActive());
    EXPECT_EQ(node<CSndBus>(kBus)->PlayCount(), 0u);
}

TEST_F(SndCounterTest, TheNodeThatOwnsTheLimitCountsAgainstIt)
{
    struct Case {
        const char* what;
        uint32_t sound;
        bool overLimitVirtual;
        SNDRESULT second;        // the answer for the second instance
        uint16_t mixerLimited;   // instances the mixer's limit counted
        bool mixerLimiter;       // the mixer's limiter holds the instance
    };
    const Case cases[] = {
        {"a sound under the mixer's limit 1", kPlain, false, SND_Fail, 2, true},
        {"the same, over-limit virtual", kPlain, true, SND_MustBeVirtual, 2, true},
        {"a sound overriding the limit with none", kOverride, false, SND_Success, 0, false},
    };
    for (const Case& c : cases) {
        // Whether over-limit instances go virtual is a property of the mixer in the bank, so each
        // case loads its own tree and unloads it at the end.
        loadTree(1, true, c.overLimitVirtual);
        CSndLimiter* limiter = nullptr;
        EXPECT_EQ(count(c.sound, nullptr, &limiter), SND_Success) << c.what;
        EXPECT_EQ(limiter != nullptr, c.mixerLimiter) << c.what;
        if (limiter) {
            // Compared by address: the limiter handed back is the one inside the mixer's chunk,
            // not a copy.
            EXPECT_EQ(limiter, &chunk(kMixer)->limiter) << c.what;
        }
        EXPECT_EQ(count(c.sound), c.second) << c.what;
        // With a limit of 1 this reads 2, because the refused instance is counted too. For the
        // overriding sound it reads 0, yet the chunk is there, since plain play counts go up
        // through the mixer whatever the limit.
        EXPECT_EQ(chunk(kMixer)->limitedPlayCount, c.mixerLimited) << c.what;
        uncount(c.sound);
        uncount(c.sound);
        EXPECT_EQ(chunk(kMixer), nullptr) << c.what;
        OSUnlockMutex(&g_csMain);
        // The reverse of the loading order: the sounds leave before the mixer they hang under.
        const SNDRESULT first = unload(0xB02), second = unload(0xB01);
        OSLockMutex(&g_csMain);
        ASSERT_EQ(first, SND_Success);
        ASSERT_EQ(second, SND_Success);
    }
}

TEST_F(SndCounterTest, PerObjectLimitsCountEachObjectAlone)
{
    loadTree(1, false);
    CSndRegisteredObj* a = SND::SoundEngine::g_pRegistryMgr->RegisterObject(1);
    CSndRegisteredObj* b = SND::SoundEngine::g_pRegistryMgr->RegisterObject(2);
    CSndLimiter* limiter = nullptr;
    EXPECT_EQ(count(kPlain, a, &limiter), SND_Success);
    ASSERT_EQ(chunk(kMixer)->perObject.Count(), 1u);
    // Under a per-object limit the instance is held by the limiter of its object's entry, not by
    // the one in the chunk itself.
    EXPECT_EQ(limiter, chunk(kMixer)->perObject[0].pLimiter);
    EXPECT_EQ(count(kPlain, b), SND_Success);
    // The third instance overall but the second of object a, so it breaks a's limit of 1. The one
    // of b before it passed because b has a limit of 1 to itself.
    EXPECT_EQ(count(kPlain, a), SND_Fail);
    // The node-wide limited count stays at 0 with per-object limits, even with three instances
    // counted.
    EXPECT_EQ(chunk(kMixer)->limitedPlayCount, 0u);
    // Twice, because the refused second instance of a was counted as well.
    uncount(kPlain, a);
    uncount(kPlain, a);
    // A's entry goes with its counts; B's stays.
    ASSERT_EQ(chunk(kMixer)->perObject.Count(), 1u);
    EXPECT_EQ(chunk(kMixer)->perObject[0].pGameObj, b);
    uncount(kPlain, b);
    EXPECT_EQ(chunk(kMixer), nullptr);
}

TEST_F(SndCounterTest, AGameParameterMovesTheLimitersMaximumAndNotTheNodes)
{
    loadTree(1);
    CSndParameterNode* mixer = node(kMixer);
    // Without instances there is no limiter to move.
    mixer->SetParamComplexFromRTPCManager(nullptr, eSndParam_MaxNumInstances, 0, 3.0f, nullptr, nullptr);
    // Setting the maximum does not create a chunk by itself.
    EXPECT_EQ(chunk(kMixer), nullptr);
    EXPECT_EQ(count(kPlain), SND_Success);
    mixer->SetParamComplexFromRTPCManager(nullptr, eSndParam_MaxNumInstances, 0, 3.0f, nullptr, nullptr);
    // The parameter's 3 reaches the limiter that is running, while the node keeps the 1 it was
    // loaded with.
    EXPECT_EQ(chunk(kMixer)->limiter.MaxInstances(), 3u);
    EXPECT_EQ(mixer->MaxNumInstances(), 1u);
    EXPECT_EQ(count(kPlain), SND_Success);  // room under the new maximum
    // A setting that does not come from a game parameter changes both.
    mixer->ApplyMaxNumInstances(4, nullptr, nullptr, false);
    EXPECT_EQ(chunk(kMixer)->limiter.MaxInstances(), 4u);
    EXPECT_EQ(mixer->MaxNumInstances(), 4u);
    uncount(kPlain);
    uncount(kPlain);
    EXPECT_EQ(chunk(kMixer), nullptr);
}

TEST_F(SndCounterTest, AVirtualInstanceTakesNoPlaceAndItsComebackCountsAgain)
{
    loadTree(2);
    EXPECT_EQ(count(kPlain), SND_Success);
    EXPECT_EQ(count(kPlain), SND_Success);
    CounterParameters p = sndCounterParams(0.0f, nullptr, true);
    node(kPlain)->IncrementVirtualCount(p);
    // The play count stays as it was. The limit compares the counted instances less the virtual
    // ones, so 2 - 1 leaves one place free under the maximum of 2.
    EXPECT_EQ(chunk(kMixer)->limitedVirtualCount, 1u);
    EXPECT_EQ(count(kPlain), SND_Success);  // 3 counted, 1 virtual
    EXPECT_EQ(node<CSndBus>(kBus)->VirtualCount(), 1u);
    // Filled in afresh so that ui16NumKicked reports this call alone.
    p = sndCounterParams(0.0f, nullptr, true);
    node(kPlain)->DecrementVirtualCount(p);
    // With no virtual instance left, 3 - 0 = 3 stands against a maximum of 2, which is one too
    // many.
    EXPECT_EQ(p.ui16NumKicked, 1u);  // the comeback passed the limit: a kick was asked for
    EXPECT_EQ(chunk(kMixer)->limitedVirtualCount, 0u);
    // Three counts were made, and going virtual and back changed none of them, so three have to be
    // taken back.
    for (int i = 0; i < 3; ++i)
        uncount(kPlain);
    EXPECT_EQ(chunk(kMixer), nullptr);
}

TEST_F(SndCounterTest, InstancesCountTowardTheLimitsTheyStandUnder)
{
    loadTree(1);
    struct Case {
        uint32_t sound;
        uint32_t limit;
        bool counts;
    };
    // A sound counts toward its own ID, its bus and its parent. Overriding the parent's limit cuts
    // out the mixer only: kOverride still counts toward the bus above it.
    const Case cases[] = {
        {kPlain, kPlain, true},     {kPlain, kMixer, true},     {kPlain, kBus, true},
        {kPlain, kOther, false},    {kOverride, kOverride, true}, {kOverride, kMixer, false},
        {kOverride, kBus, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(node(c.sound)->IsInstanceCountCompatible(c.limit), c.counts) << std::hex << c.sound << " " << c.limit;
}

TEST_F(SndCounterTest, ARunningStateTransitionKeepsTheNodeAndItsParentsActive)
{
    loadTree(0);
    int running = 0;
    {
        SndStateGroupChunk states(node(kPlain), 0x123);
        // The address of a local int stands in for a transition, so it must not be followed. Each
        // filled slot adds one to the activity count of the node and its parents, so two slots
        // give 2.
        states.SetTransition(reinterpret_cast<CSndTransition*>(&running), eStateTarget_Volume);
        states.SetTransition(reinterpret_cast<CSndTransition*>(&running), eStateTarget_Pitch);
        EXPECT_EQ(node(kPlain)->ActivityCountValue(), 2u);
        EXPECT_EQ(node(kMixer)->ActivityCountValue(), 2u);
        EXPECT_TRUE(node<CSndBus>(kBus)->IsActive());
        EXPECT_TRUE(node(kMixer)->IsActive());
        // Both slots are emptied before `states` goes out of scope, so it is not destroyed with a
        // false pointer in it.
        states.SetTransition(nullptr, eStateTarget_Volume);
        states.SetTransition(nullptr, eStateTarget_Pitch);
    }
    // No instance was counted in this test, so the activity counts alone kept these nodes active.
    EXPECT_FALSE(node(kMixer)->IsActive());
    EXPECT_FALSE(node<CSndBus>(kBus)->IsActive());
    EXPECT_EQ(chunk(kPlain), nullptr);
}

// The cookie must point to an int, which goes up by one for each instance visited.
void visitCount(CSndPBI* pbi, CSndRegisteredObj*, void* cookie)
{
    ++*static_cast<int*>(cookie);
}

TEST_F(SndCounterTest, ANodeListsItsOwnInstances)
{
    loadTree(0);
    CSndSound* sound = node<CSndSound>(kPlain);
    CSndRegisteredObj* a = SND::SoundEngine::g_pRegistryMgr->RegisterObject(1);
    const PriorityInfoCurrent priority = {{50.0f, 0.0f}, 50.0f};
    SndPBIParams params = {};
    params.playingID = 1;
    params.instigator = node(kMixer);  // a mixer makes plain instances
    CSndPBI* any = params.instigator->CreatePBI(sound, nullptr, params, priority, nullptr, nullptr);
    params.gameObject = a;
    CSndPBI* ofA = params.instigator->CreatePBI(sound, nullptr, params, priority, nullptr, nullptr);
    ASSERT_TRUE(any && ofA);
    int all = 0, onA = 0;
    // A null object visits every instance of the sound, including the one made without an object.
    // Passing a leaves only the instance made for it, hence 2 and 1.
    sound->ForAllPBI(visitCount, nullptr, &all);
    sound->ForAllPBI(visitCount, a, &onA);
    EXPECT_EQ(all, 2);
    EXPECT_EQ(onA, 1);
    // The instances were made by hand, so the test has to end and delete them. The sound's chunk
    // is gone once both are.
    for (CSndPBI* pbi : {any, ofA}) {
        pbi->Term(true);
        delete pbi;
    }
    EXPECT_EQ(chunk(kPlain), nullptr);
}

}  // namespace counter_test
