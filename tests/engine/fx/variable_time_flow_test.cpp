// Curves and curve variables over the life of an effect: tracks sampled
// frame after frame across their ends and through many loops, a rate curve
// switching an emitter on and off, a second start of the same effect, and
// a distribution curve whose two densities differ only in their last bits.
#include "engine/core/garbage_heap.h"
#include "engine/file/qmstream_memory.h"
#include "engine/fx/dynamic_float.h"
#include "engine/fx/particle_system.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_variable.h"
#include "tests/engine/fx/particle_fixture.h"
#include "tests/engine/fx/qnb_bytes.h"
#include "tests/engine/fx/qnt_fixture.h"
#include "tests/support/qnb_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace curvescenariotest {

using namespace qntfixture;

void loadCurve(CDynamicFloat& curve, const HostBytes& bytes)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    curve.loadBinary(in);
}

struct STimedValue
{
    float t;
    float expected;
};

// A loop of period 1.5 whose first key lies at 0.25: every period repeats
// the same values, the stretch before the first key continues the first
// segment, and a time just past a whole number of periods starts over.
TEST(CurveOverTime, LoopRepeatsEveryPeriodForManyPeriods)
{
    CDynamicFloat curve;
    loadCurve(curve, CQnbBuilder().trackCurve(2, {{0.25f, 2.0f}, {0.75f, 6.0f}, {1.5f, 3.0f}}).data());
    const STimedValue oneperiod[] = {
        {0.0f, 0.0f},   // (0 - 0.25) / 0.5 = -0.5 of the way from 2 to 6
        {0.125f, 1.0f}, //
        {0.25f, 2.0f},  // the first key
        {0.5f, 4.0f},   //
        {0.75f, 6.0f},  // the second key
        {1.125f, 4.5f}, // halfway from 6 to 3
    };
    for (int period = 0; period < 40; ++period)
        for (const STimedValue& v : oneperiod) {
            const float t = 1.5f * float(period) + v.t;
            EXPECT_NEAR(v.expected, curve.computeConst(t), 1e-3f) << "period " << period << " t " << t;
        }
    // Negative times give a negative remainder, before the first key.
    EXPECT_NEAR(-4.0f, curve.computeConst(-0.5f), 1e-5f);
    EXPECT_NEAR(-4.0f, curve.computeConst(-2.0f), 1e-5f);
}

// The same loop scaled by time: the loop's value times the whole time, not
// the time within the period.
TEST(CurveOverTime, ScaledLoopMultipliesByTheWholeTime)
{
    CDynamicFloat curve;
    loadCurve(curve, CQnbBuilder().trackCurve(2, {{0.0f, 1.0f}, {1.0f, 3.0f}, {2.0f, 1.0f}}, true).data());
    const STimedValue cases[] = {{0.5f, 1.0f}, {1.0f, 3.0f}, {5.0f, 15.0f}, {10.0f, 10.0f}, {10.5f, 21.0f}};
    for (const STimedValue& c : cases)
        EXPECT_NEAR(c.expected, curve.computeConst(c.t), 1e-4f) << c.t;
}

// A once track walked with the frame steps an instance adds up: held at the
// first key before it, exact at each key it lands on, held at the last key
// for the rest of the effect.
TEST(CurveOverTime, OnceTrackWalkedFrameByFrameHoldsBothEnds)
{
    CDynamicFloat curve;
    loadCurve(curve, CQnbBuilder().trackCurve(1, {{0.5f, 4.0f}, {1.0f, 8.0f}, {1.25f, -2.0f}}).data());
    float age = 0.0f;
    for (int frame = 1; frame <= 400; ++frame) {
        age += 0.03125f;
        float want;
        if (age <= 0.5f)
            want = 4.0f;
        else if (age <= 1.0f)
            want = 4.0f + 8.0f * (age - 0.5f);
        else if (age <= 1.25f)
            want = 8.0f - 40.0f * (age - 1.0f);
        else
            want = -2.0f;
        ASSERT_NEAR(want, curve.computeConst(age), 1e-4f) << "frame " << frame << " age " << age;
    }
}

