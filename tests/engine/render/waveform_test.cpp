// Waveform controllers and texture transforms: wave shapes, the frame grid,
// flags from slam, and the binary records.
#include "engine/file/qmstream_memory.h"
#include "engine/render/waveform.h"
#include "engine/script/vesko_vm.h"
#include "tests/support/wave_builder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Tests the value a wave controller gives at a time, the 2x4 texture matrix a transform builds
// from its controllers, the flags slam derives, and the loading of binary transform records. Small
// helpers supply the input: one fills a controller, one sets up a 4 by 2 frame grid, and one
// describes a valid record that the tests load or spoil in one place. Records pass from the
// builder through a memory stream into loadBinary. Tests share no objects, so their order does not
// matter.
CWaveformControl wave(int type, float bias, float amplitude, float frequency, float phase = 0.0f)
{
    CWaveformControl w;
    w.type = type;
    w.bias = bias;
    w.amplitude = amplitude;
    w.frequency = frequency;
    w.phaseShift = phase;
    return w;
}

TEST(WaveformTest, ShapesAtSampleTimes)
{
    // With frequency 1 and phase 0 the place in the period is just the fraction of t. The saw at
    // -0.25 expects 0.75, so the fraction is taken by rounding down, not by cutting towards zero.
    // Type 99 stands for an unknown type and adds no wave.
    const struct {
        int type;
        float t, expected;
    } cases[] = {
        {eWaveType_Constant, 0.3f, 0.0f},  {eWaveType_Saw, 0.25f, 0.25f},     {eWaveType_Saw, 1.75f, 0.75f},
        {eWaveType_Square, 0.25f, 0.0f},   {eWaveType_Square, 0.75f, 1.0f},   {eWaveType_Sine, 0.25f, 1.0f},
        {eWaveType_Triangle, 0.5f, 1.0f},  {eWaveType_Triangle, 0.75f, 0.5f}, {eWaveType_OnOnOff, 0.5f, 1.0f},
        {eWaveType_OnOnOff, 0.7f, 0.0f},   {eWaveType_OffOffOn, 0.5f, 0.0f},  {eWaveType_OffOffOn, 0.7f, 1.0f},
        {eWaveType_Saw, -0.25f, 0.75f},    {99, 0.5f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.expected, wave(c.type, 0.0f, 1.0f, 1.0f).compute(c.t), 1e-6f)
            << "type " << c.type << " at " << c.t;
    // Bias, amplitude, frequency and phase together: saw at p = 0.5 + 2 x 0.1.
    EXPECT_NEAR(3.0f + 2.0f * 0.7f, wave(eWaveType_Saw, 3.0f, 2.0f, 2.0f, 0.5f).compute(0.1f), 1e-5f);
    // An unknown type still returns the bias; only the wave part is zero.
    EXPECT_EQ(5.0f, wave(99, 5.0f, 1.0f, 1.0f).compute(0.5f));
}

// A phase a hair below a whole period rounds the fraction to 1 in floats:
// every shape stays within its range there.
TEST(WaveformTest, PhaseJustBelowAPeriodStaysInRange)
{
    for (int type = eWaveType_Constant; type <= eWaveType_OffOffOn; ++type)
        for (float phase : {-1e-9f, -3e-8f, 0.99999999f, 2.0f - 1e-8f}) {
            const float w = wave(type, 0.0f, 1.0f, 1.0f, phase).compute(0.0f);
            EXPECT_GE(w, -1.0f) << "type " << type << " phase " << phase;
            EXPECT_LE(w, 1.0f) << "type " << type << " phase " << phase;
        }
    // The square is 0 in the first half of the period and 1 in the second. Expecting 0 here means
    // a fraction that rounds up to 1 counts as the start of the next period, not as the end of
    // this one.
    EXPECT_EQ(0.0f, wave(eWaveType_Square, 0.0f, 1.0f, 1.0f, -1e-9f).compute(0.0f));
}

TEST(WaveformTest, ScriptRecordCopiesAllFields)
{
    static_assert(sizeof(SWaveformControl) == 20, "script layout");
    // The five fields hold different bit patterns, so two fields swapped in either copy would show
    // in the byte comparison.
    const CWaveformControl w = wave(3, 1.0f, 2.0f, 3.0f, 4.0f);
    SWaveformControl s;
    s = w;
    CWaveformControl back;
    back.reset();
    back = s;
    EXPECT_EQ(0, std::memcmp(&w, &back, sizeof w));
}

// A constant wave adds nothing to its bias, so animationBias is exactly what the animation
// controller returns. The flag is set by hand because slam is not called here.
C2DTransform gridAt(float animationBias)
{
    C2DTransform x;
    x.flags = C2DTransform::kFlagAnimationFrames;
    x.frameColumns = 4;
    x.frameRows = 2;
    x.controllers[e2DTransformController_Animation] = wave(eWaveType_Constant, animationBias, 1.0f, 1.0f);
    return x;
}

TEST(TransformTest, GridWithoutListShowsFrameOfController)
{
    // Two rows of four: m[0] to m[3] give u and m[4] to m[7] give v, with the offsets in m[3] and
    // m[7].
    float m[8];
    // The controller value is a share of the whole grid: 0.5 x 8 frames = frame 4.
    gridAt(0.5f).computeTransform(0.0f, m);
    // Frame 4: column 0, row 1.
    const float expected[8] = {0.25f, 0, 0, 0, 0, 0.5f, 0, 0.5f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(expected[i], m[i]) << i;
}

TEST(TransformTest, FrameListPicksFirstEntryAfterTime)
{
    C2DTransform x = gridAt(0.0f);
    x.frameListCount = 3;
    // Each entry is a frame index and the time at which it ends, counted from the start of the
    // list. Frame 5 shows until 1, frame 2 until 2 and frame 7 until 4.
    x.frameList[0] = {5, 1.0f};
    x.frameList[1] = {2, 2.0f};
    x.frameList[2] = {7, 4.0f};
    // One over the last end time, so one period of the controller covers the list once. slam
    // derives the same kind of value, but is not called here.
    x.controllers[e2DTransformController_Animation].frequency = 0.25f;
    // t x 0.25 of the 4-unit list: 1.5 -> entry 1 (frame 2), 3.0 -> frame 7.
    const struct {
        float t;
        int column, row;
    } cases[] = {{0.0f, 1, 1}, {1.5f, 2, 0}, {3.0f, 3, 1}};
    for (const auto& c : cases) {
        float m[8];
        x.computeTransform(c.t, m);
        // Cell centre minus half a cell gives the left edge: column 2 gives 2.5 x 0.25 - 0.125 =
        // 0.5.
        EXPECT_FLOAT_EQ((c.column + 0.5f) * 0.25f - 0.125f, m[3]) << c.t;
        EXPECT_FLOAT_EQ((c.row + 0.5f) * 0.5f - 0.25f, m[7]) << c.t;
    }
}

TEST(TransformTest, RotationAndScaleActAboutTheCentre)
{
    C2DTransform x;
    x.flags = C2DTransform::kFlagRotation | C2DTransform::kFlagScale | C2DTransform::kFlagTranslation;
    // Angles are in degrees. Amplitude and frequency can be 0 because a constant wave uses only
    // the bias.
    x.controllers[e2DTransformController_Rotation] = wave(eWaveType_Constant, 90.0f, 0, 0);
    x.controllers[e2DTransformController_UScale] = wave(eWaveType_Constant, 2.0f, 0, 0);
    x.controllers[e2DTransformController_VScale] = wave(eWaveType_Constant, 1.0f, 0, 0);
    x.controllers[e2DTransformController_UTrans] = wave(eWaveType_Constant, 0.25f, 0, 0);
    float m[8];
    x.computeTransform(0.0f, m);
    // The centre (0.5, 0.5) maps to itself plus the translation.
    EXPECT_NEAR(0.75f, m[0] * 0.5f + m[1] * 0.5f + m[3], 1e-6f);
    EXPECT_NEAR(0.5f, m[4] * 0.5f + m[5] * 0.5f + m[7], 1e-6f);
    // Scale acts after rotation: the quarter turn puts -1 in m[1], and the u scale doubles that
    // whole row. In the other order m[1] would be -1 and m[4] would be 2.
    EXPECT_NEAR(-2.0f, m[1], 1e-6f);
    EXPECT_NEAR(1.0f, m[4], 1e-6f);
}

TEST(TransformTest, SlamSetsFlagsFromControllers)
{
    C2DTransform x;
    // A grid needs at least one column; slam raises 0 to 1.
    x.frameColumns = 0;
    x.slam();
    EXPECT_EQ(0, x.flags);
    EXPECT_EQ(1, x.frameColumns);

    x.controllers[e2DTransformController_Rotation] = wave(eWaveType_Sine, 0, 10.0f, 1.0f);
    // A bias alone is enough to turn translation on; the time-varying flag below comes from the
    // sine.
    x.controllers[e2DTransformController_VTrans].bias = 0.5f;
    x.slam();
    EXPECT_EQ(C2DTransform::kFlagRotation | C2DTransform::kFlagTranslation | C2DTransform::kFlagTimeVarying, x.flags);

    C2DTransform g;
    g.frameColumns = 2;
    g.frameListCount = 2;
    g.frameList[0] = {0, 0.5f};
    g.frameList[1] = {1, 2.0f};
    g.controllers[e2DTransformController_Animation].bias = 0.3f;
    g.slam();
    EXPECT_EQ(C2DTransform::kFlagAnimationFrames | C2DTransform::kFlagTimeVarying, g.flags);
    // The list ends at 2.0, so slam sets the frequency to 1 / 2.0 and clears the 0.3 bias, which
    // would otherwise shift the start of the list.
    EXPECT_EQ(0.5f, g.controllers[e2DTransformController_Animation].frequency);
    EXPECT_EQ(0.0f, g.controllers[e2DTransformController_Animation].bias);
}

TEST(TransformTest, EqualityIgnoresUnusedFieldsOfConstants)
{
    C2DTransform a, b;
    // A constant never reads its amplitude, so this difference cannot change the picture.
    b.controllers[e2DTransformController_Rotation].amplitude = 7.0f;
    EXPECT_TRUE(a == b);
    b.controllers[e2DTransformController_Rotation].type = eWaveType_Saw;
    EXPECT_FALSE(a == b);
    C2DTransform c;
    c.frameListCount = 1;
    EXPECT_FALSE(a == c);
}

// Returns false for a damaged record; a wrong version ends the process instead.
bool loadTransform(const HostBytes& bytes, C2DTransform& out)
{
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    return out.loadBinary(in);
}

STransformBuild sampleTransform()
{
    STransformBuild t;
    t.flags = 0x15;
    // Values run version, type, bias, amplitude, frequency, phase.
    t.controllers[0] = SWaveBuild{1, 2, 0.5f, 1.0f, 0.25f, 0.0f};
    t.controllers[1] = SWaveBuild{1, 3, 0.0f, 45.0f, 2.0f, 0.5f};
    t.columns = 4;
    t.rows = 2;
    t.frames = {{3, 0.5f}, {1, 1.5f}};
    return t;
}

TEST(TransformTest, BinaryRecordLoads)
{
    C2DTransform x;
    ASSERT_TRUE(loadTransform(buildTransform(sampleTransform()), x));
    EXPECT_EQ(0x15, x.flags);
    EXPECT_EQ(eWaveType_Sine, x.controllers[1].type);
    EXPECT_EQ(45.0f, x.controllers[1].amplitude);
    EXPECT_EQ(0.5f, x.controllers[1].phaseShift);
    EXPECT_EQ(4, x.frameColumns);
    EXPECT_EQ(2, x.frameRows);
    ASSERT_EQ(2, x.frameListCount);
    EXPECT_EQ(1, x.frameList[1].index);
    EXPECT_EQ(1.5f, x.frameList[1].time);
}

TEST(TransformTest, DamagedRecordsAreRefused)
{
    STransformBuild longList = sampleTransform();
    // One entry more than the 16 a transform accepts, as the last case below shows.
    longList.frames.assign(17, {0, 1.0f});
    STransformBuild lie = sampleTransform();
    // The count claims a million entries while the data holds two.
    lie.frameCountOverride = 1000000;
    STransformBuild noColumns = sampleTransform();
    noColumns.columns = 0;
    HostBytes truncated = buildTransform(sampleTransform());
    // Cuts into the time of the last frame entry, so the record fails only at its very end.
    truncated.resize(truncated.size() - 3);
    for (const HostBytes& bytes : {buildTransform(longList), buildTransform(lie), buildTransform(noColumns), truncated}) {
        C2DTransform x;
        // Starts from a non-default value, so the comparison shows that a refused load resets the
        // transform and does not just leave it alone.
        x.flags = 3;
        EXPECT_FALSE(loadTransform(bytes, x));
        EXPECT_TRUE(x == C2DTransform());
    }
    STransformBuild sixteen = sampleTransform();
    sixteen.frames.assign(16, {1, 1.0f});
    C2DTransform x;
    EXPECT_TRUE(loadTransform(buildTransform(sixteen), x));
    EXPECT_EQ(16, x.frameListCount);
}

TEST(TransformTest, WrongVersionsAreFatal)
{
    STransformBuild t = sampleTransform();
    t.version = 2;
    C2DTransform x;
    EXPECT_DEATH(loadTransform(buildTransform(t), x), "Invalid C2DTransform version 2");
    // The transform version must be valid again, or its own check would stop the load before the
    // controller is reached. The death check ran in a child process, so x is unchanged here.
    t = sampleTransform();
    t.controllers[3].version = 0;
    EXPECT_DEATH(loadTransform(buildTransform(t), x), "Wrong CWaveformControl binary version");
}

TEST(WaveBuilderTest, MatchesHandWrittenBytes)
{
    const HostBytes bytes = buildWave(SWaveBuild{1, 2, 1.0f, -2.0f, 0.5f, 0.0f});
    // Little-endian, four bytes a field: 1.0f is 0x3F800000 and so is written 0, 0, 0x80, 0x3F.
    const uint8_t expected[] = {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F, 0, 0, 0, 0};
    ASSERT_EQ(sizeof expected, bytes.size());
    EXPECT_EQ(0, std::memcmp(expected, bytes.data(), sizeof expected));
    STransformBuild t;
    t.frames = {{2, 1.0f}};
    const HostBytes x = buildTransform(t);
    // Version and flags, six controllers of 24 bytes, three counts (columns, rows, frames) and one
    // 8-byte frame entry: 172 bytes.
    ASSERT_EQ(4u + 4 + 6 * 24 + 12 + 8, x.size());
    const uint8_t tail[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x80, 0x3F};
    EXPECT_EQ(0, std::memcmp(tail, x.data() + x.size() - sizeof tail, sizeof tail));
}

}  // namespace
