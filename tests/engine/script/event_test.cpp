// Event commands and conditions: binding, calls of script and native
// functions, failures, nesting and the binary form.
#include "tests/engine/script/globals_fixture.h"

#include "engine/file/qmstream_memory.h"
#include "engine/script/event_command.h"
#include "tests/support/event_builder.h"

#include <cstring>
#include <random>
#include <string>

namespace {

// Runs events from their text to their effect: setup looks the text up among the exports and binds
// it to a script function, a native one or a constant, and call, executeCommand or the beginCall,
// processCall, endCall sequence runs it. The fixture loads one small script program whose
// functions record, compute, idle or fail on purpose, and the tests compare frames, error texts
// and recorded values. They also check that eventCallStackPtr and the thread table are back to
// empty, since a failed call must leave neither in use. The last part feeds the binary loader
// good, cut, malformed and mutated data.
typedef VeskoVirtualMachine VM;

const char* const kBumpKey = "void bump(int)";          // records its argument
const char* const kIsBigKey = "bool isBig(int)";        // argument above 10
const char* const kDoubleKey = "void doubleIt(int)";    // doubles its argument in place
const char* const kSleepyKey = "void sleepy()";         // idles
const char* const kBrokenKey = "void broken()";         // divides by zero
const char* const kOuterKey = "void outer()";           // calls the native nest()
const char* const kSumKey = "int sum(int,int)";         // native: a + b

// The event that nest_proxy calls. It points at a local of the nesting test, so TearDown clears
// it.
CEventCommand* gInnerEvent = nullptr;

// The frame holds the result in cell 0 and the arguments after it. Only the 4 result bytes are
// written back, so a frame of {0, 2, 3} becomes {5, 2, 3}.
void sum_proxy(void* frame)
{
    int32_t cells[3];
    std::memcpy(cells, frame, 12);
    cells[0] = cells[1] + cells[2];
    std::memcpy(frame, cells, 4);
}

// Records the call depth, calls the inner event with 99, records the depth.
void nest_proxy(void*)
{
    gRecorded.push_back(CEventBase::eventCallStackPtr);
    int32_t argument = 99;
    FastString error;
    // The error text is recorded instead of asserted, so the test itself can check that
    // gRecordedTexts stayed empty.
    if (!gInnerEvent->call(&argument, 4, &error)) gRecordedTexts.push_back((const char*)error);
    gRecorded.push_back(CEventBase::eventCallStackPtr);
}

class ScriptEvents : public ScriptGlobalsTest {
protected:
    void SetUp() override
    {
        ScriptGlobalsTest::SetUp();
        // Declared with parameter names, but the tests look it up as kSumKey, which has the types
        // alone.
        VM::exportNativeFunction(nullptr, "int sum(int a, int b)", sum_proxy);
        VM::exportNativeFunction(nullptr, "void nest()", nest_proxy);
        TestProgram p;
        p.code.emit(eOp_RET);  // main
        function(p, kBumpKey);
        // The argument lies just below the function's own stack, at -4. It is moved to 64, where
        // the native call expects its frame.
        p.code.emit(eOp_MOV, vStack(64), vStack(-4));
        p.callNative(kRecordKey, 64);
        p.code.emit(eOp_RET);
        function(p, kIsBigKey);
        // Computes 10 < argument, so 10 itself answers false. The result at -8 and the argument at
        // -4 are cells 0 and 1 of the caller's 8-byte frame.
        p.code.emit(eOp_SLTI, vStack(-8), vImm(10), vStack(-4));
        p.code.emit(eOp_RET);
        function(p, kDoubleKey);
        // Result and operands are the same cell, so the caller sees the doubled value only if the
        // frame is copied back after the call.
        p.code.emit(eOp_ADDI, vStack(-4), vStack(-4), vStack(-4));
        p.code.emit(eOp_RET);
        function(p, kSleepyKey);
        p.callNative("void idle()", 64);
        p.code.emit(eOp_RET);
        function(p, kBrokenKey);
        p.code.emit(eOp_DIVI, vStack(16), vOne(), vZero());
        p.code.emit(eOp_RET);
        function(p, kOuterKey);
        p.callNative("void nest()", 64);
        p.code.emit(eOp_RET);
        ASSERT_TRUE(loadMain(p, 64));
    }
    void TearDown() override
    {
        gInnerEvent = nullptr;
        ScriptGlobalsTest::TearDown();
    }
    // Must be called before the function's code is emitted, because the export takes the current
    // code position as its entry point.
    static void function(TestProgram& p, const char* key)
    {
        p.text.addExport('C', static_cast<uint32_t>(p.code.here()), key);
    }
    // Scans the whole thread table. Tests expect 0 after a call, whether it succeeded or failed.
    static int threadsInUse()
    {
        int n = 0;
        for (int i = 0; i < kVeskoMaxThreads; ++i) n += VM::getThread(i)->inUse() ? 1 : 0;
        return n;
    }
    // A missing key fails the test and yields 0, the address that setFunctionAddress treats as no
    // function.
    static uint32_t exportValue(const char* key)
    {
        const VeskoExport* entry = VM::findExport(key);
        EXPECT_NE(nullptr, entry) << key;
        return entry ? static_cast<uint32_t>(entry->value) : 0;
    }
    // Native functions are compared in the 32-bit word form that getFunction returns.
    static uint32_t word(VeskoNativeFunction function) { return ptrToWord(reinterpret_cast<void*>(function)); }
};

// A condition's text may be a constant in any mix of upper and lower case, and empty text means
// false. The result starts as 7, so a call that wrote nothing would show.
TEST_F(ScriptEvents, ConditionConstants)
{
    struct Case {
        const char* text;
        int kind;
        int32_t value;
    };
    const Case cases[] = {
        {"", eEventKind_False, 0},     {"false", eEventKind_False, 0}, {"FALSE", eEventKind_False, 0},
        {"fAlSe", eEventKind_False, 0}, {"true", eEventKind_True, 1},  {"TRUE", eEventKind_True, 1},
    };
    for (const Case& c : cases) {
        CEventCondition condition("bool <actor>_canOpen()", 4);
        condition.setData(c.text);
        FastString error;
        ASSERT_TRUE(condition.setup(error)) << c.text;
        EXPECT_EQ(c.kind, condition.getKind()) << c.text;
        int32_t result = 7;
        EXPECT_TRUE(condition.call(&result, 4, nullptr)) << c.text;
        EXPECT_EQ(c.value, result) << c.text;
        // Lazily bound at the first call, the same.
        CEventCondition lazy("", 4);
        lazy.setData(c.text);
        result = 7;
        EXPECT_TRUE(lazy.call(&result, 4, nullptr));
        EXPECT_EQ(c.value, result) << c.text;
    }
    // The constants also reach the frame of a begun call.
    CEventCondition yes("", 4);
    yes.setData("true");
    FastString error;
    void* frame = yes.beginCall(error);
    ASSERT_NE(nullptr, frame);
    EXPECT_TRUE(yes.processCall(error));
    // Ending the call pops the event stack. The frame is read afterwards, which works here because
    // no other call has begun in between.
    CEventBase::endCall();
    int32_t result;
    std::memcpy(&result, frame, 4);
    EXPECT_EQ(1, result);
    EXPECT_EQ(0, CEventBase::eventCallStackPtr);
}

// An empty command is bound to do nothing and succeeds, while an empty condition is false. The
// constants are refused for commands, and the event stays unbound.
TEST_F(ScriptEvents, CommandsHaveNoConstants)
{
    CEventCommand empty("void <actor>_arrived()", 0);
    FastString error;
    ASSERT_TRUE(empty.setup(error));
    EXPECT_EQ(eEventKind_Nop, empty.getKind());
    EXPECT_TRUE(empty.call(nullptr, 0, nullptr));
    EXPECT_TRUE(empty.executeCommand(nullptr));

    for (const char* text : {"true", "FALSE"}) {
        CEventCommand command("", 0);
        command.setData(text);
        error.empty();
        EXPECT_FALSE(command.setup(error)) << text;
        EXPECT_STREQ("'true' or 'false' constants are only allowed for event conditions, not event commands.", error);
        EXPECT_EQ(eEventKind_Unbound, command.getKind());
        char buffer[kVeskoErrorBufferSize] = "";
        EXPECT_FALSE(command.setup(buffer));
        EXPECT_STREQ(error, buffer);
        // The cast picks the char buffer overload, which must accept having no buffer and still
        // report the failure through its result.
        EXPECT_FALSE(command.setup(static_cast<char*>(nullptr)));
        EXPECT_FALSE(command.executeCommand(nullptr));
    }
}

// For a script function getFunction gives the export's value, for a native one the function
// pointer as a word. Text that names an export of another kind is refused with that kind's number,
// and the event stays unbound.
TEST_F(ScriptEvents, BindingFollowsTheExportKind)
{
    CEventCommand script("", 4), native("", 12);
    script.setData(kBumpKey);
    native.setData(kSumKey);
    FastString error;
    ASSERT_TRUE(script.setup(error)) << (const char*)error;
    EXPECT_EQ(eEventKind_Script, script.getKind());
    EXPECT_EQ(exportValue(kBumpKey), script.getFunction());
    ASSERT_TRUE(native.setup(error)) << (const char*)error;
    EXPECT_EQ(eEventKind_Native, native.getKind());
    EXPECT_EQ(word(sum_proxy), native.getFunction());

    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"float kHugeFloat", "'float kHugeFloat' is not a function.  (It is a symbol of kind #68.)"},
        {"sizeof(Vector)", "'sizeof(Vector)' is not a function.  (It is a symbol of kind #83.)"},
        {"float Vector::x", "'float Vector::x' is not a function.  (It is a symbol of kind #77.)"},
    };
    for (const Case& c : cases) {
        CEventCondition condition("", 4);
        condition.setData(c.text);
        error.empty();
        EXPECT_FALSE(condition.setup(error));
        EXPECT_STREQ(c.message, error);
        EXPECT_EQ(eEventKind_Unbound, condition.getKind());
    }
}

