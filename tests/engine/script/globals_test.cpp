// The script language's global natives, called from script programs
// through the interpreter.
#include "tests/engine/script/globals_fixture.h"

#include "engine/core/textdb.h"
#include "engine/core/strutil.h"
#include "engine/math/math_consts.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "engine/script/script_globals.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

typedef VeskoVirtualMachine VM;

const char* const kWorkerKey = "void worker()";
const char* const kOnceKey = "void once()";
const char* const kOtherKey = "void other()";

// Programs in these tests mostly build native frames at stack offset 64. A result comes first and
// the arguments follow it: after a 4-byte result they start at 68, after a vector result at 76. A
// void native finds its first argument at 64 itself.
class ScriptGlobals : public ScriptGlobalsTest {
protected:
    // Appends after main: "void once()" records 7 and returns; "void
    // worker()" records 1, idles, records 2 and returns; "void other()"
    // idles and returns.
    static void addThreadFunctions(TestProgram& p)
    {
        // Each function is exported at the code offset reached so far. The caller must already
        // have emitted main's RET, or main would run on into "once".
        p.text.addExport('C', static_cast<uint32_t>(p.code.here()), kOnceKey);
        p.record(7);
        p.code.emit(eOp_RET);
        p.text.addExport('C', static_cast<uint32_t>(p.code.here()), kWorkerKey);
        p.record(1);
        p.callNative("void idle()", 64);
        p.record(2);
        p.code.emit(eOp_RET);
        p.text.addExport('C', static_cast<uint32_t>(p.code.here()), kOtherKey);
        p.callNative("void idle()", 64);
        p.code.emit(eOp_RET);
    }
    // beginThread(function, allow) with its frame at 64; the handle is
    // recorded and kept in stack cell `keepAt` when given.
    static void begin(TestProgram& p, const char* function, bool allow, int keepAt = 0)
    {
        // Frame of beginThread: the handle comes back in 64, the function address goes in 68 and
        // the flag in 72.
        setFunction(p, 68, function);
        setInt(p, 72, allow ? 1 : 0);
        p.callNative("int beginThread((void()),bool)", 64);
        recordCell(p, 64);
        // The next call reuses cell 64, so a handle that is needed later has to be copied away. A
        // `keepAt` of 0 means that it is not kept.
        if (keepAt) p.code.emit(eOp_MOV, vStack(keepAt), vStack(64));
    }
    // A native with one int argument and an int-sized result on the handle
    // kept in stack cell `handleAt`; the result is recorded.
    static void onHandle(TestProgram& p, const char* key, int handleAt)
    {
        p.code.emit(eOp_MOV, vStack(68), vStack(handleAt));
        p.callNative(key, 64);
        recordCell(p, 64);
    }
    static int threadsInUse()
    {
        int n = 0;
        for (int i = 0; i < kVeskoMaxThreads; ++i) n += VM::getThread(i)->inUse() ? 1 : 0;
        return n;
    }
    // Calls a global's proxy directly on a frame.
    static void callProxy(const char* key, void* frame)
    {
        const VeskoExport* entry = VM::findExport(key);
        ASSERT_NE(nullptr, entry) << key;
        // The export's value is the proxy's address as a 32-bit word. No interpreter is involved,
        // so the caller lays out the frame itself: for a native with an int-sized result, word 0
        // is the result and word 1 the first argument.
        reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))(frame);
    }
    // Runs `key` on one float argument in a script and returns the result.
    float unary(const char* key, float in)
    {
        TestProgram p;
        setFloat(p, 68, in);
        p.callNative(key, 64);
        recordCell(p, 64);
        p.code.emit(eOp_RET);
        std::string error;
        EXPECT_EQ(eProcessTick_Completed, runTest(p, &error)) << key << ": " << error;
        // gRecorded is not cleared between calls, so the last entry belongs to this run. The value
        // -12345 stands for "nothing recorded" and matches no expected value in the table of
        // cases.
        return gRecorded.empty() ? -12345.0f : asFloat(gRecorded.back());
    }
    // Runs `key` on two vectors (result of `resultBytes` at 64, arguments
    // after it) and returns the recorded result cells as floats.
    std::vector<float> binaryVector(const char* key, int resultBytes, const CVector& a, const CVector& b)
    {
        gRecorded.clear();
        TestProgram p;
        // With a 4-byte result the vectors lie at 68 and 80, with a 12-byte result at 76 and 88.
        setVector(p, 64 + resultBytes, a);
        setVector(p, 64 + resultBytes + 12, b);
        p.callNative(key, 64);
        // One cell is recorded for each 4 bytes of the result, so a vector gives three floats and
        // a scalar gives one.
        for (int i = 0; i < resultBytes; i += 4) recordCell(p, 64 + i);
        p.code.emit(eOp_RET);
        std::string error;
        EXPECT_EQ(eProcessTick_Completed, runTest(p, &error)) << key << ": " << error;
        return recordedFloats();
    }
};

