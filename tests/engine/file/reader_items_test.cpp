// Recognising items: block starts, block ends, properties, names, the end of
// the data and the limits of an item.
#include <gtest/gtest.h>

#include <string>

#include "engine/file/qmstream_memory.h"
#include "engine/file/reader.h"
#include "tests/engine/file/reader_fixture.h"
#include "tests/engine/file/stream_fixture.h"

namespace {

// One document and what peek must report for its first item. In the rows below, kind is 0 at the
// end of the data, 2 for a block start, 3 for a block end, 4 for a property and -3 for an item
// that is refused.
struct ItemCase {
    const char* document;
    int kind;
    const char* tag;
    const char* error; // "" when peek leaves the error alone
};

class ReaderItemTest : public testing::TestWithParam<ItemCase> {};

// Each row checks four results of one call: the kind, the name, the message and the stream
// position.
TEST_P(ReaderItemTest, PeekRecognisesItemAndKeepsPosition)
{
    const ItemCase& c = GetParam();
    CReaderOver r(c.document);
    DynamicString tag;
    // The seed tells two outcomes apart: a refused item clears the name to "", while the end of
    // the data leaves it as it was.
    tag = "unchanged";
    DynamicString error;
    EXPECT_EQ(r.reader().peek(tag, error), c.kind);
    EXPECT_STREQ((const char*)tag, c.tag);
    EXPECT_STREQ((const char*)error, c.error);
    // Holds for refused items too, and for rows where white space was skipped first, so a caller
    // can peek without losing its place.
    EXPECT_EQ(r.position(), 0);
}

// A property's name stops at its first space, so "name junk = 5" gives "name" and "a > 1" gives
// "a". Without that space the stray character becomes part of the name: "a> 1" is refused as "a>".
// A tab does not split the name either, though it is skipped ahead of an item. In a block start a
// slash after the name ends it, and spaces are accepted before the name but not after it.
const ItemCase kItemCases[] = {
    {"name=5", 4, "name", ""},
    {"name = 5", 4, "name", ""},
    {"name   =   5", 4, "name", ""},
    {"name junk = 5", 4, "name", ""},
    {" \r\n\t\v\f name=5", 4, "name", ""},
    {"a > 1", 4, "a", ""},
    {"a> 1", -3, "", "Invalid character in tag (a>)."},
    {"name\t= 5", -3, "", "Invalid character in tag (name\t)."},
    {"na$me = 5", -3, "", "Invalid character in tag (na$me)."},
    {"a\nb = 5", -3, "", "Invalid character in tag (a\nb)."},
    {"Az09_-.[]=1", 4, "Az09_-.[]", ""},
    {"<Name>", 2, "Name", ""},
    {"<Name/>", 2, "Name", ""},
    {"<Name/ignored stuff>", 2, "Name", ""},
    {"<   Name>", 2, "Name", ""},
    {"<Name >", -3, "", "Invalid character in tag (Name )."},
    {"</Name>", 3, "Name", ""},
    {"</  Name>", 3, "Name", ""},
    {"</Name >", -3, "", "Invalid character in tag (Name )."},
    {"< /Name>", -3, "", "No valid tag information found on the line (< /Name>)."},
    {"<>", -3, "", "No valid tag information found on the line (<>)."},
    {"</>", -3, "", "No valid tag information found on the line (</>)."},
    {"= 5", -3, "", "No valid tag information found on the line (=)."},
    // An item cut off by the end of the data is matched with what it holds.
    {"name", 4, "name", ""},
    {"\n\n<Name", 2, "Name", ""},
    {"", 0, "unchanged", "End of file"},
    {" \n\t\r\n ", 0, "unchanged", "End of file"},
};

INSTANTIATE_TEST_SUITE_P(Items, ReaderItemTest, testing::ValuesIn(kItemCases));

// The two documents differ by one letter, which pins the limit exactly: 64 passes and 65 is
// refused with the whole name in the message.
TEST(ReaderItems, NameLengthLimitIs64)
{
    const std::string name64(64, 'n');
    CReaderOver ok(name64 + " = 1");
    DynamicString tag, error;
    EXPECT_EQ(ok.reader().peek(tag, error), 4);
    EXPECT_EQ(std::string((const char*)tag), name64);

    const std::string name65(65, 'n');
    CReaderOver bad(name65 + " = 1");
    EXPECT_EQ(bad.reader().peek(tag, error), -3);
    EXPECT_EQ(std::string((const char*)error), "Invalid character in tag (" + name65 + ").");
    // tag still held the 64-letter name from the first reader, so this shows that a refused item
    // clears it.
    EXPECT_STREQ((const char*)tag, "");
}

// The name here is just "a", so the 64-character name limit plays no part. Only the length up to
// and including '=' is tested, as the value after it is not counted.
TEST(ReaderItems, ItemHoldsAtMost2047Characters)
{
    // 'a', a space, 2044 letters and '=': 2047 characters.
    const std::string longest = "a " + std::string(2044, 'x') + "=";
    ASSERT_EQ(longest.size(), 2047u);
    CReaderOver ok(longest + " 7");
    DynamicString tag, error;
    EXPECT_EQ(ok.reader().peek(tag, error), 4);
    EXPECT_STREQ((const char*)tag, "a");
    int value = 0;
    // The peek above consumed nothing, so the typed reader meets the same item again at full
    // length.
    EXPECT_TRUE(ok.reader().read_int("a", &value, error));
    EXPECT_EQ(value, 7);

    // 2 + 2045 + 1 = 2048 characters up to '=', one more than fits. The result is -1, distinct
    // from the -3 of a malformed item.
    CReaderOver bad("a " + std::string(2045, 'x') + "= 7");
    EXPECT_EQ(bad.reader().peek(tag, error), -1);
    EXPECT_STREQ((const char*)error, "Line too long. 2048 characters allowed.");
    EXPECT_EQ(bad.position(), 0);
}

// The run is also far too long for a name, yet the result is -1 and not -3: the item limit is met
// before the name is judged.
TEST(ReaderItems, HugeItemWithoutTerminatorStopsAtTheLimit)
{
    CReaderOver r(std::string(100000, 'q'));
    DynamicString tag, error;
    EXPECT_EQ(r.reader().peek(tag, error), -1);
    EXPECT_EQ(r.reader().getErrorLine(), 1);
}

// A stream that was never opened also gives kind 0, but with its own message, unlike an opened
// document that runs out. No line has been read, so the error line stays 0.
TEST(ReaderItems, ClosedStreamIsEmpty)
{
    CInStreamMemory closed;
    CReader reader(closed);
    DynamicString tag, error;
    EXPECT_EQ(reader.peek(tag, error), 0);
    EXPECT_STREQ((const char*)error, "Stream is empty");
    EXPECT_FALSE(reader.beginBlock(nullptr, error));
    EXPECT_STREQ((const char*)error, "Stream is empty");
    EXPECT_EQ(reader.getErrorLine(), 0);
}

TEST(ReaderItems, ReadFailureInsideAnItemIsAStreamError)
{
    CTestInStream source("<Level>\n\tna");
    // The block line, the tab and the 'n' make ten characters, so the failure falls inside the
    // name. A plain end of data there would have been accepted as a property.
    source.failAt(10);
    CReader reader(source);
    DynamicString error;
    ASSERT_TRUE(reader.beginBlock("Level", error));
    DynamicString tag;
    EXPECT_EQ(reader.peek(tag, error), -3);
    EXPECT_STREQ((const char*)error, "Stream error");
}

TEST(ReaderItems, ReadFailureBeforeAnItemIsAStreamError)
{
    CTestInStream source("<Level>\n\t\t");
    // The block line and one tab make nine characters, so only white space has been seen when the
    // read fails. It must give -3 and not pass for the end of the data.
    source.failAt(9);
    CReader reader(source);
    DynamicString error;
    ASSERT_TRUE(reader.beginBlock("Level", error));
    DynamicString tag;
    EXPECT_EQ(reader.peek(tag, error), -3);
    EXPECT_STREQ((const char*)error, "Stream error");
}

// The blank lines and the indent are skipped afresh by each call, and beginBlock then takes the
// very item that peek reported.
TEST(ReaderItems, PeekTwiceGivesTheSameItem)
{
    CReaderOver r("\n\n  <Level>\n");
    DynamicString tag, error;
    EXPECT_EQ(r.reader().peek(tag, error), 2);
    EXPECT_EQ(r.reader().peek(tag, error), 2);
    EXPECT_STREQ((const char*)tag, "Level");
    EXPECT_TRUE(r.reader().beginBlock("Level", error));
    EXPECT_STREQ((const char*)error, "");
    EXPECT_EQ(r.reader().getDepth(), 1);
}

} // namespace
