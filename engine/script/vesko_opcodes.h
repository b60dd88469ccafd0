// Instruction encoding of the script virtual machine.
//
// An instruction is a first word (bits 0-6 opcode, 7-9 dest mode, 10-12
// src1 mode, 13-15 src2 mode) followed by the operand words of dest, src1
// and src2 in that order: 0 words for modes 0 and 1, 1 for modes 2 and 3,
// 2 (high word first) for modes 4 to 7. Shared by the interpreter, the
// program loader (which checks instruction lengths) and the tools that
// write programs.
#pragma once

#include <cstdint>

// Operand use: how an instruction touches each operand's address. The
// interpreter checks every used operand before executing the instruction
// (a valid pointer, and for a memory access memory that scripts may reach),
// so an instruction never touches an address it was not checked for. A
// string written and a variable given a destructor must be memory: the
// operand work cells of immediates and constants are reused by the next
// instruction, so a text or destructor left there would be lost.
enum EVeskoOperandUse {
    eUse_None = 0,  // not touched
    eUse_Address,   // only the address is taken (LEA's source)
    eUse_Cell,      // 4 bytes read or written
    eUse_Pair,      // 8 bytes written (ALLOCTHREAD's handle and stack address)
    eUse_Vector,    // 12 bytes
    eUse_String,    // a String cell: 4 bytes holding a text address
    eUse_Variable,  // 4 bytes that outlive the instruction (a destructor is
                    // registered for them): memory, never a work cell
};

// Bytes an operand use touches (none for an address only).
inline int veskoUseBytes(int use)
{
    static const uint8_t kBytes[] = {0, 0, 4, 8, 12, 4, 4};
    static_assert(sizeof(kBytes) == eUse_Variable + 1, "one row per use");
    return kBytes[use];
}

// The instruction set, one row per opcode in opcode order: mnemonic,
// opcode, use of dest, src1 and src2. Opcode 2 has no meaning. CALL reads
// src1 (script frame) or src2 (native frame), CTR src1 only for a stack
// variable; both are checked whichever is read.
#define VESKO_OPCODE_LIST(X) \
    X(RET,          0, None,    None,    None) \
    X(ENTER,        1, Cell,    None,    None) \
    X(UNDEFINED_2,  2, None,    None,    None) \
    X(DTR,          3, Cell,    None,    None) \
    X(STRDTR,       4, String,  None,    None) \
    X(TRY,          5, Cell,    None,    None) \
    X(MOV,          6, Cell,    Cell,    None) \
    X(MOVV,         7, Vector,  Vector,  None) \
    X(MOVS,         8, String,  String,  None) \
    X(FTOI,         9, Cell,    Cell,    None) \
    X(ITOF,        10, Cell,    Cell,    None) \
    X(ITOS,        11, String,  Cell,    None) \
    X(FTOS,        12, String,  Cell,    None) \
    X(BTOS,        13, String,  Cell,    None) \
    X(VTOS,        14, String,  Vector,  None) \
    X(LEA,         15, Cell,    Address, None) \
    X(ENDTRY,      16, Cell,    None,    None) \
    X(ADDI,        17, Cell,    Cell,    Cell) \
    X(ADDF,        18, Cell,    Cell,    Cell) \
    X(ADDV,        19, Vector,  Vector,  Vector) \
    X(ADDS,        20, String,  String,  String) \
    X(SUBI,        21, Cell,    Cell,    Cell) \
    X(SUBF,        22, Cell,    Cell,    Cell) \
    X(SUBV,        23, Vector,  Vector,  Vector) \
    X(MULI,        24, Cell,    Cell,    Cell) \
    X(MULF,        25, Cell,    Cell,    Cell) \
    X(MULVF,       26, Vector,  Vector,  Cell) \
    X(DOTV,        27, Cell,    Vector,  Vector) \
    X(DIVI,        28, Cell,    Cell,    Cell) \
    X(DIVF,        29, Cell,    Cell,    Cell) \
    X(DIVVF,       30, Vector,  Vector,  Cell) \
    X(MODI,        31, Cell,    Cell,    Cell) \
    X(MODF,        32, Cell,    Cell,    Cell) \
    X(BLTI,        33, Cell,    Cell,    Cell) \
    X(BLTF,        34, Cell,    Cell,    Cell) \
    X(BLEI,        35, Cell,    Cell,    Cell) \
    X(BLEF,        36, Cell,    Cell,    Cell) \
    X(BEQI,        37, Cell,    Cell,    Cell) \
    X(BEQF,        38, Cell,    Cell,    Cell) \
    X(BEQV,        39, Cell,    Vector,  Vector) \
    X(BEQS,        40, Cell,    String,  String) \
    X(BEQB,        41, Cell,    Cell,    Cell) \
    X(BNEI,        42, Cell,    Cell,    Cell) \
    X(BNEF,        43, Cell,    Cell,    Cell) \
    X(BNEV,        44, Cell,    Vector,  Vector) \
    X(BNES,        45, Cell,    String,  String) \
    X(BNEB,        46, Cell,    Cell,    Cell) \
    X(SLTI,        47, Cell,    Cell,    Cell) \
    X(SLTF,        48, Cell,    Cell,    Cell) \
    X(SLEI,        49, Cell,    Cell,    Cell) \
    X(SLEF,        50, Cell,    Cell,    Cell) \
    X(SEQI,        51, Cell,    Cell,    Cell) \
    X(SEQF,        52, Cell,    Cell,    Cell) \
    X(SEQV,        53, Cell,    Vector,  Vector) \
    X(SEQS,        54, Cell,    String,  String) \
    X(SEQB,        55, Cell,    Cell,    Cell) \
    X(SNEI,        56, Cell,    Cell,    Cell) \
    X(SNEF,        57, Cell,    Cell,    Cell) \
    X(SNEV,        58, Cell,    Vector,  Vector) \
    X(SNES,        59, Cell,    String,  String) \
    X(SNEB,        60, Cell,    Cell,    Cell) \
    X(CALL,        61, Cell,    Cell,    Cell) \
    X(CTR,         62, Variable, Cell,    Cell) \
    X(STRCTR,      63, Variable, Cell,    None) \
    X(CAST,        64, Cell,    Cell,    Cell) \
    X(ALLOCTHREAD, 65, Pair,    Cell,    Cell)

