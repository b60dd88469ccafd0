// What a script may reach: the memory its addresses may touch and the
// native functions it may call.
//
// A compiled program is outside data, so every address the interpreter
// takes from it (absolute and indirect operands, string cells, function
// cells, destructors) is checked here before use. Scripts may touch:
//  - the machine's data area (globals and string constants of programs);
//  - the stacks of the script threads and their time slices;
//  - the two general heaps (engine objects handed to scripts live there);
//  - objects exported to scripts as global variables (registered by the
//    export table, each with the size of its declared type).
// Scripts may call only native functions exported to them (and the string
// destructor the machine registers itself). The machine's own records
// (threads, programs, code and exports) live outside the heaps, so no
// script write can redirect the machine.
//
// Each check is a few range compares or one binary search; main thread only.
#pragma once

#include <cstdint>

// True when the bytes [address, address + bytes) are memory scripts may touch.
bool isVeskoScriptMemory(uint32_t address, uint32_t bytes);
// True when a String object may sit at address (strings are word-aligned
// objects; a forged cell address may be anywhere).
bool isVeskoStringCell(uint32_t address);
// True when a String cell's text address is one a script may hold: an
// empty text or the start of a live fast or dynamic text.
bool isVeskoScriptText(uint32_t text);
// True when address is a native function scripts may call.
bool isVeskoScriptNative(uint32_t address);

// Registration, called by the export table.
void registerVeskoNative(uint32_t address);
// An object exported by a global declaration ("Type name", "@Type name",
// "persistent Type name"): its size follows from the type, a class's from
// its "sizeof(Type)" export once that exists.
void registerVeskoObject(uint32_t address, const char* declaration, int programIndex);
void removeVeskoObjects(int programIndex);
// Forgets every native and object but the string destructor (machine start).
void resetVeskoReach();
