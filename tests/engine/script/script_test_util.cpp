/*
 * Builds small script programs in memory, runs them on a newly started machine and records what
 * their native calls did. A test emits code into a TestProgram, which collects fixups and turns
 * everything into program text; the fixture loads that text, creates a thread on its main function
 * and runs it. The test natives are plain functions, so they report through globals that SetUp
 * resets. The program text must be built after the last instruction is emitted, because building
 * appends the closing RET.
 */
#include "tests/engine/script/script_test_util.h"

#include "engine/file/qmstream_memory.h"

#include <cstring>

// Lookup keys list the parameter types alone, while exportTestNatives declares the same functions
// with parameter names. A change to a signature has to be made in both places.
const char* const kIdleKey = "void idle()";
const char* const kAddIntsKey = "int addInts(int,int)";
const char* const kRaiseKey = "void raise(String)";
const char* const kRecordKey = "void record(int)";
const char* const kKillSelfKey = "void killSelf()";

std::vector<int> gRecorded;
std::vector<std::string> gReports;
int gAddIntsCalls = 0;

namespace {

// Reads the 32-bit word at index i of a native's frame. The frame is dereferenced without a null
// check, so natives using this need a real one.
int32_t cell(void* frame, int i)
{
    int32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(frame) + 4 * i, 4);
    return v;
}

// Uses up the running thread's time slice.
void idle_proxy(void*) { *VeskoVirtualMachine::getTimeSlice() = 0.0f; }
// Word 0 of the frame receives the result, so the arguments start at word 1. With 2 and 3 in words
// 1 and 2, word 0 becomes 5.
void addInts_proxy(void* frame)
{
    ++gAddIntsCalls;
    // Wraps as the machine's ADDI does (random programs pass any ints).
    const uint32_t sum = static_cast<uint32_t>(cell(frame, 1)) + static_cast<uint32_t>(cell(frame, 2));
    // The sum is unsigned because signed overflow is undefined in C++: 0x7FFFFFFF plus 1 is stored
    // as 0x80000000.
    std::memcpy(frame, &sum, 4);
}
void raise_proxy(void* frame)
{
    // The cell holds a string as a 32-bit word, which has to be turned back into a pointer.
    const char* text = static_cast<const char*>(wordToPtr(static_cast<uint32_t>(cell(frame, 0))));
    VeskoVirtualMachine::nativeFunctionException(text, eProcessTick_NativeException);
}
// A void native has no result word, so its argument is word 0.
void recordProxy(void* frame) { gRecorded.push_back(cell(frame, 0)); }
void killSelf_proxy(void*) { VeskoVirtualMachine::killThread(VeskoVirtualMachine::getCurrentThreadIndex()); }

void captureScriptReport(String& report) { gReports.push_back((const char*)report); }

}  // namespace

int TestProgram::callNative(const std::string& key, int frameOffset)
{
    // The zero target is a placeholder that the fixup on operand 0 replaces at load time.
    const int at = code.emit(eOp_CALL, vImm32(0), vZero(), vImm(frameOffset));
    fixup('N', key, at, 0);
    return at;
}

void TestProgram::record(int value)
{
    code.emit(eOp_MOV, vStack(64), vImm(value));
    callNative(kRecordKey, 64);
}

void TestProgram::addRecordingDestructor(int ctrAt, int value)
{
    // The destructor starts at the current end of the code, so the caller must have ended main
    // with a RET first or main would run into it.
    const int dtor = code.here();
    record(value);
    code.emit(eOp_RET);
    text.addExport('C', static_cast<uint32_t>(dtor), "void dtor(int)");
    fixup('C', "void dtor(int)", ctrAt, 2);
}

void TestProgram::fixup(char kind, const std::string& key, int at, int which, int width)
{
    // The operand's position is worked out now, so the instruction must already be emitted.
    fixups.push_back({kind, key, code.operandOffset(at, which), width});
}

