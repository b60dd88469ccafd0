// Script programs: the ".vesko" file format, linking, the initialisation
// function, loading from the disc and the dialog database.
#include "engine/core/newmsg.h"
#include "engine/core/textdb.h"
#include "engine/file/dosio.h"
#include "sdk/dvd/control.h"
#include "tests/engine/script/script_test_util.h"
#include "tests/support/scratch_folder.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

// Adds two helpers to the script fixture for loading program text directly. loadError serves the
// refusal tests, and codeOf lets a test read the linked code words after patches have been
// applied.
class ScriptProgram : public ScriptTest {
protected:
    // Loads the text under the given name, expects the load to return null and hands back the
    // error text for an exact comparison. An unexpected success fails the test and prints the
    // program text. The name matters, because it appears in the "Can't load" message and in the
    // initialisation function looked up as "void __<name>_init()".
    std::string loadError(const std::string& text, const char* name = "p")
    {
        std::string error;
        EXPECT_EQ(nullptr, load(name, text, &error)) << text;
        return error;
    }
    // The code area is one array of 16-bit words shared by the loaded programs, and codeBase is a
    // word index into it, so the result can be indexed with program-relative addresses. It needs a
    // program with code: an empty one has a codeBase of -1.
    const uint16_t* codeOf(const VeskoProgram* program) { return VeskoVirtualMachine::code + program->codeBase; }
};

// Header and the initialisation function "void __p_init()" (lines 1 to 10).
const char* const kMinimal =
    "1\n8\n2\n"
    "BEGIN EXPORTS\n"
    "C 0 \"void __p_init()\"\n"
    "END EXPORTS\n"
    "BEGIN CODE\n"
    "0 : 0\n"
    "1 : 0\n"
    "END CODE\n";

TEST(VeskoBuilder, WritesTheTextFormat)
{
    VeskoAssembler code;
    // The branch takes five words: the first word, one for the target, one for the stack offset
    // (-4 becomes fffc) and two for the 32-bit immediate, high word first (1 2345). That puts the
    // MOV at address 5 and operand 2 at offset 3.
    const int branch = code.emit(eOp_BLTI, vImm(0), vStack(-4), vImm32(0x12345));
    code.emit(eOp_MOV, vAbs(0x10), vInd(8, -2));
    // The target lies after the MOV, so it can be filled in once the MOV has been emitted. The MOV
    // also takes five words, so here() is 10, written as "a" in the branch's second word.
    code.setBranchTarget(branch, code.here());
    code.emit(eOp_RET);
    EXPECT_EQ(3, code.operandOffset(branch, 2));
    VeskoProgramText text;
    text.dataSize = 12;
    text.addString("a\t\"b\"");
    text.addString("c\\");
    text.addAssumption('S', "sizeof(Vector)", 12);
    text.addExport('C', 0, "void __p_init()");
    text.addExport('D', 4, "int gCount");
    text.addFixupSymbol('D', "__p_data");
    // A plain patch covers 32 bits and is written "@7"; one with a width of 16 is written "@3.16".
    // Both belong to the symbol added just before them.
    text.addPatch(7);
    text.addPatch(3, 16);
    text.setCode(code);
    // BLTI: 33 | dest 2 << 7 | src1 3 << 10 | src2 4 << 13 = 0x8D21.
    // MOV: 6 | dest 5 << 7 | src1 7 << 10 = 0x1E86.
    const std::string expected =
        "1\n12\n11\n"
        "BEGIN STRINGS\n0 \"a\\t\\\"b\\\"\"\n4 \"c\\\\\"\nEND STRINGS\n"
        "BEGIN ASSUMPTIONS\nS \"sizeof(Vector)\" 12\nEND ASSUMPTIONS\n"
        "BEGIN EXPORTS\nC 0 \"void __p_init()\"\nD 4 \"int gCount\"\nEND EXPORTS\n"
        "BEGIN CODE\n"
        "0 : 8d21 a fffc 1 2345\n"
        "5 : 1e86 0 10 8 fffe\n"
        "a : 0\n"
        "END CODE\n"
        "BEGIN FIXUPS\nD \"__p_data\"\n@7\n@3.16\nEND FIXUPS\n"
        "END PROGRAM\n";
    // Comparing the whole text pins details that separate checks would miss: the header sizes are
    // decimal while code words and addresses are hexadecimal, quotes, tabs and backslashes are
    // escaped, and the fixups come after the code although they were added before it.
    EXPECT_EQ(expected, text.build());
}