TEST_F(ScriptEvents, LateBindingWaitsForTheFunctionUntilSwitchedOff)
{
    CEventCommand later("", 0);
    later.setData("void later()");
    FastString error;
    // With late binding allowed, a missing function is no setup error: setup succeeds but the kind
    // stays unbound. The lookup is repeated at the call, which is where it fails.
    EXPECT_TRUE(later.setup(error));
    EXPECT_EQ(eEventKind_Unbound, later.getKind());
    EXPECT_FALSE(later.call(nullptr, 0, &error));
    EXPECT_STREQ("Call of event void later() failed.Function 'void later()' not found", error);

    // A program that brings the function: bound at the next call.
    TestProgram p;
    // The export's code position is 0, so its body has to be the first code emitted into this
    // program.
    p.text.addExport('C', 0, "void later()");
    p.record(5);
    p.code.emit(eOp_RET);
    ASSERT_NE(nullptr, load("extra", p.build("extra")));
    EXPECT_TRUE(later.call(nullptr, 0, &error)) << (const char*)error;
    EXPECT_EQ(eEventKind_Script, later.getKind());
    EXPECT_EQ(std::vector<int>{5}, gRecorded);

    // Switched off only now, since the first half depends on it. From here a missing function
    // already fails in setup.
    CEventBase::allowLateBinding = false;
    CEventCommand missing("", 0);
    missing.setData("void never()");
    error.empty();
    EXPECT_FALSE(missing.setup(error));
    EXPECT_STREQ("Function 'void never()' not found", error);
    EXPECT_FALSE(missing.executeCommand(&error));
    EXPECT_STREQ("Call of event void never() failed.Function 'void never()' not found", error);
}

