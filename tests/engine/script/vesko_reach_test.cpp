// What a script may reach: every operand an instruction uses is checked
// before the instruction runs, addresses from a program reach only script
// memory, calls reach only functions, and the loader refuses programs whose
// fixed control flow leaves them. No program text crashes the host.
#include "tests/engine/script/script_test_util.h"

#include "engine/core/heap.h"
#include "engine/core/qmstring.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_memory.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// Host memory that is never exported to scripts.
int32_t gSecret = 1234;
void secretFunction(void*) { gSecret = -1; }

class ScriptReach : public ScriptTest {
protected:
    // Loads and runs a main program; "load: <error>" when the load fails.
    std::string outcome(TestProgram& p, int* result)
    {
        p.text.addExport('C', 0, "void main()");
        p.text.dataSize = 64;
        std::string error;
        if (!load("test", p.build("test"), &error)) {
            *result = 100;
            return "load: " + error;
        }
        *result = runMain(0, &error);
        return error;
    }
};

const char* const kWhich[3] = {"dest", "src1", "src2"};

// The program from the review: CTR whose destructor operand is absolute
// address 0x100. It fails with -2 instead of reading host memory.
TEST_F(ScriptReach, CtrReadsItsDestructorOperandChecked)
{
    TestProgram p;
    p.code.emitRaw({0xa1be, 0x0010, 0x0000, 0x0100});
    p.code.emit(eOp_RET);
    int result;
    const std::string error = outcome(p, &result);
    EXPECT_EQ(eProcessTick_InvalidPointer, result) << error;
    EXPECT_EQ("Invalid pointer in src2 operand", error);
}

// The opcode list is the single source of operand use: CTR uses its
// destructor (src2), STRCTR does not.
TEST_F(ScriptReach, OperandUseFollowsWhatEachInstructionTouches)
{
    EXPECT_EQ(eUse_Cell, kVeskoOpcodes[eOp_CTR].use[2]);
    EXPECT_EQ(eUse_Variable, kVeskoOpcodes[eOp_CTR].use[0]);
    EXPECT_EQ(eUse_None, kVeskoOpcodes[eOp_STRCTR].use[2]);
    EXPECT_EQ(eUse_Vector, kVeskoOpcodes[eOp_DOTV].use[1]);
    EXPECT_EQ(eUse_String, kVeskoOpcodes[eOp_MOVS].use[0]);
    EXPECT_EQ(eUse_Address, kVeskoOpcodes[eOp_LEA].use[1]);
    EXPECT_EQ(eUse_Pair, kVeskoOpcodes[eOp_ALLOCTHREAD].use[0]);
    EXPECT_STREQ("ALLOCTHREAD", kVeskoOpcodes[eOp_ALLOCTHREAD].mnemonic);
}

struct SBadOperand {
    const char* what;
    VeskoOperand operand;
    int result;               // expected run result
    const char* message;      // "%s" stands for the operand's name
    bool memoryOnly;          // only for operands whose memory is touched
    bool stringOnly;          // only for String operands
    bool keptOnly;            // only for operands that must outlive the instruction
    bool stringCellOnly;      // only for String operands and STRCTR's dest
};

