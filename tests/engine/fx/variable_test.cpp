// Effect variables: values and draws per type, the Gaussian spare, colour
// ranges, references, the factory and the records.
#include "engine/fx/qnt_random.h"
#include "engine/fx/quintara_variable.h"
#include "engine/math/random.h"

#include "tests/engine/fx/qnt_fixture.h"
#include "tests/support/qnb_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace variabletest {

using qntfixture::CTestInstance;
using qntfixture::CTestVariableOwner;
using qntfixture::drawsSince;
using qntfixture::signedAfter;
using qntfixture::unitAfter;

// Checks effect variables of several value types by building a binary record with CQnbBuilder,
// having a CTestVariableOwner create the variable from it, and comparing what get returns with a
// value worked out separately. Random results are reproducible because a test stores a seed in the
// global gRandomNumber, and the helpers compute the nth draw after that seed. The number of draws
// is checked as well as the value, since one extra draw would shift every later random value. The
// spare Gaussian value is a second piece of shared state, so it is reset around the test that
// depends on it.
constexpr uint32_t kSeed = 12345u;

// One row of a value table: a record, the value it gives after kSeed and
// the draws it makes.
template <class T> struct SValueCase
{
    const char* what;
    int32_t type;
    HostBytes record;
    // A function rather than a stored value, so a row can work out its result from the draws. The
    // lambdas capture r1 and its neighbours by reference, so a table must not outlive the test
    // body that owns them.
    std::function<T()> expected;
    int draws;
};
using SFloatCase = SValueCase<float>;
using SVectorCase = SValueCase<CVector>;

// Rows with 0 draws matter as much as the random ones: a distribution with a single possible
// outcome must leave the generator untouched, while a range with equal ends still draws once.
TEST(Variable, FloatValuesAndDraws)
{
    // The first and second draws after the seed. A density curve picks its segment with the first
    // and the place inside it with the second, which is why its rows use r2 even though they have
    // only one segment.
    const float r1 = unitAfter(kSeed, 1);
    const float r2 = unitAfter(kSeed, 2);
    // In the rising density row the density runs from 0 to 2 over 0 .. 1, so the area below x is x
    // squared and the drawn share r2 lies at sqrt(r2). With equal densities from 4 to 0 the area
    // is linear, giving 4 * r2. With two equal weights, a draw below 0.5 selects the second value,
    // 2.
    const SFloatCase cases[] = {
        {"constant", eQntVar_FloatConstant, CQnbBuilder().f32(2.5f).data(), [] { return 2.5f; }, 0},
        {"range low = high", eQntVar_FloatRange, CQnbBuilder().f32(3.0f).f32(3.0f).data(), [] { return 3.0f; }, 1},
        {"range", eQntVar_FloatRange, CQnbBuilder().f32(1.0f).f32(5.0f).data(), [&] { return 1.0f + 4.0f * r1; }, 1},
        {"variance", eQntVar_FloatVariance, CQnbBuilder().f32(10.0f).f32(2.0f).data(),
         [&] { return 8.0f + 4.0f * r1; }, 1},
        {"distribution of one", eQntVar_FloatDistribution, CQnbBuilder().u32(1).f32(7.0f).f32(1.0f).data(),
         [] { return 7.0f; }, 0},
        {"empty distribution", eQntVar_FloatDistribution, CQnbBuilder().u32(0).data(), [] { return 0.0f; }, 0},
        {"later weights 0", eQntVar_FloatDistribution,
         CQnbBuilder().u32(3).f32(1.0f).f32(1.0f).f32(2.0f).f32(0.0f).f32(3.0f).f32(0.0f).data(),
         [] { return 1.0f; }, 0},
        {"second of two equal weights", eQntVar_FloatDistribution,
         CQnbBuilder().u32(2).f32(1.0f).f32(1.0f).f32(2.0f).f32(1.0f).data(),
         [&] { return r1 < 0.5f ? 2.0f : 1.0f; }, 1},
        {"density curve without area", eQntVar_FloatDistributionCurve,
         CQnbBuilder().u32(2).f32(0.0f).f32(0.0f).f32(4.0f).f32(0.0f).data(), [] { return 0.0f; }, 0},
        {"density curve of equal densities", eQntVar_FloatDistributionCurve,
         CQnbBuilder().u32(2).f32(4.0f).f32(1.0f).f32(0.0f).f32(1.0f).data(), [&] { return 4.0f * r2; }, 2},
        {"density curve rising", eQntVar_FloatDistributionCurve,
         CQnbBuilder().u32(2).f32(0.0f).f32(0.0f).f32(1.0f).f32(2.0f).data(), [&] { return std::sqrt(r2); }, 2},
        {"code input without an instance", eQntVar_FloatCodeInput,
         CQnbBuilder().str("speed").f32(4.0f).f32(0.0f).f32(9.0f).data(), [] { return 0.0f; }, 0},
        {"constant curve", eQntVar_FloatConstantCurve,
         CQnbBuilder().trackCurve(1, {{0.0f, 0.0f}, {1.0f, 10.0f}}).data(), [] { return 5.0f; }, 0},
        {"range curve", eQntVar_FloatRangeCurve, CQnbBuilder().constantCurve(1.0f).constantCurve(3.0f).data(),
         [&] { return 1.0f + 2.0f * r1; }, 1},
        {"variance curve", eQntVar_FloatVarianceCurve, CQnbBuilder().constantCurve(5.0f).f32(1.0f).data(),
         [&] { return 4.0f + 2.0f * r1; }, 1},
    };
    for (const SFloatCase& c : cases) {
        CTestVariableOwner owner;
        CFloatBase* v = static_cast<CFloatBase*>(owner.add(c.type, c.record));
        // Set again for each row, because drawsSince counts from kSeed and a previous row may have
        // moved the generator on.
        gRandomNumber = kSeed;
        // Time 0.5 makes the curve from 0 to 10 give 5. The null instance makes the code input
        // give 0, not the 4 in its record.
        const float value = v->get(0.5f, nullptr);
        EXPECT_FLOAT_EQ(c.expected(), value) << c.what;
        EXPECT_EQ(c.draws, drawsSince(kSeed)) << c.what;
    }
}

