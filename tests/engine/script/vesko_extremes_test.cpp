// The script machine at its limits: frame times of zero, below zero and
// NaN; recursion to the end of the stack, of the thread table and through
// nested destructors; functions that never yield; full thread and
// destructor tables; integer and float extremes; natives with extreme
// cells; string indices out of range; long strings and error texts; and
// program files whose numbers point outside them.
#include "tests/engine/script/globals_fixture.h"

#include "engine/core/qmarray.h"
#include "engine/core/remote_heap.h"
#include "engine/script/event_command.h"
#include "engine/script/script_globals.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace script_extremes {

typedef VeskoVirtualMachine VM;

const char* const kRecordSliceKey = "void recordSlice()";  // records the current slice's bits
const char* const kBeginThreadKey = "int beginThread((void()),bool)";
const char* const kGTFOKey = "void GTFO(String)";

// The frame time the machine's hook answers.
float gFrameTime = 1.0f / 30.0f;

void recordSlice_proxy(void*)
{
    float slice = *VM::getTimeSlice();
    int32_t bits;
    std::memcpy(&bits, &slice, 4);
    gRecorded.push_back(bits);
}

class ScriptExtremes : public ScriptGlobalsTest {
protected:
    void SetUp() override
    {
        ScriptGlobalsTest::SetUp();
        gFrameTime = 1.0f / 30.0f;
        gVeskoGameHooks.getFrameTime = [] { return gFrameTime; };
        VM::exportNativeFunction(nullptr, "void recordSlice()", recordSlice_proxy);
    }

    static int threadsInUse()
    {
        int n = 0;
        for (int i = 0; i < kVeskoMaxThreads; ++i) n += VM::getThread(i)->inUse() ? 1 : 0;
        return n;
    }
    // Starts script function `key` here: `p.code.here()` becomes its address.
    static void function(TestProgram& p, const char* key)
    {
        p.text.addExport('C', static_cast<uint32_t>(p.code.here()), key);
    }
    // beginThread(key, duplicates) with its frame at sp + at.
    static void begin(TestProgram& p, const char* key, bool duplicates, int at)
    {
        setFunction(p, at + 4, key);
        setInt(p, at + 8, duplicates ? 1 : 0);
        p.callNative(kBeginThreadKey, at);
    }
    // Builds a string of `text` doubled `doublings` times in the string
    // cell at sp + at (constructed, so the thread releases it).
    static void longText(TestProgram& p, int at, const std::string& text, int doublings, int constant)
    {
        p.text.addString(text);
        p.code.emit(eOp_STRCTR, vStack(at));
        const int copy = p.code.emit(eOp_MOVS, vStack(at), vAbs(4 * constant));
        p.dataRef(copy, 1);
        for (int i = 0; i < doublings; ++i) p.code.emit(eOp_ADDS, vStack(at), vStack(at), vStack(at));
    }
    static std::string repeated(const std::string& text, int doublings)
    {
        std::string out = text;
        for (int i = 0; i < doublings; ++i) out += out;
        return out;
    }
};

// ---------------------------------------------------------------------------
// Frame times