TEST_F(ScriptGlobals, EveryGlobalIsExportedUnderItsKey)
{
    const char* const keys[] = {
        "void idle()", "int beginThread((void()),bool)", "bool killThreadByHandle(int)",
        "int killThreadByFunction((void()))", "int findThreadByFunction((void()),int)", "bool isThreadActive(int)",
        "void debugPrint(String)", "void debugOutputString(String)", "void debugOutputInt(int)",
        "void debugOutputFloat(float)", "int iRand(int,int)", "float fRand(float,float)", "float fAbs(float)",
        "float limit(float,float,float)", "float floor(float)", "float ceil(float)", "float sqrt(float)",
        "float wrapPi(float)", "float cos(float)", "float sin(float)", "float pow(float,float)",
        "bool randBool(float)", "bool simplePatternMatch(String,String)", "float distance(Vector,Vector)",
        "vector crossProduct(vector,vector)", "float dotProduct(vector,vector)", "string formatFloat(float,int)",
        "vector calcLaunchVelocityTime(vector,vector,float)",
        "vector calcLaunchVelocityPitch(vector,vector,float,float)", "Vector deltaToOrient(Vector)",
        "Vector orientToDelta(Vector)", "@CDialogDatabaseEntry findDBEntry(String)", "void enableMotionBlur(bool)",
        "void GTFO(String)",
        "float CDialogDatabaseEntry::getDuration{@CDialogDatabaseEntry}()",
        "float CDialogDatabaseEntry::estimateDurationBasedOnText{@CDialogDatabaseEntry}()",
    };
    for (const char* key : keys) {
        const VeskoExport* entry = VM::findExport(key);
        ASSERT_NE(nullptr, entry) << key;
        EXPECT_EQ(VeskoExport::eKind_Native, entry->kind) << key;
        // Natives carry program index 0, while the programs loaded by these tests are found from
        // position 1 on.
        EXPECT_EQ(0, entry->programIndex) << key;
    }
    const VeskoExport* size = VM::findExport("sizeof(CDialogDatabaseEntry)");
    ASSERT_NE(nullptr, size);
    // For a "sizeof" export the value is the size in bytes; for a member export it is the byte
    // offset within the object. Script code uses such offsets directly, as the read of entry.text
    // at offset 4 in the entry test does.
    EXPECT_EQ(static_cast<int>(sizeof(CDialogDatabaseEntry)), size->value);
    const VeskoExport* tag = VM::findExport("string CDialogDatabaseEntry::tag");
    const VeskoExport* text = VM::findExport("string CDialogDatabaseEntry::text");
    ASSERT_NE(nullptr, tag);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(VeskoExport::eKind_Member, tag->kind);
    CDialogDatabaseEntry entry;
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&entry.tag) - reinterpret_cast<uint8_t*>(&entry), tag->value);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&entry.text) - reinterpret_cast<uint8_t*>(&entry), text->value);
}

TEST_F(ScriptGlobals, IdleEndsTheTickAndTheThreadGoesOnAtTheNext)
{
    TestProgram p;
    p.record(1);
    p.callNative("void idle()", 64);
    p.record(2);
    p.code.emit(eOp_RET);
    // This test drives the scheduler itself instead of using runTest, because it has to look at
    // the thread between two ticks.
    ASSERT_TRUE(loadMain(p, 64));
    FastString error;
    const int slot = VM::createThread("void main()", 0, VM::getProgram(1), error);
    ASSERT_GE(slot, 0);
    VM::beginTick(1.0f / 30.0f);
    EXPECT_EQ(eProcessTick_Idle, VM::processTick(error));
    EXPECT_EQ(std::vector<int>{1}, gRecorded);
    EXPECT_TRUE(VM::getThread(slot)->inUse());
    // idle() gives up what is left of the thread's slice, which is why the second processTick
    // below finds nothing to run.
    EXPECT_EQ(0.0f, VM::getThread(slot)->timeSlice);
    // Without a new slice nothing runs.
    EXPECT_EQ(eProcessTick_Idle, VM::processTick(error));
    EXPECT_EQ(std::vector<int>{1}, gRecorded);
    VM::beginTick(1.0f / 30.0f);
    EXPECT_EQ(eProcessTick_Idle, VM::processTick(error));
    // The thread resumes after the idle() call rather than at the start of main, so 1 is not
    // recorded a second time.
    EXPECT_EQ((std::vector<int>{1, 2}), gRecorded);
    // processTick reports Idle here too, although the thread has finished; only the freed slot
    // shows that main returned.
    EXPECT_FALSE(VM::getThread(slot)->inUse());
}

TEST_F(ScriptGlobals, AWaitLoopIdlesUntilItsTimeHasPassed)
{
    // t = 0; loop: t += *gTimeSlice; if (0.09 <= t) goto done; idle(); goto loop;
    // done: record(1)
    TestProgram p;
    p.code.emit(eOp_MOV, vStack(20), vZero());
    const int loop = p.code.here();
    // The absolute address 0 is a placeholder that the 'D' fixup replaces with the address of
    // gTimeSlice. Cell 16 then holds a pointer, and the ADDF below reads through it on each pass,
    // so it sees the slice of the current tick.
    const int slice = p.code.emit(eOp_MOV, vStack(16), vAbs(0));
    p.fixup('D', "@float gTimeSlice", slice, 1);
    p.code.emit(eOp_ADDF, vStack(20), vStack(20), vInd(16, 0));
    // Branches when the first value is less than or equal to the second. The target lies ahead and
    // is not known yet, so it is set once the loop has been written.
    const int test = p.code.emit(eOp_BLEF, vImm(0), vImm32(bits(0.09f)), vStack(20));
    p.callNative("void idle()", 64);
    // Zero always equals zero, so this is an unconditional jump back to the loop start.
    const int back = p.code.emit(eOp_BEQI, vImm(0), vZero(), vZero());
    p.code.setBranchTarget(back, loop);
    p.code.setBranchTarget(test, p.code.here());
    p.record(1);
    p.code.emit(eOp_RET);
    ASSERT_TRUE(loadMain(p, 64));
    FastString error;
    ASSERT_GE(VM::createThread("void main()", 0, VM::getProgram(1), error), 0);
    // With slices of 1/30 the sum is about 0.033, 0.067 and 0.1 after the three ticks. Only the
    // third reaches 0.09, so nothing may be recorded before that tick.
    for (int tick = 1; tick <= 3; ++tick) {
        EXPECT_TRUE(gRecorded.empty()) << "tick " << tick;
        VM::beginTick(1.0f / 30.0f);
        ASSERT_EQ(eProcessTick_Idle, VM::processTick(error)) << (const char*)error;
    }
    EXPECT_EQ(std::vector<int>{1}, gRecorded);
    EXPECT_EQ(0, threadsInUse());
}

