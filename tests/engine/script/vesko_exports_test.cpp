// Script exports: keys of native declarations, the export table, global and
// persistent variables, and the built-in String and Vector natives.
#include "engine/core/strutil.h"
#include "tests/engine/script/script_test_util.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Exercises the machine's export registry and its built-in natives, partly by direct calls and
// partly by small script programs built in memory and loaded. Exports are registered under a text
// key and looked up again through that key or through a code address. For the natives, a test
// writes the object and arguments as 32-bit words into the fixture's frame, call() finds the proxy
// by its key and runs it, and the result is read back from the same frame. A native with a result
// has it in word 0 and its object in word 1; a void method has its object in word 0.
class ScriptExports : public ScriptTest {
protected:
    // A frame of low memory for calling proxies directly.
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The trailing parentheses zero all sixteen words, so a cell the test has not set reads as
        // null or 0.
        frame = new uint32_t[16]();
    }
    void TearDown() override
    {
        delete[] frame;
        ScriptTest::TearDown();
    }
    // A failed ASSERT returns from this helper alone, not from the test that called it, so the
    // caller goes on with the frame as it was.
    void call(const char* key)
    {
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        ASSERT_NE(nullptr, entry) << key;
        ASSERT_EQ(VeskoExport::eKind_Native, entry->kind);
        // The export's value is signed and holds the function's address as a 32-bit word. Going
        // through uint32_t keeps an address with its top bit set from being widened as a negative
        // number.
        reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))(frame);
    }
    uint32_t* frame = nullptr;
};

struct KeyCase {
    const char* className;
    const char* declaration;
    const char* key;  // null: malformed
};

// A key keeps the types and drops parameter names, default values, spare blanks and a closing
// semicolon. With a class name, the method gains the class before its name and an object marker
// after it: setPos of CActor becomes "void CActor::setPos{@CActor}(Vector,bool)". Each parameter
// needs a name as well as a type, which is why "void f(int)" is malformed, and so is "void
// f((void()))", whose function type has no name after it.
TEST(VeskoNativeKeys, DeclarationsNormaliseToKeys)
{
    const KeyCase cases[] = {
        {nullptr, "int beginThread((void()) threadProc, bool allowDuplicateFunction=false)",
         "int beginThread((void()),bool)"},
        {"Vector", "float length()", "float Vector::length{@Vector}()"},
        {nullptr, "@CDialogDatabaseEntry findDBEntry(String tag)", "@CDialogDatabaseEntry findDBEntry(String)"},
        {nullptr, "void idle();", "void idle()"},
        {nullptr, "  void   spaced(  int   a ,  float b = 1.5 )  ", "void spaced(int,float)"},
        {nullptr, "void cb(( void ( int , ( bool () ) ) ) f)", "void cb((void(int,(bool()))))"},
        {"CActor", "void setPos(Vector p, bool warp)", "void CActor::setPos{@CActor}(Vector,bool)"},
        {nullptr, "void named (int a)", "void named (int)"},
        {nullptr, "void f(int)", nullptr},
        {nullptr, "void f(int a", nullptr},
        {nullptr, "void f(int a);x", nullptr},
        {nullptr, "void f(int a) x", nullptr},
        {nullptr, "void f", nullptr},
        {nullptr, "", nullptr},
        {nullptr, "void f((void()))", nullptr},
        {nullptr, "void f(int a,)", nullptr},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.declaration);
        char key[kVeskoErrorBufferSize];
        const bool ok = VeskoVirtualMachine::buildNativeFunctionKey(c.className, c.declaration, key, sizeof(key));
        // A case without an expected key must be refused. The buffer is compared after a success
        // alone, so nothing is assumed about what a refusal leaves in it.
        EXPECT_EQ(c.key != nullptr, ok);
        if (c.key && ok) {
            EXPECT_STREQ(c.key, key);
        }
    }
    // The key "void longName()" needs 15 characters and a terminator, so eight bytes cannot hold
    // it. The builder must report failure, not hand back a shortened key that could match
    // something else.
    char tiny[8];
    EXPECT_FALSE(VeskoVirtualMachine::buildNativeFunctionKey(nullptr, "void longName()", tiny, sizeof(tiny)));
}

