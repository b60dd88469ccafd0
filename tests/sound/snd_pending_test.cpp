// Delayed action instances: launch ticks and frame offsets, order, pause
// counts, resumes that keep the remaining delay, and the selections of
// stop, pause and resume by element, object, playing ID and action.
#include "tests/sound/snd_event_fixture.h"

#include "sdk/os/os.h"
#include "sound/snd_action_continue.h"

namespace {

using namespace sndtest;

// The IDs lie 0x100 apart because tests number further sounds upward from kSoundID; forty of them
// end at 0x6027, still below kParentID.
const uint32_t kSoundID = 0x6000, kParentID = 0x6100, kBusID = 0x6200;

// A play action of target delayed by samples (set directly, not from ms).
CSndAction* delayedPlay(SndEventTest& t, std::vector<CSndIndexable*>& owned, uint32_t id, uint32_t target,
                        int32_t samples)
{
    CSndAction* a = CSndAction::Create(0x4011, id);
    a->SetElementID(target);
    // The delay is in samples, and 96 samples make one 3 ms audio frame, so 960 here means ten
    // ticks.
    a->Delay(samples, 0, 0);
    owned.push_back(a);
    return a;
}

// The delay is split by the 96-sample frame: the quotient is the number of ticks to wait and the
// remainder the offset inside that tick's buffer. 800 = 8 * 96 + 32 starts eight ticks late at
// sample 32; 95 still belongs to the current tick, while 96 moves to the next one at offset 0.
TEST_F(SndEventTest, DelaysBecomeALaunchTickAndAnOffsetInsideTheBuffer)
{
    node(kSoundID);
    struct Case {
        int32_t samples;
        uint32_t ticksLate;
        uint32_t offset;
    } cases[] = {{0, 0, 0}, {95, 0, 95}, {96, 1, 0}, {100, 1, 4}, {480, 5, 0}, {800, 8, 32}};
    uint32_t id = 0x10;
    for (const Case& c : cases) {
        gCalls.clear();
        CSndAction* a = delayedPlay(*this, owned, ++id, kSoundID, c.samples);
        // Read before the enqueue, so that the difference below counts from the moment of
        // queueing.
        uint32_t start = tick();
        enqueue(a);
        // Ten frames outlast the longest delay, eight ticks, so no instance is left over for the
        // next case or the final count.
        frames(10);
        auto plays = callsOf(kPlay);
        ASSERT_EQ(plays.size(), 1u) << c.samples;
        EXPECT_EQ(plays[0].tick - start, c.ticksLate) << c.samples;
        EXPECT_EQ(plays[0].frameOffset, c.offset) << c.samples;
    }
    EXPECT_EQ(mgr().GetPendingCount(), 0u);
}

TEST_F(SndEventTest, InstancesOfOneTickRunInTheOrderTheyWereQueued)
{
    for (uint32_t i = 0; i < 40; ++i) {  // more than the preallocated nodes
        node(kSoundID + i);
        // Even entries wait three ticks and odd ones two, so an instance queued later can overtake
        // an earlier one while twenty share each tick.
        enqueue(delayedPlay(*this, owned, 0x100 + i, kSoundID + i, 96 * int32_t(3 - i % 2)));
    }
    EXPECT_EQ(mgr().GetPendingCount(), 40u);
    frames(5);
    auto plays = callsOf(kPlay);
    ASSERT_EQ(plays.size(), 40u);
    // Inside one tick the queueing order holds. For k = 3, play 3 is sound 7 and play 23 is sound
    // 6.
    for (uint32_t k = 0; k < 20; ++k) {
        EXPECT_EQ(plays[k].node, kSoundID + 2 * k + 1);  // two ticks: the odd ones first
        EXPECT_EQ(plays[20 + k].node, kSoundID + 2 * k);
    }
}

// A pause on an instance that is already paused raises its count, and a plain resume takes one
// off. A master resume drops the whole count at once.
TEST_F(SndEventTest, TwoPausesNeedTwoResumesOrOneMasterResume)
{
    node(kSoundID);
    Body masterBlock;
    // The first word, 1, makes the resume a master one; the fifth is the number of exceptions,
    // here none.
    transition(masterBlock).u32(1).u32(0).u32(0).u32(0).u32(0);
    CSndAction* play = delayedPlay(*this, owned, 0x10, kSoundID, 96 * 10);
    CSndAction* pause = action(0x11, 0x2010, kSoundID);
    CSndAction* resume = action(0x12, 0x3010, kSoundID);
    CSndAction* master = action(actionBody(0x13, 0x3010, kSoundID, 0, 0, 0, masterBlock));
    enqueue(play);
    frames(2);
    enqueue(pause);
    enqueue(pause);
    // This counts parked instances, not the pauses on them, so it is 1 after two pauses.
    EXPECT_EQ(mgr().GetPausedCount(), 1u);
    enqueue(resume);
    // Two of the ten ticks had passed before the pause. Twenty frames exceed the eight that
    // remain, so the missing play shows that a pause is still held.
    frames(20);
    EXPECT_EQ(mgr().GetPausedCount(), 1u);
    EXPECT_TRUE(callsOf(kPlay).empty());
    enqueue(master);
    EXPECT_EQ(mgr().GetPausedCount(), 0u);
    frames(20);
    EXPECT_EQ(callsOf(kPlay).size(), 1u);
}

// A paused instance keeps its remaining delay, not its launch tick. Paused at tick 4 with 6 ticks
// left and resumed at tick 11, the play launches at 17, which is 10 + k.
TEST_F(SndEventTest, AnInstanceResumedKTicksLaterLaunchesKTicksLate)
{
    node(kSoundID);
    const uint32_t k = 7;
    CSndAction* play = delayedPlay(*this, owned, 0x10, kSoundID, 96 * 10);
    CSndAction* pause = action(0x11, 0x2010, kSoundID);
    CSndAction* resume = action(0x12, 0x3010, kSoundID);
    uint32_t start = tick();
    enqueue(play);
    frames(4);
    enqueue(pause);
    frames(k);
    enqueue(resume);
    frames(20);
    auto plays = callsOf(kPlay);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].tick - start, 10 + k);
}

