// Script virtual machine: lifecycle, program table, thread table and the
// per-frame scheduler. The interpreter and the export table are in
// vesko.cpp, program loading in vesko_program.cpp.
#include "engine/script/vesko_vm.h"

#include <cfloat>
#include <cstdio>

#include "engine/core/qmarray.h"
#include "engine/core/remote_heap.h"
#include "engine/core/strutil.h"
#include "engine/core/textdb.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream_sinks.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_decode.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_memory.h"
#include "engine/script/vesko_program.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

SVeskoGameHooks gVeskoGameHooks = {nullptr, nullptr, nullptr, nullptr};

uint16_t* VeskoVirtualMachine::code = nullptr;
uint8_t* VeskoVirtualMachine::data = nullptr;
CRemoteHeap VeskoVirtualMachine::vmCodeHeap;
CRemoteHeap VeskoVirtualMachine::vmDataHeap;
VeskoExport* VeskoVirtualMachine::exportList = nullptr;
int VeskoVirtualMachine::exportCount = 0;
VeskoSpecialVariable VeskoVirtualMachine::specialVariableList[kVeskoMaxSpecialVariables];
int VeskoVirtualMachine::specialVariableCount = 0;
VeskoProgram* VeskoVirtualMachine::programList[kVeskoMaxPrograms];
int VeskoVirtualMachine::programCount = 0;
VeskoThread* VeskoVirtualMachine::threadList = nullptr;
int VeskoVirtualMachine::currentThreadIndex = -1;
float VeskoVirtualMachine::zeroTimeSlice = 0.0f;
uint32_t VeskoVirtualMachine::gTimeSlice = 0;
int VeskoVirtualMachine::nativeFunctionCallDepth = 0;
int VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
FastString VeskoVirtualMachine::nativeFunctionExceptionMessage;
int VeskoVirtualMachine::nextHandle = 0;

namespace {

// The machine's own records live in static storage, outside the heaps that
// scripts reach (vesko_memory.h), so no script write can change a thread's
// registers, a program's code range or a destructor of the machine.
uint16_t gCodeStorage[kVeskoCodeWords];
alignas(16) uint8_t gDataStorage[kVeskoDataBytes];
VeskoExport gExportStorage[kVeskoMaxExports];
VeskoThread gThreadStorage[kVeskoMaxThreads];
alignas(VeskoProgram) unsigned char gProgramStorage[kVeskoMaxPrograms][sizeof(VeskoProgram)];
bool gProgramSlotUsed[kVeskoMaxPrograms];

// Script destructors being run, one inside another. A destructor whose own
// variables have script destructors nests a run for each; with slots
// borrowed from a full table nothing else bounds that nesting, so it stops
// at as many runs as the table has threads.
int gScriptDestructorDepth = 0;

VeskoProgram* newProgram()
{
    for (int i = 0; i < kVeskoMaxPrograms; ++i) {
        if (!gProgramSlotUsed[i]) {
            gProgramSlotUsed[i] = true;
            return new (gProgramStorage[i]) VeskoProgram;
        }
    }
    return nullptr;
}

// Programs loaded from files live in the storage above; the native program
// (initNativeProgram) comes from the heap and goes back to it. Kept out of
// line: inlined where the program may be a storage one, the compiler takes
// the heap delete for a delete of the storage.
__attribute__((noinline)) void deleteProgram(VeskoProgram* program)
{
    for (int i = 0; i < kVeskoMaxPrograms; ++i) {
        if (program == reinterpret_cast<VeskoProgram*>(gProgramStorage[i])) {
            program->~VeskoProgram();  // the dialog database goes with it
            gProgramSlotUsed[i] = false;
            return;
        }
    }
    delete program;
}

}  // namespace

VeskoThread::VeskoThread() { reset(); }

void VeskoThread::reset()
{
    program = nullptr;
    pc = -1;
    sp = 0;
    timeSlice = 0.0f;
    destructorCount = 0;
    handle = 0;
    startAddress = -1;
}

// ---------------------------------------------------------------------------
// Lifecycle

