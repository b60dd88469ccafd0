// Script machine throughput: instructions per second of a tight counting
// loop, and native calls per second through the frame convention.
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/deterministic.h"
#include "engine/script/vesko_opcodes.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"
#include "tests/support/vesko_builder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

// Iterations per run: each run stays below the machine's 10,000
// instructions without idle().
const int kLoopCount = 4900;
const int kCallCount = 1900;

void bench_add_proxy(void* frame)
{
    int32_t a, b;
    std::memcpy(&a, static_cast<uint8_t*>(frame) + 4, 4);
    std::memcpy(&b, static_cast<uint8_t*>(frame) + 8, 4);
    const int32_t sum = a + b;
    std::memcpy(frame, &sum, 4);
}

// Loads a program "bench" with "void loop()" and "void calls()".
bool loadBenchProgram()
{
    VeskoAssembler code;
    // loop: i = 0; do i += 1 while i < kLoopCount
    code.emit(eOp_MOV, vStack(16), vZero());
    const int loopTop = code.emit(eOp_ADDI, vStack(16), vStack(16), vOne());
    const int loopBranch = code.emit(eOp_BLTI, vImm(0), vStack(16), vImm(kLoopCount));
    code.setBranchTarget(loopBranch, loopTop);
    code.emit(eOp_RET);
    // calls: i = 0; do { add(i, 1); i += 1 } while i < kCallCount
    const int calls = code.here();
    code.emit(eOp_MOV, vStack(16), vZero());
    const int callTop = code.emit(eOp_MOV, vStack(36), vStack(16));
    code.emit(eOp_MOV, vStack(40), vOne());
    const int call = code.emit(eOp_CALL, vImm32(0), vZero(), vImm(32));
    code.emit(eOp_ADDI, vStack(16), vStack(16), vOne());
    const int callBranch = code.emit(eOp_BLTI, vImm(0), vStack(16), vImm(kCallCount));
    code.setBranchTarget(callBranch, callTop);
    code.emit(eOp_RET);
    const int init = code.emit(eOp_RET);

    VeskoProgramText text;
    text.addExport('C', 0, "void loop()");
    text.addExport('C', static_cast<uint32_t>(calls), "void calls()");
    text.addExport('C', static_cast<uint32_t>(init), "void __bench_init()");
    text.addFixupSymbol('N', "int benchAdd(int,int)");
    text.addPatch(code.operandOffset(call, 0));
    text.setCode(code);
    const std::string source = text.build();

    FastString error;
    VeskoProgram* program = VeskoVirtualMachine::createProgram("bench", nullptr, error);
    if (!program) return false;
    CInStreamMemory stream(source.data(), static_cast<int>(source.size()));
    return program->loadFromStream(stream, error);
}

class ScriptMachine {
public:
    ScriptMachine()
    {
        setDeterministicMode(true);
        VeskoVirtualMachine::init();
        VeskoVirtualMachine::exportNativeFunction(nullptr, "int benchAdd(int a, int b)", bench_add_proxy);
        ok = loadBenchProgram();
    }
    ~ScriptMachine() { VeskoVirtualMachine::kill(); }
    bool ok = false;
};

void runFunction(benchmark::State& state, const char* key, int64_t instructionsPerRun, int64_t callsPerRun)
{
    ScriptMachine machine;
    if (!machine.ok) {
        state.SkipWithError("program did not load");
        return;
    }
    FastString error;
    int64_t runs = 0;
    for (auto _ : state) {
        const int slot = VeskoVirtualMachine::createThread(key, 0, nullptr, error);
        const int result = VeskoVirtualMachine::processThreadSynchronously(slot, error);
        if (result != eProcessTick_Completed) {
            state.SkipWithError((const char*)error);
            break;
        }
        ++runs;
    }
    state.SetItemsProcessed(runs * instructionsPerRun);
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(runs * instructionsPerRun), benchmark::Counter::kIsRate);
    if (callsPerRun)
        state.counters["native calls/s"] =
            benchmark::Counter(static_cast<double>(runs * callsPerRun), benchmark::Counter::kIsRate);
}

void BM_TightLoop(benchmark::State& state) { runFunction(state, "void loop()", 1 + 2 * kLoopCount + 1, 0); }
BENCHMARK(BM_TightLoop);

void BM_NativeCalls(benchmark::State& state)
{
    runFunction(state, "void calls()", 1 + 5 * kCallCount + 1, kCallCount);
}
BENCHMARK(BM_NativeCalls);

}  // namespace
