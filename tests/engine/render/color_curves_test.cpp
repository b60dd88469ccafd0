// Colour-curve sets and their HDR twin: the table operations, the script
// methods as scripts call them (through their exported proxies), and the
// "_ccf" / "_cch" chunk caches fed with chunks from the builder.
#include "engine/render/color_curves.h"

#include "engine/file/qmstream_memory.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "tests/support/color_curves_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/pkg_builder.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace colorcurvestest {

// ---- Table operations on managers of their own ----

template <class M> class CurveSets : public testing::Test
{
protected:
    void SetUp() override { m.init(4); }
    void TearDown() override { m.kill(); }
    int value(int cc, int in, int out, int x) const { return m.getCCValue(cc, in, out, x); }
    // Marks the texture valid, as whoever applies the set would.
    void validate() { m.textureValid = 1; }
    M m;
};

using StandardSets = CurveSets<CColorCurvesManager>;
using HdrSets = CurveSets<CColorCurvesHDRManager>;

TEST_F(StandardSets, AFreshSetIsTheIdentity)
{
    for (int x = 0; x < 256; ++x) {
        ASSERT_EQ(value(0, eCCRed, eCCRed, x), x);
        ASSERT_EQ(value(0, eCCRed, eCCGreen, x), 0);
        ASSERT_EQ(value(3, eCCAlpha, eCCAlpha, x), x);
    }
    EXPECT_EQ(m.getNumberOfColorCurvesAllocated(), 4);
    EXPECT_EQ(CColorCurvesManager::getColorCurveSize(), 4096);
    // Channels are taken modulo 4; a set outside the allocation reads -1.
    EXPECT_EQ(value(0, eCCRed + 4, eCCRed + 8, 77), 77);
    EXPECT_EQ(value(4, eCCRed, eCCRed, 0), -1);
    EXPECT_EQ(value(-1, eCCRed, eCCRed, 0), -1);
}

TEST_F(HdrSets, AFreshSetIsTheIdentityOver1024Entries)
{
    EXPECT_EQ(value(0, eCCRed, eCCRed, 1000), 1000);
    EXPECT_EQ(value(0, eCCBlue, eCCBlue, 1023), 1023);
    EXPECT_EQ(value(0, eCCRed, eCCGreen, 1000), 0);
    EXPECT_EQ(CColorCurvesHDRManager::getColorCurveSize(), 32768);
}

TEST_F(StandardSets, ValuesAndFillsWrapTheirIndicesAndKeepTheLowBits)
{
    m.setCCValue(1, eCCGreen, eCCBlue, 3, 300);
    EXPECT_EQ(value(1, eCCGreen, eCCBlue, 3), 44);
    m.setCCValue(1, eCCGreen, eCCBlue, 260, 9);
    EXPECT_EQ(value(1, eCCGreen, eCCBlue, 4), 9);

    // A start after the end writes nothing but still invalidates the set in use.
    validate();
    m.setCCFill(0, eCCRed, eCCRed, 7, 200, 100);
    EXPECT_EQ(m.textureValid, 0);
    for (int x = 0; x < 256; ++x)
        ASSERT_EQ(value(0, eCCRed, eCCRed, x), x);
    // A start of 256 acts as 0.
    m.setCCFill(0, eCCRed, eCCGreen, 5, 256, 2);
    EXPECT_EQ(value(0, eCCRed, eCCGreen, 0), 5);
    EXPECT_EQ(value(0, eCCRed, eCCGreen, 2), 5);
    EXPECT_EQ(value(0, eCCRed, eCCGreen, 3), 0);
    // Changing another set leaves the texture of the set in use valid.
    validate();
    m.setCCFill(2, eCCRed, eCCGreen, 5, 0, 255);
    EXPECT_EQ(m.textureValid, 1);
}

TEST_F(HdrSets, ValuesAndFillsWrapAt1024AndKeep16Bits)
{
    m.setCCValue(0, eCCRed, eCCRed, 1030, 70000);
    EXPECT_EQ(value(0, eCCRed, eCCRed, 6), 70000 & 0xFFFF);
    m.setCCFill(0, eCCGreen, eCCRed, 9, 0, 1023);
    EXPECT_EQ(value(0, eCCGreen, eCCRed, 1023), 9);
    m.setCCFill(0, eCCBlue, eCCRed, 9, 0, 1024);  // an end of 1024 acts as 0
    EXPECT_EQ(value(0, eCCBlue, eCCRed, 0), 9);
    EXPECT_EQ(value(0, eCCBlue, eCCRed, 1), 0);
}