// The declared frame is 8 bytes: the result, then the argument. The values 11 and 10 sit on either
// side of the limit, and the -1 in the result cell shows that an answer was really written.
TEST_F(ScriptEvents, ScriptConditionsAnswerThroughTheirFrame)
{
    CEventCondition big("bool <actor>_isBig(int value)", 8);
    big.setData(kIsBigKey);
    for (int32_t value : {42, 3, 11, 10}) {
        int32_t frame[2] = {-1, value};
        FastString error;
        ASSERT_TRUE(big.call(frame, 8, &error)) << (const char*)error;
        EXPECT_EQ(value > 10 ? 1 : 0, frame[0]) << value;
        EXPECT_EQ(value, frame[1]);
    }
    // The same by beginCall, processCall and ending the call.
    FastString error;
    uint8_t* frame = static_cast<uint8_t*>(big.beginCall(error));
    ASSERT_NE(nullptr, frame) << (const char*)error;
    EXPECT_EQ(1, CEventBase::eventCallStackPtr);
    // Filled with 5 so that the zeros checked below can only have come from the frame.
    int32_t cells[2] = {5, 5};
    std::memcpy(cells, frame, 8);
    EXPECT_EQ(0, cells[0]);  // the frame starts zeroed
    EXPECT_EQ(0, cells[1]);
    const int32_t argument = 100;
    // The argument goes in after the 4-byte result cell.
    std::memcpy(frame + 4, &argument, 4);
    EXPECT_TRUE(big.processCall(error)) << (const char*)error;
    CEventBase::endCall();
    std::memcpy(cells, frame, 8);
    EXPECT_EQ(1, cells[0]);
    EXPECT_EQ(0, CEventBase::eventCallStackPtr);
    EXPECT_EQ(0, threadsInUse());
}