// A variable made of three curves follows each of them through their ends.
TEST(CurveOverTime, VectorAndOrientationCurvesFollowTheirTracks)
{
    CTestVariableOwner owner;
    CQnbBuilder vb;
    vb.trackCurve(1, {{0.0f, 0.0f}, {2.0f, 4.0f}})
        .trackCurve(2, {{0.0f, 1.0f}, {0.5f, 3.0f}, {1.0f, 1.0f}})
        .waveformCurve(1, 1.0f, 2.0f, 0.5f, 0.0f);
    auto* vec = static_cast<CVectorBase*>(owner.add(eQntVar_VectorByTime, vb.data()));
    CQnbBuilder lb;
    lb.vec(0.0f, 0.0f, 2.0f).trackCurve(1, {{0.0f, -1.0f}, {1.0f, 3.0f}});
    auto* len = static_cast<CVectorBase*>(owner.add(eQntVar_VectorLengthByTime, lb.data()));
    struct SCase
    {
        float t;
        CVector byTime;
        float lengthZ;
    };
    const SCase cases[] = {
        {0.0f, CVector(0.0f, 1.0f, 1.0f), -1.0f},
        {0.25f, CVector(0.5f, 2.0f, 1.25f), 0.0f},
        {1.0f, CVector(2.0f, 1.0f, 2.0f), 3.0f},
        {1.75f, CVector(3.5f, 2.0f, 2.75f), 3.0f},
        {3.0f, CVector(4.0f, 1.0f, 2.0f), 3.0f},
        {6.25f, CVector(4.0f, 2.0f, 1.25f), 3.0f},
    };
    for (const SCase& c : cases) {
        const CVector v = vec->get(c.t, nullptr);
        EXPECT_NEAR(c.byTime.x, v.x, 1e-4f) << c.t;
        EXPECT_NEAR(c.byTime.y, v.y, 1e-4f) << c.t;
        EXPECT_NEAR(c.byTime.z, v.z, 1e-4f) << c.t;
        const CVector l = len->get(c.t, nullptr);
        EXPECT_FLOAT_EQ(0.0f, l.x);
        EXPECT_FLOAT_EQ(c.lengthZ, l.z) << c.t;
    }
}

// A looping colour curve sampled through several periods; one whose last
// key lies at 0 has no period, and its channels, not numbers then, come out
// as 0 rather than whatever an undefined conversion gives.
TEST(CurveOverTime, ColourLoopAcrossPeriodsAndWithoutAPeriod)
{
    CTestVariableOwner owner;
    auto* loop = static_cast<CColorBase*>(owner.add(eQntVar_ColorConstantCurve, CQnbBuilder()
                                                                                    .u32(1).u32(2).u32(2)
                                                                                    .f32(0.0f).f32(1.0f).f32(0.0f).f32(1.0f).f32(0.0f)
                                                                                    .f32(0.5f).f32(1.0f).f32(1.0f).f32(0.0f).f32(0.0f)
                                                                                    .data()));
    for (int period = 0; period < 20; ++period) {
        const float start = 0.5f * float(period);
        EXPECT_EQ(0xFF3FBF00u, loop->get(start + 0.125f, nullptr)) << start;
        EXPECT_EQ(0xFF7F7F00u, loop->get(start + 0.25f, nullptr)) << start;
    }
    auto* flat = static_cast<CColorBase*>(owner.add(eQntVar_ColorConstantCurve, CQnbBuilder()
                                                                                    .u32(1).u32(2).u32(2)
                                                                                    .f32(-1.0f).f32(1.0f).f32(0.5f).f32(0.5f).f32(0.5f)
                                                                                    .f32(0.0f).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f)
                                                                                    .data()));
    for (float t : {0.0f, 0.5f, 3.0f, -0.5f})
        EXPECT_EQ(0x00000000u, flat->get(t, nullptr)) << t;
}

