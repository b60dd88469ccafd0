// Start-up, the engine's thread table, mutex wrappers, the engine clock, the
// start-up language and the revision banner.
#include "engine/platform/rezuv.h"

#include "engine/core/heap.h"
#include "engine/file/asyncload.h"
#include "engine/platform/controller.h"
#include "engine/file/qmstream.h"
#include "engine/math/random.h"
#include "engine/platform/deterministic.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/ptrword.h"
#include "engine/platform/resetbutton.h"
#include "sdk/dvd/dvd.h"
#include "sdk/sc/sc.h"
#include "sdk/vi/vi.h"

#include <cstdio>
#include <cstring>
#include <limits>

bool gIsStaticDataValid = false;
bool mainProgramStarted = false;
unsigned gcStartTime = 0;
OSThread* mainThreadHandle = nullptr;
int gLargestAvailableMemoryBlockAtProgramStartup = 0;
int gLargestAvailableMemoryBlockAtProgramStartupMem2 = 0;
int argc = 0;
char* argv[256];

SThreadData threadList[kMaxThreads];

const char* const kSourceRevisionDate = "2012/01/12 19:03:19";
const char* const kSourceRevision = "6142";

namespace {

// The lower bound of the start-up search for the largest free blocks.
const int kLargestBlockSearchMinimum = 0x8000;

// Paired-single quantisation: GQR2 to GQR5 load and store unsigned 8-bit,
// unsigned 16-bit, signed 8-bit and signed 16-bit, scale 0. The host has no
// such registers; the values are kept for code that asks.
unsigned sQuantisationRegisters[8];

int sInitialLanguage = -1;  // an ELanguage once read

// Fatal reports of this unit name it by its plain name.
#define GTFO_REZUV(...)                                                        \
    do {                                                                       \
        gtfoSourceFile = "rezuv";                                              \
        gtfoSourceLine = __LINE__;                                             \
        reallyGTFO(__VA_ARGS__);                                               \
    } while (0)

void* wiiThreadFunc(void* param)
{
    SThreadData* slot = static_cast<SThreadData*>(param);
    const SCreateThreadInfo* info = __atomic_load_n(&slot->createInfo, __ATOMIC_ACQUIRE);
    int (*function)(void*) = info->function;
    void* argument = info->argument;
    // Releases the creator: its record may go away from here on.
    __atomic_store_n(&slot->createInfo, nullptr, __ATOMIC_RELEASE);
    function(argument);
    return nullptr;
}

}  // namespace

// ---- Start-up ---------------------------------------------------------------

int platformMain(const SPlatformStartup& startup)
{
    gIsStaticDataValid = true;
    OSReport("Starting up the application...\n");
    gcStartTime = getTime();
    mainThreadHandle = OSGetCurrentThread();
    gLargestAvailableMemoryBlockAtProgramStartup = getLargestAvailableMemoryBlock(kLargestBlockSearchMinimum);
    gLargestAvailableMemoryBlockAtProgramStartupMem2 =
        getLargestAvailableMemoryBlockOnMem2(kLargestBlockSearchMinimum);
    OSInit();
    char error[160];
    if (!checkAddressModel(error, int(sizeof(error))))
        GTFO_REZUV("%s", error);
    DVDInit();
    VIInit();
    sQuantisationRegisters[2] = 0x00040004;
    sQuantisationRegisters[3] = 0x00050005;
    sQuantisationRegisters[4] = 0x00060006;
    sQuantisationRegisters[5] = 0x00070007;
    if (startup.setupScreen)
        startup.setupScreen();
    gRandomNumber = getTime();
    OSSetResetCallback(resetButtonPressedCallback);
    OSSetPowerCallback(powerButtonPressedCallback);
    argc = 0;
    mainProgramStarted = true;
    if (startup.mainProgram)
        startup.mainProgram(0, argv);
    gIsStaticDataValid = false;
    return 0;
}

// ---- Threads ------------------------------------------------------------------

void SCreateThreadInfo::setDefaults()
{
    function = nullptr;
    argument = nullptr;
    stackSize = 0;
    memset(name, 0, sizeof(name));
    priority = eThreadPriority_Normal;
}

int threadPriorityAtCreation(EThreadPriority priority)
{
    switch (priority) {
    case eThreadPriority_Low: return 24;
    case eThreadPriority_Normal: return 16;
    case eThreadPriority_High: return 8;
    case eThreadPriority_Highest: return 0;
    }
    return 16;
}

int threadPriorityWhenChanged(EThreadPriority priority)
{
    switch (priority) {
    case eThreadPriority_Low: return 17;
    case eThreadPriority_Normal: return 16;
    case eThreadPriority_High: return 15;
    case eThreadPriority_Highest: return 14;
    }
    return 16;
}