TEST_F(ScriptGlobals, IdleWithoutACurrentThreadChangesNothing)
{
    VM::setCurrentThread(-1);
    // idle() has neither arguments nor a result, so it is called here without a frame.
    callProxy("void idle()", nullptr);
    EXPECT_EQ(0.0f, *VM::getTimeSlice());
    EXPECT_EQ(0, threadsInUse());
}

TEST_F(ScriptGlobals, BeginThreadRunsAtOnceAndReturnsTheHandleOfARunningThread)
{
    TestProgram p;
    begin(p, kOnceKey, false);
    begin(p, kWorkerKey, false, 100);
    // The worker started just before is still waiting in its idle(), so this call is refused: it
    // returns 0 and the function records nothing.
    begin(p, kWorkerKey, false);        // one thread per function
    begin(p, kWorkerKey, true, 104);    // unless duplicates are allowed
    p.code.emit(eOp_RET);
    addThreadFunctions(p);
    std::string error;
    ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
    ASSERT_EQ(7u, gRecorded.size());
    const int h1 = gRecorded[3], h2 = gRecorded[6];
    // A new thread runs inside the beginThread call, so what it records comes before its handle.
    // once gives 7 and then 0, because it has already ended; the first worker gives 1 and h1; the
    // refused call gives 0; the allowed duplicate gives 1 and h2.
    EXPECT_EQ((std::vector<int>{7, 0, 1, h1, 0, 1, h2}), gRecorded);
    EXPECT_NE(0, h1);
    EXPECT_NE(0, h2);
    EXPECT_NE(h1, h2);
    EXPECT_GE(VM::findThreadByHandle(h1), 0);
    EXPECT_GE(VM::findThreadByHandle(h2), 0);
    EXPECT_EQ(2, threadsInUse());  // main and once have ended
    // Both workers go on from their idle() at the next tick.
    FastString message;
    VM::beginTick(1.0f / 30.0f);
    EXPECT_EQ(eProcessTick_Idle, VM::processTick(message));
    // Both workers record their 2 in the same tick and then return, which frees their slots.
    EXPECT_EQ((std::vector<int>{7, 0, 1, h1, 0, 1, h2, 2, 2}), gRecorded);
    EXPECT_EQ(0, threadsInUse());
}

TEST_F(ScriptGlobals, BeginThreadRefusesAddressesThatAreNotFunctions)
{
    // The native is called straight from C++ and no script program has been loaded, so none of
    // these values is the address of a script function. A result of 0 means that no thread was
    // started.
    for (int address : {0, -1, 0x10000, 0x12345678}) EXPECT_EQ(0, beginThread(address, true)) << address;
    EXPECT_EQ(0, threadsInUse());
}

TEST_F(ScriptGlobals, BeginThreadGivesTheThreadTheCallersProgramOrTheGlobalProgram)
{
    TestProgram global;
    global.text.addExport('C', 0, kWorkerKey);
    global.callNative("void idle()", 64);
    global.code.emit(eOp_RET);
    // Loading this program first puts it at position 1. runTest unloads and replaces only "test",
    // so "global" stays there.
    ASSERT_NE(nullptr, load("global", global.build("global")));

    TestProgram p;
    // The worker's code belongs to "global", but the call comes from "test". The two programs
    // differ on purpose, so the check below can tell the caller's program from the function's own.
    begin(p, kWorkerKey, false);
    p.code.emit(eOp_RET);
    std::string error;
    ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
    ASSERT_EQ(1u, gRecorded.size());
    VeskoProgram* test = VM::getProgram(VM::findProgramByName("test"));
    const int fromScript = VM::findThreadByHandle(gRecorded[0]);
    ASSERT_GE(fromScript, 0);
    EXPECT_EQ(test, VM::getThread(fromScript)->program);

    // From native code with no current thread: the program at position 1.
    const VeskoExport* worker = VM::findExport(kWorkerKey);
    ASSERT_NE(nullptr, worker);
    VM::setCurrentThread(-1);
    // Duplicates must be allowed here, because the worker started by the script is still idling
    // and a second one would otherwise be refused.
    const int handle = beginThread(worker->value, true);
    const int fromNative = VM::findThreadByHandle(handle);
    ASSERT_GE(fromNative, 0);
    EXPECT_EQ(VM::getProgram(1), VM::getThread(fromNative)->program);
    EXPECT_STREQ("global", VM::getProgram(1)->name);
}

TEST_F(ScriptGlobals, BeginThreadOfAFailingFunctionKeepsItsSlot)
{
    TestProgram p;
    // The function is exported further down; the fixup finds it by key when the program is loaded.
    begin(p, "void failing()", false);
    p.code.emit(eOp_RET);
    p.text.addExport('C', static_cast<uint32_t>(p.code.here()), "void failing()");
    // Dividing one by zero makes the new thread fail during its first run, while beginThread is
    // still executing.
    p.code.emit(eOp_DIVI, vStack(16), vOne(), vZero());
    p.code.emit(eOp_RET);
    std::string error;
    // The failure stays with the new thread: main completes and receives a handle that is not zero
    // and can still be found.
    ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
    ASSERT_EQ(1u, gRecorded.size());
    EXPECT_NE(0, gRecorded[0]);
    EXPECT_GE(VM::findThreadByHandle(gRecorded[0]), 0);
    EXPECT_TRUE(gReports.empty());  // reported by the scheduler, not here
}

