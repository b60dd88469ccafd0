// Script threads over many frames, driven the way the game loop drives them:
// one tick per frame, the failing thread of a tick killed by the caller,
// threads started from running threads, and thread handles over a run long
// enough to use up the handle counter.
#include "engine/file/qmstream_memory.h"
#include "engine/script/event_command.h"
#include "tests/engine/script/globals_fixture.h"

#include <climits>
#include <cstring>
#include <set>

namespace {

typedef VeskoVirtualMachine VM;

// The event that "void fire()" calls, with the calling thread's handle as
// its one argument, reporting failures to the game (no error text taken).
CEventCommand* gFlowEvent = nullptr;

void flowFire_proxy(void*)
{
    const VeskoThread* caller = VM::getThread(VM::getCurrentThreadIndex());
    int32_t handle = caller ? caller->handle : 0;
    if (gFlowEvent) gFlowEvent->call(&handle, 4, nullptr);
}

class ScriptFlow : public ScriptGlobalsTest {
protected:
    void SetUp() override
    {
        ScriptGlobalsTest::SetUp();
        VM::exportNativeFunction(nullptr, "void fire()", flowFire_proxy);
    }
    void TearDown() override
    {
        gFlowEvent = nullptr;
        ScriptGlobalsTest::TearDown();
    }
    // beginThread(function, duplicates allowed) with its frame at 64.
    static void begin(TestProgram& p, const char* function)
    {
        setFunction(p, 68, function);
        setInt(p, 72, 1);
        p.callNative("int beginThread((void()),bool)", 64);
    }
    static void idle(TestProgram& p) { p.callNative("void idle()", 64); }
    static void function(TestProgram& p, const char* key)
    {
        p.text.addExport('C', static_cast<uint32_t>(p.code.here()), key);
    }
    // One frame as the game runs it: a tick, and on an error the failing
    // thread is killed. Returns the tick's result.
    static int frame()
    {
        VM::beginTick(1.0f / 30.0f);
        FastString error;
        const int result = VM::processTick(error);
        if (result < 0 && VM::getCurrentThreadIndex() >= 0) VM::killThread(VM::getCurrentThreadIndex());
        return result;
    }
    static int threadsInUse()
    {
        int n = 0;
        for (int i = 0; i < kVeskoMaxThreads; ++i) n += VM::getThread(i)->inUse() ? 1 : 0;
        return n;
    }
    // Creates a thread of one RET (it never runs here) and returns its slot.
    static int park()
    {
        FastString error;
        const int slot = VM::createThread(1, 0, nullptr, error);
        EXPECT_GE(slot, 0) << (const char*)error;
        return slot;
    }
};

TEST_F(ScriptFlow, FramesRunThreadsInOrderAcrossAnErrorAndThreadsStartedMidTick)
{
    TestProgram p;
    begin(p, "void a()");
    begin(p, "void b()");
    begin(p, "void c()");
    p.code.emit(eOp_RET);
    function(p, "void a()");  // three frames of work
    p.record(10);
    idle(p);
    p.record(11);
    idle(p);
    p.record(12);
    p.code.emit(eOp_RET);
    function(p, "void b()");  // fails in its second frame
    p.record(20);
    idle(p);
    p.code.emit(eOp_DIVI, vStack(80), vOne(), vZero());
    p.code.emit(eOp_RET);
    function(p, "void c()");  // starts d in the middle of a frame
    p.record(30);
    idle(p);
    p.record(31);
    begin(p, "void d()");
    p.record(32);
    idle(p);
    p.record(33);
    p.code.emit(eOp_RET);
    function(p, "void d()");
    p.record(40);
    idle(p);
    p.record(41);
    p.code.emit(eOp_RET);

    std::string error;
    ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
    EXPECT_EQ((std::vector<int>{10, 20, 30}), gRecorded);
    EXPECT_EQ(3, threadsInUse());

    // Frame 1: b fails after a has run; c waits for the next frame.
    gRecorded.clear();
    EXPECT_EQ(eProcessTick_DivideByZero, frame());
    EXPECT_EQ((std::vector<int>{11}), gRecorded);
    ASSERT_EQ(1u, gReports.size());
    EXPECT_NE(std::string::npos, gReports[0].find("Divide by zero"));
    EXPECT_EQ(2, threadsInUse());

    // Frame 2: d runs at once inside c's turn and then waits for frame 3,
    // although it took a slot that the scan has yet to reach.
    gRecorded.clear();
    EXPECT_EQ(eProcessTick_Idle, frame());
    EXPECT_EQ((std::vector<int>{12, 31, 40, 32}), gRecorded);
    EXPECT_EQ(2, threadsInUse());

    gRecorded.clear();
    EXPECT_EQ(eProcessTick_Idle, frame());
    EXPECT_EQ(0, threadsInUse());
    std::multiset<int> last(gRecorded.begin(), gRecorded.end());
    EXPECT_EQ((std::multiset<int>{33, 41}), last);

    // Nothing is left to run and nothing more is reported.
    gRecorded.clear();
    EXPECT_EQ(eProcessTick_Idle, frame());
    EXPECT_TRUE(gRecorded.empty());
    EXPECT_EQ(1u, gReports.size());
}

TEST_F(ScriptFlow, HandlesStayPositiveAndUniqueWhenTheCounterRunsOut)
{
    // A long session: a thread started just before the counter's end lives
    // on while short threads (event calls, destructors) take handle after
    // handle past the end.
    const int savedCounter = VM::nextHandle;
    VM::nextHandle = INT_MAX - 1;
    const int keeper = park();
    const int keeperHandle = VM::getThread(keeper)->handle;
    EXPECT_EQ(INT_MAX, keeperHandle);
    std::set<int> seen{keeperHandle};
    for (int i = 0; i < 40; ++i) {
        const int slot = park();
        ASSERT_GE(slot, 0);
        const int handle = VM::getThread(slot)->handle;
        EXPECT_GT(handle, 0) << "thread " << i;
        EXPECT_EQ(slot, VM::findThreadByHandle(handle)) << "thread " << i;
        seen.insert(handle);
        VM::killThread(slot);
    }
    EXPECT_EQ(41u, seen.size());
    EXPECT_EQ(keeper, VM::findThreadByHandle(keeperHandle));

    // Around the counter again: the handles of live threads are passed over,
    // so a handle still names exactly one thread.
    const int second = park();
    const int secondHandle = VM::getThread(second)->handle;
    VM::nextHandle = secondHandle - 1;
    const int third = park();
    const int thirdHandle = VM::getThread(third)->handle;
    EXPECT_NE(secondHandle, thirdHandle);
    EXPECT_GT(thirdHandle, 0);
    VM::nextHandle = INT_MAX - 1;  // INT_MAX is the keeper's
    const int fourth = park();
    EXPECT_NE(keeperHandle, VM::getThread(fourth)->handle);
    EXPECT_GT(VM::getThread(fourth)->handle, 0);
    for (int slot : {keeper, second, third, fourth})
        EXPECT_EQ(slot, VM::findThreadByHandle(VM::getThread(slot)->handle)) << slot;
    VM::killAllThreads();
    VM::nextHandle = savedCounter;
}

TEST_F(ScriptFlow, AnEventThatEndsItsCallerMidTickLeavesTheRestOfTheFrameRunning)
{
    // waiter fires the event and would idle; the event's function kills the
    // waiter (an actor's death ending the thread that waits on it) and
    // starts a thread of its own, which takes the waiter's slot.
    TestProgram p;
    p.code.emit(eOp_RET);  // main
    function(p, "void waiter()");
    p.record(1);
    p.callNative("void fire()", 64);
    p.record(2);
    idle(p);
    p.record(3);
    p.code.emit(eOp_RET);
    function(p, "void killer(int)");
    p.code.emit(eOp_MOV, vStack(68), vStack(-4));
    p.callNative("bool killThreadByHandle(int)", 64);
    recordCell(p, 64);
    begin(p, "void late()");
    p.code.emit(eOp_RET);
    function(p, "void late()");
    p.record(70);
    idle(p);
    p.record(71);
    p.code.emit(eOp_RET);
    function(p, "void other()");
    p.record(60);
    idle(p);
    p.record(61);
    p.code.emit(eOp_RET);
    std::string error;
    ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
    CEventCommand event("void <actor>_onDeath(int)", 4);
    event.setData("void killer(int)");
    gFlowEvent = &event;

    VeskoProgram* program = VM::getProgram(1);
    FastString message;
    const int waiter = VM::createThread("void waiter()", 0, program, message);
    const int other = VM::createThread("void other()", 0, program, message);
    ASSERT_EQ(0, waiter);
    ASSERT_EQ(1, other);
    gRecorded.clear();
    EXPECT_EQ(eProcessTick_Idle, frame());
    // The waiter stopped inside its native call; late ran once, at once;
    // other still had its turn in this frame.
    EXPECT_EQ((std::vector<int>{1, 1, 70, 60}), gRecorded);
    EXPECT_TRUE(gReports.empty());
    EXPECT_EQ(0, CEventBase::eventCallStackPtr);
    EXPECT_EQ(2, threadsInUse());
    EXPECT_EQ(static_cast<int>(VM::findExport("void late()")->value), VM::getThread(waiter)->startAddress);

    gRecorded.clear();
    EXPECT_EQ(eProcessTick_Idle, frame());
    EXPECT_EQ((std::vector<int>{71, 61}), gRecorded);
    EXPECT_EQ(0, threadsInUse());
}

TEST_F(ScriptFlow, AFailingEventInsideATickIsReportedAndItsCallerGoesOn)
{
    TestProgram p;
    p.code.emit(eOp_RET);  // main
    function(p, "void caller()");
    p.record(1);
    p.callNative("void fire()", 64);
    p.record(2);
    idle(p);
    p.callNative("void fire()", 64);
    p.record(3);
    p.code.emit(eOp_RET);
    function(p, "void broken(int)");
    p.record(50);
    p.code.emit(eOp_DIVI, vStack(80), vOne(), vZero());
    p.code.emit(eOp_RET);
    std::string error;
    ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;
    CEventCommand event("void <actor>_onHit(int)", 4);
    event.setData("void broken(int)");
    gFlowEvent = &event;

    FastString message;
    ASSERT_GE(VM::createThread("void caller()", 0, VM::getProgram(1), message), 0);
    const std::vector<int> expected[] = {{1, 50, 2}, {50, 3}};
    for (int n = 0; n < 2; ++n) {
        gRecorded.clear();
        EXPECT_EQ(eProcessTick_Idle, frame()) << "frame " << n;
        EXPECT_EQ(expected[n], gRecorded) << "frame " << n;
        ASSERT_EQ(static_cast<size_t>(n + 1), gReports.size());
        EXPECT_EQ(0u, gReports[n].find("Call of event void broken(int) failed.\nDivide by zero")) << gReports[n];
        EXPECT_EQ(0, CEventBase::eventCallStackPtr);
        EXPECT_EQ(0, VM::nativeFunctionExceptionCode);
    }
    EXPECT_EQ(0, threadsInUse());
}

TEST_F(ScriptFlow, AThreadThatRestartsItsStarterKeepsItsOwnLocals)
{
    // a starts restarter, which ends a and starts b in a's slot; b keeps a
    // local where a's beginThread call had its result cell.
    TestProgram p;
    p.code.emit(eOp_RET);  // main
    function(p, "void a()");
    begin(p, "void restarter()");
    p.record(1);
    p.code.emit(eOp_RET);
    function(p, "void restarter()");
    setFunction(p, 68, "void a()");
    p.callNative("int killThreadByFunction((void()))", 64);
    begin(p, "void b()");
    p.code.emit(eOp_RET);
    function(p, "void b()");
    p.code.emit(eOp_MOV, vStack(64), vImm(5));
    idle(p);
    recordCell(p, 64);
    p.code.emit(eOp_RET);
    std::string error;
    ASSERT_EQ(eProcessTick_Completed, runTest(p, &error)) << error;

    FastString message;
    const int slot = VM::createThread("void a()", 0, VM::getProgram(1), message);
    ASSERT_GE(slot, 0);
    gRecorded.clear();
    EXPECT_EQ(eProcessTick_Idle, frame());
    EXPECT_TRUE(gRecorded.empty());
    ASSERT_EQ(static_cast<int>(VM::findExport("void b()")->value), VM::getThread(slot)->startAddress);
    EXPECT_EQ(eProcessTick_Idle, frame());
    EXPECT_EQ((std::vector<int>{5}), gRecorded);
    EXPECT_EQ(0, threadsInUse());
}

// The level program of the session test: a string constant copied into a
// static string by the initialisation function, and "void watch()", which
// builds a string local from it and idles twice. `broken` adds a fixup to
// a symbol that no one exports.
std::string levelText(bool broken)
{
    TestProgram p;
    p.text.addString("level text");
    p.text.dataSize = 8;
    const int ctr = p.code.emit(eOp_STRCTR, vAbs(4));
    p.dataRef(ctr, 0, "lvl");
    const int copy = p.code.emit(eOp_MOVS, vAbs(4), vAbs(0));
    p.dataRef(copy, 0, "lvl");
    p.dataRef(copy, 1, "lvl");
    p.code.emit(eOp_RET);
    p.text.addExport('C', static_cast<uint32_t>(p.code.here()), "void watch()");
    p.code.emit(eOp_STRCTR, vStack(16));
    const int join = p.code.emit(eOp_ADDS, vStack(16), vAbs(4), vAbs(0));
    p.dataRef(join, 1, "lvl");
    p.dataRef(join, 2, "lvl");
    p.callNative("void idle()", 64);
    p.record(2);
    p.callNative("void idle()", 64);
    p.code.emit(eOp_RET);
    if (broken) p.fixup('I', "missingValue", join, 0);
    return p.buildInit("lvl");
}

TEST_F(ScriptFlow, ASessionOfManyLevelsGivesEverythingBack)
{
    // "global" runs a ticker for the whole session; level after level is
    // loaded, watched for two frames and unloaded, now and then after a
    // broken build of it failed to load.
    TestProgram g;
    g.text.addExport('C', 0, "void ticker()");
    g.record(1);
    g.callNative("void idle()", 64);
    const int loop = g.code.emit(eOp_BEQI, vImm(0), vZero(), vZero());
    g.code.setBranchTarget(loop, 0);
    ASSERT_NE(nullptr, load("global", g.build("global")));
    FastString message;
    ASSERT_GE(VM::createThread("void ticker()", 0, VM::getProgram(1), message), 0);

    const int exports = VM::getExportCount();
    const int specials = VM::getSpecialVariableCount();
    const int code = VM::vmCodeHeap.freeBytes;
    const int data = VM::vmDataHeap.freeBytes;
    int strings = -1;
    static int32_t score;
    for (int level = 0; level < 120; ++level) {
        SCOPED_TRACE(level);
        if (level % 5 == 4) {
            std::string error;
            EXPECT_EQ(nullptr, load("lvl", levelText(true), &error, "global"));
            EXPECT_NE(std::string::npos, error.find("missingValue")) << error;
        }
        VeskoProgram* program = VM::createProgram("lvl", "global", message);
        ASSERT_NE(nullptr, program) << (const char*)message;
        char exportError[kVeskoErrorBufferSize];
        ASSERT_NE(nullptr, VM::exportGlobalVariable("persistent int gScore", &score, program, exportError))
            << exportError;
        const std::string text = levelText(false);
        CInStreamMemory stream(text.data(), static_cast<int>(text.size()));
        ASSERT_TRUE(program->loadFromStream(stream, message)) << (const char*)message;
        ASSERT_GE(VM::createThread("void watch()", 0, program, message), 0);
        gRecorded.clear();
        EXPECT_EQ(eProcessTick_Idle, frame());
        EXPECT_EQ(eProcessTick_Idle, frame());
        // The ticker ran in both frames; watch reached its second idle.
        EXPECT_EQ((std::vector<int>{1, 1, 2}), gRecorded);
        EXPECT_EQ(2, threadsInUse());
        EXPECT_TRUE(VM::unloadProgramByName("lvl"));
        EXPECT_EQ(1, threadsInUse());
        EXPECT_EQ(exports, VM::getExportCount());
        EXPECT_EQ(specials, VM::getSpecialVariableCount());
        EXPECT_EQ(code, VM::vmCodeHeap.freeBytes);
        EXPECT_EQ(data, VM::vmDataHeap.freeBytes);
        // The first level's strings may leave the pool's own bookkeeping
        // behind; from then on every level gives back what it took.
        if (strings < 0) strings = String::getFastHeap().usedBytes;
        EXPECT_EQ(strings, String::getFastHeap().usedBytes);
        if (HasFailure()) break;
    }
    EXPECT_TRUE(gReports.empty());
    VM::killAllThreads();
}

}  // namespace