// Densities that differ only in their last bits make the segment's area
// grow almost linearly; the drawn point must still be where the area is
// the drawn share, so the draws spread evenly over the segment and none
// falls outside it.
TEST(DistributionCurveDraws, NearlyEqualDensitiesSpreadEvenlyInsideTheSegment)
{
    const float densities[][2] = {
        {1.0f, 1.0000001f}, {2.0f, 1.9999999f}, {0.001f, 0.0010001f}, {1.0f, 1.0001f}, {0.3f, 0.3f},
    };
    for (const auto& d : densities) {
        CTestVariableOwner owner;
        auto* v = static_cast<CFloatBase*>(owner.add(
            eQntVar_FloatDistributionCurve, CQnbBuilder().u32(2).f32(2.0f).f32(d[0]).f32(12.0f).f32(d[1]).data()));
        gRandomNumber = 777;
        int quarter[4] = {0, 0, 0, 0};
        bool inside = true;
        constexpr int kDraws = 8000;
        for (int i = 0; i < kDraws; ++i) {
            const float x = v->get(0.0f, nullptr);
            inside &= x >= 2.0f && x <= 12.0f;
            const int q = int((x - 2.0f) / 2.5f);
            if (q >= 0 && q < 4)
                ++quarter[q];
        }
        EXPECT_TRUE(inside) << d[0] << " " << d[1];
        for (int q = 0; q < 4; ++q)
            EXPECT_NEAR(kDraws / 4, quarter[q], kDraws / 20) << d[0] << " " << d[1] << " quarter " << q;
    }
}

// A sloped segment still follows its density: with densities 1 and 3 over
// 0 .. 1 the share of draws below x is (x + x^2) / 2, 3/8 below 0.5.
TEST(DistributionCurveDraws, SlopedSegmentKeepsItsShares)
{
    CTestVariableOwner owner;
    auto* v = static_cast<CFloatBase*>(owner.add(
        eQntVar_FloatDistributionCurve, CQnbBuilder().u32(2).f32(0.0f).f32(1.0f).f32(1.0f).f32(3.0f).data()));
    gRandomNumber = 4242;
    int below = 0;
    constexpr int kDraws = 8000;
    for (int i = 0; i < kDraws; ++i) {
        const float x = v->get(0.0f, nullptr);
        ASSERT_TRUE(x >= 0.0f && x <= 1.0f) << x;
        below += x < 0.5f;
    }
    EXPECT_NEAR(kDraws * 3 / 8, below, kDraws / 40);
}

// --- curves driving an effect ----------------------------------------------

class CurveDrivenEffect : public particlefixture::ParticleTest {
protected:
    static int particles(int handle)
    {
        CEffectInstance* instance = gQuintara->resolve(handle);
        if (!instance)
            return -1;
        return static_cast<CParticleSystem*>(instance->effect->modules[0])->getParticleCount(instance);
    }
};

