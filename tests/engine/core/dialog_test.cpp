// Dialog databases: file format, includes, continuations, errors, lookups.
#include "engine/core/newmsg.h"
#include "engine/core/textdb.h"
#include "tests/engine/file/file_test_disc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Writes small dialog text files onto a test disc, loads them into one CDialogDatabase and checks
// the entries, error texts and sound ids that come out. A test adds its files with addDatabase,
// then calls mountDisc, then load, and looks results up through textOf or db itself. The db member
// is reused by later loads in the same test, so a test can also see what a new load does to old
// entries. The current language and the sound hook outlive a test, so TearDown puts the language
// back and clears the hook.
class DialogDatabase : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        savedLanguage = getCurrentLanguage();
        setCurrentLanguage(eLanguage_English);
    }
    void TearDown() override
    {
        setCurrentLanguage(savedLanguage);
        gDialogSoundIdFcn = nullptr;
        FileTestDisc::TearDown();
    }
    void addDatabase(const std::string& name, const std::string& body, const char* language = "en")
    {
        // The language is a directory: "menu" with "fr" becomes world/fr/menu.txt.
        addFile(std::string("world/") + language + "/" + name + ".txt", body);
    }
    // Loads the database; returns the error text ("" on success).
    std::string load(const char* name, bool expectOk = true)
    {
        FastString error;
        bool ok = db.load(name, error);
        // A wrong result is reported with the parser's own message, but the test goes on and the
        // caller still gets the text.
        EXPECT_EQ(expectOk, ok) << (const char*)error;
        return std::string(error);
    }
    std::string textOf(const char* tag)
    {
        const CDialogDatabaseEntry* entry = db.find(tag);
        // The marker keeps a missing tag apart from an entry whose text is empty, which gives "".
        return entry ? std::string(entry->text) : std::string("<none>");
    }

    CDialogDatabase db;
    ELanguage savedLanguage = eLanguage_English;
};

TEST_F(DialogDatabase, LoadsSortedEntriesAndFindsIgnoringCase)
{
    // The UTF-8 byte order mark sits directly before ZED, so it must be skipped or it would become
    // part of the first tag.
    addDatabase("intro", "\xEF\xBB\xBF"
                         "ZED, last one\n"
                         "// a comment line\n"
                         "\n"
                         "  alpha.wav ,  first text   // trailing comment\n"
                         "Mid,say \\\"hi\\\"\\tthere\n"
                         "Empty,\n");
    mountDisc();
    load("intro.txt");
    // Six lines give four entries, since the comment line and the blank line add none.
    ASSERT_EQ(4, db.getCount());
    // The order ignores case: plain byte order would put "alpha" after "ZED". The ".wav" of the
    // source line is not part of the stored tag.
    EXPECT_STREQ("alpha", db.getEntry(0).tag);
    EXPECT_STREQ("Empty", db.getEntry(1).tag);
    EXPECT_STREQ("Mid", db.getEntry(2).tag);
    EXPECT_STREQ("ZED", db.getEntry(3).tag);
    EXPECT_EQ("first text", textOf("ALPHA"));
    EXPECT_EQ("say \"hi\"\tthere", textOf("mid"));
    EXPECT_EQ("last one", textOf("zed"));
    EXPECT_EQ("", textOf("empty"));
    // Only tags in the file lose their extension; a name passed to find is not shortened.
    EXPECT_EQ(nullptr, db.find("alpha.wav"));
    EXPECT_EQ(nullptr, db.find("nothing"));
    EXPECT_EQ(nullptr, db.find(nullptr));
}

TEST_F(DialogDatabase, PrefersTheCurrentLanguageThenEnglish)
{
    addDatabase("menu", "A, english a\n");
    addDatabase("menu", "A, french a\n", "fr");
    addDatabase("only", "B, english b\n");
    mountDisc();
    setCurrentLanguage(eLanguage_French);
    load("menu");
    EXPECT_EQ("french a", textOf("A"));
    // There is no French "only", so the English file is used although French is still the current
    // language.
    load("only");
    EXPECT_EQ("english b", textOf("B"));
}

TEST_F(DialogDatabase, MissingDatabaseLoadsEmpty)
{
    addDatabase("a", "A, a\n");
    mountDisc();
    load("a");
    // A database that does not exist counts as a successful load, and the entries of "a" are gone
    // afterwards.
    load("nothing");
    EXPECT_EQ(0, db.getCount());
    EXPECT_EQ(nullptr, db.find("A"));
}

TEST_F(DialogDatabase, IncludesOtherDatabasesInPlace)
{
    // Text after the closing quote is ignored, and an include works with or without ".txt". The
    // four entries are M1, C1, D1 and M2.
    addDatabase("main", "M1, one\n#include \"common.txt\" anything after\nM2, two\n");
    addDatabase("common", "C1, shared\n  #include   \"deeper\"\n");
    addDatabase("deeper", "D1, deep\n");
    mountDisc();
    load("main");
    EXPECT_EQ(4, db.getCount());
    EXPECT_EQ("shared", textOf("C1"));
    EXPECT_EQ("deep", textOf("D1"));
    EXPECT_EQ("two", textOf("M2"));
}

TEST_F(DialogDatabase, EmptyFilesAndCarriageReturnsAreRead)
{
    // Mixes CR LF and lone CR line ends. The backslash before CR LF joins "b" and "c" into "bc",
    // and the lone CR after it ends that entry.
    addDatabase("main", "A, a\r\n#include \"empty\"\r\nB, b\\\r\nc\rC, old mac\r");
    addDatabase("empty", "");
    mountDisc();
    load("main");
    EXPECT_EQ(3, db.getCount());
    EXPECT_EQ("a", textOf("A"));
    EXPECT_EQ("bc", textOf("B"));
    EXPECT_EQ("old mac", textOf("C"));
}

