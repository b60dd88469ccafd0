// Seeded fuzzing of the interpreter: random instruction sequences with
// random operands (stack offsets near and past the stack's ends, data
// addresses, forged pointers, immediates) are linked, run by both
// decoders and each thread killed; nothing crashes or reads outside its
// blocks, and both decoders agree on the result and error of every program
// that makes no texts or threads (whose addresses differ between runs).
#include "tests/engine/script/script_test_util.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

class ScriptRunFuzz : public ScriptTest {
protected:
    // Absolute operands below 64 are data offsets, patched to the segment.
    static VeskoOperand randomOperand(std::mt19937& random)
    {
        static const int32_t kOffsets[] = {0, 4, 8, 12, 60, 64, 4084, 4092, 4095, 4096, -1, -4, 0x7FFF, -0x8000};
        static const int32_t kValues[] = {0, 1, -1, 2, 3, 7, 0x10000, 0x7FFFFFFF, INT32_MIN, 0x12345678};
        switch (random() % 8) {
        case 0: return vZero();
        case 1: return vOne();
        case 2: return vImm(kValues[random() % 10]);
        case 3: return vStack(static_cast<int32_t>(random() % 96));
        case 4: return vStack32(kOffsets[random() % 14]);
        case 5: return vAbs(random() % 4 ? 4 * (random() % 8) : kValues[random() % 10]);
        case 6: return vInd(static_cast<int16_t>(random() % 64), static_cast<int16_t>(random() % 16));
        default: return vImm32(kValues[random() % 10]);
        }
    }
};

TEST_F(ScriptRunFuzz, RandomProgramsNeverCrashAndBothDecodersAgree)
{
    std::mt19937 random(20261217);
    int ran = 0;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        TestProgram p;
        // Operands (instruction * 4 + operand) patched to the data segment.
        std::vector<int> absolutes;
        bool makesAddresses = false;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            if (random() % 8 == 0) {
                // A native with a frame anywhere near the stack's ends.
                static const char* const kNatives[] = {"int addInts(int,int)", "void record(int)", "void idle()",
                                                       "void killSelf()"};
                static const int kFrames[] = {-1, 0, 60, 4000, 4079, 4080, 4095, 0x7FFF};
                // The test's addInts and record need a frame.
                const int native = static_cast<int>(random() % 4);
                const int frame = kFrames[random() % 8];
                p.callNative(kNatives[native], native < 2 && frame < 0 ? 0 : frame);
                continue;
            }
            int op = static_cast<int>(random() % 66);
            if (op == eOp_TRY || op == eOp_ENDTRY) op = eOp_MOV;  // the loader pairs these
            VeskoOperand ops[3] = {randomOperand(random), randomOperand(random), randomOperand(random)};
            if (isVeskoBranch(op) || op == eOp_CALL) ops[0] = vImm(static_cast<int32_t>(random() % 3));
            // New texts land at addresses that differ from run to run, and
            // a program may read those addresses as numbers.
            if (op == eOp_MOVS || op == eOp_ITOS || op == eOp_FTOS || op == eOp_BTOS || op == eOp_VTOS ||
                op == eOp_ADDS || op == eOp_STRCTR || op == eOp_ALLOCTHREAD)
                makesAddresses = true;
            const int at = p.code.emit(op, ops[0], ops[1], ops[2]);
            for (int k = 0; k < 3; ++k)
                if (ops[k].mode == eMode_Absolute && ops[k].value >= 0 && ops[k].value < 64)
                    absolutes.push_back(at * 4 + k);
        }
        p.code.emit(eOp_RET);
        for (int a : absolutes) p.dataRef(a / 4, a % 4);
        std::string error;
        p.text.addExport('C', 0, "void main()");
        p.text.dataSize = 64;
        if (!load("test", p.build("test"), &error)) continue;
        ++ran;
        // Plain, then decoded, from the same start.
        int results[2];
        std::string errors[2];
        for (int pass = 0; pass < 2; ++pass) {
            FastString message;
            VeskoProgram* owner = VeskoVirtualMachine::getProgram(VeskoVirtualMachine::findProgramByName("test"));
            const int slot = VeskoVirtualMachine::createThread("void main()", 64, owner, message);
            ASSERT_GE(slot, 0);
            // Both runs start from the same stack, not only the same frame.
            VeskoThread* thread = VeskoVirtualMachine::getThread(slot);
            std::memset(thread->stack + 64 + 8, 0, sizeof(thread->stack) - 64 - 8);
            VeskoVirtualMachine::setCurrentThread(slot);
            VeskoVirtualMachine::getThread(slot)->timeSlice = 1.0f;
            std::memset(dataOf("test"), 0, 64);
            results[pass] = pass ? VeskoVirtualMachine::processCurrentThread(message)
                                 : VeskoVirtualMachine::processCurrentThreadPlain(message);
            errors[pass] = (const char*)message;
            VeskoVirtualMachine::setCurrentThread(-1);
            VeskoVirtualMachine::killAllThreads();
        }
        if (!makesAddresses) {
            EXPECT_EQ(results[0], results[1]);
            EXPECT_EQ(errors[0], errors[1]);
        }
        VeskoVirtualMachine::unloadProgramByName("test");
        if (HasFailure()) {
            std::string listing;
            for (const VeskoAssembler::SInstruction& instruction : p.code.instructions()) {
                listing += veskoHex(static_cast<uint32_t>(instruction.offset)) + ":";
                for (uint16_t word : instruction.words) listing += " " + veskoHex(word);
                listing += "\n";
            }
            ADD_FAILURE() << "round " << round << ":\n" << listing;
            break;
        }
    }
    EXPECT_GT(ran, 100);
}

}  // namespace
