// The decoded form of the code space against the plain decoder: seeded
// random programs run through both give the same result, error text,
// thread state, stack, data and native calls; decoded entries follow the
// code when programs are unloaded and loaded again.
#include "tests/engine/script/script_test_util.h"

#include "engine/script/vesko_memory.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Stack cells main uses: frame cells from 16, pointer cells for indirect
// operands at 200 (to the stack) and 204 (to the data segment).
const int kPointerToStack = 200;
const int kPointerToData = 204;
// Size in bytes of the test program's data segment, which makes 16 words.
const int kDataSize = 64;

// What one run leaves behind, copied out so that it outlives the thread and can be compared with a
// second run.
struct SRunState {
    int result = 0;
    std::string error;
    int32_t pc = 0, sp = 0, handle = 0, destructorCount = 0;
    float timeSlice = 0.0f;
    std::vector<uint8_t> stack;
    std::vector<uint8_t> data;
    std::vector<int> recorded;
    int addIntsCalls = 0;
};

// Generates random programs and runs the same code from the same start state through either
// decoder.
class ScriptDecode : public ScriptTest {
protected:
    // Draws a number from 0 to 99 and picks the operand form by bands: for example 30 percent are
    // stack cells from 16 to 140 and 17 percent are data cells. The use of the operand matters
    // only in the last band.
    VeskoOperand randomOperand(int use)
    {
        const int r = static_cast<int>(random() % 100);
        if (r < 8) return vZero();
        if (r < 13) return vOne();
        // The remainder is made signed before 20 is subtracted, which gives -20 to 20.
        if (r < 25) return vImm(static_cast<int32_t>(random() % 41) - 20);
        if (r < 33) return vImm32(static_cast<int32_t>(random()));
        if (r < 63) return vStack(16 + 4 * static_cast<int32_t>(random() % 32));
        // Data offsets are stored as -1 minus the offset, so that even offset 0 is negative and
        // can be told from a plain absolute address. The offsets run from 0 to 68, so 64 and 68
        // lie past the program's own data.
        if (r < 80) return {eMode_Absolute, -1 - static_cast<int32_t>(random() % (kDataSize / 4 + 2)) * 4, 0};
        if (r < 92) {
            // One time in four the pointer comes from an ordinary cell between 16 and 44, whose
            // content may be no valid address. Otherwise it is one of the two cells the prologue
            // sets.
            const int16_t pointer = random() % 4 == 0 ? 16 + 4 * (random() % 8)
                                                      : (random() % 2 ? kPointerToStack : kPointerToData);
            return vInd(pointer, static_cast<int16_t>(4 * (random() % 12)));
        }
        if (r < 95) return vAbs(static_cast<uint32_t>(random() % 0x20000));  // mostly invalid
        // Offsets at and beyond the stack's ends.
        static const int32_t kEdges[] = {-4, -1, 4080, 4084, 4092, 4093, 4095, 4096, 70000};
        const int32_t edge = kEdges[random() % (sizeof(kEdges) / sizeof(kEdges[0]))];
        return use == eUse_None || random() % 2 ? vStack32(edge) : vStack(edge);
    }

    // Emits op with random operands; data operands (marked by a negative
    // absolute value) become fixups of the data segment.
    int emitRandom(TestProgram& p, int op, VeskoOperand dest, VeskoOperand src1, VeskoOperand src2)
    {
        // Undoes the marking of randomOperand before emitting: -1 becomes offset 0 and -69 becomes
        // offset 68. The fixups have to wait until the instruction has a position.
        VeskoOperand operands[3] = {dest, src1, src2};
        bool data[3] = {};
        for (int i = 0; i < 3; ++i) {
            if (operands[i].mode == eMode_Absolute && operands[i].value < 0) {
                operands[i].value = -1 - operands[i].value;
                data[i] = true;
            }
        }
        const int at = p.code.emit(op, operands[0], operands[1], operands[2]);
        for (int i = 0; i < 3; ++i)
            if (data[i]) p.dataRef(at, i);
        return at;
    }

    VeskoOperand operandFor(int op, int which) { return randomOperand(kVeskoOpcodes[op].use[which]); }

