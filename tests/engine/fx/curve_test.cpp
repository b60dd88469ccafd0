// Curves: key-framed tracks, waveforms and constants, their bounds and
// their records.
#include "engine/file/qmstream_memory.h"
#include "engine/fx/dynamic_float.h"

#include "tests/support/qnb_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace curvetest {

// Reads one curve record from memory into the curve. Most callers pass the bytes of a temporary
// builder, which dies with the calling statement, so the curve must hold its own copy of what it
// read by the time it is evaluated.
void loadCurve(const HostBytes& bytes, CDynamicFloat& curve)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    curve.loadBinary(in);
}

// One evaluation of a track: the mode word and keys go into the record, t is the time asked for,
// and what names the row when it fails.
struct SCurveCase
{
    const char* what;
    uint32_t mode;
    HostVector<SQnbKey> keys;
    float t;
    float expected;
};

TEST(Curve, TrackValuesByMode)
{
    const HostVector<SQnbKey> ramp = {{0.0f, 0.0f}, {1.0f, 10.0f}};
    const HostVector<SQnbKey> loop = {{0.0f, 0.0f}, {2.0f, 10.0f}};
    const HostVector<SQnbKey> late = {{1.0f, 10.0f}, {2.0f, 20.0f}};
    // Worked rows: the ramp at 0.5 is halfway from 0 to 10, so 5. The loop's period is its last
    // key time, 2, so t = 3 falls at 1 and gives 5, and t = 4 falls at 0. The late track rises 10
    // per unit, so at 0.5 it runs back from its first key to 10 - 0.5 * 10 = 5.
    const SCurveCase cases[] = {
        {"once below the track", 1, ramp, -1.0f, 0.0f},
        {"once halfway", 1, ramp, 0.5f, 5.0f},
        {"once at the last key", 1, ramp, 1.0f, 10.0f},
        {"once past the end", 1, ramp, 7.0f, 10.0f},
        {"loop first period", 2, loop, 1.0f, 5.0f},
        {"loop second period", 2, loop, 3.0f, 5.0f},
        {"loop wraps to the start", 2, loop, 4.0f, 0.0f},
        {"loop before the first key extrapolates", 2, late, 0.5f, 5.0f},
        {"mode 0 with keys", 0, ramp, 0.5f, 0.0f},
        {"unknown mode gives the first key", 7, late, 1.5f, 10.0f},
        {"one key whatever the mode", 0, {{3.0f, 4.0f}}, 9.0f, 4.0f},
        {"no keys", 1, {}, 0.5f, 0.0f},
        {"loop ending at 0 gives the first key", 2, {{0.0f, 6.0f}, {0.0f, 8.0f}}, 1.5f, 6.0f},
        {"loop with no key at or after tau holds the last", 2, {{0.0f, 1.0f}, {-2.0f, 9.0f}}, 1.0f, 9.0f},
    };
    for (const SCurveCase& c : cases) {
        CDynamicFloat curve;
        loadCurve(CQnbBuilder().trackCurve(c.mode, c.keys).data(), curve);
        EXPECT_FLOAT_EQ(c.expected, curve.computeConst(c.t)) << c.what;
    }
}

TEST(Curve, ConstantScaledByTime)
{
    CDynamicFloat curve;
    // The true argument sets the scaled word, which multiplies the constant by the time: 3 * 2 = 6
    // at t = 2, and 0 at t = 0.
    loadCurve(CQnbBuilder().constantCurve(3.0f, true).data(), curve);
    EXPECT_FLOAT_EQ(0.0f, curve.computeConst(0.0f));
    EXPECT_FLOAT_EQ(6.0f, curve.computeConst(2.0f));
    CDynamicFloat plain;
    loadCurve(CQnbBuilder().constantCurve(3.0f).data(), plain);
    EXPECT_FLOAT_EQ(3.0f, plain.computeConst(2.0f));
}

TEST(Curve, SquareWaveAlternatesAtHalfPeriods)
{
    CDynamicFloat curve;
    loadCurve(CQnbBuilder().waveformCurve(2, 1.0f, 4.0f, 1.0f, 0.0f).data(), curve);
    EXPECT_FLOAT_EQ(1.0f, curve.computeConst(0.0f));
    EXPECT_FLOAT_EQ(1.0f, curve.computeConst(0.25f));
    EXPECT_FLOAT_EQ(5.0f, curve.computeConst(0.75f));
    EXPECT_FLOAT_EQ(1.0f, curve.computeConst(1.25f));
    // The samples alternate between 1 and 5, but the bounds are 1 - 4 and 1 + 4, so the minimum
    // lies below anything sampled here.
    EXPECT_FLOAT_EQ(-3.0f, curve.getMinValue());
    EXPECT_FLOAT_EQ(5.0f, curve.getMaxValue());
}

