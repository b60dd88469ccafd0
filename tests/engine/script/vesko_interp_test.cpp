// Script interpreter: instruction effects, calls, destructors and every
// error result.
#include "tests/engine/script/script_test_util.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Runs small hand-assembled programs and checks the result code, the error text and the values
// they leave behind. A test emits instructions into a TestProgram, run() loads and executes its
// main, and the record native appends values to gRecorded, which shows both what was computed and
// in which order. Tests that need to inspect a thread load the program first and then create and
// process the thread themselves. The virtual machine and gRecorded are shared state, so tests that
// run several programs unload each one before the next.
class ScriptInterp : public ScriptTest {
protected:
    // Records stack cell `offset` of main through the record native.
    static void recordCell(TestProgram& p, int offset)
    {
        // The native's frame starts at cell 64, so the value is copied there first. This
        // overwrites cell 64, and tests keep their own values below it.
        p.code.emit(eOp_MOV, vStack(64), vStack(offset));
        p.callNative(kRecordKey, 64);
    }
    // Runs `op dest=sp+16, a, b`, records the result and returns it.
    int32_t binary(int op, int32_t a, int32_t b)
    {
        TestProgram p;
        // Both sources use the 32-bit immediate form, so extreme values such as INT_MIN and float
        // bit patterns can be passed unchanged.
        p.code.emit(op, vStack(16), vImm32(a), vImm32(b));
        recordCell(p, 16);
        p.code.emit(eOp_RET);
        std::string error;
        EXPECT_EQ(eProcessTick_Completed, run(p, &error)) << error;
        // The fallback -12345 avoids calling back() on an empty list when the run recorded
        // nothing; no test expects that number.
        return gRecorded.empty() ? -12345 : gRecorded.back();
    }
    float binaryF(int op, float a, float b)
    {
        int32_t ia, ib;
        // Copying the bytes keeps the exact bit pattern, where a cast would convert the value:
        // 1.0f is passed as 0x3F800000, not as 1.
        std::memcpy(&ia, &a, 4);
        std::memcpy(&ib, &b, 4);
        const int32_t r = binary(op, ia, ib);
        float f;
        std::memcpy(&f, &r, 4);
        return f;
    }
    static int32_t bits(float f)
    {
        int32_t i;
        std::memcpy(&i, &f, 4);
        return i;
    }
    // Runs a program that is expected to fail; returns the error text.
    std::string fails(TestProgram& p, int expected)
    {
        std::string error;
        // Prints the actual message when the result code is wrong, and hands it back so that the
        // caller can compare the text too.
        EXPECT_EQ(expected, run(p, &error)) << error;
        return error;
    }
};

TEST_F(ScriptInterp, ReturnFromTheOuterFrameCompletesAndFreesTheSlot)
{
    TestProgram p;
    p.code.emit(eOp_RET);
    ASSERT_TRUE(loadMain(p));
    FastString error;
    const int slot = VeskoVirtualMachine::createThread("void main()", 0, nullptr, error);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(eProcessTick_Completed, VeskoVirtualMachine::processThreadSynchronously(slot, error));
    const VeskoThread* thread = VeskoVirtualMachine::getThread(slot);
    // A finished slot is marked free by pc -1 and handle 0, and both have to be reset.
    EXPECT_EQ(-1, thread->pc);
    EXPECT_EQ(0, thread->handle);
}

struct IntCase {
    int op;
    int32_t a, b, expected;
};

