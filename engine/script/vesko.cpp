// Script virtual machine: the instruction interpreter and the export table.
//
// The interpreter runs the decoded form of the code space (vesko_decode.h):
// each entry's handler resolves the operands decoded at link time and jumps
// to the next entry's handler; instructions with operands that need
// run-time checks have them resolved from the entry and checked as below.
// Instructions the decoded form cannot run take the plain path: decode the
// instruction from the code space, resolve its three operands to cell
// addresses (stack operands checked to lie within the thread's stack) and
// check each operand the instruction uses, as the opcode list says
// (vesko_opcodes.h): a valid pointer, memory that scripts may reach for
// absolute and indirect operands, and a word-aligned cell holding a string
// text that scripts may hold for string cells (vesko_memory.h). Only then does it execute the
// instruction on native memory. The plain path alone is kept as
// processCurrentThreadPlain. The export table is a sorted array searched by
// the case-insensitive hash of the key.
#include "engine/script/vesko_vm.h"

#include "engine/core/strutil.h"
#include "engine/core/textdb.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_decode.h"
#include "engine/script/vesko_memory.h"
#include "engine/script/vesko_opcodes.h"
#include "engine/script/vesko_program.h"

#include <climits>
#include <cstdio>
#include <cmath>
#include <cstring>

namespace {

// Operand work cells: immediates and the constant operands (modes 0 and 1)
// are copied here, so writing to a constant operand changes nothing else.
alignas(16) uint8_t workDest[12];
alignas(16) uint8_t workSrc1[12];
alignas(16) uint8_t workSrc2[12];

const char* const kOperandNames[3] = {"dest", "src1", "src2"};


// Modes whose operand is one of the work cells.
inline bool isWorkCellMode(int mode)
{
    return mode == eMode_Zero || mode == eMode_One || mode == eMode_Imm16 || mode == eMode_Imm32;
}

inline uint8_t* cellPtr(uint32_t address) { return static_cast<uint8_t*>(wordToPtr(address)); }

inline int32_t readInt(uint32_t address)
{
    int32_t v;
    std::memcpy(&v, cellPtr(address), 4);
    return v;
}
inline uint32_t readWord(uint32_t address)
{
    uint32_t v;
    std::memcpy(&v, cellPtr(address), 4);
    return v;
}
inline float readFloat(uint32_t address)
{
    float v;
    std::memcpy(&v, cellPtr(address), 4);
    return v;
}
inline void writeInt(uint32_t address, int32_t v) { std::memcpy(cellPtr(address), &v, 4); }
inline void writeWord(uint32_t address, uint32_t v) { std::memcpy(cellPtr(address), &v, 4); }
inline void writeFloat(uint32_t address, float v) { std::memcpy(cellPtr(address), &v, 4); }

struct SVec {
    float x, y, z;
};
inline SVec readVec(uint32_t address)
{
    SVec v;
    std::memcpy(&v, cellPtr(address), 12);
    return v;
}
inline void writeVec(uint32_t address, const SVec& v) { std::memcpy(cellPtr(address), &v, 12); }
inline bool vecEqual(const SVec& a, const SVec& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The string in a cell. A cell that was never constructed (zero) is given
// the empty text first, so string instructions never follow a null text.
inline String& stringAt(uint32_t address)
{
    if (readWord(address) == 0) writeWord(address, ptrToWord(String::fastEmptyString));
    return *reinterpret_cast<String*>(cellPtr(address));
}

inline bool boolOf(uint32_t address) { return (readWord(address) & 0xFF) != 0; }

// Floor, then conversion; values outside the int range saturate and NaN
// gives the most negative int, as the console's conversion does.
inline int32_t floatToInt(float f)
{
    const double fl = std::floor(static_cast<double>(f));
    if (!(fl >= -2147483648.0)) return INT_MIN;
    if (fl >= 2147483648.0) return INT_MAX;
    return static_cast<int32_t>(fl);
}

inline int32_t wrapInt(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

int32_t remainderInt(int32_t s1, int32_t s2)
{
    int64_t a = s1;
    const int64_t b = s2;
    if (a < 0) a = b - ((-a) - ((-a) / b) * b);
    return wrapInt(a - (a / b) * b);
}

// 0 when a stack operand's offset lies in the stack, else the stack error.
inline int checkStackOffset(int64_t offset, int which, String& error)
{
    if (offset >= 0 && offset < kVeskoStackSize) return 0;
    error.printf(offset < 0 ? "Stack underflow in %s operand" : "Stack overflow in %s operand", kOperandNames[which]);
    return eProcessTick_StackError;
}

// Resolves one operand; 0 or a negative result with the error text.
inline int resolveOperand(int mode, const uint16_t*& words, const VeskoThread& thread, uint8_t* work,
                          uint32_t& out, int which, String& error)
{
    int64_t offset;
    switch (mode) {
    case eMode_Zero:
        std::memset(work, 0, 12);
        out = ptrToWord(work);
        return 0;
    case eMode_One: {
        const int32_t one = 1;
        std::memcpy(work, &one, 4);
        std::memset(work + 4, 0, 8);
        out = ptrToWord(work);
        return 0;
    }
    case eMode_Imm16: {
        const int32_t v = static_cast<int16_t>(words[0]);
        ++words;
        std::memcpy(work, &v, 4);
        out = ptrToWord(work);
        return 0;
    }
    case eMode_Imm32: {
        const uint32_t v = (uint32_t(words[0]) << 16) | words[1];
        words += 2;
        std::memcpy(work, &v, 4);
        out = ptrToWord(work);
        return 0;
    }
    case eMode_Absolute:
        out = (uint32_t(words[0]) << 16) | words[1];
        words += 2;
        return 0;
    case eMode_Stack16:
        offset = int64_t(thread.sp) + static_cast<int16_t>(words[0]);
        ++words;
        break;
    case eMode_Stack32:
        offset = int64_t(thread.sp) + static_cast<int32_t>((uint32_t(words[0]) << 16) | words[1]);
        words += 2;
        break;
    default: {  // eMode_Indirect
        offset = int64_t(thread.sp) + static_cast<int16_t>(words[0]);
        const int32_t displacement = static_cast<int16_t>(words[1]);
        words += 2;
        if (const int result = checkStackOffset(offset, which, error)) return result;
        uint32_t pointer;
        std::memcpy(&pointer, thread.stack + offset, 4);
        out = pointer ? pointer + static_cast<uint32_t>(displacement) : 0;
        return 0;
    }
    }
    if (const int result = checkStackOffset(offset, which, error)) return result;
    out = ptrToWord(thread.stack + offset);
    return 0;
}

// Checks the operands an instruction uses; 0 or -2 with the error text.
// Absolute and indirect operands hold addresses taken from the program or
// from script cells: they must lie in memory that scripts may reach. Work
// cells and stack operands are the machine's own and already in range.
inline int checkOperands(int op, const int modes[3], const uint32_t addresses[3], String& error)
{
    const uint8_t* use = kVeskoOpcodes[op].use;
    for (int i = 0; i < 3; ++i) {
        if (use[i] == eUse_None) continue;
        const uint32_t a = addresses[i];
        bool valid = a >= kVeskoMinPointer;
        if (valid && use[i] != eUse_Address && (modes[i] == eMode_Absolute || modes[i] == eMode_Indirect))
            valid = isVeskoScriptMemory(a, veskoUseBytes(use[i]));
        if ((use[i] == eUse_Variable || (use[i] == eUse_String && i == 0)) && isWorkCellMode(modes[i]))
            valid = false;
        // String cells (and STRCTR's, which becomes one) are String objects.
        if ((use[i] == eUse_String || (op == eOp_STRCTR && i == 0)) && !isVeskoStringCell(a)) valid = false;
        if (!valid) {
            error.printf("Invalid pointer in %s operand", kOperandNames[i]);
            return eProcessTick_InvalidPointer;
        }
        if (use[i] == eUse_String) {
            const uint32_t text = readWord(a);
            if (text != 0 && !isVeskoScriptText(text)) {
                error.printf("Invalid string in %s operand", kOperandNames[i]);
                return eProcessTick_InvalidPointer;
            }
        }
    }
    return 0;
}

// A function cell's value: a code address of the machine or a native
// function exported to scripts.
inline bool isCallable(uint32_t function)
{
    return function <= kVeskoMaxCodeAddress ? function != 0 : isVeskoScriptNative(function);
}

int destructorStackFull(String& error)
{
    error = "Thread destructor stack full.";
    return eProcessTick_StackError;
}

// Calls an exported native with its frame at sp + frameOffset (a negative
// offset: no frame); 0, or the stack error or the native's exception code
// with the error text.
int callNative(VeskoThread& thread, uint32_t function, int32_t frameOffset, String& error)
{
    void* frame = nullptr;
    if (frameOffset >= 0) {
        if (int64_t(thread.sp) + frameOffset >= kVeskoStackLimit) {
            error = "Stack overflow calling native function";
            return eProcessTick_StackError;
        }
        frame = thread.stack + thread.sp + frameOffset;
        // Natives see the frame's String cells as String objects.
        if (!isVeskoStringCell(ptrToWord(frame))) {
            error = "Invalid pointer in src2 operand";
            return eProcessTick_InvalidPointer;
        }
    }
    ++VeskoVirtualMachine::nativeFunctionCallDepth;
    reinterpret_cast<VeskoNativeFunction>(wordToPtr(function))(frame);
    --VeskoVirtualMachine::nativeFunctionCallDepth;
    const int code = VeskoVirtualMachine::nativeFunctionExceptionCode;
    if (code != 0) {
        error = VeskoVirtualMachine::nativeFunctionExceptionMessage;
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage.empty();
    }
    return code;
}

// Enters a script function: the frame record (return address, caller's sp)
// at `record`, which becomes sp.
inline void enterFunction(VeskoThread& thread, int32_t record, int32_t returnTo)
{
    std::memcpy(thread.stack + record, &returnTo, 4);
    std::memcpy(thread.stack + record + 4, &thread.sp, 4);
    thread.sp = record;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interpreter

namespace {

// Float arithmetic with one rule for NaN operands, whichever operand order
// the compiler picks for an inlined copy: a NaN result is the first NaN
// operand, quietened (as the hardware gives for a + b with a first), or the
// result itself when neither operand is NaN.
float nanResult(float a, float b, float r)
{
    uint32_t bits;
    if (a != a) std::memcpy(&bits, &a, 4);
    else if (b != b) std::memcpy(&bits, &b, 4);
    else return r;
    bits |= 0x00400000u;
    float quiet;
    std::memcpy(&quiet, &bits, 4);
    return quiet;
}
inline float fadd(float a, float b)
{
    const float r = a + b;
    return r == r ? r : nanResult(a, b, r);
}
inline float fsub(float a, float b)
{
    const float r = a - b;
    return r == r ? r : nanResult(a, b, r);
}
inline float fmul(float a, float b)
{
    const float r = a * b;
    return r == r ? r : nanResult(a, b, r);
}
inline float fdiv(float a, float b)
{
    const float r = a / b;
    return r == r ? r : nanResult(a, b, r);
}

inline void addVec(uint32_t d, uint32_t s1, uint32_t s2)
{
    const SVec a = readVec(s1), b = readVec(s2);
    writeVec(d, {fadd(a.x, b.x), fadd(a.y, b.y), fadd(a.z, b.z)});
}
inline void subVec(uint32_t d, uint32_t s1, uint32_t s2)
{
    const SVec a = readVec(s1), b = readVec(s2);
    writeVec(d, {fsub(a.x, b.x), fsub(a.y, b.y), fsub(a.z, b.z)});
}
inline void mulVecFloat(uint32_t d, uint32_t s1, uint32_t s2)
{
    const SVec a = readVec(s1);
    const float f = readFloat(s2);
    writeVec(d, {fmul(a.x, f), fmul(a.y, f), fmul(a.z, f)});
}
inline void dotVec(uint32_t d, uint32_t s1, uint32_t s2)
{
    const SVec a = readVec(s1), b = readVec(s2);
    writeFloat(d, fadd(fadd(fmul(a.x, b.x), fmul(a.y, b.y)), fmul(a.z, b.z)));
}
// Divisions: false (nothing written) when the divisor is zero.
// INT_MIN / -1 wraps to INT_MIN (its remainder is 0).
inline bool divideInt(uint32_t d, uint32_t s1, uint32_t s2)
{
    const int32_t b = readInt(s2);
    if (b == 0) return false;
    writeInt(d, wrapInt(int64_t(readInt(s1)) / b));
    return true;
}
inline bool remainderOf(uint32_t d, uint32_t s1, uint32_t s2)
{
    const int32_t b = readInt(s2);
    if (b == 0) return false;
    writeInt(d, remainderInt(readInt(s1), b));
    return true;
}
inline bool divideFloat(uint32_t d, uint32_t s1, uint32_t s2)
{
    const float b = readFloat(s2);
    if (b == 0.0f) return false;
    writeFloat(d, fdiv(readFloat(s1), b));
    return true;
}
inline bool remainderFloat(uint32_t d, uint32_t s1, uint32_t s2)
{
    const float b = readFloat(s2);
    if (b == 0.0f) return false;
    const float a = readFloat(s1);
    const float q = std::floor(fdiv(a, b));
    writeFloat(d, fsub(a, fmul(b, q)));
    return true;
}
inline bool divideVec(uint32_t d, uint32_t s1, uint32_t s2)
{
    const float b = readFloat(s2);
    if (b == 0.0f) return false;
    const SVec a = readVec(s1);
    const float inv = fdiv(1.0f, b);
    writeVec(d, {fmul(a.x, inv), fmul(a.y, inv), fmul(a.z, inv)});
    return true;
}

}  // namespace

// Instructions that only compute on their cells d, s1 and s2: one statement
// each, run by both decoders.
#define VESKO_SIMPLE_OPS(X) \
    X(MOV, writeWord(d, readWord(s1))) \
    X(MOVV, std::memmove(cellPtr(d), cellPtr(s1), 12)) \
    X(FTOI, writeInt(d, floatToInt(readFloat(s1)))) \
    X(ITOF, writeFloat(d, static_cast<float>(readInt(s1)))) \
    X(LEA, writeWord(d, s1)) \
    X(ADDI, writeInt(d, wrapInt(int64_t(readInt(s1)) + readInt(s2)))) \
    X(ADDF, writeFloat(d, fadd(readFloat(s1), readFloat(s2)))) \
    X(ADDV, addVec(d, s1, s2)) \
    X(SUBI, writeInt(d, wrapInt(int64_t(readInt(s1)) - readInt(s2)))) \
    X(SUBF, writeFloat(d, fsub(readFloat(s1), readFloat(s2)))) \
    X(SUBV, subVec(d, s1, s2)) \
    X(MULI, writeInt(d, wrapInt(int64_t(readInt(s1)) * readInt(s2)))) \
    X(MULF, writeFloat(d, fmul(readFloat(s1), readFloat(s2)))) \
    X(MULVF, mulVecFloat(d, s1, s2)) \
    X(DOTV, dotVec(d, s1, s2)) \
    X(DIVI, if (!divideInt(d, s1, s2)) goto divideByZero) \
    X(DIVF, if (!divideFloat(d, s1, s2)) goto divideByZero) \
    X(DIVVF, if (!divideVec(d, s1, s2)) goto divideByZero) \
    X(MODI, if (!remainderOf(d, s1, s2)) goto divideByZero) \
    X(MODF, if (!remainderFloat(d, s1, s2)) goto divideByZero) \
    X(SLTI, writeInt(d, readInt(s1) < readInt(s2))) \
    X(SLTF, writeInt(d, readFloat(s1) < readFloat(s2))) \
    X(SLEI, writeInt(d, readInt(s1) <= readInt(s2))) \
    X(SLEF, writeInt(d, readFloat(s1) <= readFloat(s2))) \
    X(SEQI, writeInt(d, readInt(s1) == readInt(s2))) \
    X(SEQF, writeInt(d, readFloat(s1) == readFloat(s2))) \
    X(SEQV, writeInt(d, vecEqual(readVec(s1), readVec(s2)))) \
    X(SEQB, writeInt(d, boolOf(s1) == boolOf(s2))) \
    X(SNEI, writeInt(d, readInt(s1) != readInt(s2))) \
    X(SNEF, writeInt(d, readFloat(s1) != readFloat(s2))) \
    X(SNEV, writeInt(d, !vecEqual(readVec(s1), readVec(s2)))) \
    X(SNEB, writeInt(d, boolOf(s1) != boolOf(s2)))

// Branches: pc = ip + int d when the condition holds.
#define VESKO_BRANCH_OPS(X) \
    X(BLTI, readInt(s1) < readInt(s2)) \
    X(BLTF, readFloat(s1) < readFloat(s2)) \
    X(BLEI, readInt(s1) <= readInt(s2)) \
    X(BLEF, readFloat(s1) <= readFloat(s2)) \
    X(BEQI, readInt(s1) == readInt(s2)) \
    X(BEQF, readFloat(s1) == readFloat(s2)) \
    X(BEQV, vecEqual(readVec(s1), readVec(s2))) \
    X(BEQB, boolOf(s1) == boolOf(s2)) \
    X(BNEI, readInt(s1) != readInt(s2)) \
    X(BNEF, readFloat(s1) != readFloat(s2)) \
    X(BNEV, !vecEqual(readVec(s1), readVec(s2))) \
    X(BNEB, boolOf(s1) != boolOf(s2))

// One run of the current thread. The plain form (kDecoded false) decodes
// and checks every instruction from its code words. The decoded form runs
// the entries of gVeskoDecoded: an entry's handler resolves its operands
// from the entry, runs the instruction and jumps straight to the next
// entry's handler; entries with the legacy handler take the plain path for
// that one instruction. Both share the instructions' effects and errors.
// Called with a null error, the decoded form publishes its handlers.
template <bool kDecoded>
int VeskoVirtualMachine::runCurrentThread(String* errorOut)
{
    static const void* handlers[eVeskoHandler_Count];
    if (!errorOut) {
        for (const void*& handler : handlers) handler = &&legacyHandler;
        handlers[eVeskoHandler_Decode] = &&decodeHandler;
        handlers[eVeskoHandler_Checked] = &&checkedHandler;
#define VESKO_SET_HANDLER(name, statement) handlers[eOp_##name] = &&op_##name;
        VESKO_SIMPLE_OPS(VESKO_SET_HANDLER)
        VESKO_BRANCH_OPS(VESKO_SET_HANDLER)
#undef VESKO_SET_HANDLER
        handlers[eOp_RET] = &&op_RET;
        handlers[eOp_ENTER] = &&op_ENTER;
        handlers[eOp_CALL] = &&op_CALL;
        gVeskoHandlers = handlers;
        return 0;
    }
    String& error = *errorOut;
    if (currentThreadIndex < 0 || !threadList) return eProcessTick_Idle;
    VeskoThread* const thread = &threadList[currentThreadIndex];
    const int32_t handle = thread->handle;
    int budget = kVeskoMaxInstructionsPerRun;
    int ip = 0;
    int op = 0;
    int destMode = 0;
    int64_t next = 0;
    uint32_t d = 0, s1 = 0, s2 = 0;
    // Decoded form: the current entry, sp and the stack word of sp.
    const SVeskoDecoded* e = nullptr;
    int32_t sp = 0;
    uint32_t frame = 0;

top:
    // A native may have idled, killed or replaced this thread.
    if (thread->timeSlice <= 0.0f || thread->pc < 0 || thread->handle != handle) return eProcessTick_Idle;
    ip = thread->pc;
    if (ip >= kVeskoCodeWords) {
        error.printf("Invalid code address %08X", ip);
        return eProcessTick_InvalidPointer;
    }
    if constexpr (kDecoded) {
        sp = thread->sp;
        frame = ptrToWord(thread->stack) + static_cast<uint32_t>(sp);
        e = gVeskoDecoded + ip;
        goto* e->handler;
    }

plain:
    // The instruction at thread->pc (== ip), decoded and checked from its words.
    {
        const uint16_t first = code[ip];
        const int length = veskoInstructionLength(first);
        if (ip + length > kVeskoCodeWords) {
            error.printf("Invalid code address %08X", ip);
            return eProcessTick_InvalidPointer;
        }
        const uint16_t* words = code + ip + 1;
        destMode = veskoDestMode(first);
        int result = resolveOperand(destMode, words, *thread, workDest, d, 0, error);
        if (result < 0) return result;
        result = resolveOperand(veskoSrc1Mode(first), words, *thread, workSrc1, s1, 1, error);
        if (result < 0) return result;
        result = resolveOperand(veskoSrc2Mode(first), words, *thread, workSrc2, s2, 2, error);
        if (result < 0) return result;
        op = veskoOpcodeOf(first);
        if (!isVeskoOpcodeDefined(op)) {
            error.printf("Invalid opcode %d", op);
            return eProcessTick_InvalidOpcode;
        }
        const int modes[3] = {destMode, veskoSrc1Mode(first), veskoSrc2Mode(first)};
        const uint32_t addresses[3] = {d, s1, s2};
        result = checkOperands(op, modes, addresses, error);
        if (result < 0) return result;
        next = ip + length;
    }

execute:
    switch (op) {
#define VESKO_SIMPLE_CASE(name, statement) \
    case eOp_##name: statement; break;
        VESKO_SIMPLE_OPS(VESKO_SIMPLE_CASE)
#undef VESKO_SIMPLE_CASE
#define VESKO_BRANCH_CASE(name, condition) \
    case eOp_##name: if (condition) next = int64_t(ip) + readInt(d); break;
        VESKO_BRANCH_OPS(VESKO_BRANCH_CASE)
#undef VESKO_BRANCH_CASE
    case eOp_BEQS: if (stringAt(s1) == stringAt(s2)) next = int64_t(ip) + readInt(d); break;
    case eOp_BNES: if (!(stringAt(s1) == stringAt(s2))) next = int64_t(ip) + readInt(d); break;
    case eOp_SEQS: writeInt(d, stringAt(s1) == stringAt(s2)); break;
    case eOp_SNES: writeInt(d, !(stringAt(s1) == stringAt(s2))); break;
    case eOp_RET: {
        int32_t returnPc, callerSp;
        std::memcpy(&returnPc, thread->stack + thread->sp, 4);
        std::memcpy(&callerSp, thread->stack + thread->sp + 4, 4);
        if (returnPc < 0) {
            releaseThread(*thread);
            return eProcessTick_Completed;
        }
        // The record may have been overwritten: never leave the stack.
        if (callerSp < 0 || callerSp >= kVeskoStackLimit) {
            error.printf("Stack error returning to %08X", returnPc);
            return eProcessTick_StackError;
        }
        thread->sp = callerSp;
        next = returnPc;
        break;
    }
    case eOp_ENTER:
        if (int64_t(thread->sp) + readInt(d) >= kVeskoStackLimit) goto stackOverflow;
        break;

    case eOp_DTR:
    case eOp_STRDTR: {
        if (op == eOp_STRDTR) stringAt(d).empty();
        VeskoDestructorStackEntry entry;
        if (destMode == eMode_Absolute) {
            VeskoProgram* program = thread->program;
            if (!program) break;
            if (program->destructorCount <= 0 ||
                program->destructorStack[program->destructorCount - 1].address != d) {
                error.printf("Program %s destructor stack mismatch", program->name);
                return eProcessTick_StackError;
            }
            entry = program->destructorStack[--program->destructorCount];
        } else {
            if (thread->destructorCount <= 0 ||
                thread->destructorStack[thread->destructorCount - 1].address != d) {
                error = "Thread destructor stack mismatch";
                return eProcessTick_StackError;
            }
            entry = thread->destructorStack[--thread->destructorCount];
        }
        if (op == eOp_DTR && !destructVariable(entry, error)) return eProcessTick_StackError;
        break;
    }
    case eOp_TRY: {
        if (thread->destructorCount + 2 > kVeskoThreadDestructors) return destructorStackFull(error);
        const uint32_t handler = static_cast<uint32_t>(ip + readInt(d));
        thread->destructorStack[thread->destructorCount++] = {0xFFFFFFFFu, handler};
        thread->destructorStack[thread->destructorCount++] = {0xFFFFFFFEu, static_cast<uint32_t>(thread->sp)};
        break;
    }
    case eOp_ENDTRY: {
        const uint32_t handler = static_cast<uint32_t>(ip + readInt(d));
        const int n = thread->destructorCount;
        if (n < 2 || thread->destructorStack[n - 1].address != 0xFFFFFFFEu ||
            thread->destructorStack[n - 1].destructor != static_cast<uint32_t>(thread->sp) ||
            thread->destructorStack[n - 2].address != 0xFFFFFFFFu ||
            thread->destructorStack[n - 2].destructor != handler) {
            error = "Thread destructor stack mismatch on ENDTRY";
            return eProcessTick_StackError;
        }
        thread->destructorCount -= 2;
        break;
    }
    case eOp_MOVS: stringAt(d) = stringAt(s1); break;
    case eOp_ITOS: stringAt(d).printf("%d", readInt(s1)); break;
    case eOp_FTOS: stringAt(d).printf("%g", static_cast<double>(readFloat(s1))); break;
    case eOp_BTOS: stringAt(d) = boolOf(s1) ? "true" : "false"; break;
    case eOp_VTOS: {
        const SVec v = readVec(s1);
        stringAt(d).printf("{%g, %g, %g}", double(v.x), double(v.y), double(v.z));
        break;
    }
    case eOp_ADDS: {
        FastString joined = stringAt(s1) + stringAt(s2);
        stringAt(d) = joined;
        break;
    }
    case eOp_CALL: {
        const uint32_t function = readWord(d);
        if (function == 0) {
            error = "Call of NULL function";
            return eProcessTick_InvalidPointer;
        }
        if (function > kVeskoMaxCodeAddress) {
            if (!isVeskoScriptNative(function)) {
                error.printf("Call of invalid native function %08X", function);
                return eProcessTick_InvalidPointer;
            }
            if (const int result = callNative(*thread, function, readInt(s2), error)) return result;
            if (thread->handle != handle || !thread->inUse()) return eProcessTick_Idle;
            break;
        }
        const int64_t record = int64_t(thread->sp) + readInt(s1);
        if (record >= kVeskoStackLimit) {
            error = "Stack overflow calling VM function";
            return eProcessTick_StackError;
        }
        if (record < 0) {
            error = "Stack underflow calling VM function";
            return eProcessTick_StackError;
        }
        enterFunction(*thread, static_cast<int32_t>(record), static_cast<int32_t>(next));
        next = static_cast<int>(function);
        break;
    }
    case eOp_CTR:
    case eOp_STRCTR: {
        uint32_t destructor;
        if (op == eOp_STRCTR) {
            writeWord(d, ptrToWord(String::fastEmptyString));
            destructor = ptrToWord(reinterpret_cast<void*>(&VeskoProgram::stringDestructor));
        } else {
            destructor = readWord(s2);
            if (!isCallable(destructor)) {
                error.printf("Invalid destructor %08X for CTR", destructor);
                return eProcessTick_InvalidPointer;
            }
        }
        if (destMode == eMode_Absolute) {
            // Statically allocated: the program destroys it on release.
            VeskoProgram* program = thread->program;
            if (!program) break;
            if (program->destructorCount >= kVeskoProgramDestructors) {
                error.printf("Program %s destructor stack full.  Too many statically-allocated variables",
                             program->name);
                return eProcessTick_StackError;
            }
            program->destructorStack[program->destructorCount++] = {d, destructor};
            break;
        }
        const int32_t targetHandle = readInt(s1);
        VeskoThread* target = thread;
        if (targetHandle != 0) {
            const int slot = findThreadByHandle(targetHandle);
            if (slot < 0) {
                error.printf("Invalid thread handle %d for CTR", targetHandle);
                return eProcessTick_ThreadError;
            }
            target = &threadList[slot];
        }
        if (target->destructorCount >= kVeskoThreadDestructors) return destructorStackFull(error);
        target->destructorStack[target->destructorCount++] = {d, destructor};
        break;
    }
    case eOp_CAST: {
        const uint32_t entity = readWord(s1);
        const bool match = entity != 0 && gVeskoGameHooks.isOfTypeHash &&
                           gVeskoGameHooks.isOfTypeHash(wordToPtr(entity), readInt(s2));
        writeWord(d, match ? entity : 0);
        break;
    }
    case eOp_ALLOCTHREAD: {
        FastString reason;
        const int slot = createThread(readInt(s1), readInt(s2), thread->program, reason);
        if (slot < 0) {
            error.printf("ALLOCTHREAD failed.  %s", (const char*)reason);
            return eProcessTick_ThreadError;
        }
        writeInt(d, threadList[slot].handle);
        writeWord(d + 4, ptrToWord(threadList[slot].stack));
        break;
    }
    }

    if (next < 0 || next >= kVeskoCodeWords) {
        error.printf("Invalid code address %08X", static_cast<uint32_t>(next));
        return eProcessTick_InvalidPointer;
    }
    thread->pc = static_cast<int>(next);
    if (--budget < 0) goto infiniteLoop;
    goto top;

stackOverflow:
    if constexpr (kDecoded) thread->pc = static_cast<int>(e - gVeskoDecoded);
    error = "Stack overflow";
    return eProcessTick_StackError;
divideByZero:
    if constexpr (kDecoded) thread->pc = static_cast<int>(e - gVeskoDecoded);
    error = "Divide by zero";
    return eProcessTick_DivideByZero;
infiniteLoop:
    error = "Infinite loop.  (Missing idle() call?)";
    return eProcessTick_InfiniteLoop;

    // Handlers of the decoded form. An entry's handler runs with e at the
    // entry, sp and frame of the current thread; thread->pc is written only
    // where the run stops or calls out. Whatever the fast path cannot
    // resolve without checks (a stack operand outside the stack with this
    // sp, a bad return record, an unknown function) goes to the plain path,
    // which reports it.
decodeHandler:
    veskoDecodeAt(static_cast<int>(e - gVeskoDecoded));
    goto* e->handler;
legacyHandler:
    ip = static_cast<int>(e - gVeskoDecoded);
    thread->pc = ip;
    goto plain;
checkedHandler:
    // Operands from the entry, checked as the plain path checks them; a
    // failed check takes the plain path, which reports it.
    ip = static_cast<int>(e - gVeskoDecoded);
    thread->pc = ip;
    if (static_cast<uint32_t>(sp + e->stackLow) > e->stackRoom) goto plain;
    {
        uint32_t addresses[3];
        int modes[3];
        for (int i = 0; i < 3; ++i) {
            modes[i] = e->modes[i];
            addresses[i] = e->off[i] + (frame & e->sel[i]);
            if (modes[i] == eMode_Indirect) {
                const uint32_t pointer = readWord(addresses[i]);
                addresses[i] = pointer ? pointer + e->image[i] : 0;
            }
        }
        op = e->op;
        if (checkOperands(op, modes, addresses, error) < 0) goto plain;
        d = addresses[0];
        s1 = addresses[1];
        s2 = addresses[2];
        destMode = modes[0];
        next = ip + e->length;
    }
    goto execute;

// The operands of the current entry, after the one stack check.
#define VESKO_FAST_OPERANDS \
    if (static_cast<uint32_t>(sp + e->stackLow) > e->stackRoom) goto legacyHandler; \
    [[maybe_unused]] const uint32_t d = e->off[0] + (frame & e->sel[0]); \
    [[maybe_unused]] const uint32_t s1 = e->off[1] + (frame & e->sel[1]); \
    [[maybe_unused]] const uint32_t s2 = e->off[2] + (frame & e->sel[2]);
// Counts the instruction and jumps to the handler of entry `to`. Each jump
// carries its own (empty) marker so that the compiler keeps one indirect
// jump per handler instead of merging them into one, which predicts worse.
#define VESKO_FAST_JUMP(to) \
    if (--budget < 0) { \
        thread->pc = static_cast<int>((to) - gVeskoDecoded); \
        goto infiniteLoop; \
    } \
    e = (to); \
    __asm__ volatile("" : : "i"(__COUNTER__)); \
    goto* e->handler;
#define VESKO_FAST_SIMPLE(name, statement) \
op_##name: { \
    VESKO_FAST_OPERANDS \
    statement; \
    VESKO_FAST_JUMP(e + e->length) \
}
#define VESKO_FAST_BRANCH(name, condition) \
op_##name: { \
    VESKO_FAST_OPERANDS \
    if (condition) { VESKO_FAST_JUMP(e->target) } \
    VESKO_FAST_JUMP(e + e->length) \
}

    VESKO_SIMPLE_OPS(VESKO_FAST_SIMPLE)
    VESKO_BRANCH_OPS(VESKO_FAST_BRANCH)

op_ENTER: {
    VESKO_FAST_OPERANDS
    if (int64_t(sp) + readInt(d) >= kVeskoStackLimit) goto stackOverflow;
    VESKO_FAST_JUMP(e + e->length)
}

op_RET: {
    VESKO_FAST_OPERANDS
    {
        int32_t returnPc, callerSp;
        std::memcpy(&returnPc, thread->stack + sp, 4);
        std::memcpy(&callerSp, thread->stack + sp + 4, 4);
        if (returnPc < 0 || callerSp < 0 || callerSp >= kVeskoStackLimit || returnPc >= kVeskoCodeWords)
            goto legacyHandler;
        thread->sp = sp = callerSp;
        frame = ptrToWord(thread->stack) + static_cast<uint32_t>(sp);
        VESKO_FAST_JUMP(gVeskoDecoded + returnPc)
    }
}

op_CALL: {
    VESKO_FAST_OPERANDS
    {
        const uint32_t function = readWord(d);
        if (function - 1u < uint32_t(kVeskoCodeWords - 1)) {
            // A script function: the frame record at sp + s1.
            const int64_t record = int64_t(sp) + readInt(s1);
            if (record < 0 || record >= kVeskoStackLimit) goto legacyHandler;
            const int32_t returnTo = static_cast<int32_t>(e - gVeskoDecoded) + e->length;
            enterFunction(*thread, static_cast<int32_t>(record), returnTo);
            sp = thread->sp;
            frame = ptrToWord(thread->stack) + static_cast<uint32_t>(sp);
            VESKO_FAST_JUMP(gVeskoDecoded + function)
        }
        const bool native =
            function == e->native || (function > kVeskoMaxCodeAddress && isVeskoScriptNative(function));
        if (function == 0 || !native) goto legacyHandler;
        // Natives see the thread at this instruction.
        ip = static_cast<int>(e - gVeskoDecoded);
        thread->pc = ip;
        if (const int result = callNative(*thread, function, readInt(s2), error)) return result;
        if (thread->handle != handle || !thread->inUse()) return eProcessTick_Idle;
        next = ip + e->length;
        thread->pc = static_cast<int>(next);
        if (--budget < 0) goto infiniteLoop;
        goto top;
    }
}
#undef VESKO_FAST_SIMPLE
#undef VESKO_FAST_BRANCH
#undef VESKO_FAST_JUMP
#undef VESKO_FAST_OPERANDS
}

int VeskoVirtualMachine::processCurrentThread(String& error) { return runCurrentThread<true>(&error); }

int VeskoVirtualMachine::processCurrentThreadPlain(String& error) { return runCurrentThread<false>(&error); }

void VeskoVirtualMachine::publishDecodedHandlers() { runCurrentThread<true>(nullptr); }


// ---------------------------------------------------------------------------
// Export table

namespace {

// First position whose hash is not below `hash` (signed order).
int lowerBound(const VeskoExport* list, int count, int32_t hash)
{
    int low = 0, high = count;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (list[mid].hash < hash) low = mid + 1;
        else high = mid;
    }
    return low;
}

int32_t hashKey(const char* key) { return static_cast<int32_t>(computeStringHashIgnoreCase(key, 0)); }

}  // namespace

VeskoExport* VeskoVirtualMachine::addExport(int programIndex, VeskoExport::EKind kind, const char* key, int value,
                                            char* errorBuffer)
{
    if (!key) key = "";
    switch (kind) {
    case VeskoExport::eKind_Code:
        if (value < 1 || value > 0xFFFF) GTFO("Invalid VM code address 0x%X for symbol '%s'", value, key);
        break;
    case VeskoExport::eKind_Data:
        if (value & 3) GTFO("Invalid data address 0x%X for symbol '%s'", value, key);
        break;
    case VeskoExport::eKind_Member:
        if (value & 3) GTFO("Invalid member variable offset %d for symbol '%s'", value, key);
        break;
    case VeskoExport::eKind_Size:
        if (value < 0 || (value & 3)) GTFO("Invalid class size %d for symbol '%s'", value, key);
        break;
    default:
        break;
    }
    const int32_t hash = hashKey(key);
    const int position = lowerBound(exportList, exportCount, hash);
    char reason[kVeskoErrorBufferSize];
    reason[0] = 0;
    if (position < exportCount && exportList[position].hash == hash)
        std::__zel_snprintf(reason, sizeof(reason), "Symbol %s already exported", key);
    else if (exportCount >= kVeskoMaxExports)
        std::__zel_snprintf(reason, sizeof(reason), "Export table full.  Need to increase VESKO_MAX_EXPORTS.");
    if (reason[0]) {
        if (!errorBuffer) GTFO("VeskoVirtualMachine::addExport - %s", reason);
        std::__zel_snprintf(errorBuffer, kVeskoErrorBufferSize, "%s", reason);
        return nullptr;
    }
    std::memmove(exportList + position + 1, exportList + position, sizeof(VeskoExport) * (exportCount - position));
    ++exportCount;
    VeskoExport& entry = exportList[position];
    entry.kind = kind;
    entry.programIndex = programIndex;
    entry.hash = hash;
    entry.value = value;
    // What scripts may reach grows with the exports.
    if (kind == VeskoExport::eKind_Native) registerVeskoNative(static_cast<uint32_t>(value));
    else if (kind == VeskoExport::eKind_Data) registerVeskoObject(static_cast<uint32_t>(value), key, programIndex);
    return &entry;
}

VeskoExport* VeskoVirtualMachine::findExportByHash(int32_t hash)
{
    if (!exportList) return nullptr;
    const int position = lowerBound(exportList, exportCount, hash);
    return position < exportCount && exportList[position].hash == hash ? &exportList[position] : nullptr;
}

VeskoExport* VeskoVirtualMachine::findExport(const char* key)
{
    return key ? findExportByHash(hashKey(key)) : nullptr;
}

VeskoExport* VeskoVirtualMachine::getExportForCodeAddress(int codeAddress)
{
    const VeskoProgram* owner = nullptr;
    for (int i = 1; i < programCount && !owner; ++i) {
        const VeskoProgram* program = programList[i];
        if (program->codeBase >= 0 && codeAddress >= program->codeBase &&
            codeAddress < program->codeBase + program->codeSize)
            owner = program;
    }
    if (!owner) return nullptr;
    VeskoExport* best = nullptr;
    for (int i = 0; i < exportCount; ++i) {
        VeskoExport& entry = exportList[i];
        if (entry.kind != VeskoExport::eKind_Code || entry.programIndex != owner->index) continue;
        if (entry.value > 0 && entry.value <= codeAddress && (!best || entry.value > best->value)) best = &entry;
    }
    return best;
}

namespace {

// Drops the records owned by a program, keeping the order of the rest.
template <class T>
void removeOwnedBy(T* list, int& count, int programIndex)
{
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (list[i].programIndex != programIndex) list[kept++] = list[i];
    count = kept;
}

}  // namespace

void VeskoVirtualMachine::removeProgramExports(int programIndex)
{
    removeOwnedBy(exportList, exportCount, programIndex);
    removeVeskoObjects(programIndex);
}

void VeskoVirtualMachine::exportClass(const char* className, const char* baseClassName, int size)
{
    if (size <= 0) return;
    char key[kVeskoErrorBufferSize];
    std::__zel_snprintf(key, sizeof(key), "sizeof(%s)", className ? className : "");
    addExport(0, VeskoExport::eKind_Size, key, size, nullptr);
}

void VeskoVirtualMachine::exportEnumValue(const char* enumName, const char* valueName, int value)
{
    char key[kVeskoErrorBufferSize];
    std::__zel_snprintf(key, sizeof(key), "%s %s", enumName ? enumName : "", valueName ? valueName : "");
    addExport(0, VeskoExport::eKind_Enum, key, value, nullptr);
}

void VeskoVirtualMachine::exportMemberVariable(const char* className, const char* declaration, long offset)
{
    char type[kVeskoMaxLine + 1], member[kVeskoMaxLine + 1];
    if (!declaration || std::sscanf(declaration, "%511s %511s", type, member) != 2)
        GTFO("Invalid member variable declaration '%s'", declaration ? declaration : "");
    char key[kVeskoErrorBufferSize];
    std::__zel_snprintf(key, sizeof(key), "%s %s::%s", type, className ? className : "", member);
    addExport(0, VeskoExport::eKind_Member, key, static_cast<int>(offset), nullptr);
}

VeskoExport* VeskoVirtualMachine::exportGlobalVariable(const char* declaration, void* address, VeskoProgram* program,
                                                       char* errorBuffer)
{
    if (!declaration) declaration = "";
    const int programIndex = program ? program->index : 0;
    char reason[kVeskoErrorBufferSize];
    reason[0] = 0;
    VeskoExport* entry = addExport(programIndex, VeskoExport::eKind_Data, declaration,
                                   static_cast<int>(ptrToWord(address)), reason);
    if (entry && stristr(declaration, "persistent")) {
        // " persistent <type> <name>", the word in any case.
        const char* p = declaration;
        while (*p && (gCharTypeTable[(unsigned char)*p] & kCharSpace)) ++p;
        char type[64] = {}, name[64] = {};
        const bool parsed = __zel_strnicmp(p, "persistent", 10) == 0 &&
                            (gCharTypeTable[(unsigned char)p[10]] & kCharSpace) &&
                            std::sscanf(p + 10, "%63s %63s", type, name) == 2;
        if (!parsed) {
            std::__zel_snprintf(reason, sizeof(reason), "Error parsing persistent value declaration: '%s'", declaration);
        } else if (specialVariableCount >= kVeskoMaxSpecialVariables) {
            std::__zel_snprintf(reason, sizeof(reason),
                                "Too many Vesko special variables.  Increase VESKO_MAX_SPECIAL_VARIABLES");
        } else {
            int typeCode = -1;
            if (__zel_stricmp(type, "bool") == 0) typeCode = VeskoSpecialVariable::eType_Bool;
            else if (__zel_stricmp(type, "int") == 0) typeCode = VeskoSpecialVariable::eType_Int;
            else if (__zel_stricmp(type, "float") == 0) typeCode = VeskoSpecialVariable::eType_Float;
            if (typeCode < 0) {
                std::__zel_snprintf(reason, sizeof(reason),
                                    "Invalid data type '%s' in Vesko special variable declaration '%s'", type,
                                    declaration);
            } else {
                VeskoSpecialVariable& record = specialVariableList[specialVariableCount++];
                std::__zel_snprintf(record.name, sizeof(record.name), "%s", name);
                record.exportHash = entry->hash;
                record.programIndex = programIndex;
                record.type = typeCode;
                record.valid = true;
            }
        }
        if (reason[0]) entry = nullptr;  // the export itself stays
    }
    if (!entry) {
        if (!errorBuffer) GTFO("Error exporting global variable declaration '%s'.  %s", declaration, reason);
        std::__zel_snprintf(errorBuffer, kVeskoErrorBufferSize, "%s", reason);
    }
    return entry;
}

void VeskoVirtualMachine::removeProgramSpecialVariables(int programIndex)
{
    removeOwnedBy(specialVariableList, specialVariableCount, programIndex);
}

namespace {

inline bool isBlank(char c) { return (gCharTypeTable[(unsigned char)c] & kCharSpace) != 0; }

// Appends text to the key; false when it does not fit.
bool appendKey(char* key, int keySize, int& length, const char* text, int count)
{
    if (count < 0) count = static_cast<int>(std::strlen(text));
    if (length + count >= keySize) return false;
    std::memcpy(key + length, text, count);
    length += count;
    key[length] = 0;
    return true;
}

}  // namespace

bool VeskoVirtualMachine::buildNativeFunctionKey(const char* className, const char* declaration, char* key,
                                                 int keySize)
{
    if (!declaration || !key || keySize < 1) return false;
    key[0] = 0;
    int length = 0;
    const char* p = declaration;
    // Return type: a run of non-blank characters.
    while (*p && isBlank(*p)) ++p;
    const char* returnType = p;
    while (*p && !isBlank(*p)) ++p;
    const int returnLength = static_cast<int>(p - returnType);
    if (returnLength == 0) return false;
    while (*p && isBlank(*p)) ++p;
    // Name: everything up to "(", exactly as written.
    const char* name = p;
    while (*p && *p != '(') ++p;
    const int nameLength = static_cast<int>(p - name);
    if (nameLength == 0 || *p != '(') return false;
    ++p;
    if (!appendKey(key, keySize, length, returnType, returnLength) || !appendKey(key, keySize, length, " ", 1))
        return false;
    if (className) {
        if (!appendKey(key, keySize, length, className, -1) || !appendKey(key, keySize, length, "::", 2) ||
            !appendKey(key, keySize, length, name, nameLength) || !appendKey(key, keySize, length, "{@", 2) ||
            !appendKey(key, keySize, length, className, -1) || !appendKey(key, keySize, length, "}(", 2))
            return false;
    } else if (!appendKey(key, keySize, length, name, nameLength) || !appendKey(key, keySize, length, "(", 1)) {
        return false;
    }
    // The rest, trimmed.
    while (*p && isBlank(*p)) ++p;
    const char* end = p + std::strlen(p);
    while (end > p && isBlank(end[-1])) --end;
    if (p < end && *p == ')') {
        ++p;
    } else {
        for (;;) {
            while (p < end && isBlank(*p)) ++p;
            if (p >= end) return false;
            if (*p == '(') {
                // A function type: up to the matching parenthesis, blanks removed.
                int depth = 0;
                const char* q = p;
                for (; q < end; ++q) {
                    if (*q == '(') ++depth;
                    else if (*q == ')' && --depth == 0) break;
                }
                if (q >= end) return false;
                for (const char* c = p; c <= q; ++c)
                    if (!isBlank(*c) && !appendKey(key, keySize, length, c, 1)) return false;
                p = q + 1;
                if (p >= end) return false;
            } else {
                const char* type = p;
                while (p < end && !isBlank(*p)) ++p;
                if (!appendKey(key, keySize, length, type, static_cast<int>(p - type))) return false;
            }
            while (p < end && isBlank(*p)) ++p;
            // Parameter name, then an optional default value.
            const char* paramName = p;
            while (p < end && *p != ')' && *p != ',' && *p != '=') ++p;
            if (p == paramName) return false;
            if (p < end && *p == '=')
                while (p < end && *p != ')' && *p != ',') ++p;
            if (p >= end) return false;
            if (*p == ',') {
                if (!appendKey(key, keySize, length, ",", 1)) return false;
                ++p;
                continue;
            }
            ++p;  // ")"
            break;
        }
    }
    if (p < end && *p == ';') ++p;
    if (p != end) return false;
    return appendKey(key, keySize, length, ")", 1);
}

void VeskoVirtualMachine::exportNativeFunction(const char* className, const char* declaration, void (*proxy)(void*))
{
    char key[kVeskoErrorBufferSize];
    if (!buildNativeFunctionKey(className, declaration, key, sizeof(key)))
        GTFO("Invalid native function declaration '%s'", declaration ? declaration : "");
    addExport(0, VeskoExport::eKind_Native, key, static_cast<int>(ptrToWord(reinterpret_cast<void*>(proxy))), nullptr);
}

const CDialogDatabaseEntry* VeskoVirtualMachine::findDialogEntryByTag(const char* tag)
{
    for (int i = 1; i < programCount; ++i) {
        const CDialogDatabase* database = programList[i]->dialogDatabase;
        const CDialogDatabaseEntry* entry = database ? database->find(tag) : nullptr;
        if (entry) return entry;
    }
    return gVeskoGameHooks.findUIDatabaseEntry ? gVeskoGameHooks.findUIDatabaseEntry(tag) : nullptr;
}