enum EVeskoOpcode {
#define VESKO_OPCODE_ENUM(name, value, dest, src1, src2) eOp_##name = value,
    VESKO_OPCODE_LIST(VESKO_OPCODE_ENUM)
#undef VESKO_OPCODE_ENUM
    eOp_Count
};

struct SVeskoOpcodeInfo {
    const char* mnemonic;
    uint8_t use[3];  // EVeskoOperandUse of dest, src1, src2
};

constexpr SVeskoOpcodeInfo kVeskoOpcodes[eOp_Count] = {
#define VESKO_OPCODE_INFO(name, value, dest, src1, src2) {#name, {eUse_##dest, eUse_##src1, eUse_##src2}},
    VESKO_OPCODE_LIST(VESKO_OPCODE_INFO)
#undef VESKO_OPCODE_INFO
};

// Every row sits at the position of its opcode.
constexpr bool veskoOpcodeListInOrder()
{
    int position = 0;
#define VESKO_OPCODE_ORDER(name, value, dest, src1, src2) \
    if (value != position++) return false;
    VESKO_OPCODE_LIST(VESKO_OPCODE_ORDER)
#undef VESKO_OPCODE_ORDER
    return position == eOp_Count;
}
static_assert(veskoOpcodeListInOrder(), "the opcode list is in opcode order without gaps");

inline bool isVeskoOpcodeDefined(int op) { return op >= 0 && op < eOp_Count && op != eOp_UNDEFINED_2; }

// Branch instructions: dest holds the offset from the instruction.
inline bool isVeskoBranch(int op) { return op >= eOp_BLTI && op <= eOp_BNEB; }

// Operand modes.
enum EVeskoOperandMode {
    eMode_Zero = 0,        // constant cell of 12 zero bytes
    eMode_One = 1,         // constant cell holding the integer 1
    eMode_Imm16 = 2,       // immediate, one signed word
    eMode_Stack16 = 3,     // sp + signed word
    eMode_Imm32 = 4,       // immediate, 32 bits
    eMode_Absolute = 5,    // native address
    eMode_Stack32 = 6,     // sp + 32-bit offset
    eMode_Indirect = 7,    // pointer at sp + signed word, plus signed word
    eMode_Count = 8
};

// Operand words of each mode.
inline int veskoModeWords(int mode)
{
    static const int kWords[8] = {0, 0, 1, 1, 2, 2, 2, 2};
    return kWords[mode & 7];
}

inline int veskoOpcodeOf(uint16_t word) { return word & 0x7F; }
inline int veskoDestMode(uint16_t word) { return (word >> 7) & 7; }
inline int veskoSrc1Mode(uint16_t word) { return (word >> 10) & 7; }
inline int veskoSrc2Mode(uint16_t word) { return (word >> 13) & 7; }

// Words of the instruction that starts with `word`, the first word included.
inline int veskoInstructionLength(uint16_t word)
{
    return 1 + veskoModeWords(veskoDestMode(word)) + veskoModeWords(veskoSrc1Mode(word)) +
           veskoModeWords(veskoSrc2Mode(word));
}

inline uint16_t veskoFirstWord(int opcode, int destMode, int src1Mode, int src2Mode)
{
    return static_cast<uint16_t>((opcode & 0x7F) | ((destMode & 7) << 7) | ((src1Mode & 7) << 10) |
                                 ((src2Mode & 7) << 13));
}