TEST_F(ScriptInterp, IntegerArithmeticAndComparisons)
{
    // Addition wraps, so INT_MAX + 1 gives INT_MIN. Division truncates towards zero (-7 / 2 is
    // -3), but the remainder is not negative for a positive divisor: -1 mod 3 is 2, and -3 mod 3
    // is 0 rather than 3. INT_MIN with -1 needs its own handling, as plain C++ division overflows
    // there. The B forms compare low bytes only, so 0x100 equals 0 and 1 equals 0x101.
    const IntCase cases[] = {
        {eOp_ADDI, 2, 3, 5},          {eOp_ADDI, INT_MAX, 1, INT_MIN}, {eOp_SUBI, 2, 5, -3},
        {eOp_MULI, 7, -6, -42},       {eOp_DIVI, 7, 2, 3},             {eOp_DIVI, -7, 2, -3},
        {eOp_DIVI, INT_MIN, -1, INT_MIN}, {eOp_MODI, 7, 3, 1},         {eOp_MODI, -1, 3, 2},
        {eOp_MODI, -3, 3, 0},         {eOp_MODI, INT_MIN, -1, 0},      {eOp_SLTI, 1, 2, 1},
        {eOp_SLTI, 2, 1, 0},          {eOp_SLEI, 2, 2, 1},             {eOp_SEQI, 4, 4, 1},
        {eOp_SNEI, 4, 4, 0},          {eOp_SEQB, 0x100, 0, 1},         {eOp_SNEB, 1, 0x101, 0},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " " << c.a << ", " << c.b);
        EXPECT_EQ(c.expected, binary(c.op, c.a, c.b));
        VeskoVirtualMachine::unloadAllUserPrograms();
    }
}

TEST_F(ScriptInterp, FloatArithmetic)
{
    EXPECT_FLOAT_EQ(1.5f, binaryF(eOp_MODF, 5.5f, 2.0f));
    VeskoVirtualMachine::unloadAllUserPrograms();
    // Like MODI, the float remainder is brought into the range of a positive divisor: -1 mod 2 is
    // 1, where std::fmod would return -1.
    EXPECT_FLOAT_EQ(1.0f, binaryF(eOp_MODF, -1.0f, 2.0f));
    VeskoVirtualMachine::unloadAllUserPrograms();
    EXPECT_FLOAT_EQ(0.25f, binaryF(eOp_DIVF, 1.0f, 4.0f));
    VeskoVirtualMachine::unloadAllUserPrograms();
    EXPECT_FLOAT_EQ(-1.5f, binaryF(eOp_SUBF, 1.0f, 2.5f));
    VeskoVirtualMachine::unloadAllUserPrograms();
    // FTOI rounds down instead of truncating, so -0.5 becomes -1 and 2.99 becomes 2. The 0 only
    // fills the second operand of binary().
    EXPECT_EQ(-1, binary(eOp_FTOI, bits(-0.5f), 0));
    VeskoVirtualMachine::unloadAllUserPrograms();
    EXPECT_EQ(2, binary(eOp_FTOI, bits(2.99f), 0));
    VeskoVirtualMachine::unloadAllUserPrograms();
    // Converting NaN to int is undefined in C++, so the interpreter must give a fixed answer, here
    // INT_MIN.
    EXPECT_EQ(INT_MIN, binary(eOp_FTOI, bits(std::numeric_limits<float>::quiet_NaN()), 0));
    VeskoVirtualMachine::unloadAllUserPrograms();
    EXPECT_EQ(bits(-3.0f), binary(eOp_ITOF, -3, 0));
}

TEST_F(ScriptInterp, NaNComparisonsFollowIeee)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct {
        // Only "not equal" is true when one side is NaN. Writing a <= b as !(b < a) would break
        // this, since that form is true for NaN.
        int op;
        bool branches;
    } cases[] = {{eOp_BLTF, false}, {eOp_BLEF, false}, {eOp_BEQF, false}, {eOp_BNEF, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        TestProgram p;
        // The fall-through path records 0 and the branch target records 1, so the single recorded
        // value tells which way the branch went.
        const int branch = p.code.emit(c.op, vImm(0), vImm32(bits(nan)), vImm32(bits(1.0f)));
        p.record(0);
        p.code.emit(eOp_RET);
        p.code.setBranchTarget(branch, p.code.here());
        p.record(1);
        p.code.emit(eOp_RET);
        // The list has to be empty here, because the size check below expects just this round's
        // value.
        gRecorded.clear();
        EXPECT_EQ(eProcessTick_Completed, run(p));
        ASSERT_EQ(1u, gRecorded.size());
        EXPECT_EQ(c.branches ? 1 : 0, gRecorded[0]);
        VeskoVirtualMachine::unloadAllUserPrograms();
    }
}