OSThread* createThread(const SCreateThreadInfo& info)
{
    SThreadData* slot = nullptr;
    for (SThreadData& s : threadList) {
        if (!s.stack) {
            slot = &s;
            break;
        }
    }
    if (!slot)
        GTFO_REZUV("No free threads! Incrase kMaxThreads in rezuv!");
    const int stackSize = info.stackSize < 1 ? kDefaultThreadStackSize : info.stackSize;
    slot->stack = ourMalloc2(stackSize);
    if (!slot->stack)
        GTFO_REZUV("Out of memory allocating stack for thread");
    __atomic_store_n(&slot->createInfo, &info, __ATOMIC_RELEASE);
    void* stackTop = static_cast<char*>(slot->stack) + stackSize;
    if (!OSCreateThread(&slot->thread, wiiThreadFunc, slot, stackTop, u32(stackSize),
                        threadPriorityAtCreation(info.priority), OS_THREAD_ATTR_DETACH))
        GTFO_REZUV("Failed to create thread");
    OSResumeThread(&slot->thread);
    while (__atomic_load_n(&slot->createInfo, __ATOMIC_ACQUIRE)) {
        // Sleeping on the main thread moves the fake clock; the hand-off
        // must not, so the deterministic mode only yields here.
        if (isDeterministicMode())
            OSYieldThread();
        else
            OSSleepTicks(10);
    }
    return &slot->thread;
}

OSThread* createThread(int (*function)(void*), void* argument)
{
    SCreateThreadInfo info;
    info.setDefaults();
    info.function = function;
    info.argument = argument;
    info.stackSize = kSimpleThreadStackSize;
    return createThread(info);
}

void setThreadPriority(void* thread, EThreadPriority priority)
{
    OSSetThreadPriority(static_cast<OSThread*>(thread), threadPriorityWhenChanged(priority));
}

OSThread* getCurrentThread()
{
    return OSGetCurrentThread();
}

void sleepThread(double seconds)
{
    if (!(seconds > 0.0))
        seconds = 0.0;
    // A sleep too long for the tick count (or infinite) is the longest one:
    // converting such a double is undefined and would wrap to a negative
    // count that does not sleep at all.
    const double ticks = seconds * double(OS_TIMER_CLOCK);
    const double longest = double(std::numeric_limits<OSTime>::max());
    OSSleepTicks(ticks >= longest ? std::numeric_limits<OSTime>::max()
                                  : OSTime(static_cast<unsigned long long>(ticks)));
}

void idleCheck()
{
    pollControls();
    if (gAsyncLoadManager)
        gAsyncLoadManager->process();
    OSCheckActiveThreads();
    for (SThreadData& slot : threadList) {
        if (slot.stack && OSIsThreadTerminated(&slot.thread)) {
            ourFree2(slot.stack);
            slot.stack = nullptr;
        }
    }
}

// ---- Mutexes and time -------------------------------------------------------

void* createMutex()
{
    void* block = operator new(sizeof(OSMutex));
    // new answers null when MEM2 is full; a mutex nobody can lock is no use.
    if (!block)
        GTFO_REZUV("createMutex - out of memory");
    OSInitMutex(static_cast<OSMutex*>(block));
    return block;
}

bool lockMutex(void* mutex)
{
    OSLockMutex(static_cast<OSMutex*>(mutex));
    return true;
}

void unlockMutex(void* mutex)
{
    OSUnlockMutex(static_cast<OSMutex*>(mutex));
}

unsigned getTime()
{
    const OSTime divisor = OS_TIMER_CLOCK / kEngineClockRate;  // 51 on the console
    return unsigned(u64(OSGetTime() / divisor));
}

// ---- Language and revision --------------------------------------------------

ELanguage getInitialLanguage()
{
    if (sInitialLanguage < 0) {
        switch (SCGetLanguage()) {
        case SC_LANG_JAPANESE: sInitialLanguage = eLanguage_Japanese; break;
        case SC_LANG_FRENCH: sInitialLanguage = eLanguage_French; break;
        case SC_LANG_SPANISH: sInitialLanguage = eLanguage_Spanish; break;
        case SC_LANG_DUTCH: sInitialLanguage = eLanguage_Dutch; break;
        // English, German, Italian and every other setting start in English.
        default: sInitialLanguage = eLanguage_English; break;
        }
    }
    return ELanguage(sInitialLanguage);
}

int formatRevisionInfo(char* out, int size)
{
    int n = snprintf(out, size_t(size), "Source code revision: %s (%s)\n", kSourceRevisionDate, kSourceRevision);
    return n < 0 ? 0 : (n >= size ? size - 1 : n);
}

void printRevisionInfo(COutStream& out)
{
    out.printf("Source code revision: %s (%s)\n", kSourceRevisionDate, kSourceRevision);
}