    // A random program: main (a prologue setting the pointer cells, then
    // random instructions) and a function "void sub()" it may call.
    void buildRandom(TestProgram& p, int count)
    {
        // CALL appears three times to make calls more frequent. String instructions are left out,
        // because their cells would hold random words that could be followed as text pointers.
        static const int kOps[] = {
            eOp_MOV,  eOp_MOVV, eOp_FTOI, eOp_ITOF, eOp_LEA,  eOp_ADDI, eOp_ADDF, eOp_ADDV, eOp_SUBI, eOp_SUBF,
            eOp_SUBV, eOp_MULI, eOp_MULF, eOp_MULVF, eOp_DOTV, eOp_DIVI, eOp_DIVF, eOp_DIVVF, eOp_MODI, eOp_MODF,
            eOp_BLTI, eOp_BLTF, eOp_BLEI, eOp_BLEF, eOp_BEQI, eOp_BEQF, eOp_BEQV, eOp_BEQB, eOp_BNEI, eOp_BNEF,
            eOp_BNEV, eOp_BNEB, eOp_SLTI, eOp_SLTF, eOp_SLEI, eOp_SLEF, eOp_SEQI, eOp_SEQF, eOp_SEQV, eOp_SEQB,
            eOp_SNEI, eOp_SNEF, eOp_SNEV, eOp_SNEB, eOp_ENTER, eOp_CAST, eOp_CALL, eOp_CALL, eOp_CALL, eOp_RET,
        };
        // The prologue gives indirect operands two valid bases: cell 200 gets the address of stack
        // cell 16 and cell 204 the address of the data segment, which the fixup fills in.
        p.code.emit(eOp_LEA, vStack(kPointerToStack), vStack(16));
        const int lea = p.code.emit(eOp_LEA, vStack(kPointerToData), vAbs(0));
        p.dataRef(lea, 1);
        std::vector<int> starts;
        std::vector<int> branches;
        for (int n = 0; n < count; ++n) {
            const int op = kOps[random() % (sizeof(kOps) / sizeof(kOps[0]))];
            int at;
            // Seven branches in eight get an immediate target. It stays 0 until the loop ends,
            // because the chosen instruction may not have been emitted yet.
            if (isVeskoBranch(op) && random() % 8 != 0) {
                at = emitRandom(p, op, vImm(0), operandFor(op, 1), operandFor(op, 2));
                branches.push_back(at);
            } else if (isVeskoBranch(op)) {
                // An offset known only at run time (the verifier checks immediates).
                static const VeskoOperand kOffsets[] = {vZero(), vOne(), vStack(16), vStack(20),
                                                        vInd(kPointerToData, 8)};
                at = emitRandom(p, op, kOffsets[random() % 5], operandFor(op, 1), operandFor(op, 2));
            } else if (op == eOp_CALL) {
                // A quarter of the calls go to a test native, a quarter to sub, and half take
                // their target from a cell.
                const int kind = static_cast<int>(random() % 4);
                if (kind == 0) {
                    // Frame offsets 64, 68, 72 and 76 are multiples of four, as native frames must
                    // be word-aligned.
                    const VeskoOperand frame = vImm(64 + 4 * static_cast<int>(random() % 4));
                    at = emitRandom(p, op, vImm32(0), operandFor(op, 1), frame);
                    p.fixup('N', random() % 2 ? kAddIntsKey : kRecordKey, at, 0);
                } else if (kind == 1) {
                    // The frame record beyond main's cells.
                    const VeskoOperand record = vImm(256 + 8 * static_cast<int>(random() % 8));
                    at = emitRandom(p, op, vImm32(0), record, operandFor(op, 2));
                    p.fixup('C', "void sub()", at, 0);
                } else {
                    // A function cell read at run time (the verifier checks immediates).
                    const VeskoOperand function =
                        random() % 2 ? vStack(16 + 4 * static_cast<int32_t>(random() % 32))
                                     : vInd(kPointerToData, static_cast<int16_t>(4 * (random() % 12)));
                    at = emitRandom(p, op, function, operandFor(op, 1), operandFor(op, 2));
                }
            } else if (op == eOp_ENTER) {
                // Half the ENTERs get an immediate from 0 to 4999, so large values turn up often
                // enough to reach stack errors.
                at = p.code.emit(op, random() % 2 ? vImm(static_cast<int32_t>(random() % 5000)) : operandFor(op, 0));
            } else {
                at = emitRandom(p, op, operandFor(op, 0), operandFor(op, 1), operandFor(op, 2));
            }
            starts.push_back(at);
        }
        // The last RET is a possible branch target too, and it keeps main from running on into
        // sub.
        starts.push_back(p.code.emit(eOp_RET));
        // Targets are picked only from starts of emitted instructions after the prologue, so an
        // immediate branch does not land inside one. Backward targets are possible and can loop.
        for (int at : branches) p.code.setBranchTarget(at, starts[random() % starts.size()]);
        // sub: a few instructions on its own frame, then return.
        const int sub = p.code.here();
        // Negative offsets reach below sub's stack pointer, so the comparison also covers the
        // cells there after a call.
        p.code.emit(eOp_ADDI, vStack(-4), vStack(-4), vOne());
        p.code.emit(eOp_MOVV, vStack(16), vStack(-16));
        p.code.emit(eOp_RET);
        p.text.addExport('C', static_cast<uint32_t>(sub), "void sub()");
    }

