// Continuous plays and un-ducks: the container's state reaching the node it
// plays, breaks of delayed continuous plays, and un-ducks that stops and
// pauses of everything leave to run.
#include "sound/objects/snd_lengine.h"
#include "sound/snd_action_continue.h"
#include "tests/sound/snd_event_fixture.h"

#include "sdk/os/os.h"

namespace {

using namespace sndtest;

const uint32_t kTargetID = 0x6400, kContainerID = 0x6500, kOtherID = 0x6600, kDuckBusID = 0x6700;

// Keeps what the last play asked.
class CPlayRecorder : public CTestNode {
public:
    using CTestNode::CTestNode;
    SNDRESULT Play(SndPBIParams& p) override
    {
        last = p;
        history = p.history ? *p.history : SndPlayHistory();
        return CTestNode::Play(p);
    }
    SndPBIParams last = {};
    SndPlayHistory history = {};
};

class SndContinueTest : public SndEventTest {
protected:
    CPlayRecorder* recorder(uint32_t id)
    {
        CPlayRecorder* n = new CPlayRecorder(id);
        SND::SoundEngine::g_pIndex->tables[eSndIndex_AudioNodes].Add(n);
        owned.push_back(n);
        return n;
    }
    CSndActionPlayAndContinue* continuous(uint32_t id, uint32_t target, int32_t samples = 0)
    {
        CSndActionPlayAndContinue* a = CSndActionPlayAndContinue::Create(0x5011, id);
        a->SetElementID(target);
        a->Delay(samples, 0, 0);
        owned.push_back(a);
        return a;
    }
    SNDRESULT executeNow(CSndAction* a)
    {
        OSLockMutex(&g_csMain);
        SndPendingAction instance(nullptr);
        instance.pAction = a;
        SNDRESULT result = a->Execute(&instance);
        OSUnlockMutex(&g_csMain);
        return result;
    }
};

TEST_F(SndContinueTest, AContinuousPlayBringsItsContainersStateToTheNodeItPlays)
{
    CPlayRecorder* target = recorder(kTargetID);
    CTestNode* container = node(kContainerID);
    CSndActionPlayAndContinue* a = continuous(0x501, kTargetID, 96 * 2);
    EXPECT_EQ(CSndAction::GetAndAddRef(0x501), a);  // indexed like every action
    a->Release();
    int32_t containerRefs = container->refCount;
    a->SetInstigator(container);
    EXPECT_EQ(container->refCount, containerRefs + 1);
    SndPlayHistory history = {};
    history.depth = 2;
    history.positions[0] = 3;
    history.positions[1] = 1;
    history.continuousMask = 0x1;
    a->SetHistory(history);
    a->SetInitialPlaybackState(2);
    a->SetFirstPlay(false);
    SndPlayHistory copy;
    a->GetHistArray(copy);
    EXPECT_EQ(copy.depth, 2u);
    registerObject(100);
    const uint32_t playEvents = CSndLEngine::m_ulPlayEventID;
    enqueue(a, nullptr, 77);
    frames(3);
    ASSERT_EQ(callsOf(kPlay).size(), 1u);
    EXPECT_EQ(target->last.playKind, uint32_t(eSndPlayKind_Continuous));
    EXPECT_EQ(target->last.instigator, container);
    EXPECT_EQ(target->last.playingID, 77u);
    EXPECT_EQ(target->last.initialState, 2u);
    EXPECT_FALSE(target->last.firstPlay);
    EXPECT_EQ(target->history.depth, 2u);
    EXPECT_EQ(target->history.positions[0], 3u);
    EXPECT_EQ(target->history.positions[1], 1u);
    EXPECT_EQ(target->history.continuousMask, 0x1u);
    // One play event for the delayed launch, one of the continuous play's own.
    EXPECT_EQ(CSndLEngine::m_ulPlayEventID, playEvents + 2);
    // The instigator's reference goes with the action.
    a->SetInstigator(nullptr);
    EXPECT_EQ(container->refCount, containerRefs);
    // A plain play has no history.
    CSndAction* plain = action(0x502, 0x4011, kTargetID);
    static_cast<CSndActionPlay*>(plain)->GetHistArray(copy);
    EXPECT_EQ(copy.depth, 0u);
    // A missing target: 15, no play.
    EXPECT_EQ(executeNow(continuous(0x503, 0x7777)), SND_IDNotFound);
    EXPECT_EQ(callsOf(kPlay).size(), 1u);
}

TEST_F(SndContinueTest, ABreakRemovesDelayedContinuousPlaysPendingOrPausedBelowItsTarget)
{
    node(kContainerID);
    node(kTargetID, kContainerID);
    node(kOtherID);
    CSndAction* plainPlay = action(0x510, 0x4011, kTargetID);
    plainPlay->Delay(96 * 50, 0, 0);
    enqueue(continuous(0x511, kTargetID, 96 * 50));  // pending
    enqueue(continuous(0x512, kOtherID, 96 * 50));   // another tree: stays
    CSndActionPlayAndContinue* paused = continuous(0x513, kTargetID, 96 * 50);
    enqueue(paused);
    enqueue(plainPlay);
    // Pause the later two (a pause of the continuous play's and the plain
    // play's target pauses every delayed instance aimed at it).
    enqueue(action(0x514, 0x2010, kTargetID));
    ASSERT_EQ(mgr().GetPausedCount(), 3u);
    ASSERT_EQ(mgr().GetPendingCount(), 1u);
    OSLockMutex(&g_csMain);
    mgr().BreakPendingAction(kContainerID, nullptr);
    OSUnlockMutex(&g_csMain);
    // The paused continuous plays go, the paused plain play stays paused.
    EXPECT_EQ(mgr().GetPausedCount(), 1u);
    EXPECT_EQ(mgr().GetPendingCount(), 1u);
    frames(60);
    auto plays = callsOf(kPlay);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].node, kOtherID);
}