// A frame of no length (a time factor of 0, or one so small that the
// scaled frame rounds to 0), or a broken one, must not stop a script
// function that native code runs at once: the function runs, and the
// slice it sees is neither negative nor NaN.
TEST_F(ScriptExtremes, SynchronousRunsRunWhateverTheFrameTime)
{
    const float kFrameTimes[] = {0.0f, -0.0f, -1.0f / 30.0f, std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::infinity()};
    for (const float frameTime : kFrameTimes) {
        SCOPED_TRACE(frameTime);
        gFrameTime = frameTime;
        gRecorded.clear();
        VM::unloadProgramByName("test");

        TestProgram p;
        p.record(1);  // the initialisation function
        p.callNative(kRecordSliceKey, 64);
        p.code.emit(eOp_RET);
        function(p, "void once()");
        p.record(2);
        p.callNative(kRecordSliceKey, 64);
        p.code.emit(eOp_RET);
        function(p, "void twice()");
        p.record(3);
        p.callNative(kIdleKey, 64);
        p.record(4);
        p.code.emit(eOp_RET);
        p.text.dataSize = 64;
        std::string error;
        ASSERT_NE(nullptr, load("test", p.buildInit("test"), &error)) << error;
        ASSERT_GE(gRecorded.size(), 2u);
        EXPECT_EQ(1, gRecorded[0]);
        const float initSlice = asFloat(gRecorded[1]);
        EXPECT_FALSE(std::isnan(initSlice));
        EXPECT_GE(initSlice, 0.0f);
        EXPECT_LT(initSlice, 1e-30f);  // no time passes

        // beginThread runs the function at once.
        const VeskoExport* once = VM::findExport("void once()");
        const VeskoExport* twice = VM::findExport("void twice()");
        ASSERT_NE(nullptr, once);
        ASSERT_NE(nullptr, twice);
        gRecorded.clear();
        EXPECT_EQ(0, beginThread(once->value, false));
        ASSERT_EQ(2u, gRecorded.size());
        EXPECT_EQ(2, gRecorded[0]);
        EXPECT_EQ(gRecorded[1], bits(initSlice));
        const int handle = beginThread(twice->value, false);
        EXPECT_NE(0, handle);
        EXPECT_EQ(3, gRecorded.back());

        // An event call of a script function completes.
        CEventCommand event("", 0);
        event.setData("void once()");
        FastString reason;
        EXPECT_TRUE(event.call(nullptr, 0, &reason)) << (const char*)reason;
        EXPECT_EQ(2, gRecorded[gRecorded.size() - 2]);

        // A scheduled tick of such a length runs nothing; the next real one
        // goes on from the idle.
        VM::beginTick(frameTime);
        EXPECT_EQ(eProcessTick_Idle, VM::processTick(reason));
        EXPECT_EQ(1, threadsInUse());
        VM::beginTick(1.0f / 30.0f);
        EXPECT_EQ(eProcessTick_Idle, VM::processTick(reason));
        EXPECT_EQ(4, gRecorded.back());
        EXPECT_EQ(0, threadsInUse());
    }
}

// A thread released during a frame of no length still runs its script
// destructors.
TEST_F(ScriptExtremes, ScriptDestructorsRunInAFrameOfNoLength)
{
    gFrameTime = 0.0f;
    TestProgram p;
    const int ctr = p.code.emit(eOp_CTR, vStack(16), vZero(), vImm32(0));
    p.callNative(kIdleKey, 64);
    p.code.emit(eOp_RET);
    p.addRecordingDestructor(ctr, 77);
    ASSERT_NE(nullptr, loadMain(p, 64));
    FastString error;
    const int slot = VM::createThread("void main()", 0, VM::getProgram(1), error);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(eProcessTick_Idle, VM::processThreadSynchronously(slot, error));
    VM::killThread(slot);
    EXPECT_EQ(std::vector<int>{77}, gRecorded);
}

// ---------------------------------------------------------------------------
// Recursion