TEST_F(DialogDatabase, MissingIncludeLeavesTheDatabaseEmpty)
{
    addDatabase("main", "M1, one\n#include \"gone\"\nM2, two\n");
    mountDisc();
    // The load still reports success, yet M1, read before the include, is dropped as well.
    load("main");
    EXPECT_EQ(0, db.getCount());
}

TEST_F(DialogDatabase, ContinuesLinesEndingInAnOddNumberOfBackslashes)
{
    // In the file EVEN ends in two backslashes, which stand for one literal backslash and end the
    // entry. ODD ends in three: two make a literal one, the third joins the next line, whose
    // leading blanks are dropped.
    addDatabase("c", "EVEN, ends in \\\\\n"
                     "NEXT, separate\n"
                     "ODD, keeps two \\\\\\\n"
                     "   and goes on\\\n"
                     "then a // kept comment\n"
                     "AFTER, x\n");
    mountDisc();
    load("c");
    EXPECT_EQ("ends in \\", textOf("EVEN"));
    EXPECT_EQ("separate", textOf("NEXT"));
    EXPECT_EQ("keeps two \\and goes onthen a // kept comment", textOf("ODD"));
    EXPECT_EQ("x", textOf("AFTER"));
}

// One faulty file: name becomes the test's suffix, body the content of "bad", and error the
// complete message expected.
struct SBadDialog {
    const char* name;
    const char* body;
    const char* error;
};

class DialogDatabaseErrors : public DialogDatabase, public ::testing::WithParamInterface<SBadDialog> {};

TEST_P(DialogDatabaseErrors, FailWithTheReason)
{
    addDatabase("bad", GetParam().body);
    // Present in every case, so the two malformed includes of "other" fail for their syntax and
    // not for a missing file.
    addDatabase("other", "O, o\n#include \"bad\"\n");
    addDatabase("good", "A, a\n");
    mountDisc();
    load("good");  // a good load first: a failed one leaves the database empty
    EXPECT_EQ(GetParam().error, load("bad", false));
    EXPECT_EQ(0, db.getCount());
    EXPECT_EQ(nullptr, db.find("A"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogDatabaseErrors,
    ::testing::Values(
        SBadDialog{"NoComma", "A, a\nB b\n", "Error parsing dialog database bad record 1 on line 2"},
        SBadDialog{"CommaFirst", "A, a\n// c\n, text\n", "Error parsing dialog database bad record 1 on line 3"},
        SBadDialog{"EmptyTag", ".wav, text\n", "Error parsing dialog database bad record 0 on line 1"},
        SBadDialog{"IncludeWithoutQuotes", "#include other\n", "Error parsing dialog database bad record 0 on line 1"},
        SBadDialog{"IncludeUnclosed", "#include \"other\n", "Error parsing dialog database bad record 0 on line 1"},
        SBadDialog{"ContinuedAtEnd", "A, a\nB, b\\",
                   "Error parsing dialog database bad. Line 2 ends in line-continuation escape character, but "
                   "nothing follows"},
        SBadDialog{"ContinuedIntoEmpty", "A, a\\\n\nB, b\n",
                   "Error parsing dialog database bad. Line 1 ends in line-continuation escape character, but "
                   "nothing follows"},
        SBadDialog{"ContinuedIntoComment", "A, a\\\n  more\\\n  // note\n",
                   "Error parsing dialog database bad. Illegal comment on line 3, previous line uses "
                   "line-continuation escape character"},
        SBadDialog{"IncludesItself", "A, a\n#include \"BAD.txt\"\n",
                   "Error parsing dialog database bad. Circular #include of \"BAD.txt\" on line 2"},
        SBadDialog{"IncludesItsIncluder", "#include \"other\"\n",
                   "Error parsing dialog database other. Circular #include of \"bad\" on line 2"}),
    [](const ::testing::TestParamInfo<SBadDialog>& info) { return std::string(info.param.name); });

TEST_F(DialogDatabase, DeepIncludeChainsStop)
{
    // No file here repeats. The last one includes a missing database, which would load without
    // error, so only the depth limit can make this load fail.
    for (int i = 0; i < kMaxDialogIncludeDepth + 2; ++i)
        addDatabase("d" + std::to_string(i), "#include \"d" + std::to_string(i + 1) + "\"\n");
    mountDisc();
    std::string error = load("d0", false);
    EXPECT_NE(std::string::npos, error.find("Circular #include")) << error;
}

TEST_F(DialogDatabase, EntriesNameTheirSoundEvents)
{
    gDialogSoundIdFcn = [](const char* name) -> uint32_t { return uint32_t(std::strlen(name)) * 10u; };
    addDatabase("s", "VO_HELLO, hello\nNO, x\n");
    mountDisc();
    load("s");
    EXPECT_EQ(80u, db.find("vo_hello")->sound);
    EXPECT_EQ(20u, db.find("no")->sound);
    gDialogSoundIdFcn = nullptr;
    // Entries loaded while no hook is set carry sound 0.
    load("s");
    EXPECT_EQ(0u, db.find("no")->sound);
}

TEST(DialogDatabaseEntry, EstimatesDurationFromText)
{
    CDialogDatabaseEntry entry;
    EXPECT_FLOAT_EQ(0.0f, entry.estimateDurationBasedOnText());
    entry.text = "abcdefghijklmnopqrstuvwxy";  // 25 characters
    EXPECT_FLOAT_EQ(2.0f, entry.estimateDurationBasedOnText());
    // The estimate is not stored: getDuration still gives 0 after it.
    EXPECT_FLOAT_EQ(0.0f, entry.getDuration());
}

}  // namespace
