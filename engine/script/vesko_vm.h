// VeskoVirtualMachine: the engine's script virtual machine.
//
// All state is static (there are no instances). The machine owns the shared
// code space (65,536 16-bit words; word 0 is never handed out, so code
// address 0 means "no function") and data space (16 KB), the table of at
// most 5 loaded programs (position 0 is "_native", owner of every native
// export; a parent always precedes its children), the table of 32
// cooperative script threads with 4096-byte stacks, and the export table of
// 4096 entries sorted by key hash through which programs and native code
// meet. Script threads are records, not OS threads: once per frame
// beginTick gives every thread a time slice and processTick runs each
// runnable thread in slot order until it idles, completes or fails.
//
// Invariants: a free thread slot has pc -1, handle 0 and no program; a
// thread in use has 0 <= sp < 0xFF0. Nested runs (natives that start and
// run other threads) save and restore the current thread and its slice.
// Main thread only. Inconsistent or full destructor stacks and conflicting
// native exports are fatal; script errors end the run with a negative
// EProcessTickResult and an error text.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/core/remote_heap.h"
#include "engine/script/vesko_defs.h"

class CDialogDatabaseEntry;
class VeskoProgram;

// One script thread.
struct VeskoThread {
    VeskoThread();
    // Back to the free state (the destructors are not run).
    void reset();
    bool inUse() const { return pc >= 0; }

    VeskoProgram* program;
    int32_t pc;
    int32_t sp;
    alignas(4) uint8_t stack[kVeskoStackSize];
    // A vector operand may start at the last stack byte; its tail lands here
    // instead of in the fields that follow.
    uint8_t stackSlack[12];
    float timeSlice;
    VeskoDestructorStackEntry destructorStack[kVeskoThreadDestructors];
    int32_t destructorCount;
    int32_t handle;
    int32_t startAddress;
};

// One line of a thread's call stack.
struct VeskoCallStackEntry {
    char text[256];
};

// Services of the game object that the machine uses. The game base installs
// them; a null service falls back as noted.
struct SVeskoGameHooks {
    // Receives the report of a script error during a tick (null: dropped).
    void (*reportScriptException)(String& report);
    // The game's current frame time in seconds (null: prevDeltaT).
    float (*getFrameTime)();
    // The game's own dialog lookup after the programs' (null: none found).
    const CDialogDatabaseEntry* (*findUIDatabaseEntry)(const char* tag);
    // The entity model's class test used by CAST (null: nothing matches).
    bool (*isOfTypeHash)(void* entity, int32_t classHash);
};
extern SVeskoGameHooks gVeskoGameHooks;

template <class T> class Array;

class VeskoVirtualMachine {
public:
    // Lifecycle.
    static void init();
    static void kill();
    static bool isInitialized() { return code != nullptr; }

    // Programs.
    // The one rule for a program's name: the base name of its file below
    // "world" (kVeskoNameSize characters), whatever folder it lies in.
    // Creating, finding and unloading by name all apply it.
    static void getProgramName(const char* path, char* name);
    static VeskoProgram* createProgram(const char* name, const char* parentName, String& error);
    // Table position of the program with that name, or -1.
    static int findProgramByName(const char* name);
    // The program with that index (VeskoProgram::index, as exports carry
    // it), or null. Not a table position.
    static VeskoProgram* findProgramByIndex(int index);
    static void unloadProgramByIndex(int position);
    static bool unloadProgramByName(const char* name);
    static void unloadAllUserPrograms();
    static int getProgramCount() { return programCount; }
    // The program at a table position, or null.
    static VeskoProgram* getProgram(int position);

    // Threads (slot indices, except where handles are named).
    static int createThread(int codeAddress, int frameBytes, VeskoProgram* program, String& error);
    static int createThread(const char* functionKey, int frameBytes, VeskoProgram* program, String& error);
    static void killThread(int slot);
    static int findThreadByHandle(int handle);
    static void killAllThreads();
    static VeskoThread* getThread(int slot);
    static int getCurrentThreadIndex() { return currentThreadIndex; }
    // The current thread's remaining slice (0 when no thread is current).
    static float* getTimeSlice() { return reinterpret_cast<float*>(wordToPtr(gTimeSlice)); }
    // Makes a slot current (-1: none) and points gTimeSlice at its slice.
    static void setCurrentThread(int slot);
    // Call-stack lines of a thread, innermost first.
    static void getCallStack(int slot, Array<VeskoCallStackEntry>& lines);
    static void dumpCallStack(int slot);