// call copies the caller's block in and the finished frame back out, so 21 becomes 42.
// executeCommand takes no block and runs on zeros, which is why bump records 5 and then 0.
TEST_F(ScriptEvents, CallCopiesResultsBackAndCommandsStartZeroed)
{
    CEventCommand twice("", 4);
    twice.setData(kDoubleKey);
    int32_t value = 21;
    ASSERT_TRUE(twice.call(&value, 4, nullptr));
    EXPECT_EQ(42, value);

    CEventCommand bump("void <actor>_hit(int damage)", 4);
    bump.setData(kBumpKey);
    int32_t damage = 5;
    ASSERT_TRUE(bump.call(&damage, 4, nullptr));
    FastString error;
    ASSERT_TRUE(bump.executeCommand(&error)) << (const char*)error;
    EXPECT_EQ((std::vector<int>{5, 0}), gRecorded);
    EXPECT_EQ(0, threadsInUse());
    EXPECT_EQ(0, CEventBase::eventCallStackPtr);
}

// An event has to finish within the call, so a function that goes idle counts as failed. Its
// thread must be removed, or it would keep a slot in the table and could carry on later. The
// failure is returned through the error string, so nothing reaches gReports.
TEST_F(ScriptEvents, AnIdlingFunctionFailsAndLeavesNoThread)
{
    CEventCommand sleepy("", 0);
    sleepy.setData(kSleepyKey);
    FastString error;
    EXPECT_FALSE(sleepy.call(nullptr, 0, &error));
    const char* const expected =
        "Call of event void sleepy() failed.Event call became idle - the function did not complete in one frame.";
    EXPECT_STREQ(expected, error);
    EXPECT_EQ(0, threadsInUse());
    EXPECT_EQ(0, CEventBase::eventCallStackPtr);
    error.empty();
    EXPECT_FALSE(sleepy.executeCommand(&error));
    EXPECT_STREQ(expected, error);
    EXPECT_EQ(0, threadsInUse());
    EXPECT_TRUE(gReports.empty());
}

TEST_F(ScriptEvents, FailedScriptCallsAreReportedWhenNoErrorIsTaken)
{
    CEventCommand broken("", 0);
    broken.setData(kBrokenKey);
    EXPECT_FALSE(broken.call(nullptr, 0, nullptr));
    EXPECT_FALSE(broken.executeCommand(nullptr));
    // A reported failure has a line break between the heading and the reason. The same failure
    // returned through an error string has none, as the check further down shows.
    EXPECT_EQ((std::vector<std::string>{"Call of event void broken() failed.\nDivide by zero",
                                        "Call of event void broken() failed.\nDivide by zero"}),
              gReports);
    EXPECT_EQ(0, threadsInUse());

    gReports.clear();
    FastString error;
    EXPECT_FALSE(broken.call(nullptr, 0, &error));
    EXPECT_STREQ("Call of event void broken() failed.Divide by zero", error);
    // Failures outside the script call are not reported.
    EXPECT_FALSE(broken.call(&error, 4, nullptr));
    CEventCommand nowhere("", 0);
    nowhere.setData("void nowhere()");
    EXPECT_FALSE(nowhere.call(nullptr, 0, nullptr));
    EXPECT_TRUE(gReports.empty());
}