// A function that calls itself without end runs into the top of its stack
// and fails there with a stack error; its call stack stays walkable and
// killing it frees the slot.
TEST_F(ScriptExtremes, EndlessRecursionEndsAtTheTopOfTheStack)
{
    struct Case {
        bool enter;  // the function checks its frame with ENTER first
        int step;    // bytes of each frame
        const char* message;
    } cases[] = {
        {false, 8, "Stack overflow calling VM function"},
        {false, 100, "Stack overflow calling VM function"},
        {true, 24, "Stack overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        VM::unloadProgramByName("test");
        TestProgram p;
        const int entry = p.code.here();
        if (c.enter) p.code.emit(eOp_ENTER, vImm(c.step + 8));
        const int call = p.code.emit(eOp_CALL, vImm32(0), vImm(c.step), vZero());
        p.fixup('C', "void main()", call, 0);
        p.code.emit(eOp_RET);
        ASSERT_EQ(0, entry);
        ASSERT_NE(nullptr, loadMain(p, 64));
        FastString error;
        const int slot = VM::createThread("void main()", 0, VM::getProgram(1), error);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(eProcessTick_StackError, VM::processThreadSynchronously(slot, error));
        EXPECT_STREQ(c.message, error);
        const VeskoThread* thread = VM::getThread(slot);
        EXPECT_GE(thread->sp, 0);
        EXPECT_LT(thread->sp, kVeskoStackLimit);
        Array<VeskoCallStackEntry> lines;
        VM::getCallStack(slot, lines);
        EXPECT_GT(lines.n(), kVeskoStackLimit / (c.step + 8) - 2);
        EXPECT_LE(lines.n(), kVeskoStackSize / 8 + 1);
        VM::killThread(slot);
        EXPECT_EQ(0, threadsInUse());
    }
}

// A function that starts itself again before it idles nests native runs
// as deep as the thread table lets it: the table fills, the last start is
// refused, and every thread goes on and completes at the next tick.
TEST_F(ScriptExtremes, SelfStartingThreadsStopAtTheFullTable)
{
    TestProgram p;
    begin(p, "void spawn()", false, 100);
    p.code.emit(eOp_RET);
    function(p, "void spawn()");
    p.record(1);
    begin(p, "void spawn()", true, 100);
    p.callNative(kIdleKey, 64);
    p.record(2);
    p.code.emit(eOp_RET);
    std::string error;
    ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
    EXPECT_EQ(kVeskoMaxThreads - 1, static_cast<int>(gRecorded.size()));
    EXPECT_EQ(kVeskoMaxThreads - 1, threadsInUse());
    EXPECT_EQ(-1, VM::getCurrentThreadIndex());
    FastString message;
    VM::beginTick(1.0f / 30.0f);
    EXPECT_EQ(eProcessTick_Idle, VM::processTick(message));
    EXPECT_EQ(0, threadsInUse());
    EXPECT_EQ(2 * (kVeskoMaxThreads - 1), static_cast<int>(gRecorded.size()));
}

// The instruction limit guards every run, not only the scheduler's: a
// function that never idles fails with the limit's error wherever native
// code runs it, and the run after it goes on.
TEST_F(ScriptExtremes, FunctionsThatNeverYieldFailWhereverTheyRun)
{
    const std::string kLoop = "Infinite loop.  (Missing idle() call?)";
    TestProgram p;
    p.code.emit(eOp_RET);  // main
    function(p, "void holder()");
    const int ctr = p.code.emit(eOp_CTR, vStack(16), vZero(), vImm32(0));
    p.callNative(kIdleKey, 64);
    p.code.emit(eOp_RET);
    function(p, "void spin()");
    const int loop = p.code.emit(eOp_BEQI, vImm(0), vZero(), vZero());
    p.code.setBranchTarget(loop, loop);
    p.fixup('C', "void spin()", ctr, 2);  // the destructor never returns either
    std::string error;
    EXPECT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
    const VeskoExport* spin = VM::findExport("void spin()");
    ASSERT_NE(nullptr, spin);

    // Started at once: the failed thread keeps its slot until it is killed.
    const int handle = beginThread(spin->value, false);
    ASSERT_NE(0, handle);
    const int slot = VM::findThreadByHandle(handle);
    ASSERT_GE(slot, 0);
    FastString message;
    VM::beginTick(1.0f / 30.0f);
    EXPECT_EQ(eProcessTick_InfiniteLoop, VM::processTick(message));
    EXPECT_EQ(slot, VM::getCurrentThreadIndex());
    EXPECT_EQ(0u, gReports.back().find(kLoop));
    VM::killThread(slot);

    // An event call.
    CEventCommand event("", 0);
    event.setData("void spin()");
    EXPECT_FALSE(event.call(nullptr, 0, &message));
    EXPECT_EQ("Call of event void spin() failed." + kLoop, std::string((const char*)message));

    // A destructor: the release of its thread goes on.
    const int holder = VM::createThread("void holder()", 0, VM::getProgram(1), message);
    ASSERT_GE(holder, 0);
    EXPECT_EQ(eProcessTick_Idle, VM::processThreadSynchronously(holder, message));
    EXPECT_EQ(1, threadsInUse());
    VM::killAllThreads();
    EXPECT_EQ(0, threadsInUse());

    // An initialisation function: the load fails.
    TestProgram init;
    const int again = init.code.emit(eOp_BEQI, vImm(0), vZero(), vZero());
    init.code.setBranchTarget(again, again);
    EXPECT_EQ(nullptr, load("spinner", init.buildInit("spinner"), &error));
    EXPECT_EQ("Error calling initialization function.  Thread didn't complete successfully.  " + kLoop, error);
    EXPECT_EQ(0, threadsInUse());
}

// With every thread slot in use a program cannot run its initialisation
// function: the load fails and the table is as it was.
TEST_F(ScriptExtremes, AFullThreadTableRefusesAnInitialisationFunction)
{
    TestProgram p;
    p.callNative(kIdleKey, 64);
    p.code.emit(eOp_RET);
    ASSERT_NE(nullptr, loadMain(p, 64));
    FastString message;
    for (int i = 0; i < kVeskoMaxThreads; ++i) ASSERT_EQ(i, VM::createThread("void main()", 0, VM::getProgram(1), message));
    TestProgram init;
    std::string error;
    EXPECT_EQ(nullptr, load("late", init.buildInit("late"), &error));
    EXPECT_EQ("Error calling initialization function.  Too many threads already active.  (See debug output for list "
              "of active threads)",
              error);
    EXPECT_EQ(kVeskoMaxThreads, threadsInUse());
    EXPECT_EQ(-1, VM::findProgramByName("late"));
}

// A program holds destructors for 256 statically allocated variables; one
// more fails the thread that registers it, and releasing the program runs
// every destructor it holds, once.
TEST_F(ScriptExtremes, TheProgramDestructorStackHoldsItsLimitAndNoMore)
{
    for (const int count : {kVeskoProgramDestructors, kVeskoProgramDestructors + 1}) {
        SCOPED_TRACE(count);
        gRecorded.clear();
        TestProgram p;
        for (int i = 0; i < count; ++i) {
            const int at = p.code.emit(eOp_CTR, vAbs(0), vZero(), vImm32(0));
            p.dataRef(at, 0);
            p.fixup('N', kRecordKey, at, 2);
        }
        p.text.dataSize = 64;
        std::string error;
        VeskoProgram* program = load("test", p.buildInit("test"), &error);
        if (count > kVeskoProgramDestructors) {
            EXPECT_EQ(nullptr, program);
            EXPECT_EQ("Error calling initialization function.  Thread didn't complete successfully.  Program test "
                      "destructor stack full.  Too many statically-allocated variables",
                      error);
        } else {
            ASSERT_NE(nullptr, program) << error;
            EXPECT_EQ(kVeskoProgramDestructors, program->destructorCount);
            EXPECT_TRUE(gRecorded.empty());
            VM::unloadProgramByName("test");
        }
        EXPECT_EQ(kVeskoProgramDestructors, static_cast<int>(gRecorded.size()));
        EXPECT_EQ(-1, VM::findProgramByName("test"));
    }
}

// A destructor whose own variable has it as its destructor nests a run
// for each: borrowing slots of the full table, nothing else would stop it
// before the host's stack. The nesting stops at as many runs as the table
// has threads; the release goes on and every thread is given back.
TEST_F(ScriptExtremes, ADestructorThatNestsItselfStopsAtTheThreadLimit)
{
    TestProgram p;
    const int ctr = p.code.emit(eOp_CTR, vStack(16), vZero(), vImm32(0));  // main
    p.code.emit(eOp_RET);
    function(p, "void dtor(int)");
    const int inner = p.code.emit(eOp_CTR, vStack(16), vZero(), vImm32(0));
    p.record(5);
    p.code.emit(eOp_RET);
    p.fixup('C', "void dtor(int)", ctr, 2);
    p.fixup('C', "void dtor(int)", inner, 2);
    std::string error;
    EXPECT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
    EXPECT_EQ(std::vector<int>(kVeskoMaxThreads, 5), gRecorded);
    EXPECT_EQ(0, threadsInUse());
}

// ---------------------------------------------------------------------------
// Numbers

TEST_F(ScriptExtremes, IntegerAndFloatExtremes)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int op;
        int32_t a, b, expected;
    } cases[] = {
        {eOp_MULI, INT_MIN, -1, INT_MIN},
        {eOp_MULI, 65536, 65536, 0},
        {eOp_SUBI, INT_MIN, 1, INT_MAX},
        {eOp_ADDI, INT_MIN, INT_MIN, 0},
        {eOp_DIVI, INT_MIN, 1, INT_MIN},
        {eOp_DIVI, 5, INT_MIN, 0},
        {eOp_MODI, INT_MIN, 3, 1},
        {eOp_MODI, INT_MIN, INT_MIN, 0},
        {eOp_MODI, 5, INT_MIN, 5},
        {eOp_MODI, -5, INT_MIN, -5},
        {eOp_MODI, INT_MAX, -1, 0},
        {eOp_FTOI, bits(inf), 0, INT_MAX},
        {eOp_FTOI, bits(-inf), 0, INT_MIN},
        {eOp_FTOI, bits(3e9f), 0, INT_MAX},
        {eOp_FTOI, bits(-3e9f), 0, INT_MIN},
        {eOp_FTOI, bits(2147483520.0f), 0, 2147483520},
        {eOp_FTOI, bits(-2147483648.0f), 0, INT_MIN},
        {eOp_FTOI, bits(-1e-30f), 0, -1},
        {eOp_FTOI, bits(-0.0f), 0, 0},
        {eOp_ITOF, INT_MIN, 0, bits(-2147483648.0f)},
        {eOp_ITOF, INT_MAX, 0, bits(2147483648.0f)},
        {eOp_DIVF, bits(1.0f), bits(std::numeric_limits<float>::denorm_min()), bits(inf)},
        {eOp_MULF, bits(3e38f), bits(10.0f), bits(inf)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "op " << c.op << " a " << c.a << " b " << c.b);
        TestProgram p;
        p.code.emit(c.op, vStack(16), vImm32(c.a), vImm32(c.b));
        recordCell(p, 16);
        p.code.emit(eOp_RET);
        gRecorded.clear();
        std::string error;
        ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
        ASSERT_EQ(1u, gRecorded.size());
        EXPECT_EQ(c.expected, gRecorded[0]);
    }
}

