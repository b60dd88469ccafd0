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

enum EVeskoOpcode {
    eOp_RET = 0,
    eOp_ENTER = 1,
    // 2 has no meaning
    eOp_DTR = 3,
    eOp_STRDTR = 4,
    eOp_TRY = 5,
    eOp_MOV = 6,
    eOp_MOVV = 7,
    eOp_MOVS = 8,
    eOp_FTOI = 9,
    eOp_ITOF = 10,
    eOp_ITOS = 11,
    eOp_FTOS = 12,
    eOp_BTOS = 13,
    eOp_VTOS = 14,
    eOp_LEA = 15,
    eOp_ENDTRY = 16,
    eOp_ADDI = 17,
    eOp_ADDF = 18,
    eOp_ADDV = 19,
    eOp_ADDS = 20,
    eOp_SUBI = 21,
    eOp_SUBF = 22,
    eOp_SUBV = 23,
    eOp_MULI = 24,
    eOp_MULF = 25,
    eOp_MULVF = 26,
    eOp_DOTV = 27,
    eOp_DIVI = 28,
    eOp_DIVF = 29,
    eOp_DIVVF = 30,
    eOp_MODI = 31,
    eOp_MODF = 32,
    eOp_BLTI = 33,
    eOp_BLTF = 34,
    eOp_BLEI = 35,
    eOp_BLEF = 36,
    eOp_BEQI = 37,
    eOp_BEQF = 38,
    eOp_BEQV = 39,
    eOp_BEQS = 40,
    eOp_BEQB = 41,
    eOp_BNEI = 42,
    eOp_BNEF = 43,
    eOp_BNEV = 44,
    eOp_BNES = 45,
    eOp_BNEB = 46,
    eOp_SLTI = 47,
    eOp_SLTF = 48,
    eOp_SLEI = 49,
    eOp_SLEF = 50,
    eOp_SEQI = 51,
    eOp_SEQF = 52,
    eOp_SEQV = 53,
    eOp_SEQS = 54,
    eOp_SEQB = 55,
    eOp_SNEI = 56,
    eOp_SNEF = 57,
    eOp_SNEV = 58,
    eOp_SNES = 59,
    eOp_SNEB = 60,
    eOp_CALL = 61,
    eOp_CTR = 62,
    eOp_STRCTR = 63,
    eOp_CAST = 64,
    eOp_ALLOCTHREAD = 65,
    eOp_Count = 66
};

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
