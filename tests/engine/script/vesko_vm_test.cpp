// Script virtual machine: the program table, the thread table and the
// scheduler.
#include "engine/core/qmarray.h"
#include "tests/engine/script/script_test_util.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Checks the virtual machine from outside by assembling tiny programs, loading them, running their
// threads and comparing what happened with an expected order. Script code reports through a
// recording native that appends to gRecorded, so the vector shows which threads ran, how far and
// in what sequence. The tests lean on positions: the native program sits at 0, so the first
// program loaded is getProgram(1), and threads take slots from 0 upwards. A tick is a beginTick
// followed by processTick, while processThreadSynchronously runs one thread on its own until it
// idles, ends or fails.
class ScriptVm : public ScriptTest {
protected:
    // A program whose "void worker(int)" records its argument, idles, and
    // records it again plus 100, then returns; "void failing()" divides by 0.
    VeskoProgram* loadWorkers()
    {
        TestProgram p;
        p.text.addExport('C', 0, "void worker(int)");
        // With 4 argument bytes a new thread starts with sp at 4, so stack offset -4 is byte 0,
        // where startWorker puts the argument. It is copied to 64 because the native call below
        // takes its frame there.
        p.code.emit(eOp_MOV, vStack(64), vStack(-4));
        p.callNative(kRecordKey, 64);
        p.callNative(kIdleKey, 64);
        // Reached only when the thread is resumed after its idle. Argument 1 then records 101,
        // which tells a resumed worker from a freshly started one.
        p.code.emit(eOp_ADDI, vStack(64), vStack(-4), vImm(100));
        p.callNative(kRecordKey, 64);
        p.code.emit(eOp_RET);
        // The entry offset must be read here, after the worker's return and before the division is
        // emitted, or the export would point at the wrong instruction.
        p.text.addExport('C', static_cast<uint32_t>(p.code.here()), "void failing()");
        p.code.emit(eOp_DIVI, vStack(16), vOne(), vZero());
        p.code.emit(eOp_RET);
        return load("workers", p.build("workers"));
    }
    // Creates the thread but does not run it, so nothing is recorded until a tick or a synchronous
    // run. The owner is whatever program is at position 1, so loadWorkers has to be the first load
    // of the test.
    int startWorker(int argument)
    {
        FastString error;
        const int slot = VeskoVirtualMachine::createThread("void worker(int)", 4, VeskoVirtualMachine::getProgram(1),
                                                           error);
        EXPECT_GE(slot, 0) << (const char*)error;
        // The argument goes straight to the bottom of the stack and must be there before the first
        // run. A refused creation gives a negative slot, which has no stack to write to.
        if (slot >= 0) std::memcpy(VeskoVirtualMachine::getThread(slot)->stack, &argument, 4);
        return slot;
    }
    // A program with only its initialisation function.
    VeskoProgram* loadEmpty(const char* name, const char* parent = "")
    {
        TestProgram p;
        return load(name, p.build(name), nullptr, parent);
    }
};

TEST_F(ScriptVm, InitCreatesTheNativeProgramWithBuiltIns)
{
    ASSERT_EQ(1, VeskoVirtualMachine::getProgramCount());
    EXPECT_STREQ("_native", VeskoVirtualMachine::getProgram(0)->name);
    EXPECT_EQ(0, VeskoVirtualMachine::getProgram(0)->index);
    const VeskoExport* slice = VeskoVirtualMachine::findExport("@float gTimeSlice");
    ASSERT_NE(nullptr, slice);
    // A variable's export holds its address squeezed into a 32-bit word, so script code reaches
    // the very variable the engine uses.
    EXPECT_EQ(static_cast<int32_t>(ptrToWord(&VeskoVirtualMachine::gTimeSlice)), slice->value);
    const VeskoExport* size = VeskoVirtualMachine::findExport("sizeof(Vector)");
    ASSERT_NE(nullptr, size);
    // Here the same field carries a plain number, the size in bytes, and not an address.
    EXPECT_EQ(12, size->value);
    EXPECT_NE(nullptr, VeskoVirtualMachine::findExport("float Vector::y"));
    EXPECT_NE(nullptr, VeskoVirtualMachine::findExport("String String::left{@String}(int)"));
}

