// Colour curves as scripts use them over a run: a grade faded frame by
// frame from one set to another while the target is edited mid-fade, the
// texture flag as whoever applies the set in use would see it, splines fed
// degenerate points between good ones, HDR sets pushed to their extremes,
// and a shut-down followed by a second start-up. The fade's curves are
// written as a picture (build/pictures/color_curves_fade.png).
#include "engine/render/color_curves.h"

#include "tests/support/png_image.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace colorcurvesflow {

// Each entry of table (in, out) of set cc.
template <class M> std::vector<int> curveOf(const M& m, int cc, int in, int out)
{
    std::vector<int> t(M::kTableEntries);
    for (int x = 0; x < M::kTableEntries; ++x)
        t[size_t(x)] = m.getCCValue(cc, in, out, x);
    return t;
}

// Plots curves (0..255 over 0..255) into a 256 x 256 picture, one colour
// each, over a dark grid.
class CCurvePlot
{
public:
    CCurvePlot()
    {
        image.width = image.height = 256;
        image.rgba.assign(256 * 256, 0x101010FFu);
        for (int i = 0; i < 256; i += 64)
            for (int k = 0; k < 256; ++k)
                put(i, k, 0x303030FFu), put(k, i, 0x303030FFu);
    }
    void add(const std::vector<int>& curve, u32 rgba)
    {
        for (int x = 0; x < 256 && x < int(curve.size()); ++x)
            put(x, curve[size_t(x)], rgba);
    }
    void save(const char* name) const
    {
        ::mkdir(VADIV_PICTURE_DIR, 0777);
        HostString error;
        const std::string path = std::string(VADIV_PICTURE_DIR) + "/" + name + ".png";
        EXPECT_TRUE(writePngImage(path.c_str(), image, error)) << error;
    }

private:
    void put(int x, int y, u32 rgba)
    {
        if (x >= 0 && x < 256 && y >= 0 && y < 256)
            image.rgba[size_t(255 - y) * 256 + size_t(x)] = rgba;
    }
    STexImage image;
};

// The game's fade: set 0 is in use and each frame becomes the lerp from
// set 1 to set 2; whoever applies it marks the texture valid after each
// frame. Halfway the script brightens set 2: the fade carries on towards
// the new target and ends exactly on it.
TEST(ColorCurvesFlow, AFadeFollowsATargetEditedMidwayAndEndsOnIt)
{
    CColorCurvesManager m;
    m.init(3);
    m.use(0);
    m.setCCHSVBC(1, 0.0f, 1.0f, 0.25f, 0.5f, 0.5f);  // darker
    m.setCCHSVBC(2, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f);   // greyer
    CCurvePlot plot;
    plot.add(curveOf(m, 1, eCCRed, eCCRed), 0xFF4040FFu);
    const int frames = 10;
    for (int f = 0; f <= frames; ++f) {
        SCOPED_TRACE(f);
        if (f == frames / 2)
            m.applyBrightnessContrast(2, 2, 0.7f, 0.5f);  // brighter, while set 2 is not in use
        m.textureValid = 1;
        const float t = float(f) / float(frames);
        m.setCCLerp(0, 1, 2, t);
        EXPECT_EQ(0, m.textureValid);
        const std::vector<int> from = curveOf(m, 1, eCCRed, eCCRed), to = curveOf(m, 2, eCCRed, eCCRed);
        const std::vector<int> now = curveOf(m, 0, eCCRed, eCCRed);
        for (int x = 0; x < 256; ++x) {
            const int lo = std::min(from[size_t(x)], to[size_t(x)]), hi = std::max(from[size_t(x)], to[size_t(x)]);
            ASSERT_GE(now[size_t(x)], lo) << x;
            ASSERT_LE(now[size_t(x)], hi) << x;
        }
        if (f % 2 == 0)
            plot.add(now, 0xFFFFFF80u | (u32(40 + 20 * f) << 8));
    }
    plot.add(curveOf(m, 2, eCCRed, eCCRed), 0x40FF40FFu);
    plot.save("color_curves_fade");
    for (int in = 0; in < 4; ++in)
        for (int out = 0; out < 4; ++out)
            EXPECT_EQ(curveOf(m, 2, in, out), curveOf(m, 0, in, out)) << in << " " << out;

    // Editing a set that is not in use leaves the texture valid; switching
    // to it and back clears it.
    m.textureValid = 1;
    m.setCCFill(1, eCCRed, eCCRed, 0, 0, 255);
    EXPECT_EQ(1, m.textureValid);
    m.use(1);
    EXPECT_EQ(0, m.textureValid);
    m.textureValid = 1;
    m.use(1);
    EXPECT_EQ(1, m.textureValid);
    m.kill();
}