TEST_F(ScriptInterp, NativeResultLandsInTheFirstFrameCell)
{
    TestProgram p;
    p.code.emit(eOp_MOV, vStack(36), vImm(20));
    p.code.emit(eOp_MOV, vStack(40), vImm(22));
    p.callNative(kAddIntsKey, 32);  // frame: result at 32, a at 36, b at 40
    recordCell(p, 32);
    p.code.emit(eOp_RET);
    EXPECT_EQ(eProcessTick_Completed, run(p));
    // One call exactly: the sum alone would not show that the native had run twice.
    EXPECT_EQ(1, gAddIntsCalls);
    ASSERT_EQ(1u, gRecorded.size());
    EXPECT_EQ(42, gRecorded[0]);
}

TEST_F(ScriptInterp, ScriptCallsReturnToTheCaller)
{
    TestProgram p;
    // main: helper(); record(2); return
    const int call = p.code.emit(eOp_CALL, vImm32(0), vImm(16), vZero());
    p.record(2);
    p.code.emit(eOp_RET);
    const int helper = p.code.here();
    p.code.emit(eOp_ENTER, vImm(80));
    p.record(1);
    p.code.emit(eOp_RET);
    p.text.addExport('C', static_cast<uint32_t>(helper), "void helper()");
    p.fixup('C', "void helper()", call, 0);
    EXPECT_EQ(eProcessTick_Completed, run(p));
    // The order shows that helper ran first and that its return came back to the instruction after
    // the call.
    EXPECT_EQ((std::vector<int>{1, 2}), gRecorded);
}

TEST_F(ScriptInterp, StringInstructionsShareAndFormatText)
{
    TestProgram p;
    p.text.addString("Score: ");
    // data: 0 constant, 4 a global string built by main.
    const int ctr = p.code.emit(eOp_STRCTR, vAbs(4));
    // vAbs(4) is an offset within this program's data; dataRef() marks operand 0 so that it refers
    // to where that data is really loaded.
    p.dataRef(ctr, 0);
    p.code.emit(eOp_STRCTR, vStack(16));
    p.code.emit(eOp_ITOS, vStack(16), vImm(42));
    // The joined text goes into the global, so the temporary at sp+16 can be destroyed afterwards
    // without affecting what the test reads.
    const int add = p.code.emit(eOp_ADDS, vAbs(4), vAbs(0), vStack(16));
    p.dataRef(add, 0);
    p.dataRef(add, 1);
    p.code.emit(eOp_STRDTR, vStack(16));
    p.code.emit(eOp_RET);
    ASSERT_EQ(eProcessTick_Completed, run(p));
    const String* global = reinterpret_cast<const String*>(dataOf("test") + 4);
    EXPECT_STREQ("Score: 42", *global);
    VeskoProgram* program = VeskoVirtualMachine::getProgram(1);
    // Only the global is left for the program to destroy, as it was built in its data block. The
    // string at sp+16 was destroyed by STRDTR. The count is asserted first because the next line
    // reads entry 0.
    ASSERT_EQ(1, program->destructorCount);
    EXPECT_EQ(ptrToWord(dataOf("test") + 4), program->destructorStack[0].address);
}

TEST_F(ScriptInterp, ConversionsToString)
{
    TestProgram p;
    for (int i = 0; i < 4; ++i) {
        // All four strings are constructed before anything is assigned, since the conversions
        // write to existing strings.
        const int at = p.code.emit(eOp_STRCTR, vAbs(4 * i));
        p.dataRef(at, 0);
    }
    int at = p.code.emit(eOp_FTOS, vAbs(0), vImm32(bits(2.5f)));
    p.dataRef(at, 0);
    at = p.code.emit(eOp_BTOS, vAbs(4), vOne());
    p.dataRef(at, 0);
    at = p.code.emit(eOp_BTOS, vAbs(8), vZero());
    p.dataRef(at, 0);
    p.code.emit(eOp_MOV, vStack(16), vImm32(bits(1.0f)));
    p.code.emit(eOp_MOV, vStack(20), vImm32(bits(-2.0f)));
    p.code.emit(eOp_MOV, vStack(24), vImm32(bits(0.5f)));
    // VTOS reads three cells in a row from sp+16, so x, y and z have to lie at 16, 20 and 24.
    at = p.code.emit(eOp_VTOS, vAbs(12), vStack(16));
    p.dataRef(at, 0);
    p.code.emit(eOp_RET);
    ASSERT_EQ(eProcessTick_Completed, run(p));
    // Indexing with s[i] matches the offsets 4 * i used above only as long as a String takes 4
    // bytes.
    const String* s = reinterpret_cast<const String*>(dataOf("test"));
    EXPECT_STREQ("2.5", s[0]);
    EXPECT_STREQ("true", s[1]);
    EXPECT_STREQ("false", s[2]);
    EXPECT_STREQ("{1, -2, 0.5}", s[3]);
}