// A resume can itself be delayed, and then it waits in the pending list like a play. The first
// word of the pause's block decides whether such a resume is parked by the pause or left to fire.
TEST_F(SndEventTest, APauseWithoutPendingResumesLetsADelayedResumeFire)
{
    node(kSoundID);
    Body noResumes;
    transition(noResumes).u32(0).u32(0).u32(0).u32(0).u32(0);
    CSndAction* resume = action(actionBody(0x12, 0x3010, kSoundID, 9));  // 9 ms: 3 ticks
    CSndAction* pause = action(actionBody(0x11, 0x2010, kSoundID, 0, 0, 0, noResumes));
    enqueue(resume);
    enqueue(pause);
    // The pause has no delay and ran inside enqueue; the one instance counted is the resume it
    // passed over.
    EXPECT_EQ(mgr().GetPendingCount(), 1u);
    frames(5);
    auto resumes = callsOf(eSndActionParam_Resume);
    EXPECT_EQ(resumes.size(), 1u);
    // With pending resumes included, the delayed resume is paused too.
    gCalls.clear();
    CSndAction* pauseAll = action(0x13, 0x2010, kSoundID);
    enqueue(resume);
    enqueue(pauseAll);
    frames(5);
    EXPECT_TRUE(callsOf(eSndActionParam_Resume).empty());
    // The resume is parked, not dropped, which is why it is counted here and made no call above.
    EXPECT_EQ(mgr().GetPausedCount(), 1u);
}