// Every form of zero divides by zero, whatever the dividend.
TEST_F(ScriptExtremes, DivisionByEveryZeroFails)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int op;
        int32_t a, b;
    } cases[] = {
        {eOp_DIVI, INT_MIN, 0},          {eOp_MODI, INT_MIN, 0},        {eOp_DIVF, bits(nan), bits(0.0f)},
        {eOp_DIVF, bits(1.0f), bits(-0.0f)}, {eOp_MODF, bits(1.0f), bits(-0.0f)},
        {eOp_DIVVF, bits(1.0f), bits(-0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        TestProgram p;
        p.code.emit(c.op, vStack(16), vImm32(c.a), vImm32(c.b));
        p.record(1);
        p.code.emit(eOp_RET);
        gRecorded.clear();
        std::string error;
        EXPECT_EQ(eProcessTick_DivideByZero, runTest(p, &error));
        EXPECT_EQ("Divide by zero", error);
        EXPECT_TRUE(gRecorded.empty());
    }
}

TEST_F(ScriptExtremes, ExtremeNumbersAsText)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int op;
        int32_t value;
        const char* expected;
    } cases[] = {
        {eOp_ITOS, INT_MIN, "-2147483648"},
        {eOp_FTOS, bits(-inf), "-inf"},
        {eOp_FTOS, bits(3.4028235e38f), "3.40282e+38"},
        {eOp_FTOS, bits(std::numeric_limits<float>::denorm_min()), "1.4013e-45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        TestProgram p;
        p.code.emit(eOp_STRCTR, vStack(16));
        p.code.emit(c.op, vStack(16), vImm32(c.value));
        recordText(p, 16);
        p.code.emit(eOp_RET);
        gRecordedTexts.clear();
        std::string error;
        ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
        EXPECT_EQ(std::vector<std::string>{c.expected}, gRecordedTexts);
    }
}