TEST_F(ScriptInterp, VectorInstructions)
{
    TestProgram p;
    p.code.emit(eOp_MOV, vStack(16), vImm32(bits(1.0f)));
    p.code.emit(eOp_MOV, vStack(20), vImm32(bits(2.0f)));
    p.code.emit(eOp_MOV, vStack(24), vImm32(bits(3.0f)));
    // A vector fills three cells, so this result covers 28 to 39 and cell 40 is the next free one.
    p.code.emit(eOp_MULVF, vStack(28), vStack(16), vImm32(bits(2.0f)));  // (2,4,6)
    p.code.emit(eOp_ADDV, vStack(28), vStack(28), vStack(16));            // (3,6,9)
    p.code.emit(eOp_DOTV, vStack(40), vStack(28), vStack(16));            // 3+12+27 = 42
    p.code.emit(eOp_FTOI, vStack(40), vStack(40));
    recordCell(p, 40);
    p.code.emit(eOp_DIVVF, vStack(28), vStack(28), vImm32(bits(3.0f)));   // (1,2,3)
    // Exact comparison works here because 3, 6 and 9 divided by 3 give exactly 1, 2 and 3.
    p.code.emit(eOp_SEQV, vStack(44), vStack(28), vStack(16));
    recordCell(p, 44);
    // The cell at 48 now holds the address of sp+16. The indirect operand adds 4 to it and so
    // reads sp+20, the y value 2.
    p.code.emit(eOp_LEA, vStack(48), vStack(16));
    p.code.emit(eOp_MOV, vStack(52), vInd(48, 4));  // y through a pointer
    p.code.emit(eOp_FTOI, vStack(52), vStack(52));
    recordCell(p, 52);
    p.code.emit(eOp_RET);
    ASSERT_EQ(eProcessTick_Completed, run(p));
    EXPECT_EQ((std::vector<int>{42, 1, 2}), gRecorded);
}