// A blend of the fade's two ends in place of a lerp, with the set in use as
// one of its sources, gives what the lerp gives to within one step.
TEST(ColorCurvesFlow, ABlendIntoOneOfItsSourcesMatchesTheLerp)
{
    CColorCurvesManager m;
    m.init(3);
    m.setCCHSVBC(0, 0.1f, 0.8f, 0.4f, 0.6f, 0.45f);
    m.setCCHSVBC(1, 0.6f, 1.2f, 0.6f, 0.4f, 0.55f);
    m.setCCLerp(2, 0, 1, 0.25f);
    const int sets[kColorCurveScriptBlendPairs] = {0, 1, -1, -1, -1, -1, -1, -1, -1, -1};
    const float weights[kColorCurveScriptBlendPairs] = {0.75f, 0.25f, -1, -1, -1, -1, -1, -1, -1, -1};
    m.vesko_setCCBlend(0, sets, weights);
    for (int in = 0; in < 4; ++in)
        for (int out = 0; out < 4; ++out) {
            const std::vector<int> blended = curveOf(m, 0, in, out), lerped = curveOf(m, 2, in, out);
            for (int x = 0; x < 256; ++x)
                ASSERT_NEAR(lerped[size_t(x)], blended[size_t(x)], 1) << in << " " << out << " " << x;
        }
    m.kill();
}

// Splines through degenerate points between good ones: every entry stays
// in range, other tables stay as they were, and a good spline afterwards
// draws as it would on a fresh set.
template <class M> void runDegenerateSplines()
{
    M m;
    m.init(2);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct SPoints {
        typename M::ESplineDataType type;
        std::vector<double> positions, values;
    };
    const SPoints cases[] = {
        // Equal positions, a vertical step.
        {M::eSplineIntInt, {0, 100, 100, 255}, {0, 20, 240, 255}},
        // All at one position.
        {M::eSplineIntInt, {50, 50, 50}, {10, 300, -40}},
        // Out of range positions and values, as floats and ints.
        {M::eSplineFloatFloat, {-0.5, 0.5, 1.5, 4.0}, {-2.0, 0.5, 3.0, 10.0}},
        {M::eSplineIntInt, {0, 2000, 70000}, {0, 5000, -5000}},
        // Not-a-number and infinite points.
        {M::eSplineFloatFloat, {0.0, nan, 0.5, inf}, {nan, 0.5, inf, -inf}},
        // Decreasing after two good segments.
        {M::eSplineIntInt, {0, 60, 120, 30, 255}, {0, 90, 160, 10, 255}},
    };
    const std::vector<int> untouched = curveOf(m, 0, eCCGreen, eCCBlue);
    for (const SPoints& c : cases) {
        m.setCCSplinePoints(0, eCCRed, eCCRed, unsigned(c.positions.size()), c.positions.data(), c.values.data(),
                            c.type);
        for (int v : curveOf(m, 0, eCCRed, eCCRed)) {
            ASSERT_GE(v, 0);
            ASSERT_LE(v, M::kMaxValue);
        }
        EXPECT_EQ(untouched, curveOf(m, 0, eCCGreen, eCCBlue));
    }
    const double positions[3] = {0, 128, 255}, values[3] = {0, 64, 255};
    m.setCCSplinePoints(0, eCCRed, eCCRed, 3, positions, values, M::eSplineIntInt);
    m.setCCSplinePoints(1, eCCRed, eCCRed, 3, positions, values, M::eSplineIntInt);
    const std::vector<int> after = curveOf(m, 0, eCCRed, eCCRed), fresh = curveOf(m, 1, eCCRed, eCCRed);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 256, fresh.begin()));
    m.kill();
}

TEST(ColorCurvesFlow, DegenerateSplinePointsKeepEveryEntryInRange)
{
    runDegenerateSplines<CColorCurvesManager>();
    runDegenerateSplines<CColorCurvesHDRManager>();
}

// HDR sets at their extremes: a grade that drives every colour to full
// brightness stops at 1023 and keeps black at 0; entries beyond 1023 used
// as diagonal indices read the last entry; a fade between all-black and
// all-bright sets passes through the middle.
TEST(ColorCurvesFlow, HdrSetsAtFullBrightnessAndBlackStayInRange)
{
    CColorCurvesHDRManager m;
    m.init(4);
    m.applyBrightnessContrast(1, 0, 1.0f, 4.0f);
    const std::vector<int> bright = curveOf(m, 1, eCCRed, eCCRed);
    EXPECT_EQ(0, bright[0]);
    EXPECT_EQ(1023, bright[1023]);
    for (size_t x = 1; x < bright.size(); ++x)
        ASSERT_GE(bright[x], bright[x - 1]) << x;
    // Cross tables are 0 and stay 0 however bright.
    EXPECT_EQ(std::vector<int>(1024, 0), curveOf(m, 1, eCCRed, eCCGreen));
    m.applyBrightnessContrast(2, 0, 0.0f, 0.0f);
    EXPECT_EQ(std::vector<int>(1024, 0), curveOf(m, 2, eCCRed, eCCRed));

    m.setCCValue(3, eCCRed, eCCRed, 5, 65535);
    m.setCCValue(3, eCCRed, eCCRed, 6, 1024);
    m.applyMajorDiagonal(3, 1, 3);
    EXPECT_EQ(1023, m.getCCValue(3, eCCRed, eCCRed, 5));
    EXPECT_EQ(1023, m.getCCValue(3, eCCRed, eCCRed, 6));

    m.setCCFill(1, eCCGreen, eCCGreen, 1023, 0, 1023);
    m.setCCFill(2, eCCGreen, eCCGreen, 0, 0, 1023);
    m.setCCLerp(0, 2, 1, 0.5f);
    EXPECT_EQ(std::vector<int>(1024, 511), curveOf(m, 0, eCCGreen, eCCGreen));
    m.kill();
}

