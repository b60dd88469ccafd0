// The decoded form of the code space that the interpreter runs directly.
//
// Every code word address has one entry: the instruction that starts at
// that word, decoded once (operands resolved, branch targets and constants
// fixed) with the address of the interpreter's handler for it (direct
// threading). Instructions whose operands are safe to resolve without
// run-time checks get a handler of their own: stack operands (one combined
// range check against sp per run), constants, and absolute operands that
// lie wholly in the data area. Instructions with indirect operands or other
// absolute addresses, and those without a handler of their own, take the
// "checked" handler: operands resolved from the entry, checked as the plain
// decoder checks them, then the shared instruction code. What neither can
// run (a constant whose work cell's address matters, a bad encoding) keeps
// the "legacy" handler, which decodes and checks that one instruction from
// its words exactly as the plain decoder does. Any check that fails sends
// the instruction to the legacy handler, which reports it; so every result
// code, limit and error stays the same.
//
// Entries are decoded when a program is linked and, for words never
// decoded (an address inside an instruction, free code), on first use.
// Whoever changes code words calls veskoForgetCode; the entries that read
// those words decode again on their next use. Main thread only.
#pragma once

#include "engine/script/vesko_defs.h"

#include <cstdint>

// Handlers that are not opcodes. Opcode handlers use the opcode's number.
enum EVeskoHandler {
    eVeskoHandler_Decode = 66,  // not decoded yet
    eVeskoHandler_Legacy = 67,  // decode and check from the words at run time
    eVeskoHandler_Checked = 68, // resolve from the entry, check at run time
    eVeskoHandler_Count = 69
};

struct SVeskoDecoded {
    const void* handler;
    // Next entry when a branch is taken (branches with a fixed offset).
    const SVeskoDecoded* target;
    // Operand address: off + (frame & sel), frame = the stack word of sp.
    uint32_t off[3];
    uint32_t sel[3];
    // Every stack operand lies in the stack when
    // uint32_t(sp + stackLow) <= stackRoom.
    int32_t stackLow;
    uint32_t stackRoom;
    // Values of immediate operands (read as 4-byte cells); the displacement
    // of an indirect operand.
    uint32_t image[3];
    // A native function a constant CALL reaches, known exported (or 0).
    uint32_t native;
    uint8_t length;
    uint8_t op;
    uint8_t modes[3];
};

extern SVeskoDecoded gVeskoDecoded[kVeskoCodeWords];

// Handler addresses in EVeskoHandler / opcode order; set by the
// interpreter before the first decode. Opcodes without a handler of their
// own hold the legacy handler.
extern const void* const* gVeskoHandlers;

// Sets every entry to "not decoded" (machine start); false when the table
// lies above 4 GB.
bool veskoResetDecoded();
// Decodes the entry at ip.
void veskoDecodeAt(int ip);
// Code words [first, first + count) changed: the entries that read them
// decode again before they run.
void veskoForgetCode(int first, int count);
// Decodes the instructions of a linked program's code, start to end.
void veskoDecodeProgram(int codeBase, int codeSize);