// A pending play matches a stop when the stopped element is its target's parent or the bus its
// target is routed to. Scope 0x10 ignores the object for these matches, while 0x11 also requires
// the object the event was posted on.
TEST_F(SndEventTest, StoppingAnElementDropsTheDelayedPlaysBelowItAndThroughItsBus)
{
    node(kParentID);
    node(kBusID);
    node(kSoundID, kParentID);        // a child
    node(kSoundID + 1, 0, kBusID);    // routed to the bus
    node(kSoundID + 2);               // unrelated
    registerObject(100);
    registerObject(200);
    // These references are the test's own, taken to queue instances on the objects, and are given
    // back at the end.
    CSndRegisteredObj* a = SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(100);
    CSndRegisteredObj* b = SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(200);
    enqueue(delayedPlay(*this, owned, 0x10, kSoundID, 960), a);
    enqueue(delayedPlay(*this, owned, 0x11, kSoundID, 960), b);
    enqueue(delayedPlay(*this, owned, 0x12, kSoundID + 1, 960), b);
    enqueue(delayedPlay(*this, owned, 0x13, kSoundID + 2, 960), b);
    // A stop of one element for one object, posted on object 100: scope
    // 0x10 removes the children's delayed plays for every object.
    action(0x20, 0x1010, kParentID);
    event(0xE1, {0x20});
    post(0xE1, 100);
    EXPECT_EQ(mgr().GetPendingCount(), 2u);
    action(0x21, 0x1011, kBusID);
    event(0xE2, {0x21});
    post(0xE2, 100);  // object 100 has nothing routed to the bus
    EXPECT_EQ(mgr().GetPendingCount(), 2u);
    post(0xE2, 200);
    EXPECT_EQ(mgr().GetPendingCount(), 1u);
    // The delays are ten ticks, so after twelve frames a play that was not dropped must have
    // launched.
    frames(12);
    auto plays = callsOf(kPlay);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].node, kSoundID + 2);
    a->Release();
    b->Release();
}

TEST_F(SndEventTest, AllExceptScopesSpareTheDelayedPlaysBelowAnException)
{
    node(kParentID);
    node(kBusID);
    node(kSoundID, kParentID);      // below the exception
    node(kSoundID + 1, 0, kBusID);  // routed to a bus that is an exception
    node(kSoundID + 2);             // not excepted
    for (uint32_t i = 0; i < 3; ++i)
        enqueue(delayedPlay(*this, owned, 0x10 + i, kSoundID + i, 960));
    Body block;
    // Four zero words, then the number of exceptions and their IDs. The count must agree with the
    // IDs that follow.
    transition(block).u32(0).u32(0).u32(0).u32(0).u32(2).u32(kParentID).u32(kBusID);
    enqueue(action(actionBody(0x20, 0x2040, 0, 0, 0, 0, block)));  // pause all except
    // Only the third sound is outside both exceptions, so it alone moves to the paused list.
    EXPECT_EQ(mgr().GetPausedCount(), 1u);
    EXPECT_EQ(mgr().GetPendingCount(), 2u);
    // The stop also reaches the paused list: the parked play goes, and the two excepted ones stay
    // pending.
    enqueue(action(actionBody(0x21, 0x1040, 0, 0, 0, 0, block)));  // stop all except
    EXPECT_EQ(mgr().GetPausedCount(), 0u);
    frames(12);
    auto plays = callsOf(kPlay);
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].node, kSoundID);
    EXPECT_EQ(plays[1].node, kSoundID + 1);
}

// A search for an ancestor that is not in the loop would never meet an end of the chain, so the
// walk has to stop by itself. Ancestors inside the loop must still be found.
TEST_F(SndEventTest, AParentLoopInTheHierarchyEndsTheWalk)
{
    node(kSoundID, kParentID);
    node(kParentID, kSoundID);  // each the other's parent
    enqueue(delayedPlay(*this, owned, 0x10, kSoundID, 960));
    // The manager is called directly here, not through the queue, so the test holds the main lock
    // around the calls.
    OSLockMutex(&g_csMain);
    EXPECT_FALSE(CSndAudioMgr::IsElementOf(kBusID, kSoundID));
    EXPECT_TRUE(CSndAudioMgr::IsElementOf(kParentID, kSoundID));
    // The stop makes the same walk from the pending play's target and must come back without
    // removing it.
    mgr().StopPendingAction(kBusID, nullptr);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(mgr().GetPendingCount(), 1u);
}

TEST_F(SndEventTest, AGlobalStopAllFlushesEveryDelayedInstance)
{
    node(kSoundID);
    enqueue(delayedPlay(*this, owned, 0x10, kSoundID, 960));
    enqueue(action(0x11, 0x2010, kSoundID, 0));
    EXPECT_EQ(mgr().GetPausedCount(), 1u);
    // Queued after the pause, so one instance is parked and one pending when the stop comes; both
    // lists have to be emptied.
    enqueue(delayedPlay(*this, owned, 0x12, kSoundID, 960));
    SND::SoundEngine::StopAll();
    frames(1);
    EXPECT_EQ(mgr().GetPendingCount(), 0u);
    EXPECT_EQ(mgr().GetPausedCount(), 0u);
}