// Serves as a function pointer of the right type for the registrations below that are meant to
// fail.
void nothing_proxy(void*) {}

TEST_F(ScriptExports, TableIsSortedByHashAndIgnoresCase)
{
    VeskoVirtualMachine::exportEnumValue("EState", "eState_On", 5);
    // The lookup is spelled in another case than the registration and must still find the same
    // entry.
    const VeskoExport* a = VeskoVirtualMachine::findExport("estate ESTATE_ON");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(5, a->value);
    EXPECT_EQ('I', a->kind);
    // An export made directly from native code carries program index 0, while one made for a
    // loaded program carries that program's index.
    EXPECT_EQ(0, a->programIndex);
    EXPECT_EQ(static_cast<int32_t>(computeStringHashIgnoreCase("EState eState_On", 0)), a->hash);
    // The comparison is strict, so besides the order it demands that no two exports share a hash.
    for (int i = 1; i < VeskoVirtualMachine::getExportCount(); ++i)
        EXPECT_LT(VeskoVirtualMachine::getExportAt(i - 1).hash, VeskoVirtualMachine::getExportAt(i).hash);
    char error[kVeskoErrorBufferSize];
    // The duplicate check ignores case too, and the message quotes the refused spelling, not the
    // one registered first. Given an error buffer, the call returns null and does not end the
    // process.
    EXPECT_EQ(nullptr, VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Enum, "ESTATE estate_on", 1, error));
    EXPECT_STREQ("Symbol ESTATE estate_on already exported", error);
}

TEST_F(ScriptExports, ExportTableFullIsReported)
{
    char key[32];
    char error[kVeskoErrorBufferSize];
    // The current count is part of the key, so each new key differs from the one before, and each
    // success brings the loop nearer its end. The assertion inside matters: after a refusal the
    // count would stay put and the loop would not finish.
    while (VeskoVirtualMachine::getExportCount() < kVeskoMaxExports) {
        std::snprintf(key, sizeof(key), "E v%d", VeskoVirtualMachine::getExportCount());
        ASSERT_NE(nullptr, VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Enum, key, 1, error)) << error;
    }
    // This key is new, so the refusal must come from the full table and not from a duplicate.
    EXPECT_EQ(nullptr, VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Enum, "E last", 1, error));
    EXPECT_STREQ("Export table full.  Need to increase VESKO_MAX_EXPORTS.", error);
}

// Each death test runs its statement in a child process, so the table of the test itself stays as
// it was. The expected texts are regular expressions, hence the escaped parentheses.
TEST_F(ScriptExports, NativeConflictsAndBadValuesAreFatal)
{
    EXPECT_DEATH(VeskoVirtualMachine::exportNativeFunction(nullptr, "int addInts(int x, int y)", nothing_proxy),
                 "VeskoVirtualMachine::addExport - Symbol int addInts\\(int,int\\) already exported");
    EXPECT_DEATH(VeskoVirtualMachine::exportNativeFunction(nullptr, "void f(int)", nothing_proxy),
                 "Invalid native function declaration 'void f\\(int\\)'");
    EXPECT_DEATH(VeskoVirtualMachine::exportMemberVariable("CThing", "int count", 2),
                 "Invalid member variable offset 2 for symbol 'int CThing::count'");
    EXPECT_DEATH(VeskoVirtualMachine::exportMemberVariable("CThing", "count", 4),
                 "Invalid member variable declaration 'count'");
    // 0x10000 is the first number that does not fit in 16 bits.
    EXPECT_DEATH(VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Code, "void f()", 0x10000, nullptr),
                 "Invalid VM code address 0x10000 for symbol 'void f\\(\\)'");
    EXPECT_DEATH(VeskoVirtualMachine::exportClass("CThing", nullptr, 6), "Invalid class size 6 for symbol 'sizeof\\(CThing\\)'");
}