// The expected size is the one given to the constructor, 8 here, and not the 4 bytes that the
// signature of bump needs. The script must not run on a mismatch, so nothing may be recorded.
TEST_F(ScriptEvents, FrameSizeMismatch)
{
    CEventCommand bump("", 8);
    bump.setData(kBumpKey);
    int32_t block = 0;
    FastString error;
    EXPECT_FALSE(bump.call(&block, 4, &error));
    EXPECT_STREQ("Call of event void bump(int) failed.STACK FRAME SIZE MISMATCH!!  Expected stack frame to be 8 "
                 "bytes, received 4 bytes",
                 error);
    // A missing block counts as no bytes.
    EXPECT_FALSE(bump.call(nullptr, 8, &error));
    EXPECT_NE(nullptr, std::strstr(error, "received 0 bytes"));
    EXPECT_TRUE(gRecorded.empty());
}

TEST_F(ScriptEvents, NativeEvents)
{
    CEventCondition sum("", 12);
    sum.setData(kSumKey);
    int32_t frame[3] = {0, 2, 3};
    FastString error;
    ASSERT_TRUE(sum.call(frame, 12, &error)) << (const char*)error;
    EXPECT_EQ(5, frame[0]);
    EXPECT_EQ(0, CEventBase::eventCallStackPtr);

    // A native's exception fails the call and is cleared.
    CEventCommand raise("", 4);
    raise.setData("void GTFO(String)");
    // A String argument is a String's text.
    const FastString boom = "boom";
    // The frame cell holds the text's address as a 32-bit word, so boom has to stay alive until
    // the call is over.
    const uint32_t text = ptrToWord((const char*)boom);
    EXPECT_FALSE(raise.call(const_cast<uint32_t*>(&text), 4, &error));
    EXPECT_STREQ("Call of event void GTFO(String) failed.boom", error);
    EXPECT_EQ(0, VM::nativeFunctionExceptionCode);
    // executeCommand passes a zeroed frame, so the String argument is null and the message ends
    // after the heading. The exception code must be back to 0 again, even though no reason text
    // was given.
    EXPECT_FALSE(raise.executeCommand(&error));
    EXPECT_STREQ("Call of event void GTFO(String) failed.", error);
    EXPECT_EQ(0, VM::nativeFunctionExceptionCode);
    EXPECT_EQ(0, CEventBase::eventCallStackPtr);
    EXPECT_TRUE(gReports.empty());
}

TEST_F(ScriptEvents, NativeFramesLargerThanTheBufferAreRefusedByBeginCall)
{
    // One cell more than the buffer holds, 128 + 4 = 132 bytes. beginCall has to supply the frame
    // itself and refuses, without leaving an entry on the event stack.
    CEventCommand wide("", CEventBase::kEventNativeFrameBytes + 4);
    wide.setData(kSumKey);
    FastString error;
    EXPECT_EQ(nullptr, wide.beginCall(error));
    EXPECT_STREQ("Argument frame of 132 bytes is larger than the 128 bytes of a native event call", error);
    EXPECT_EQ(0, CEventBase::eventCallStackPtr);
    EXPECT_FALSE(wide.executeCommand(&error));
    // The caller's own block is large enough for a direct call.
    int32_t block[33] = {0, 4, 6};
    EXPECT_TRUE(wide.call(block, sizeof(block), &error)) << (const char*)error;
    EXPECT_EQ(10, block[0]);
}

