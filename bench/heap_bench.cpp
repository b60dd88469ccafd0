// Engine heap against glibc malloc on the same seeded allocate/free traces.
//
// Each trace is a fixed sequence of operations over a table of live slots:
// an empty slot is filled with an allocation of the trace's size, a full
// one is freed. "Small" draws 1..256 bytes; "Mixed" draws sizes spread
// log-uniformly over 8 bytes .. 64 KB. Engine runs go through the locked
// MEM2 entry points (ourMalloc2/ourFree2), as every engine allocation does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/core/heap.h"

namespace {

struct STrace {
    std::vector<int> slot;
    std::vector<int> size;
};

const int kOps = 1 << 16;

STrace makeTrace(bool mixed, int slots, unsigned seed) {
    std::mt19937 rng(seed);
    STrace t;
    t.slot.resize(kOps);
    t.size.resize(kOps);
    std::uniform_real_distribution<double> logSize(std::log(8.0), std::log(65536.0));
    for (int i = 0; i < kOps; ++i) {
        t.slot[i] = int(rng() % unsigned(slots));
        t.size[i] = mixed ? int(std::exp(logSize(rng))) : int(rng() % 256) + 1;
    }
    return t;
}

template <void* (*Alloc)(int), void (*Release)(void*)>
void runTrace(benchmark::State& state, const STrace& trace, int slots) {
    std::vector<void*> live(size_t(slots), nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            void*& s = live[size_t(trace.slot[i])];
            if (s) {
                Release(s);
                s = nullptr;
            } else {
                s = Alloc(trace.size[i]);
                if (s) *static_cast<char*>(s) = 1;  // touch it, as a caller would
            }
        }
        benchmark::ClobberMemory();
    }
    for (void* p : live) Release(p);
    state.SetItemsProcessed(state.iterations() * kOps);
}

void* engineAlloc(int size) { return ourMalloc2(size); }
void engineFree(void* p) { ourFree2(p); }
// The allocator itself, without the heap lock, over its own 32 MB block.
alignas(128) unsigned char gPrivateMemory[32u << 20];
SHeap* privateHeap() {
    static SHeap heap;
    static bool ready = false;
    if (!ready) {
        initHeap(&heap, int(sizeof gPrivateMemory), gPrivateMemory);
        ready = true;
    }
    return &heap;
}
void* primitiveAlloc(int size) { return heapAllocAligned(privateHeap(), size, 8); }
void primitiveFree(void* p) { heapFree(privateHeap(), p); }
void* mallocAlloc(int size) { return std::malloc(size_t(size)); }
void mallocFree(void* p) { std::free(p); }

void BM_SmallEngine(benchmark::State& state) {
    int slots = int(state.range(0));
    STrace trace = makeTrace(false, slots, 1);
    runTrace<engineAlloc, engineFree>(state, trace, slots);
}
void BM_SmallPrimitive(benchmark::State& state) {
    int slots = int(state.range(0));
    STrace trace = makeTrace(false, slots, 1);
    runTrace<primitiveAlloc, primitiveFree>(state, trace, slots);
}
void BM_SmallMalloc(benchmark::State& state) {
    int slots = int(state.range(0));
    STrace trace = makeTrace(false, slots, 1);
    runTrace<mallocAlloc, mallocFree>(state, trace, slots);
}
void BM_MixedEngine(benchmark::State& state) {
    int slots = int(state.range(0));
    STrace trace = makeTrace(true, slots, 2);
    runTrace<engineAlloc, engineFree>(state, trace, slots);
}
void BM_MixedPrimitive(benchmark::State& state) {
    int slots = int(state.range(0));
    STrace trace = makeTrace(true, slots, 2);
    runTrace<primitiveAlloc, primitiveFree>(state, trace, slots);
}
void BM_MixedMalloc(benchmark::State& state) {
    int slots = int(state.range(0));
    STrace trace = makeTrace(true, slots, 2);
    runTrace<mallocAlloc, mallocFree>(state, trace, slots);
}

}  // namespace

BENCHMARK(BM_SmallEngine)->Arg(64)->Arg(1024);
BENCHMARK(BM_SmallPrimitive)->Arg(64)->Arg(1024);
BENCHMARK(BM_SmallMalloc)->Arg(64)->Arg(1024);
BENCHMARK(BM_MixedEngine)->Arg(64)->Arg(1024);
BENCHMARK(BM_MixedPrimitive)->Arg(64)->Arg(1024);
BENCHMARK(BM_MixedMalloc)->Arg(64)->Arg(1024);