// Every defined opcode, every operand it uses, every kind of bad operand:
// one instruction (and a RET), which ends with its result code.
TEST_F(ScriptReach, EveryOpcodeWithEveryBadOperandEndsWithItsResultCode)
{
    const SBadOperand bad[] = {
        {"absolute below 0x10000", vAbs(0x100), eProcessTick_InvalidPointer, "Invalid pointer in %s operand", false,
         false, false, false},
        {"absolute host memory", vAbs(ptrToWord(&gSecret)), eProcessTick_InvalidPointer,
         "Invalid pointer in %s operand", true, false, false, false},
        {"indirect through null", vInd(48, 0), eProcessTick_InvalidPointer, "Invalid pointer in %s operand", false,
         false, false, false},
        {"stack overflow", vStack(4096), eProcessTick_StackError, "Stack overflow in %s operand", false, false, false, false},
        {"stack underflow", vStack(-1), eProcessTick_StackError, "Stack underflow in %s operand", false, false, false, false},
        {"forged string", vImm32(static_cast<int32_t>(ptrToWord(&gSecret))), eProcessTick_InvalidPointer,
         "Invalid string in %s operand", false, true, false, false},
        {"work cell", vOne(), eProcessTick_InvalidPointer, "Invalid pointer in %s operand", false, false, true, false},
        {"misaligned string cell", vStack(17), eProcessTick_InvalidPointer, "Invalid pointer in %s operand", false,
         false, false, true},
    };
    const VeskoOperand good[3] = {vStack(16), vStack(32), vStack(80)};
    int cases = 0;
    for (int op = 0; op < eOp_Count; ++op) {
        if (!isVeskoOpcodeDefined(op)) continue;
        for (int which = 0; which < 3; ++which) {
            const int use = kVeskoOpcodes[op].use[which];
            if (use == eUse_None) continue;
            for (const SBadOperand& b : bad) {
                if (b.memoryOnly && use == eUse_Address) continue;
                // A string dest in a work cell is refused as such (the work cell case).
                if (b.stringOnly && (use != eUse_String || which == 0)) continue;
                if (b.keptOnly && use != eUse_Variable && !(use == eUse_String && which == 0)) continue;
                if (b.stringCellOnly && use != eUse_String && !(op == eOp_STRCTR && which == 0)) continue;
                VeskoVirtualMachine::init();
                SetUp();
                VeskoOperand operands[3] = {good[0], good[1], good[2]};
                operands[which] = b.operand;
                TestProgram p;
                p.code.emit(op, operands[0], operands[1], operands[2]);
                p.code.emit(eOp_RET);
                int result;
                const std::string error = outcome(p, &result);
                char expected[128];
                std::snprintf(expected, sizeof expected, b.message, kWhich[which]);
                SCOPED_TRACE(std::string(kVeskoOpcodes[op].mnemonic) + " " + kWhich[which] + ": " + b.what);
                if (op == eOp_TRY || op == eOp_ENDTRY) {
                    // Try blocks need fixed handlers: refused at load.
                    EXPECT_EQ(100, result) << error;
                } else {
                    EXPECT_EQ(b.result, result) << error;
                    EXPECT_EQ(expected, error);
                }
                EXPECT_EQ(1234, gSecret);
                ++cases;
            }
        }
    }
    EXPECT_GT(cases, 700);
}

TEST_F(ScriptReach, UndefinedOpcodesEndWithInvalidOpcode)
{
    for (int op : {2, 66, 100, 127}) {
        VeskoVirtualMachine::init();
        SetUp();
        TestProgram p;
        p.code.emitRaw({veskoFirstWord(op, 0, 0, 0)});
        p.code.emit(eOp_RET);
        int result;
        const std::string error = outcome(p, &result);
        EXPECT_EQ(eProcessTick_InvalidOpcode, result) << error;
        EXPECT_EQ("Invalid opcode " + std::to_string(op), error);
    }
}

