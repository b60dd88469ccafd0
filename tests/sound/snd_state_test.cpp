// States: groups and their transition times, member nodes moving between
// the states' values tick by tick, switch and trigger listeners, the music
// engine's state handler, preparation items.
#include "sound/snd_node_base.h"
#include "tests/sound/snd_sync_fixture.h"

namespace {

using namespace synctest;

// Checks what a state change does to one member node and to those who listen. The fixture declares
// kGroup, adds the node and gives its chunk the states kA and kB; a test then calls
// SetStateInternal and advances the transition manager tick by tick, reading volume and pitch back
// from the chunk. Three units of transition time make one tick, so 30 is 10 ticks. Switch, trigger
// and preparation listeners keep the calls they get in lists that the tests compare. The music
// handler's list is global, so SetUp empties it.
const uint32_t kGroup = 0x600, kA = 0x6A, kB = 0x6B;

// A member node with one chunk for kGroup.
class CStateNode : public CSndAudioNode {
public:
    CStateNode() : CSndAudioNode(0x99), chunk(this, kGroup) {}
    uint32_t NodeCategory() const override { return 2; }
    SNDRESULT SetInitialValues(const uint8_t*, uint32_t, CSndUsageSlot*, bool) override { return SND_Success; }
    SNDRESULT Play(SndPBIParams&) override { return SND_Success; }
    SNDRESULT ExecuteAction(ActionParams&) override { return SND_Success; }
    SNDRESULT ExecuteActionExcept(ActionParamsExcept&) override { return SND_Success; }
    bool IsOrIsChildOf(uint32_t, bool) const override { return false; }
    uint32_t ParentID() const override { return 0; }
    SndStateGroupChunk* GetStateGroupChunk(uint32_t group) override { return group == kGroup ? &chunk : nullptr; }
    void RecalcNotification() override { ++recalcs; }
    SndStateGroupChunk chunk;
    int recalcs = 0;
};

struct CSwitchFollower : CSndSwitchAware {
    std::vector<uint32_t> switches;
    // A state holds for the whole game and not for one game object, so a switch call that comes
    // from a state change has to carry null.
    void SetSwitch(uint32_t id, CSndRegisteredObj* object) override
    {
        EXPECT_EQ(object, nullptr);
        switches.push_back(id);
    }
};

struct CTriggerListener : ISndTriggerAware {
    std::vector<uint32_t> triggers;
    void Trigger(uint32_t trigger) override { triggers.push_back(trigger); }
};

// The music engine's handler: takes every change over and remembers it.
std::vector<std::pair<unsigned long, unsigned long>> gHandled;
// Returning true tells the manager the change is taken over: the group keeps its old state until
// SetStateInternal is called again with its last argument true.
bool musicHandler(unsigned long group, unsigned long state)
{
    gHandled.push_back({group, state});
    return true;
}

class SndStateTest : public SndSyncTest {
protected:
    void SetUp() override
    {
        SndSyncTest::SetUp();
        // The group has to be declared before the node can join it, since an undeclared group
        // answers 20 and takes no member.
        ASSERT_EQ(states.AddStateGroup(kGroup), SND_Success);
        ASSERT_EQ(states.AddStateGroupMember(kGroup, &node), SND_Success);
        stateA = make(kA, -12.0f, 4.0f);
        stateB = make(kB, 0.0f, 8.0f);
        node.chunk.AddState(kA, stateA);
        node.chunk.AddState(kB, stateB);
        gHandled.clear();
    }
    void TearDown() override
    {
        SND::SoundEngine::AddExternalStateHandler(nullptr);
        // Transitions still running write into the node's chunk, so they are dropped before the
        // node goes. Init then leaves the base TearDown an initialized manager.
        transitions.Term();  // while the node lives
        ASSERT_EQ(transitions.Init(0), SND_Success);
        stateA->Release();
        stateB->Release();
        SndSyncTest::TearDown();
    }
    static CSndState* make(uint32_t id, float volume, float pitch)
    {
        CSndState* s = CSndState::Create(id);
        s->volume = volume;
        s->pitch = pitch;
        return s;
    }
    float volume() const { return node.chunk.TransValue(eStateTarget_Volume); }
    float pitch() const { return node.chunk.TransValue(eStateTarget_Pitch); }
    // Ticks advanced, from the one after the last, until no state
    // transition is left.
    uint32_t settle()
    {
        // Starting one past the last tick makes a change that takes 20 ticks return 20. The limit
        // of 1000 ticks keeps a transition that does not end from hanging the test.
        const uint32_t from = transitions.CurrentTick() + 1;
        uint32_t t = from;
        while (transitions.Count(eSndTransitionCategory_State) && t < from + 1000)
            transitions.ProcessTransitionsList(t++);
        return t - from;
    }
    CStateNode node;
    CSndState* stateA = nullptr;
    CSndState* stateB = nullptr;
};

TEST_F(SndStateTest, MembersMoveToTheNewStatesValuesOverTheDefaultTime)
{
    states.SetdefaultTransitionTime(kGroup, 30);  // 10 ticks
    states.SetStateInternal(kGroup, kA, false, false);
    EXPECT_EQ(states.GetState(kGroup), kA);
    EXPECT_EQ(node.chunk.ActualState(), kA);
    // The change starts at tick 0, so after tick 5 half of its 10 ticks are gone and pitch is 4 *
    // 5 / 10 = 2.
    tick(0, 5);
    EXPECT_NEAR(pitch(), 2.0f, 1e-4f);  // halfway from 0 (no state) to 4
    EXPECT_GT(volume(), -12.0f);        // a decibel fade runs in amplitude
    tick(6, 10);
    EXPECT_FLOAT_EQ(pitch(), 4.0f);
    EXPECT_NEAR(volume(), -12.0f, 0.01f);
    EXPECT_EQ(transitions.Count(eSndTransitionCategory_State), 0u);
    // Entering a state the node has no object for fades to 0.
    states.SetStateInternal(kGroup, 0x6C, false, false);
    settle();
    EXPECT_FLOAT_EQ(pitch(), 0.0f);
}

TEST_F(SndStateTest, ACustomTimeAppliesOneWayOnly)
{
    states.SetdefaultTransitionTime(kGroup, 3);
    ASSERT_EQ(states.AddStateTransition(kGroup, kA, kB, 60, false), SND_Success);
    EXPECT_EQ(states.AddStateTransition(0xBAD, kA, kB, 60, false), 20u);
    EXPECT_EQ(states.SetdefaultTransitionTime(0xBAD, 3), 20u);
    // Skipping the transition gets to A without using either time, so the change to B is the first
    // one measured.
    states.SetStateInternal(kGroup, kA, true, false);
    settle();
    // A to B has its own time of 60, which is 20 ticks, in place of the default of 3.
    states.SetStateInternal(kGroup, kB, false, false);
    EXPECT_EQ(settle(), 20u);
    states.SetStateInternal(kGroup, kA, false, false);
    EXPECT_EQ(settle(), 1u);  // B to A takes the default 1 tick
}

TEST_F(SndStateTest, SkipTransitionArrivesInOneTick)
{
    // 3000 is 1000 ticks, so without the skip pitch would hardly have left 0 after the single tick
    // below.
    states.SetdefaultTransitionTime(kGroup, 3000);
    states.SetStateInternal(kGroup, kB, true, false);
    tick(0, 0);
    EXPECT_FLOAT_EQ(pitch(), 8.0f);
    EXPECT_EQ(transitions.Count(eSndTransitionCategory_State), 0u);
}

TEST_F(SndStateTest, SettingTheCurrentStateAgainNotifiesNoSwitch)
{
    CSwitchFollower follower, other;
    ASSERT_EQ(states.RegisterSwitch(&follower, kGroup), SND_Success);
    ASSERT_EQ(states.RegisterSwitch(&other, 0x601), SND_Success);
    EXPECT_EQ(states.RegisterSwitch(nullptr, kGroup), SND_InvalidParameter);
    states.SetStateInternal(kGroup, kA, true, false);
    settle();
    int recalcs = node.recalcs;
    // The same state again: the follower's list stays at one entry, while the node's count has to
    // rise above the reading taken just before.
    states.SetStateInternal(kGroup, kA, true, false);
    ASSERT_EQ(follower.switches.size(), 1u);
    EXPECT_EQ(follower.switches[0], kA);
    EXPECT_TRUE(other.switches.empty());
    EXPECT_GT(node.recalcs, recalcs);  // members are still updated
    states.UnregisterSwitch(&follower);
    states.SetStateInternal(kGroup, kB, true, false);
    EXPECT_EQ(follower.switches.size(), 1u);
}

TEST_F(SndStateTest, AnUndeclaredGroupDoesNothing)
{
    CSwitchFollower follower;
    states.RegisterSwitch(&follower, 0x700);
    states.SetStateInternal(0x700, kA, false, false);
    EXPECT_EQ(states.GetState(0x700), 0u);
    EXPECT_TRUE(follower.switches.empty());
    EXPECT_EQ(states.AddStateGroupMember(0x700, &node), 20u);
    EXPECT_EQ(states.RemoveStateGroupMember(0x700, &node), 20u);
    EXPECT_EQ(states.RemoveStateGroupMember(kGroup, nullptr), SND_Success);  // not a member: 1
}

TEST_F(SndStateTest, TheMusicHandlerTakesPlainChangesUntilItCallsBack)
{
    SND::SoundEngine::AddExternalStateHandler(musicHandler);
    CSwitchFollower follower;
    states.RegisterSwitch(&follower, kGroup);
    states.SetStateInternal(kGroup, kB, false, false);
    ASSERT_EQ(gHandled.size(), 1u);
    EXPECT_EQ(gHandled[0].second, kB);
    EXPECT_EQ(states.GetState(kGroup), 0u);  // unchanged until the call back
    EXPECT_EQ(follower.switches.size(), 1u);  // switches heard at once
    // The last argument keeps the change from going to the handler again, which would never end,
    // and followers that heard kB the first time are not told twice.
    states.SetStateInternal(kGroup, kB, false, true);  // the handler's call back
    EXPECT_EQ(gHandled.size(), 1u);
    EXPECT_EQ(states.GetState(kGroup), kB);
    EXPECT_EQ(follower.switches.size(), 1u);
    states.SetStateInternal(kGroup, kA, true, false);  // skip transition: not handed over
    EXPECT_EQ(gHandled.size(), 1u);
    EXPECT_EQ(states.GetState(kGroup), kA);
}

TEST_F(SndStateTest, ARunningStateTransitionIsRetargeted)
{
    states.SetdefaultTransitionTime(kGroup, 30);
    states.SetStateInternal(kGroup, kB, false, false);
    // Pitch is 8 * 5 / 10 = 4 here, which is also A's pitch. A retargeted transition goes on from
    // that value and stays at 4; one restarted from 0 would be near 2 at tick 10, and one left
    // running would reach 8.
    tick(0, 5);  // pitch at 4 of 8
    states.SetStateInternal(kGroup, kA, false, false);
    EXPECT_EQ(transitions.Count(eSndTransitionCategory_State), 2u);  // volume and pitch, reused
    tick(6, 10);
    EXPECT_NEAR(pitch(), 4.0f, 1e-4f);  // 4 toward 4
    settle();
    EXPECT_FLOAT_EQ(pitch(), 4.0f);
}

TEST_F(SndStateTest, TriggersReachGlobalAndTheirObjectsListeners)
{
    CTriggerListener global, bound;
    states.RegisterTrigger(&global, nullptr);
    states.RegisterTrigger(&bound, object(1));
    // Without an object the trigger goes to both listeners. 8 is for object 1 and reaches bound
    // alone; 9 is for object 2, which neither listener is bound to.
    states.Trigger(7, nullptr);
    states.Trigger(8, object(1));
    states.Trigger(9, object(2));
    EXPECT_EQ(global.triggers, (std::vector<uint32_t>{7}));
    EXPECT_EQ(bound.triggers, (std::vector<uint32_t>{7, 8}));
    states.UnregisterTrigger(&bound);
    states.Trigger(10, nullptr);
    EXPECT_EQ(bound.triggers.size(), 2u);
}

struct CPrepared : CSndPreparationAware {
    SNDRESULT answer = SND_Success;
    std::vector<std::pair<uint32_t, bool>> calls;
    // Calls are recorded before the answer, so a refused one is listed too. Only a prepare can be
    // refused; undoing one succeeds.
    SNDRESULT ModifyActiveState(uint32_t value, bool prepare) override
    {
        calls.push_back({value, prepare});
        return prepare ? answer : SND_Success;
    }
};

TEST_F(SndStateTest, AFailedPreparationIsUndoneOnTheSubscribersBefore)
{
    CPrepared first, second;
    CSndStateMgr::PreparationStateItem* item = states.GetPreparationItem(kGroup, eSndGroupType_State);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(states.GetPreparationItem(kGroup, eSndGroupType_State), item);
    EXPECT_NE(states.GetPreparationItem(kGroup, eSndGroupType_Switch), item);
    item->subscribers.Add(&first);
    // The order matters: first has already prepared kB when second refuses it, so first gets three
    // calls, kA true, kB true and kB false.
    item->subscribers.Add(&second);
    EXPECT_EQ(states.PrepareGameSync(eSndGroupType_State, kGroup, kA, true), SND_Success);
    EXPECT_EQ(states.PrepareGameSync(eSndGroupType_State, kGroup, kA, true), SND_Success);  // not counted
    EXPECT_EQ(first.calls.size(), 1u);
    second.answer = SND_InsufficientMemory;
    EXPECT_EQ(states.PrepareGameSync(eSndGroupType_State, kGroup, kB, true), SND_InsufficientMemory);
    ASSERT_EQ(first.calls.size(), 3u);
    EXPECT_EQ(first.calls[2], std::make_pair(kB, false));
    EXPECT_EQ(item->values.Count(), 1u);  // kB removed again
    EXPECT_EQ(states.PrepareGameSync(eSndGroupType_State, kGroup, kB, false), SND_Success);  // absent: 1
    // One release is enough although kA was prepared twice, because the repeat was not counted.
    EXPECT_EQ(states.PrepareGameSync(eSndGroupType_State, kGroup, kA, false), SND_Success);
    EXPECT_EQ(item->values.Count(), 0u);
}

}  // namespace