// Every native called with its frame at the last place the machine allows,
// its cells holding extreme words (NaN, infinity, the int extremes): the
// frame runs past the stack into the thread's own record, and the native
// still fails or returns without harm.
TEST_F(ScriptExtremes, EveryNativeSurvivesExtremeCellsAtTheTopOfTheStack)
{
    const std::vector<int32_t> natives = exportedNatives();
    ASSERT_GT(natives.size(), 40u);
    const int kTop = kVeskoStackLimit - 4;
    for (const uint32_t fill : {0xFFFFFFFFu, 0x7F800000u, 0x80000000u, 0x7FFFFFFFu, 0xFF800000u}) {
        for (const int32_t native : natives) {
            SCOPED_TRACE(testing::Message() << std::hex << native << " " << fill);
            TestProgram p;
            for (int at = kTop; at < kVeskoStackSize; at += 4) setInt(p, at, static_cast<int32_t>(fill));
            p.code.emit(eOp_CALL, vImm32(native), vZero(), vImm(kTop));
            p.code.emit(eOp_RET);
            std::string error;
            const int result = runTest(p, &error);
            EXPECT_TRUE(result == eProcessTick_Completed || result == eProcessTick_Idle ||
                        result == eProcessTick_NativeException)
                << result << " " << error;
            VM::killAllThreads();
        }
    }
    // One word higher is refused before the native runs.
    TestProgram p;
    p.code.emit(eOp_CALL, vImm32(natives[0]), vZero(), vImm(kVeskoStackLimit));
    p.code.emit(eOp_RET);
    std::string error;
    EXPECT_EQ(eProcessTick_StackError, runTest(p, &error));
    EXPECT_EQ("Stack overflow calling native function", error);
}

