// Script machine throughput, each loop paired in the same run with Debian's
// Lua 5.4 interpreter running the same loop (bench_pair.h: "speed_x" is
// Lua's time over the script machine's, per loop iteration):
// - arithmetic: a counting loop;
// - calls: a native two-argument function called through the frame
//   convention (a C function for Lua);
// - strings: an integer turned into a string and that string doubled by
//   concatenation.
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/deterministic.h"
#include "engine/script/vesko_opcodes.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"
#include "tests/support/vesko_builder.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstring>
#include <string>

#include "bench/bench_pair.h"

namespace {

// Iterations per run: each run stays below the machine's 10,000
// instructions without idle().
const int kLoopCount = 4900;
const int kCallCount = 1900;
const int kStringCount = 2400;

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
    // strings: i = 0; do { a = string(i); b = a + a; i += 1 } while i < kStringCount
    const int strings = code.here();
    code.emit(eOp_STRCTR, vStack(20));
    code.emit(eOp_STRCTR, vStack(24));
    code.emit(eOp_MOV, vStack(16), vZero());
    const int stringTop = code.emit(eOp_ITOS, vStack(20), vStack(16));
    code.emit(eOp_ADDS, vStack(24), vStack(20), vStack(20));
    code.emit(eOp_ADDI, vStack(16), vStack(16), vOne());
    const int stringBranch = code.emit(eOp_BLTI, vImm(0), vStack(16), vImm(kStringCount));
    code.setBranchTarget(stringBranch, stringTop);
    code.emit(eOp_STRDTR, vStack(24));
    code.emit(eOp_STRDTR, vStack(20));
    code.emit(eOp_RET);
    const int init = code.emit(eOp_RET);

    VeskoProgramText text;
    text.addExport('C', 0, "void loop()");
    text.addExport('C', static_cast<uint32_t>(calls), "void calls()");
    text.addExport('C', static_cast<uint32_t>(strings), "void strings()");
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

// The same three loops in Lua, with benchAdd a C function.
int luaBenchAdd(lua_State* L)
{
    lua_pushinteger(L, luaL_checkinteger(L, 1) + luaL_checkinteger(L, 2));
    return 1;
}

const char kLuaLoops[] = R"(
function loop()
  local i = 0
  repeat i = i + 1 until i >= )" "4900" R"(
end
function calls()
  local add = benchAdd
  local i = 0
  repeat add(i, 1); i = i + 1 until i >= )" "1900" R"(
end
function strings()
  local i = 0
  local a, b
  repeat a = tostring(i); b = a .. a; i = i + 1 until i >= )" "2400" R"(
end
)";
static_assert(kLoopCount == 4900 && kCallCount == 1900 && kStringCount == 2400, "Lua loops use the same counts");

class LuaMachine {
public:
    LuaMachine() : L(luaL_newstate())
    {
        luaL_openlibs(L);
        lua_register(L, "benchAdd", luaBenchAdd);
        ok = luaL_dostring(L, kLuaLoops) == LUA_OK;
    }
    ~LuaMachine() { lua_close(L); }
    bool run(const char* function)
    {
        lua_getglobal(L, function);
        return lua_pcall(L, 0, 0, 0) == LUA_OK;
    }
    lua_State* L;
    bool ok = false;
};

// One round: the script machine runs `key` once, Lua runs `luaFunction`
// once; figures are per loop iteration.
void runPaired(benchmark::State& state, const char* key, const char* luaFunction, int iterations)
{
    ScriptMachine machine;
    LuaMachine lua;
    if (!machine.ok || !lua.ok) {
        state.SkipWithError("program did not load");
        return;
    }
    FastString error;
    bool failed = false;
    SPairClock clock;
    for (auto _ : state) {
        clock.round(
            state,
            [&] {
                const int slot = VeskoVirtualMachine::createThread(key, 0, nullptr, error);
                failed = VeskoVirtualMachine::processThreadSynchronously(slot, error) != eProcessTick_Completed || failed;
            },
            [&] { failed = !lua.run(luaFunction) || failed; });
        if (failed) {
            state.SkipWithError("a loop failed");
            break;
        }
    }
    clock.report(state, static_cast<double>(state.iterations()) * iterations);
}

void BM_PairedArithmetic(benchmark::State& state) { runPaired(state, "void loop()", "loop", kLoopCount); }
BENCHMARK(BM_PairedArithmetic)->UseManualTime();
void BM_PairedCalls(benchmark::State& state) { runPaired(state, "void calls()", "calls", kCallCount); }
BENCHMARK(BM_PairedCalls)->UseManualTime();
void BM_PairedStrings(benchmark::State& state) { runPaired(state, "void strings()", "strings", kStringCount); }
BENCHMARK(BM_PairedStrings)->UseManualTime();

}  // namespace