TEST(Variable, FloatBounds)
{
    CTestVariableOwner owner;
    CFloatBase* variance = static_cast<CFloatBase*>(owner.add(eQntVar_FloatVariance, CQnbBuilder().f32(10.0f).f32(2.0f).data()));
    // Mean 10 with variance 2 spans 10 - 2 to 10 + 2.
    EXPECT_FLOAT_EQ(8.0f, variance->getMin());
    EXPECT_FLOAT_EQ(12.0f, variance->getMax());
    CFloatBase* gauss = static_cast<CFloatBase*>(owner.add(eQntVar_FloatGaussian, CQnbBuilder().f32(1.0f).f32(2.0f).data()));
    // The Gaussian is cut off at three deviations, so mean 1 and deviation 2 give 1 - 6 = -5 and 1
    // + 6 = 7.
    EXPECT_FLOAT_EQ(-5.0f, gauss->getMin());
    EXPECT_FLOAT_EQ(7.0f, gauss->getMax());
    CFloatBase* dist = static_cast<CFloatBase*>(owner.add(
        eQntVar_FloatDistributionCurve, CQnbBuilder().u32(3).f32(4.0f).f32(1.0f).f32(-2.0f).f32(1.0f).f32(9.0f).f32(0.0f).data()));
    // The bounds come from the positions 4, -2 and 9, which are not in ascending order. The last
    // one counts as the maximum even though its density is 0.
    EXPECT_FLOAT_EQ(-2.0f, dist->getMin());
    EXPECT_FLOAT_EQ(9.0f, dist->getMax());
    CFloatBase* varCurve = static_cast<CFloatBase*>(owner.add(
        eQntVar_FloatVarianceCurve, CQnbBuilder().trackCurve(1, {{0.0f, 1.0f}, {1.0f, 3.0f}}).f32(0.5f).data()));
    // The variance widens the extremes of the curve itself: 1 - 0.5 at the low end and 3 + 0.5 at
    // the high end.
    EXPECT_FLOAT_EQ(0.5f, varCurve->getMin());
    EXPECT_FLOAT_EQ(3.5f, varCurve->getMax());
}

