// Seeded fuzzing of the program loader: mutated and truncated program texts
// are refused with an error (or load cleanly), never crash, never read or
// write outside their blocks, and leave the machine as it was.
#include "tests/engine/script/script_test_util.h"

#include <random>
#include <string>
#include <vector>

namespace {

// Feeds the program loader one valid text and many damaged ones, then checks that the machine is
// unchanged. A test calls snapshot() to store the export count and free heap bytes, passes its
// texts to tryLoad(), and ends with expectMachineRestored(), which compares against the stored
// figures. snapshot() has to come after SetUp has loaded the provider and before the first
// tryLoad(), or the figures are no baseline. No thread is started on a fuzzed program; it is only
// loaded and unloaded.
class ScriptFuzz : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The value 3 and the size 24 are repeated in the assumptions of fixture(), so change both
        // places together.
        VeskoVirtualMachine::exportEnumValue("EFuzz", "eFuzz_A", 3);
        VeskoVirtualMachine::exportClass("CFuzz", nullptr, 24);
        // The fuzzed program's initialisation function lives in another
        // program, so mutated code is linked but never run.
        const std::string provider = "1\n0\n1\nBEGIN EXPORTS\nC 0 \"void __provider_init()\"\n"
                                     "C 0 \"void __fz_init()\"\nEND EXPORTS\nBEGIN CODE\n0 : 0\nEND CODE\nEND PROGRAM\n";
        ASSERT_TRUE(load("provider", provider));
    }

    // A program that uses every section and every line form.
    static std::string fixture()
    {
        TestProgram p;
        p.text.dataSize = 32;
        p.text.addString("first");
        p.text.addString("tab\tquote\"slash\\");
        p.text.addString("");
        p.text.addAssumption('I', "EFuzz eFuzz_A", 3);
        p.text.addAssumption('S', "sizeof(CFuzz)", 24);
        p.text.addExport('C', 0, "void main()");
        p.text.addExport('D', 12, "int gFuzz");
        p.text.addExport('I', 9, "EFuzzOwn eOwn");
        p.text.addExport('M', 8, "int CFuzz::count");
        p.text.addExport('S', 16, "sizeof(CFuzzOwn)");
        const int add = p.code.emit(eOp_ADDI, vAbs(12), vImm32(0), vStack(-4));
        // A forward branch: its offset is 0 until setBranchTarget() below fills it in, once the
        // address behind the MOVV is known.
        const int branch = p.code.emit(eOp_BLTI, vImm(0), vStack(16), vImm(7));
        p.code.emit(eOp_MOVV, vStack32(20), vStack(32));
        p.code.setBranchTarget(branch, p.code.here());
        const int enter = p.code.emit(eOp_ENTER, vImm(0));
        p.code.emit(eOp_RET);
        // Fixups name an operand by instruction and index. Here operand 0 of the ADDI, vAbs(12),
        // is tied to a data symbol and operand 1, the immediate 0, to the enum value.
        p.fixup('D', "__fz_data", add, 0);
        p.fixup('I', "EFuzz eFuzz_A", add, 1);
        p.fixup('S', "sizeof(CFuzz)", enter, 0, 16);
        p.fixup('M', "int CFuzz::count", enter, 0, 16);
        p.text.setCode(p.code);
        return p.text.build();
    }

    // Loads a text as "fz"; true when it loaded (it is unloaded again).
    bool tryLoad(const std::string& text)
    {
        std::string error;
        VeskoProgram* program = load("fz", text, &error);
        if (!program) {
            // A refusal must explain itself: the message may not be empty and has to name the
            // file, here fz.vesko.
            EXPECT_FALSE(error.empty());
            EXPECT_NE(std::string::npos, error.find("fz.vesko")) << error;
            return false;
        }
        // Unloading at once frees the name and the blocks for the next text, and lets the final
        // heap comparison hold after accepted texts too.
        VeskoVirtualMachine::unloadProgramByName("fz");
        return true;
    }

    void expectMachineRestored()
    {
        // The two programs are the provider and one that was there before it, so a leftover "fz"
        // would make three.
        EXPECT_EQ(2, VeskoVirtualMachine::getProgramCount());
        EXPECT_EQ(exportCount, VeskoVirtualMachine::getExportCount());
        EXPECT_EQ(codeFree, VeskoVirtualMachine::vmCodeHeap.freeBytes);
        EXPECT_EQ(dataFree, VeskoVirtualMachine::vmDataHeap.freeBytes);
        // Equal free byte counts alone could hide damaged block lists, so the heaps check their
        // own structure as well.
        EXPECT_TRUE(VeskoVirtualMachine::vmCodeHeap.validate());
        EXPECT_TRUE(VeskoVirtualMachine::vmDataHeap.validate());
    }
    void snapshot()
    {
        exportCount = VeskoVirtualMachine::getExportCount();
        codeFree = VeskoVirtualMachine::vmCodeHeap.freeBytes;
        dataFree = VeskoVirtualMachine::vmDataHeap.freeBytes;
    }

    int exportCount = 0;
    int codeFree = 0;
    int dataFree = 0;
};

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line feed is still kept, while a closing line feed adds no empty
        // line: "a\n\nb\n" gives "a", "" and "b".
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    // Ends every line with a line feed, so splitting and joining gives back the same text if it
    // ended with one.
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST_F(ScriptFuzz, FixtureLoads)
{
    snapshot();
    EXPECT_TRUE(tryLoad(fixture()));
    expectMachineRestored();
}