// Rate 8 per second while the once track is at 8, then 0 after its end, at
// frames of 1/8 s: two particles on the first frame (the one at time 0 and
// the one a spacing later), one a frame up to age 1, none afterwards.
TEST_F(CurveDrivenEffect, OnceRateCurveStopsEmissionAfterItsEnd)
{
    const char* const lines[] = {
        "variable float-constant-curve track once 3 0:8 1:8 1.0625:0",
        "variable float-constant 100",
        "frame effect",
        "module particle-system 0 0 0 30 0 0 frame 0 children 1 2",
        "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
        "module lifetime 1 frame 0",
        "effect frame 0 children 0",
    };
    ASSERT_TRUE(cacheEffectSource("oncerate", lines));
    const int handle = gQuintara->startEffect("oncerate", 0, true);
    ASSERT_NE(0, handle);
    std::vector<int> counts;
    for (int frame = 0; frame < 24; ++frame) {
        gQuintara->process(0.125f, 0);
        counts.push_back(particles(handle));
    }
    const std::vector<int> want = {2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(want, counts);
    EXPECT_TRUE(gQuintara->killEffect(handle));
}

// A looping rate curve on for the first half of each second and off for
// the rest, over four seconds; the timer kept through the quiet frames
// brings two particles at the start of each later period. Started again,
// the effect counts the same.
TEST_F(CurveDrivenEffect, LoopingRateCurveRepeatsAndASecondStartCountsTheSame)
{
    const char* const lines[] = {
        "variable float-constant-curve track loop 4 0:8 0.5:8 0.5625:0 1:0",
        "variable float-constant 100",
        "frame effect",
        "module particle-system 0 0 0 30 0 0 frame 0 children 1 2",
        "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
        "module lifetime 1 frame 0",
        "effect frame 0 children 0",
    };
    ASSERT_TRUE(cacheEffectSource("looprate", lines));
    // Count after the frame ending at each age (in eighths of a second).
    const int checkAt[] = {4, 7, 8, 12, 15, 16, 20, 24, 28, 32};
    const int want[] = {5, 5, 7, 11, 11, 13, 17, 19, 23, 25};
    for (int run = 0; run < 2; ++run) {
        const int handle = gQuintara->startEffect("looprate", 0, true);
        ASSERT_NE(0, handle);
        int next = 0;
        for (int frame = 1; frame <= 32; ++frame) {
            gQuintara->process(0.125f, 0);
            if (frame == checkAt[next]) {
                EXPECT_EQ(want[next], particles(handle)) << "run " << run << " age " << frame / 8.0f;
                ++next;
            }
        }
        EXPECT_EQ(10, next);
        EXPECT_TRUE(gQuintara->killEffect(handle));
        EXPECT_EQ(0, gQuintara->getInstanceCount());
    }
}

// A code input's default drives the rate of each instance on its own: two
// instances started a frame apart count alike frame for frame, and one
// started in the slot of a killed one starts from the default again.
TEST_F(CurveDrivenEffect, CodeInputRateIsEachInstancesOwnAcrossRestarts)
{
    // The input's maximum, 8, sizes each instance's particle reserve.
    const char* const lines[] = {
        "variable float-code-input \"rate\" 8 0 8",
        "variable float-constant 100",
        "frame effect",
        "module particle-system 0 0 0 30 0 0 frame 0 children 1 2",
        "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
        "module lifetime 1 frame 0",
        "effect frame 0 children 0",
    };
    ASSERT_TRUE(cacheEffectSource("inputrate", lines));
    const int freeBefore = gQuintaraHeap.totalFreeBytes();
    const int first = gQuintara->startEffect("inputrate", 0, true);
    ASSERT_NE(0, first);
    gQuintara->process(0.125f, 0);
    EXPECT_EQ(2, particles(first));
    const int second = gQuintara->startEffect("inputrate", 0, true);
    ASSERT_NE(0, second);
    for (int frame = 2; frame <= 6; ++frame) {
        gQuintara->process(0.125f, 0);
        EXPECT_EQ(frame + 1, particles(first));
        EXPECT_EQ(frame, particles(second));
    }
    EXPECT_TRUE(gQuintara->killEffect(first));
    const int third = gQuintara->startEffect("inputrate", 0, true);
    ASSERT_NE(0, third);
    for (int frame = 1; frame <= 3; ++frame) {
        gQuintara->process(0.125f, 0);
        EXPECT_EQ(frame + 1, particles(third));
        EXPECT_EQ(frame + 6, particles(second));
    }
    EXPECT_TRUE(gQuintara->killEffect(second));
    EXPECT_TRUE(gQuintara->killEffect(third));
    EXPECT_EQ(0, gQuintara->getInstanceCount());
    EXPECT_EQ(freeBefore, gQuintaraHeap.totalFreeBytes());
}

} // namespace curvescenariotest
