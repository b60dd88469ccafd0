// Decoding of the code space into the interpreter's host form; see
// vesko_decode.h.
#include "engine/script/vesko_decode.h"

#include "engine/platform/ptrword.h"
#include "engine/script/vesko_memory.h"
#include "engine/script/vesko_opcodes.h"
#include "engine/script/vesko_vm.h"

#include <algorithm>

SVeskoDecoded gVeskoDecoded[kVeskoCodeWords];
const void* const* gVeskoHandlers = nullptr;

namespace {

// Constant cells of modes 0 and 1, read only; writes to a constant dest go
// to the scratch cell, which nothing reads.
alignas(16) const uint32_t kZeroCell[3] = {0, 0, 0};
alignas(16) const uint32_t kOneCell[3] = {1, 0, 0};
alignas(16) uint32_t gScratchCell[3];

// Stack offsets beyond this never fit whatever sp is (0 <= sp < 4096);
// keeping them small keeps sp + offset inside int32.
const int32_t kStackOffsetBound = 2 * kVeskoStackSize;

// Opcodes whose dest is read (branch offset, frame size, function, handler
// offset) rather than written.
bool readsDest(int op)
{
    return isVeskoBranch(op) || op == eOp_ENTER || op == eOp_CALL || op == eOp_TRY || op == eOp_ENDTRY;
}

// Opcodes that keep or compare their dest's address: a constant dest must
// be the work cell the plain decoder uses.
bool keepsDestAddress(int op)
{
    return op == eOp_DTR || op == eOp_STRDTR || op == eOp_CTR || op == eOp_STRCTR || op == eOp_ALLOCTHREAD;
}

void setLegacy(SVeskoDecoded& entry) { entry.handler = gVeskoHandlers[eVeskoHandler_Legacy]; }

}  // namespace

bool veskoResetDecoded()
{
    // Operand addresses are 32-bit words.
    if (!isLowAddressRange(gVeskoDecoded, sizeof(gVeskoDecoded)) || !isLowAddressRange(kZeroCell, 12) ||
        !isLowAddressRange(gScratchCell, 12))
        return false;
    for (SVeskoDecoded& entry : gVeskoDecoded) entry.handler = gVeskoHandlers[eVeskoHandler_Decode];
    return true;
}