TEST_F(ScriptInterp, ErrorResultsAndMessages)
{
    struct Case {
        const char* name;
        void (*build)(TestProgram&);
        int result;
        const char* message;
    } cases[] = {
        {"invalid dest pointer", [](TestProgram& p) { p.code.emit(eOp_MOV, vAbs(0x100), vOne()); },
         eProcessTick_InvalidPointer, "Invalid pointer in dest operand"},
        {"null indirect src1",
         [](TestProgram& p) {
             // The null pointer is stored in a cell and then followed, so the failure arises while
             // the source operand is being resolved.
             p.code.emit(eOp_MOV, vStack(20), vZero());
             p.code.emit(eOp_MOV, vStack(16), vInd(20, 0));
         },
         eProcessTick_InvalidPointer, "Invalid pointer in src1 operand"},
        {"null call", [](TestProgram& p) { p.code.emit(eOp_CALL, vZero(), vImm(16), vZero()); },
         eProcessTick_InvalidPointer, "Call of NULL function"},
        {"endless loop",
         [](TestProgram& p) {
             // The branch compares 0 with 0 and targets itself, so it is taken forever and only
             // the interpreter's own loop check can end the run.
             const int at = p.code.emit(eOp_BEQI, vImm(0), vZero(), vZero());
             p.code.setBranchTarget(at, at);
         },
         eProcessTick_InfiniteLoop, "Infinite loop.  (Missing idle() call?)"},
        {"integer divide", [](TestProgram& p) { p.code.emit(eOp_DIVI, vStack(16), vOne(), vZero()); },
         eProcessTick_DivideByZero, "Divide by zero"},
        {"integer remainder", [](TestProgram& p) { p.code.emit(eOp_MODI, vStack(16), vOne(), vZero()); },
         eProcessTick_DivideByZero, "Divide by zero"},
        {"float divide", [](TestProgram& p) { p.code.emit(eOp_DIVF, vStack(16), vOne(), vZero()); },
         eProcessTick_DivideByZero, "Divide by zero"},
        {"stack overflow src1", [](TestProgram& p) { p.code.emit(eOp_MOV, vStack(16), vStack(4096)); },
         eProcessTick_StackError, "Stack overflow in src1 operand"},
        {"stack underflow dest", [](TestProgram& p) { p.code.emit(eOp_MOV, vStack(-1), vOne()); },
         eProcessTick_StackError, "Stack underflow in dest operand"},
        {"stack overflow src2 (32-bit offset)",
         [](TestProgram& p) { p.code.emit(eOp_ADDI, vStack(16), vOne(), vStack32(0x10000)); },
         eProcessTick_StackError, "Stack overflow in src2 operand"},
        {"enter at the limit", [](TestProgram& p) { p.code.emit(eOp_ENTER, vImm(0xFF0)); },
         eProcessTick_StackError, "Stack overflow"},
        {"native frame too high", [](TestProgram& p) { p.callNative(kRecordKey, 0xFF0); },
         eProcessTick_StackError, "Stack overflow calling native function"},
        {"script frame too high",
         [](TestProgram& p) { p.code.emit(eOp_CALL, vImm(1), vImm(0xFF0), vZero()); },
         eProcessTick_StackError, "Stack overflow calling VM function"},
        {"opcode 2", [](TestProgram& p) { p.code.emitRaw({2}); }, eProcessTick_InvalidOpcode,
         "Invalid opcode 2"},
        {"opcode 100", [](TestProgram& p) { p.code.emitRaw({100}); }, eProcessTick_InvalidOpcode,
         "Invalid opcode 100"},
        {"constructor for an unknown thread",
         [](TestProgram& p) { p.code.emit(eOp_CTR, vStack(16), vImm(999), vImm(5)); },
         eProcessTick_ThreadError, "Invalid thread handle 999 for CTR"},
        {"thread with a bad frame",
         [](TestProgram& p) { p.code.emit(eOp_ALLOCTHREAD, vStack(16), vImm(1), vImm(3)); },
         eProcessTick_ThreadError, "ALLOCTHREAD failed.  Invalid argument frame size 3"},
        {"native exception",
         [](TestProgram& p) {
             p.text.addString("it broke");
             const int at = p.code.emit(eOp_MOV, vStack(64), vAbs(0));
             // Operand 1, the source, is the data offset here, so that is the one to be relocated;
             // the destination is on the stack.
             p.dataRef(at, 1);
             p.callNative(kRaiseKey, 64);
         },
         eProcessTick_NativeException, "it broke"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        c.build(p);
        // Ends the program properly, so a case that wrongly succeeds completes instead of running
        // on past its code.
        p.code.emit(eOp_RET);
        EXPECT_EQ(c.message, fails(p, c.result));
        // A failed thread keeps its slot, so it is removed before its program is unloaded and the
        // next case starts with free slots.
        VeskoVirtualMachine::killAllThreads();
        VeskoVirtualMachine::unloadAllUserPrograms();
    }
}

TEST_F(ScriptInterp, EnterOneBelowTheLimitPasses)
{
    TestProgram p;
    // 0xFEF is 4079, one below the 0xFF0 (4080) that the table above expects to fail; together
    // they fix the exact limit.
    p.code.emit(eOp_ENTER, vImm(0xFEF));
    p.code.emit(eOp_RET);
    EXPECT_EQ(eProcessTick_Completed, run(p));
}

TEST_F(ScriptInterp, FailedRunLeavesTheThreadAtTheFailingInstruction)
{
    TestProgram p;
    // Puts something before the failing instruction, so that its offset is not 0 and a pc still at
    // the start of main would be noticed.
    p.code.emit(eOp_MOV, vStack(16), vOne());
    const int failing = p.code.emit(eOp_DIVI, vStack(16), vOne(), vZero());
    p.code.emit(eOp_RET);
    ASSERT_TRUE(loadMain(p));
    FastString error;
    const int slot = VeskoVirtualMachine::createThread("void main()", 0, VeskoVirtualMachine::getProgram(1), error);
    EXPECT_EQ(eProcessTick_DivideByZero, VeskoVirtualMachine::processThreadSynchronously(slot, error));
    const int codeBase = VeskoVirtualMachine::getProgram(1)->codeBase;
    // emit() returned an offset within the program, while pc is an address in the whole code
    // space, so the program's base is added.
    EXPECT_EQ(codeBase + failing, VeskoVirtualMachine::getThread(slot)->pc);
    EXPECT_TRUE(VeskoVirtualMachine::getThread(slot)->inUse());
}

TEST_F(ScriptInterp, TooManyThreadsFailsAllocThread)
{
    TestProgram p;
    p.code.emit(eOp_ALLOCTHREAD, vStack(16), vImm(1), vImm(0));
    p.code.emit(eOp_RET);
    ASSERT_TRUE(loadMain(p));
    FastString error;
    // Fills all slots but one. Main itself then takes the last slot, and ALLOCTHREAD finds none.
    for (int i = 0; i < kVeskoMaxThreads - 1; ++i) ASSERT_GE(VeskoVirtualMachine::createThread(1, 0, nullptr, error), 0);
    std::string message;
    EXPECT_EQ(eProcessTick_ThreadError, runMain(0, &message));
    EXPECT_EQ("ALLOCTHREAD failed.  Too many threads already active.  (See debug output for list of active threads)",
              message);
}

// A thread at a negative code address could never run: its slot would count
// as free while the script held its handle.
TEST_F(ScriptInterp, AllocThreadAtANegativeCodeAddressFails)
{
    // -1 is also the pc of a free slot, -5 is another negative address, and INT_MIN is the
    // extreme.
    for (const int32_t address : {-1, -5, INT_MIN}) {
        SCOPED_TRACE(address);
        // Each address gets a newly initialised machine, so the slots checked below hold nothing
        // from the previous round.
        VeskoVirtualMachine::init();
        SetUp();
        TestProgram p;
        p.code.emit(eOp_ALLOCTHREAD, vStack(16), vImm32(address), vImm(0));
        recordCell(p, 16);
        p.code.emit(eOp_RET);
        const std::string error = fails(p, eProcessTick_ThreadError);
        // Position 0 means that the message begins with this text; the remainder is not compared.
        EXPECT_EQ(0, error.find("ALLOCTHREAD failed.  Invalid code address")) << error;
        EXPECT_TRUE(gRecorded.empty());
        for (int slot = 0; slot < kVeskoMaxThreads; ++slot) {
            const VeskoThread* thread = VeskoVirtualMachine::getThread(slot);
            // The failed main thread may still hold its slot, so only free slots are checked. A
            // handle left in one would mean that the new thread was half set up.
            if (!thread->inUse()) {
                EXPECT_EQ(0, thread->handle) << slot;
            }
        }
    }
}

TEST_F(ScriptInterp, AllocThreadHandsOutHandleAndStack)
{
    TestProgram p;
    p.code.emit(eOp_ALLOCTHREAD, vStack(16), vImm(1), vImm(8));
    // ALLOCTHREAD writes two cells: the handle at 16 and the address of the new thread's stack at
    // 20.
    recordCell(p, 16);
    recordCell(p, 20);
    p.code.emit(eOp_RET);
    ASSERT_EQ(eProcessTick_Completed, run(p));
    ASSERT_EQ(2u, gRecorded.size());
    const int slot = VeskoVirtualMachine::findThreadByHandle(gRecorded[0]);
    ASSERT_GE(slot, 0);
    const VeskoThread* thread = VeskoVirtualMachine::getThread(slot);
    EXPECT_EQ(static_cast<int32_t>(ptrToWord(thread->stack)), gRecorded[1]);
    // The stack pointer starts above the 8 bytes reserved for arguments, leaving them for the
    // creator to fill.
    EXPECT_EQ(8, thread->sp);
    EXPECT_EQ(VeskoVirtualMachine::getProgram(1), thread->program);
}

TEST_F(ScriptInterp, IdleEndsTheRunAndTheThreadContinuesNextTick)
{
    TestProgram p;
    p.record(1);
    p.callNative(kIdleKey, 64);
    p.record(2);
    p.code.emit(eOp_RET);
    ASSERT_TRUE(loadMain(p));
    FastString error;
    const int slot = VeskoVirtualMachine::createThread("void main()", 0, nullptr, error);
    // idle() keeps the thread alive but counts as not completed here, because a synchronous run is
    // meant to finish in one go.
    EXPECT_EQ(eProcessTick_Idle, VeskoVirtualMachine::processThreadSynchronously(slot, error));
    EXPECT_STREQ("Thread did not complete immediately, idle() was called.", error);
    EXPECT_EQ((std::vector<int>{1}), gRecorded);
    VeskoVirtualMachine::beginTick(0.1f);
    EXPECT_EQ(eProcessTick_Idle, VeskoVirtualMachine::processTick(error));
    // The second run goes on behind the idle call: 2 is added and 1 is not recorded again.
    EXPECT_EQ((std::vector<int>{1, 2}), gRecorded);
    EXPECT_FALSE(VeskoVirtualMachine::getThread(slot)->inUse());
}

TEST_F(ScriptInterp, NativeThatKillsItsOwnThreadEndsTheRun)
{
    TestProgram p;
    p.callNative(kKillSelfKey, 64);
    p.record(7);
    p.code.emit(eOp_RET);
    // The result is Idle although idle() was not called, and the 7 is missing because nothing runs
    // after the thread has been killed.
    EXPECT_EQ(eProcessTick_Idle, run(p));
    EXPECT_TRUE(gRecorded.empty());
}

TEST_F(ScriptInterp, ThreadDestructorsRunWhenTheThreadCompletes)
{
    TestProgram p;
    // main: register dtor for sp+16 in this thread, then return.
    const int ctr = p.code.emit(eOp_CTR, vStack(16), vZero(), vImm32(0));
    p.code.emit(eOp_RET);
    p.addRecordingDestructor(ctr, 1);
    EXPECT_EQ(eProcessTick_Completed, run(p));
    EXPECT_EQ((std::vector<int>{1}), gRecorded);
}

TEST_F(ScriptInterp, TryAndEndTryAtTheSameDepthBalance)
{
    TestProgram p;
    const int tryAt = p.code.emit(eOp_TRY, vImm(0));
    const int endAt = p.code.emit(eOp_ENDTRY, vImm(0));
    p.code.emit(eOp_RET);
    const int handler = p.code.here();
    p.code.emit(eOp_RET);
    // TRY and ENDTRY are given the same handler, which lies behind the return and so is not
    // reached by falling through.
    p.code.setBranchTarget(tryAt, handler);
    p.code.setBranchTarget(endAt, handler);
    EXPECT_EQ(eProcessTick_Completed, run(p));
}

// Destructor-stack mismatches end the run with a stack error; the process goes on.
TEST_F(ScriptInterp, EndTryAtAnotherDepthIsAStackError)
{
    TestProgram p;
    const int tryAt = p.code.emit(eOp_TRY, vImm(0));
    // ENDTRY is executed one call deeper than its TRY. The handler is the same for both, so the
    // depth is what differs.
    const int call = p.code.emit(eOp_CALL, vImm32(0), vImm(16), vZero());
    p.code.emit(eOp_RET);
    const int inner = p.code.here();
    const int endAt = p.code.emit(eOp_ENDTRY, vImm(0));
    p.code.emit(eOp_RET);
    p.code.setBranchTarget(tryAt, inner);
    p.code.setBranchTarget(endAt, inner);
    p.text.addExport('C', static_cast<uint32_t>(inner), "void inner()");
    p.fixup('C', "void inner()", call, 0);
    EXPECT_EQ("Thread destructor stack mismatch on ENDTRY", fails(p, eProcessTick_StackError));
}

TEST_F(ScriptInterp, MismatchedDestructionIsAStackError)
{
    TestProgram p;
    p.code.emit(eOp_STRCTR, vStack(16));
    // The string was constructed at sp+16 but is destroyed at sp+20, so the address does not match
    // the entry on the destructor stack.
    p.code.emit(eOp_STRDTR, vStack(20));
    p.code.emit(eOp_RET);
    EXPECT_EQ("Thread destructor stack mismatch", fails(p, eProcessTick_StackError));
}

// Looks at the hash only and never follows the pointer, so the tests can pass a made-up address
// such as 0x123456.
bool matchesHash42(void* entity, int32_t hash) { return hash == 42; }

TEST_F(ScriptInterp, CastKeepsMatchingEntitiesOnly)
{
    gVeskoGameHooks.isOfTypeHash = matchesHash42;
    TestProgram p;
    p.code.emit(eOp_CAST, vStack(16), vImm32(0x123456), vImm(42));
    recordCell(p, 16);
    p.code.emit(eOp_CAST, vStack(16), vImm32(0x123456), vImm(7));
    recordCell(p, 16);
    // The hash matches here, yet the result is still null, so a null entity stays null whatever
    // the hook would answer.
    p.code.emit(eOp_CAST, vStack(16), vZero(), vImm(42));
    recordCell(p, 16);
    p.code.emit(eOp_RET);
    ASSERT_EQ(eProcessTick_Completed, run(p));
    EXPECT_EQ((std::vector<int>{0x123456, 0, 0}), gRecorded);
}

TEST_F(ScriptInterp, WritesToConstantOperandsChangeNothing)
{
    TestProgram p;
    p.code.emit(eOp_MOV, vZero(), vImm(9));
    p.code.emit(eOp_MOV, vOne(), vImm(9));
    // Uses both constants after the writes: 0 + 1 is 1, while writes that had taken effect would
    // give 9 + 9 = 18.
    p.code.emit(eOp_ADDI, vStack(16), vZero(), vOne());
    recordCell(p, 16);
    p.code.emit(eOp_RET);
    ASSERT_EQ(eProcessTick_Completed, run(p));
    EXPECT_EQ((std::vector<int>{1}), gRecorded);
}

TEST_F(ScriptInterp, JumpOutsideTheCodeSpaceIsRefused)
{
    // A computed offset is only known at run time.
    TestProgram p;
    p.code.emit(eOp_MOV, vStack(48), vImm32(0x20000));
    p.code.emit(eOp_BEQI, vStack(48), vZero(), vZero());
    p.code.emit(eOp_RET);
    std::string error = fails(p, eProcessTick_InvalidPointer);
    // The MOV takes 4 code words, so the branch sits at codeBase + 4. The offset counts from the
    // branch itself, which is why the expected address is branch + 0x20000. The dataOf() check
    // avoids using the program if loading failed.
    const int branch = dataOf("test") ? VeskoVirtualMachine::getProgram(1)->codeBase + 4 : -1;
    char expected[64];
    std::snprintf(expected, sizeof expected, "Invalid code address %08X", branch + 0x20000);
    EXPECT_EQ(expected, error);
    EXPECT_EQ(branch, VeskoVirtualMachine::getThread(0)->pc);  // left at the failing branch
}

TEST_F(ScriptInterp, OverwrittenFrameRecordIsAStackError)
{
    TestProgram p;
    // The caller's sp in the frame record becomes 5000.
    p.code.emit(eOp_MOV, vStack(0), vImm(3));
    // 5000 lies beyond the 4096 at which a stack operand already counts as overflow, so RET has to
    // check the stored value before using it as sp.
    p.code.emit(eOp_MOV, vStack(4), vImm(5000));
    p.code.emit(eOp_RET);
    fails(p, eProcessTick_StackError);
}

}  // namespace
