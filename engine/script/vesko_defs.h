// Shared records and limits of the script virtual machine.
//
// The machine's cells are 32-bit words: a cell that holds a native address
// holds it as a low address (ptrToWord/wordToPtr), a cell that holds a
// function holds a code word address (1..0x10000) or, above 0x10000, the
// address of a native proxy. These records are plain data; the machine owns
// every instance (thread and program destructor stacks, the export table).
#pragma once

#include <cstdint>

// Limits of the machine. The tables are fixed: no allocation during a tick.
const int kVeskoMaxPrograms = 5;            // loaded programs, "_native" included
const int kVeskoMaxThreads = 32;            // thread table slots
const int kVeskoStackSize = 4096;           // bytes of one thread's stack
const int kVeskoStackLimit = 0xFF0;         // frames and native frames must start below this
const int kVeskoThreadDestructors = 64;     // destructor entries of a thread
const int kVeskoProgramDestructors = 256;   // destructor entries of a program
const int kVeskoCodeWords = 0x10000;        // 16-bit words of the code space
const int kVeskoDataBytes = 0x4000;         // bytes of the data space
const int kVeskoMaxExports = 4096;          // VESKO_MAX_EXPORTS: 0x10000 bytes of exports
const int kVeskoMaxSpecialVariables = 100;  // VESKO_MAX_SPECIAL_VARIABLES
const int kVeskoMaxInstructionsPerRun = 10000;
const int kVeskoMaxLine = 511;              // characters of a program file line or key
const int kVeskoNameSize = 256;             // program name buffers
const int kVeskoErrorBufferSize = 1024;     // error buffers handed to addExport and friends
const uint32_t kVeskoMinPointer = 0x10000;  // operand addresses below this are invalid
const uint32_t kVeskoMaxCodeAddress = 0x10000; // function cells above this are natives

// The name of program 0, which owns every native export.
#define kNativeProgramName "_native"

// Result of running script threads. Negative values are errors.
enum EProcessTickResult {
    eProcessTick_Completed = 1,
    eProcessTick_Idle = 0,
    eProcessTick_InvalidPointer = -2,
    eProcessTick_InfiniteLoop = -3,
    eProcessTick_DivideByZero = -4,
    eProcessTick_StackError = -5,
    eProcessTick_InvalidOpcode = -7,
    eProcessTick_ThreadError = -8,
    eProcessTick_NativeException = -10,
};

// One destructor to run (or, with an address of -16..-1, a marker of an
// exception block that carries no variable).
struct VeskoDestructorStackEntry {
    uint32_t address;     // native address of the variable, or a marker
    uint32_t destructor;  // code address (<= 0x10000) or native function
};

inline bool isVeskoMarkerAddress(uint32_t address)
{
    const int32_t a = static_cast<int32_t>(address);
    return a >= -16 && a <= -1;
}

// One entry of the export table. The key itself is not kept: keys are
// known by their case-insensitive hash.
struct VeskoExport {
    enum EKind {
        eKind_Code = 'C',      // script function: code word address 1..0xFFFF
        eKind_Data = 'D',      // global variable: native address, multiple of 4
        eKind_Member = 'M',    // member offset, multiple of 4
        eKind_Size = 'S',      // class size, >= 0 and a multiple of 4
        eKind_Enum = 'I',      // enumeration value
        eKind_Native = 'N',    // native proxy address
    };

    int32_t kind;
    int32_t programIndex;
    int32_t hash;
    int32_t value;
};

// A persistent ("special") variable declared through a global export.
// Export entries move when the sorted table grows, so the record names its
// export by hash and owner instead of holding a pointer into the table.
struct VeskoSpecialVariable {
    enum EType { eType_Bool = 0, eType_Int = 1, eType_Float = 2 };
    char name[64];
    int32_t exportHash;
    int32_t programIndex;
    int32_t type;
    bool valid;
};

// A native proxy: one pointer to its argument frame (result cell first).
typedef void (*VeskoNativeFunction)(void* frame);