// Actions are selected by their ID and reach every instance made from them; playing ID 0 covers
// the three instances here, since they were all queued with it.
TEST_F(SndEventTest, SelectionsByPlayingIDAndActionID)
{
    node(kSoundID);
    CSndAction* p1 = delayedPlay(*this, owned, 0x10, kSoundID, 960);
    CSndAction* p2 = delayedPlay(*this, owned, 0x11, kSoundID, 960);
    OSLockMutex(&g_csMain);
    // Builds an instance without a game object, so that the playing ID can be set by hand.
    auto queue = [&](CSndAction* a, SndPlayingID id) {
        SndPendingAction* i = SndPendingAction::Create(nullptr);
        i->pAction = a;
        i->PlayingID = id;
        mgr().EnqueueOrExecuteAction(i);
    };
    queue(p1, 0);
    queue(p1, 0);
    queue(p2, 0);
    // Both instances of action 0x10 are parked; the one of 0x11 stays pending.
    mgr().PauseAction(0x10);
    EXPECT_EQ(mgr().GetPausedCount(), 2u);
    mgr().ResumeAction(0x10);
    EXPECT_EQ(mgr().GetPendingCount(), 3u);
    mgr().StopAction(0x11);
    EXPECT_EQ(mgr().GetPendingCount(), 2u);
    mgr().PausePendingItems(0);
    mgr().ResumePausedPendingItems(0);
    EXPECT_EQ(mgr().GetPendingCount(), 2u);
    mgr().ClearPendingItems(0);
    EXPECT_EQ(mgr().GetPendingCount(), 0u);
    OSUnlockMutex(&g_csMain);
}

// A delayed continuous play of a paused run is parked with the run's pause
// count; the pauses move to the parked instance, so once enough resumes
// have come the next item starts playing, not paused again.
TEST_F(SndEventTest, AParkedContinuousPlayTakesOverTheRunsPauses)
{
    node(kSoundID);
    CSndActionPlayAndContinue* next = CSndActionPlayAndContinue::Create(0x5011, 0x40);
    next->SetElementID(kSoundID);
    next->Delay(96 * 10, 0, 0);
    // Stands for a run that was paused twice before its next item was queued.
    next->SetPauseCount(2);
    owned.push_back(next);
    OSLockMutex(&g_csMain);
    SndPendingAction* instance = SndPendingAction::Create(nullptr);
    instance->pAction = next;
    mgr().EnqueueOrExecuteAction(instance);
    // The instance pointer is still good: its delay is ten ticks and no frame runs in this test,
    // so it cannot launch.
    mgr().PausePending(instance);
    EXPECT_EQ(mgr().GetPausedCount(), 1u);
    EXPECT_EQ(next->PauseCount(), 0u);
    // The run paused once more while the instance is parked: one more resume.
    next->SetPauseCount(1);
    // Parking it again adds the action's count to the one held, 2 + 1 = 3, and zeroes the action's
    // own.
    mgr().PausePending(instance);
    EXPECT_EQ(next->PauseCount(), 0u);
    // Two resumes bring the count from 3 to 1, so the instance stays parked; the third one below
    // frees it.
    for (int resume = 0; resume < 2; ++resume) {
        mgr().ResumePausedPendingAction(kSoundID, nullptr, false);
        EXPECT_EQ(mgr().GetPausedCount(), 1u) << resume;
    }
    mgr().ResumePausedPendingAction(kSoundID, nullptr, false);
    EXPECT_EQ(mgr().GetPausedCount(), 0u);
    // Freed, it goes back to the pending list to wait out its delay, and the action brings no
    // pause along.
    EXPECT_EQ(mgr().GetPendingCount(), 1u);
    EXPECT_EQ(next->PauseCount(), 0u);
    OSUnlockMutex(&g_csMain);
}

}  // namespace
