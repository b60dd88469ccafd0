// Curve tables, the ten curves, decibel transitions and the transition
// manager: durations in ticks, pause and resume, users, full lists and
// retargeting.
#include "tests/sound/snd_sync_fixture.h"

#include <cmath>

namespace {

using namespace synctest;

class SndTransitionTest : public SndSyncTest {
protected:
    // A started transition from start to target over ms with recorder r.
    CSndTransition* run(CRecorder& r, float start, float target, int32_t ms, SndCurveInterpolation curve = 4,
                        bool decibel = false, bool mirror = false, TransitionTargets what = eTransTarget_Volume)
    {
        TransitionParameters p = {&r, what, start, target, ms, curve, decibel, mirror};
        return transitions.AddTransitionToList(p, true, eSndTransitionCategory_Other);
    }
};

TEST_F(SndTransitionTest, TablesMatchTheirFunctionsAndClampOutsideTheirRange)
{
    const CSndInterpolationTable& dB = g_Interpol.Table(CSndInterpolation::eTable_dBToReal);
    EXPECT_NEAR(dB.Get(0.0f), 1.0f, 1e-3f);
    EXPECT_NEAR(dB.Get(-6.0206f), 0.5f, 2e-3f);
    EXPECT_FLOAT_EQ(dB.Get(-200.0f), dB.Get(-96.3f));
    EXPECT_FLOAT_EQ(dB.Get(500.0f), dB.Get(96.3f));
    const CSndInterpolationTable& muting = g_Interpol.Table(CSndInterpolation::eTable_LinearMutingTodB);
    EXPECT_NEAR(muting.Get(0.0f), 0.0f, 1e-3f);
    EXPECT_NEAR(muting.Get(-48.15f), -6.02f, 0.05f);
    EXPECT_NEAR(muting.Get(200.0f), 96.3f, 1e-3f);
    const CSndInterpolationTable& freq = g_Interpol.Table(CSndInterpolation::eTable_LinearToFrequency);
    EXPECT_NEAR(freq.Get(20.0f), 20.0f, 0.01f);
    EXPECT_NEAR(freq.Get(20000.0f), 20000.0f, 1.0f);
    EXPECT_NEAR(freq.Get(6680.0f), 200.0f, 3.0f);
    // Amplitudes to decibels through the decade loop.
    EXPECT_NEAR(g_Interpol.RealTodB(1.0f), 0.0f, 1e-3f);
    EXPECT_NEAR(g_Interpol.RealTodB(0.5f), -6.02f, 0.02f);
    EXPECT_NEAR(g_Interpol.RealTodB(200.0f), 46.02f, 0.02f);
    EXPECT_FLOAT_EQ(g_Interpol.RealTodB(0.0f), -96.3f);
    EXPECT_FLOAT_EQ(g_Interpol.RealTodB(NAN), -96.3f);
    EXPECT_TRUE(std::isfinite(g_Interpol.RealTodB(INFINITY)));  // no endless decade loop
    // Read outside the range without checking, the ends extend linearly.
    EXPECT_TRUE(std::isfinite(muting.GetNoCheck(-1000.0f)));
}

TEST_F(SndTransitionTest, TheTenCurvesAtQuarterHalfAndThreeQuarters)
{
    struct Case {
        SndCurveInterpolation curve;
        float at[3];  // share of the way at t = 0.25, 0.5, 0.75
    } cases[] = {
        {0, {1 - 0.421875f, 1 - 0.125f, 1 - 0.015625f}},
        {1, {float(std::sin(M_PI / 8)), float(std::sin(M_PI / 4)), float(std::sin(3 * M_PI / 8))}},
        {2, {1 - float(std::pow(0.75, 1.41)), 1 - float(std::pow(0.5, 1.41)), 1 - float(std::pow(0.25, 1.41))}},
        {4, {0.25f, 0.5f, 0.75f}},
        {6, {float(std::pow(0.25, 1.41)), float(std::pow(0.5, 1.41)), float(std::pow(0.75, 1.41))}},
        {7, {1 - float(std::sin(3 * M_PI / 8)), 1 - float(std::sin(M_PI / 4)), 1 - float(std::sin(M_PI / 8))}},
        {8, {0.015625f, 0.125f, 0.421875f}},
        {9, {0.0f, 0.0f, 0.0f}},
        {12, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(g_Interpol.InterpolateNoCheck(0.25f * float(i + 1), 0.0f, 1.0f, c.curve), c.at[i], 2e-3f)
                << "curve " << c.curve << " point " << i;
    // The S shapes are symmetric about the middle and meet there.
    for (SndCurveInterpolation s : {3u, 5u}) {
        EXPECT_NEAR(g_Interpol.InterpolateNoCheck(0.5f, 0.0f, 1.0f, s), 0.5f, 1e-3f);
        EXPECT_NEAR(g_Interpol.InterpolateNoCheck(0.25f, 0.0f, 1.0f, s) +
                        g_Interpol.InterpolateNoCheck(0.75f, 0.0f, 1.0f, s),
                    1.0f, 2e-3f);
    }
    EXPECT_LT(g_Interpol.InterpolateNoCheck(0.25f, 0.0f, 1.0f, 5), 0.25f);  // S starts slow
    EXPECT_GT(g_Interpol.InterpolateNoCheck(0.25f, 0.0f, 1.0f, 3), 0.25f);  // inverse S starts fast
    // Going down, values follow start + r * (target - start).
    EXPECT_NEAR(g_Interpol.InterpolateNoCheck(0.5f, 10.0f, 2.0f, 4), 6.0f, 1e-4f);
}

TEST_F(SndTransitionTest, DurationsLastTheirTicks)
{
    struct Case {
        int32_t ms;
        uint32_t ticks;  // advances until the finished value
    } cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {6, 2}, {7, 3}, {300, 100}};
    for (const Case& c : cases) {
        CRecorder r;
        ASSERT_NE(run(r, 0.0f, 10.0f, c.ms), nullptr);
        // The first advance is in the tick the transition was made in.
        uint32_t base = transitions.CurrentTick();
        uint32_t advances = 0;
        while (!r.finished() && advances < 1000)
            transitions.ProcessTransitionsList(base + advances++);
        EXPECT_EQ(advances - 1, c.ticks) << c.ms << " ms";
        EXPECT_FLOAT_EQ(r.steps.back().value, 10.0f);
        EXPECT_EQ(transitions.Count(eSndTransitionCategory_Other), 0u);  // destroyed when finished
    }
}

TEST_F(SndTransitionTest, ADecibelFadeIsLinearInAmplitude)
{
    CRecorder r;
    run(r, -96.3f, 0.0f, 300, 4, true);
    tick(0, 50);
    // Halfway in amplitude is about -6 dB, not -48 dB.
    EXPECT_NEAR(r.steps.back().value, -6.0f, 0.2f);
    tick(51, 100);
    EXPECT_TRUE(r.finished());
    EXPECT_NEAR(r.steps.back().value, 0.0f, 0.01f);
}

TEST_F(SndTransitionTest, MirrorFlagPicksTheMirroredCurveGoingDownButKeepsTheSShapes)
{
    struct Case {
        SndCurveInterpolation curve;
        float start, target;
        bool mirror;
        SndCurveInterpolation used;
    } cases[] = {
        {1, 0.0f, -10.0f, true, 7}, {1, -10.0f, 0.0f, true, 1}, {1, 0.0f, -10.0f, false, 1},
        {5, 0.0f, -10.0f, true, 5}, {3, 0.0f, -10.0f, true, 3}, {0, 5.0f, 5.0f, true, 8},
    };
    for (const Case& c : cases) {
        CRecorder r;
        CSndTransition* t = run(r, c.start, c.target, 30, c.curve, false, c.mirror);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Curve(), c.used) << c.curve;
        transitions.RemoveTransitionUser(t, &r);
        tick(0, 0);
    }
}

TEST_F(SndTransitionTest, ConstantCurveKeepsItsStartThenJumps)
{
    CRecorder r;
    run(r, 2.0f, 8.0f, 30, 9);
    tick(0, 9);
    ASSERT_EQ(r.steps.size(), 10u);
    for (const CRecorder::Step& s : r.steps)
        EXPECT_FLOAT_EQ(s.value, 2.0f);
    tick(10, 10);
    EXPECT_TRUE(r.finished());
    EXPECT_FLOAT_EQ(r.steps.back().value, 8.0f);
}

TEST_F(SndTransitionTest, PauseDelaysTheEndByThePausedTicks)
{
    CRecorder r;
    CSndTransition* t = run(r, 0.0f, 10.0f, 30);  // 10 ticks
    tick(0, 4);
    transitions.Pause(t);
    tick(5, 9);  // paused at 5, nothing reported
    EXPECT_EQ(r.steps.size(), 5u);
    EXPECT_EQ(t->State(), uint32_t(CSndTransition::eState_Paused));
    transitions.Resume(t);
    tick(10, 14);  // resumed at 10: started 5 ticks later
    EXPECT_FALSE(r.finished());
    EXPECT_NEAR(r.steps.back().value, 9.0f, 1e-4f);
    tick(15, 15);
    EXPECT_TRUE(r.finished());

    // Pause then resume within one tick changes nothing: made at 15, it
    // ends at 25 as it would have.
    CRecorder q;
    CSndTransition* u = run(q, 0.0f, 10.0f, 30);
    tick(16, 17);
    transitions.Pause(u);
    transitions.Resume(u);
    tick(18, 24);
    EXPECT_FALSE(q.finished());
    tick(25, 25);
    EXPECT_TRUE(q.finished());
    EXPECT_EQ(q.steps.size(), 10u);
}

TEST_F(SndTransitionTest, RemovingTheLastUserStopsWithoutAFinalValue)
{
    CRecorder r, other;
    CSndTransition* t = run(r, 0.0f, 10.0f, 30);
    EXPECT_EQ(transitions.AddTransitionUser(t, &other), SND_Success);
    EXPECT_EQ(transitions.AddTransitionUser(t, &other), 28u);
    tick(0, 1);
    EXPECT_EQ(transitions.RemoveTransitionUser(t, &other), SND_Success);
    EXPECT_EQ(transitions.RemoveTransitionUser(t, &other), 29u);
    EXPECT_EQ(transitions.RemoveTransitionUser(t, &r), SND_Success);
    EXPECT_EQ(t->State(), uint32_t(CSndTransition::eState_ToRemove));
    size_t before = r.steps.size();
    tick(2, 20);
    EXPECT_EQ(r.steps.size(), before);
    EXPECT_FALSE(r.finished());
    EXPECT_EQ(transitions.Count(eSndTransitionCategory_Other), 0u);
}

TEST_F(SndTransitionTest, The256thUserIsRefused)
{
    std::vector<CRecorder> users(256);
    CSndTransition* t = run(users[0], 0.0f, 1.0f, 30);
    for (int i = 1; i < 255; ++i)
        ASSERT_EQ(transitions.AddTransitionUser(t, &users[i]), SND_Success) << i;
    EXPECT_EQ(t->UserCount(), 255u);
    EXPECT_EQ(transitions.AddTransitionUser(t, &users[255]), 27u);
    tick(0, 10);
    EXPECT_TRUE(users[254].finished());
    EXPECT_TRUE(users[255].steps.empty());
}

TEST_F(SndTransitionTest, RetargetingStartsFromTheCurrentValue)
{
    CRecorder r;
    CSndTransition* t = run(r, 0.0f, 10.0f, 30);
    tick(0, 5);  // at 5
    transitions.ChangeParameter(t, eTransTarget_Volume, 0.0f, 15, 4, SndValueMeaning_Default);
    EXPECT_EQ(t->Curve(), 4u);  // linear is its own mirror
    tick(6, 11);
    EXPECT_TRUE(r.finished());
    EXPECT_NEAR(r.steps[r.steps.size() - 3].value, 2.0f, 1e-4f);  // 5 -> 0 over 5 ticks
    EXPECT_FLOAT_EQ(r.steps.back().value, 0.0f);

    // An offset adds to the target; a playback fade keeps its shorter rest.
    CRecorder f;
    CSndTransition* fade = run(f, 0.0f, 1.0f, 30, 4, false, false, eTransTarget_Stop);
    tick(12, 15);  // made at 11: 4 of 10 ticks run
    transitions.ChangeParameter(fade, eTransTarget_Stop, 0.5f, 3000, 4, SndValueMeaning_Offset);
    EXPECT_FLOAT_EQ(fade->DurationTicks(), 6.0f);
    tick(16, 21);
    EXPECT_TRUE(f.finished());
    EXPECT_FLOAT_EQ(f.steps.back().value, 1.5f);
}

// A fade retargeted while paused for longer than its rest still ends once
// resumed.
TEST_F(SndTransitionTest, AFadeRetargetedAfterALongPauseStillEnds)
{
    for (int32_t ms : {0, 30, 3000}) {
        CRecorder f;
        tick(100, 100);
        CSndTransition* fade = run(f, 1.0f, 0.0f, 30, 4, false, false, eTransTarget_Stop);  // 10 ticks from 100
        tick(101, 104);
        transitions.Pause(fade);
        tick(105, 130);
        transitions.ChangeParameter(fade, eTransTarget_Stop, 0.0f, ms, 4, SndValueMeaning_Default);
        transitions.Resume(fade);
        tick(131, 200);
        EXPECT_TRUE(f.finished()) << ms;
        EXPECT_EQ(transitions.Count(eSndTransitionCategory_Other), 0u) << ms;
    }
}

class SndTransitionFullTest : public SndTransitionTest {
protected:
    uint32_t capacity() const override { return 3; }
};

TEST_F(SndTransitionFullTest, AFullListReusesItsMostAdvancedTransition)
{
    CRecorder a, b, c, d, e;
    run(a, 0.0f, 1.0f, 30);
    tick(0, 3);
    run(b, 0.0f, 1.0f, 30);
    run(c, 0.0f, 1.0f, 30);
    // Only a has progressed: it ends at its target and makes room.
    CSndTransition* t = run(d, 0.0f, 5.0f, 30);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(a.finished());
    EXPECT_FLOAT_EQ(a.steps.back().value, 1.0f);
    EXPECT_EQ(transitions.Count(eSndTransitionCategory_Other), 3u);
    // The state list is separate; with nothing progressed a full list refuses.
    TransitionParameters p = {&e, eTransTarget_Volume, 0.0f, 1.0f, 30, 4, false, false};
    EXPECT_NE(transitions.AddTransitionToList(p, true, eSndTransitionCategory_State), nullptr);
    CSndTransition* refused = nullptr;
    for (int i = 0; i < 3; ++i)
        refused = transitions.AddTransitionToList(p, false, eSndTransitionCategory_State);
    EXPECT_EQ(refused, nullptr);
    transitions.Term();  // while the recorders live
    ASSERT_EQ(transitions.Init(capacity()), SND_Success);
}

// A user whose transition ends hands over to a new one at once (a fade-out
// ending a sound that releases a ducked bus, say), into a full list.
struct CHandOver : CRecorder {
    CSndTransitionManager* manager = nullptr;
    CRecorder* next = nullptr;
    CSndTransition* made = nullptr;
    int finishes = 0;
    void TransUpdateValue(TransitionTargets target, float value, bool finished) override
    {
        CRecorder::TransUpdateValue(target, value, finished);
        if (!finished || finishes++)
            return;
        TransitionParameters p = {next, eTransTarget_Volume, 0.0f, 5.0f, 30, 4, false, false};
        made = manager->AddTransitionToList(p, true, eSndTransitionCategory_Other);
    }
};

TEST_F(SndTransitionFullTest, ATransitionMadeAsAnotherEndsReusesAnotherRunningOne)
{
    CRecorder b, c, d;
    CHandOver a;
    a.manager = &transitions;
    a.next = &d;
    tick(0, 0);
    run(b, 0.0f, 1.0f, 90);  // 30 ticks
    run(c, 0.0f, 1.0f, 60);  // 20 ticks
    tick(1, 2);
    run(a, 0.0f, 1.0f, 3);  // ends at tick 3; the list is full
    tick(3, 3);
    // a ended once and its hand-over took the place of the most advanced
    // of the others still running (c), which ended at its target.
    EXPECT_EQ(a.finishes, 1);
    ASSERT_NE(a.made, nullptr);
    EXPECT_TRUE(c.finished());
    EXPECT_FLOAT_EQ(c.steps.back().value, 1.0f);
    EXPECT_FALSE(b.finished());
    EXPECT_EQ(transitions.Count(eSndTransitionCategory_Other), 2u);
    tick(4, 12);
    EXPECT_FALSE(d.finished());
    EXPECT_NEAR(d.steps.back().value, 4.5f, 1e-4f);
    tick(13, 13);
    EXPECT_TRUE(d.finished());
    EXPECT_FLOAT_EQ(d.steps.back().value, 5.0f);
    tick(14, 40);
    EXPECT_TRUE(b.finished());
    EXPECT_EQ(transitions.Count(eSndTransitionCategory_Other), 0u);
    size_t ends = 0;
    for (const CRecorder::Step& s : a.steps)
        ends += s.finished;
    EXPECT_EQ(ends, 1u);
}

// The same hand-over made from a step before the end, while the user's own
// transition is the most advanced of the full list: another one is taken,
// and the user's own transition runs on to its end.
struct CStepHandOver : CRecorder {
    CSndTransitionManager* manager = nullptr;
    CRecorder* next = nullptr;
    CSndTransition* made = nullptr;
    void TransUpdateValue(TransitionTargets target, float value, bool finished) override
    {
        CRecorder::TransUpdateValue(target, value, finished);
        if (steps.size() != 3)
            return;
        TransitionParameters p = {next, eTransTarget_Pitch, 0.0f, 2.0f, 6, 4, false, false};
        made = manager->AddTransitionToList(p, true, eSndTransitionCategory_Other);
    }
};

TEST_F(SndTransitionFullTest, ATransitionMadeFromAStepLeavesTheAdvancingOneRunning)
{
    CRecorder b, c, d;
    CStepHandOver a;
    a.manager = &transitions;
    a.next = &d;
    tick(0, 0);
    run(a, 0.0f, 8.0f, 24);  // 8 ticks, the most advanced
    tick(1, 1);
    run(b, 0.0f, 1.0f, 60);
    run(c, 0.0f, 1.0f, 90);
    tick(2, 3);  // a's third step makes d's transition; b goes for it
    ASSERT_NE(a.made, nullptr);
    EXPECT_TRUE(b.finished());
    EXPECT_FALSE(c.finished());
    for (const CRecorder::Step& s : d.steps)
        EXPECT_EQ(s.target, eTransTarget_Pitch);  // nothing of a's reaches d
    tick(4, 8);
    ASSERT_TRUE(a.finished());
    EXPECT_EQ(a.steps.size(), 8u);
    EXPECT_FLOAT_EQ(a.steps.back().value, 8.0f);
    EXPECT_TRUE(d.finished());
    EXPECT_FLOAT_EQ(d.steps.back().value, 2.0f);
    tick(9, 31);
    EXPECT_TRUE(c.finished());
    EXPECT_EQ(transitions.Count(eSndTransitionCategory_Other), 0u);
}

TEST_F(SndTransitionTest, TermGivesEveryUserItsTarget)
{
    CRecorder r;
    run(r, 0.0f, 4.0f, 300);
    tick(0, 2);
    transitions.Term();
    EXPECT_TRUE(r.finished());
    EXPECT_FLOAT_EQ(r.steps.back().value, 4.0f);
    ASSERT_EQ(transitions.Init(0), SND_Success);  // for TearDown
}

}  // namespace