TEST_F(ScriptExports, ClassMemberAndEnumKeys)
{
    VeskoVirtualMachine::exportClass("CThing", "CBase", 16);
    // A class of size 0 is accepted but gets no sizeof entry, so the lookup below must return
    // null.
    VeskoVirtualMachine::exportClass("CEmpty", nullptr, 0);
    VeskoVirtualMachine::exportMemberVariable("CThing", "float speed", 8);
    VeskoVirtualMachine::exportEnumValue("EMode", "eMode_Fast", -3);
    EXPECT_EQ(16, VeskoVirtualMachine::findExport("sizeof(CThing)")->value);
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findExport("sizeof(CEmpty)"));
    EXPECT_EQ(8, VeskoVirtualMachine::findExport("float CThing::speed")->value);
    EXPECT_EQ(-3, VeskoVirtualMachine::findExport("EMode eMode_Fast")->value);
}

// A global declared persistent gets two records: an ordinary export and a special variable with
// its bare name, type and the export's hash. The keyword is recognised after a leading blank and
// in any case, as the first two declarations show.
TEST_F(ScriptExports, PersistentGlobalsBecomeSpecialVariables)
{
    static int32_t lives, other;
    static float speed;
    char error[kVeskoErrorBufferSize];
    ASSERT_NE(nullptr, VeskoVirtualMachine::exportGlobalVariable(" persistent int gLives", &lives, nullptr, error));
    ASSERT_NE(nullptr, VeskoVirtualMachine::exportGlobalVariable("PERSISTENT Float gSpeed", &speed, nullptr, error));
    ASSERT_EQ(2, VeskoVirtualMachine::getSpecialVariableCount());
    const VeskoSpecialVariable& first = VeskoVirtualMachine::getSpecialVariable(0);
    EXPECT_STREQ("gLives", first.name);
    EXPECT_EQ(VeskoSpecialVariable::eType_Int, first.type);
    EXPECT_TRUE(first.valid);
    EXPECT_EQ(VeskoVirtualMachine::findExport(" persistent int gLives")->hash, first.exportHash);
    EXPECT_EQ(VeskoSpecialVariable::eType_Float, VeskoVirtualMachine::getSpecialVariable(1).type);

    EXPECT_EQ(nullptr, VeskoVirtualMachine::exportGlobalVariable("persistent double gD", &other, nullptr, error));
    EXPECT_STREQ("Invalid data type 'double' in Vesko special variable declaration 'persistent double gD'", error);
    EXPECT_NE(nullptr, VeskoVirtualMachine::findExport("persistent double gD"));  // the export stays
    // The word "persistent" inside a variable's name is enough to have the declaration parsed as a
    // persistent one, which then fails because the word does not come first.
    EXPECT_EQ(nullptr, VeskoVirtualMachine::exportGlobalVariable("int persistentCount", &other, nullptr, error));
    EXPECT_STREQ("Error parsing persistent value declaration: 'int persistentCount'", error);
    EXPECT_NE(nullptr, VeskoVirtualMachine::exportGlobalVariable("int gLives2", &other, nullptr, error));
    // Still two: the refused declarations and the plain int added no special variable.
    EXPECT_EQ(2, VeskoVirtualMachine::getSpecialVariableCount());
    // Without an error buffer the same kind of failure, here a duplicate, ends the process.
    EXPECT_DEATH(VeskoVirtualMachine::exportGlobalVariable("int gLives2", &other, nullptr, nullptr),
                 "Error exporting global variable declaration 'int gLives2'.  Symbol int gLives2 already exported");
}

TEST_F(ScriptExports, SpecialVariablesGoWithTheirProgram)
{
    TestProgram p;
    VeskoProgram* program = load("p", p.build("p"));
    ASSERT_TRUE(program);
    char error[kVeskoErrorBufferSize];
    static int32_t seen;
    // Passing the program makes it the owner, so unloading it must remove both the special
    // variable and the export.
    ASSERT_NE(nullptr, VeskoVirtualMachine::exportGlobalVariable("persistent bool gSeen", &seen, program, error));
    EXPECT_EQ(program->index, VeskoVirtualMachine::findExport("persistent bool gSeen")->programIndex);
    EXPECT_EQ(1, VeskoVirtualMachine::getSpecialVariableCount());
    VeskoVirtualMachine::unloadProgramByName("p");
    EXPECT_EQ(0, VeskoVirtualMachine::getSpecialVariableCount());
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findExport("persistent bool gSeen"));
}