void VeskoVirtualMachine::init()
{
    if (code) kill();
    exportList = gExportStorage;
    code = gCodeStorage;
    data = gDataStorage;
    threadList = gThreadStorage;
    for (int i = 0; i < kVeskoMaxThreads; ++i) {
        threadList[i].reset();
        std::memset(threadList[i].stack, 0, sizeof(threadList[i].stack));
    }
    resetVeskoReach();
    registerVeskoObject(ptrToWord(&zeroTimeSlice), "float zeroTimeSlice", 0);
    // Cells hold these addresses in 32 bits.
    if (!isLowAddressRange(data, kVeskoDataBytes) ||
        !isLowAddressRange(threadList, sizeof(VeskoThread) * kVeskoMaxThreads))
        GTFO("VeskoVirtualMachine::init - script memory lies above 4 GB");
    std::memset(code, 0, sizeof(uint16_t) * kVeskoCodeWords);
    if (!gVeskoHandlers) publishDecodedHandlers();
    if (!veskoResetDecoded()) GTFO("VeskoVirtualMachine::init - decoded code lies above 4 GB");
    std::memset(data, 0, kVeskoDataBytes);
    exportCount = 0;
    specialVariableCount = 0;
    programCount = 0;
    for (int i = 0; i < kVeskoMaxPrograms; ++i) programList[i] = nullptr;
    nativeFunctionCallDepth = 0;
    nativeFunctionExceptionCode = 0;
    nativeFunctionExceptionMessage.empty();
    setCurrentThread(-1);
    vmCodeHeap.init(1, 0xFFFF, 1, 10);
    vmDataHeap.init(4, kVeskoDataBytes - 4, 4, 10);
    initNativeProgram();
}

void VeskoVirtualMachine::kill()
{
    if (!code) return;
    while (programCount > 0) unloadProgramByIndex(programCount - 1);
    killAllThreads();
    exportList = nullptr;
    code = nullptr;
    data = nullptr;
    threadList = nullptr;
    exportCount = 0;
    specialVariableCount = 0;
    vmCodeHeap.kill();
    vmDataHeap.kill();
    setCurrentThread(-1);
    nativeFunctionExceptionMessage.empty();
}

// ---------------------------------------------------------------------------
// Programs

VeskoProgram* VeskoVirtualMachine::getProgram(int position)
{
    return position >= 0 && position < programCount ? programList[position] : nullptr;
}

void VeskoVirtualMachine::getProgramName(const char* path, char* name)
{
    // The base name of the file below "world": "songs\stage",
    // "world\songs\stage.vesko" and "stage" all name the program "stage".
    char baseName[kMaxPathLength];
    splitFilename(path ? path : "", nullptr, nullptr, baseName, nullptr);
    std::__zel_snprintf(name, kVeskoNameSize, "%s", baseName);
}

int VeskoVirtualMachine::findProgramByName(const char* name)
{
    if (!name) return -1;
    char programName[kVeskoNameSize];
    getProgramName(name, programName);
    for (int i = 0; i < programCount; ++i)
        if (__zel_stricmp(programList[i]->name, programName) == 0) return i;
    return -1;
}

VeskoProgram* VeskoVirtualMachine::findProgramByIndex(int index)
{
    for (int i = 0; i < programCount; ++i)
        if (programList[i]->index == index) return programList[i];
    return nullptr;
}

VeskoProgram* VeskoVirtualMachine::createProgram(const char* name, const char* parentName, String& error)
{
    if (!name || !name[0]) {
        error = "Program must have a name";
        return nullptr;
    }
    char baseName[kVeskoNameSize];
    getProgramName(name, baseName);
    if (!baseName[0]) {
        error = "Program must have a name";
        return nullptr;
    }
    if (findProgramByName(baseName) >= 0) {
        error = "Program already loaded";
        return nullptr;
    }
    if (!parentName || !parentName[0]) parentName = kNativeProgramName;
    if (programCount > 0 && findProgramByName(parentName) < 0) {
        error.printf("Parent program '%s' not loaded", parentName);
        return nullptr;
    }
    if (programCount >= kVeskoMaxPrograms) {
        error.printf("Max number of programs (%d) reached", kVeskoMaxPrograms);
        return nullptr;
    }
    VeskoProgram* program = newProgram();
    if (!program || !program->dialogDatabase) {
        if (program) deleteProgram(program);
        error = "Out of memory";
        return nullptr;
    }
    program->freeMemory();
    copyPath(program->name, baseName);
    // A program keeps its index for life; when an earlier program was
    // unloaded the count may name a live program, so take a free one then.
    int index = programCount;
    for (bool taken = true; taken;) {
        taken = false;
        for (int i = 0; i < programCount; ++i)
            if (programList[i]->index == index) taken = true;
        if (taken) index = (index + 1) % 0x10000;
    }
    program->index = index;
    programList[programCount++] = program;
    copyPath(program->parentName, parentName);
    return program;
}