TEST_F(ScriptFuzz, EveryTruncationIsRefused)
{
    const std::string text = fixture();
    snapshot();
    // Without at least the last line feed the closing line is incomplete.
    for (size_t length = 0; length + 1 < text.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(tryLoad(text.substr(0, length)));
    }
    expectMachineRestored();
}

TEST_F(ScriptFuzz, MutatedTextsNeverCrash)
{
    const std::string text = fixture();
    const std::vector<std::string> lines = splitLines(text);
    const std::string alphabet = "0123456789abcdefABCDEF \"\\@.:-+xXnNcCdDiImMsSgG\t";
    // The fixed seed makes each run produce the same mutations, so a reported round can be
    // repeated. Adding or reordering random() calls changes all later rounds.
    std::mt19937 random(20261213);
    snapshot();
    int loaded = 0;
    const int kRounds = 4000;
    for (int round = 0; round < kRounds; ++round) {
        std::string mutated;
        const int kind = static_cast<int>(random() % 6);
        if (kind <= 2) {
            // One to three characters replaced, inserted or removed.
            mutated = text;
            const int edits = 1 + static_cast<int>(random() % 3);
            for (int e = 0; e < edits && !mutated.empty(); ++e) {
                const size_t at = random() % mutated.size();
                // One time in four this is an arbitrary byte from 1 to 255, otherwise a character
                // common in program texts, which gets further into the parser.
                const char c = (random() % 4 == 0) ? static_cast<char>(1 + random() % 255)
                                                   : alphabet[random() % alphabet.size()];
                if (kind == 0) mutated[at] = c;
                else if (kind == 1) mutated.insert(mutated.begin() + at, c);
                else mutated.erase(at, 1);
            }
        } else {
            std::vector<std::string> edited = lines;
            const size_t a = random() % edited.size();
            const size_t b = random() % edited.size();
            // Kind 3 drops line a, kind 4 puts a copy of line b before line a, and kind 5 swaps
            // the two. With a equal to b the swap leaves the text as it was.
            if (kind == 3) edited.erase(edited.begin() + a);
            else if (kind == 4) edited.insert(edited.begin() + a, edited[b]);
            else std::swap(edited[a], edited[b]);
            mutated = joinLines(edited);
        }
        if (tryLoad(mutated)) ++loaded;
        // Stops at the first failing round and prints its text, instead of repeating the failure
        // for the rounds that follow.
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round << ":\n" << mutated;
            break;
        }
    }
    expectMachineRestored();
    // Some mutations are harmless (white space, hex digits of values).
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, kRounds);
}

TEST_F(ScriptFuzz, LongAndBinaryLinesAreRefused)
{
    snapshot();
    EXPECT_FALSE(tryLoad(std::string(5000, 'A')));
    EXPECT_FALSE(tryLoad("1\n8\n2\nBEGIN STRINGS\n0 \"" + std::string(3000, 'x') + "\"\nEND STRINGS\nEND PROGRAM\n"));
    // The explicit length of 20 keeps the three null bytes and what follows; without it the string
    // would end after the first 6 characters.
    EXPECT_FALSE(tryLoad(std::string("1\n8\n2\n\0\0\0BEGIN CODE\n", 20)));
    EXPECT_FALSE(tryLoad("1\n8\n2\nBEGIN FIXUPS\nI \"" + std::string(600, 'k') + "\"\nEND FIXUPS\nEND PROGRAM\n"));
    // Both numbers are the largest signed 32-bit value, so adding even 1 to either in an int would
    // overflow.
    EXPECT_FALSE(tryLoad("1\n2147483647\n2147483647\nEND PROGRAM\n"));
    EXPECT_FALSE(tryLoad("1\n8\n4\nBEGIN CODE\nffffffff : 0\nEND CODE\nEND PROGRAM\n"));
    // The key is one that SetUp exported, which leaves the target ffffffff as the odd part of this
    // text.
    EXPECT_FALSE(tryLoad("1\n8\n4\nBEGIN CODE\n0 : 0\nEND CODE\nBEGIN FIXUPS\nI \"EFuzz eFuzz_A\"\n@ffffffff\n"
                         "END FIXUPS\nEND PROGRAM\n"));
    expectMachineRestored();
}

}  // namespace