TEST_F(StandardSets, UseClearsTheTextureOnlyWhenTheSetChanges)
{
    validate();
    m.use(0);
    EXPECT_EQ(m.textureValid, 1);
    m.use(4);  // not allocated: ignored
    EXPECT_EQ(m.inUse(), 0);
    EXPECT_EQ(m.textureValid, 1);
    m.use(2);
    EXPECT_EQ(m.inUse(), 2);
    EXPECT_EQ(m.textureValid, 0);
}

TEST_F(StandardSets, NeutralHsvbcGivesIdentityDiagonalsAndAThirdOfAHueTurnRotatesTheInputs)
{
    m.setCCFill(0, eCCGreen, eCCRed, 99, 0, 255);
    m.setCCHSVBC(0, 0, 1, 0.5f, 0.5f, 0.5f);
    for (int x = 0; x < 256; ++x)
        for (int in = eCCRed; in <= eCCAlpha; ++in)
            for (int out = eCCRed; out <= eCCBlue; ++out)
                ASSERT_EQ(value(0, in, out, x), in == out ? x : 0) << in << " " << out << " " << x;

    m.setCCHSVBC(1, 1.0f / 3.0f, 1, 0.5f, 0.5f, 0.5f);
    // Output red takes the green input, green the blue one, blue the red one.
    EXPECT_EQ(value(1, eCCGreen, eCCRed, 200), 200);
    EXPECT_EQ(value(1, eCCBlue, eCCGreen, 200), 200);
    EXPECT_EQ(value(1, eCCRed, eCCBlue, 200), 200);
    EXPECT_EQ(value(1, eCCRed, eCCRed, 200), 0);
    // Tables with output alpha are left alone.
    EXPECT_EQ(value(1, eCCAlpha, eCCAlpha, 200), 200);

    // Saturation 0 weighs every input a third; value 1 pulls everything to white.
    m.setCCHSVBC(2, 0, 0, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(value(2, eCCBlue, eCCRed, 255), 85);
    m.setCCHSVBC(3, 0, 1, 1.0f, 0.5f, 0.5f);
    EXPECT_EQ(value(3, eCCRed, eCCRed, 0), 255);
}

TEST_F(HdrSets, HsvbcRewritesOnlyTheFirst256Entries)
{
    m.setCCFill(0, eCCRed, eCCRed, 700, 0, 1023);
    m.setCCHSVBC(0, 0, 1, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(value(0, eCCRed, eCCRed, 100), 100);
    EXPECT_EQ(value(0, eCCRed, eCCRed, 255), 255);
    EXPECT_EQ(value(0, eCCRed, eCCRed, 256), 700);
    EXPECT_EQ(value(0, eCCRed, eCCRed, 1023), 700);
}

TEST_F(StandardSets, SplinesFollowTheirPointsAndStopAtADecreasingPosition)
{
    // Two points make a straight line.
    const int linePositions[11] = {0, 255, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    const int lineValues[11] = {0, 255, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    m.setCCFill(0, eCCRed, eCCRed, 0, 0, 255);
    m.setCCSplineIntInt(0, eCCRed, eCCRed, linePositions, lineValues);
    for (int x = 0; x < 256; ++x)
        ASSERT_NEAR(value(0, eCCRed, eCCRed, x), x, 1) << x;

    // Float positions and values are scaled by 255; values are limited to 0..255.
    const float fPositions[11] = {0, 0.5f, 1, -1, -1, -1, -1, -1, -1, -1, -1};
    const float fValues[11] = {0, 2.0f, 0, -1, -1, -1, -1, -1, -1, -1, -1};
    m.setCCSplineFloatFloat(1, eCCGreen, eCCGreen, fPositions, fValues);
    EXPECT_EQ(value(1, eCCGreen, eCCGreen, 127), 255);
    EXPECT_EQ(value(1, eCCGreen, eCCGreen, 0), 0);

    // The third point goes back: the first segment stays written, the rest
    // of the table is untouched and the texture stays valid.
    validate();
    const int backPositions[11] = {0, 100, 50, 255, -1, -1, -1, -1, -1, -1, -1};
    const int backValues[11] = {0, 100, 200, 255, -1, -1, -1, -1, -1, -1, -1};
    m.setCCFill(0, eCCBlue, eCCBlue, 77, 0, 255);
    validate();
    m.setCCSplineIntInt(0, eCCBlue, eCCBlue, backPositions, backValues);
    EXPECT_EQ(value(0, eCCBlue, eCCBlue, 0), 0);
    EXPECT_NE(value(0, eCCBlue, eCCBlue, 100), 77);
    EXPECT_EQ(value(0, eCCBlue, eCCBlue, 101), 77);
    EXPECT_EQ(m.textureValid, 1);

    // A lone first pair draws nothing.
    const int lonePositions[11] = {0, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    const int loneValues[11] = {50, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    m.setCCSplineIntInt(0, eCCAlpha, eCCAlpha, lonePositions, loneValues);
    EXPECT_EQ(value(0, eCCAlpha, eCCAlpha, 0), 0);
    EXPECT_EQ(value(0, eCCAlpha, eCCAlpha, 10), 10);
}

TEST_F(StandardSets, AHugeSplinePositionWrapsWithoutRunningThroughFourBillionEntries)
{
    const int positions[11] = {0, 2000000000, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    const int values[11] = {0, 255, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    m.setCCSplineIntInt(0, eCCRed, eCCRed, positions, values);
    // Only the segment's last 256 entries remain, all near its end value.
    for (int x = 0; x < 256; ++x)
        ASSERT_GE(value(0, eCCRed, eCCRed, x), 254) << x;
}

TEST_F(HdrSets, SplinePositionsAbove1023AreClamped)
{
    m.setCCFill(0, eCCRed, eCCRed, 0, 0, 1023);
    const int positions[11] = {0, 5000, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    const int values[11] = {0, 1023, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    m.setCCSplineIntInt(0, eCCRed, eCCRed, positions, values);
    // The curve ends at entry 1023 instead of wrapping round the table.
    EXPECT_NEAR(value(0, eCCRed, eCCRed, 1023), 1023, 1);
    EXPECT_NEAR(value(0, eCCRed, eCCRed, 512), 512, 1);
    EXPECT_EQ(value(0, eCCRed, eCCRed, 0), 0);
    // Values are limited to 0..1023 (not 255).
    const int highValues[11] = {0, 5000, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    m.setCCSplineIntInt(0, eCCGreen, eCCGreen, positions, highValues);
    EXPECT_EQ(value(0, eCCGreen, eCCGreen, 1023), 1023);
}

TEST_F(StandardSets, BlendsCopyAtWeightOneAndOtherwiseWeighTheSets)
{
    int sets[10] = {1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    float weights[10] = {1.0f, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    m.setCCValue(1, eCCRed, eCCRed, 255, 255);
    m.setCCValue(1, eCCRed, eCCGreen, 10, 200);
    m.vesko_setCCBlend(0, sets, weights);
    EXPECT_EQ(value(0, eCCRed, eCCRed, 255), 255);
    EXPECT_EQ(value(0, eCCRed, eCCGreen, 10), 200);

    weights[0] = 0.999f;  // 255/256 of each entry
    m.vesko_setCCBlend(2, sets, weights);
    EXPECT_EQ(value(2, eCCRed, eCCRed, 255), 254);
    EXPECT_EQ(value(2, eCCRed, eCCGreen, 10), 199);

    // Weights over 1 wrap the entries: twice 200 keeps its low 8 bits.
    const int twice[10] = {3, 3, -1, -1, -1, -1, -1, -1, -1, -1};
    const float ones[10] = {1, 1, -1, -1, -1, -1, -1, -1, -1, -1};
    m.vesko_setCCBlend(2, twice, ones);
    EXPECT_EQ(value(2, eCCRed, eCCRed, 200), 400 & 255);

    // An invalid set among the used pairs abandons the blend.
    const int bad[10] = {1, 9, -1, -1, -1, -1, -1, -1, -1, -1};
    const float halves[10] = {0.5f, 0.5f, -1, -1, -1, -1, -1, -1, -1, -1};
    m.vesko_setCCBlend(3, bad, halves);
    EXPECT_EQ(value(3, eCCRed, eCCRed, 200), 200);
    // A negative weight before the last used pair still counts (as 0).
    const int pair[10] = {1, 3, -1, -1, -1, -1, -1, -1, -1, -1};
    const float negativeFirst[10] = {-1, 0.5f, -1, -1, -1, -1, -1, -1, -1, -1};
    m.vesko_setCCBlend(0, pair, negativeFirst);
    EXPECT_EQ(value(0, eCCRed, eCCRed, 200), 100);
    // The native form takes its pairs as arguments.
    m.setCCBlend(0, 2, 1, 0.5, 3, 0.5);
    EXPECT_EQ(value(0, eCCRed, eCCRed, 200), 200);
}

TEST_F(StandardSets, LerpsRoundTowardsMinusInfinity)
{
    m.setCCValue(1, eCCRed, eCCRed, 0, 10);
    m.setCCValue(2, eCCRed, eCCRed, 0, 5);
    m.setCCLerp(0, 1, 2, 0.5f);
    EXPECT_EQ(value(0, eCCRed, eCCRed, 0), 7);  // 10 + floor(-2.5)
    m.setCCLerp(0, 1, 2, 1.0f);
    EXPECT_EQ(value(0, eCCRed, eCCRed, 0), 5);
    m.setCCLerp(0, 1, 2, -3.0f);  // a negative weight is 0
    EXPECT_EQ(value(0, eCCRed, eCCRed, 0), 10);
    // The destination may be a source.
    m.setCCLerp(1, 1, 2, 0.5f);
    EXPECT_EQ(value(1, eCCRed, eCCRed, 0), 7);
}

TEST_F(StandardSets, BrightnessAndContrastPivotAroundTheTablesMean)
{
    m.setCCValue(1, eCCAlpha, eCCRed, 5, 66);
    m.applyBrightnessContrast(0, 1, 0.5f, 0.5f);
    for (int x = 0; x < 256; ++x) {
        ASSERT_EQ(value(0, eCCRed, eCCRed, x), x);
        ASSERT_EQ(value(0, eCCGreen, eCCRed, x), 0);
    }
    EXPECT_EQ(value(0, eCCAlpha, eCCRed, 5), 66);  // alpha tables copied
    // Contrast 1: K = 512, offset = 2 * (0.5 - 1) * mean = -127.5 -> -127.
    m.applyBrightnessContrast(2, 1, 0.5f, 1.0f);
    EXPECT_EQ(value(2, eCCRed, eCCRed, 100), 73);
    EXPECT_EQ(value(2, eCCRed, eCCRed, 10), 0);
    EXPECT_EQ(value(2, eCCRed, eCCRed, 250), 255);
}

TEST_F(HdrSets, BrightnessAndContrastTakeTheMeanOfTheFirst256Entries)
{
    m.applyBrightnessContrast(0, 1, 0.5f, 1.0f);
    // Mean of entries 0..255 is 127.5: offset -127; 2x - 127 up to 1023.
    EXPECT_EQ(value(0, eCCRed, eCCRed, 100), 73);
    EXPECT_EQ(value(0, eCCRed, eCCRed, 500), 873);
    EXPECT_EQ(value(0, eCCRed, eCCRed, 600), 1023);
}

TEST_F(StandardSets, TheMajorDiagonalComposesEachTableWithItsInputsCurve)
{
    m.setCCValue(1, eCCRed, eCCRed, 40, 90);   // diag: red 40 -> 90
    m.setCCValue(2, eCCRed, eCCGreen, 7, 40);  // src: red->green 7 -> 40
    m.applyMajorDiagonal(0, 1, 2);
    EXPECT_EQ(value(0, eCCRed, eCCGreen, 7), 90);
    EXPECT_EQ(value(0, eCCGreen, eCCGreen, 7), 7);
    EXPECT_EQ(value(0, eCCGreen, eCCRed, 7), 0);
}

TEST_F(HdrSets, DiagonalIndicesAbove1023ReadTheLastEntry)
{
    m.setCCValue(1, eCCRed, eCCRed, 1023, 555);
    m.setCCValue(2, eCCRed, eCCBlue, 3, 60000);
    m.applyMajorDiagonal(0, 1, 2);
    EXPECT_EQ(value(0, eCCRed, eCCBlue, 3), 555);
    EXPECT_EQ(value(0, eCCRed, eCCBlue, 4), 0);
}

TEST_F(StandardSets, CopiesNeedValidSets)
{
    m.setCCValue(1, eCCBlue, eCCGreen, 1, 11);
    m.copyCCTable(0, eCCRed, eCCAlpha, 1, eCCBlue, eCCGreen);
    EXPECT_EQ(value(0, eCCRed, eCCAlpha, 1), 11);
    m.copyCC(2, 1);
    EXPECT_EQ(value(2, eCCBlue, eCCGreen, 1), 11);
    m.copyCC(3, 7);
    EXPECT_EQ(value(3, eCCBlue, eCCGreen, 1), 0);
}

// ---- The script classes ----

class CurveScripts : public testing::Test
{
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        ColorCurvesGlobals::initClass();
        CColorCurvesManager::initClass();
        ColorCurvesHDRGlobals::initClass();
        CColorCurvesHDRManager::initClass();
        initColorCurves();
    }
    void TearDown() override
    {
        killColorCurves();
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        VeskoVirtualMachine::kill();
    }
    static VeskoNativeFunction proxy(const char* className, const char* declaration)
    {
        char key[kVeskoErrorBufferSize];
        if (!VeskoVirtualMachine::buildNativeFunctionKey(className, declaration, key, sizeof key))
            return nullptr;
        const VeskoExport* e = VeskoVirtualMachine::findExport(key);
        if (!e || e->kind != VeskoExport::eKind_Native)
            return nullptr;
        return reinterpret_cast<VeskoNativeFunction>(uintptr_t(uint32_t(e->value)));
    }
    // Calls a method with the object in `objectSlot` and the given words after it.
    static uint32_t call(const char* className, const char* declaration, void* object, int objectSlot,
                         std::vector<uint32_t> args)
    {
        VeskoNativeFunction f = proxy(className, declaration);
        EXPECT_NE(f, nullptr) << declaration;
        uint32_t frame[32] = {};
        frame[objectSlot] = ptrToWord(object);
        for (size_t i = 0; i < args.size(); ++i)
            frame[objectSlot + 1 + i] = args[i];
        if (f)
            f(frame);
        return frame[0];
    }
    static uint32_t word(float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }
};

const char* const kSetValue =
    "void setCCValue(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out,int index,int value)";
const char* const kGetValue =
    "int getCCValue(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out,int index)";

TEST_F(CurveScripts, BothClassesExportTheirMethodsGlobalsAndTheChannels)
{
    const char* const declarations[] = {
        "void use(int ccIndex)",
        "int inUse()",
        "void invalidateTexture()",
        "int getNumberOfColorCurvesAllocated()",
        "int getColorCurveSize()",
        kSetValue,
        kGetValue,
        "void setCCIdentity(int ccIndex)",
        "void setCCTableIdentity(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out)",
        "void setCCSplineIntFloat(int ccDest, EColorCurvesColorChannel in, EColorCurvesColorChannel out, int "
        "table0 = -1, float value0 = -1, int table1 = -1, float value1 = -1, int table2 = -1, float value2 = -1, "
        "int table3 = -1, float value3 = -1, int table4 = -1, float value4 = -1, int table5 = -1, float value5 = "
        "-1, int table6 = -1, float value6 = -1, int table7 = -1, float value7 = -1, int table8 = -1, float value8 "
        "= -1, int table9 = -1, float value9 = -1, int tablea = -1, float valuea = -1)",
        "void setCCSplineFloatInt(int ccDest, EColorCurvesColorChannel in, EColorCurvesColorChannel out, float "
        "table0 = -1, int value0 = -1, float table1 = -1, int value1 = -1, float table2 = -1, int value2 = -1, "
        "float table3 = -1, int value3 = -1, float table4 = -1, int value4 = -1, float table5 = -1, int value5 = "
        "-1, float table6 = -1, int value6 = -1, float table7 = -1, int value7 = -1, float table8 = -1, int value8 "
        "= -1, float table9 = -1, int value9 = -1, float tablea = -1, int valuea = -1)",
        "void setCCHSVBC(int ccIndex, float h, float s, float v, float b, float c)",
        "void copyCCTable(int ccDest, EColorCurvesColorChannel inDest, EColorCurvesColorChannel outDest, int "
        "ccSrc, EColorCurvesColorChannel inSrc, EColorCurvesColorChannel outSrc)",
        "void copyCC(int ccDest, int ccSrc)",
        "void applyBrightnessContrast(int ccDest, int ccSrc, float brightness, float contrast)",
        "void applyMajorDiagonal(int ccDest, int ccSrcDiag, int ccSrc)",
        "void setCCLerp(int ccDest, int ccSrc0, int ccSrc1, float blend)",
        "void setCCBlend(int ccDest,int table0=-1,float weight0=-1,int table1=-1,float weight1=-1,int "
        "table2=-1,float weight2=-1,int table3=-1,float weight3=-1,int table4=-1,float weight4=-1,int "
        "table5=-1,float weight5=-1,int table6=-1,float weight6=-1,int table7=-1,float weight7=-1,int "
        "table8=-1,float weight8=-1,int table9=-1,float weight9=-1)",
    };
    for (const char* className : {"CColorCurvesManager", "CColorCurvesHDRManager"})
        for (const char* declaration : declarations)
            EXPECT_NE(proxy(className, declaration), nullptr) << className << " " << declaration;
    EXPECT_NE(proxy("CColorCurvesManager",
                    "void setCCFill(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out, int "
                    "val, int startIndex = 0, int endIndex = 255)"),
              nullptr);
    EXPECT_NE(proxy("CColorCurvesHDRManager",
                    "void setCCFill(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out, int "
                    "val, int startIndex = 0, int endIndex = 1023)"),
              nullptr);
    const char* const enumKeys[] = {"EColorCurvesColorChannel eCCRed", "EColorCurvesColorChannel eCCGreen",
                                    "EColorCurvesColorChannel eCCBlue", "EColorCurvesColorChannel eCCAlpha"};
    for (int i = 0; i < 4; ++i) {
        const VeskoExport* e = VeskoVirtualMachine::findExport(enumKeys[i]);
        ASSERT_NE(e, nullptr) << enumKeys[i];
        EXPECT_EQ(e->value, i);
    }
}

TEST_F(CurveScripts, ScriptsSetAndReadEntriesOfTheProgramsSets)
{
    void* standard = &theColorCurvesManager;
    call("CColorCurvesManager", kSetValue, standard, 0, {0, eCCRed, eCCRed, 5, 300});
    EXPECT_EQ(call("CColorCurvesManager", kGetValue, standard, 1, {0, eCCRed, eCCRed, 5}), 44u);
    call("CColorCurvesManager", kSetValue, standard, 0, {0, eCCRed, eCCGreen, 260, 12});
    EXPECT_EQ(call("CColorCurvesManager", kGetValue, standard, 1, {0, eCCRed, eCCGreen, 4}), 12u);
    EXPECT_EQ(int32_t(call("CColorCurvesManager", kGetValue, standard, 1, {1, eCCRed, eCCRed, 4})), -1);
    EXPECT_EQ(call("CColorCurvesManager", "int getColorCurveSize()", standard, 1, {}), 4096u);

    void* hdr = &theColorCurvesHDRManager;
    EXPECT_EQ(call("CColorCurvesHDRManager", kGetValue, hdr, 1, {0, eCCRed, eCCRed, 1000}), 1000u);
    EXPECT_EQ(call("CColorCurvesHDRManager", "int getNumberOfColorCurvesAllocated()", hdr, 1, {}), 1u);

    // A blend of weight 1.0 through the script's argument frame copies.
    call("CColorCurvesHDRManager", kSetValue, hdr, 0, {0, eCCRed, eCCRed, 1023, 1023});
    call("CColorCurvesHDRManager",
         "void setCCBlend(int ccDest,int table0=-1,float weight0=-1,int table1=-1,float weight1=-1,int "
         "table2=-1,float weight2=-1,int table3=-1,float weight3=-1,int table4=-1,float weight4=-1,int "
         "table5=-1,float weight5=-1,int table6=-1,float weight6=-1,int table7=-1,float weight7=-1,int "
         "table8=-1,float weight8=-1,int table9=-1,float weight9=-1)",
         hdr, 0,
         {0, 0, word(0.5f), uint32_t(-1), word(-1), uint32_t(-1), word(-1), uint32_t(-1), word(-1), uint32_t(-1),
          word(-1), uint32_t(-1), word(-1), uint32_t(-1), word(-1), uint32_t(-1), word(-1), uint32_t(-1), word(-1),
          uint32_t(-1), word(-1)});
    EXPECT_EQ(theColorCurvesHDRManager.getCCValue(0, eCCRed, eCCRed, 1023), 511);
}

TEST_F(CurveScripts, ANullObjectRaisesTheMethodsMessage)
{
    struct Case {
        const char* className;
        const char* declaration;
        int objectSlot;
        const char* message;
    };
    const Case cases[] = {
        {"CColorCurvesManager", kSetValue, 0, "CColorCurvesManager::vesko_setCCValue - called on NULL object"},
        {"CColorCurvesHDRManager", kGetValue, 1, "CColorCurvesHDRManager::vesko_getCCValue - called on NULL object"},
        {"CColorCurvesHDRManager",
         "void setCCFill(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out, int val, int "
         "startIndex = 0, int endIndex = 1023)",
         0, "CColorCurvesHDRManager::setCCFill - called on NULL object"},
        {"CColorCurvesManager", "void copyCC(int ccDest, int ccSrc)", 0,
         "CColorCurvesManager::copyCC - called on NULL object"},
    };
    for (const Case& c : cases) {
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        call(c.className, c.declaration, nullptr, c.objectSlot, {0, 0, 0, 0, 7, 0, 0});
        EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, -10) << c.message;
        EXPECT_STREQ(static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage), c.message);
    }
    EXPECT_EQ(theColorCurvesManager.getCCValue(0, eCCRed, eCCRed, 0), 0);
}

// ---- The chunk caches ----

std::vector<std::string> gWarnings;

class CurveChunks : public testing::Test
{
protected:
    void SetUp() override
    {
        CColorCurvesManager::CacheCount = 0;
        CColorCurvesHDRManager::CacheCount = 0;
        gWarnings.clear();
        mSink = gRedTextSink;
        gRedTextSink = [](const char*, const char* text) { gWarnings.push_back(text); };
    }
    void TearDown() override
    {
        gRedTextSink = mSink;
        CColorCurvesManager::CacheCount = 0;
        CColorCurvesHDRManager::CacheCount = 0;
    }
    static void feedStandard(const std::string& name, const HostBytes& bytes)
    {
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        CColorCurvesManager::packageHandler__ccf(0, name.c_str(), stream);
    }
    static void feedHdr(const std::string& name, const HostBytes& bytes)
    {
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        CColorCurvesHDRManager::packageHandler__cch(0, name.c_str(), stream);
    }
    RedTextSink mSink = nullptr;
};

TEST_F(CurveChunks, AStandardChunkIsCachedOnceByNameAndASecondIsLeftOutWithAWarning)
{
    CColorCurvesBuilder look(false);
    look.at(eCCRed, eCCRed, 10) = 20;
    look.at(eCCBlue, eCCGreen, 255) = 7;
    feedStandard("Warm", look.build());
    ASSERT_EQ(CColorCurvesManager::CacheCount, 1);
    EXPECT_STREQ(CColorCurvesManager::aColorCurveCache[0].name, "Warm");
    EXPECT_EQ(CColorCurvesManager::aColorCurveCache[0].data[10], 20);
    EXPECT_EQ(CColorCurvesManager::aColorCurveCache[0].data[2 * 1024 + 1 * 256 + 255], 7);
    EXPECT_EQ(CColorCurvesManager::aColorCurveCache[0].data[1 * 1024 + 1 * 256 + 9], 9);

    // The same name in another case is the same chunk: no warning.
    feedStandard("WARM", CColorCurvesBuilder(false).build());
    EXPECT_EQ(CColorCurvesManager::aColorCurveCache[0].data[10], 20);
    EXPECT_TRUE(gWarnings.empty());
    // Another chunk finds the cache full: left out, the run goes on.
    feedStandard("Cold", CColorCurvesBuilder(false).build());
    EXPECT_EQ(CColorCurvesManager::CacheCount, 1);
    ASSERT_EQ(gWarnings.size(), 1u);
    EXPECT_EQ(gWarnings[0].rfind("CColorCurvesManager::cache - Max color curves cached (1)", 0), 0u) << gWarnings[0];
    EXPECT_NE(gWarnings[0].find("Cold"), std::string::npos);
}

TEST_F(CurveChunks, BadChunksLeaveTheCacheEmpty)
{
    const HostBytes good = CColorCurvesBuilder(false).build();
    struct Case {
        const char* what;
        std::string name;
        HostBytes bytes;
        bool warns;
    };
    const Case cases[] = {
        {"version 2", "a", CColorCurvesBuilder(false).build(2), false},
        {"short version", "a", HostBytes{1, 0}, false},
        {"short set", "a", HostBytes(good.begin(), good.end() - 1), false},
        {"empty", "a", HostBytes{}, false},
        {"64-character name", std::string(64, 'n'), good, true},
    };
    for (const Case& c : cases) {
        gWarnings.clear();
        feedStandard(c.name, c.bytes);
        EXPECT_EQ(CColorCurvesManager::CacheCount, 0) << c.what;
        EXPECT_EQ(gWarnings.size(), c.warns ? 1u : 0u) << c.what;
    }
    // A 63-character name fits.
    feedStandard(std::string(63, 'n'), good);
    EXPECT_EQ(CColorCurvesManager::CacheCount, 1);
}

TEST_F(CurveChunks, HdrEntriesComeInMostSignificantByteFirstAndAre16ChunksAtMost)
{
    CColorCurvesBuilder look(true);
    look.at(eCCGreen, eCCRed, 1000) = 0x0123;
    look.at(eCCAlpha, eCCAlpha, 3) = 1023;
    const HostBytes bytes = look.build();
    // Entry (green, red, 1000) sits at 4 + 2 * (1 * 4096 + 0 * 1024 + 1000).
    ASSERT_EQ(bytes[4 + 2 * (4096 + 1000)], 0x01);
    feedHdr("look", bytes);
    ASSERT_EQ(CColorCurvesHDRManager::CacheCount, 1);
    const uint16_t* data = CColorCurvesHDRManager::aColorCurveCache[0].data;
    EXPECT_EQ(data[4096 + 1000], 0x0123);
    EXPECT_EQ(data[3 * 4096 + 3 * 1024 + 3], 1023);
    EXPECT_EQ(data[0 * 4096 + 0 * 1024 + 700], 700);

    for (int i = 1; i < 16; ++i)
        feedHdr("look" + std::to_string(i), bytes);
    EXPECT_EQ(CColorCurvesHDRManager::CacheCount, 16);
    EXPECT_TRUE(gWarnings.empty());
    feedHdr("look16", bytes);
    EXPECT_EQ(CColorCurvesHDRManager::CacheCount, 16);
    ASSERT_EQ(gWarnings.size(), 1u);
    EXPECT_EQ(gWarnings[0].rfind("CColorCurvesManager::cache - Max color curves cached", 0), 0u) << gWarnings[0];
}

TEST_F(CurveChunks, TheDemoDiscsLooksAreCached)
{
    const std::string vadiv = toolPath("vadiv");
    const std::string bin = vadiv.substr(0, vadiv.rfind('/'));
    const std::string file = bin.substr(0, bin.rfind('/')) + "/data/demo_disc/package/demo_looks.pkg";
    struct stat st;
    if (stat(file.c_str(), &st) != 0)
        GTEST_SKIP() << "the demo disc is not built";
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(file, bytes));
    HostVector<SPkgListedChunk> chunks;
    HostString error;
    ASSERT_TRUE(readPackageChunks(bytes, chunks, error)) << error;
    for (const SPkgListedChunk& chunk : chunks) {
        CInStreamMemory stream(bytes.data() + chunk.offset + 96, int(chunk.size));
        if (chunk.tag == "_ccf")
            CColorCurvesManager::packageHandler__ccf(0, chunk.name.c_str(), stream);
        if (chunk.tag == "_cch")
            CColorCurvesHDRManager::packageHandler__cch(0, chunk.name.c_str(), stream);
    }
    ASSERT_EQ(CColorCurvesManager::CacheCount, 1);
    ASSERT_EQ(CColorCurvesHDRManager::CacheCount, 1);
    EXPECT_STREQ(CColorCurvesManager::aColorCurveCache[0].name, "demo_warm");
    EXPECT_EQ(CColorCurvesManager::aColorCurveCache[0].data[100], 112);  // red lifted 12%
    EXPECT_STREQ(CColorCurvesHDRManager::aColorCurveCache[0].name, "demo_soft_highlights");
    EXPECT_EQ(CColorCurvesHDRManager::aColorCurveCache[0].data[1 * 4096 + 1 * 1024 + 1000], 942);
    EXPECT_EQ(CColorCurvesHDRManager::aColorCurveCache[0].data[1 * 4096 + 1 * 1024 + 700], 700);
    EXPECT_TRUE(gWarnings.empty());
}

// ---- The builder against hand-written bytes ----

TEST(ColorCurvesBuilder, MatchesHandWrittenBytes)
{
    CColorCurvesBuilder standard(false);
    standard.at(eCCRed, eCCGreen, 2) = 0xAB;
    const HostBytes s = standard.build();
    ASSERT_EQ(s.size(), 4u + 4096u);
    EXPECT_EQ((HostBytes(s.begin(), s.begin() + 7)), (HostBytes{1, 0, 0, 0, 0, 1, 2}));
    // Table (red, green) starts at 4 + 256; (green, green) at 4 + 1024 + 256.
    EXPECT_EQ((HostBytes(s.begin() + 260, s.begin() + 264)), (HostBytes{0, 0, 0xAB, 0}));
    EXPECT_EQ(s[4 + 1024 + 256 + 200], 200);

    CColorCurvesBuilder hdr(true);
    hdr.at(eCCBlue, eCCAlpha, 1) = 0x0302;
    const HostBytes h = hdr.build(0x01020304);
    ASSERT_EQ(h.size(), 4u + 32768u);
    EXPECT_EQ((HostBytes(h.begin(), h.begin() + 10)), (HostBytes{4, 3, 2, 1, 0, 0, 0, 1, 0, 2}));
    const size_t blueAlpha = 4 + 2 * (2 * 4096 + 3 * 1024);
    EXPECT_EQ((HostBytes(h.begin() + blueAlpha, h.begin() + blueAlpha + 4)), (HostBytes{0, 0, 3, 2}));
    EXPECT_EQ((HostBytes(h.end() - 2, h.end())), (HostBytes{0x03, 0xFF}));
}

TEST(ColorCurvesBuilder, ReadsTheTextTableAndRefusesBadLines)
{
    CColorCurvesBuilder builder(true);
    HostString error;
    ASSERT_TRUE(parseColorCurvesTable({"red green 1020 1 2 3 4", "", "alpha alpha 0 1023"}, builder,
                                      error))
        << error;
    EXPECT_EQ(builder.at(eCCRed, eCCGreen, 1023), 4);
    EXPECT_EQ(builder.at(eCCAlpha, eCCAlpha, 0), 1023);
    EXPECT_EQ(builder.at(eCCRed, eCCRed, 1023), 1023);

    struct Case {
        bool hdr;
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {false, "red", "two channels"},
        {false, "red purple 0 1", "two channels"},
        {false, "red red 0", "IN OUT FIRST VALUE"},
        {false, "red red x 1", "IN OUT FIRST VALUE"},
        {false, "red red 255 1 2", "entries 255 to 256 are outside 0 to 255"},
        {false, "red red -1 1", "outside"},
        {false, "red red 0 256", "'256' is not a number from 0 to 255"},
        {true, "red red 0 1024", "from 0 to 1023"},
        {true, "red red 0 -5", "from 0 to 1023"},
    };
    for (const Case& c : cases) {
        CColorCurvesBuilder b(c.hdr);
        HostString message;
        EXPECT_FALSE(parseColorCurvesTable({"", c.line}, b, message)) << c.line;
        EXPECT_EQ(message.rfind(":2: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.message), HostString::npos) << c.line << ": " << message;
    }
}

}  // namespace colorcurvestest