TEST(Variable, GaussianDrawsTwiceThenUsesItsSpare)
{
    // A spare left by an earlier Gaussian draw would be returned first, and the first variable
    // would then make no draws instead of two.
    resetRandGaussianSpare();
    CTestVariableOwner owner;
    CFloatBase* first = static_cast<CFloatBase*>(owner.add(eQntVar_FloatGaussian, CQnbBuilder().f32(10.0f).f32(2.0f).data()));
    CFloatBase* second = static_cast<CFloatBase*>(owner.add(eQntVar_FloatGaussian, CQnbBuilder().f32(-1.0f).f32(0.5f).data()));
    // The pair the polar method keeps, replayed.
    int k = 0;
    float u, v, s;
    do {
        // The order matters: the first signed draw of the pair becomes the returned value and the
        // second becomes the spare. A pair with s of 1 or more lies outside the unit circle and is
        // replaced by the next two draws.
        u = signedAfter(kSeed, ++k);
        v = signedAfter(kSeed, ++k);
        s = u * u + v * v;
    } while (s >= 1.0f);
    ASSERT_EQ(2, k) << "the seed's first pair lies in the unit circle";
    // The polar method's factor turns u and v into two independent standard normal values. For s =
    // 0.5 it is sqrt(-2 * ln 0.5 / 0.5), about 1.665.
    const float f = std::sqrt(-2.0f * std::log(s) / s);
    auto clamp3 = [](float x) { return x < -3.0f ? -3.0f : (x > 3.0f ? 3.0f : x); };

    gRandomNumber = kSeed;
    EXPECT_FLOAT_EQ(10.0f + 2.0f * clamp3(u * f), first->get(0.0f, nullptr));
    EXPECT_EQ(2, drawsSince(kSeed));
    // The spare is kept as a standard normal value, before any mean or deviation is applied. The
    // second variable can therefore use what the first one left, scaled by its own -1 and 0.5,
    // without a new draw.
    EXPECT_FLOAT_EQ(-1.0f + 0.5f * clamp3(v * f), second->get(0.0f, nullptr));
    EXPECT_EQ(2, drawsSince(kSeed));
    // Never beyond three deviations.
    for (uint32_t seed = 1; seed < 2000; seed += 7) {
        gRandomNumber = seed;
        const float x = first->get(0.0f, nullptr);
        EXPECT_LE(std::fabs(x - 10.0f), 6.0f + 1e-4f);
    }
    // Leaves no spare behind for whichever test draws a Gaussian value next.
    resetRandGaussianSpare();
}

