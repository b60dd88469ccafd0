// Script exports of the time factor, called from script code.
#include "engine/core/timefactor.h"
#include "engine/script/timefactor_exports.h"
#include "tests/engine/script/globals_fixture.h"

namespace {

const char* const kSetKey = "void setTimeFactor(float,float)";
const char* const kRampKey = "void rampTimeFactor(float,float)";

// Points the global time factor at one owned by the test, so script calls can be checked on
// mFactor.
class TimeFactorExports : public ScriptGlobalsTest {
protected:
    void SetUp() override
    {
        ScriptGlobalsTest::SetUp();
        TimefactGlobals::initClass();
        mSaved = gTimeFactor;
        gTimeFactor = &mFactor;
    }
    void TearDown() override
    {
        // The old pointer goes back before mFactor is destroyed with the fixture, so the global
        // does not dangle.
        gTimeFactor = mSaved;
        ScriptGlobalsTest::TearDown();
    }
    // Runs one call of `key` with the two float arguments.
    void call(const char* key, float factor, float rampTime)
    {
        TestProgram p;
        // Both natives return void, so their arguments fill the frame from its first word: the
        // factor at 64 and the time at 68.
        setFloat(p, 64, factor);
        setFloat(p, 68, rampTime);
        p.callNative(key, 64);
        p.code.emit(eOp_RET);
        ASSERT_EQ(eProcessTick_Completed, runTest(p));
    }
    CTimeFactor mFactor;

private:
    CTimeFactor* mSaved = nullptr;
};

TEST_F(TimeFactorExports, BothFunctionsAreNativeGlobals)
{
    for (const char* key : {kSetKey, kRampKey}) {
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        ASSERT_NE(nullptr, entry) << key;
        EXPECT_EQ(VeskoExport::eKind_Native, entry->kind);
    }
}

TEST_F(TimeFactorExports, ScriptsSetAndRampTheGlobalFactor)
{
    call(kSetKey, 0.5f, 0.0f);
    EXPECT_TRUE(mFactor.isOverrideActive());
    // With a ramp time of zero the factor applies at once, without a call to process.
    EXPECT_EQ(0.5f, mFactor.getRealTimeFactor(eTimeFactorObjectType_5));

    call(kRampKey, 1.0f, 2.0f);
    EXPECT_EQ(2.0f, mFactor.getGlobalRamp().duration);
    mFactor.process(1.0f);
    // Halfway through the ramp from 0.5 to 1 the factor is the geometric mean, sqrt(0.5 * 1) =
    // 0.7071; a linear ramp would give 0.75.
    EXPECT_NEAR(0.70710678f, mFactor.getRealTimeFactor(eTimeFactorObjectType_5), 1e-6f);

    // setTimeFactor ramps too when given a time.
    call(kSetKey, 4.0f, 1.0f);
    // The new ramp starts from the value reached so far, not from either end of the interrupted
    // ramp.
    EXPECT_NEAR(0.70710678f, mFactor.getGlobalRamp().start, 1e-6f);
    EXPECT_EQ(4.0f, mFactor.getGlobalRamp().end);
    EXPECT_EQ(1.0f, mFactor.getGlobalRamp().duration);
}

TEST_F(TimeFactorExports, NoFactorMeansNothingHappens)
{
    gTimeFactor = nullptr;
    // The helper also asserts that the script completes with the global pointer null.
    call(kSetKey, 0.5f, 0.0f);
    EXPECT_FALSE(mFactor.isOverrideActive());
}

} // namespace
