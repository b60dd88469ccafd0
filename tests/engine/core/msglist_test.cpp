// The message table: file format, limits, fatal errors and lookups.
#include "engine/core/newmsg.h"
#include "tests/engine/file/file_test_disc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes small message files to a test disc, loads them with initMessage and reads the result back
// through the lookup functions. The helpers header, record and records build the text, so a test
// spells out just the part it is about. A file must be added before mountDisc, and the disc
// mounted before initMessage. Malformed input ends the process and is checked with death tests,
// while a missing or empty file returns 0. The last tests cover the language and platform codes,
// which need no disc.
const char* const kFile = "world\\en\\msglist.txt";

std::string header(int version = 0)
{
    return "Message list\n" + std::to_string(version) + "\nDouble byte\n1\nFont\n\"Kanji Font\"\n";
}

std::string record(const std::string& key, const std::string& text)
{
    return "\"" + key + "\", \"" + text + "\"\n";
}

class MessageFile : public FileTestDisc {
protected:
    void TearDown() override
    {
        // The table is global and would otherwise carry its texts into the next test.
        initMessage(nullptr);
        FileTestDisc::TearDown();
    }
    void load(const std::string& body)
    {
        addFile("world/en/msglist.txt", body);
        mountDisc();
        ASSERT_EQ(1, initMessage(kFile));
    }
};

TEST_F(MessageFile, LooksUpTextsAndReadsTheHeader)
{
    // The last record shows what the reader accepts: blank lines, leading spaces, a tab after the
    // comma and no final newline.
    load(header() + record("NO_DISC", "Please insert the disc.") + record("ERR", "Error %d") +
         "\n\n  \"LAST\",\t\"x\"");
    EXPECT_EQ(3, getMessageCount());
    EXPECT_STREQ("Please insert the disc.", messageLookup("NO_DISC"));
    EXPECT_STREQ("Error %d", messageLookup("ERR"));
    EXPECT_STREQ("x", messageLookup("LAST"));
    const char* missing = "NOT_THERE";
    // An unknown key comes back as the very pointer passed in, so a caller shows the key in place
    // of a text.
    EXPECT_EQ(missing, messageLookup(missing));
    EXPECT_EQ(1, getDoubleByteFlag());
    EXPECT_STREQ("Kanji Font", getDoubleByteFont());
}

TEST_F(MessageFile, KeysAreCaseSensitive)
{
    load(header() + record("Key", "mixed") + record("KEY", "upper") + record("b", "lower b") + record("A", "A"));
    EXPECT_STREQ("mixed", messageLookup("Key"));
    EXPECT_STREQ("upper", messageLookup("KEY"));
    EXPECT_STREQ("kEY", messageLookup("kEY"));  // a third mix of cases is no key
    EXPECT_STREQ("lower b", messageLookup("b"));
    EXPECT_STREQ("B", messageLookup("B"));
    EXPECT_STREQ("A", messageLookup("A"));
}

TEST_F(MessageFile, DecodesEscapesAndReadsCarriageReturnLines)
{
    // The title lines hold just h, so their wording is not checked. In the file the text has
    // two-character escapes such as backslash and t, which loading turns into single bytes; bytes
    // above 127 pass through unchanged.
    load("h\r\n0\r\nh\r\n0\r\nh\r\n\"\"\r\n" + std::string("\"esc\", \"a\\tb\\nc\\'d\\\\e\\\"f\"\r\n") +
         "\"high\", \"\xC3\xA9t\xC3\xA9\"\r\n");
    EXPECT_STREQ("a\tb\nc'd\\e\"f", messageLookup("esc"));
    EXPECT_STREQ("\xC3\xA9t\xC3\xA9", messageLookup("high"));
    EXPECT_STREQ("", getDoubleByteFont());
}

TEST_F(MessageFile, MissingFileLeavesKeys)
{
    load(header() + record("A", "a"));
    mountDisc();
    EXPECT_EQ(0, initMessage("world\\fr\\msglist.txt"));
    EXPECT_EQ(0, getMessageCount());
    EXPECT_STREQ("A", messageLookup("A"));
}

TEST_F(MessageFile, EmptyFileIsNoTable)
{
    addFile("world/en/msglist.txt", "");
    mountDisc();
    EXPECT_EQ(0, initMessage(kFile));
}

TEST_F(MessageFile, HeaderWithoutRecordsLoadsEmpty)
{
    load(header());
    EXPECT_EQ(0, getMessageCount());
}

