// Delayed actions of posted events over several frames: pauses and resumes
// by playing ID, the launch ticks and offsets they leave, and the end of the
// event once its delayed actions and its sounds are done.
#include "tests/sound/snd_event_fixture.h"

#include "sdk/os/os.h"

namespace {

using namespace sndtest;

const uint32_t kFirstID = 0x7400, kSecondID = 0x7500;
const uint32_t kCallbackFlags = SndCallback_EndOfEvent | SndCallback_Duration;

struct Told {
    uint32_t type;
    SndPlayingID playingID;
};
std::vector<Told> gTold;

void onTold(uint32_t type, void* info)
{
    gTold.push_back({type, static_cast<const SndCallbackInfo*>(info)->playingID});
}

class SndPendingPlayingTest : public SndEventTest {
protected:
    void SetUp() override
    {
        SndEventTest::SetUp();
        gTold.clear();
        for (uint32_t id : {kFirstID, kSecondID}) {
            CReportingSound* s = new CReportingSound(id, 100.0f);
            SND::SoundEngine::g_pIndex->tables[eSndIndex_AudioNodes].Add(s);
            owned.push_back(s);
        }
        action(1, 0x4011, kFirstID, 12);   // 384 samples: 4 buffers, offset 0
        action(2, 0x4011, kSecondID, 13);  // 416 samples: 4 buffers, offset 32
        action(3, 0x1010, kFirstID);
        action(4, 0x1010, kSecondID);
        event(0xE1, {1, 2});
        event(0xE2, {3, 4});
        registerObject(100);
    }
    void locked(void (CSndAudioMgr::*op)(SndPlayingID), SndPlayingID id)
    {
        OSLockMutex(&g_csMain);
        (mgr().*op)(id);
        OSUnlockMutex(&g_csMain);
    }
    size_t told(uint32_t type, SndPlayingID id)
    {
        size_t n = 0;
        for (const Told& t : gTold)
            n += t.type == type && t.playingID == id;
        return n;
    }
    // Posts the delayed event, optionally pauses its delayed plays twice
    // for pausedTicks (one resume is not enough), and answers how many
    // ticks after the post each play ran.
    std::vector<uint32_t> run(uint32_t pausedTicks, SndPlayingID* idOut)
    {
        gCalls.clear();
        uint32_t posted = tick();
        SndPlayingID id = post(0xE1, 100, kCallbackFlags, onTold);
        *idOut = id;
        EXPECT_EQ(mgr().GetPendingCount(), 2u);
        if (pausedTicks) {
            frames(1);
            locked(&CSndAudioMgr::PausePendingItems, id);
            locked(&CSndAudioMgr::PausePendingItems, id);
            EXPECT_EQ(mgr().GetPausedCount(), 2u);
            frames(pausedTicks / 2);
            locked(&CSndAudioMgr::ResumePausedPendingItems, id);
            EXPECT_EQ(mgr().GetPausedCount(), 2u);  // paused twice: still paused
            frames(pausedTicks - pausedTicks / 2);
            EXPECT_TRUE(callsOf(kPlay).empty());
            locked(&CSndAudioMgr::ResumePausedPendingItems, id);
            EXPECT_EQ(mgr().GetPausedCount(), 0u);
            EXPECT_EQ(mgr().GetPendingCount(), 2u);
        }
        frames(12);
        std::vector<uint32_t> late;
        auto plays = callsOf(kPlay);
        EXPECT_EQ(plays.size(), 2u);
        if (plays.size() == 2) {
            EXPECT_EQ(plays[0].node, kFirstID);
            EXPECT_EQ(plays[1].node, kSecondID);
            EXPECT_EQ(plays[0].frameOffset, 0u);
            EXPECT_EQ(plays[1].frameOffset, 32u);
            for (const Call& c : plays) {
                EXPECT_EQ(c.playingID, id);
                late.push_back(c.tick - posted);
            }
        }
        return late;
    }
};

TEST_F(SndPendingPlayingTest, APausedEventLaunchesLateByItsPauseAndEndsOnceItsSoundsStop)
{
    SndPlayingID plain = 0;
    std::vector<uint32_t> base = run(0, &plain);
    ASSERT_EQ(base.size(), 2u);
    EXPECT_EQ(base[0], base[1]);  // one launch tick, queued order kept
    // Both sounds hold the event: its end waits for their stop.
    EXPECT_EQ(told(SndCallback_Duration, plain), 2u);
    EXPECT_EQ(told(SndCallback_EndOfEvent, plain), 0u);
    EXPECT_TRUE(SND::SoundEngine::g_pPlayingMgr->IsActive(plain));
    post(0xE2);
    EXPECT_EQ(told(SndCallback_EndOfEvent, plain), 1u);
    EXPECT_EQ(SND::SoundEngine::g_pPlayingMgr->GetCount(), 0u);

    // The same event again, paused for 7 buffers along the way.
    for (uint32_t paused : {7u, 2u}) {
        SndPlayingID id = 0;
        std::vector<uint32_t> late = run(paused, &id);
        ASSERT_EQ(late.size(), 2u);
        EXPECT_NE(id, plain);
        EXPECT_EQ(late[0], base[0] + paused) << paused;
        EXPECT_EQ(late[1], base[1] + paused) << paused;
        EXPECT_EQ(told(SndCallback_EndOfEvent, id), 0u);
        post(0xE2);
        EXPECT_EQ(told(SndCallback_EndOfEvent, id), 1u);
        EXPECT_EQ(SND::SoundEngine::g_pPlayingMgr->GetCount(), 0u);
    }
    EXPECT_EQ(mgr().GetPendingCount() + mgr().GetPausedCount(), 0u);
}

// Delayed plays cleared while paused end the event at once, and only once;
// cleared while one has already played, the event waits for that sound.
TEST_F(SndPendingPlayingTest, ClearingPausedDelayedPlaysEndsTheEventOnce)
{
    gCalls.clear();
    SndPlayingID id = post(0xE1, 100, kCallbackFlags, onTold);
    locked(&CSndAudioMgr::PausePendingItems, id);
    frames(20);
    EXPECT_TRUE(callsOf(kPlay).empty());
    EXPECT_EQ(told(SndCallback_EndOfEvent, id), 0u);
    locked(&CSndAudioMgr::ClearPendingItems, id);
    EXPECT_EQ(mgr().GetPausedCount(), 0u);
    EXPECT_EQ(told(SndCallback_EndOfEvent, id), 1u);
    EXPECT_FALSE(SND::SoundEngine::g_pPlayingMgr->IsActive(id));
    frames(5);
    EXPECT_TRUE(callsOf(kPlay).empty());
    EXPECT_EQ(told(SndCallback_EndOfEvent, id), 1u);

    // A stop of one sound's element drops its delayed play only; the other
    // plays and holds the event until it is stopped.
    SndPlayingID next = post(0xE1, 100, kCallbackFlags, onTold);
    OSLockMutex(&g_csMain);
    mgr().StopPendingAction(kSecondID, nullptr);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(mgr().GetPendingCount(), 1u);
    frames(10);
    ASSERT_EQ(callsOf(kPlay).size(), 1u);
    EXPECT_EQ(callsOf(kPlay)[0].node, kFirstID);
    EXPECT_EQ(told(SndCallback_EndOfEvent, next), 0u);
    post(0xE2);
    EXPECT_EQ(told(SndCallback_EndOfEvent, next), 1u);
    EXPECT_EQ(SND::SoundEngine::g_pPlayingMgr->GetCount(), 0u);
}

}  // namespace
