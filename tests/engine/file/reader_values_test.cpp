// Decoding property values: single and multi-line values, quotes, escapes,
// forbidden characters and the line limit.
#include <gtest/gtest.h>

#include <string>

#include "engine/file/reader.h"
#include "tests/engine/file/reader_fixture.h"

namespace {

// Success and failure share one column, because valueOf reports a failed read as text in the
// "<fail: ...>" form.
struct ValueCase {
    const char* document;
    const char* value; // decoded value, or "<fail: message>"
};

class ReaderValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(ReaderValueTest, DecodesValue)
{
    const ValueCase& c = GetParam();
    // Comparing std::string objects makes gtest check the contents; comparing the character
    // pointers would check only addresses.
    EXPECT_EQ(valueOf(c.document), std::string(c.value)) << "document: " << c.document;
}

// Carriage returns vanish wherever they stand, and outer white space is trimmed unless quoted. A
// bare '=', '>', quote or tab inside a plain value is refused, so it must be escaped. Between '<'
// and '>' each line is trimmed the same way, blank lines are skipped, and a line holding "" stands
// for an empty one. Line feeds join the lines, except before a last line that carries the closing
// '>' itself: "abc" and "def>" give "abcdef".
const ValueCase kValueCases[] = {
    {"a = 5", "5"},
    {"a = 5\nb = 6", "5"},
    {"a = hello world  \t\r\n", "hello world"},
    {"a = 5\r\n", "5"},
    {"a = 1\r2\n", "12"},
    // The value may start on a later line.
    {"a =\n\n   7\n", "7"},
    {"a =\n\nnext = 1\n", "<fail: Failed to read value for tag \"a\". Unexpected character in value>"},
    {"a = \"\"", ""},
    {"a = \"  x  \"", "  x  "},
    {"a =   x  ", "x"},
    {"a = \"x", "<fail: Failed to read value for tag \"a\". Unexpected character in value>"},
    {"a = \"", "<fail: Failed to read value for tag \"a\". Unexpected character in value>"},
    {"a = x\"y\"", "<fail: Failed to read value for tag \"a\". Unexpected character in value>"},
    {"a = b=c", "<fail: Failed to read value for tag \"a\". Unexpected character in value>"},
    {"a = b>c", "<fail: Failed to read value for tag \"a\". Unexpected character in value>"},
    {"a = b\tc", "<fail: Failed to read value for tag \"a\". Unexpected character in value>"},
    {"a = 5>", "<fail: Failed to read value for tag \"a\". Unexpected character in value>"},
    {"a = b\\=c", "b=c"},
    {"a = \\<\\>\\\"\\\\\\/\\t", "<>\"\\/\t"},
    {"a = b\\nc", "<fail: Failed to read value for tag \"a\". Invalid escape character (n).>"},
    {"a = b\\", "b"},
    {"a = caf\xe9 /x", "caf\xe9 /x"},
    // Multi-line values.
    {"a = <\n\tabc\n\t\"\"\n\tdef\n>\n", "abc\n\ndef"},
    {"a = <\n\tabc\n\n\tdef\n>\n", "abc\ndef"},
    {"a = <\n\tabc\n\tdef>\n", "abcdef"},
    {"a = <\n\tline1\n\tline2\n>\nb = 1\n", "line1\nline2"},
    {"a = <\n\tabc\n\t\"\"\n>\n", "abc\n"},
    {"a = <\n\t\"\"\n\tabc\n>\n", "\nabc"},
    {"a = <\n\t\" x \"\n\t\"y\"\n>", " x \ny"},
    {"a = <abc>", "abc"},
    {"a = <>", ""},
    {"a = <\n\tabc\n\tdef", "<fail: Failed to read value for tag \"a\". End of file.>"},
    {"a = <\n\t\n", "<fail: Failed to read value for tag \"a\". End of file.>"},
    // A line ending in an escaped '>' goes on; an escaped backslash does not
    // escape the closing '>'.
    {"a = <\n\tabc\\>\n\tdef\n>\n", "abc>\ndef"},
    {"a = <\n\tabc\\\\>\nb = 1\n", "abc\\"},
    {"a = <\n\t\\>\n>\n", ">"},
    {"a = <\n\tok\n\tbad=\n>\n", "<fail: Failed to read value for tag \"a\". Unexpected character in value>"},
    // No value at all.
    {"a =", "<fail: Failed to read value for tag \"a\". End of file.>"},
    {"a =   \n\t ", "<fail: Failed to read value for tag \"a\". End of file.>"},
    {"a", "<fail: Failed to read value for tag \"a\". End of file.>"},
    {"<a>", "<fail: Next thing is not a property>"},
    {"", "<fail: Next thing is not a property>"},
};

INSTANTIATE_TEST_SUITE_P(Values, ReaderValueTest, testing::ValuesIn(kValueCases));

// 2047 characters fit on a line and 2048 do not. The first check cuts four letters off so that "a
// = " and the value together make 2047; inside '<' and '>' the value has the line to itself and
// can use them all.
TEST(ReaderValues, ValueLineHoldsAtMost2047Characters)
{
    const std::string longest(2047, 'v');
    EXPECT_EQ(valueOf("a = " + longest.substr(4) + "\n"), longest.substr(4));
    EXPECT_EQ(valueOf("a = <\n" + longest + "\n>\n"), longest);
    // Carriage returns are dropped before the line is measured.
    EXPECT_EQ(valueOf("a = <\n" + longest + "\r\n>\n"), longest);
    EXPECT_EQ(valueOf("a = <\n" + longest + "v\n>\n"),
              "<fail: Failed to read value for tag \"a\". Too may chars on a single line. 2048 chars allowed.>");
}

TEST(ReaderValues, ZeroByteIsTakenLiterally)
{
    // The length is passed explicitly because a string built from the bare literal would end at
    // the zero byte. The document has 8 characters and the value 3.
    const std::string document("a = x\0y\n", 8);
    EXPECT_EQ(valueOf(document), std::string("x\0y", 3));
}

// One character of a two-line value is read before the property is closed. endProperty must drop
// the rest, so that the next item is "b" and not what is left of the value.
TEST(ReaderValues, EndPropertyDiscardsUnreadValue)
{
    CReaderOver r("a = <\n\tone\n\ttwo\n>\nb = 2\n");
    DynamicString error;
    CInStream* value = r.reader().beginProperty(error);
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(r.reader().isPropertyOpen());
    EXPECT_EQ(value->getChar(), 'o');
    EXPECT_TRUE(r.reader().endProperty(error));
    EXPECT_FALSE(r.reader().isPropertyOpen());
    // The pointer from beginProperty is still usable after endProperty, but the stream behind it
    // has nothing left to give.
    EXPECT_EQ(value->eof(), -1);
    int b = 0;
    EXPECT_TRUE(r.reader().read_int("b", &b, error));
    EXPECT_EQ(b, 2);
    EXPECT_STREQ((const char*)error, "");
}

// A property is waiting in the document, but none was begun, and endProperty does not begin one by
// itself.
TEST(ReaderValues, EndPropertyWithoutPropertyFails)
{
    CReaderOver r("a = 1\n");
    DynamicString error;
    EXPECT_FALSE(r.reader().endProperty(error));
    EXPECT_STREQ((const char*)error, "Wasn't reading a property");
}

// While a property is open, no other item can be read. peek, beginBlock and endBlock give the
// reason itself, beginProperty and skip report only their own general message, and read_int puts
// its prefix before the reason.
TEST(ReaderValues, OpenPropertyRefusesEveryItemRead)
{
    CReaderOver r("a = 1\n<B>\n</B>\n");
    DynamicString error, tag;
    ASSERT_NE(r.reader().beginProperty(error), nullptr);

    EXPECT_EQ(r.reader().peek(tag, error), -2);
    EXPECT_STREQ((const char*)error, "Property stream already in use");
    // Cleared so that the next check cannot pass on the text left by the previous call, since the
    // same message is expected again.
    error = "";
    EXPECT_FALSE(r.reader().beginBlock(nullptr, error));
    EXPECT_STREQ((const char*)error, "Property stream already in use");
    error = "";
    EXPECT_FALSE(r.reader().endBlock(error));
    EXPECT_STREQ((const char*)error, "Property stream already in use");
    EXPECT_EQ(r.reader().beginProperty(error), nullptr);
    EXPECT_STREQ((const char*)error, "Next thing is not a property");
    int v = 0;
    EXPECT_FALSE(r.reader().read_int("a", &v, error));
    EXPECT_STREQ((const char*)error, "Parse error. Next item is not a property. Property stream already in use");
    EXPECT_FALSE(r.reader().skip(error));
    EXPECT_STREQ((const char*)error, "Next item is neither a block start nor a property");

    EXPECT_TRUE(r.reader().endProperty(error));
    // The block comes directly after "a", so this succeeds only if the refused calls consumed
    // nothing.
    EXPECT_TRUE(r.reader().beginBlock("B", error));
}

// Unlike beginProperty, this call leaves no property open, so the next one can follow without
// endProperty. The decoded value waits in the reader's value stream. The name is matched without
// regard to case, and a null name accepts any property.
TEST(ReaderValues, ExpectPropertyTagLeavesValueInValueStream)
{
    CReaderOver r("first = one\nsecond = two\n");
    DynamicString error;
    ASSERT_TRUE(r.reader().expectPropertyTag("FIRST", error));
    EXPECT_FALSE(r.reader().isPropertyOpen());
    EXPECT_EQ(readAll(r.reader().getValueStream()), "one");
    ASSERT_TRUE(r.reader().expectPropertyTag(nullptr, error));
    EXPECT_EQ(readAll(r.reader().getValueStream()), "two");
    EXPECT_STREQ((const char*)error, "");
}

} // namespace