TEST_F(ScriptGlobals, FindThreadByFunctionEnumeratesInHandleOrder)
{
    TestProgram p;
    begin(p, kOtherKey, false);
    begin(p, kWorkerKey, true, 100);
    begin(p, kWorkerKey, true, 104);
    begin(p, kWorkerKey, true, 108);
    // Cell 104 holds the second worker's handle, so the search below has a gap to step over
    // between the first and the third.
    onHandle(p, "bool killThreadByHandle(int)", 104);
    // findThreadByFunction(worker, previous result), four times from 0.
    p.code.emit(eOp_MOV, vStack(64), vZero());
    // Each result in cell 64 becomes the "previous" argument of the next call, so the loop walks
    // along the matching threads. The function address is written again before each call.
    for (int i = 0; i < 4; ++i) {
        setFunction(p, 68, kWorkerKey);
        p.code.emit(eOp_MOV, vStack(72), vStack(64));
        p.callNative("int findThreadByFunction((void()),int)", 64);
        recordCell(p, 64);
    }
    p.code.emit(eOp_RET);
    addThreadFunctions(p);
    std::string error;
    ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
    // other: handle; three workers: 1 and handle each; the kill: true.
    ASSERT_EQ(12u, gRecorded.size());
    // Index 0 is the handle of "other", then each worker adds a 1 and its handle: h1 is at 2, the
    // killed one at 4 and h3 at 6. Index 7 is the result of the kill, and the four search results
    // start at 8.
    const int h1 = gRecorded[2], h3 = gRecorded[6];
    EXPECT_EQ(1, gRecorded[7]);
    // Handles are compared as unsigned words, so one with the top bit set still counts as large.
    EXPECT_LT(static_cast<uint32_t>(h1), static_cast<uint32_t>(h3));
    EXPECT_EQ((std::vector<int>{h1, h3, 0, h1}), std::vector<int>(gRecorded.begin() + 8, gRecorded.end()))
        << "after 0 the search starts over";
}

TEST_F(ScriptGlobals, KillAndTestThreadsByHandleAndFunction)
{
    TestProgram p;
    begin(p, kOtherKey, false, 100);
    begin(p, kWorkerKey, true, 104);
    begin(p, kWorkerKey, true);
    // The first query must give true and the one after the kill false. The second kill of the same
    // handle must give false, because the thread is already gone.
    onHandle(p, "bool isThreadActive(int)", 104);
    onHandle(p, "bool killThreadByHandle(int)", 104);
    onHandle(p, "bool isThreadActive(int)", 104);
    onHandle(p, "bool killThreadByHandle(int)", 104);
    // Two workers were started, one is left to kill by function.
    setFunction(p, 68, kWorkerKey);
    // One worker is left, so the first call returns 1; the repeated call finds none and returns 0.
    // The thread of "other" must survive both.
    p.callNative("int killThreadByFunction((void()))", 64);
    recordCell(p, 64);
    setFunction(p, 68, kWorkerKey);
    p.callNative("int killThreadByFunction((void()))", 64);
    recordCell(p, 64);
    // Handle 0 stands for no thread and must be reported as not active.
    p.code.emit(eOp_MOV, vStack(108), vZero());
    onHandle(p, "bool isThreadActive(int)", 108);
    p.code.emit(eOp_RET);
    addThreadFunctions(p);
    std::string error;
    ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
    ASSERT_EQ(12u, gRecorded.size());
    // isThreadActive, kill, isThreadActive, kill; kill by function twice;
    // isThreadActive(0).
    EXPECT_EQ((std::vector<int>{1, 1, 0, 0, 1, 0, 0}), std::vector<int>(gRecorded.begin() + 5, gRecorded.end()));
    // Only "other" is left.
    EXPECT_EQ(1, threadsInUse());
    // Entry 0 is the handle of "other", which neither way of killing was aimed at.
    EXPECT_GE(VM::findThreadByHandle(gRecorded[0]), 0);
}

TEST_F(ScriptGlobals, IsThreadActiveSeesTheFirstSlot)
{
    TestProgram p;
    p.code.emit(eOp_RET);
    addThreadFunctions(p);
    std::string error;
    // This run only loads the program, so that worker is exported. main returns at once and leaves
    // slot 0 free for the thread created below.
    ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
    FastString message;
    const int slot = VM::createThread(kWorkerKey, 0, nullptr, message);
    // Slot 0 is the point of the test: a lookup that took index 0 for "not found" would report
    // this live thread as inactive.
    ASSERT_EQ(0, slot);
    // The result word starts as 7, so the 1 expected below must have been written by the proxy. It
    // is then 1 before the second call, which must turn it into 0.
    uint32_t frame[2] = {7, static_cast<uint32_t>(VM::getThread(0)->handle)};
    callProxy("bool isThreadActive(int)", frame);
    EXPECT_EQ(1u, frame[0]);
    frame[1] = 0;
    callProxy("bool isThreadActive(int)", frame);
    EXPECT_EQ(0u, frame[0]);
}

TEST_F(ScriptGlobals, DebugOutputDoesNothing)
{
    TestProgram p;
    // These natives return nothing, so their only argument sits at 64, where a result would
    // otherwise be.
    setText(p, 64, "hello");
    p.callNative("void debugPrint(String)", 64);
    p.callNative("void debugOutputString(String)", 64);
    setInt(p, 64, 5);
    p.callNative("void debugOutputInt(int)", 64);
    // Reads the cell that still holds the integer 5, here taken as a float. The value does not
    // matter, since only completion of the program is checked.
    p.callNative("void debugOutputFloat(float)", 64);
    p.record(1);
    p.code.emit(eOp_RET);
    std::string error;
    EXPECT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
    EXPECT_EQ(std::vector<int>{1}, gRecorded);
}

struct UnaryCase {
    const char* key;
    float in;
    float expected;
};