TEST_F(ScriptEvents, SetFunctionAddress)
{
    CEventCommand command("", 4);
    command.setData(kBumpKey);
    // Address 0 unbinds the text as well: the command becomes a no-op that succeeds, with an empty
    // call text.
    command.setFunctionAddress(0);
    EXPECT_EQ(eEventKind_Nop, command.getKind());
    EXPECT_STREQ("", command.getCallText());
    EXPECT_TRUE(command.executeCommand(nullptr));

    command.setFunctionAddress(exportValue(kBumpKey));
    EXPECT_EQ(eEventKind_Script, command.getKind());
    int32_t value = 77;
    EXPECT_TRUE(command.call(&value, 4, nullptr));
    EXPECT_EQ(std::vector<int>{77}, gRecorded);

    CEventCondition condition("", 12);
    condition.setFunctionAddress(reinterpret_cast<unsigned long>(sum_proxy));
    EXPECT_EQ(eEventKind_Native, condition.getKind());
    int32_t frame[3] = {0, 20, 22};
    EXPECT_TRUE(condition.call(frame, 12, nullptr));
    EXPECT_EQ(42, frame[0]);
    // For a condition, address 0 means the constant false. It is bound to a real function that
    // clears the result cell, so the 9 below must turn into 0.
    condition.setFunctionAddress(0);
    EXPECT_EQ(eEventKind_False, condition.getKind());
    EXPECT_EQ(word(CEventBase::constantFalseFunction), condition.getFunction());
    frame[0] = 9;
    EXPECT_TRUE(condition.call(frame, 12, nullptr));
    EXPECT_EQ(0, frame[0]);
}

// The copy takes over the frame size too, so b goes from 8 bytes to 4. Changing the copy's text
// afterwards must not reach back into the source.
TEST_F(ScriptEvents, AssignmentCopiesTheBinding)
{
    CEventCommand a("", 4), b("", 8);
    a.setData(kBumpKey);
    FastString error;
    ASSERT_TRUE(a.setup(error));
    b = a;
    EXPECT_EQ(4, b.getFrameBytes());
    EXPECT_STREQ(kBumpKey, b.getCallText());
    EXPECT_EQ(a.getKind(), b.getKind());
    EXPECT_EQ(a.getFunction(), b.getFunction());
    b.setData("");  // the copy's text is its own
    EXPECT_STREQ(kBumpKey, a.getCallText());
    const CEventCommand c(a);
    EXPECT_STREQ(kBumpKey, c.getCallText());
    EXPECT_EQ(a.getKind(), c.getKind());
    EXPECT_EQ(a.getFunction(), c.getFunction());
    EXPECT_EQ(4, c.getFrameBytes());
}

TEST_F(ScriptEvents, NestedCallsUnwindTheEventCallStack)
{
    CEventCommand inner("", 4), outer("", 0);
    inner.setData(kBumpKey);
    outer.setData(kOuterKey);
    gInnerEvent = &inner;
    FastString error;
    ASSERT_TRUE(outer.executeCommand(&error)) << (const char*)error;
    // nest_proxy sees depth 1 because of the outer call, the inner bump records its 99, and the
    // depth is 1 again afterwards. A nested call that failed to pop its entry would show up as a
    // last value of 2.
    EXPECT_EQ((std::vector<int>{1, 99, 1}), gRecorded);
    EXPECT_TRUE(gRecordedTexts.empty());
    EXPECT_EQ(0, CEventBase::eventCallStackPtr);
    EXPECT_EQ(0, threadsInUse());
}

TEST_F(ScriptEvents, ANinthNestedCallIsFatal)
{
    CEventCommand sum("", 12);
    sum.setData(kSumKey);
    FastString error;
    // Calls are begun and not ended, which fills the event stack up to its limit. One more is
    // fatal instead of returning null. The parentheses in the pattern are escaped because it is a
    // regular expression.
    for (int i = 0; i < CEventBase::kEventCallStackDepth; ++i) ASSERT_NE(nullptr, sum.beginCall(error));
    EXPECT_DEATH(sum.beginCall(error), "CEventBase::beginCall - call stack overflow calling 'int sum\\(int,int\\)'");
}