TEST_F(ScriptProgram, LoadsLinksAndRunsTheInitialisationFunction)
{
    // This must come before the load, because both the assumption and the 'I' fixup look the
    // symbol up while the program is loading. The type and the value name are joined by a space to
    // form "EColour eColour_Blue".
    VeskoVirtualMachine::exportEnumValue("EColour", "eColour_Blue", 3);
    TestProgram p;
    // Room for two 4-byte string cells at 0 and 4 and for gCount at 8.
    p.text.dataSize = 16;
    p.text.addString("hello");
    p.text.addString("tab\there");
    p.text.addAssumption('I', "EColour eColour_Blue", 3);
    p.text.addAssumption('s', "sizeof(Vector)", 12);
    p.text.addExport('D', 8, "int gCount");
    // Values of kinds I, M and S are exported as they stand, which the checks for 7, 4 and 8
    // confirm. Kinds D and C hold offsets instead and are moved by the data segment's address and
    // by codeBase.
    p.text.addExport('I', 7, "EMine eMine_Seven");
    p.text.addExport('M', 4, "int CThing::count");
    p.text.addExport('S', 8, "sizeof(CThing)");
    // init body: gCount = EColour eColour_Blue + 39, through two fixups.
    const int add = p.code.emit(eOp_ADDI, vAbs(8), vImm32(39), vImm32(0));
    // Operand 0 holds offset 8 and gets the address of p's data segment added, so the result lands
    // in gCount. Operand 2 starts as 0 and gets the enum's 3 added, so the program computes 39 + 3
    // = 42.
    p.dataRef(add, 0, "p");
    p.fixup('I', "EColour eColour_Blue", add, 2);
    VeskoProgram* program = load("p", p.buildInit("p"));
    ASSERT_TRUE(program);
    EXPECT_EQ(2, program->stringCount);
    const uint8_t* data = program->getDataSegment();
    ASSERT_NE(nullptr, data);
    EXPECT_STREQ("hello", *reinterpret_cast<const String*>(data));
    EXPECT_STREQ("tab\there", *reinterpret_cast<const String*>(data + 4));
    int32_t count;
    std::memcpy(&count, data + 8, 4);
    EXPECT_EQ(42, count);
    // The export was written as "int gCount"; finding it in capitals shows that symbol lookup
    // ignores case.
    const VeskoExport* global = VeskoVirtualMachine::findExport("INT GCOUNT");
    ASSERT_NE(nullptr, global);
    EXPECT_EQ(static_cast<int32_t>(ptrToWord(data + 8)), global->value);
    EXPECT_EQ(program->index, global->programIndex);
    // The text exports no such symbol. The loader adds it for a program that has data, and its
    // value is the start of the segment.
    const VeskoExport* segment = VeskoVirtualMachine::findExport("__p_data");
    ASSERT_NE(nullptr, segment);
    EXPECT_EQ(static_cast<int32_t>(ptrToWord(data)), segment->value);
    EXPECT_EQ(program->codeBase + add, VeskoVirtualMachine::findExport("void __p_init()")->value);
    EXPECT_EQ(7, VeskoVirtualMachine::findExport("EMine eMine_Seven")->value);
    EXPECT_EQ(4, VeskoVirtualMachine::findExport("int CThing::count")->value);
    EXPECT_EQ(8, VeskoVirtualMachine::findExport("sizeof(CThing)")->value);
    EXPECT_EQ(-1, VeskoVirtualMachine::getThread(0)->pc);  // the init thread is gone
    // Unloading empties the constants and removes the exports.
    VeskoVirtualMachine::unloadProgramByName("p");
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findExport("int gCount"));
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findExport("__p_data"));
    // The enum value was exported by the host and not by p, so unloading p must leave it in place.
    EXPECT_NE(nullptr, VeskoVirtualMachine::findExport("EColour eColour_Blue"));
}