TEST_F(ScriptGlobals, UnaryMaths)
{
    // The square root of a negative number is expected to be 0, not NaN. For wrapPi, cos and sin
    // most expected values come from the engine's own functions, so the results must agree to the
    // last bit.
    const UnaryCase cases[] = {
        {"float fAbs(float)", -3.5f, 3.5f},      {"float fAbs(float)", 2.0f, 2.0f},
        {"float floor(float)", -1.5f, -2.0f},    {"float floor(float)", 2.75f, 2.0f},
        {"float ceil(float)", -1.5f, -1.0f},     {"float ceil(float)", 2.25f, 3.0f},
        {"float sqrt(float)", 2.25f, 1.5f},      {"float sqrt(float)", -4.0f, 0.0f},
        {"float sqrt(float)", 2.0f, std::sqrt(2.0f)},
        {"float wrapPi(float)", 7.0f, wrapPi(7.0f)}, {"float wrapPi(float)", -4.0f, wrapPi(-4.0f)},
        {"float cos(float)", 0.0f, 1.0f},        {"float cos(float)", 1.0f, fcos(1.0f)},
        {"float sin(float)", kHalfPi, 1.0f},     {"float sin(float)", -0.5f, fsin(-0.5f)},
    };
    for (const UnaryCase& c : cases) EXPECT_EQ(c.expected, unary(c.key, c.in)) << c.key << " of " << c.in;
}

TEST_F(ScriptGlobals, LimitAndPower)
{
    // For limit, a is the minimum, b the value and c the maximum. pow has only two arguments, so
    // its c goes into a cell that it does not use.
    struct Case {
        const char* key;
        float a, b, c;
        float expected;
    };
    const Case cases[] = {
        {"float limit(float,float,float)", 0.0f, 5.0f, 1.0f, 1.0f},
        {"float limit(float,float,float)", 0.0f, -1.0f, 1.0f, 0.0f},
        {"float limit(float,float,float)", 0.0f, 0.25f, 1.0f, 0.25f},
        // Raised to min first, then lowered to max.
        {"float limit(float,float,float)", 2.0f, 0.0f, 1.0f, 1.0f},
        {"float pow(float,float)", 2.0f, 10.0f, 0.0f, 1024.0f},
        {"float pow(float,float)", 9.0f, 0.5f, 0.0f, 3.0f},
        {"float pow(float,float)", 2.0f, -1.0f, 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        gRecorded.clear();
        TestProgram p;
        setFloat(p, 68, c.a);
        setFloat(p, 72, c.b);
        setFloat(p, 76, c.c);
        p.callNative(c.key, 64);
        recordCell(p, 64);
        p.code.emit(eOp_RET);
        ASSERT_EQ(eProcessTick_Completed, runTest(p));
        EXPECT_EQ(c.expected, asFloat(gRecorded.back())) << c.key << " " << c.a << " " << c.b << " " << c.c;
    }
}

TEST_F(ScriptGlobals, RandomNumbersDrawTheSharedGeneratorOnceEach)
{
    TestProgram p;
    setInt(p, 68, 1);
    setInt(p, 72, 6);
    p.callNative("int iRand(int,int)", 64);
    recordCell(p, 64);
    setFloat(p, 68, 2.0f);
    setFloat(p, 72, 4.0f);
    p.callNative("float fRand(float,float)", 64);
    recordCell(p, 64);
    setFloat(p, 68, 0.5f);
    p.callNative("bool randBool(float)", 64);
    recordCell(p, 64);
    p.code.emit(eOp_RET);

    // The program is written once and run for each seed, which works because runTest runs a copy
    // of it.
    for (uint32_t seed : {0u, 1u, 12345u, 0x7FFFFFFFu, 0x2468ACEu}) {
        gRecorded.clear();
        gRandomNumber = seed;
        ASSERT_EQ(eProcessTick_Completed, runTest(p));
        const uint32_t after = gRandomNumber;
        // The same draws made here from the same seed.
        gRandomNumber = seed;
        const int die = iRand(1, 6);
        const float f = 2.0f + (4.0f - 2.0f) * randomUnit();
        // A draw is below 2^31, so dividing by 2^31 gives a value from 0 up to but not including
        // 1. With odds of 0.5 the result is true for draws below 0x40000000.
        const bool coin = double(randomStep()) / 2147483648.0 < 0.5;
        EXPECT_EQ(after, gRandomNumber) << "three steps";
        ASSERT_EQ(3u, gRecorded.size());
        EXPECT_EQ(die, gRecorded[0]);
        EXPECT_GE(gRecorded[0], 1);
        EXPECT_LE(gRecorded[0], 6);
        EXPECT_EQ(f, asFloat(gRecorded[1]));
        EXPECT_EQ(coin ? 1 : 0, gRecorded[2]);
    }
}

// The state whose next step is `next`.
uint32_t seedBefore(uint32_t next)
{
    // The generator computes next = (a * state + 12345) modulo 2^31. Since a is odd it has an
    // inverse, so the step can be undone.
    const uint32_t a = 1103515245u;
    uint32_t inverse = a;  // Newton's iteration for the inverse modulo 2^32
    // For an odd a, the start value a is already its own inverse modulo 8, which is three correct
    // bits. Each round doubles them to 6, 12, 24 and 48, so four rounds cover 32 bits and the
    // fifth changes nothing.
    for (int i = 0; i < 5; ++i) inverse *= 2u - a * inverse;
    // The subtraction may wrap below zero, which is harmless in unsigned arithmetic. As an
    // example, next = 12345 gives state 0. The mask keeps the 31 bits of the state.
    return ((next - 12345u) * inverse) & 0x7FFFFFFFu;
}

TEST_F(ScriptGlobals, RandBoolOddsOfZeroNeverAndOfOneAlwaysHold)
{
    uint32_t frame[2];
    // These draws include both ends of the range. As floats, 0x7FFFFFC0 and 0x7FFFFFFF both round
    // to 2^31; the quotient would then be 1.0 and odds of 1 would fail, so the comparison needs
    // double precision. Draw 0 shows that it must be strict, as 0 < 0 is false.
    for (uint32_t next : {0u, 1u, 0x40000000u, 0x7FFFFFC0u, 0x7FFFFFFFu}) {
        const uint32_t seed = seedBefore(next);
        gRandomNumber = seed;
        // Confirms that the computed seed really leads to the wanted draw. The step changes the
        // state, so the seed is stored again before each call.
        ASSERT_EQ(next, randomStep());
        const float zero = 0.0f, one = 1.0f;
        gRandomNumber = seed;
        std::memcpy(&frame[1], &one, 4);
        callProxy("bool randBool(float)", frame);
        EXPECT_EQ(1u, frame[0]) << "odds 1, draw " << next;
        gRandomNumber = seed;
        std::memcpy(&frame[1], &zero, 4);
        callProxy("bool randBool(float)", frame);
        EXPECT_EQ(0u, frame[0]) << "odds 0, draw " << next;
    }
}

TEST_F(ScriptGlobals, SimplePatternMatchIgnoresCase)
{
    struct Case {
        const char* pattern;
        const char* text;
        int expected;
    };
    // "?" stands for exactly one character, so "a?c" does not match the four letters of "abbc".
    // "*" also matches no characters at all, hence the match with the empty text.
    const Case cases[] = {{"a*c", "ABBBC", 1}, {"a?c", "abbc", 0}, {"*", "", 1}, {"LEVEL_??", "level_01", 1}};
    for (const Case& c : cases) {
        gRecorded.clear();
        TestProgram p;
        setText(p, 68, c.pattern);
        setText(p, 72, c.text);
        p.callNative("bool simplePatternMatch(String,String)", 64);
        recordCell(p, 64);
        p.code.emit(eOp_RET);
        ASSERT_EQ(eProcessTick_Completed, runTest(p));
        EXPECT_EQ(c.expected, gRecorded.back()) << c.pattern << " ~ " << c.text;
    }
}

TEST_F(ScriptGlobals, VectorProducts)
{
    const std::vector<float> distance =
        binaryVector("float distance(Vector,Vector)", 4, CVector(1, 2, 3), CVector(4, 6, 3));
    // The first check demands the same bits as the engine's own length(). The second compares with
    // the true value 5, from the differences 3, 4 and 0, and leaves room for rounding.
    EXPECT_EQ(std::vector<float>{(CVector(1, 2, 3) - CVector(4, 6, 3)).length()}, distance);
    ASSERT_EQ(1u, distance.size());
    EXPECT_NEAR(5.0f, distance[0], 1e-5f);
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 1.0f}),
              binaryVector("vector crossProduct(vector,vector)", 12, CVector(1, 0, 0), CVector(0, 1, 0)));
    // By hand: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3. Swapping the arguments would flip
    // all the signs, so this also fixes their order.
    EXPECT_EQ((std::vector<float>{-3.0f, 6.0f, -3.0f}),
              binaryVector("vector crossProduct(vector,vector)", 12, CVector(1, 2, 3), CVector(4, 5, 6)));
    EXPECT_EQ(std::vector<float>{32.0f},
              binaryVector("float dotProduct(vector,vector)", 4, CVector(1, 2, 3), CVector(4, 5, 6)));
}