TEST(Variable, VectorValuesAndDraws)
{
    const float r1 = unitAfter(kSeed, 1);
    const float r2 = unitAfter(kSeed, 2);
    const float r3 = unitAfter(kSeed, 3);
    // The first draw taken as an integer modulo 6 chooses the face of a box surface; the fixed
    // axis is face / 2 and an odd face is the low side. Face 3, for example, fixes y at -1.
    const int face = static_cast<int>(qntfixture::stateAfter(kSeed, 1) % 6u);
    // A range uses one draw for all three axes and so stays on the line between its ends, while a
    // box draws once per axis. On a box surface the face takes draw 1 and the two free axes take
    // draws 2 and 3 in axis order. Length by time normalises its direction first: (0, 2, 0) with
    // length -3 gives (0, -3, 0). The last curve of the by-time row is scaled by time, so 3
    // becomes 1.5 at 0.5.
    const SVectorCase cases[] = {
        {"constant", eQntVar_VectorConstant, CQnbBuilder().vec(1.0f, 2.0f, 3.0f).data(),
         [] { return CVector(1.0f, 2.0f, 3.0f); }, 0},
        {"range", eQntVar_VectorRange, CQnbBuilder().vec(0.0f, 0.0f, 0.0f).vec(2.0f, 4.0f, 6.0f).data(),
         [&] { return CVector(2.0f * r1, 4.0f * r1, 6.0f * r1); }, 1},
        {"box", eQntVar_VectorBox, CQnbBuilder().vec(0.0f, 0.0f, 0.0f).vec(1.0f, 2.0f, 3.0f).u32(0).data(),
         [&] { return CVector(r1, 2.0f * r2, 3.0f * r3); }, 3},
        {"box surface", eQntVar_VectorBox, CQnbBuilder().vec(-1.0f, -1.0f, -1.0f).vec(1.0f, 1.0f, 1.0f).u32(5).data(),
         [&] {
             float c[3];
             const int fixed = face / 2;
             for (int axis = 0, k = 2; axis < 3; ++axis)
                 c[axis] = axis == fixed ? (face % 2 ? -1.0f : 1.0f) : -1.0f + 2.0f * unitAfter(kSeed, k++);
             return CVector(c[0], c[1], c[2]);
         },
         3},
        {"perturb by 0", eQntVar_VectorPerturb, CQnbBuilder().vec(0.0f, 0.0f, 1.0f).f32(0.0f).data(),
         [] { return CVector(0.0f, 0.0f, 1.0f); }, 0},
        {"code input without an instance", eQntVar_VectorCodeInput,
         CQnbBuilder().str("aim").vec(1.0f, 1.0f, 1.0f).f32(100.0f).data(), [] { return CVector(0.0f, 0.0f, 0.0f); }, 0},
        {"length by time, zero direction", eQntVar_VectorLengthByTime,
         CQnbBuilder().vec(0.0f, 0.0f, 0.0f).constantCurve(5.0f).data(), [] { return CVector(0.0f, 0.0f, 0.0f); }, 0},
        {"length by time", eQntVar_VectorLengthByTime, CQnbBuilder().vec(0.0f, 2.0f, 0.0f).constantCurve(-3.0f).data(),
         [] { return CVector(0.0f, -3.0f, 0.0f); }, 0},
        {"by time", eQntVar_VectorByTime,
         CQnbBuilder().constantCurve(1.0f).constantCurve(2.0f).constantCurve(3.0f, true).data(),
         [] { return CVector(1.0f, 2.0f, 1.5f); }, 0},
        {"orientation and length", eQntVar_VectorOrientAndLength, CQnbBuilder().i32(-5).i32(-3).data(),
         [] { return CVector(0.0f, 0.0f, 1.0f); }, 0},
    };
    for (const SVectorCase& c : cases) {
        CTestVariableOwner owner;
        CVectorBase* v = static_cast<CVectorBase*>(owner.add(c.type, c.record));
        gRandomNumber = kSeed;
        const CVector value = v->get(0.5f, nullptr);
        const CVector want = c.expected();
        // Compared with an absolute tolerance, since several expected components are 0, where a
        // relative comparison would allow almost no rounding.
        EXPECT_NEAR(want.x, value.x, 1e-5f) << c.what;
        EXPECT_NEAR(want.y, value.y, 1e-5f) << c.what;
        EXPECT_NEAR(want.z, value.z, 1e-5f) << c.what;
        EXPECT_EQ(c.draws, drawsSince(kSeed)) << c.what;
    }
}

// These shapes are tested by their geometry instead of by replaying the draws, so the checks hold
// for any seed.
TEST(Variable, SpheresAndPerturbStayOnTheirShapes)
{
    CTestVariableOwner owner;
    CVectorBase* surface = static_cast<CVectorBase*>(
        owner.add(eQntVar_VectorSphere, CQnbBuilder().vec(1.0f, 0.0f, 0.0f).f32(2.0f).u32(1).data()));
    CVectorBase* volume = static_cast<CVectorBase*>(
        owner.add(eQntVar_VectorSphere, CQnbBuilder().vec(0.0f, 0.0f, 0.0f).f32(3.0f).u32(0).data()));
    CVectorBase* perturb = static_cast<CVectorBase*>(
        owner.add(eQntVar_VectorPerturb, CQnbBuilder().vec(0.0f, 0.0f, 1.0f).f32(0.3f).data()));
    for (uint32_t seed = 1; seed < 500; seed += 3) {
        gRandomNumber = seed;
        const CVector s = surface->get(0.0f, nullptr);
        EXPECT_NEAR(2.0f, (s - CVector(1.0f, 0.0f, 0.0f)).length(), 1e-4f);
        // Must come before the other two variables draw, because they carry on from the same
        // generator state.
        EXPECT_EQ(2, drawsSince(seed));
        EXPECT_LE(volume->get(0.0f, nullptr).length(), 3.0f + 1e-4f);
        const CVector p = perturb->get(0.0f, nullptr);
        // For the axis (0, 0, 1), z over the length is the cosine of the angle from it. The cosine
        // falls as the angle grows, so an angle of at most 0.3 means a value of at least cos(0.3),
        // about 0.955.
        EXPECT_GE(p.z / p.length(), std::cos(0.3f) - 1e-4f);
    }
}