TEST_F(ScriptProgram, EscapedStringIsTheSecondConstant)
{
    // The data size of 8 holds exactly the two string cells. The second string must state address
    // 4, one cell after the first, and the doubled backslash in this source leaves the two
    // characters \t in the program text for the loader to turn into a tab.
    const std::string text = "1\n8\n1\n"
                             "BEGIN STRINGS\n0 \"x\" trailing text is ignored\n4 \"a\\tb\"\nEND STRINGS\n"
                             "BEGIN EXPORTS\nC 0 \"void __p_init()\"\nEND EXPORTS\n"
                             "BEGIN CODE\n0 : 0\nEND CODE\nEND PROGRAM\n";
    VeskoProgram* program = load("p", text);
    ASSERT_TRUE(program);
    EXPECT_STREQ("x", *reinterpret_cast<const String*>(program->getDataSegment()));
    EXPECT_STREQ("a\tb", *reinterpret_cast<const String*>(program->getDataSegment() + 4));
}

TEST_F(ScriptProgram, KeywordsIgnoreCaseAndCommentLinesAreSkipped)
{
    // The one-letter export code is also accepted in lower case, and a comment may follow a
    // keyword on the same line. Blank lines and indented comments between sections are skipped
    // too.
    const std::string text = "// compiled program\n1\n0\n1\n"
                             "begin exports // the init function\n"
                             "c 0 \"void __p_init()\"\n"
                             "end Exports\n"
                             "\n   // a comment between sections\n"
                             "Begin Code\n0 : 0\nEND code\nend program\n";
    EXPECT_TRUE(load("p", text));
}

TEST_F(ScriptProgram, DataSegmentSymbolOnlyWithData)
{
    // The minimal program declares 8 bytes of data but no strings or data exports, so the declared
    // size alone is enough to get the symbol.
    ASSERT_TRUE(load("p", std::string(kMinimal) + "END PROGRAM\n"));
    EXPECT_NE(nullptr, VeskoVirtualMachine::findExport("__p_data"));
    // Program p is still loaded at this point, so this one needs its own name and initialisation
    // function. Exporting "void __p_init()" a second time would be refused as multiply defined.
    const std::string noData = "1\n0\n1\nBEGIN EXPORTS\nC 0 \"void __q_init()\"\nEND EXPORTS\n"
                               "BEGIN CODE\n0 : 0\nEND CODE\nEND PROGRAM\n";
    VeskoProgram* q = load("q", noData);
    ASSERT_TRUE(q);
    EXPECT_EQ(-1, q->dataBase);
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findExport("__q_data"));
}

TEST_F(ScriptProgram, EmptyCodeLoadsWhenItsInitialisationFunctionIsKnown)
{
    // Another program provides "void __empty_init()".
    const std::string provider = "1\n0\n1\nBEGIN EXPORTS\nC 0 \"void __p_init()\"\nC 0 \"void __empty_init()\"\n"
                                 "END EXPORTS\nBEGIN CODE\n0 : 0\nEND CODE\nEND PROGRAM\n";
    // The provider has to be loaded first: the initialisation function of "empty" is looked up by
    // name among the exports of all programs, and here it resolves to p's code.
    ASSERT_TRUE(load("p", provider));
    VeskoProgram* empty = load("empty", "1\n0\n0\nBEGIN CODE\nEND CODE\nEND PROGRAM\n");
    ASSERT_TRUE(empty);
    // With a code size of 0 the program has no place in the code area, and -1 marks that.
    EXPECT_EQ(-1, empty->codeBase);
    EXPECT_EQ(0, empty->codeSize);
}

TEST_F(ScriptProgram, SixteenBitPatchLimits)
{
    // These two values sit on either side of the limit for a 16-bit patch: 0x7FFE (32766) is
    // accepted and 0x7FFF (32767) is reported as an overflow.
    VeskoVirtualMachine::exportEnumValue("E", "big", 0x7FFE);
    VeskoVirtualMachine::exportEnumValue("E", "huge", 0x7FFF);
    // 0x7FFE as a first word is a six-word instruction: the code leaves it room.
    const std::string roomy = "1\n8\n7\nBEGIN EXPORTS\nC 0 \"void __p_init()\"\nEND EXPORTS\nBEGIN CODE\n"
                              "0 : 0\n1 : 0\n2 : 0\n3 : 0\n4 : 0\n5 : 0\n6 : 0\nEND CODE\n";
    VeskoProgram* program = load("p", roomy + "BEGIN FIXUPS\nI \"E big\"\n@1.16\nEND FIXUPS\nEND PROGRAM\n");
    ASSERT_TRUE(program);
    // The patch adds the symbol's value to the word already there, here 0 + 0x7FFE. The word is
    // not executed, because the initialisation function returns at address 0.
    EXPECT_EQ(0x7FFE, codeOf(program)[1]);
    // The name q avoids a clash with the exports of p, which is still loaded. The message gives
    // the value in decimal and the text line of the patch itself, not that of its symbol.
    EXPECT_EQ("Can't load q.vesko.  16-bit fixup overflow involving symbol 'E huge' (address or offset is 32767)  "
              "(FIXUP error near line 13.)\n",
              loadError("1\n8\n2\nBEGIN EXPORTS\nC 0 \"void __q_init()\"\nEND EXPORTS\nBEGIN CODE\n0 : 0\n1 : 0\n"
                        "END CODE\nBEGIN FIXUPS\nI \"E huge\"\n@1.16\nEND FIXUPS\nEND PROGRAM\n",
                        "q"));
}

