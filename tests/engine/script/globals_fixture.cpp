/*
 * Prepares a newly initialised script machine for each test and writes the small bytecode programs
 * that the tests run on it. The set helpers emit MOV instructions that fill stack cells, and the
 * record helpers copy a cell into a separate frame and call a recording native, so values come
 * back to C++ through gRecorded and gRecordedTexts. runTest loads and runs the finished program.
 * setText and runTest share the string counter, so write all of a program's texts before its first
 * run.
 */
#include "tests/engine/script/globals_fixture.h"

#include "engine/script/event_command.h"
#include "engine/script/script_globals.h"

#include <cstring>

const char* const kRecordTextKey = "void recordText(String)";
std::vector<std::string> gRecordedTexts;

namespace {

void record_proxy(void* frame)
{
    int32_t v;
    std::memcpy(&v, frame, 4);
    gRecorded.push_back(v);
}

void recordText_proxy(void* frame)
{
    uint32_t word;
    std::memcpy(&word, frame, 4);
    const char* text = wordToPtr<const char>(word);
    // A null pointer is recorded as "<null>", which keeps it distinct from an empty text.
    gRecordedTexts.push_back(text ? text : "<null>");
}

void captureReport(String& report) { gReports.push_back((const char*)report); }

}  // namespace

void ScriptGlobalsTest::SetUp()
{
    gVeskoGameHooks = SVeskoGameHooks{};
    gVeskoGameHooks.reportScriptException = captureReport;
    gVeskoGameHooks.getFrameTime = [] { return 1.0f / 30.0f; };
    gVeskoGlobalsHooks = SVeskoGlobalsHooks{};
    gRecorded.clear();
    gRecordedTexts.clear();
    gReports.clear();
    CEventBase::allowLateBinding = true;
    CEventBase::eventCallStackPtr = 0;
    // The machine must be initialised before the globals and the recording natives are exported to
    // it.
    VeskoVirtualMachine::init();
    VeskoGlobals::initClass();
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void record(int value)", record_proxy);
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void recordText(String text)", recordText_proxy);
}

void ScriptGlobalsTest::TearDown()
{
    ScriptTest::TearDown();
    // Drops hooks that a test installed, such as setMotionBlur, so that they cannot reach the next
    // test.
    gVeskoGlobalsHooks = SVeskoGlobalsHooks{};
    CEventBase::allowLateBinding = true;
    CEventBase::eventCallStackPtr = 0;
}

int32_t ScriptGlobalsTest::bits(float f)
{
    int32_t i;
    std::memcpy(&i, &f, 4);
    return i;
}

float ScriptGlobalsTest::asFloat(int32_t i)
{
    float f;
    std::memcpy(&f, &i, 4);
    return f;
}

void ScriptGlobalsTest::setInt(TestProgram& p, int offset, int32_t value)
{
    p.code.emit(eOp_MOV, vStack(offset), vImm32(value));
}

void ScriptGlobalsTest::setFloat(TestProgram& p, int offset, float value) { setInt(p, offset, bits(value)); }

void ScriptGlobalsTest::setVector(TestProgram& p, int offset, const CVector& v)
{
    setFloat(p, offset, v.x);
    setFloat(p, offset + 4, v.y);
    setFloat(p, offset + 8, v.z);
}

void ScriptGlobalsTest::setFunction(TestProgram& p, int offset, const std::string& key)
{
    // The 0 is a placeholder: the fixup under `key` fills operand 1 at load time, so the function
    // may be exported after this call.
    const int at = p.code.emit(eOp_MOV, vStack(offset), vImm32(0));
    p.fixup('C', key, at, 1);
}

void ScriptGlobalsTest::setText(TestProgram& p, int offset, const std::string& text)
{
    p.text.addString(text);
    // Constants take 4 bytes each in the order they are added, so the third text is read from
    // address 8.
    const int at = p.code.emit(eOp_MOV, vStack(offset), vAbs(4 * mStringCount++));
    p.dataRef(at, 1);
}

void ScriptGlobalsTest::recordCell(TestProgram& p, int offset)
{
    // The copy goes to offset 2000, so recording leaves a native's frame at 64 intact.
    p.code.emit(eOp_MOV, vStack(kRecordFrame), vStack(offset));
    p.callNative(kRecordKey, kRecordFrame);
}

void ScriptGlobalsTest::recordVector(TestProgram& p, int offset)
{
    for (int i = 0; i < 3; ++i) recordCell(p, offset + 4 * i);
}

void ScriptGlobalsTest::recordText(TestProgram& p, int offset)
{
    p.code.emit(eOp_MOV, vStack(kRecordFrame), vStack(offset));
    p.callNative(kRecordTextKey, kRecordFrame);
}

int ScriptGlobalsTest::runTest(TestProgram& p, std::string* error)
{
    VeskoVirtualMachine::unloadProgramByName("test");
    TestProgram copy = p;  // building adds to the program: keep `p` runnable again
    const int result = run(copy, error);
    mStringCount = 0;  // the next program numbers its constants afresh
    return result;
}

std::vector<int32_t> ScriptGlobalsTest::exportedNatives()
{
    const VeskoExport* record = VeskoVirtualMachine::findExport(kRecordKey);
    const VeskoExport* recordText = VeskoVirtualMachine::findExport(kRecordTextKey);
    std::vector<int32_t> natives;
    for (int i = 0; i < VeskoVirtualMachine::getExportCount(); ++i) {
        const VeskoExport& entry = VeskoVirtualMachine::getExportAt(i);
        if (entry.kind != VeskoExport::eKind_Native) continue;
        // The recording natives are recognised by address; either lookup may give null and is then
        // skipped.
        if ((record && entry.value == record->value) || (recordText && entry.value == recordText->value)) continue;
        natives.push_back(entry.value);
    }
    return natives;
}

std::vector<float> ScriptGlobalsTest::recordedFloats(size_t first) const
{
    std::vector<float> out;
    for (size_t i = first; i < gRecorded.size(); ++i) out.push_back(asFloat(gRecorded[i]));
    return out;
}