// The steps build on each other: the programs made early fill the table that the last creation
// finds full.
TEST_F(ScriptVm, ProgramCreationErrors)
{
    FastString error;
    EXPECT_EQ(nullptr, VeskoVirtualMachine::createProgram("", nullptr, error));
    EXPECT_STREQ("Program must have a name", error);
    EXPECT_EQ(nullptr, VeskoVirtualMachine::createProgram("level", "nowhere", error));
    EXPECT_STREQ("Parent program 'nowhere' not loaded", error);
    // The folder and the extension are dropped, leaving "global". The lookup that follows also
    // ignores case, and a null parent becomes "_native".
    ASSERT_NE(nullptr, VeskoVirtualMachine::createProgram("world\\global.vesko", nullptr, error));
    EXPECT_EQ(1, VeskoVirtualMachine::findProgramByName("GLOBAL"));
    EXPECT_STREQ("_native", VeskoVirtualMachine::getProgram(1)->parentName);
    EXPECT_EQ(nullptr, VeskoVirtualMachine::createProgram("global", nullptr, error));
    EXPECT_STREQ("Program already loaded", error);
    // With "_native" and "global" these three make 5 programs, so "d" is the first to meet the
    // limit.
    for (const char* name : {"a", "b", "c"}) ASSERT_NE(nullptr, VeskoVirtualMachine::createProgram(name, "global", error));
    EXPECT_EQ(nullptr, VeskoVirtualMachine::createProgram("d", "global", error));
    EXPECT_STREQ("Max number of programs (5) reached", error);
    // Still 5, so none of the refused creations left an entry behind.
    EXPECT_EQ(5, VeskoVirtualMachine::getProgramCount());
}

TEST_F(ScriptVm, UnloadingAParentUnloadsItsChildrenFirst)
{
    ASSERT_TRUE(loadEmpty("global"));
    ASSERT_TRUE(loadEmpty("level", "global"));
    ASSERT_TRUE(loadEmpty("other"));
    EXPECT_NE(nullptr, VeskoVirtualMachine::findExport("void __level_init()"));
    EXPECT_TRUE(VeskoVirtualMachine::unloadProgramByName("global"));
    // Four programs were loaded, counting "_native". "global" takes "level" with it, which leaves
    // 2.
    EXPECT_EQ(2, VeskoVirtualMachine::getProgramCount());
    EXPECT_EQ(-1, VeskoVirtualMachine::findProgramByName("level"));
    // "other" moves from position 3 to 1, so a position must not be kept across an unload.
    EXPECT_EQ(1, VeskoVirtualMachine::findProgramByName("other"));
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findExport("void __level_init()"));
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findExport("void __global_init()"));
    EXPECT_FALSE(VeskoVirtualMachine::unloadProgramByName("global"));
    // A new program never shares the index of a live one.
    VeskoProgram* again = loadEmpty("again");
    ASSERT_TRUE(again);
    // getProgram takes a position, while the index field is the lasting identity of a program.
    // Positions shift on unload, so a new index must not be one that a surviving program still
    // holds.
    EXPECT_NE(VeskoVirtualMachine::getProgram(1)->index, again->index);
    VeskoVirtualMachine::unloadAllUserPrograms();
    EXPECT_EQ(1, VeskoVirtualMachine::getProgramCount());
}

TEST_F(ScriptVm, ProgramCodeAndDataReturnToTheHeapsOnUnload)
{
    // Taken before the load, so that the exact comparison at the end catches even a few bytes that
    // were not given back.
    const int freeCode = VeskoVirtualMachine::vmCodeHeap.freeBytes;
    const int freeData = VeskoVirtualMachine::vmDataHeap.freeBytes;
    TestProgram p;
    // Gives the program 40 bytes of data, so that the data heap is drawn on as well as the code
    // heap.
    p.text.dataSize = 40;
    ASSERT_TRUE(load("global", p.build("global")));
    EXPECT_LT(VeskoVirtualMachine::vmCodeHeap.freeBytes, freeCode);
    EXPECT_LT(VeskoVirtualMachine::vmDataHeap.freeBytes, freeData);
    VeskoVirtualMachine::unloadAllUserPrograms();
    EXPECT_EQ(freeCode, VeskoVirtualMachine::vmCodeHeap.freeBytes);
    EXPECT_EQ(freeData, VeskoVirtualMachine::vmDataHeap.freeBytes);
}