// Reads, writes and calls through addresses outside script memory fail the
// thread and leave the host untouched.
TEST_F(ScriptReach, ReadsWritesAndCallsOutsideScriptMemoryFailTheThread)
{
    const int32_t secret = static_cast<int32_t>(ptrToWord(&gSecret));
    const int32_t function = static_cast<int32_t>(ptrToWord(reinterpret_cast<void*>(&secretFunction)));
    struct SCase {
        const char* what;
        void (*build)(TestProgram& p, int32_t secret, int32_t function);
        const char* error;
    };
    const SCase cases[] = {
        {"read", [](TestProgram& p, int32_t s, int32_t) { p.code.emit(eOp_MOV, vStack(16), vAbs(s)); },
         "Invalid pointer in src1 operand"},
        {"write", [](TestProgram& p, int32_t s, int32_t) { p.code.emit(eOp_MOV, vAbs(s), vImm(7)); },
         "Invalid pointer in dest operand"},
        {"write through a pointer",
         [](TestProgram& p, int32_t s, int32_t) {
             p.code.emit(eOp_MOV, vStack(48), vImm32(s));
             p.code.emit(eOp_MOV, vInd(48, 0), vImm(7));
         },
         "Invalid pointer in dest operand"},
        {"write through LEA of host memory",
         [](TestProgram& p, int32_t s, int32_t) {
             p.code.emit(eOp_LEA, vStack(48), vAbs(s));
             p.code.emit(eOp_MOVV, vInd(48, 0), vStack(16));
         },
         "Invalid pointer in dest operand"},
        {"vector read running past a stack",
         [](TestProgram& p, int32_t, int32_t) {
             // The last stack byte plus 11 of slack is allowed; the thread's
             // next field is not.
             p.code.emit(eOp_LEA, vStack(48), vStack(4095));
             p.code.emit(eOp_MOVV, vStack(16), vInd(48, 12));
         },
         "Invalid pointer in src1 operand"},
        {"call of a host function",
         [](TestProgram& p, int32_t, int32_t f) {
             p.code.emit(eOp_MOV, vStack(48), vImm32(f));
             p.code.emit(eOp_CALL, vStack(48), vZero(), vImm(64));
         },
         nullptr},
        {"destructor that is a host function",
         [](TestProgram& p, int32_t, int32_t f) { p.code.emit(eOp_CTR, vStack(16), vZero(), vImm32(f)); },
         nullptr},
        {"string text in host memory",
         [](TestProgram& p, int32_t s, int32_t) {
             p.code.emit(eOp_MOV, vStack(48), vImm32(s));
             p.code.emit(eOp_MOVS, vStack(16), vStack(48));
         },
         "Invalid string in src1 operand"},
        {"string text just above null",
         [](TestProgram& p, int32_t, int32_t) {
             p.code.emit(eOp_MOV, vStack(48), vOne());
             p.code.emit(eOp_MOVS, vStack(16), vStack(48));
         },
         "Invalid string in src1 operand"},
        {"string dest with text in host memory",
         [](TestProgram& p, int32_t s, int32_t) {
             p.code.emit(eOp_MOV, vStack(48), vImm32(s));
             p.code.emit(eOp_ITOS, vStack(48), vImm(5));
         },
         "Invalid string in dest operand"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        VeskoVirtualMachine::init();
        SetUp();
        TestProgram p;
        c.build(p, secret, function);
        p.code.emit(eOp_RET);
        int result;
        const std::string error = outcome(p, &result);
        EXPECT_EQ(eProcessTick_InvalidPointer, result) << error;
        if (c.error) {
            EXPECT_EQ(c.error, error);
        }
        EXPECT_EQ(1234, gSecret);
    }
}

// A String cell holds only the start of a text a string holds now. A text
// address forged from a live one, a heap block that is not a string, or a
// freed text fails the thread before any string code reads or frees it; a
// live dynamic text is still accepted.
TEST_F(ScriptReach, ForgedStringTextsFailTheThread)
{
    DynamicString dynamic;
    dynamic = "dynamic text";
    // 28 bytes in, the address after the tag is a block data address, and
    // the bytes before it have the heap's used bit set.
    DynamicString highBytes;
    highBytes = std::string(64, '\xff').c_str();
    void* block = ourMalloc2(64);
    ASSERT_NE(nullptr, block);
    std::memset(block, 0x41, 64);
    uint32_t freedDynamic;
    {
        DynamicString freed;
        freed = "freed text";
        freedDynamic = ptrToWord(static_cast<const char*>(freed));
    }
    const auto word = [](uint32_t address) { return static_cast<int32_t>(address); };
    struct SCase {
        const char* what;
        int32_t text;  // held in cell 52 before the string instruction; 0: built by the script
        int forge;     // script-built text: 0 none, 1 one byte into it, 2 freed by a later ITOS
        bool dest;     // the forged cell is the destination of ITOS instead of MOVS's source
        int result;
    };
    const SCase cases[] = {
        {"offset into a live fast text", 0, 1, false, eProcessTick_InvalidPointer},
        {"offset into a live fast text as destination", 0, 1, true, eProcessTick_InvalidPointer},
        {"freed fast text", 0, 2, false, eProcessTick_InvalidPointer},
        {"freed fast text as destination", 0, 2, true, eProcessTick_InvalidPointer},
        {"offset into a live dynamic text", word(ptrToWord(static_cast<const char*>(dynamic)) + 1), 0, false,
         eProcessTick_InvalidPointer},
        {"block-aligned offset into a dynamic text", word(ptrToWord(static_cast<const char*>(highBytes)) + 28), 0,
         false, eProcessTick_InvalidPointer},
        {"heap block that is not a string", word(ptrToWord(block)), 0, false, eProcessTick_InvalidPointer},
        {"heap block that is not a string as destination", word(ptrToWord(block)), 0, true,
         eProcessTick_InvalidPointer},
        {"freed dynamic text", word(freedDynamic), 0, false, eProcessTick_InvalidPointer},
        {"live dynamic text", word(ptrToWord(static_cast<const char*>(dynamic))), 0, false, eProcessTick_Completed},
        {"live fast text", 0, 0, false, eProcessTick_Completed},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        VeskoVirtualMachine::init();
        SetUp();
        TestProgram p;
        if (c.text) {
            p.code.emit(eOp_MOV, vStack(52), vImm32(c.text));
        } else {
            p.code.emit(eOp_ITOS, vStack(48), vImm(12345));
            if (c.forge == 1) {
                p.code.emit(eOp_ADDI, vStack(52), vStack(48), vOne());
            } else {
                p.code.emit(eOp_MOV, vStack(52), vStack(48));
                // The old text has one holder, so the new one frees it.
                if (c.forge == 2) p.code.emit(eOp_ITOS, vStack(48), vImm(6789));
            }
        }
        if (c.dest) p.code.emit(eOp_ITOS, vStack(52), vImm(5));
        else p.code.emit(eOp_MOVS, vStack(16), vStack(52));
        // Texts the script made are released (assigned the empty text of a
        // zero cell) so none is left behind.
        p.code.emit(eOp_MOVS, vStack(16), vStack(60));
        if (!c.text) p.code.emit(eOp_MOVS, vStack(48), vStack(60));
        p.code.emit(eOp_RET);
        int result;
        const std::string error = outcome(p, &result);
        EXPECT_EQ(c.result, result) << error;
        if (c.result != eProcessTick_Completed) {
            EXPECT_EQ(c.dest ? "Invalid string in dest operand" : "Invalid string in src1 operand", error);
        }
    }
    EXPECT_STREQ("dynamic text", dynamic);
    ourFree2(block);
}

// A native global exported to scripts is reachable, with the size of its type.
TEST_F(ScriptReach, ExportedGlobalsAreReachableWithinTheirType)
{
    static int32_t lives = 3;
    static float position[3] = {1, 2, 3};
    VeskoVirtualMachine::exportGlobalVariable("int gLives", &lives, nullptr, nullptr);
    VeskoVirtualMachine::exportGlobalVariable("Vector gPosition", position, nullptr, nullptr);
    EXPECT_TRUE(isVeskoScriptMemory(ptrToWord(&lives), 4));
    EXPECT_FALSE(isVeskoScriptMemory(ptrToWord(&lives), 8));
    EXPECT_TRUE(isVeskoScriptMemory(ptrToWord(position), 12));
    TestProgram p;
    p.code.emit(eOp_ADDI, vAbs(ptrToWord(&lives)), vAbs(ptrToWord(&lives)), vOne());
    p.code.emit(eOp_MOVV, vStack(16), vAbs(ptrToWord(position)));
    p.code.emit(eOp_RET);
    int result;
    const std::string error = outcome(p, &result);
    EXPECT_EQ(eProcessTick_Completed, result) << error;
    EXPECT_EQ(4, lives);
}

// Natives take their objects from scripts: an address outside script
// memory reads as a null object.
TEST_F(ScriptReach, NativesSeeForgedObjectsAsNull)
{
    const uint32_t secret = ptrToWord(&gSecret);
    uint8_t frame[16] = {};
    std::memcpy(frame + 4, &secret, 4);
    const VeskoExport* length = VeskoVirtualMachine::findExport("float Vector::length{@Vector}()");
    const VeskoExport* text = VeskoVirtualMachine::findExport("int String::length{@String}()");
    ASSERT_NE(nullptr, length);
    ASSERT_NE(nullptr, text);
    reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(length->value)))(frame);
    float result;
    std::memcpy(&result, frame, 4);
    EXPECT_EQ(0.0f, result);
    reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(text->value)))(frame);
    EXPECT_EQ(0, veskoFrameInt(frame, 0));
    EXPECT_EQ(nullptr, veskoFrameObject<int32_t>(frame, 4));
    EXPECT_EQ(1234, gSecret);
}