void VeskoVirtualMachine::deleteProgramAt(int position)
{
    VeskoProgram* program = programList[position];
    program->freeMemory();
    deleteProgram(program);
    for (int i = position; i + 1 < programCount; ++i) programList[i] = programList[i + 1];
    programList[--programCount] = nullptr;
}

void VeskoVirtualMachine::unloadProgramByIndex(int position)
{
    if (position < 0 || position >= programCount) return;
    const char* parent = programList[position]->name;
    for (int q = position + 1; q < programCount;) {
        if (__zel_stricmp(programList[q]->parentName, parent) == 0) {
            unloadProgramByIndex(q);  // its children first, then itself
            continue;                 // the next program moved into q
        }
        ++q;
    }
    deleteProgramAt(position);
}

bool VeskoVirtualMachine::unloadProgramByName(const char* name)
{
    int position = findProgramByName(name);
    if (position < 0) return false;
    unloadProgramByIndex(position);
    return true;
}

void VeskoVirtualMachine::unloadAllUserPrograms()
{
    while (programCount > 1) unloadProgramByIndex(programCount - 1);
}

// ---------------------------------------------------------------------------
// Threads

VeskoThread* VeskoVirtualMachine::getThread(int slot)
{
    return threadList && slot >= 0 && slot < kVeskoMaxThreads ? &threadList[slot] : nullptr;
}

void VeskoVirtualMachine::setCurrentThread(int slot)
{
    currentThreadIndex = slot;
    if (slot >= 0) {
        gTimeSlice = ptrToWord(&threadList[slot].timeSlice);
    } else {
        zeroTimeSlice = 0.0f;
        gTimeSlice = ptrToWord(&zeroTimeSlice);
    }
}

int VeskoVirtualMachine::createThread(int codeAddress, int frameBytes, VeskoProgram* program, String& error)
{
    // The frame record must fit in the stack behind the argument frame.
    if (frameBytes < 0 || frameBytes > kVeskoStackSize - 8 || (frameBytes & 3) != 0) {
        error.printf("Invalid argument frame size %d", frameBytes);
        return -1;
    }
    // A negative pc marks a free slot: such a thread would never run, yet
    // its handle would name the slot.
    if (codeAddress < 0) {
        error.printf("Invalid code address %08X", static_cast<uint32_t>(codeAddress));
        return -1;
    }
    int slot = -1;
    for (int i = 0; i < kVeskoMaxThreads && slot < 0; ++i)
        if (!threadList[i].inUse()) slot = i;
    if (slot < 0) {
        for (int i = 0; i < kVeskoMaxThreads; ++i) dumpCallStack(i);
        error = "Too many threads already active.  (See debug output for list of active threads)";
        return -1;
    }
    VeskoThread& thread = threadList[slot];
    // Handles name live threads only: the counter wraps from the largest
    // int back to 1 (0 names no thread) and passes over handles in use.
    do {
        nextHandle = nextHandle >= INT32_MAX || nextHandle < 0 ? 1 : nextHandle + 1;
    } while (findThreadByHandle(nextHandle) >= 0);
    thread.handle = nextHandle;
    thread.program = program;
    thread.pc = codeAddress;
    thread.startAddress = codeAddress;
    thread.sp = frameBytes;
    thread.timeSlice = 0.0f;
    thread.destructorCount = 0;
    std::memset(thread.stack, 0, frameBytes);
    const int32_t end = -1;
    std::memcpy(thread.stack + frameBytes, &end, 4);
    std::memcpy(thread.stack + frameBytes + 4, &end, 4);
    return slot;
}

int VeskoVirtualMachine::createThread(const char* functionKey, int frameBytes, VeskoProgram* program,
                                      String& error)
{
    const VeskoExport* entry = findExport(functionKey);
    if (!entry) {
        error.printf("'%s' not found", functionKey ? functionKey : "");
        return -1;
    }
    if (entry->kind != VeskoExport::eKind_Code) {
        error.printf("'%s' is not a VM function", functionKey);
        return -1;
    }
    return createThread(entry->value, frameBytes, program, error);
}

void VeskoVirtualMachine::releaseThread(VeskoThread& thread)
{
    // A destructor may itself change the count (nested runs), so pop one
    // at a time.
    while (thread.destructorCount > 0) {
        VeskoDestructorStackEntry entry = thread.destructorStack[--thread.destructorCount];
        destructVariableOrWarn(entry);
    }
    thread.reset();
}

void VeskoVirtualMachine::killThread(int slot)
{
    VeskoThread* thread = getThread(slot);
    if (thread) releaseThread(*thread);
}

