/*
 * Builds a small script program piece by piece, then assembles, loads and runs it on the script
 * machine. The cell setters and call helpers append instructions to one shared code buffer, so the
 * program runs its steps in the order the test called them. Addresses of natives, strings and
 * script functions are entered as placeholders and listed as fixups, which run() turns into
 * symbols and patches. Results come back through the keep native into gKeptCells, so exportKeep
 * belongs before run() whenever a program keeps cells.
 */
#include "tests/engine/entity/actor_script_program.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/file/qmstream_memory.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_opcodes.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"

namespace actor_test {

std::vector<uint32_t> gKeptCells;

namespace {

const char* const kProgramName = "actortest";
// Frame of the keep native; below every frame the tests use.
const int kKeepFrame = 1000;
const int kDataBytes = 256;

void keep_proxy(void* frame)
{
    uint32_t v;
    std::memcpy(&v, frame, 4);
    gKeptCells.push_back(v);
}

uint32_t floatBits(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

}  // namespace

void ActorScriptProgram::exportKeep()
{
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void keep(int value)", keep_proxy);
}

void ActorScriptProgram::word(int offset, uint32_t value)
{
    code.emit(eOp_MOV, vStack(offset), vImm32(static_cast<int32_t>(value)));
}

void ActorScriptProgram::pointer(int offset, const void* object)
{
    word(offset, ptrToWord(const_cast<void*>(object)));
}

void ActorScriptProgram::number(int offset, float value)
{
    word(offset, floatBits(value));
}

void ActorScriptProgram::vector(int offset, const CVector& v)
{
    number(offset, v.x);
    number(offset + 4, v.y);
    number(offset + 8, v.z);
}

void ActorScriptProgram::copy(int to, int from, int cells)
{
    for (int i = 0; i < cells; ++i) code.emit(eOp_MOV, vStack(to + 4 * i), vStack(from + 4 * i));
}

void ActorScriptProgram::text(int offset, const std::string& value)
{
    programText.addString(value);
    // Each text call takes the next four-byte word of the data block, even for a repeated string:
    // the first is at offset 0, the third at 8. The 256 data bytes hold 64 such words.
    const int at = code.emit(eOp_MOV, vStack(offset), vAbs(static_cast<uint32_t>(4 * stringCount++)));
    fixups.push_back({'D', std::string("__") + kProgramName + "_data", code.operandOffset(at, 1)});
}

void ActorScriptProgram::call(const char* className, const char* declaration, int offset)
{
    char key[kVeskoErrorBufferSize];
    // On failure the assertion returns from this function only, so the caller continues building
    // without the call.
    ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(className, declaration, key, sizeof key))
        << declaration;
    const int at = code.emit(eOp_CALL, vImm32(0), vZero(), vImm(offset));
    fixups.push_back({'N', key, code.operandOffset(at, 0)});
}

void ActorScriptProgram::keep(int offset, int cells)
{
    for (int i = 0; i < cells; ++i) {
        code.emit(eOp_MOV, vStack(kKeepFrame), vStack(offset + 4 * i));
        call(nullptr, "void keep(int value)", kKeepFrame);
    }
}

void ActorScriptProgram::ask(int offset, const void* object, const char* declaration, int resultCells)
{
    // The frame holds the result cells, then the object, then the arguments. With offset 100 and
    // one result cell the object is at 104 and arguments start at 108; with three they are at 112
    // and 116.
    pointer(offset + 4 * resultCells, object);
    call("CActorBase", declaration, offset);
    keep(offset, resultCells);
}

void ActorScriptProgram::keepingFunction(int offset, const std::string& key, int cells)
{
    functions.push_back({key, cells});
    const int at = code.emit(eOp_MOV, vStack(offset), vImm32(0));
    fixups.push_back({'C', key, code.operandOffset(at, 1)});
}

int ActorScriptProgram::run(std::string* error)
{
    VeskoVirtualMachine::unloadProgramByName(kProgramName);
    // Work on copies, so that the appended functions and fixups do not pile up in the object if it
    // is run again.
    VeskoAssembler body = code;
    body.emit(eOp_RET);
    VeskoProgramText out = programText;
    std::vector<SFixup> allFixups = fixups;
    char keepKey[kVeskoErrorBufferSize];
    VeskoVirtualMachine::buildNativeFunctionKey(nullptr, "void keep(int value)", keepKey, sizeof keepKey);
    for (const SFunction& f : functions) {
        const int start = body.here();
        // With two cells the function reads stack offsets -8 and -4, in that order, so cells are
        // kept first to last.
        for (int i = 0; i < f.cells; ++i) {
            // The caller's frame lies just below the function's stack pointer.
            body.emit(eOp_MOV, vStack(kKeepFrame), vStack(4 * (i - f.cells)));
            const int at = body.emit(eOp_CALL, vImm32(0), vZero(), vImm(kKeepFrame));
            allFixups.push_back({'N', keepKey, body.operandOffset(at, 0)});
        }
        body.emit(eOp_RET);
        out.addExport('C', static_cast<uint32_t>(start), f.key);
    }
    const int init = body.emit(eOp_RET);
    out.dataSize = kDataBytes;
    // The test's own instructions were emitted first, so main starts at code offset 0 and ends at
    // the RET added above.
    out.addExport('C', 0, "void main()");
    out.addExport('C', static_cast<uint32_t>(init), std::string("void __") + kProgramName + "_init()");
    for (const SFixup& f : allFixups) {
        out.addFixupSymbol(f.kind, f.key);
        out.addPatch(f.at, 32);
    }
    out.setCode(body);
    const std::string file = out.build();

    FastString message;
    VeskoProgram* program = VeskoVirtualMachine::createProgram(kProgramName, "", message);
    if (!program) {
        if (error) *error = static_cast<const char*>(message);
        return -100;
    }
    CInStreamMemory stream(file.data(), static_cast<int>(file.size()));
    if (!program->loadFromStream(stream, message)) {
        if (error) *error = static_cast<const char*>(message);
        VeskoVirtualMachine::unloadProgramByName(kProgramName);
        return -100;
    }
    // The program stays loaded after the run; the next run() or the test's teardown unloads it.
    const int slot = VeskoVirtualMachine::createThread("void main()", 0, program, message);
    if (slot < 0) {
        if (error) *error = static_cast<const char*>(message);
        return -100;
    }
    message.empty();
    const int result = VeskoVirtualMachine::processThreadSynchronously(slot, message);
    if (error) *error = static_cast<const char*>(message);
    return result;
}

}  // namespace actor_test