TEST_F(ScriptEvents, AFullThreadTableFailsTheCall)
{
    FastString error;
    // The threads are created but not run, so they stay in the table and the event's script call
    // finds no free slot. The failed call still has to pop its event stack entry.
    for (int i = 0; i < kVeskoMaxThreads; ++i) ASSERT_GE(VM::createThread(kSleepyKey, 0, nullptr, error), 0);
    CEventCommand bump("", 4);
    bump.setData(kBumpKey);
    int32_t value = 1;
    EXPECT_FALSE(bump.call(&value, 4, &error));
    EXPECT_STREQ("Call of event void bump(int) failed.Can't create thread.  Too many threads already active.  (See "
                 "debug output for list of active threads)",
                 error);
    EXPECT_EQ(0, CEventBase::eventCallStackPtr);
    EXPECT_TRUE(gRecorded.empty());
}

// Reads `bytes` into `event`; the result of loadBinary.
bool loadEvent(CEventBase& event, const std::vector<uint8_t>& bytes, std::string* error = nullptr,
               int* position = nullptr)
{
    CInStreamMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    FastString message;
    const bool ok = event.loadBinary(stream, message);
    if (error) *error = (const char*)message;
    if (position) *position = stream.tell();
    return ok;
}

// The layout is a 4-byte little-endian version, the text, a zero, and filler up to a multiple of
// 4. "ab" takes 4 + 2 + 1 = 7 bytes and gets one filler byte, while "abc" ends exactly at 8.
// Version 0x102 is stored as 2, 1, 0, 0.
TEST_F(ScriptEvents, BinaryBuilderMatchesTheLayout)
{
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 'a', 'b', 0, 0}), buildEventBinary("ab"));
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 'a', 'b', 'c', 0}), buildEventBinary("abc"));
    EXPECT_EQ((std::vector<uint8_t>{2, 1, 0, 0, 0, 0, 0, 0}), buildEventBinary("", 0x102));
}

TEST_F(ScriptEvents, LoadBinaryReadsTheCallTextAndUnbinds)
{
    CEventCommand bump("", 4);
    // Bound to another function first, so the checks after loading show that the old binding is
    // dropped along with the old text. The frame size is not part of the data and stays 4.
    bump.setData(kSumKey);
    FastString error;
    ASSERT_TRUE(bump.setup(error));
    std::vector<uint8_t> bytes = buildEventBinary(kBumpKey);
    bytes.push_back(0xEE);  // the next field of the owner's data
    int position = 0;
    ASSERT_TRUE(loadEvent(bump, bytes, nullptr, &position));
    EXPECT_EQ(4 + 16, position);  // 14 characters, the zero and one filler byte
    EXPECT_STREQ(kBumpKey, bump.getCallText());
    EXPECT_EQ(eEventKind_Unbound, bump.getKind());
    EXPECT_EQ(4, bump.getFrameBytes());
    int32_t value = 12;
    EXPECT_TRUE(bump.call(&value, 4, nullptr));
    EXPECT_EQ(std::vector<int>{12}, gRecorded);

    CEventCondition empty("", 4);
    ASSERT_TRUE(loadEvent(empty, buildEventBinary(""), nullptr, &position));
    EXPECT_EQ(8, position);
    int32_t result = 5;
    EXPECT_TRUE(empty.call(&result, 4, nullptr));
    EXPECT_EQ(0, result);
}

// Tries each prefix of the 20 bytes, from nothing to just the last filler byte missing. The event
// starts with a valid text, so the empty text afterwards proves that a refused load clears it.
TEST_F(ScriptEvents, LoadBinaryRefusesEveryTruncation)
{
    const std::vector<uint8_t> whole = buildEventBinary("void bump(int)");
    for (size_t length = 0; length < whole.size(); ++length) {
        CEventCommand event("", 4);
        event.setData(kBumpKey);
        std::string error;
        EXPECT_FALSE(loadEvent(event, std::vector<uint8_t>(whole.begin(), whole.begin() + length), &error)) << length;
        EXPECT_EQ(0u, error.find("CEventBase::loadBinary - ")) << length << ": " << error;
        EXPECT_STREQ("", event.getCallText()) << length;
        EXPECT_EQ(eEventKind_Unbound, event.getKind());
    }
}