// The box has no height in y, so four of its faces have no area. The choice of face still gives
// each of the six the same chance and does not weigh them by area.
TEST(Variable, BoxSurfacePicksEveryFaceAlikeEvenWhenFlat)
{
    CTestVariableOwner owner;
    CVectorBase* box = static_cast<CVectorBase*>(
        owner.add(eQntVar_VectorBox, CQnbBuilder().vec(-4.0f, 0.0f, -1.0f).vec(4.0f, 0.0f, 1.0f).u32(1).data()));
    int faces[6] = {};
    gRandomNumber = kSeed;
    for (int i = 0; i < 6000; ++i) {
        // The state before the call is kept because the face follows from the first draw after it.
        // The seed is set only once, so each call continues where the previous one stopped.
        const uint32_t before = gRandomNumber;
        box->get(0.0f, nullptr);
        ++faces[qntfixture::stateAfter(before, 1) % 6u];
    }
    for (int f = 0; f < 6; ++f)
        EXPECT_NEAR(1000, faces[f], 150) << "face " << f;
}

TEST(Variable, OrientationsAndTheirDraws)
{
    // One owner serves all rows, because later checks fetch variables 1, 4 and 5 by position.
    // Inserting or reordering rows means changing those indices too.
    CTestVariableOwner owner;
    struct SCase
    {
        const char* what;
        int32_t type;
        HostBytes record;
        int draws;
    };
    // Only angles that can vary cost a draw: pitch variance alone makes one, and a zero spread
    // makes none although the type is random. A random direction with a spread makes two.
    const SCase cases[] = {
        {"random, no flag", eQntVar_OrientRandom, CQnbBuilder().u32(0).u32(0).u32(0).data(), 0},
        {"random, all flags", eQntVar_OrientRandom, CQnbBuilder().u32(1).u32(1).u32(1).data(), 3},
        {"random as constructed", eQntVar_OrientRandom, HostBytes(), 1},
        {"variance of pitch only", eQntVar_OrientVariance,
         CQnbBuilder().angles(0.1f, 0.2f, 0.3f).angles(0.5f, 0.0f, 0.0f).data(), 1},
        {"random direction, zero spread", eQntVar_OrientRandomDirection,
         CQnbBuilder().angles(0.0f, 1.0f, 0.0f).i32(-2).data(), 0},
        {"random direction", eQntVar_OrientRandomDirection, CQnbBuilder().angles(0.0f, 0.0f, 0.0f).i32(-3).data(), 2},
        {"by time", eQntVar_OrientByTime,
         CQnbBuilder().constantCurve(0.1f).constantCurve(0.2f).constantCurve(0.3f).data(), 0},
    };
    for (const SCase& c : cases) {
        COrientBase* v = static_cast<COrientBase*>(owner.add(c.type, c.record));
        gRandomNumber = kSeed;
        v->getAsMatrix(0.0f, nullptr);
        EXPECT_EQ(c.draws, drawsSince(kSeed)) << c.what;
    }
    // The random angles lie in -pi .. pi, in the order pitch, bank, heading.
    COrientBase* all = static_cast<COrientBase*>(owner.variables[1]);
    // The loop left the generator wherever the last row stopped, so the seed is set again before
    // the three angles are replayed.
    gRandomNumber = kSeed;
    const CEulerAngles e = all->getAsEulerAngles(0.0f, nullptr);
    const float pi = 3.14159265358979f;
    EXPECT_FLOAT_EQ(-pi + 2.0f * pi * unitAfter(kSeed, 1), e.pitch);
    EXPECT_FLOAT_EQ(-pi + 2.0f * pi * unitAfter(kSeed, 2), e.bank);
    EXPECT_FLOAT_EQ(-pi + 2.0f * pi * unitAfter(kSeed, 3), e.heading);
    // A spread of 1 radian turns the matrix by exactly that angle.
    COrientBase* turned = static_cast<COrientBase*>(owner.variables[5]);
    gRandomNumber = kSeed;
    const CMatrix m = turned->getAsMatrix(0.0f, nullptr);
    // The trace of a rotation matrix is 1 + 2 * cos(angle) whatever the axis, so the turn can be
    // checked without knowing the random direction. For 1 radian it is about 2.081.
    EXPECT_NEAR(1.0f + 2.0f * std::cos(1.0f), m.m[0][0] + m.m[1][1] + m.m[2][2], 1e-5f);
    // The zero-spread one is the matrix of its base angles.
    CMatrix base;
    base.genMatrix(CEulerAngles(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(base == static_cast<COrientBase*>(owner.variables[4])->getAsMatrix(0.0f, nullptr));
}

TEST(Variable, ColorRangeFromBlackToWhiteGivesGreys)
{
    CTestVariableOwner owner;
    CColorBase* range = static_cast<CColorBase*>(owner.add(eQntVar_ColorRange, CQnbBuilder().u32(0xFF000000u).u32(0xFFFFFFFFu).data()));
    gRandomNumber = kSeed;
    const uint32_t first = range->get(0.0f, nullptr);
    EXPECT_EQ(1, drawsSince(kSeed));
    // One draw serves red, green and blue, which keeps the result grey. The conversion truncates:
    // a draw of 0.5 gives 127.5 and so 0x7F in each channel.
    const uint32_t grey = static_cast<uint32_t>(unitAfter(kSeed, 1) * 255.0f);
    EXPECT_EQ(0xFF000000u | grey << 16 | grey << 8 | grey, first);
    for (int i = 0; i < 200; ++i) {
        const uint32_t c = range->get(0.0f, nullptr);
        EXPECT_EQ(0xFFu, c >> 24);
        EXPECT_EQ((c >> 16) & 0xFF, (c >> 8) & 0xFF);
        EXPECT_EQ((c >> 8) & 0xFF, c & 0xFF);
    }
    // Channels run downwards too.
    CColorBase* down = static_cast<CColorBase*>(owner.add(eQntVar_ColorRange, CQnbBuilder().u32(0x80FF0000u).u32(0x8000FF00u).data()));
    for (int i = 0; i < 50; ++i) {
        const uint32_t c = down->get(0.0f, nullptr);
        EXPECT_EQ(0x80u, c >> 24);
        // The sum stays at 255 only if the offset is truncated before it is added to the first
        // colour. For a draw of 0.5, red is 255 - 127 = 128 and green is 127; truncating the
        // finished channels would give 127 twice, or 254.
        EXPECT_EQ(255u, ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF));
    }
}

TEST(Variable, HslWithoutVarianceKeepsTheColourAndDrawsThrice)
{
    CTestVariableOwner owner;
    // The bases cover a grey without hue, a partly transparent colour whose alpha must survive, a
    // fully saturated red, and black.
    const uint32_t bases[] = {0xFF808080u, 0x40336699u, 0xFFFF0000u, 0xFF000000u};
    for (uint32_t base : bases) {
        CColorBase* hsl = static_cast<CColorBase*>(
            owner.add(eQntVar_ColorHSLVariance, CQnbBuilder().u32(base).f32(0.0f).f32(0.0f).f32(0.0f).data()));
        gRandomNumber = kSeed;
        const uint32_t c = hsl->get(0.0f, nullptr);
        // Hue, saturation and lightness each cost a draw even with zero variance, so the count
        // does not depend on the record's values.
        EXPECT_EQ(3, drawsSince(kSeed));
        for (int shift = 0; shift <= 24; shift += 8)
            EXPECT_NEAR(static_cast<int>((base >> shift) & 0xFF), static_cast<int>((c >> shift) & 0xFF), 1)
                << std::hex << base;
    }
}

TEST(Variable, HslHueVarianceTurnsOnlyTheHue)
{
    // 0xC04040: hue 0, saturation 0.5, lightness about 0.5, so every hue of
    // it has one channel at 0xC0 and one at 0x40. A hue variance of 360
    // takes the hue below -240 about one draw in six: it must wrap round
    // the circle like any other hue.
    CTestVariableOwner owner;
    CColorBase* hsl = static_cast<CColorBase*>(
        owner.add(eQntVar_ColorHSLVariance, CQnbBuilder().u32(0xFFC04040u).f32(360.0f).f32(0.0f).f32(0.0f).data()));
    int wrapped = 0;
    for (uint32_t seed = 1; seed < 3000; seed += 7) {
        gRandomNumber = seed;
        // Replays the hue offset from the first draw. It falls below -240 when that draw is less
        // than 1/6.
        const float offset = -360.0f + 720.0f * unitAfter(seed, 1);
        wrapped += offset < -240.0f;
        const uint32_t c = hsl->get(0.0f, nullptr);
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        // With saturation and lightness fixed, the largest and smallest channels are fixed too;
        // the hue only decides which channel holds them.
        const int hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
        EXPECT_NEAR(0xC0, hi, 1) << "seed " << seed << " hue offset " << offset << std::hex << " colour " << c;
        EXPECT_NEAR(0x40, lo, 1) << "seed " << seed << " hue offset " << offset << std::hex << " colour " << c;
        EXPECT_EQ(0xFF000000u, c & 0xFF000000u);
    }
    // Guards the test itself: of the 429 seeds about 70 should reach the wrapped range, and
    // without them the loop would not exercise the wrap.
    EXPECT_GT(wrapped, 10);
}

TEST(Variable, ColourCurvesAndConstants)
{
    CTestVariableOwner owner;
    CColorBase* empty = static_cast<CColorBase*>(owner.add(eQntVar_ColorConstantCurve, CQnbBuilder().u32(1).u32(1).u32(0).data()));
    // With no keys there is nothing to sample, so even the alpha is 0.
    EXPECT_EQ(0x00000000u, empty->get(0.0f, nullptr));
    // One key: its channels; channels outside 0 .. 1 stay in their byte.
    CColorBase* one = static_cast<CColorBase*>(owner.add(
        eQntVar_ColorConstantCurve,
        CQnbBuilder().u32(1).u32(2).u32(1).f32(0.0f).f32(1.0f).f32(2.0f).f32(0.5f).f32(-1.0f).data()));
    // The key's channels are in the order alpha, red, green, blue: 1 gives FF, 2 is held at FF,
    // 0.5 truncates to 7F and -1 is held at 00. Time 3 lies after the only key, which still
    // supplies the value.
    EXPECT_EQ(0xFFFF7F00u, one->get(3.0f, nullptr));
    // Two keys looping, halfway between black and white.
    CColorBase* loop = static_cast<CColorBase*>(owner.add(
        eQntVar_ColorConstantCurve, CQnbBuilder()
                                        .u32(1).u32(2).u32(2)
                                        .f32(0.0f).f32(1.0f).f32(0.0f).f32(0.0f).f32(0.0f)
                                        .f32(2.0f).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f)
                                        .data()));
    EXPECT_EQ(0xFF7F7F7Fu, loop->get(1.0f, nullptr));
    EXPECT_EQ(0xFF000000u, kQuintaraConstantBlackColor.get(0.0f, nullptr));
    EXPECT_EQ(0xFFFFFFFFu, kQuintaraConstantWhiteColor.get(0.0f, nullptr));
    CColorBase* constant = static_cast<CColorBase*>(owner.add(eQntVar_ColorConstant, CQnbBuilder().u32(0x11223344u).data()));
    EXPECT_EQ(0x11223344u, constant->get(0.0f, nullptr));
}