int VeskoVirtualMachine::findThreadByHandle(int handle)
{
    if (handle == 0 || !threadList) return -1;
    for (int i = 0; i < kVeskoMaxThreads; ++i)
        if (threadList[i].handle == handle) return i;
    return -1;
}

void VeskoVirtualMachine::killAllThreads()
{
    if (!threadList) return;
    for (int i = 0; i < kVeskoMaxThreads; ++i) killThread(i);
}

void VeskoVirtualMachine::getCallStack(int slot, Array<VeskoCallStackEntry>& lines)
{
    VeskoThread* thread = getThread(slot);
    if (!thread) return;
    int pc = thread->pc;
    int sp = thread->sp;
    // A corrupt chain could loop; a chain longer than the stack has frames is.
    for (int depth = 0; depth < kVeskoStackSize / 8 + 1; ++depth) {
        if (sp < 0 || sp > kVeskoStackSize - 8 || (sp & 3) != 0 || pc < 0) break;
        VeskoCallStackEntry line;
        const VeskoExport* owner = getExportForCodeAddress(pc);
        const VeskoProgram* program = nullptr;
        if (owner)
            for (int i = 0; i < programCount; ++i)
                if (programList[i]->index == owner->programIndex) program = programList[i];
        if (program) std::__zel_snprintf(line.text, sizeof(line.text), "%04X: %s", pc, program->name);
        else std::__zel_snprintf(line.text, sizeof(line.text), "%04X: ???", pc);
        int n = lines.n();
        lines.n(n + 1);
        lines[n] = line;
        int32_t nextPc, nextSp;
        std::memcpy(&nextPc, thread->stack + sp, 4);
        std::memcpy(&nextSp, thread->stack + sp + 4, 4);
        pc = nextPc;
        sp = nextSp;
    }
}

void VeskoVirtualMachine::dumpCallStack(int slot)
{
    Array<VeskoCallStackEntry> lines;
    getCallStack(slot, lines);
    for (int i = 0; i < lines.n(); ++i) gOutStreamDebug.printf("%s\n", lines[i].text);
}

// ---------------------------------------------------------------------------
// Scheduling

float VeskoVirtualMachine::getFrameTime()
{
    if (gVeskoGameHooks.getFrameTime) return gVeskoGameHooks.getFrameTime();
    return static_cast<float>(prevDeltaT) / 65536.0f;
}

float VeskoVirtualMachine::getSynchronousTimeSlice()
{
    // A frame of no length (a time factor of 0, or one that scales the frame
    // below one 16.16 unit) or a broken one gives the smallest slice: the
    // thread still runs until it idles, and sees no time pass.
    const float seconds = getFrameTime();
    return seconds > 0.0f ? seconds : FLT_MIN;
}

void VeskoVirtualMachine::beginTick(float seconds)
{
    setCurrentThread(-1);
    for (int i = 0; i < kVeskoMaxThreads; ++i)
        if (threadList[i].inUse()) threadList[i].timeSlice = seconds;
}

int VeskoVirtualMachine::processTick(String& error)
{
    int slot = currentThreadIndex < 0 ? 0 : currentThreadIndex;
    for (;;) {
        setCurrentThread(-1);
        int found = -1;
        for (int n = 0; n < kVeskoMaxThreads && found < 0; ++n) {
            int candidate = (slot + n) % kVeskoMaxThreads;
            const VeskoThread& thread = threadList[candidate];
            if (thread.inUse() && thread.timeSlice > 0.0f) found = candidate;
        }
        if (found < 0) return eProcessTick_Idle;
        slot = found;
        setCurrentThread(slot);
        int result = processCurrentThread(error);
        if (result >= 0) continue;
        // Report with the innermost call-stack line; the failing thread
        // stays current and the rest wait for the next tick.
        Array<VeskoCallStackEntry> lines;
        getCallStack(slot, lines);
        for (int i = 0; i < lines.n(); ++i) gOutStreamDebug.printf("%s\n", lines[i].text);
        FastString report;
        report = error;
        report += "\n";
        if (lines.n() > 0) report += lines[0].text;
        if (gVeskoGameHooks.reportScriptException) gVeskoGameHooks.reportScriptException(report);
        return result;
    }
}