// An address inside a function resolves to the closest code export at or before it, within the
// same program. Export offsets are relative to the program's code, so the lookups add the base it
// was loaded at. The address just past the code, base + codeSize, belongs to no function and gives
// null.
TEST_F(ScriptExports, NearestCodeExport)
{
    TestProgram p;
    p.code.emit(eOp_MOV, vStack(16), vOne());
    p.code.emit(eOp_RET);
    const int second = p.code.here();
    p.code.emit(eOp_MOV, vStack(16), vOne());
    p.code.emit(eOp_RET);
    p.text.addExport('C', 0, "void first()");
    p.text.addExport('C', static_cast<uint32_t>(second), "void second()");
    VeskoProgram* program = load("p", p.build("p"));
    ASSERT_TRUE(program);
    const int base = program->codeBase;
    EXPECT_EQ(VeskoVirtualMachine::findExport("void first()"), VeskoVirtualMachine::getExportForCodeAddress(base + 1));
    EXPECT_EQ(VeskoVirtualMachine::findExport("void second()"),
              VeskoVirtualMachine::getExportForCodeAddress(base + second + 1));
    EXPECT_EQ(nullptr, VeskoVirtualMachine::getExportForCodeAddress(base + program->codeSize));
    EXPECT_EQ(nullptr, VeskoVirtualMachine::getExportForCodeAddress(0));
}

