// Start-up, engine threads, mutexes and the engine clock.
//
// platformMain is the program's start-up sequence (called by the program's
// main with the two services above this library: the renderer's screen
// set-up and the game's mainProgram). Engine threads are started only
// through createThread: at most kMaxThreads at a time; the creator blocks
// until the new thread has read its SCreateThreadInfo, so the record may
// live on the creator's stack; a slot is reclaimed by idleCheck once its
// thread has ended. createThread and idleCheck run on the main thread only.
// getTime is the engine clock: the OS time base divided by
// (timer clock / 1,180,000), low 32 bits (about 1.19 million counts a second).
#pragma once

#include "engine/core/newmsg.h"
#include "sdk/os/os.h"

class COutStream;

// ---- Start-up ---------------------------------------------------------------

extern bool gIsStaticDataValid;   // true while platformMain runs the program
extern bool mainProgramStarted;   // set just before mainProgram, never cleared
extern unsigned gcStartTime;      // engine clock at entry
extern OSThread* mainThreadHandle;
extern int gLargestAvailableMemoryBlockAtProgramStartup;
extern int gLargestAvailableMemoryBlockAtProgramStartupMem2;
// The program has no command line of its own: mainProgram gets these.
extern int argc;
extern char* argv[256];

// The services above the foundation that start-up calls.
struct SPlatformStartup {
    void (*setupScreen)();                        // video mode and graphics back end
    int (*mainProgram)(int argc, char** argv);    // the game: init, run, kill
};

// The start-up sequence; returns 0.
int platformMain(const SPlatformStartup& startup);

// ---- Threads ------------------------------------------------------------------

enum EThreadPriority : int {
    eThreadPriority_Low = 0,
    eThreadPriority_Normal = 1,
    eThreadPriority_High = 2,
    eThreadPriority_Highest = 3,
};

struct SCreateThreadInfo {
    int (*function)(void*);
    void* argument;
    int stackSize;  // bytes; below 1 means 16 KB
    char name[32];  // a label only
    EThreadPriority priority;

    // Clears every field; priority normal.
    void setDefaults();
};

const int kMaxThreads = 8;
const int kDefaultThreadStackSize = 0x4000;  // for stackSize below 1
const int kSimpleThreadStackSize = 0x20000;  // createThread(function, argument)

struct SThreadData {
    OSThread thread;
    void* stack;                           // MEM2 block; null while the slot is free
    const SCreateThreadInfo* createInfo;   // set until the new thread has read it
};

extern SThreadData threadList[kMaxThreads];

// Starts a thread in the first free slot; fatal when none is free.
OSThread* createThread(const SCreateThreadInfo& info);
// The same with a 128 KB stack at normal priority.
OSThread* createThread(int (*function)(void*), void* argument);
void setThreadPriority(void* thread, EThreadPriority priority);
OSThread* getCurrentThread();
void sleepThread(double seconds);
// OS priority of a priority at creation and when changed later.
int threadPriorityAtCreation(EThreadPriority priority);
int threadPriorityWhenChanged(EThreadPriority priority);

// Work done while waiting: controller poll, asynchronous loads, reclaiming
// the slots of ended threads.
void idleCheck();

// ---- Mutexes and time -------------------------------------------------------

// A new recursive mutex; mutexes are never destroyed.
void* createMutex();
bool lockMutex(void* mutex);  // always true
void unlockMutex(void* mutex);

const unsigned kEngineClockRate = 1180000;
unsigned getTime();

// ---- Language and revision --------------------------------------------------

// The start-up language from the console setting, read once and kept.
ELanguage getInitialLanguage();

extern const char* const kSourceRevisionDate;  // "2012/01/12 19:03:19"
extern const char* const kSourceRevision;      // "6142"
// "Source code revision: %s (%s)\n" into out; returns its length.
int formatRevisionInfo(char* out, int size);
void printRevisionInfo(COutStream& out);