TEST_F(ScriptGlobals, FormatFloatPrintsTheAskedDigits)
{
    struct Case {
        float value;
        int digits;
        const char* expected;
    };
    // With 0 digits the value is rounded and no point is printed, so 3.7 becomes "4". A negative
    // count gives six digits, as printf does. 1e10 can be held exactly in a float, so its digits
    // are exact too.
    const Case cases[] = {
        {3.14159f, 2, "3.14"}, {3.7f, 0, "4"}, {0.5f, 3, "0.500"}, {-2.0f, -1, "-2.000000"}, {1e10f, 1, "10000000000.0"},
    };
    for (const Case& c : cases) {
        gRecordedTexts.clear();
        TestProgram p;
        // The result cell must hold a constructed String before the native assigns to it. The
        // STRDTR after recording releases the text again; recordText has copied the characters by
        // then.
        p.code.emit(eOp_STRCTR, vStack(64));
        setFloat(p, 68, c.value);
        setInt(p, 72, c.digits);
        p.callNative("string formatFloat(float,int)", 64);
        recordText(p, 64);
        p.code.emit(eOp_STRDTR, vStack(64));
        p.code.emit(eOp_RET);
        std::string error;
        ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
        ASSERT_EQ(1u, gRecordedTexts.size());
        EXPECT_EQ(c.expected, gRecordedTexts[0]) << c.value << " with " << c.digits;
    }
}

TEST_F(ScriptGlobals, FormatFloatCutsHugeDigitCounts)
{
    // The value has 39 digits before the point, so a long whole part meets a far too large digit
    // count. Only the digits after the point are limited, and the sign must survive.
    const FastString text = formatFloat(-3.4e38f, 1000000);
    const char* dot = std::strchr(text, '.');
    ASSERT_NE(nullptr, dot);
    EXPECT_EQ(static_cast<size_t>(kFormatFloatMaxDigits), std::strlen(dot + 1));
    EXPECT_EQ('-', text[0]);
}

TEST_F(ScriptGlobals, LaunchVelocities)
{
    const CVector from(1.0f, 2.0f, 3.0f), to(31.0f, -4.0f, 43.0f);
    struct Case {
        const char* key;
        float a, b;
        CVector expected;
    };
    const CVector zero(0.0f, 0.0f, 0.0f);
    // A time of 0 is passed on to the engine function, while a negative time gives the zero
    // vector. Pitches are in degrees and converted to radians for the expected values. Pitches of
    // 90 and -90 give zero, but 89.5 is still accepted.
    const Case cases[] = {
        {"vector calcLaunchVelocityTime(vector,vector,float)", 2.0f, 0.0f, calcLaunchVelocity(from, to, 2.0f, 32.0f)},
        {"vector calcLaunchVelocityTime(vector,vector,float)", 0.0f, 0.0f, calcLaunchVelocity(from, to, 0.0f, 32.0f)},
        {"vector calcLaunchVelocityTime(vector,vector,float)", -1.0f, 0.0f, zero},
        {"vector calcLaunchVelocityPitch(vector,vector,float,float)", 10.0f, 45.0f,
         calcLaunchVelocityElevationLimit(from, to, 10.0f * (kPi / 180.0f), 45.0f * (kPi / 180.0f))},
        {"vector calcLaunchVelocityPitch(vector,vector,float,float)", 10.0f, 90.0f, zero},
        {"vector calcLaunchVelocityPitch(vector,vector,float,float)", -90.0f, 45.0f, zero},
        {"vector calcLaunchVelocityPitch(vector,vector,float,float)", 10.0f, 89.5f,
         calcLaunchVelocityElevationLimit(from, to, 10.0f * (kPi / 180.0f), 89.5f * (kPi / 180.0f))},
    };
    for (const Case& c : cases) {
        gRecorded.clear();
        TestProgram p;
        // The result takes 64 to 75, so the two points start at 76 and 88 and the plain floats at
        // 100 and 104. The time variant has only one float and leaves 104 unused.
        setVector(p, 76, from);
        setVector(p, 88, to);
        setFloat(p, 100, c.a);
        setFloat(p, 104, c.b);
        p.callNative(c.key, 64);
        recordVector(p, 64);
        p.code.emit(eOp_RET);
        ASSERT_EQ(eProcessTick_Completed, runTest(p));
        EXPECT_EQ((std::vector<float>{c.expected.x, c.expected.y, c.expected.z}), recordedFloats())
            << c.key << " " << c.a << " " << c.b;
    }
}