TEST(Variable, CodeInputsReadTheInstance)
{
    CTestVariableOwner owner;
    CFloatCodeInput* input = static_cast<CFloatCodeInput*>(
        owner.add(eQntVar_FloatCodeInput, CQnbBuilder().str("throttle").f32(4.0f).f32(0.0f).f32(9.0f).data()));
    EXPECT_STREQ("throttle", static_cast<const char*>(input->name));
    EXPECT_FLOAT_EQ(0.0f, input->getMin());
    EXPECT_FLOAT_EQ(9.0f, input->getMax());
    CTestInstance instance;
    // An instance that does not know this input yields 0, just as no instance does; the default of
    // 4 in the record is not used here.
    EXPECT_FLOAT_EQ(0.0f, input->get(0.0f, &instance));
    instance.knownFloat = input;
    instance.floatInput = 4.0f;
    EXPECT_FLOAT_EQ(4.0f, input->get(0.0f, &instance));
    COrientCodeInput* angles = static_cast<COrientCodeInput*>(
        owner.add(eQntVar_OrientCodeInput, CQnbBuilder().str("tilt").angles(0.0f, 0.5f, 0.0f).data()));
    CMatrix expected;
    expected.genMatrix(CEulerAngles(0.0f, 0.5f, 0.0f));
    // Unlike the float input, the orientation and colour inputs fall back to their record's value
    // when the instance has not been given one. Only a null instance turns the colour white.
    EXPECT_TRUE(expected == angles->getAsMatrix(0.0f, &instance));
    CColorCodeInput* colour = static_cast<CColorCodeInput*>(owner.add(eQntVar_ColorCodeInput, CQnbBuilder().str("tint").u32(0x12345678u).data()));
    EXPECT_EQ(0x12345678u, colour->get(0.0f, &instance));
    EXPECT_EQ(0xFFFFFFFFu, colour->get(0.0f, nullptr));
}