    // Scheduling and direct runs.
    static void beginTick(float seconds);
    static int processTick(String& error);
    static int processThreadSynchronously(int slot, String& error);
    static int processCurrentThread(String& error);
    // The same run decoding and checking every instruction from its code
    // words (the decoded form's reference).
    static int processCurrentThreadPlain(String& error);
    // Runs one destructor entry; false with the error text when the
    // destructor is not callable or its thread fails.
    static bool destructVariable(const VeskoDestructorStackEntry& entry, String& error);
    // As destructVariable; a failure is reported as a warning (releases
    // go on with the next entry).
    static void destructVariableOrWarn(const VeskoDestructorStackEntry& entry);
    static void nativeFunctionException(const char* message, EProcessTickResult code);
    static float getFrameTime();
    // The slice of a run that native code starts at once: the frame time, or
    // the smallest positive slice when the frame time is not above 0.
    static float getSynchronousTimeSlice();

    // Exports. An error buffer, where one is taken, holds
    // kVeskoErrorBufferSize characters; a null one makes failures fatal.
    // A returned entry pointer is valid until the next export is added.
    static VeskoExport* addExport(int programIndex, VeskoExport::EKind kind, const char* key, int value,
                                  char* errorBuffer);
    static VeskoExport* findExport(const char* key);
    static VeskoExport* findExportByHash(int32_t hash);
    static VeskoExport* getExportForCodeAddress(int codeAddress);
    static void removeProgramExports(int programIndex);
    static void exportClass(const char* className, const char* baseClassName, int size);
    static void forwardDeclareClass(const char* className) {}
    static void exportEnum(const char* enumName) {}
    static void exportEnumValue(const char* enumName, const char* valueName, int value);
    static void exportMemberVariable(const char* className, const char* declaration, long offset);
    static VeskoExport* exportGlobalVariable(const char* declaration, void* address, VeskoProgram* program,
                                             char* errorBuffer);
    static void exportNativeFunction(const char* className, const char* declaration, void (*proxy)(void*));
    // Builds the export key of a native declaration; false when malformed.
    static bool buildNativeFunctionKey(const char* className, const char* declaration, char* key, int keySize);
    static const CDialogDatabaseEntry* findDialogEntryByTag(const char* tag);
    static void removeProgramSpecialVariables(int programIndex);
    static void initNativeProgram();

    static int getExportCount() { return exportCount; }
    static const VeskoExport& getExportAt(int i) { return exportList[i]; }
    static int getSpecialVariableCount() { return specialVariableCount; }
    static const VeskoSpecialVariable& getSpecialVariable(int i) { return specialVariableList[i]; }

    // Machine state (public for the loader, the natives and tests).
    static uint16_t* code;
    static uint8_t* data;
    static CRemoteHeap vmCodeHeap;
    static CRemoteHeap vmDataHeap;
    static VeskoExport* exportList;
    static int exportCount;
    static VeskoSpecialVariable specialVariableList[kVeskoMaxSpecialVariables];
    static int specialVariableCount;
    static VeskoProgram* programList[kVeskoMaxPrograms];
    static int programCount;
    static VeskoThread* threadList;
    static int currentThreadIndex;
    // Word address of the current thread's timeSlice (or of zeroTimeSlice);
    // exported to scripts as "@float gTimeSlice".
    static uint32_t gTimeSlice;
    static float zeroTimeSlice;
    static int nativeFunctionCallDepth;
    static int nativeFunctionExceptionCode;
    static FastString nativeFunctionExceptionMessage;
    static int nextHandle;

private:
    template <bool kDecoded> static int runCurrentThread(String* error);
    static void publishDecodedHandlers();
    static void releaseThread(VeskoThread& thread);
    static void deleteProgramAt(int position);
    // A slot whose thread may stand aside for a script destructor when
    // the table is full, or -1 (a slot is free, or none may).
    static int slotToBorrowForDestructor(uint32_t address);
    static bool runScriptDestructor(int slot, const VeskoDestructorStackEntry& entry, FastString& reason,
                                    String& error);
};