std::string TestProgram::build(const std::string& name)
{
    // Appending the function at the end leaves main at offset 0, where loadMain exports it.
    const int init = code.emit(eOp_RET);
    text.addExport('C', static_cast<uint32_t>(init), "void __" + name + "_init()");
    return finish();
}

std::string TestProgram::buildInit(const std::string& name)
{
    code.emit(eOp_RET);
    text.addExport('C', 0, "void __" + name + "_init()");
    return finish();
}

std::string TestProgram::finish()
{
    // Each symbol is followed directly by its one patch, so the two calls stay paired.
    for (const SFixup& entry : fixups) {
        text.addFixupSymbol(entry.kind, entry.key);
        text.addPatch(entry.at, entry.width);
    }
    text.setCode(code);
    return text.build();
}

void ScriptTest::SetUp()
{
    gVeskoGameHooks = SVeskoGameHooks{};
    gVeskoGameHooks.reportScriptException = captureScriptReport;
    // A fixed frame time keeps results independent of the real clock.
    gVeskoGameHooks.getFrameTime = [] { return 1.0f / 30.0f; };
    gRecorded.clear();
    gReports.clear();
    gAddIntsCalls = 0;
    VeskoVirtualMachine::init();
    exportTestNatives();
}

void ScriptTest::exportTestNatives()
{
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void idle()", idle_proxy);
    VeskoVirtualMachine::exportNativeFunction(nullptr, "int addInts(int a, int b)", addInts_proxy);
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void raise(String message)", raise_proxy);
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void record(int value)", recordProxy);
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void killSelf()", killSelf_proxy);
}

void ScriptTest::TearDown()
{
    // The machine is shut down while the hooks are still installed.
    VeskoVirtualMachine::kill();
    gVeskoGameHooks = SVeskoGameHooks{};
}

VeskoProgram* ScriptTest::load(const char* name, const std::string& text, std::string* error, const char* parent)
{
    FastString message;
    VeskoProgram* program = VeskoVirtualMachine::createProgram(name, parent, message);
    if (program) {
        CInStreamMemory stream(text.data(), static_cast<int>(text.size()));
        if (program->loadFromStream(stream, message)) {
            if (error) *error = "";
            return program;
        }
        // A failed load still leaves a created program under this name, so it is removed before
        // returning null.
        VeskoVirtualMachine::unloadProgramByName(name);
    }
    // A caller that passes an error string expects to inspect the failure itself; otherwise the
    // failure is charged to the test.
    if (error) *error = (const char*)message;
    else ADD_FAILURE() << "load failed: " << (const char*)message;
    return nullptr;
}

VeskoProgram* ScriptTest::loadMain(TestProgram& program, int dataSize)
{
    program.text.addExport('C', 0, "void main()");
    program.text.dataSize = dataSize;
    return load("test", program.build("test"));
}

int ScriptTest::runMain(int frameBytes, std::string* error)
{
    FastString message;
    VeskoProgram* owner = VeskoVirtualMachine::getProgram(VeskoVirtualMachine::findProgramByName("test"));
    const int slot = VeskoVirtualMachine::createThread("void main()", frameBytes, owner, message);
    // ASSERT_GE cannot be used in a function that returns a value, hence the check and the
    // explicit -100.
    EXPECT_GE(slot, 0) << (const char*)message;
    if (slot < 0) return -100;
    const int result = VeskoVirtualMachine::processThreadSynchronously(slot, message);
    if (error) *error = (const char*)message;
    return result;
}

int ScriptTest::run(TestProgram& program, std::string* error, int frameBytes)
{
    // A load failure is reported by load itself; the error string only receives the text of the
    // run.
    if (!loadMain(program, 64)) return -100;
    return runMain(frameBytes, error);
}

uint8_t* ScriptTest::dataOf(const char* name)
{
    VeskoProgram* program = VeskoVirtualMachine::getProgram(VeskoVirtualMachine::findProgramByName(name));
    return program ? program->getDataSegment() : nullptr;
}