TEST(Variable, ReferencesResolveAndAreRemoved)
{
    CTestVariableOwner owner;
    // Variable 1 refers to 0 (an orientation) and to the constant one.
    owner.add(eQntVar_OrientConstant, CQnbBuilder().angles(0.0f, 1.5707963f, 0.0f).data());
    // A reference that is not negative is a position among the owner's variables, while negative
    // numbers stand for the shared constants: 0 is the orientation just added and -3 the constant
    // one.
    CVectorOrientAndLength* v = static_cast<CVectorOrientAndLength*>(
        owner.add(eQntVar_VectorOrientAndLength, CQnbBuilder().i32(0).i32(-3).data()));
    EXPECT_EQ(owner.variables[0], v->orientation);
    EXPECT_EQ(&kQuintaraConstantOneFloat, v->length);
    const CVector z = v->get(0.0f, nullptr);
    EXPECT_NEAR(1.0f, z.length(), 1e-5f);
    EXPECT_FALSE(v->isTimeDependent());
    // Only the reference that matches the removed variable changes, and it falls back to the zero
    // orientation. Otherwise the variable would keep pointing at something its owner no longer
    // holds.
    v->removeVariablePointer(owner.variables[0]);
    EXPECT_EQ(&kQuintaraConstantZeroOrient, v->orientation);
    EXPECT_EQ(&kQuintaraConstantOneFloat, v->length);
    // A reference to a variable of another family is not taken.
    CVectorOrientAndLength* wrong = static_cast<CVectorOrientAndLength*>(
        owner.add(eQntVar_VectorOrientAndLength, CQnbBuilder().i32(-4).i32(-6).data()));
    // Both references stay null, and get must cope with that by returning the zero vector.
    EXPECT_EQ(nullptr, wrong->orientation);
    EXPECT_EQ(nullptr, wrong->length);
    const CVector none = wrong->get(0.0f, nullptr);
    EXPECT_EQ(0.0f, none.length());
    // A time-dependent part makes the whole time-dependent.
    owner.add(eQntVar_FloatConstantCurve, CQnbBuilder().constantCurve(1.0f).data());
    CVectorOrientAndLength* timed = static_cast<CVectorOrientAndLength*>(
        owner.add(eQntVar_VectorOrientAndLength, CQnbBuilder().i32(-5).i32(3).data()));
    EXPECT_TRUE(timed->isTimeDependent());
}