    // Runs a thread at `start` (-1: "void main()") whose stack and data
    // start from the given bytes.
    SRunState runOnce(bool plain, const std::vector<uint8_t>& stack, const std::vector<uint8_t>& data, int start = -1)
    {
        // The recorders, the data area and the next handle are reset for each run; otherwise the
        // second run of a pair would differ through leftovers of the first.
        gRecorded.clear();
        gAddIntsCalls = 0;
        std::memcpy(VeskoVirtualMachine::data, data.data(), data.size());
        VeskoVirtualMachine::nextHandle = 1000;
        FastString message;
        VeskoProgram* owner = VeskoVirtualMachine::getProgram(VeskoVirtualMachine::findProgramByName("test"));
        const int slot = start < 0 ? VeskoVirtualMachine::createThread("void main()", 0, owner, message)
                                   : VeskoVirtualMachine::createThread(start, 0, owner, message);
        EXPECT_GE(slot, 0) << (const char*)message;
        if (slot < 0) return {};
        VeskoThread* thread = VeskoVirtualMachine::getThread(slot);
        // The contents go in after the thread is created, so they replace what creation put on the
        // stack.
        std::memcpy(thread->stack, stack.data(), stack.size());
        // The copy has just overwritten the first eight bytes, so the two -1 words that end the
        // outermost call are written again.
        const int32_t end = -1;
        std::memcpy(thread->stack, &end, 4);
        std::memcpy(thread->stack + 4, &end, 4);
        // Both processing functions work on the current thread, so it has to be selected by hand.
        // It is deselected again before the thread is killed.
        VeskoVirtualMachine::setCurrentThread(slot);
        thread->timeSlice = 1.0f;
        SRunState state;
        state.result = plain ? VeskoVirtualMachine::processCurrentThreadPlain(message)
                             : VeskoVirtualMachine::processCurrentThread(message);
        VeskoVirtualMachine::setCurrentThread(-1);
        state.error = (const char*)message;
        state.pc = thread->pc;
        state.sp = thread->sp;
        state.handle = thread->handle;
        state.destructorCount = thread->destructorCount;
        state.timeSlice = thread->timeSlice;
        // The slack behind the stack is included, so a write that crosses the stack's end shows up
        // as a difference too.
        state.stack.assign(thread->stack, thread->stack + kVeskoStackSize + sizeof(thread->stackSlack));
        // Takes the whole data area rather than the program's 64 bytes, which also catches stray
        // writes elsewhere.
        state.data.assign(VeskoVirtualMachine::data, VeskoVirtualMachine::data + kVeskoDataBytes);
        state.recorded = gRecorded;
        state.addIntsCalls = gAddIntsCalls;
        // Every field has been copied by now, so the slot can be released for the next run.
        VeskoVirtualMachine::killThread(slot);
        return state;
    }