TEST_F(ScriptGlobals, OrientationConversions)
{
    struct Case {
        const char* key;
        CVector in;
        CVector expected;
    };
    // The expected values come from the engine's functions. The script's vector carries the angles
    // as x = pitch, y = heading and z = bank.
    const CEulerAngles toX = delta2Orient(CVector(1.0f, 0.0f, 0.0f));
    const CEulerAngles down = delta2Orient(CVector(0.0f, -2.0f, 0.0f));
    const CVector dir = orient2Delta(CEulerAngles(0.25f, 1.0f, 0.5f));
    const Case cases[] = {
        {"Vector deltaToOrient(Vector)", CVector(1, 0, 0), CVector(toX.pitch, toX.heading, toX.bank)},
        {"Vector deltaToOrient(Vector)", CVector(0, -2, 0), CVector(down.pitch, down.heading, down.bank)},
        {"Vector orientToDelta(Vector)", CVector(0.25f, 1.0f, 0.5f), dir},
    };
    // Pins the convention independently of the table: +X is a heading of a quarter turn, and
    // straight down is a pitch of plus a quarter turn. The second input has length 2, so
    // directions need not be normalised.
    EXPECT_FLOAT_EQ(kHalfPi, toX.heading);
    EXPECT_FLOAT_EQ(kHalfPi, down.pitch);
    for (const Case& c : cases) {
        gRecorded.clear();
        TestProgram p;
        setVector(p, 76, c.in);
        p.callNative(c.key, 64);
        recordVector(p, 64);
        p.code.emit(eOp_RET);
        ASSERT_EQ(eProcessTick_Completed, runTest(p));
        EXPECT_EQ((std::vector<float>{c.expected.x, c.expected.y, c.expected.z}), recordedFloats()) << c.key;
    }
}

// Objects that natives hand to scripts live in the engine's heaps.
CDialogDatabaseEntry& gHelloEntry = *new CDialogDatabaseEntry;

const CDialogDatabaseEntry* findHello(const char* tag)
{
    // The comparison ignores case, and any other tag gives null, which the script receives as 0.
    return __zel_stricmp(tag, "hello") == 0 ? &gHelloEntry : nullptr;
}

TEST_F(ScriptGlobals, FindDBEntryAndTheEntryMethods)
{
    gHelloEntry.tag = "HELLO";
    gHelloEntry.text = "Hi there";
    // The hook has to be in place before the program runs. SetUp clears it again for the next
    // test.
    gVeskoGameHooks.findUIDatabaseEntry = findHello;
    const char* const estimate = "float CDialogDatabaseEntry::estimateDurationBasedOnText{@CDialogDatabaseEntry}()";
    TestProgram p;
    setText(p, 68, "hello");
    p.callNative("@CDialogDatabaseEntry findDBEntry(String)", 64);
    recordCell(p, 64);
    // entry.estimateDurationBasedOnText(), entry.getDuration() and entry.text
    p.code.emit(eOp_MOV, vStack(132), vStack(64));
    // The method frame is at 128: the result goes there and the object pointer is in 132. It lies
    // apart from 64, so the entry pointer stays available for the later read of its text.
    p.callNative(estimate, 128);
    recordCell(p, 128);
    // Cell 132 still holds the object pointer, because the previous call only wrote its result to
    // 128.
    p.callNative("float CDialogDatabaseEntry::getDuration{@CDialogDatabaseEntry}()", 128);
    recordCell(p, 128);
    // Reads the word 4 bytes into the entry that cell 64 points to, which is its text member.
    p.code.emit(eOp_MOV, vStack(200), vInd(64, 4));
    recordText(p, 200);
    // An unknown tag gives null.
    setText(p, 68, "nobody");
    p.callNative("@CDialogDatabaseEntry findDBEntry(String)", 64);
    recordCell(p, 64);
    p.code.emit(eOp_RET);
    std::string error;
    ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
    ASSERT_EQ(4u, gRecorded.size());
    // The script receives the object's address as a 32-bit word, so it is compared in that form.
    EXPECT_EQ(static_cast<int32_t>(ptrToWord(&gHelloEntry)), gRecorded[0]);
    EXPECT_EQ(gHelloEntry.estimateDurationBasedOnText(), asFloat(gRecorded[1]));
    EXPECT_FLOAT_EQ(1.32f, asFloat(gRecorded[1]));
    // The test sets only tag and text on the entry; getDuration is expected to be 0 for it,
    // whereas the estimate depends on the text.
    EXPECT_EQ(0.0f, asFloat(gRecorded[2]));
    EXPECT_EQ(0, gRecorded[3]);
    EXPECT_EQ(std::vector<std::string>{"Hi there"}, gRecordedTexts);
}

