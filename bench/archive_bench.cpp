// Archive lookups and asynchronous loading.
//
// BM_ArchiveLookup/n: getFileInfo through the archive hook for names of a
// mounted archive of n entries (1,000, 10,000 or 100,000; names drawn with a
// fixed seed), paired in the same run with the same number of lookups in
// the 1,000-entry archive (bench_pair.h: "speed_x" is the 1k time over the
// n time, so 1 means no growth with n; read the median line). The archives
// are mounted 1k first, so lookups in the larger ones also pass over the
// smaller ones. BM_AsyncLoadArchive: the load manager reads every entry
// of a 32 MB archive (32 entries of 1 MB of text) into memory, stored
// plainly, run-length or Huffman compressed; bytes_per_second is the
// uncompressed bytes delivered. The archives are written once to a scratch
// disc folder.
#include "bench/bench_pair.h"
#include "engine/core/codec/codec.h"
#include "engine/file/asyncio.h"
#include "engine/file/asyncload.h"
#include "engine/file/dosio.h"
#include "engine/file/pod.h"
#include "sdk/dvd/control.h"
#include "tests/support/host_file.h"
#include "tests/support/pod_builder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// The 32 MB archives are built in memory: the engine's heap (global new)
// needs a larger MEM2 arena than the console's.
extern "C" const unsigned OSControlMEM2ArenaSize = 256u << 20;

namespace {

const int kLookupSizes[] = {1000, 10000, 100000};
constexpr int kLoadEntries = 32;
constexpr int kLoadEntrySize = 1 << 20;

std::string lookupName(int entries, int i)
{
    char name[80];
    std::snprintf(name, sizeof name, "world%d\\level%02d\\asset_%06d.dat", entries, i % 37, i);
    return name;
}

// Stored plainly, run-length, Huffman.
const int kLoadTypes[] = {eCompressionType_None, eCompressionType_RLE, eCompressionType_Huffman};

std::string loadName(int type, int i)
{
    return "stream" + std::to_string(type) + "\\chunk" + std::to_string(i) + ".bin";
}

std::vector<uint8_t> loadData(int seed)
{
    static const char* const words[] = {"dance ", "floor ", "beat ", "spin ", "clap ", "groove ", "step ", "\n"};
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes;
    bytes.reserve(kLoadEntrySize + 8);
    while ((int)bytes.size() < kLoadEntrySize) {
        const char* word = words[rng() % 8];
        while (*word)
            bytes.push_back((uint8_t)*word++);
    }
    bytes.resize(kLoadEntrySize);
    return bytes;
}

// Writes the archives into a scratch disc folder once and mounts them.
bool setUpDisc()
{
    static bool ready = false;
    static bool ok = false;
    if (ready)
        return ok;
    ready = true;
    char pattern[] = "/tmp/archivebenchXXXXXX";
    if (!mkdtemp(pattern))
        return false;
    const std::string root = pattern;
    // The scratch folder goes when the program ends.
    static struct SScratch {
        std::string path;
        ~SScratch()
        {
            if (!path.empty())
                std::system(("rm -rf " + path).c_str());
        }
    } scratch;
    scratch.path = root;

    for (int entries : kLookupSizes) {
        CPodBuilder lookup;
        for (int i = 0; i < entries; ++i)
            lookup.addEntry(lookupName(entries, i), std::string("x"));
        if (!writeHostFile(root + "/LOOKUP" + std::to_string(entries) + ".POD", lookup.build()))
            return false;
    }
    for (int type : kLoadTypes) {
        CPodBuilder archive;
        for (int i = 0; i < kLoadEntries; ++i)
            if (!archive.addCompressedEntry(loadName(type, i), loadData(i), type))
                return false;
        if (!writeHostFile(root + "/TYPE" + std::to_string(type) + ".POD", archive.build()))
            return false;
    }
    if (!DVDControlSetRoot(root.c_str()))
        return false;
    char error[kPodErrorTextSize] = {};
    ok = true;
    for (int entries : kLookupSizes)
        ok = ok && ourPodSystem.mountPodSet(("LOOKUP" + std::to_string(entries) + ".POD").c_str(), error, false);
    for (int type : kLoadTypes)
        ok = ok && ourPodSystem.mountPodSet(("TYPE" + std::to_string(type) + ".POD").c_str(), error, false);
    resetGetFileInfoHooks();
    addGetFileInfoHook(getFileInfoPod);
    addGetFileInfoHook(getLocalFileInfo);
    initAsyncIO();
    return ok;
}

std::vector<std::string> lookupNames(int entries)
{
    std::vector<std::string> names;
    std::mt19937 rng(7);
    for (int i = 0; i < 4096; ++i)
        names.push_back(lookupName(entries, (int)(rng() % (unsigned)entries)));
    return names;
}

int lookUpAll(const std::vector<std::string>& names)
{
    int found = 0;
    for (const std::string& name : names) {
        SFileInfo info;
        info.setName(nullptr, name.c_str());
        found += getFileInfo(&info) ? 1 : 0;
    }
    return found;
}

void BM_ArchiveLookup(benchmark::State& state)
{
    if (!setUpDisc()) {
        state.SkipWithError("disc set-up failed");
        return;
    }
    const std::vector<std::string> names = lookupNames((int)state.range(0));
    const std::vector<std::string> baseNames = lookupNames(kLookupSizes[0]);
    SPairClock clock;
    int found = 0;
    for (auto _ : state)
        clock.round(state, [&] { found += lookUpAll(names); }, [&] { found += lookUpAll(baseNames); });
    if (found != (int)(state.iterations() * 2 * names.size()))
        state.SkipWithError("a name was not found");
    clock.report(state, (double)state.iterations() * names.size());
    state.SetItemsProcessed(state.iterations() * names.size());
}

int gLoadsDone = 0;

void countLoad(const SAsyncLoadRequest&)
{
    ++gLoadsDone;
}

void BM_AsyncLoadArchive(benchmark::State& state)
{
    if (!setUpDisc()) {
        state.SkipWithError("disc set-up failed");
        return;
    }
    const int type = (int)state.range(0);
    std::vector<uint8_t> memory((size_t)kLoadEntries * kLoadEntrySize + 64);
    uint8_t* base = (uint8_t*)(((uintptr_t)memory.data() + 31) & ~(uintptr_t)31);
    CAsyncLoadManager& manager = theAsyncLoadManager;
    for (auto _ : state) {
        gLoadsDone = 0;
        for (int i = 0; i < kLoadEntries; ++i) {
            SAsyncLoadRequest request;
            request.fileName = loadName(type, i).c_str();
            request.destination = base + (size_t)i * kLoadEntrySize;
            request.length = kLoadEntrySize;
            request.callback = countLoad;
            manager.request(request);
        }
        while (gLoadsDone < kLoadEntries)
            manager.process();
    }
    if (std::vector<uint8_t>(base, base + kLoadEntrySize) != loadData(0))
        state.SkipWithError("loaded bytes differ");
    static const char* const kLabels[] = {"plain", "", "RLE", "", "Huffman"};
    state.SetLabel(kLabels[type]);
    state.SetBytesProcessed((int64_t)state.iterations() * kLoadEntries * kLoadEntrySize);
}

// Lookups take well under a microsecond and the machine may be shared: the
// figure is the median of many short runs.
BENCHMARK(BM_ArchiveLookup)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->MinTime(0.2)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_AsyncLoadArchive)->Arg(eCompressionType_None)->Arg(eCompressionType_RLE)->Arg(eCompressionType_Huffman)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