    static void expectSame(const SRunState& plain, const SRunState& decoded)
    {
        EXPECT_EQ(plain.result, decoded.result);
        EXPECT_EQ(plain.error, decoded.error);
        EXPECT_EQ(plain.pc, decoded.pc);
        EXPECT_EQ(plain.sp, decoded.sp);
        EXPECT_EQ(plain.handle, decoded.handle);
        EXPECT_EQ(plain.destructorCount, decoded.destructorCount);
        EXPECT_EQ(plain.timeSlice, decoded.timeSlice);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the full contents of both
        // buffers.
        EXPECT_TRUE(plain.stack == decoded.stack) << "stacks differ";
        EXPECT_TRUE(plain.data == decoded.data) << "data differ";
        EXPECT_EQ(plain.recorded, decoded.recorded);
        EXPECT_EQ(plain.addIntsCalls, decoded.addIntsCalls);
    }

    // Stack and data bytes: small numbers, floats and zeros.
    std::vector<uint8_t> randomBytes(size_t size)
    {
        // The vector starts zeroed, and bytes after the last whole word would stay zero.
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i + 4 <= size; i += 4) {
            uint32_t v = 0;
            switch (random() % 4) {
            // Gives -10 to 10: the subtraction wraps in unsigned arithmetic to the bit pattern of
            // the negative number.
            case 0: v = static_cast<uint32_t>(random() % 21) - 10; break;
            case 1: {
                // Gives multiples of 1/8 from -125 to 125, which a float holds exactly.
                const float f = static_cast<float>(static_cast<int>(random() % 2001) - 1000) / 8.0f;
                std::memcpy(&v, &f, 4);
                break;
            }
            case 2: v = static_cast<uint32_t>(random()); break;
            default: break;
            }
            // Never a string text: an instruction started inside another
            // may treat any cell as a string.
            if (isVeskoScriptText(v)) v = 0;
            std::memcpy(&bytes[i], &v, 4);
        }
        return bytes;
    }

    // The seed is fixed and the generator belongs to the fixture, so each test draws the same
    // sequence on every run, whichever tests ran before it. Adding or removing a draw changes the
    // programs that follow.
    std::mt19937 random{20261213};
};

TEST_F(ScriptDecode, RandomProgramsRunTheSameThroughBothDecoders)
{
    const int kPrograms = 300;
    // Counts how often each result occurred, for the coverage checks at the end.
    int results[16] = {};
    for (int round = 0; round < kPrograms; ++round) {
        SCOPED_TRACE(round);
        TestProgram p;
        // Each program has 8 to 47 random instructions besides the prologue, the closing RET and
        // sub.
        buildRandom(p, 8 + static_cast<int>(random() % 40));
        std::string error;
        p.text.addExport('C', 0, "void main()");
        p.text.dataSize = kDataSize;
        if (!load("test", p.build("test"), &error)) {
            // Only the verifier may refuse (a random dynamic form never is).
            ADD_FAILURE() << error;
            break;
        }
        // One program is run from three different stacks and data areas, since the contents decide
        // which branches and errors it reaches.
        for (int start = 0; start < 3; ++start) {
            // The extra twelve bytes reach into the slack behind the stack.
            const std::vector<uint8_t> stack = randomBytes(kVeskoStackSize + 12);
            const std::vector<uint8_t> data = randomBytes(kVeskoDataBytes);
            const SRunState plain = runOnce(true, stack, data);
            const SRunState decoded = runOnce(false, stack, data);
            expectSame(plain, decoded);
            // Adding 12 and masking maps results from -12 to 3 onto separate counters: -10 goes to
            // 2, 0 to 12.
            ++results[(plain.result + 12) & 15];
        }
        VeskoVirtualMachine::unloadProgramByName("test");
        // Stops at the first differing program; the trace above names its round.
        if (HasFailure()) break;
    }
    // The programs reach completions and errors of several kinds.
    EXPECT_GT(results[(eProcessTick_Completed + 12) & 15], 0);
    EXPECT_GT(results[(eProcessTick_InvalidPointer + 12) & 15], 0);
    EXPECT_GT(results[(eProcessTick_StackError + 12) & 15], 0);
    EXPECT_GT(results[(eProcessTick_InfiniteLoop + 12) & 15], 0);
    EXPECT_GT(results[(eProcessTick_DivideByZero + 12) & 15], 0);
}

