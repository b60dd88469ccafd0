// Verification of a linked program before it runs.
//
// A program file is outside data. The loader has already bounded every
// offset it read; this pass walks the linked code instruction by
// instruction and refuses a program whose instructions or fixed control
// flow leave it: every instruction (as linked: a fixup may have changed
// its first word) must end inside the program's code, a branch with an
// immediate offset must land on an instruction of the program, a call
// through an immediate must reach a function of a loaded program or a
// native exported to scripts, a code export must name an instruction, and
// try blocks must be balanced (TRY and ENDTRY take immediate handler
// offsets, and each ENDTRY closes a TRY before it with the same handler;
// each TRY is closed at least once). What depends on values only known at
// run time is checked by the interpreter.
#include "engine/script/vesko_memory.h"
#include "engine/script/vesko_opcodes.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"

#include <cstring>
#include <new>

namespace {

// The dest operand's value when it is an immediate (modes 2 and 4).
bool immediateDest(const uint16_t* instruction, int32_t& value)
{
    switch (veskoDestMode(instruction[0])) {
    case eMode_Imm16: value = static_cast<int16_t>(instruction[1]); return true;
    case eMode_Imm32:
        value = static_cast<int32_t>((uint32_t(instruction[1]) << 16) | instruction[2]);
        return true;
    default: return false;
    }
}

// True when a code address lies in the code of a loaded program.
bool isProgramCode(uint32_t address)
{
    for (int i = 1; i < VeskoVirtualMachine::getProgramCount(); ++i) {
        const VeskoProgram* program = VeskoVirtualMachine::getProgram(i);
        if (program->codeBase >= 0 && address >= uint32_t(program->codeBase) &&
            address < uint32_t(program->codeBase) + uint32_t(program->codeSize))
            return true;
    }
    return false;
}

struct STry {
    int32_t at;       // offset of the TRY
    int64_t handler;  // its handler address, relative to the program
    bool closed;
};

}  // namespace

bool VeskoProgram::verifyCode(String& message) const
{
    if (codeSize <= 0) return true;
    const uint16_t* code = VeskoVirtualMachine::code + codeBase;
    uint8_t* starts = new (std::nothrow) uint8_t[codeSize]();
    STry* tries = new (std::nothrow) STry[codeSize];
    if (!starts || !tries) {
        delete[] starts;
        delete[] tries;
        message = "Out of memory verifying code\n";
        return false;
    }
    int tryCount = 0;
    bool ok = true;
    // Pass 1: instruction starts, calls and try blocks.
    for (int at = 0; ok && at < codeSize; at += veskoInstructionLength(code[at])) {
        // A fixup may have changed an instruction's first word, and with it
        // its length: its operand words must still lie in the program.
        if (at + veskoInstructionLength(code[at]) > codeSize) {
            message.printf("Instruction at %08X runs past the end of the code\n", at);
            ok = false;
            break;
        }
        starts[at] = 1;
        const int op = veskoOpcodeOf(code[at]);
        int32_t value;
        const bool immediate = immediateDest(code + at, value);
        if (op == eOp_CALL && immediate && value != 0) {
            const uint32_t function = static_cast<uint32_t>(value);
            if (function <= kVeskoMaxCodeAddress ? !isProgramCode(function) : !isVeskoScriptNative(function)) {
                message.printf("CALL at %08X reaches no function (%08X)\n", at, function);
                ok = false;
            }
        } else if (op == eOp_TRY || op == eOp_ENDTRY) {
            if (!immediate) {
                message.printf("%s at %08X has no fixed handler\n", kVeskoOpcodes[op].mnemonic, at);
                ok = false;
            } else if (op == eOp_TRY) {
                tries[tryCount++] = {at, int64_t(at) + value, false};
            } else {
                bool matched = false;
                for (int t = 0; t < tryCount; ++t) {
                    if (tries[t].handler == int64_t(at) + value) {
                        tries[t].closed = true;
                        matched = true;
                    }
                }
                if (!matched) {
                    message.printf("ENDTRY at %08X closes no TRY\n", at);
                    ok = false;
                }
            }
        }
    }
    for (int t = 0; ok && t < tryCount; ++t) {
        if (!tries[t].closed) {
            message.printf("TRY at %08X is never closed\n", tries[t].at);
            ok = false;
        }
    }
    // Pass 2: branch targets on instruction starts.
    for (int at = 0; ok && at < codeSize; at += veskoInstructionLength(code[at])) {
        int32_t offset;
        if (!isVeskoBranch(veskoOpcodeOf(code[at])) || !immediateDest(code + at, offset)) continue;
        const int64_t target = int64_t(at) + offset;
        if (target < 0 || target >= codeSize || !starts[target]) {
            message.printf("Branch at %08X leaves the program's code\n", at);
            ok = false;
        }
    }
    // Code exports of this program name instructions.
    for (int i = 0; ok && i < VeskoVirtualMachine::getExportCount(); ++i) {
        const VeskoExport& entry = VeskoVirtualMachine::getExportAt(i);
        if (entry.kind != VeskoExport::eKind_Code || entry.programIndex != index) continue;
        const int64_t at = int64_t(entry.value) - codeBase;
        if (at < 0 || at >= codeSize || !starts[at]) {
            message.printf("Code export at %08X is not an instruction\n", entry.value);
            ok = false;
        }
    }
    delete[] starts;
    delete[] tries;
    return ok;
}