TEST_F(ScriptGlobals, EntryMethodsOnNullFailTheCall)
{
    struct Case {
        const char* key;
        const char* message;
    };
    const Case cases[] = {
        {"float CDialogDatabaseEntry::getDuration{@CDialogDatabaseEntry}()",
         "CDialogDatabaseEntry::getDuration - called on NULL object"},
        {"float CDialogDatabaseEntry::estimateDurationBasedOnText{@CDialogDatabaseEntry}()",
         "CDialogDatabaseEntry::estimateDurationBasedOnText - called on NULL object"},
    };
    for (const Case& c : cases) {
        TestProgram p;
        // Cell 68 is where the method expects its object, so zero there is a call on null.
        p.code.emit(eOp_MOV, vStack(68), vZero());
        p.callNative(c.key, 64);
        p.record(1);
        p.code.emit(eOp_RET);
        std::string error;
        EXPECT_EQ(eProcessTick_NativeException, runTest(p, &error));
        EXPECT_EQ(c.message, error);
    }
    // The record(1) after each call must not be reached: the exception ends the thread at the
    // call.
    EXPECT_TRUE(gRecorded.empty());
}

std::vector<int> gBlurCalls;
void setBlur(bool enabled) { gBlurCalls.push_back(enabled ? 1 : 0); }

TEST_F(ScriptGlobals, EnableMotionBlurSetsTheRendererSwitch)
{
    TestProgram p;
    setInt(p, 64, 1);
    p.callNative("void enableMotionBlur(bool)", 64);
    setInt(p, 64, 0);
    p.callNative("void enableMotionBlur(bool)", 64);
    p.record(3);
    p.code.emit(eOp_RET);
    // Without the renderer's hook the calls change nothing.
    ASSERT_EQ(eProcessTick_Completed, runTest(p));
    gBlurCalls.clear();
    gVeskoGlobalsHooks.setMotionBlur = setBlur;
    ASSERT_EQ(eProcessTick_Completed, runTest(p));
    EXPECT_EQ((std::vector<int>{1, 0}), gBlurCalls);
    EXPECT_EQ((std::vector<int>{3, 3}), gRecorded);
}

TEST_F(ScriptGlobals, GTFOEndsTheCallingThreadWithItsMessage)
{
    TestProgram p;
    setText(p, 64, "x");
    p.callNative("void GTFO(String)", 64);
    p.record(1);
    p.code.emit(eOp_RET);
    std::string error;
    EXPECT_EQ(eProcessTick_NativeException, runTest(p, &error));
    EXPECT_EQ("x", error);
    EXPECT_TRUE(gRecorded.empty());
    // The exception code must be back at 0 once the failure has been handled, otherwise it could
    // be taken for a failure of a later native call.
    EXPECT_EQ(0, VM::nativeFunctionExceptionCode);

    // Through the scheduler the error is reported and the program goes on.
    FastString message;
    // The program is still loaded from the run above, so main can be started again, this time
    // under the scheduler.
    const int slot = VM::createThread("void main()", 0, VM::getProgram(1), message);
    ASSERT_GE(slot, 0);
    VM::beginTick(1.0f / 30.0f);
    EXPECT_EQ(eProcessTick_NativeException, VM::processTick(message));
    // Exactly one report is expected after both runs, so the direct run before must not have made
    // one.
    ASSERT_EQ(1u, gReports.size());
    // The report has to begin with the message on a line of its own; whatever follows it is not
    // checked.
    EXPECT_EQ(0u, gReports[0].find("x\n"));
}

}  // namespace

namespace {

// Script cells are script data: a String argument or result cell that holds
// no live text (an integer written there, an address inside a text) reads
// as the empty text and is never followed or released.
TEST_F(ScriptGlobals, ForgedStringCellsReadAsEmpty)
{
    // A text the script may hold, and an address one byte inside it.
    FastString live = "abc";
    // This address points into real, readable memory but not at the start of a text, so a test for
    // readable memory alone would not reject it.
    const int32_t inside = static_cast<int32_t>(ptrToWord((const char*)live) + 1);
    const int32_t forged[] = {0x12345678, 0x7FFFFFF0, inside};
    for (const int32_t word : forged) {
        SCOPED_TRACE(word);
        gRecorded.clear();
        TestProgram p;
        // simplePatternMatch("*", forged): "*" matches the empty text.
        setText(p, 68, "*");
        setInt(p, 72, word);
        p.callNative("bool simplePatternMatch(String,String)", 64);
        recordCell(p, 64);
        // findDBEntry(forged) finds nothing.
        setInt(p, 68, word);
        p.callNative("@CDialogDatabaseEntry findDBEntry(String)", 64);
        recordCell(p, 64);
        // formatFloat into a forged result cell: the cell gets a new text.
        setInt(p, 64, word);
        setFloat(p, 68, 1.5f);
        setInt(p, 72, 1);
        p.callNative("string formatFloat(float,int)", 64);
        recordText(p, 64);
        // GTFO(forged) fails the thread with an empty message.
        setInt(p, 64, word);
        p.callNative("void GTFO(String)", 64);
        p.code.emit(eOp_RET);
        // The starting value shows that the run really set the message to empty and did not just
        // leave it alone.
        std::string error = "unset";
        EXPECT_EQ(eProcessTick_NativeException, runTest(p, &error));
        // The 1 is the match of "*" with the forged text read as empty, and the 0 is the null
        // entry from the lookup.
        EXPECT_EQ((std::vector<int>{1, 0}), gRecorded);
        EXPECT_EQ("", error);
        ASSERT_FALSE(gRecordedTexts.empty());
        // gRecordedTexts is not cleared between the forged words, so only the last entry belongs
        // to this round.
        EXPECT_EQ("1.5", gRecordedTexts.back());
    }
    // The text whose inner address was forged must still be intact after all the runs, neither
    // changed nor released.
    EXPECT_STREQ("abc", live);
}

}  // namespace
