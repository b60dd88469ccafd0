// Engine heap against glibc malloc, each pair measured in the same run
// (see bench_pair.h: "speed_x" is malloc's time over the engine's).
//
// BM_HeapLiveBlocks holds n live blocks of 1..256 bytes, allocated in one
// go and then freed in a random order; it reports allocation and free per
// block. The trace benchmarks replay a seeded allocate/free sequence over a
// table of live slots: "Small" draws 1..256 bytes, "Mixed" sizes spread
// log-uniformly over 8 bytes .. 64 KB. Engine runs go through the locked
// MEM2 entry points (ourMalloc2/ourFree2), as every engine allocation does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_pair.h"
#include "engine/core/heap.h"

namespace {

void* engineAlloc(int size) { return ourMalloc2(size); }
void engineFree(void* p) { ourFree2(p); }
void* mallocAlloc(int size) { return std::malloc(size_t(size)); }
void mallocFree(void* p) { std::free(p); }

// Allocates sizes[i] into blocks[i], touching each block as a caller would.
template <void* (*Alloc)(int)>
void allocateAll(const std::vector<int>& sizes, std::vector<void*>& blocks) {
    for (size_t i = 0; i < sizes.size(); ++i) {
        blocks[i] = Alloc(sizes[i]);
        if (blocks[i]) *static_cast<char*>(blocks[i]) = 1;
    }
    benchmark::ClobberMemory();
}

template <void (*Release)(void*)>
void freeInOrder(const std::vector<int>& order, std::vector<void*>& blocks) {
    for (int i : order) Release(blocks[size_t(i)]);
    benchmark::ClobberMemory();
}

void BM_HeapLiveBlocks(benchmark::State& state) {
    const int n = int(state.range(0));
    std::mt19937 rng(15);
    std::vector<int> sizes(static_cast<size_t>(n)), order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        sizes[size_t(i)] = int(rng() % 256) + 1;
        order[size_t(i)] = i;
    }
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<void*> blocks(static_cast<size_t>(n));
    SPairClock alloc, release;
    for (auto _ : state) {
        double ea = SPairClock::timeNs([&] { allocateAll<engineAlloc>(sizes, blocks); });
        if (std::count(blocks.begin(), blocks.end(), nullptr)) state.SkipWithError("engine heap full");
        double ef = SPairClock::timeNs([&] { freeInOrder<engineFree>(order, blocks); });
        double ma = SPairClock::timeNs([&] { allocateAll<mallocAlloc>(sizes, blocks); });
        double mf = SPairClock::timeNs([&] { freeInOrder<mallocFree>(order, blocks); });
        alloc.add(ea, ma);
        release.add(ef, mf);
        state.SetIterationTime((ea + ef) * 1e-9);
    }
    double items = double(state.iterations()) * n;
    alloc.report(state, items, "alloc_");
    release.report(state, items, "free_");
    state.SetItemsProcessed(int64_t(items));
}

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
void replay(const STrace& trace, std::vector<void*>& live) {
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

void runTrace(benchmark::State& state, bool mixed, unsigned seed) {
    int slots = int(state.range(0));
    STrace trace = makeTrace(mixed, slots, seed);
    std::vector<void*> engineLive(size_t(slots), nullptr), mallocLive(size_t(slots), nullptr);
    SPairClock clock;
    for (auto _ : state)
        clock.round(state, [&] { replay<engineAlloc, engineFree>(trace, engineLive); },
                    [&] { replay<mallocAlloc, mallocFree>(trace, mallocLive); });
    for (void* p : engineLive) engineFree(p);
    for (void* p : mallocLive) mallocFree(p);
    clock.report(state, double(state.iterations()) * kOps);
    state.SetItemsProcessed(state.iterations() * kOps);
}

void BM_HeapSmallTrace(benchmark::State& state) { runTrace(state, false, 1); }
void BM_HeapMixedTrace(benchmark::State& state) { runTrace(state, true, 2); }

}  // namespace

BENCHMARK(BM_HeapLiveBlocks)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeapSmallTrace)->Arg(64)->Arg(1024)->UseManualTime();
BENCHMARK(BM_HeapMixedTrace)->Arg(64)->Arg(1024)->UseManualTime();