TEST_F(ScriptVm, ThreadHandlesAndLookups)
{
    ASSERT_TRUE(loadWorkers());
    const int a = startWorker(1);
    const int b = startWorker(2);
    EXPECT_EQ(0, a);
    EXPECT_EQ(1, b);
    const VeskoThread* ta = VeskoVirtualMachine::getThread(a);
    const VeskoThread* tb = VeskoVirtualMachine::getThread(b);
    EXPECT_EQ(ta->handle + 1, tb->handle);
    EXPECT_EQ(4, ta->sp);
    EXPECT_EQ(0.0f, ta->timeSlice);
    EXPECT_EQ(a, VeskoVirtualMachine::findThreadByHandle(ta->handle));
    // A free slot has handle 0, so a search for 0 must fail and not return the first unused slot.
    EXPECT_EQ(-1, VeskoVirtualMachine::findThreadByHandle(0));
    EXPECT_EQ(-1, VeskoVirtualMachine::findThreadByHandle(9999));
    FastString error;
    EXPECT_EQ(-1, VeskoVirtualMachine::createThread("void missing()", 0, nullptr, error));
    EXPECT_STREQ("'void missing()' not found", error);
    // This name is found, but it belongs to a native function with no script code for a thread to
    // run, hence a different error from the missing name.
    EXPECT_EQ(-1, VeskoVirtualMachine::createThread("int addInts(int,int)", 0, nullptr, error));
    EXPECT_STREQ("'int addInts(int,int)' is not a VM function", error);
}

TEST_F(ScriptVm, TickRunsEveryThreadOnceInSlotOrderUntilItIdles)
{
    ASSERT_TRUE(loadWorkers());
    startWorker(1);
    startWorker(2);
    FastString error;
    VeskoVirtualMachine::beginTick(0.05f);
    // The first tick takes both workers from their start to the idle, so only the plain arguments
    // are recorded.
    EXPECT_EQ(eProcessTick_Idle, VeskoVirtualMachine::processTick(error));
    EXPECT_EQ((std::vector<int>{1, 2}), gRecorded);
    VeskoVirtualMachine::beginTick(0.05f);
    EXPECT_EQ(eProcessTick_Idle, VeskoVirtualMachine::processTick(error));
    // The second tick resumes both behind the idle: 1 + 100 and 2 + 100 are added in slot order,
    // then both return.
    EXPECT_EQ((std::vector<int>{1, 2, 101, 102}), gRecorded);
    for (int slot : {0, 1}) {
        // Returning from the outermost function frees the slot and clears its handle, without a
        // call to killThread.
        EXPECT_FALSE(VeskoVirtualMachine::getThread(slot)->inUse());
        EXPECT_EQ(0, VeskoVirtualMachine::getThread(slot)->handle);
    }
}

TEST_F(ScriptVm, ThreadCreatedDuringTheTickWaitsForTheNextTick)
{
    ASSERT_TRUE(loadWorkers());
    FastString error;
    VeskoVirtualMachine::beginTick(0.05f);
    // Started after beginTick, so the thread is born inside the running tick and processTick must
    // pass it over. The next beginTick lets it run.
    startWorker(7);
    EXPECT_EQ(eProcessTick_Idle, VeskoVirtualMachine::processTick(error));
    EXPECT_TRUE(gRecorded.empty());
    VeskoVirtualMachine::beginTick(0.05f);
    EXPECT_EQ(eProcessTick_Idle, VeskoVirtualMachine::processTick(error));
    EXPECT_EQ((std::vector<int>{7}), gRecorded);
}

TEST_F(ScriptVm, AnErrorStopsTheTickAndIsReported)
{
    ASSERT_TRUE(loadWorkers());
    FastString error;
    // Workers take slots 0 to 2, the failing thread slot 3 and four more workers slots 4 to 7, so
    // the error falls in the middle of the tick.
    for (int i = 0; i < 3; ++i) startWorker(i);
    ASSERT_EQ(3, VeskoVirtualMachine::createThread("void failing()", 0, VeskoVirtualMachine::getProgram(1), error));
    for (int i = 4; i < 8; ++i) startWorker(i);
    VeskoVirtualMachine::beginTick(0.05f);
    EXPECT_EQ(eProcessTick_DivideByZero, VeskoVirtualMachine::processTick(error));
    EXPECT_STREQ("Divide by zero", error);
    // Slots 4 to 7 are missing, because the tick ends at the failing thread.
    EXPECT_EQ((std::vector<int>{0, 1, 2}), gRecorded);
    // The failing thread stays current after the error, which tells the caller which one to kill.
    EXPECT_EQ(3, VeskoVirtualMachine::getCurrentThreadIndex());
    ASSERT_EQ(1u, gReports.size());
    const int pc = VeskoVirtualMachine::getThread(3)->pc;
    char line[64];
    // A report is the message followed by the call stack, here one line with the pc as at least
    // four hex digits and the program's name. The pc can still be read because the failed thread
    // keeps its slot.
    std::snprintf(line, sizeof(line), "Divide by zero\n%04X: workers", pc);
    EXPECT_EQ(line, gReports[0]);
    // The game base kills the failing thread; the others run next tick.
    VeskoVirtualMachine::killThread(3);
    VeskoVirtualMachine::beginTick(0.05f);
    EXPECT_EQ(eProcessTick_Idle, VeskoVirtualMachine::processTick(error));
    // Three records from the first tick, three from slots 0 to 2 resuming, and four from slots 4
    // to 7 running for the first time, 10 in all.
    EXPECT_EQ(3 + 3 + 4u, gRecorded.size());
}