TEST_F(ScriptExports, StringNatives)
{
    FastString* text = new FastString;
    *text = "Hello World";
    const uint32_t self = ptrToWord(text);
    // Both numbers are written to the frame in every case; natives with one parameter have no use
    // for b. In "Hello World", substring(6, 3) starts at the W and takes three characters, "Wor".
    // A count beyond the text's 11 characters gives the whole text, and a negative one gives
    // nothing.
    struct Case {
        const char* key;
        int32_t a, b;
        const char* expected;
    } cases[] = {
        {"String String::getCharacter{@String}(int)", 4, 0, "o"},
        {"String String::substring{@String}(int,int)", 6, 3, "Wor"},
        {"String String::left{@String}(int)", 5, 0, "Hello"},
        {"String String::left{@String}(int)", 0, 0, ""},
        {"String String::right{@String}(int)", 5, 0, "World"},
        {"String String::right{@String}(int)", 50, 0, "Hello World"},
        {"String String::right{@String}(int)", -1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        frame[0] = ptrToWord(String::fastEmptyString);
        frame[1] = self;
        frame[2] = static_cast<uint32_t>(c.a);
        frame[3] = static_cast<uint32_t>(c.b);
        call(c.key);
        EXPECT_STREQ(c.expected, reinterpret_cast<String*>(frame)[0]);
        // The frame is plain words without destructors, so the text left in the result cell has to
        // be released by hand. This also leaves the cell a valid empty string for the next call.
        reinterpret_cast<String*>(frame)->empty();
        frame[1] = 0;  // a null object gives an empty result
        call(c.key);
        EXPECT_STREQ("", reinterpret_cast<String*>(frame)[0]);
    }
    frame[1] = self;
    call("int String::length{@String}()");
    EXPECT_EQ(11u, frame[0]);
    *text = "42.5";
    // Conversion stops at the decimal point, so "42.5" gives 42.
    call("int String::atoi{@String}()");
    EXPECT_EQ(42u, frame[0]);
    call("float String::atof{@String}()");
    float f;
    // A float result comes back as its bit pattern in word 0, so it is copied out and not
    // converted.
    std::memcpy(&f, frame, 4);
    EXPECT_FLOAT_EQ(42.5f, f);
    frame[1] = 0;
    call("int String::length{@String}()");
    EXPECT_EQ(0u, frame[0]);
    delete text;
}

// The object's cell and the result cell are script cells: a word in them
// that is no live text reads as the empty string and is never followed or
// released.
TEST_F(ScriptExports, StringNativesOnForgedTexts)
{
    FastString live = "Hello";
    uint32_t* object = new uint32_t[1];
    // The second word points one byte into a live text: the memory there is readable, yet it is
    // not the address of a text.
    const uint32_t forged[] = {0x12345678u, ptrToWord((const char*)live) + 1};
    for (const uint32_t word : forged) {
        SCOPED_TRACE(word);
        // A forged text in the object: an empty string.
        object[0] = word;
        frame[0] = ptrToWord(String::fastEmptyString);
        frame[1] = ptrToWord(object);
        frame[2] = 1;
        call("int String::length{@String}()");
        EXPECT_EQ(0u, frame[0]);
        call("int String::atoi{@String}()");
        EXPECT_EQ(0u, frame[0]);
        // atoi has just overwritten word 0 with a number, so the cell must be made a string again
        // before a native that returns one.
        frame[0] = ptrToWord(String::fastEmptyString);
        call("String String::left{@String}(int)");
        EXPECT_STREQ("", reinterpret_cast<String*>(frame)[0]);
        // A forged result cell is given a new text, the old word dropped.
        object[0] = ptrToWord((const char*)live);
        frame[0] = word;
        frame[2] = 2;
        call("String String::left{@String}(int)");
        EXPECT_STREQ("He", reinterpret_cast<String*>(frame)[0]);
        reinterpret_cast<String*>(frame)->empty();
    }
    // The object cell held a bare copy of this text's address without a reference of its own. The
    // text must have survived the calls, and deleting the cell array runs no String destructor on
    // it.
    EXPECT_STREQ("Hello", live);
    delete[] object;
}

TEST_F(ScriptExports, VectorNatives)
{
    // Chosen for round results: the length is the root of 9 + 16, which is 5, and normalising
    // gives 3/5 and 4/5.
    float* v = new float[3]{3.0f, 0.0f, 4.0f};
    frame[1] = ptrToWord(v);
    call("float Vector::length{@Vector}()");
    float length;
    std::memcpy(&length, frame, 4);
    EXPECT_FLOAT_EQ(5.0f, length);
    // normalize returns nothing, so its object moves to word 0, where length() has just left its
    // result.
    frame[0] = ptrToWord(v);
    call("void Vector::normalize{@Vector}()");
    EXPECT_FLOAT_EQ(0.6f, v[0]);
    EXPECT_FLOAT_EQ(0.8f, v[2]);
    call("void Vector::zero{@Vector}()");
    EXPECT_EQ(0.0f, v[0] + v[1] + v[2]);
    call("void Vector::normalize{@Vector}()");  // zero length: unchanged
    EXPECT_EQ(0.0f, v[0]);
    // A null object is accepted: zero() has nothing to write to, and length() answers 0.
    frame[0] = 0;
    call("void Vector::zero{@Vector}()");
    frame[1] = 0;
    call("float Vector::length{@Vector}()");
    EXPECT_EQ(0u, frame[0]);
    delete[] v;
    const VeskoExport* huge = VeskoVirtualMachine::findExport("float kHugeFloat");
    ASSERT_NE(nullptr, huge);
    // The export's value is the address of the constant, not the float itself, so it has to be
    // followed.
    EXPECT_EQ(1e32f, *static_cast<const float*>(wordToPtr(static_cast<uint32_t>(huge->value))));
}

TEST_F(ScriptExports, ScriptsReadTheTimeSliceThroughItsGlobal)
{
    TestProgram p;
    // The fixup fills in operand 1 at load time with the address of the global. That global holds
    // a pointer, so this instruction fetches the pointer and the next MOV reads the slice through
    // it into the native's frame at 64.
    const int load = p.code.emit(eOp_MOV, vStack(16), vAbs(0));
    p.fixup('D', "@float gTimeSlice", load, 1);
    p.code.emit(eOp_MOV, vStack(64), vInd(16, 0));
    p.callNative(kRecordKey, 64);
    p.code.emit(eOp_RET);
    ASSERT_EQ(eProcessTick_Completed, run(p));
    ASSERT_EQ(1u, gRecorded.size());
    float slice;
    std::memcpy(&slice, &gRecorded[0], 4);
    EXPECT_FLOAT_EQ(1.0f / 30.0f, slice);
}

}  // namespace