TEST_F(SndContinueTest, ADelayedUnduckOutlivesStopsAndPausesOfEverything)
{
    node(kDuckBusID);
    CSndActionDuck* duck = CSndActionDuck::Create(0x50100, 0);
    ASSERT_NE(duck, nullptr);
    owned.push_back(duck);
    EXPECT_EQ(CSndAction::GetAndAddRef(0), nullptr);  // ID 0 is never indexed
    duck->SetElementID(kDuckBusID);
    duck->Delay(96 * 4, 0, 0);
    enqueue(duck);
    OSLockMutex(&g_csMain);
    mgr().StopPendingAction(0, nullptr);
    mgr().PausePendingAction(0, nullptr, true);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(mgr().GetPendingCount(), 1u);
    frames(3);
    EXPECT_TRUE(callsOf(kDuck).empty());
    frames(2);
    auto ducks = callsOf(kDuck);
    ASSERT_EQ(ducks.size(), 1u);
    EXPECT_EQ(ducks[0].node, kDuckBusID);
    // A bus that is gone: nothing, and still 1.
    CSndActionDuck* orphan = CSndActionDuck::Create(0x50100, 0x520);
    owned.push_back(orphan);
    orphan->SetElementID(0x7777);
    EXPECT_EQ(executeNow(orphan), SND_Success);
    EXPECT_EQ(callsOf(kDuck).size(), 1u);
}

// The run's fade that a delayed continuous play holds decides how the next
// item starts by where the fade ends: a pause fade turned into a resume
// before it ended starts the item playing, a resume turned into a pause
// starts it paused; a stop ends the run.
TEST_F(SndContinueTest, TheNextItemStartsAsTheRunsFadeEndsNotAsItBegan)
{
    struct CNoUser : ITransitionable {
        void TransUpdateValue(TransitionTargets, float, bool) override {}
    };
    struct Case {
        bool playStop;
        TransitionTargets begins;
        bool fadingOut;
        TransitionTargets ends;  // retargeted to this when not 0
        uint32_t initialState;
    } cases[] = {
        {false, eTransTarget_Pause, true, 0, 1},
        {false, eTransTarget_Pause, true, eTransTarget_Resume, 0},
        {false, eTransTarget_Resume, false, 0, 0},
        {false, eTransTarget_Resume, false, eTransTarget_Pause, 1},
        {true, eTransTarget_Stop, true, 0, 2},
        {true, eTransTarget_Stop, true, eTransTarget_Play, 0},
        {true, eTransTarget_Play, false, eTransTarget_Stop, 2},
    };
    CPlayRecorder* target = recorder(kTargetID);
    CSndTransitionManager* manager = SND::SoundEngine::g_pTransitionManager;
    uint32_t id = 0x520;
    for (const Case& c : cases) {
        CNoUser other;
        CSndActionPlayAndContinue* a = continuous(++id, kTargetID, 96 * 20);
        OSLockMutex(&g_csMain);
        const bool out = c.begins == eTransTarget_Pause || c.begins == eTransTarget_Stop;
        TransitionParameters p = {&other, c.begins, out ? 0.0f : -96.3f, out ? -96.3f : 0.0f, 30, 4, true, true};
        CSndTransition* fade = manager->AddTransitionToList(p, true, eSndTransitionCategory_Other);
        ASSERT_NE(fade, nullptr);
        if (c.playStop)
            ASSERT_EQ(a->SetPlayStopTransition(fade, c.fadingOut), SND_Success);
        else
            ASSERT_EQ(a->SetPauseResumeTransition(fade, c.fadingOut), SND_Success);
        if (c.ends)
            manager->ChangeParameter(fade, c.ends, out ? 0.0f : -96.3f, 0, 4, SndValueMeaning_Default);
        OSUnlockMutex(&g_csMain);
        const size_t plays = callsOf(kPlay).size();
        enqueue(a);
        frames(25);
        ASSERT_EQ(callsOf(kPlay).size(), plays + 1) << id;
        EXPECT_EQ(target->last.initialState, c.initialState) << id;
        // The fade has ended and gone with its users.
        EXPECT_EQ(manager->Count(eSndTransitionCategory_Other), 0u) << id;
    }
}

}  // namespace
