// Animation signals and syncing over many frames: signals of a looping
// animation at its first, middle and last frames whatever the frame step,
// signals across an animation change with a blend, a held last frame, and
// a synced pair whose animation is changed, ended, re-started and whose
// partner goes away mid-play.
#include "tests/game/actors/character_anim_fixture.h"

namespace charsignalflow {

using namespace charanimfix;

class CharacterSignalFlow : public CharacterFlowTest {
protected:
    // Advances the character by `frames` frames at 30 a second, in steps
    // of `step` frames (the last one shorter).
    static void run(CCharacter* c, float frames, float step)
    {
        for (float done = 0.0f; done < frames; done += step)
            c->advanceAnimation((done + step <= frames ? step : frames - done) / 30.0f);
    }
    static std::vector<int> values(const CAnimTestCharacter* c)
    {
        std::vector<int> v;
        for (const SSeenSignal& s : c->seen)
            v.push_back(s.value);
        return v;
    }
    static const CBlendChannel& channel0(CCharacter* c) { return c->getModelInstance()->channels[0]; }
};

// Three and a third passes of the 30-frame loop: each pass signals its
// first, middle and last frames once, at those frames, whether the frame
// step is one frame or jumps over whole passes.
TEST_F(CharacterSignalFlow, ALoopSignalsEachFrameOncePerPassWhateverTheStep)
{
    const std::vector<int> expected = {kBeatStart, kBeatMiddle, kBeatLast, kBeatStart, kBeatMiddle, kBeatLast,
                                       kBeatStart, kBeatMiddle, kBeatLast, kBeatStart};
    for (float step : {1.0f, 7.0f, 15.0f, 29.0f, 45.0f, 70.0f}) {
        CAnimTestCharacter* c = make("looper");
        c->setAnimation(kBeats, 0.0f, 0.0f, 0);
        run(c, 100.0f, step);
        EXPECT_EQ(expected, values(c)) << "step " << step;
        for (const SSeenSignal& s : c->seen) {
            const float at = s.value == kBeatStart ? 0.0f : s.value == kBeatMiddle ? 15.0f : 30.0f;
            EXPECT_NEAR(at, s.frame, 1e-3f) << "step " << step << " signal " << s.value;
            EXPECT_EQ(kBeats, s.animation);
        }
        EXPECT_NEAR(10.0f, channel0(c).frame, 1e-2f) << "step " << step;
    }
}

// A change of animation mid-play: the animation blended out signals no
// more; the new one signals from its start frame on; a held last frame
// signals once however long it is held; a restart signals its first frame
// again.
TEST_F(CharacterSignalFlow, AnAnimationChangedMidPlaySignalsOnlyWhatTheNewOnePasses)
{
    CAnimTestCharacter* c = make("dancer");
    c->setAnimation(kBeats, 0.0f, 0.0f, 0);
    run(c, 10.0f, 1.0f);
    ASSERT_EQ(std::vector<int>({kBeatStart}), values(c));

    // Blend into the held animation over its own tween: the beats' middle
    // and last frames pass in the blend without a signal.
    c->setAnimation(kOnce, 0.0f, -1.0f, 0);
    ASSERT_GT(channel0(c).tweenRemaining, 0.0f);
    run(c, 40.0f, 2.0f);
    EXPECT_EQ(std::vector<int>({kBeatStart, kBeatLast}), values(c));
    EXPECT_EQ(kOnce, c->seen.back().animation);
    run(c, 90.0f, 5.0f);
    EXPECT_EQ(2u, c->seen.size()) << "a held last frame signals once";
    EXPECT_NEAR(30.0f, channel0(c).frame, 1e-3f);

    // Back to the beats past their middle: only the last frame and the next
    // pass's first follow.
    c->seen.clear();
    c->setAnimation(kBeats, 16.0f, -1.0f, 0);
    run(c, 20.0f, 3.0f);
    EXPECT_EQ(std::vector<int>({kBeatLast, kBeatStart}), values(c));
    // Restarted from its first frame mid-pass, the first frame signals again.
    c->seen.clear();
    c->setAnimation(kBeats, 0.0f, 0.0f, 0);
    run(c, 1.0f, 1.0f);
    EXPECT_EQ(std::vector<int>({kBeatStart}), values(c));
}

// A synced pair over many frames: the slave stands at its master's frame
// every frame through the master's loops and a change of the master's
// animation; ended, the slave plays on from there by itself and signals
// its own frames; re-started on another animation, then the master goes
// away mid-play and the slave is its own again.
TEST_F(CharacterSignalFlow, ASyncRunsThroughLoopsEndsRestartsAndSurvivesItsMaster)
{
    CAnimTestCharacter* master = make("Leader", 50);
    CAnimTestCharacter* slave = make("Follower", 5);
    ASSERT_TRUE(CCharacter::startSyncingAnimation(master, slave, "beats", error)) << (const char*)error;
    for (int i = 0; i < 75; ++i) {
        master->advanceAnimation(1.0f / 30.0f);
        slave->advanceAnimation(1.0f / 30.0f);
        ASSERT_FLOAT_EQ(channel0(master).frame, channel0(slave).frame) << "frame " << i;
    }
    // The master's tween ran out within the first frames; it has looped
    // twice and signalled each pass.
    EXPECT_EQ(std::vector<int>({kBeatStart, kBeatMiddle, kBeatLast, kBeatStart, kBeatMiddle, kBeatLast, kBeatStart,
                                kBeatMiddle}),
              values(master));
    EXPECT_EQ(kBeats, channel0(slave).animation);

    // The master changes animation: the slave keeps its own, at the
    // master's frame.
    master->setAnimation(kPose20, 0.0f, 0.0f, 0);
    run(master, 12.0f, 1.0f);
    EXPECT_EQ(kBeats, channel0(slave).animation);
    EXPECT_FLOAT_EQ(channel0(master).frame, channel0(slave).frame);

    // Ended from the master's side: the slave goes on from its frame.
    CCharacter::stopSyncingAnimation(master, slave);
    slave->seen.clear();
    const float from = channel0(slave).frame;
    run(slave, 6.0f, 1.0f);
    EXPECT_NEAR(from + 6.0f, channel0(slave).frame, 1e-3f);
    EXPECT_EQ(std::vector<int>({kBeatMiddle}), values(slave)) << "12 + 6 frames passes the middle";
    run(master, 5.0f, 1.0f);
    EXPECT_NEAR(from + 6.0f, channel0(slave).frame, 1e-3f) << "the master no longer moves the slave";

    // Re-started on another animation, the slave is carried again.
    ASSERT_TRUE(CCharacter::startSyncingAnimation(master, slave, "walk", error)) << (const char*)error;
    EXPECT_EQ(51, asActorBase(slave)->processPriority);
    run(master, 20.0f, 1.0f);
    EXPECT_EQ(kWalk, channel0(slave).animation);
    EXPECT_FLOAT_EQ(channel0(master).frame, channel0(slave).frame);

    // The master goes away mid-play: the slave is free and moves on.
    drop(master);
    EXPECT_EQ(nullptr, slave->getSyncMaster());
    EXPECT_EQ(5, asActorBase(slave)->processPriority);
    EXPECT_EQ(0, slave->physicsMode);
    const float left = channel0(slave).frame;
    run(slave, 10.0f, 1.0f);
    EXPECT_NEAR(left + 10.0f, channel0(slave).frame, 1e-3f);
}

// A character that follows never advances its own animation, so a sync
// that would make a follower lead (or a character lead itself) would leave
// the pair frozen for good: such a sync is refused and changes nothing.
TEST_F(CharacterSignalFlow, ASyncThatWouldLeaveItsSlaveFrozenIsRefused)
{
    CAnimTestCharacter* a = make("A", 10);
    CAnimTestCharacter* b = make("B", 20);
    CAnimTestCharacter* c = make("C", 30);
    EXPECT_FALSE(CCharacter::startSyncingAnimation(a, a, "beats", error));
    EXPECT_STREQ("Syncing error - 'A' can't sync with itself", error);
    EXPECT_EQ(nullptr, a->getSyncMaster());
    EXPECT_EQ(nullptr, a->getSyncSlave());
    EXPECT_EQ(10, asActorBase(a)->processPriority);

    ASSERT_TRUE(CCharacter::startSyncingAnimation(a, b, "beats", error)) << (const char*)error;
    const struct {
        CAnimTestCharacter* master;
        CAnimTestCharacter* slave;
        const char* error;
    } refused[] = {
        {b, a, "'B' can't start new sync - already involved in syncing with someone else"},  // the roles swapped
        {b, c, "'B' can't start new sync - already involved in syncing with someone else"},  // a slave leading
        {c, a, "'A' can't start new sync - already involved in syncing with someone else"},  // a master following
    };
    for (const auto& r : refused) {
        error = "";
        EXPECT_FALSE(CCharacter::startSyncingAnimation(r.master, r.slave, "pose10", error)) << r.error;
        EXPECT_STREQ(r.error, error);
        EXPECT_EQ(b, a->getSyncSlave());
        EXPECT_EQ(a, b->getSyncMaster());
        EXPECT_EQ(nullptr, a->getSyncMaster());
        EXPECT_EQ(nullptr, b->getSyncSlave());
        EXPECT_EQ(nullptr, c->getSyncMaster());
        EXPECT_EQ(nullptr, c->getSyncSlave());
        EXPECT_EQ(kBeats, channel0(a).animation);
        EXPECT_EQ(kBeats, channel0(b).animation);
        EXPECT_EQ(11, asActorBase(b)->processPriority);
        EXPECT_EQ(30, asActorBase(c)->processPriority);
    }
    // The pair plays on, the slave carried by its master.
    run(a, 20.0f, 1.0f);
    EXPECT_GT(channel0(b).frame, 10.0f);
    EXPECT_FLOAT_EQ(channel0(a).frame, channel0(b).frame);
}

}  // namespace charsignalflow