// The string destructor gets its cell's address from a destructor stack a
// script fills (CTR takes any exported native as destructor): it releases
// only a word-aligned cell in script memory holding a live text.
TEST_F(ScriptReach, TheStringDestructorReleasesOnlyStringCells)
{
    uint8_t* cells = VeskoVirtualMachine::data;
    const uint32_t secret = ptrToWord(&gSecret);
    DynamicString live;
    live = "live";
    const uint32_t liveText = ptrToWord(static_cast<const char*>(live));
    struct SCase {
        const char* what;
        int offset;     // of the cell in the data area
        uint32_t text;  // the cell's word (1: a string constructed there)
        bool released;
    };
    const SCase cases[] = {
        {"string cell", 0, 1, true},
        {"live text one byte in", 1, liveText, false},
        {"forged text", 0, secret, false},
        {"unconstructed cell", 0, 0, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(cells, 0, 16);
        uint32_t text = c.text;
        if (text == 1) {
            *new (cells) DynamicString = "owned";
            std::memcpy(&text, cells, 4);
        } else {
            std::memcpy(cells + c.offset, &text, 4);
        }
        uint32_t frame = ptrToWord(cells + c.offset);
        VeskoProgram::stringDestructor(&frame);
        uint32_t after;
        std::memcpy(&after, cells + c.offset, 4);
        EXPECT_EQ(c.released, after != text);
        EXPECT_STREQ("live", live);
    }
    std::memset(cells, 0, 16);
    EXPECT_EQ(1234, gSecret);
}

// Ranges are compared without wrapping at either end of the address space.
TEST_F(ScriptReach, RangesNeverWrap)
{
    for (uint32_t address : {0u, 1u, 3u, 0xFFFFu, 0xFFFFFFF0u, 0xFFFFFFFCu, 0xFFFFFFFFu}) {
        EXPECT_FALSE(isVeskoScriptMemory(address, 4)) << address;
        EXPECT_FALSE(isVeskoScriptMemory(address, 12)) << address;
        EXPECT_FALSE(isVeskoScriptText(address)) << address;
        EXPECT_FALSE(isVeskoScriptNative(address)) << address;
    }
    const uint32_t data = ptrToWord(VeskoVirtualMachine::data);
    EXPECT_TRUE(isVeskoScriptMemory(data, 4));
    EXPECT_TRUE(isVeskoScriptMemory(data + kVeskoDataBytes - 4, 4));
    EXPECT_TRUE(isVeskoScriptText(ptrToWord(String::fastEmptyString)));
}

// The loader refuses fixed control flow that leaves the program.
TEST_F(ScriptReach, TheLoaderRefusesControlFlowThatLeavesTheProgram)
{
    const int32_t function = static_cast<int32_t>(ptrToWord(reinterpret_cast<void*>(&secretFunction)));
    struct SCase {
        const char* what;
        void (*build)(TestProgram& p, int32_t function);
        const char* error;
    };
    const SCase cases[] = {
        {"a lone ENDTRY", [](TestProgram& p, int32_t) { p.code.emit(eOp_ENDTRY, vImm(0)); }, "ENDTRY at 00000000 closes no TRY"},
        {"ENDTRY before its TRY",
         [](TestProgram& p, int32_t) {
             const int end = p.code.emit(eOp_ENDTRY, vImm(0));
             const int start = p.code.emit(eOp_TRY, vImm(0));
             p.code.setBranchTarget(end, 9);
             p.code.setBranchTarget(start, 9);
         },
         "ENDTRY at 00000000 closes no TRY"},
        {"a TRY never closed", [](TestProgram& p, int32_t) { p.code.emit(eOp_TRY, vImm(4)); }, "TRY at 00000000 is never closed"},
        {"a TRY without a fixed handler", [](TestProgram& p, int32_t) { p.code.emit(eOp_TRY, vStack(16)); },
         "TRY at 00000000 has no fixed handler"},
        {"a branch past the code", [](TestProgram& p, int32_t) { p.code.emit(eOp_BEQI, vImm32(0x20000)); },
         "Branch at 00000000 leaves the program's code"},
        {"a branch before the code", [](TestProgram& p, int32_t) { p.code.emit(eOp_BNEI, vImm(-1)); },
         "Branch at 00000000 leaves the program's code"},
        {"a branch into an instruction",
         [](TestProgram& p, int32_t) { p.code.emit(eOp_BEQI, vImm(1), vImm32(5)); },
         "Branch at 00000000 leaves the program's code"},
        {"a call of a host function",
         [](TestProgram& p, int32_t f) { p.code.emit(eOp_CALL, vImm32(f), vZero(), vImm(64)); }, nullptr},
        {"a call outside every program",
         [](TestProgram& p, int32_t) { p.code.emit(eOp_CALL, vImm32(0xFF00), vImm(16)); }, nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        VeskoVirtualMachine::init();
        SetUp();
        TestProgram p;
        c.build(p, function);
        p.code.emit(eOp_RET);
        int result;
        const std::string error = outcome(p, &result);
        EXPECT_EQ(100, result) << error;
        EXPECT_NE(std::string::npos, error.find(c.error ? c.error : "reaches no function")) << error;
    }
}

// A fixup that turns an instruction's first word into that of a longer
// instruction must not leave the instruction's words outside the program,
// nor, at the end of the code space, outside the code space.
TEST_F(ScriptReach, AFixupThatLengthensAnInstructionPastTheCodeFailsTheLoad)
{
    // 0x23D: CALL with a 32-bit immediate function, three words.
    const std::string lengthened = "1\n0\n2\n"
                                   "BEGIN EXPORTS\nC 0 \"void __tail_init()\"\nI 23d \"ELong callWord\"\nEND EXPORTS\n"
                                   "BEGIN CODE\n0 : 0\n1 : 0\nEND CODE\n"
                                   "BEGIN FIXUPS\nI \"ELong callWord\"\n@1.16\nEND FIXUPS\nEND PROGRAM\n";
    struct SCase {
        const char* what;
        int fillerWords;  // code taken before the program (0: none)
        int codeBase;
    } cases[] = {
        {"inside the code space", 0, 1},
        {"at the end of the code space", kVeskoCodeWords - 3, kVeskoCodeWords - 2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        VeskoVirtualMachine::init();
        SetUp();
        if (c.fillerWords > 0) {
            const std::string filler = "1\n0\n" + std::to_string(c.fillerWords) +
                                       "\nBEGIN EXPORTS\nC 0 \"void __filler_init()\"\nEND EXPORTS\nEND PROGRAM\n";
            ASSERT_NE(nullptr, load("filler", filler));
        }
        std::string error;
        EXPECT_EQ(nullptr, load("tail", lengthened, &error));
        EXPECT_NE(std::string::npos, error.find("Instruction at 00000001 runs past the end of the code")) << error;
        // The same code unpatched loads where the test expects it.
        const std::string plain = "1\n0\n2\nBEGIN EXPORTS\nC 0 \"void __tail_init()\"\nEND EXPORTS\n"
                                  "BEGIN CODE\n0 : 0\n1 : 0\nEND CODE\nEND PROGRAM\n";
        VeskoProgram* program = load("tail", plain);
        ASSERT_NE(nullptr, program);
        EXPECT_EQ(c.codeBase, program->codeBase);
    }
}

// A program that exports another program's data symbol makes that program's
// load fail, not the process.
TEST_F(ScriptReach, ATakenDataSymbolFailsTheLoad)
{
    TestProgram squatter;
    squatter.code.emit(eOp_RET);
    squatter.text.dataSize = 16;
    squatter.text.addExport('D', 0, "__victim_data");
    std::string error;
    ASSERT_NE(nullptr, load("squatter", squatter.build("squatter"), &error)) << error;
    TestProgram victim;
    victim.code.emit(eOp_RET);
    victim.text.dataSize = 16;
    EXPECT_EQ(nullptr, load("victim", victim.build("victim"), &error));
    EXPECT_NE(std::string::npos, error.find("Symbol __victim_data already exported")) << error;
}

TEST_F(ScriptReach, BalancedTryBlocksLoadAndRun)
{
    TestProgram p;
    const int start = p.code.emit(eOp_TRY, vImm(0));
    p.code.emit(eOp_MOV, vStack(16), vImm(5));
    const int end = p.code.emit(eOp_ENDTRY, vImm(0));
    // A second way out of the same block closes it too.
    const int early = p.code.emit(eOp_ENDTRY, vImm(0));
    p.code.setBranchTarget(start, 20);
    p.code.setBranchTarget(end, 20);
    p.code.setBranchTarget(early, 20);
    p.code.emit(eOp_RET);
    int result;
    const std::string error = outcome(p, &result);
    // The second ENDTRY finds no open block at run time: a stack error, not the end of the process.
    EXPECT_EQ(eProcessTick_StackError, result) << error;
    EXPECT_EQ("Thread destructor stack mismatch on ENDTRY", error);
}

TEST_F(ScriptReach, TooManyTryBlocksAreAStackError)
{
    TestProgram p;
    const int start = p.code.emit(eOp_TRY, vImm(0));
    const int back = p.code.emit(eOp_BEQI, vImm(0), vZero(), vZero());
    const int end = p.code.emit(eOp_ENDTRY, vImm(0));
    p.code.setBranchTarget(start, 40);
    p.code.setBranchTarget(end, 40);
    p.code.setBranchTarget(back, start);
    p.code.emit(eOp_RET);
    int result;
    const std::string error = outcome(p, &result);
    EXPECT_EQ(eProcessTick_StackError, result) << error;
    EXPECT_EQ("Thread destructor stack full.", error);
}

}  // namespace