// ---------------------------------------------------------------------------
// Strings

// The String natives with indices and counts at the ends of the int range
// stay inside the text; atoi of a number beyond the int range saturates
// as the console's 32-bit conversion does, whatever the host's long.
TEST_F(ScriptExtremes, StringNativesAtTheEndsOfTheIntRange)
{
    FastString* text = new FastString;
    *text = "Hello";
    uint32_t frame[4];
    auto call = [&](const char* key, int32_t a, int32_t b) {
        const VeskoExport* entry = VM::findExport(key);
        EXPECT_NE(nullptr, entry) << key;
        frame[0] = ptrToWord(String::fastEmptyString);
        frame[1] = ptrToWord(text);
        frame[2] = static_cast<uint32_t>(a);
        frame[3] = static_cast<uint32_t>(b);
        if (entry) reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))(frame);
    };
    struct Case {
        const char* key;
        int32_t a, b;
        const char* expected;
    } cases[] = {
        {"String String::getCharacter{@String}(int)", INT_MAX, 0, ""},
        {"String String::getCharacter{@String}(int)", 5, 0, ""},
        {"String String::getCharacter{@String}(int)", INT_MIN, 0, "H"},
        {"String String::substring{@String}(int,int)", 1, INT_MAX, "ello"},
        {"String String::substring{@String}(int,int)", INT_MAX, INT_MAX, ""},
        {"String String::substring{@String}(int,int)", INT_MIN, 2, "He"},
        {"String String::substring{@String}(int,int)", 2, INT_MIN, ""},
        {"String String::left{@String}(int)", INT_MAX, 0, "Hello"},
        {"String String::left{@String}(int)", INT_MIN, 0, ""},
        {"String String::right{@String}(int)", INT_MAX, 0, "Hello"},
        {"String String::right{@String}(int)", INT_MIN, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.key << " " << c.a << " " << c.b);
        call(c.key, c.a, c.b);
        EXPECT_STREQ(c.expected, *reinterpret_cast<String*>(frame));
        reinterpret_cast<String*>(frame)->empty();
    }
    struct Number {
        const char* text;
        int32_t expected;
    } numbers[] = {
        {"2147483647", INT_MAX},   {"-2147483648", INT_MIN},    {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN}, {"4294967296", INT_MAX},     {"  12abc", 12},
    };
    for (const Number& n : numbers) {
        SCOPED_TRACE(n.text);
        *text = n.text;
        call("int String::atoi{@String}()", 0, 0);
        EXPECT_EQ(n.expected, static_cast<int32_t>(frame[0]));
    }
    delete text;
}