void veskoDecodeAt(int ip)
{
    SVeskoDecoded& entry = gVeskoDecoded[ip];
    const uint16_t* code = VeskoVirtualMachine::code;
    const uint16_t first = code[ip];
    const int length = veskoInstructionLength(first);
    entry.length = static_cast<uint8_t>(length);
    entry.target = nullptr;
    entry.native = 0;
    setLegacy(entry);
    // The instruction and the one after it lie in the code space.
    if (ip + length >= kVeskoCodeWords) return;
    const int op = veskoOpcodeOf(first);
    if (!isVeskoOpcodeDefined(op)) return;
    // A handler of its own, or the checked one.
    bool fast = gVeskoHandlers[op] != gVeskoHandlers[eVeskoHandler_Legacy];

    const int modes[3] = {veskoDestMode(first), veskoSrc1Mode(first), veskoSrc2Mode(first)};
    entry.op = static_cast<uint8_t>(op);
    const uint16_t* words = code + ip + 1;
    bool anyStack = false;
    int32_t low = 0, high = 0;  // stack offsets
    for (int i = 0; i < 3; ++i) {
        const int use = kVeskoOpcodes[op].use[i];
        const bool constantWrite = i == 0 && !readsDest(op);
        uint32_t value = 0;
        if (veskoModeWords(modes[i]) == 1) value = static_cast<uint32_t>(static_cast<int16_t>(words[0]));
        else if (veskoModeWords(modes[i]) == 2) value = (uint32_t(words[0]) << 16) | words[1];
        words += veskoModeWords(modes[i]);
        entry.modes[i] = static_cast<uint8_t>(modes[i]);
        entry.sel[i] = 0;
        entry.image[i] = value;
        switch (modes[i]) {
        case eMode_Zero:
        case eMode_One:
            // An address taken must be the work cell's: left to the legacy form.
            if (use == eUse_Address || use == eUse_Pair || use == eUse_String) return;
            if (i == 0 && keepsDestAddress(op)) return;
            entry.off[i] = ptrToWord(constantWrite ? gScratchCell : modes[i] == eMode_Zero ? kZeroCell : kOneCell);
            break;
        case eMode_Imm16:
        case eMode_Imm32:
            // Read as 4-byte cells only (a vector read sees the work cell).
            if (use != eUse_None && use != eUse_Cell) return;
            if (i == 0 && keepsDestAddress(op)) return;
            entry.off[i] = ptrToWord(constantWrite ? gScratchCell : &entry.image[i]);
            break;
        case eMode_Indirect:
            // The pointer cell's stack offset, then the displacement.
            value = static_cast<uint32_t>(static_cast<int16_t>(value >> 16));
            entry.image[i] = static_cast<uint32_t>(static_cast<int16_t>(words[-1]));
            fast = false;
            [[fallthrough]];
        case eMode_Stack16:
        case eMode_Stack32: {
            const int32_t offset = static_cast<int32_t>(value);
            if (offset < -kStackOffsetBound || offset > kStackOffsetBound) return;
            low = anyStack ? std::min(low, offset) : offset;
            high = anyStack ? std::max(high, offset) : offset;
            anyStack = true;
            entry.off[i] = value;
            entry.sel[i] = 0xFFFFFFFFu;
            break;
        }
        default: {  // eMode_Absolute
            // Checked at run time unless it lies wholly in the data area.
            const uint32_t data = ptrToWord(VeskoVirtualMachine::data);
            if (use != eUse_None && use != eUse_Address &&
                (value < data || uint64_t(value) + veskoUseBytes(use) > uint64_t(data) + kVeskoDataBytes))
                fast = false;
            if (use == eUse_Address && value < kVeskoMinPointer) fast = false;
            entry.off[i] = value;
            break;
        }
        }
    }
    if (!anyStack) {
        entry.stackLow = 0;
        entry.stackRoom = 0xFFFFFFFFu;
    } else if (high - low >= kVeskoStackSize) {
        return;  // never fits
    } else {
        entry.stackLow = low;
        entry.stackRoom = static_cast<uint32_t>(kVeskoStackSize - 1 - (high - low));
    }
    entry.handler = gVeskoHandlers[eVeskoHandler_Checked];
    if (!fast) return;
    if (isVeskoBranch(op)) {
        // A fixed offset to a word of the code space.
        if (modes[0] != eMode_Imm16 && modes[0] != eMode_Imm32) return;
        const int64_t target = int64_t(ip) + static_cast<int32_t>(entry.image[0]);
        if (target < 0 || target >= kVeskoCodeWords) return;
        entry.target = &gVeskoDecoded[target];
    } else if (op == eOp_CALL && (modes[0] == eMode_Imm16 || modes[0] == eMode_Imm32) &&
               entry.image[0] > kVeskoMaxCodeAddress && isVeskoScriptNative(entry.image[0])) {
        // Exported natives stay exported while the machine runs.
        entry.native = entry.image[0];
    }
    entry.handler = gVeskoHandlers[op];
}

void veskoForgetCode(int first, int count)
{
    if (!gVeskoHandlers || count <= 0) return;
    // An instruction is at most 7 words: those starting 6 words earlier read these.
    const int from = std::max(0, first - 6);
    const int to = std::min(kVeskoCodeWords, first + count);
    for (int ip = from; ip < to; ++ip) gVeskoDecoded[ip].handler = gVeskoHandlers[eVeskoHandler_Decode];
}

void veskoDecodeProgram(int codeBase, int codeSize)
{
    if (!gVeskoHandlers) return;
    for (int at = codeBase; at >= 0 && at < codeBase + codeSize && at < kVeskoCodeWords;
         at += veskoInstructionLength(VeskoVirtualMachine::code[at]))
        veskoDecodeAt(at);
}