std::string records(int count)
{
    std::string body = header();
    // As strings these keys are not in order, since K10 sorts before K2 but comes later in the
    // file, so lookups must work on an unsorted file.
    for (int i = 0; i < count; ++i)
        body += record("K" + std::to_string(i), "T" + std::to_string(i));
    return body;
}

TEST_F(MessageFile, HoldsAtMost1024Records)
{
    load(records(kMaxMessages));
    EXPECT_EQ(kMaxMessages, getMessageCount());
    EXPECT_STREQ("T0", messageLookup("K0"));
    EXPECT_STREQ("T517", messageLookup("K517"));
    EXPECT_STREQ("T1023", messageLookup("K1023"));
}

TEST_F(MessageFile, The1025thRecordIsFatal)
{
    addFile("world/en/msglist.txt", records(kMaxMessages + 1));
    mountDisc();
    // The pattern is a regular expression, and its dots match the backslashes of the path. The
    // call runs in a child process, so the table of this one is untouched.
    EXPECT_DEATH(initMessage(kFile), "Too many messages in world.en.msglist.txt");
}

TEST_F(MessageFile, LongestTextFits)
{
    std::string longest(kMaxMessageLength, 'x');
    load(header() + record("K", longest));
    EXPECT_EQ(longest, messageLookup("K"));
}

struct SBadFile {
    // Becomes part of the test's name, for which gtest allows letters, digits and underscores.
    const char* name;
    std::string body;
    const char* message;
};

class MessageFileErrors : public FileTestDisc, public ::testing::WithParamInterface<SBadFile> {};

TEST_P(MessageFileErrors, AreFatal)
{
    addFile("world/en/msglist.txt", GetParam().body);
    mountDisc();
    EXPECT_DEATH(initMessage(kFile), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageFileErrors,
    ::testing::Values(
        SBadFile{"Version", header(1) + record("A", "a"), "Unknown message file version"},
        SBadFile{"NoVersion", "only one line\n", "Unknown message file version"},
        SBadFile{"BackslashR", header() + record("A", "a") + record("B", "x\\ry"),
                 "Unknown character excape sequence .r in message file on line 8"},
        SBadFile{"Tab", header() + record("A", "a\tb"), "Error reading message file on line 7"},
        SBadFile{"NoComma", header() + "\"A\" \"a\"\n", "Error reading message file on line 7"},
        SBadFile{"NoQuote", header() + "A, \"a\"\n", "Error reading message file on line 7"},
        SBadFile{"Unterminated", header() + "\"A\", \"abc", "Error reading message file on line 7"},
        SBadFile{"MissingText", header() + "\"A\",", "Error reading message file on line 7"},
        SBadFile{"EscapeAtEnd", header() + "\"A\", \"abc\\", "Error reading message file on line 7"},
        SBadFile{"TooLong", header() + record("A", std::string(kMaxMessageLength + 1, 'y')),
                 "Message too long on line 7"}),
    [](const ::testing::TestParamInfo<SBadFile>& info) { return std::string(info.param.name); });

TEST(LanguageCodes, MatchTheTable)
{
    const char* codes[] = {"en", "fr", "it", "es", "de", "ja", "pt", "nl", "ko", "cs", "hu", "pl", "ru"};
    for (int i = 0; i < 13; ++i)
        EXPECT_STREQ(codes[i], getLanguageCode(ELanguage(i)));
    // Values just outside the 13 languages give a placeholder, while an unknown platform in the
    // next test ends the process.
    EXPECT_STREQ("??", getLanguageCode(ELanguage(13)));
    EXPECT_STREQ("??", getLanguageCode(ELanguage(-1)));
}

TEST(PlatformCodes, MatchTheTable)
{
    EXPECT_STREQ("W32", getPlatformCode(ePlatform_Win32));
    EXPECT_STREQ("WII", getPlatformCode(kCurrentPlatform));
    EXPECT_STREQ("Nintendo Wii", getPlatformName(ePlatform_Wii));
    EXPECT_STREQ("UNX", getPlatformCode(ePlatform_Unix));
    EXPECT_STREQ("Brimvale Engine Editor", getPlatformName(ePlatform_Editor));
    EXPECT_DEATH(getPlatformCode(EPlatform(0)), "Unknown platform");
    EXPECT_DEATH(getPlatformName(EPlatform(12)), "Unknown platform");
}

TEST(CurrentLanguage, CanBeSwitched)
{
    ELanguage start = getCurrentLanguage();
    setCurrentLanguage(eLanguage_German);
    EXPECT_EQ(eLanguage_German, getCurrentLanguage());
    setCurrentLanguage(start);
}

}  // namespace
