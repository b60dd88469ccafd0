// The thread table over many frames: workers started, ended and reclaimed in
// waves while they and the main thread allocate, and a fatal error raised on
// a worker.
#include "engine/core/heap.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/rezuv.h"
#include "sdk/os/os.h"
#include "tests/engine/core/heap_walk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace threads_scenario {

struct SWorker {
    int id = 0;
    std::atomic<int> seen{-1};       // the id the thread found in its argument
    std::atomic<bool> release{false};
    std::atomic<bool> allocated{false};
};

// Allocates and frees through new while it runs, then waits for its release.
int workerMain(void* arg)
{
    SWorker* w = static_cast<SWorker*>(arg);
    w->seen = w->id;
    for (int round = 0; round < 20; ++round) {
        char* block = new char[64 + 40 * (w->id % 7)];
        block[0] = char(w->id);
        delete[] block;
    }
    w->allocated = true;
    while (!w->release.load())
        OSYieldThread();
    return 0;
}

int takenSlots()
{
    int n = 0;
    for (const SThreadData& s : threadList)
        n += s.stack != nullptr;
    return n;
}

int lowestFreeSlot()
{
    for (int i = 0; i < kMaxThreads; ++i)
        if (!threadList[i].stack)
            return i;
    return -1;
}

// Frames of idleCheck until every slot has been given back.
bool reclaimEverything()
{
    for (int i = 0; i < 200000 && takenSlots() > 0; ++i) {
        idleCheck();
        OSYieldThread();
    }
    return takenSlots() == 0;
}

// Twenty workers through eight slots: one creation record on the main
// thread's stack serves every start, each worker still gets its own
// argument; an ended worker's slot is reused only after a frame's idleCheck
// has reclaimed it, always the lowest free one; and once all have ended the
// stacks are back in MEM2, which the workers' own allocations have left
// consistent.
TEST(ThreadScenario, WavesOfWorkersReuseSlotsAndGiveTheirStacksBack)
{
    const int kWorkers = 20;
    std::vector<SWorker> workers(kWorkers);
    ASSERT_TRUE(reclaimEverything());
    const int usedBefore = gOurMem2Heap.usedBytes;
    const int blocksBefore = gOurMem2Heap.usedBlocks;

    SCreateThreadInfo info;
    int started = 0;
    for (int frame = 0; frame < 400 && (started < kWorkers || takenSlots() > 0); ++frame) {
        // Each worker ends a few frames after it started; ended ones hold
        // their slots until the next idleCheck.
        for (int i = 0; i < started; ++i)
            if (frame >= 3 + i * 2 && workers[i].allocated)
                workers[i].release = true;
        idleCheck();
        while (started < kWorkers && lowestFreeSlot() >= 0) {
            SWorker& w = workers[started];
            w.id = started;
            info.setDefaults();
            info.function = workerMain;
            info.argument = &w;
            info.stackSize = (started % 3) * 0x2000;  // 0 means the default
            const int expected = lowestFreeSlot();
            OSThread* thread = createThread(info);
            ASSERT_EQ(thread, &threadList[expected].thread) << "worker " << started;
            // Clobber the record at once: the worker must have copied it.
            info.setDefaults();
            ++started;
        }
        char* mainBlock = new char[200];
        delete[] mainBlock;
        OSYieldThread();
    }
    ASSERT_EQ(started, kWorkers);
    for (SWorker& w : workers)
        w.release = true;
    ASSERT_TRUE(reclaimEverything());

    for (int i = 0; i < kWorkers; ++i)
        EXPECT_EQ(workers[i].seen.load(), i);
    EXPECT_EQ(gOurMem2Heap.usedBytes, usedBefore);
    EXPECT_EQ(gOurMem2Heap.usedBlocks, blocksBefore);
    EXPECT_TRUE(checkHeap(gOurMem2Heap));
}

int failOnWorker(void* arg)
{
    gtfoSourceFile = "jobs\\worker";
    gtfoSourceLine = 12;
    reallyGTFO("worker failed %d", *static_cast<int*>(arg));
    return 0;
}

// A worker's fatal error stops the whole program on the fatal screen while
// the main thread runs its frames; the report is the worker's.
TEST(ThreadScenarioDeathTest, AFatalErrorOnAWorkerStopsTheProgramWithItsReport)
{
    auto run = [] {
        static int code = 7;
        createThread(failOnWorker, &code);
        for (;;) {
            idleCheck();
            OSYieldThread();
        }
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
                "Msg: worker failed 7\nFile: worker\nLine: 12\nTime: .*\nSource code revision: ");
}

// Takes MEM2 down to its last bytes, as a level that has used it all.
void fillMem2()
{
    for (int size = 1 << 20; size >= 1; size /= 2)
        while (ourMalloc2(size)) {
        }
}

// With MEM2 used up mid-run, starting a loader or making a mutex is a fatal
// error whose report is complete: building it needs no memory.
TEST(ThreadScenarioDeathTest, StartingAThreadOrMutexWithMem2UsedUpIsFatal)
{
    auto startLoader = [] {
        fillMem2();
        createThread(failOnWorker, nullptr);
    };
    auto makeMutex = [] {
        fillMem2();
        createMutex();
    };
    EXPECT_EXIT(startLoader(), testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
                "Msg: Out of memory allocating stack for thread\nFile: rezuv\nLine: [0-9]+\nTime: .*\n"
                "Source code revision: 2012/01/12 19:03:19 \\(6142\\)");
    EXPECT_EXIT(makeMutex(), testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
                "Msg: createMutex - out of memory\nFile: rezuv\n");
}

}  // namespace threads_scenario