TEST_F(ScriptVm, ThirtyThirdThreadIsRefused)
{
    ASSERT_TRUE(loadWorkers());
    for (int i = 0; i < kVeskoMaxThreads; ++i) ASSERT_EQ(i, startWorker(i));
    FastString error;
    EXPECT_EQ(-1, VeskoVirtualMachine::createThread("void worker(int)", 4, nullptr, error));
    EXPECT_STREQ("Too many threads already active.  (See debug output for list of active threads)", error);
    Array<VeskoCallStackEntry> lines;
    // Slot 31 has never run, yet it has one line: its pc already stands at the entry of the
    // worker.
    VeskoVirtualMachine::getCallStack(31, lines);
    ASSERT_EQ(1, lines.n());
    char expected[32];
    std::snprintf(expected, sizeof(expected), "%04X: workers", VeskoVirtualMachine::getThread(31)->pc);
    EXPECT_STREQ(expected, lines[0].text);
    // The overload that takes a number in place of a name is refused on a full table too.
    EXPECT_EQ(-1, VeskoVirtualMachine::createThread(1, 6, nullptr, error));
}

TEST_F(ScriptVm, CallStackFollowsFrameRecords)
{
    TestProgram p;
    // The first operand is only a placeholder. The fixup below replaces it with the address of
    // "void inner()", whose offset is not known until the code before it has been emitted.
    const int call = p.code.emit(eOp_CALL, vImm32(0), vImm(16), vZero());
    p.code.emit(eOp_RET);
    const int inner = p.code.here();
    p.callNative(kIdleKey, 64);
    p.code.emit(eOp_RET);
    p.text.addExport('C', static_cast<uint32_t>(inner), "void inner()");
    p.fixup('C', "void inner()", call, 0);
    // The thread must stop inside the inner function, since both frames are on the stack only
    // while the call is open.
    ASSERT_EQ(eProcessTick_Idle, run(p));
    Array<VeskoCallStackEntry> lines;
    VeskoVirtualMachine::getCallStack(0, lines);
    ASSERT_EQ(2, lines.n());
    const int base = VeskoVirtualMachine::getProgram(1)->codeBase;
    char expected[2][32];
    std::snprintf(expected[0], 32, "%04X: test", VeskoVirtualMachine::getThread(0)->pc);
    // Lines run from the innermost frame outwards. The outer one shows the return address, which
    // is instruction 1, the return right after the call. Its offset counts from the program's own
    // start, so codeBase is added.
    std::snprintf(expected[1], 32, "%04X: test", base + p.code.instructions()[1].offset);
    EXPECT_STREQ(expected[0], lines[0].text);
    EXPECT_STREQ(expected[1], lines[1].text);
}

TEST_F(ScriptVm, UnloadingAProgramKillsItsThreadsAndRunsTheirDestructors)
{
    TestProgram p;
    p.text.addExport('C', 0, "void holder()");
    const int ctr = p.code.emit(eOp_CTR, vStack(16), vZero(), vImm32(0));
    // Idling here keeps the local alive: its destructor is registered but the return that would
    // release it is not reached.
    p.callNative(kIdleKey, 64);
    p.code.emit(eOp_RET);
    p.addRecordingDestructor(ctr, 1);
    ASSERT_TRUE(load("level", p.build("level")));
    FastString error;
    const int slot = VeskoVirtualMachine::createThread("void holder()", 0, VeskoVirtualMachine::getProgram(1), error);
    EXPECT_EQ(eProcessTick_Idle, VeskoVirtualMachine::processThreadSynchronously(slot, error));
    EXPECT_TRUE(gRecorded.empty());
    VeskoVirtualMachine::unloadProgramByName("level");
    // The destructor is script code of the same program, so the recorded 1 also shows that threads
    // are released while that code can still run.
    EXPECT_EQ((std::vector<int>{1}), gRecorded);
    EXPECT_FALSE(VeskoVirtualMachine::getThread(slot)->inUse());
}