TEST_F(ScriptProgram, ThirtyTwoBitPatchCarriesIntoTheHighWord)
{
    VeskoVirtualMachine::exportEnumValue("E", "one", 1);
    // ENTER with a 32-bit immediate: 1 | 4 << 7 = 0x201, words 1 and ffff.
    const std::string text = "1\n0\n4\nBEGIN EXPORTS\nC 0 \"void __p_init()\"\nEND EXPORTS\n"
                             "BEGIN CODE\n0 : 0\n1 : 201 1 ffff\nEND CODE\n"
                             "BEGIN FIXUPS\nI \"E one\"\n@2\nEND FIXUPS\nEND PROGRAM\n";
    // The patch at word 2 treats words 2 and 3 as one number with the high word first: 0x1ffff + 1
    // = 0x20000, so the words become 2 and 0. Adding to the low word alone would lose the carry.
    // The RET at address 0 keeps the patched instruction from running.
    VeskoProgram* program = load("p", text);
    ASSERT_TRUE(program);
    EXPECT_EQ(2, codeOf(program)[2]);
    EXPECT_EQ(0, codeOf(program)[3]);
}

// One refused program text. The name labels a failure in the test output, and the message is
// compared whole, including its closing newlines: most errors end in two, while errors from
// applying a patch end in one.
struct ErrorCase {
    const char* name;
    std::string text;
    std::string message;
};