TEST(Curve, BoundsByType)
{
    CDynamicFloat empty;
    EXPECT_FLOAT_EQ(0.0f, empty.getMinValue());
    EXPECT_FLOAT_EQ(0.0f, empty.getMaxValue());
    CDynamicFloat track;
    // The lowest value sits in the middle key, so looking at the two ends alone would miss it.
    loadCurve(CQnbBuilder().trackCurve(1, {{0.0f, 3.0f}, {1.0f, -2.0f}, {2.0f, 7.0f}}).data(), track);
    EXPECT_FLOAT_EQ(-2.0f, track.getMinValue());
    EXPECT_FLOAT_EQ(7.0f, track.getMaxValue());
    // Eight bytes for each key, a time and a value, counted by the array's capacity and not by the
    // keys in use.
    EXPECT_EQ(track.track.keys.capacity * 8, track.getMemorySizeInBytes());
    CKeyFrameControl none;
    EXPECT_FLOAT_EQ(0.0f, none.getMinValue());
    EXPECT_FLOAT_EQ(0.0f, none.getMaxValue());
    // An unknown curve type reads nothing more and gives 0.
    CDynamicFloat odd;
    loadCurve(CQnbBuilder().u32(1).u32(1).u32(9).data(), odd);
    EXPECT_FLOAT_EQ(0.0f, odd.computeConst(5.0f));
    EXPECT_FLOAT_EQ(0.0f, odd.getMaxValue());
}

TEST(Curve, BuilderMatchesHandWrittenBytes)
{
    // Words and floats are little-endian: 1.0 is 0x3F800000 and 10.0 is 0x41200000.
    const HostBytes expected = {
        1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,              // version, scaled, track
        1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,              // track version, loop, one key
        0, 0, 0x80, 0x3F, 0, 0, 0x20, 0x41,              // (1.0, 10.0)
    };
    EXPECT_EQ(expected, CQnbBuilder().trackCurve(2, {{1.0f, 10.0f}}, true).data());
    // A string ends with a zero and is padded to a multiple of four bytes: "abc" fits in 4, while
    // "wxyz" needs 8.
    const HostBytes text = {'a', 'b', 'c', 0, 'w', 'x', 'y', 'z', 0, 0, 0, 0};
    EXPECT_EQ(text, CQnbBuilder().str("abc").str("wxyz").data());
}

TEST(Curve, ShortRecordsKeepWhatWasRead)
{
    // A count far beyond the data ends with the data: two keys read.
    CQnbBuilder b;
    // The third key has its time, 2.0, but no value, so it is dropped. At 0.5 the curve is halfway
    // between the values 1 and 3, which gives 2.
    b.u32(1).u32(0).u32(1).u32(1).u32(1).u32(0x7FFFFFFF).f32(0.0f).f32(1.0f).f32(1.0f).f32(3.0f).f32(2.0f);
    CDynamicFloat curve;
    loadCurve(b.data(), curve);
    ASSERT_EQ(2, curve.track.keys.n());
    EXPECT_FLOAT_EQ(2.0f, curve.computeConst(0.5f));
    // A cut constant keeps the constructed value.
    CDynamicFloat cut;
    loadCurve(CQnbBuilder().u32(1).u32(0).u32(0).data(), cut);
    EXPECT_FLOAT_EQ(0.0f, cut.computeConst(1.0f));
}

TEST(CurveDeathTest, WrongVersionsAreFatal)
{
    EXPECT_DEATH(
        {
            CDynamicFloat curve;
            loadCurve(CQnbBuilder().constantCurve(1.0f, false, 2).data(), curve);
        },
        "Wrong CDynamicFloat binary version");
    // The curve's own version and type are valid here, so reading gets as far as the nested track,
    // whose version 3 is the one refused.
    EXPECT_DEATH(
        {
            CDynamicFloat curve;
            loadCurve(CQnbBuilder().u32(1).u32(0).u32(1).track(1, {}, 3).data(), curve);
        },
        "Wrong CKeyFrameControl binary version");
}

} // namespace curvetest
