// Natives reached without an argument frame: a CALL whose frame offset is
// negative hands the native a null frame, which must read as null objects
// and zero arguments instead of being followed.
#include "tests/engine/script/globals_fixture.h"

#include "engine/script/vesko_frame.h"

namespace {

// Adds a one-call runner to the globals fixture, so a case needs only the key of a native.
class ScriptNullFrame : public ScriptGlobalsTest {
protected:
    // Runs main: one call of the native `key` without a frame, then RET.
    int callWithoutFrame(const std::string& key, std::string* error)
    {
        TestProgram p;
        p.callNative(key, -1);
        p.code.emit(eOp_RET);
        return runTest(p, error);
    }
};

TEST_F(ScriptNullFrame, NativesWithoutAFrameSeeNullsAndZeros)
{
    // Each row gives the expected tick result and the exact error text. A native that accepts
    // nulls completes with no text, one that needs an object raises a native exception, and for
    // GTFO the expected exception text is empty.
    struct {
        const char* key;
        int result;
        const char* error;
    } cases[] = {
        {"float fAbs(float)", eProcessTick_Completed, ""},
        {"vector crossProduct(vector,vector)", eProcessTick_Completed, ""},
        {"string formatFloat(float,int)", eProcessTick_Completed, ""},
        {"int beginThread((void()),bool)", eProcessTick_Completed, ""},
        {"@CDialogDatabaseEntry findDBEntry(String)", eProcessTick_Completed, ""},
        {"void GTFO(String)", eProcessTick_NativeException, ""},
        {"float CDialogDatabaseEntry::getDuration{@CDialogDatabaseEntry}()", eProcessTick_NativeException,
         "CDialogDatabaseEntry::getDuration - called on NULL object"},
        {"void idle()", eProcessTick_Idle, "Thread did not complete immediately, idle() was called."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A missing key ends the whole test here, before any CALL is linked to it.
        ASSERT_NE(nullptr, VeskoVirtualMachine::findExport(c.key));
        std::string error;
        EXPECT_EQ(c.result, callWithoutFrame(c.key, &error));
        EXPECT_EQ(c.error, error);
    }
}

TEST_F(ScriptNullFrame, EveryExportedNativeSurvivesANullFrame)
{
    // The fixture's own recording natives read their frame directly.
    const int32_t skipped[] = {VeskoVirtualMachine::findExport("void record(int)")->value,
                               VeskoVirtualMachine::findExport("void recordText(String)")->value};
    std::vector<int32_t> natives;
    for (int i = 0; i < VeskoVirtualMachine::getExportCount(); ++i) {
        const VeskoExport& entry = VeskoVirtualMachine::getExportAt(i);
        // The value of a native's export is the number a CALL takes as its target, so it also
        // serves to tell the two skipped natives apart.
        if (entry.kind == VeskoExport::eKind_Native && entry.value != skipped[0] && entry.value != skipped[1])
            natives.push_back(entry.value);
    }
    // Without a lower bound the loop below would pass on an empty list.
    ASSERT_GT(natives.size(), 40u);
    for (int32_t native : natives) {
        SCOPED_TRACE(testing::Message() << std::hex << native);
        TestProgram p;
        // The target is already known, so it goes in as an immediate and needs no fixup. The
        // offset -4 is a multiple of four, unlike the -1 in callWithoutFrame.
        p.code.emit(eOp_CALL, vImm32(native), vZero(), vImm(-4));
        p.code.emit(eOp_RET);
        std::string error;
        const int result = runTest(p, &error);
        // Which of the three results comes back depends on the native. Any other result fails and
        // prints its number and text.
        EXPECT_TRUE(result == eProcessTick_Completed || result == eProcessTick_Idle ||
                    result == eProcessTick_NativeException)
            << result << " " << error;
    }
}

// A plain TEST is enough, since the accessors take the frame pointer directly and no thread has to
// run.
TEST(VeskoFrameAccess, ANullFrameReadsZeroAndDropsWrites)
{
    EXPECT_EQ(0u, veskoFrameWord(nullptr, 8));
    EXPECT_EQ(0.0f, veskoFrameFloat(nullptr, 4));
    EXPECT_FALSE(veskoFrameBool(nullptr, 0));
    EXPECT_STREQ("", veskoFrameText(nullptr, 4));
    EXPECT_EQ(nullptr, veskoFrameObject<int>(nullptr, 4));
    const CVector v = veskoFrameVector(nullptr, 12);
    EXPECT_EQ(0.0f, v.x + v.y + v.z);
    setVeskoFrameInt(nullptr, 0, 5);
    setVeskoFrameFloat(nullptr, 0, 1.0f);
    setVeskoFrameVector(nullptr, 0, CVector(1.0f, 2.0f, 3.0f));
    // The assignment needs a string to land in even without a frame. The read after it fails if
    // that text stays visible to later reads of a null frame.
    veskoFrameString(nullptr, 0) = "dropped";
    EXPECT_STREQ("", veskoFrameText(nullptr, 0));
}

}  // namespace