int VeskoVirtualMachine::processThreadSynchronously(int slot, String& error)
{
    VeskoThread* thread = getThread(slot);
    if (!thread || !thread->inUse()) {
        error.printf("Invalid thread slot %d", slot);
        return eProcessTick_ThreadError;
    }
    const int previous = currentThreadIndex;
    const uint32_t previousSlice = gTimeSlice;
    setCurrentThread(slot);
    thread->timeSlice = getSynchronousTimeSlice();
    int result = processCurrentThread(error);
    if (result == eProcessTick_Idle) error = "Thread did not complete immediately, idle() was called.";
    currentThreadIndex = previous;
    gTimeSlice = previousSlice;
    return result;
}

bool VeskoVirtualMachine::destructVariable(const VeskoDestructorStackEntry& entry, String& error)
{
    if (isVeskoMarkerAddress(entry.address)) return true;
    if (entry.destructor > kVeskoMaxCodeAddress) {
        // Program destructor stacks live in the heap, which scripts reach:
        // only a native exported to scripts is called.
        if (!isVeskoScriptNative(entry.destructor)) {
            error.printf("VeskoProgram::destructVariable - invalid destructor %08X", entry.destructor);
            return false;
        }
        uint32_t frame = entry.address;
        reinterpret_cast<VeskoNativeFunction>(wordToPtr(entry.destructor))(&frame);
        return true;
    }
    if (gScriptDestructorDepth >= kVeskoMaxThreads) {
        error = "VeskoProgram::destructVariable - can't create thread.  Too many nested destructor threads";
        return false;
    }
    // With every slot in use (a thread of a full table being released) the
    // destructor borrows a slot: that thread's record is set aside and put
    // back afterwards, so that the destructor is not lost.
    std::unique_ptr<VeskoThread> parked;
    const int borrowed = slotToBorrowForDestructor(entry.address);
    if (borrowed >= 0) {
        parked.reset(new (std::nothrow) VeskoThread(threadList[borrowed]));
        if (parked) threadList[borrowed].reset();
    }
    FastString reason;
    int slot = createThread(static_cast<int>(entry.destructor), 4, nullptr, reason);
    ++gScriptDestructorDepth;
    const bool done = runScriptDestructor(slot, entry, reason, error);
    --gScriptDestructorDepth;
    if (parked) threadList[borrowed] = *parked;
    return done;
}

int VeskoVirtualMachine::slotToBorrowForDestructor(uint32_t address)
{
    for (int i = 0; i < kVeskoMaxThreads; ++i)
        if (!threadList[i].inUse()) return -1;
    // Not the running thread, and not one whose stack holds the variable.
    for (int i = 0; i < kVeskoMaxThreads; ++i) {
        const uint64_t stack = ptrToWord(threadList[i].stack);
        if (i != currentThreadIndex && (address < stack || address >= stack + kVeskoStackSize)) return i;
    }
    return -1;
}

bool VeskoVirtualMachine::runScriptDestructor(int slot, const VeskoDestructorStackEntry& entry, FastString& reason,
                                              String& error)
{
    if (slot < 0) {
        error.printf("VeskoProgram::destructVariable - can't create thread.  %s", (const char*)reason);
        return false;
    }
    std::memcpy(threadList[slot].stack, &entry.address, 4);
    const int previous = currentThreadIndex;
    const uint32_t previousSlice = gTimeSlice;
    setCurrentThread(slot);
    threadList[slot].timeSlice = getSynchronousTimeSlice();
    int result = processCurrentThread(reason);
    currentThreadIndex = previous;
    gTimeSlice = previousSlice;
    if (threadList[slot].inUse()) killThread(slot);
    if (result == eProcessTick_Idle) {
        error = "VeskoProgram::destructVariable - thread didn't finish immediately, and entered idle state??";
        return false;
    }
    if (result != eProcessTick_Completed) {
        // The reason may be a script's text of any length: appended, not formatted.
        error = "VeskoProgram::destructVariable - thread didn't complete successfully.  ";
        error += reason;
        return false;
    }
    return true;
}

void VeskoVirtualMachine::destructVariableOrWarn(const VeskoDestructorStackEntry& entry)
{
    FastString error;
    if (!destructVariable(entry, error)) REDTEXT(DEBUG_CHANNEL_GENERAL, "%s", (const char*)error);
}

void VeskoVirtualMachine::nativeFunctionException(const char* message, EProcessTickResult code)
{
    nativeFunctionExceptionCode = code;
    nativeFunctionExceptionMessage = message ? message : "";
}

void veskoReportNullObject(const char* className, const char* method)
{
    char message[160];
    std::snprintf(message, sizeof message, "%s::%s - called on NULL object", className, method);
    VeskoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeException);
}