// A script string grown to tens of kilobytes works like any other and
// gives its memory back when its thread ends.
TEST_F(ScriptExtremes, LongStringsWorkAndAreGivenBack)
{
    const std::string piece(400, 'x');
    TestProgram p;
    longText(p, 16, piece, 7, 0);  // 51,200 characters
    // length() through the native: its object is the address of the cell.
    p.code.emit(eOp_LEA, vStack(kRecordFrame + 4), vStack(16));
    p.callNative("int String::length{@String}()", kRecordFrame);
    recordCell(p, kRecordFrame);
    p.code.emit(eOp_RET);
    const int before = String::getFastHeap().usedBytes;
    std::string error;
    ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
    ASSERT_EQ(1u, gRecorded.size());
    EXPECT_EQ(static_cast<int>(repeated(piece, 7).size()), gRecorded[0]);
    VM::unloadProgramByName("test");
    EXPECT_EQ(before, String::getFastHeap().usedBytes);
}

// An error text longer than one formatted line (a script's GTFO with a long
// message) reaches whoever asked for it, wherever the failing script ran:
// it never ends the program.
TEST_F(ScriptExtremes, LongErrorTextsAreReportedInFull)
{
    const std::string piece(400, 'e');
    const std::string message = repeated(piece, 4);  // 6,400 characters
    TestProgram p;
    p.code.emit(eOp_RET);  // main
    function(p, "void fail()");
    longText(p, 16, piece, 4, 0);
    p.code.emit(eOp_MOV, vStack(64), vStack(16));
    p.callNative(kGTFOKey, 64);
    p.code.emit(eOp_RET);
    std::string error;
    ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;

    // An event call.
    CEventCommand event("", 0);
    event.setData("void fail()");
    FastString reason;
    EXPECT_FALSE(event.call(nullptr, 0, &reason));
    EXPECT_EQ("Call of event void fail() failed." + message, std::string((const char*)reason));
    EXPECT_FALSE(event.call(nullptr, 0, nullptr));
    ASSERT_EQ(1u, gReports.size());
    EXPECT_EQ("Call of event void fail() failed.\n" + message, gReports[0]);
    EXPECT_EQ(0, threadsInUse());

    // A scheduled thread.
    FastString report;
    ASSERT_GE(VM::createThread("void fail()", 0, VM::getProgram(1), report), 0);
    VM::beginTick(1.0f / 30.0f);
    EXPECT_EQ(eProcessTick_NativeException, VM::processTick(report));
    ASSERT_EQ(2u, gReports.size());
    EXPECT_EQ(0u, gReports[1].find(message + "\n"));
    VM::killThread(VM::getCurrentThreadIndex());

    // A script destructor: the failure is a warning, the release goes on.
    TestProgram d;
    const int ctr = d.code.emit(eOp_CTR, vStack(16), vZero(), vImm32(0));
    d.callNative(kIdleKey, 64);
    d.code.emit(eOp_RET);
    const int dtor = d.code.here();
    d.text.addExport('C', static_cast<uint32_t>(dtor), "void dtor(int)");
    d.fixup('C', "void dtor(int)", ctr, 2);
    longText(d, 16, piece, 4, 0);
    d.code.emit(eOp_MOV, vStack(64), vStack(16));
    d.callNative(kGTFOKey, 64);
    d.code.emit(eOp_RET);
    EXPECT_EQ(eProcessTick_Idle, runTest(d, &error));
    EXPECT_EQ(1, threadsInUse());
    VM::killAllThreads();
    EXPECT_EQ(0, threadsInUse());

    // An initialisation function: the load fails with the text.
    VM::unloadProgramByName("test");
    TestProgram init;
    longText(init, 16, piece, 4, 0);
    init.code.emit(eOp_MOV, vStack(64), vStack(16));
    init.callNative(kGTFOKey, 64);
    init.text.dataSize = 64;
    EXPECT_EQ(nullptr, load("test", init.buildInit("test"), &error));
    EXPECT_EQ("Error calling initialization function.  Thread didn't complete successfully.  " + message, error);
    EXPECT_EQ(0, threadsInUse());
}

// ---------------------------------------------------------------------------
// Program files