TEST_F(ScriptVm, OrphanThreadOfAnUnloadedProgramMeetsReturn)
{
    ASSERT_TRUE(loadWorkers());
    FastString error;
    // Without an owner the thread is not killed along with the program. Its function would divide
    // by zero, so the Completed result below can only mean that the old code no longer runs.
    const int slot = VeskoVirtualMachine::createThread("void failing()", 0, nullptr, error);
    ASSERT_GE(slot, 0);
    VeskoVirtualMachine::unloadProgramByName("workers");
    ASSERT_TRUE(VeskoVirtualMachine::getThread(slot)->inUse());  // it had no program
    EXPECT_EQ(eProcessTick_Completed, VeskoVirtualMachine::processThreadSynchronously(slot, error));
}

TEST_F(ScriptVm, NestedSynchronousRunRestoresTheCurrentThread)
{
    ASSERT_TRUE(loadWorkers());
    const int outer = startWorker(1);
    const int inner = startWorker(2);
    VeskoVirtualMachine::setCurrentThread(outer);
    *VeskoVirtualMachine::getTimeSlice() = 0.5f;
    FastString error;
    // The inner thread becomes current while it runs. Afterwards the outer thread and its time
    // slice of 0.5 must be back, or code that started the nested run would go on with the wrong
    // thread.
    EXPECT_EQ(eProcessTick_Idle, VeskoVirtualMachine::processThreadSynchronously(inner, error));
    EXPECT_EQ(outer, VeskoVirtualMachine::getCurrentThreadIndex());
    EXPECT_EQ(0.5f, *VeskoVirtualMachine::getTimeSlice());
    VeskoVirtualMachine::beginTick(0.1f);
    // A new tick drops both values: no thread is current, and the time slice reads 0 although 0.1
    // was passed in.
    EXPECT_EQ(-1, VeskoVirtualMachine::getCurrentThreadIndex());
    EXPECT_EQ(0.0f, *VeskoVirtualMachine::getTimeSlice());
}

TEST_F(ScriptVm, NativeDestructorsGetTheVariableAddress)
{
    // Static because a member function of a local struct cannot use the automatic variables of the
    // function around it. It outlives a run of the test, so it is reset by hand.
    static uint32_t seen;
    seen = 0;
    struct Local {
        // The frame pointer leads to the arguments, and the first 4 bytes hold the address of the
        // variable to destroy.
        static void dtor(void* frame) { std::memcpy(&seen, frame, 4); }
    };
    VeskoDestructorStackEntry entry = {0x12340, ptrToWord(reinterpret_cast<void*>(&Local::dtor))};
    FastString error;
    // Not exported to scripts: never called.
    EXPECT_FALSE(VeskoVirtualMachine::destructVariable(entry, error));
    EXPECT_NE(nullptr, std::strstr(error, "invalid destructor")) << (const char*)error;
    EXPECT_EQ(0u, seen);
    // The entry itself does not change. Exporting the function is what makes its address
    // acceptable as a destructor.
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void localDtor(int address)", &Local::dtor);
    EXPECT_TRUE(VeskoVirtualMachine::destructVariable(entry, error));
    EXPECT_EQ(0x12340u, seen);
    seen = 0;
    entry.address = 0xFFFFFFFFu;  // an exception-block marker
    // The marker counts as success without any call, so seen keeps its 0.
    EXPECT_TRUE(VeskoVirtualMachine::destructVariable(entry, error));
    EXPECT_EQ(0u, seen);
}

// A script destructor that idles fails with its reason instead of ending the process.
TEST_F(ScriptVm, ScriptDestructorThatIdlesFails)
{
    ASSERT_TRUE(loadWorkers());
    const VeskoExport* worker = VeskoVirtualMachine::findExport("void worker(int)");
    // The worker stands in as a destructor because it idles after its first record and so cannot
    // finish in a single run.
    VeskoDestructorStackEntry entry = {0x12340, static_cast<uint32_t>(worker->value)};
    FastString error;
    EXPECT_FALSE(VeskoVirtualMachine::destructVariable(entry, error));
    EXPECT_NE(nullptr, std::strstr(error, "thread didn't finish immediately")) << (const char*)error;
}

}  // namespace