TEST_F(ScriptEvents, LoadBinaryRefusesMalformedText)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<uint8_t> topBit = buildEventBinary("void f()");
    // Offset 6 is the third character of the text, after the 4-byte version.
    topBit[6] = 0x80;
    const Case cases[] = {
        {topBit, "CEventBase::loadBinary - invalid character in call text"},
        {buildEventBinary(std::string(CEventBase::kEventMaxCallText + 1, 'a')),
         "CEventBase::loadBinary - call text longer than 1023 characters"},
        {{1, 0, 0}, "CEventBase::loadBinary - data ends before the version"},
        {{1, 0, 0, 0, 'a', 'b'}, "CEventBase::loadBinary - call text is not terminated"},
        {{1, 0, 0, 0, 'a', 0}, "CEventBase::loadBinary - call text padding is missing"},
    };
    for (const Case& c : cases) {
        CEventCondition event("", 4);
        std::string error;
        EXPECT_FALSE(loadEvent(event, c.bytes, &error));
        EXPECT_EQ(c.message, error);
    }
    CEventCondition longest("", 4);
    // 1023 characters is the longest text accepted; the case above with one more is refused.
    EXPECT_TRUE(loadEvent(longest, buildEventBinary(std::string(CEventBase::kEventMaxCallText, 'a'))));
    EXPECT_EQ(static_cast<size_t>(CEventBase::kEventMaxCallText), std::strlen(longest.getCallText()));
}

TEST_F(ScriptEvents, LoadBinaryOfMutatedDataIsReadOrRefusedWithinTheData)
{
    // A fixed seed makes the rounds repeat exactly, so the round number printed with a failure is
    // enough to find it again.
    std::mt19937 random(20261213u);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) text += static_cast<char>('a' + random() % 26);
        std::vector<uint8_t> bytes = buildEventBinary(text);
        // Flip a few bytes after the version (a bad version is fatal by
        // design) and sometimes cut the end off.
        const int flips = static_cast<int>(random() % 4);
        for (int i = 0; i < flips && bytes.size() > 4; ++i)
            bytes[4 + random() % (bytes.size() - 4)] = static_cast<uint8_t>(random());
        // The cut may leave anything from 0 bytes to the full length. A cut inside the version is
        // an ordinary refusal and not the fatal bad version, so it can be tried here.
        if (random() % 3 == 0) bytes.resize(random() % (bytes.size() + 1));
        CEventCondition event("", 4);
        event.setData("true");
        std::string error;
        int position = 0;
        const bool ok = loadEvent(event, bytes, &error, &position);
        EXPECT_EQ(eEventKind_Unbound, event.getKind());
        EXPECT_LE(position, static_cast<int>(bytes.size()));
        const char* loaded = event.getCallText();
        if (!ok) {
            EXPECT_STREQ("", loaded) << round;
            EXPECT_FALSE(error.empty());
            continue;
        }
        // The version is 4 bytes and the text is padded, so a successful read ends on a multiple
        // of 4.
        EXPECT_EQ(0, position % 4) << round;
        const size_t n = std::strlen(loaded);
        // The terminating zero has to lie inside the data. This also keeps the comparison below,
        // which covers n + 1 bytes from offset 4, within the vector.
        ASSERT_LT(n + 4, bytes.size());
        EXPECT_EQ(0, std::memcmp(loaded, bytes.data() + 4, n + 1)) << round;
        for (size_t i = 0; i < n; ++i) EXPECT_LT(static_cast<uint8_t>(loaded[i]), 0x80u);
    }
}

// Unlike truncated or malformed text, a complete but wrong version ends the process instead of
// returning false.
TEST_F(ScriptEvents, LoadBinaryWithABadVersionIsFatal)
{
    CEventCommand event("", 0);
    EXPECT_DEATH(loadEvent(event, buildEventBinary("void f()", 2)), "CEventBase::loadBinary - Bad version 2 must be 1");
}

}  // namespace