TEST_F(ScriptDecode, EveryEntryAddressRunsTheSame)
{
    // Threads started inside instructions and in free code read the words
    // there as instructions, as the plain decoder does.
    TestProgram p;
    buildRandom(p, 30);
    p.text.addExport('C', 0, "void main()");
    p.text.dataSize = kDataSize;
    VeskoProgram* program = load("test", p.build("test"));
    ASSERT_TRUE(program);
    // One start state serves every address, because runOnce copies it in anew for each run.
    const std::vector<uint8_t> stack = randomBytes(kVeskoStackSize + 12);
    const std::vector<uint8_t> data = randomBytes(kVeskoDataBytes);
    int runs = 0;
    // Goes through each code address in turn, not just the starts of instructions, and eight
    // addresses past the end of the program.
    for (int at = program->codeBase; at < program->codeBase + program->codeSize + 8; ++at) {
        SCOPED_TRACE(at);
        ++runs;
        const SRunState plain = runOnce(true, stack, data, at);
        const SRunState decoded = runOnce(false, stack, data, at);
        expectSame(plain, decoded);
        if (HasFailure()) break;
    }
    // Makes sure the loop covered a program of real length.
    EXPECT_GT(runs, 30);
}

// String cells are String objects and native frames hold String cells: a
// cell or frame at an address that is not word-aligned is refused as an
// invalid pointer by both decoders, with the same thread state.
TEST_F(ScriptDecode, MisalignedStringCellsAndFramesAreRefusedByBothDecoders)
{
    // The build functions are lambdas without captures, which convert to plain function pointers.
    // Each emits only the body; the loop adds the RET.
    struct SCase {
        const char* what;
        void (*build)(TestProgram& p);
        int result;
        const char* error;
    };
    const SCase cases[] = {
        {"string dest at an odd stack offset",
         [](TestProgram& p) { p.code.emit(eOp_ADDS, vStack(197), vZero(), vZero()); },
         eProcessTick_InvalidPointer, "Invalid pointer in dest operand"},
        {"string source through a misaligned pointer",
         [](TestProgram& p) {
             // The cell at 48 receives the address of stack offset 18, two bytes past a word
             // boundary. The LEA itself is accepted; the fault comes when MOVS reads a string
             // through the pointer.
             p.code.emit(eOp_LEA, vStack(48), vStack(18));
             p.code.emit(eOp_MOVS, vStack(16), vInd(48, 0));
         },
         eProcessTick_InvalidPointer, "Invalid pointer in src1 operand"},
        {"string cell one byte into the data area",
         [](TestProgram& p) { p.dataRef(p.code.emit(eOp_SEQS, vStack(16), vStack(20), vAbs(1)), 2); },
         eProcessTick_InvalidPointer, "Invalid pointer in src2 operand"},
        {"STRCTR of an odd stack cell", [](TestProgram& p) { p.code.emit(eOp_STRCTR, vStack(19)); },
         eProcessTick_InvalidPointer, "Invalid pointer in dest operand"},
        {"native frame at an odd offset", [](TestProgram& p) { p.callNative(kRecordKey, 66); },
         eProcessTick_InvalidPointer, "Invalid pointer in src2 operand"},
        {"native frame aligned", [](TestProgram& p) { p.callNative(kRecordKey, 64); },
         eProcessTick_Completed, ""},
        {"aligned string cells", [](TestProgram& p) { p.code.emit(eOp_ADDS, vStack(196), vZero(), vZero()); },
         eProcessTick_Completed, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestProgram p;
        p.text.addExport('C', 0, "void main()");
        p.text.dataSize = kDataSize;
        // The body is emitted first so that it starts at offset 0, where main was exported.
        c.build(p);
        p.code.emit(eOp_RET);
        std::string error;
        ASSERT_TRUE(load("test", p.build("test"), &error)) << error;
        // With a zeroed stack the string cells are null instead of random words that could be
        // taken for text.
        const std::vector<uint8_t> zeros(kVeskoStackSize + 12);
        const std::vector<uint8_t> data(kVeskoDataBytes);
        const SRunState plain = runOnce(true, zeros, data);
        const SRunState decoded = runOnce(false, zeros, data);
        expectSame(plain, decoded);
        // Agreement alone would accept two decoders that are wrong in the same way, so the
        // expected result and text are checked as well.
        EXPECT_EQ(c.result, decoded.result);
        EXPECT_EQ(c.error, decoded.error);
        VeskoVirtualMachine::unloadProgramByName("test");
    }
}

TEST_F(ScriptDecode, ReloadedCodeIsDecodedAgain)
{
    // Two programs loaded in turn at the same code address: the second runs
    // its own instructions, not the entries decoded for the first.
    for (int value : {11, 22, 33}) {
        TestProgram p;
        p.code.emit(eOp_MOV, vStack(16), vZero());
        p.code.emit(eOp_MOV, vStack(64), vImm(value));
        p.callNative(kRecordKey, 64);
        // The loop adds the value until the cell reaches three times it: for 11 the cell goes 11,
        // 22, 33 and the branch is then not taken, so 11 and 33 are recorded.
        const int loop = p.code.emit(eOp_ADDI, vStack(16), vStack(16), vImm(value));
        const int branch = p.code.emit(eOp_BLTI, vImm(0), vStack(16), vImm(3 * value));
        p.code.setBranchTarget(branch, loop);
        p.code.emit(eOp_MOV, vStack(64), vStack(16));
        p.callNative(kRecordKey, 64);
        p.code.emit(eOp_RET);
        ASSERT_TRUE(loadMain(p, 16));
        // SetUp clears the list once per test, not once per round.
        gRecorded.clear();
        EXPECT_EQ(eProcessTick_Completed, runMain());
        EXPECT_EQ((std::vector<int>{value, 3 * value}), gRecorded);
        VeskoVirtualMachine::unloadProgramByName("test");
    }
}

TEST_F(ScriptDecode, NaNOperandsGiveTheFirstNaNQuietened)
{
    // Whichever operand order a compiled copy of an instruction uses.
    const int32_t signaling = 0x7FA00001, quiet = static_cast<int32_t>(0xFFC00002u);
    TestProgram p;
    // The three instructions put the signaling NaN first, a NaN only in second place, and the
    // quiet NaN ahead of the signaling one. Taking the second NaN in the last case would give
    // 0x7FE00001 instead of the quiet constant.
    p.code.emit(eOp_ADDF, vStack(16), vImm32(signaling), vImm32(quiet));
    p.code.emit(eOp_MULF, vStack(20), vImm32(0x3F800000), vImm32(quiet));
    p.code.emit(eOp_SUBF, vStack(24), vImm32(quiet), vImm32(signaling));
    for (int offset : {16, 20, 24}) {
        // MOV and the record native pass the bits on as an integer, so the result can be checked
        // exactly.
        p.code.emit(eOp_MOV, vStack(64), vStack(offset));
        p.callNative(kRecordKey, 64);
    }
    p.code.emit(eOp_RET);
    ASSERT_TRUE(loadMain(p, 16));
    for (bool plain : {false, true}) {
        gRecorded.clear();
        FastString message;
        const int slot = VeskoVirtualMachine::createThread("void main()", 0, nullptr, message);
        ASSERT_GE(slot, 0);
        VeskoVirtualMachine::setCurrentThread(slot);
        // The thread is driven directly rather than through runMain, so its time slice has to be
        // set here.
        VeskoVirtualMachine::getThread(slot)->timeSlice = 1.0f;
        EXPECT_EQ(eProcessTick_Completed, plain ? VeskoVirtualMachine::processCurrentThreadPlain(message)
                                                : VeskoVirtualMachine::processCurrentThread(message));
        VeskoVirtualMachine::setCurrentThread(-1);
        // The comparison is between integers, because a NaN compares unequal even to itself.
        EXPECT_EQ((std::vector<int>{0x7FE00001, quiet, quiet}), gRecorded) << plain;
    }
}

}  // namespace