// Shut down and started again, as between two runs of the game shell: the
// sets are back to one identity set in use, and what the first run edited
// is gone.
TEST(ColorCurvesFlow, ASecondStartUpAfterShutDownBeginsFromIdentity)
{
    initColorCurves();
    gColorCurvesManager->setCCFill(0, eCCRed, eCCRed, 7, 0, 255);
    gColorCurvesHDRManager->setCCFill(0, eCCBlue, eCCBlue, 9, 0, 1023);
    killColorCurves();
    EXPECT_EQ(0, gColorCurvesManager->getNumberOfColorCurvesAllocated());
    EXPECT_EQ(-1, gColorCurvesManager->getCCValue(0, eCCRed, eCCRed, 3));
    gColorCurvesManager->setCCFill(0, eCCRed, eCCRed, 7, 0, 255);  // ignored while shut down
    initColorCurves();
    EXPECT_EQ(1, gColorCurvesManager->getNumberOfColorCurvesAllocated());
    EXPECT_EQ(0, gColorCurvesManager->inUse());
    EXPECT_EQ(3, gColorCurvesManager->getCCValue(0, eCCRed, eCCRed, 3));
    EXPECT_EQ(1000, gColorCurvesHDRManager->getCCValue(0, eCCBlue, eCCBlue, 1000));
    killColorCurves();
}

// A grade that boosts saturation (s above 1) weighs the input's own channel
// above 1 and the other channels below 0. Each table can only hold 0 to its
// largest entry, so the products are limited to that range: the boosted
// channel saturates at white (an HDR set keeps it above 255), the other
// channels add nothing, and no entry wraps round to a dark or bright
// value of the wrong sign.
template <class M> void runSaturationBoost(int brightest)
{
    M m;
    m.init(1);
    m.setCCHSVBC(0, 0.0f, 1.5f, 0.5f, 0.5f, 0.5f);
    CCurvePlot plot;
    for (int in = eCCRed; in <= eCCBlue; ++in)
        for (int out = eCCRed; out <= eCCBlue; ++out) {
            const std::vector<int> t = curveOf(m, 0, in, out);
            if (in != out) {
                for (int x = 0; x < 256; ++x)
                    ASSERT_EQ(0, t[size_t(x)]) << in << " " << out << " " << x;
                plot.add(t, 0xFF4040FFu);
                continue;
            }
            for (int x = 1; x < 256; ++x)
                ASSERT_GE(t[size_t(x)], t[size_t(x) - 1]) << in << " " << x;
            EXPECT_NEAR(brightest, t[255], 1) << in;
            plot.add(t, 0x40FF40FFu);
        }
    plot.save(M::kTableEntries == 256 ? "color_curves_saturation" : "color_curves_hdr_saturation");
    m.kill();
}

TEST(ColorCurvesFlow, ASaturationBoostSaturatesInsteadOfWrapping)
{
    // 255 x (1 + (1/3 - 1) x (1 - 1.5)) = 340.
    runSaturationBoost<CColorCurvesManager>(255);
    runSaturationBoost<CColorCurvesHDRManager>(340);
}

// A hue turned backwards (a script easing the hue down past 0) grades as
// the same turn forwards: -0.25 of a turn is 0.75 of one.
TEST(ColorCurvesFlow, ANegativeHueTurnIsTheSameTurnForwards)
{
    CColorCurvesManager m;
    m.init(2);
    const float turns[][2] = {{-0.25f, 0.75f}, {-0.5f, 0.5f}, {-1.75f, 0.25f}};
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn[0]);
        m.setCCHSVBC(0, turn[0], 0.9f, 0.5f, 0.5f, 0.5f);
        m.setCCHSVBC(1, turn[1], 0.9f, 0.5f, 0.5f, 0.5f);
        for (int in = eCCRed; in <= eCCBlue; ++in)
            for (int out = eCCRed; out <= eCCBlue; ++out)
                EXPECT_EQ(curveOf(m, 1, in, out), curveOf(m, 0, in, out)) << in << " " << out;
    }
    m.kill();
}

}  // namespace colorcurvesflow