TEST_F(ScriptProgram, CorruptFilesAreRefusedWithTheirMessage)
{
    // The assumption and fixup cases rely on "E one" being known with the value 1, and on "E two"
    // being unknown.
    VeskoVirtualMachine::exportEnumValue("E", "one", 1);
    const std::string m = kMinimal;  // lines 1-10
    const std::string end = "END PROGRAM\n";
    const std::string wrap = "Can't load p.vesko.  ";
    const ErrorCase cases[] = {
        {"version", "2\n8\n2\n", wrap + "Incorrect version 2, current version is 1\n\n"},
        {"negative size", "1\n-4\n2\n", wrap + "Corrupt near line 2\n\n"},
        {"header not a number", "1\neight\n2\n", wrap + "Corrupt near line 2\n\n"},
        {"truncated header", "1\n8\n", wrap + "Corrupt near line 3\n\n"},
        {"no end", m, wrap + "Corrupt near line 11\n\n"},
        {"stray line", m + "HELLO\n" + end, wrap + "Corrupt near line 11\n\n"},
        {"string offset", m + "BEGIN STRINGS\n4 \"x\"\nEND STRINGS\n" + end,
         wrap + "Corrupt reading STRING near line 12.  Address was 4, expected 0\n\n"},
        {"string escape", m + "BEGIN STRINGS\n0 \"a\\qb\"\nEND STRINGS\n" + end,
         wrap + "Corrupt reading STRING near line 12.  Invalid escape sequence \\q\n\n"},
        {"string unterminated", m + "BEGIN STRINGS\n0 \"abc\nEND STRINGS\n" + end,
         wrap + "Corrupt reading STRING near line 12\n\n"},
        {"string outside the segment", m + "BEGIN STRINGS\n0 \"a\"\n4 \"b\"\n8 \"c\"\nEND STRINGS\n" + end,
         wrap + "Corrupt reading STRING near line 14\n\n"},
        {"string section unterminated", m + "BEGIN STRINGS\n0 \"a\"\n", wrap + "Corrupt reading STRING near line 13\n\n"},
        {"assumption malformed", m + "BEGIN ASSUMPTIONS\nI E one 1\nEND ASSUMPTIONS\n" + end,
         wrap + "Corrupt reading ASSUMPTION near line 12\n\n"},
        {"assumption unknown", m + "BEGIN ASSUMPTIONS\nI \"E two\" 2\nEND ASSUMPTIONS\n" + end,
         wrap + "Assumption E two=2 at line 12 cannot be verified, symbol 'E two' not found\n\n"},
        {"assumption value", m + "BEGIN ASSUMPTIONS\nI \"E one\" 2\nEND ASSUMPTIONS\n" + end,
         wrap + "Script is out of date and must be recompiled.  Assumption E one=2 at line 12 failed\n\n"},
        {"assumption kind", m + "BEGIN ASSUMPTIONS\nS \"E one\" 1\nEND ASSUMPTIONS\n" + end,
         wrap + "Script is out of date and must be recompiled.  Assumption E one=1 at line 12 failed\n\n"},
        {"export kind", m + "BEGIN EXPORTS\nN 1 \"void f()\"\nEND EXPORTS\n" + end,
         wrap + "Invalid EXPORT code 'N' near line 12\n\n"},
        {"export twice", m + "BEGIN EXPORTS\nI 1 \"void idle()\"\nEND EXPORTS\n" + end,
         wrap + "EXPORT 'void idle()' on line 12 was multiply defined\n\n"},
        {"export malformed", m + "BEGIN EXPORTS\nI 0x1 \"a\"\nEND EXPORTS\n" + end,
         wrap + "Corrupt reading EXPORT near line 12\n\n"},
        {"export code beyond the program", m + "BEGIN EXPORTS\nC 2 \"void f()\"\nEND EXPORTS\n" + end,
         wrap + "Corrupt reading EXPORT near line 12\n\n"},
        {"export data misaligned", m + "BEGIN EXPORTS\nD 2 \"int g\"\nEND EXPORTS\n" + end,
         wrap + "Corrupt reading EXPORT near line 12\n\n"},
        {"export member misaligned", m + "BEGIN EXPORTS\nM 2 \"int C::m\"\nEND EXPORTS\n" + end,
         wrap + "Corrupt reading EXPORT near line 12\n\n"},
        {"code gap", "1\n0\n3\nBEGIN CODE\n0 : 0\n2 : 0\n", wrap + "Expected CODE address 00000001 but read 00000002 near line 6\n\n"},
        {"code trailing word", "1\n0\n3\nBEGIN CODE\n0 : 0 0\n", wrap + "Corrupt reading CODE address 00000000 near line 5\n\n"},
        {"code missing word", "1\n0\n3\nBEGIN CODE\n0 : 201 1\n", wrap + "Corrupt reading CODE address 00000000 near line 5\n\n"},
        {"code word too wide", "1\n0\n3\nBEGIN CODE\n0 : 10000\n", wrap + "Corrupt reading CODE address 00000000 near line 5\n\n"},
        {"code separator", "1\n0\n3\nBEGIN CODE\n0: 0\n", wrap + "Corrupt reading CODE address 00000000 near line 5\n\n"},
        {"code beyond its size", "1\n0\n1\nBEGIN CODE\n0 : 0\n1 : 0\n", wrap + "Expected END CODE near line 6\n\n"},
        {"last instruction overruns", "1\n0\n2\nBEGIN CODE\n0 : 0\n1 : 201 1 ffff\n",
         wrap + "Expected END CODE near line 6\n\n"},
        {"premature end", "1\n0\n3\nBEGIN CODE\n0 : 0\nEND CODE\n", wrap + "Premature END CODE near line 6\n\n"},
        {"patch before symbol", m + "BEGIN FIXUPS\n@1\nEND FIXUPS\n" + end, wrap + "Corrupt reading FIXUP near line 12\n\n"},
        {"patch width", m + "BEGIN FIXUPS\nI \"E one\"\n@0.8\nEND FIXUPS\n" + end,
         wrap + "Corrupt reading FIXUP near line 13\n\n"},
        {"symbol undefined", m + "BEGIN FIXUPS\nI \"E two\"\n@0\nEND FIXUPS\n" + end,
         wrap + "'E two' referenced but not defined at line 12\n\n"},
        {"symbol kind", m + "BEGIN FIXUPS\nD \"E one\"\nEND FIXUPS\n" + end,
         wrap + "'E one' referenced as 'D' but exported as 'I' at line 12\n\n"},
        {"patch outside the code", m + "BEGIN FIXUPS\nI \"E one\"\n@1\nEND FIXUPS\n" + end,
         wrap + "Code address 00000001 is out of range.  The program's code size is 00000002  (FIXUP error near line 13.)\n"},
        {"code too big for the heap", "1\n0\n70000\n",
         wrap + "Can't allocate 70000 instructions from VM code heap\n\n"},
        {"data too big for the heap", "1\n20000\n1\n", wrap + "Can't allocate 20000 bytes from VM data heap\n\n"},
    };
    // The cases share one virtual machine with no reset between them and all load under the name
    // p. A refused load must therefore take back whatever it had already exported or allocated, or
    // later cases would fail with a different message.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message, loadError(c.text));
        EXPECT_EQ(-1, VeskoVirtualMachine::findProgramByName("p"));
    }
    // Every case used the name p, and p is not found, so the one program counted here is not left
    // over from a case.
    EXPECT_EQ(1, VeskoVirtualMachine::getProgramCount());
}