namespace {

// One rule names a program, wherever its file lies below "world".
TEST_F(ScriptVm, AProgramIsKnownByTheBaseNameOfItsFile)
{
    for (const char* path : {"stage", "songs\\stage", "songs/stage", "world\\songs\\stage.vesko", "STAGE"}) {
        char name[kVeskoNameSize];
        VeskoVirtualMachine::getProgramName(path, name);
        // Folders with either slash and the extension are removed but case is kept, so only the
        // last path gives "STAGE".
        EXPECT_STREQ(path[0] == 'S' ? "STAGE" : "stage", name) << path;
    }
    FastString error;
    VeskoProgram* program = VeskoVirtualMachine::createProgram("songs\\stage", nullptr, error);
    ASSERT_NE(nullptr, program) << (const char*)error;
    EXPECT_STREQ("stage", program->name);
    // Lookup reduces its argument by the same rule and then ignores case, so a full path finds the
    // program as well.
    EXPECT_EQ(1, VeskoVirtualMachine::findProgramByName("world/songs/Stage.vesko"));
    EXPECT_EQ(program, VeskoVirtualMachine::findProgramByIndex(program->index));
    // Different folders do not help: both paths reduce to "stage", which is already taken.
    EXPECT_EQ(nullptr, VeskoVirtualMachine::createProgram("other\\stage", nullptr, error));
    EXPECT_STREQ("Program already loaded", (const char*)error);
    EXPECT_TRUE(VeskoVirtualMachine::unloadProgramByName("songs\\stage"));
    EXPECT_EQ(-1, VeskoVirtualMachine::findProgramByName("stage"));
}

}  // namespace

// Releasing a thread of a full table: its script destructor borrows another
// thread's slot, which is put back as it was.
TEST_F(ScriptVm, FullTableRunsEveryScriptDestructorOnRelease)
{
    TestProgram p;
    p.text.addExport('C', 0, "void holder()");
    const int ctr = p.code.emit(eOp_CTR, vStack(16), vZero(), vImm32(0));
    p.callNative(kIdleKey, 64);
    p.code.emit(eOp_RET);
    p.addRecordingDestructor(ctr, 7);
    ASSERT_TRUE(load("level", p.build("level")));
    FastString error;
    for (int i = 0; i < kVeskoMaxThreads; ++i) {
        ASSERT_EQ(i, VeskoVirtualMachine::createThread("void holder()", 0, VeskoVirtualMachine::getProgram(1), error));
        // Each thread has to reach its idle, because only then has it registered the destructor
        // that its release must run.
        ASSERT_EQ(eProcessTick_Idle, VeskoVirtualMachine::processThreadSynchronously(i, error));
    }
    // A copy and not a reference, so that the state before the release can be compared with the
    // slot afterwards.
    const VeskoThread before = *VeskoVirtualMachine::getThread(5);

    VeskoVirtualMachine::killThread(31);
    EXPECT_EQ((std::vector<int>{7}), gRecorded);
    EXPECT_FALSE(VeskoVirtualMachine::getThread(31)->inUse());
    const VeskoThread& after = *VeskoVirtualMachine::getThread(5);
    EXPECT_EQ(before.handle, after.handle);
    EXPECT_EQ(before.pc, after.pc);
    EXPECT_EQ(before.destructorCount, after.destructorCount);
    // Compares the whole stack, since a borrowed slot put back only in part could still have the
    // right handle and pc.
    EXPECT_EQ(0, std::memcmp(before.stack, after.stack, kVeskoStackSize));

    // Full again: unloading the program releases all 32, each destructor once.
    ASSERT_EQ(31, VeskoVirtualMachine::createThread("void holder()", 0, VeskoVirtualMachine::getProgram(1), error));
    ASSERT_EQ(eProcessTick_Idle, VeskoVirtualMachine::processThreadSynchronously(31, error));
    // Drops the 7 from the single release above, so that the count below covers the unload alone.
    gRecorded.clear();
    VeskoVirtualMachine::unloadProgramByName("level");
    // The parentheses matter: they make kVeskoMaxThreads elements of value 7, where braces would
    // make a list of two numbers.
    EXPECT_EQ(std::vector<int>(kVeskoMaxThreads, 7), gRecorded);
    for (int i = 0; i < kVeskoMaxThreads; ++i) EXPECT_FALSE(VeskoVirtualMachine::getThread(i)->inUse()) << i;
}