TEST(Variable, FactoryMakesEveryCreatableType)
{
    for (int32_t type = 0; type < eQntVar_Count; ++type) {
        const int category = getQuintaraVariableCategoryForType(type);
        // These types have no concrete class to create, and asking for one ends the process, as
        // the death test below checks. They must be skipped before the owner is asked to add them.
        const bool base = type == 0 || type == 1 || type == 12 || type == 22 || type == 27;
        if (base)
            continue;
        CTestVariableOwner owner;
        CQuintaraVariable* v = owner.add(type, HostBytes());
        EXPECT_EQ(type, v->type);
        EXPECT_EQ(&owner, v->owner);
        EXPECT_GE(category, 0) << type;
        EXPECT_GT(v->getMemorySizeInBytes(), 0);
    }
    const int randomTypes[] = {3, 4, 5, 6, 7, 10, 11, 14, 15, 16, 17, 19, 24, 25, 32, 33, 34};
    int marked = 0;
    for (int type = 0; type < eQntVar_Count; ++type)
        marked += kIsQuintaraVarRandom[type];
    // The total and the list work together: 17 marks overall and a mark on each of the 17 listed
    // types leave none for any other type.
    EXPECT_EQ(17, marked);
    for (int type : randomTypes)
        EXPECT_EQ(1, kIsQuintaraVarRandom[type]) << type;
    EXPECT_EQ(-1, getQuintaraVariableCategoryForType(35));
    EXPECT_EQ(2, getQuintaraVariableCategoryForType(34));
    EXPECT_EQ(3, getQuintaraVariableCategoryForType(31));
}

TEST(VariableDeathTest, UncreatableTypesAreFatal)
{
    for (int32_t type : {0, 1, 12, 22, 27, 35}) {
        // The death assertion runs the call in a child process, so the fatal exit does not stop
        // the remaining types from being tested. The text must match the message written on the
        // way out.
        EXPECT_DEATH(createNewVariable(type, nullptr), "QUINTARA - Out of memory") << type;
    }
}

} // namespace variabletest