TEST_F(ScriptProgram, InitialisationFunctionFailures)
{
    // These programs are read and linked without error and fail afterwards, when the
    // initialisation function is called. Their messages therefore lack the "Can't load p.vesko."
    // prefix, yet the load as a whole still returns null.
    EXPECT_EQ("Error calling initialization function.  'void __p_init()' not found",
              loadError("1\n0\n1\nBEGIN CODE\n0 : 0\nEND CODE\nEND PROGRAM\n"));
    // The name exists but is exported as kind I, a plain value, so it is found and then rejected
    // as something that can't be run.
    EXPECT_EQ("Error calling initialization function.  'void __p_init()' is not a VM function",
              loadError("1\n0\n1\nBEGIN EXPORTS\nI 0 \"void __p_init()\"\nEND EXPORTS\n"
                        "BEGIN CODE\n0 : 0\nEND CODE\nEND PROGRAM\n"));
    TestProgram divide;
    // Dividing one by zero stops the thread, and its own error text is appended to the loader's
    // message.
    divide.code.emit(eOp_DIVI, vStack(16), vOne(), vZero());
    EXPECT_EQ("Error calling initialization function.  Thread didn't complete successfully.  Divide by zero",
              loadError(divide.buildInit("p")));
    TestProgram idles;
    // Calling the idle native suspends the thread. Initialisation has to finish in a single run,
    // so a suspended thread counts as a failure.
    idles.callNative(kIdleKey, 16);
    EXPECT_EQ("Error calling initialization function.  Initialization function thread didn't finish immediately, "
              "and entered idle state??",
              loadError(idles.buildInit("p")));
    // No thread is left behind by a failed initialisation.
    for (int i = 0; i < kVeskoMaxThreads; ++i) EXPECT_FALSE(VeskoVirtualMachine::getThread(i)->inUse());
}

TEST_F(ScriptProgram, StaticStringsAreReleasedWithTheProgram)
{
    // The program has two string cells: the constant at 0, filled by the loader, and a global at
    // 4, which its own initialisation code constructs and then assigns from the constant.
    TestProgram p;
    p.text.addString("constant");
    const int ctr = p.code.emit(eOp_STRCTR, vAbs(4));
    p.dataRef(ctr, 0, "p");
    const int mov = p.code.emit(eOp_MOVS, vAbs(4), vAbs(0));
    // Both operands are absolute data offsets, so each needs its own fixup. Without one, the
    // instruction would use the bare offset 4 or 0 as an address.
    p.dataRef(mov, 0, "p");
    p.dataRef(mov, 1, "p");
    p.text.dataSize = 8;
    VeskoProgram* program = load("p", p.buildInit("p"));
    ASSERT_TRUE(program);
    const String* global = reinterpret_cast<const String*>(program->getDataSegment() + 4);
    const char* shared = *global;
    EXPECT_STREQ("constant", shared);
    // The count covers the constructed global; the constant at 0 is not part of it.
    EXPECT_EQ(1, program->destructorCount);
    // This has to be read while the program is still loaded. The check after unloading asks for
    // fewer bytes in use, not for an exact amount.
    const int used = String::getFastHeap().usedBytes;
    VeskoVirtualMachine::unloadProgramByName("p");
    EXPECT_LT(String::getFastHeap().usedBytes, used);
}