// Numbers at the ends of their range in a program file are refused with a
// load error; nothing is written outside the program and its memory goes
// back when it is unloaded.
TEST_F(ScriptExtremes, ProgramFilesWithNumbersOutsideThemAreRefused)
{
    // A valid program of 8 data bytes and two RETs; each case adds one
    // section to it (or replaces the header).
    const std::string head = "1\n8\n2\nBEGIN CODE\n0 : 0000\n1 : 0000\nEND CODE\n"
                             "BEGIN EXPORTS\nC 0 \"void __q_init()\"\nEND EXPORTS\n";
    const std::string fixups = "BEGIN FIXUPS\nS \"sizeof(Vector)\"\n";
    // Branches and calls need code of their own.
    const std::string init = "BEGIN EXPORTS\nC 0 \"void __q_init()\"\nEND EXPORTS\nEND PROGRAM\n";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"data size beyond the data space", "1\n2147483647\n0\nEND PROGRAM\n"},
        {"code size beyond the code space", "1\n0\n65536\nEND PROGRAM\n"},
        {"negative code size", "1\n0\n-1\nEND PROGRAM\n"},
        {"size beyond 32 bits", "1\n0\n4294967297\nEND PROGRAM\n"},
        {"code export past the code", head + "BEGIN EXPORTS\nC FFFFFFFF \"void f()\"\nEND EXPORTS\nEND PROGRAM\n"},
        {"code export at the code size", head + "BEGIN EXPORTS\nC 2 \"void f()\"\nEND EXPORTS\nEND PROGRAM\n"},
        {"data export past the data", head + "BEGIN EXPORTS\nD FFFFFFFC \"int g\"\nEND EXPORTS\nEND PROGRAM\n"},
        {"data export at the data size", head + "BEGIN EXPORTS\nD 8 \"int g\"\nEND EXPORTS\nEND PROGRAM\n"},
        {"string slot past the data", head + "BEGIN STRINGS\n0 \"a\"\n4 \"b\"\n8 \"c\"\nEND STRINGS\nEND PROGRAM\n"},
        {"string offset at the top", head + "BEGIN STRINGS\nFFFFFFFC \"a\"\nEND STRINGS\nEND PROGRAM\n"},
        {"fixup at the top", head + fixups + "@FFFFFFFF\nEND FIXUPS\nEND PROGRAM\n"},
        {"fixup at the largest int", head + fixups + "@7FFFFFFF.16\nEND FIXUPS\nEND PROGRAM\n"},
        {"32-bit fixup on the last word", head + fixups + "@1\nEND FIXUPS\nEND PROGRAM\n"},
        {"fixup width beyond 32 bits", head + fixups + "@0.4294967312\nEND FIXUPS\nEND PROGRAM\n"},
        {"code offset at the top", "1\n0\n2\nBEGIN CODE\nFFFFFFFF : 0000\nEND CODE\n" + init},
        {"operands past the code", "1\n0\n2\nBEGIN CODE\n0 : 0000\n1 : 1000 0001 0002\nEND CODE\n" + init},
        {"branch far ahead", "1\n0\n4\nBEGIN CODE\n0 : 0225 7FFF FFFF\n3 : 0000\nEND CODE\n" + init},
        {"branch back before the code", "1\n0\n2\nBEGIN CODE\n0 : 0125 FFFF\nEND CODE\n" + init},
        {"call past every program", "1\n0\n4\nBEGIN CODE\n0 : 023D 0000 FFFF\n3 : 0000\nEND CODE\n" + init},
    };
    const int codeUsed = VM::vmCodeHeap.usedBytes;
    const int dataUsed = VM::vmDataHeap.usedBytes;
    const int exports = VM::getExportCount();
    const int strings = String::getFastHeap().usedBytes;
    std::string error;
    ASSERT_NE(nullptr, load("q", head + "END PROGRAM\n", &error)) << error;
    VM::unloadProgramByName("q");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nullptr, load("q", c.text, &error));
        EXPECT_EQ(0u, error.find("Can't load q.vesko.  ")) << error;
        EXPECT_EQ(-1, VM::findProgramByName("q"));
        EXPECT_EQ(codeUsed, VM::vmCodeHeap.usedBytes);
        EXPECT_EQ(dataUsed, VM::vmDataHeap.usedBytes);
        EXPECT_EQ(exports, VM::getExportCount());
        EXPECT_EQ(strings, String::getFastHeap().usedBytes);
    }
}

}  // namespace script_extremes