// Loading through the file layer and the program's dialog database.
class ScriptProgramDisc : public ScriptProgram {
protected:
    // The current language is saved before it is changed, so that TearDown can restore it. English
    // is forced because the dialog test puts its file in the "en" folder.
    void SetUp() override
    {
        ScriptProgram::SetUp();
        ASSERT_TRUE(scratch.init("veskodisc"));
        root = scratch.path();
        resetGetFileInfoHooks();
        savedLanguage = getCurrentLanguage();
        setCurrentLanguage(eLanguage_English);
    }
    // Undoes SetUp in reverse, with the base fixture last. It also runs when the scratch folder
    // could not be created, in which case savedLanguage still holds its initial value.
    void TearDown() override
    {
        setCurrentLanguage(savedLanguage);
        resetGetFileInfoHooks();
        scratch.kill();
        ScriptProgram::TearDown();
    }
    // Writes a file below the scratch root and creates the folders on its path first.
    void addFile(const std::string& name, const std::string& bytes)
    {
        std::string path = root + "/" + name;
        // Starting just past the root's slash leaves the root alone. For "world/en/level.txt" it
        // makes "world" and then "world/en"; a folder that exists already makes mkdir fail, which
        // does no harm here.
        for (size_t i = root.size() + 1; i < path.size(); ++i)
            if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
        // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
        // statement, so the file is complete before the disc is mounted.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Makes the scratch folder the root of the disc. The tests call it once their files have been
    // added.
    void mount() { ASSERT_TRUE(DVDControlSetRoot(root.c_str())); }

    ScratchFolder scratch;
    std::string root;
    ELanguage savedLanguage = eLanguage_English;
};

TEST_F(ScriptProgramDisc, LoadsFromTheWorldFolder)
{
    TestProgram p;
    addFile("world/level.vesko", p.build("level"));
    mount();
    FastString error;
    // Passing null for the text makes load read the program from the disc, at
    // "world/<name>.vesko".
    VeskoProgram* program = VeskoVirtualMachine::createProgram("level", nullptr, error);
    ASSERT_TRUE(program);
    EXPECT_TRUE(program->load(error)) << (const char*)error;
    // Creating a program does not open its file, so this succeeds even though there is none. The
    // failure appears in load, whose message shows the path with a backslash.
    VeskoProgram* missing = VeskoVirtualMachine::createProgram("missing", nullptr, error);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->load(error));
    EXPECT_STREQ("Can't open 'world\\missing.vesko'", error);
}

TEST_F(ScriptProgramDisc, DialogEntriesBecomeGlobals)
{
    // Each line is a tag, a comma and the text; the space after the comma is not part of the text.
    // No "level.vesko" is needed, since the dialog database is loaded by a call of its own.
    addFile("world/en/level.txt", "HELLO, Hello there\nBYE, See you\n");
    mount();
    FastString error;
    VeskoProgram* program = VeskoVirtualMachine::createProgram("level", nullptr, error);
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->loadDialogDatabase(error)) << (const char*)error;
    // The file spells the tag "BYE", so this lookup ignores case as well.
    const CDialogDatabaseEntry* entry = VeskoVirtualMachine::findDialogEntryByTag("bye");
    ASSERT_NE(nullptr, entry);
    EXPECT_STREQ("See you", entry->text);
    // Each entry is also exported as a data symbol named after its type and tag. The value is the
    // entry's address as a 32-bit word, which the check below turns back into a pointer to read
    // the text.
    const VeskoExport* global = VeskoVirtualMachine::findExport("CDialogDatabaseEntry HELLO");
    ASSERT_NE(nullptr, global);
    EXPECT_EQ(VeskoExport::eKind_Data, global->kind);
    EXPECT_STREQ("Hello there", static_cast<const CDialogDatabaseEntry*>(wordToPtr(global->value))->text);
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findDialogEntryByTag("nothing"));
    // The entries belong to the program: unloading it must remove both the exported globals and
    // the tags.
    VeskoVirtualMachine::unloadProgramByName("level");
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findExport("CDialogDatabaseEntry HELLO"));
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findDialogEntryByTag("bye"));
}

}  // namespace
