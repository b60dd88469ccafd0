// Property text writer: the canonical layout of blocks and properties, the
// value encoding, and every refusal with its sticky failure.
#include <gtest/gtest.h>

#include <string>

#include "engine/file/qmstream_memory.h"
#include "engine/file/writer.h"
#include "engine/math/vector.h"
#include "tests/engine/file/writer_fixture.h"

namespace {

// The smallest full document: the tags stand at the outer level, the property one tab deeper, and
// the depth returns to 0 once the block is closed.
TEST(WriterLayout, BlockWithOneProperty)
{
    CWriterInto w;
    DynamicString error;
    const int five = 5;
    EXPECT_TRUE(w.writer().beginBlock("A", error));
    EXPECT_TRUE(w.writer().write_int("x", &five, error));
    EXPECT_TRUE(w.writer().endBlock(error));
    EXPECT_EQ("<A>\n\tx = 5\n</A>\n", w.text());
    // Success leaves the caller's error string untouched, so it is still empty after three calls.
    EXPECT_STREQ("", (const char*)error);
    EXPECT_EQ(0, w.writer().getDepth());
}

// Each open block adds one tab. The lines of a multi-line value go one tab deeper than the
// property name, while the closing ">" lines up with it. A block without content still gets both
// of its tags.
TEST(WriterLayout, NestedBlocksIndentByDepth)
{
    CWriterInto w;
    DynamicString error;
    const int two = 2;
    DynamicString name;
    name = "first\nsecond";
    const float half = 0.5f;
    ASSERT_TRUE(w.writer().beginBlock("Level", error));
    ASSERT_TRUE(w.writer().write_int("count", &two, error));
    ASSERT_TRUE(w.writer().beginBlock("Actor[0]", error));
    EXPECT_EQ(2, w.writer().getDepth());
    // Names are indexed from the outermost block, so 0 would be "Level" and 1 is the block just
    // opened.
    EXPECT_STREQ("Actor[0]", w.writer().getBlockName(1));
    ASSERT_TRUE(w.writer().write_String("name", &name, error));
    ASSERT_TRUE(w.writer().write_float("speed", &half, error));
    ASSERT_TRUE(w.writer().endBlock(error));
    ASSERT_TRUE(w.writer().beginBlock("Empty", error));
    ASSERT_TRUE(w.writer().endBlock(error));
    ASSERT_TRUE(w.writer().endBlock(error));
    EXPECT_EQ("<Level>\n"
              "\tcount = 2\n"
              "\t<Actor[0]>\n"
              "\t\tname = <\n"
              "\t\t\tfirst\n"
              "\t\t\tsecond\n"
              "\t\t>\n"
              "\t\tspeed = 0.5\n"
              "\t</Actor[0]>\n"
              "\t<Empty>\n"
              "\t</Empty>\n"
              "</Level>\n",
              w.text());
    EXPECT_STREQ("", (const char*)error);
}

// An open property occupies a level of the same stack as blocks: it raises the depth, and its name
// can be read there until endProperty.
TEST(WriterLayout, PropertyNamesTheStackWhileOpen)
{
    CWriterInto w;
    DynamicString error;
    ASSERT_TRUE(w.writer().beginBlock("B", error));
    COutStream* out = w.writer().beginProperty("p", error);
    ASSERT_NE(nullptr, out);
    EXPECT_TRUE(w.writer().isPropertyOpen());
    EXPECT_EQ(2, w.writer().getDepth());
    EXPECT_STREQ("p", w.writer().getBlockName(1));
    // The caller prints the raw value in pieces of its own choosing; the name, the " = " and the
    // final line feed come from the writer.
    out->printf("%d-%s", 7, "x");
    ASSERT_TRUE(w.writer().endProperty(error));
    EXPECT_FALSE(w.writer().isPropertyOpen());
    EXPECT_EQ(1, w.writer().getDepth());
    // An index above the top of the stack yields an empty string, not null and not the name that
    // was there before.
    EXPECT_STREQ("", w.writer().getBlockName(1));
    ASSERT_TRUE(w.writer().endBlock(error));
    EXPECT_EQ("<B>\n\tp = 7-x\n</B>\n", w.text());
}

// `raw` is what the caller puts into the value stream, `written` the whole document with its name
// and line feed. Both are C strings, so a NUL byte can't be tested through this table.
struct EncodeCase {
    const char* raw;
    const char* written;
};

// A line is quoted when it is empty, starts or ends with a space, or ends with a carriage return.
// Tabs, "=", "<", ">", quotes and backslashes are escaped, slashes and high bytes are not. Any
// line feed selects the bracketed form, where "abc\n" counts as two lines, the second one empty.
TEST(WriterLayout, ValueEncoding)
{
    const EncodeCase cases[] = {
        {"abc", "v = abc\n"},
        {"", "v = \"\"\n"},
        {" abc", "v = \" abc\"\n"},
        {"abc ", "v = \"abc \"\n"},
        {"a b", "v = a b\n"},
        {"a=b", "v = a\\=b\n"},
        {"a\tb", "v = a\\tb\n"},
        {"\tx\t", "v = \\tx\\t\n"},  // a tab is escaped, so no quotes
        {"<x>", "v = \\<x\\>\n"},
        {"say \"hi\"", "v = say \\\"hi\\\"\n"},
        {"c:\\dir/file", "v = c:\\\\dir/file\n"},
        {"a\r", "v = \"a\r\"\n"},
        {"\x80\xff", "v = \x80\xff\n"},
        {"line1\nline2", "v = <\n\tline1\n\tline2\n>\n"},
        {"abc\n", "v = <\n\tabc\n\t\"\"\n>\n"},
        {"a\n\nb", "v = <\n\ta\n\t\"\"\n\tb\n>\n"},
        {"\n", "v = <\n\t\"\"\n\t\"\"\n>\n"},
        {" a\nb>", "v = <\n\t\" a\"\n\tb\\>\n>\n"},
    };
    for (const EncodeCase& c : cases)
        EXPECT_EQ(c.written, writeRawProperty("v", c.raw)) << c.raw;
}

// Inside two blocks the value lines get three tabs. " two" is quoted so that its own space can't
// be taken for indentation, and the final line feed leaves an empty line written as a pair of
// quotes.
TEST(WriterLayout, MultiLineValueInsideBlocks)
{
    CWriterInto w;
    DynamicString error;
    ASSERT_TRUE(w.writer().beginBlock("A", error));
    ASSERT_TRUE(w.writer().beginBlock("B", error));
    COutStream* out = w.writer().beginProperty("text", error);
    ASSERT_NE(nullptr, out);
    out->printf("one\n two\n");
    ASSERT_TRUE(w.writer().endProperty(error));
    ASSERT_TRUE(w.writer().endBlock(error));
    ASSERT_TRUE(w.writer().endBlock(error));
    EXPECT_EQ("<A>\n\t<B>\n\t\ttext = <\n\t\t\tone\n\t\t\t\" two\"\n\t\t\t\"\"\n\t\t>\n\t</B>\n</A>\n", w.text());
}

// ---------------------------------------------------------------------------
// Refusals

TEST(WriterErrors, InvalidTagFailsAndSticks)
{
    // The space makes the tag invalid. From then on each call must be refused with the general
    // message, whatever its own arguments are.
    CWriterInto w;
    DynamicString error;
    EXPECT_FALSE(w.writer().beginBlock("bad name", error));
    EXPECT_STREQ("Invalid tag (bad name).", (const char*)error);
    EXPECT_TRUE(w.writer().hasFailed());
    const int one = 1;
    // A braced list is evaluated from left to right, so these calls run in the written order while
    // the array is built; the loop below only checks the results.
    const struct {
        bool ok;
    } after[] = {
        {w.writer().beginBlock("Good", error)},
        {w.writer().endBlock(error)},
        {w.writer().beginProperty("x", error) != nullptr},
        {w.writer().endProperty(error)},
        {w.writer().write_int("x", &one, error)},
    };
    for (const auto& a : after)
        EXPECT_FALSE(a.ok);
    // Each call may replace the error text, so this is the message of the last one, write_int.
    EXPECT_STREQ("The stream failed on previous call", (const char*)error);
    // The tag is checked before anything is output, so not even the opening "<" has been written.
    EXPECT_EQ("", w.text());
}

TEST(WriterErrors, TagRules)
{
    // One example for each way to fail: empty, space, tab, each of three reserved characters, and
    // 65 characters, one above the limit.
    const char* bad[] = {"", "a b", "tab\t", "x>", "a=b", "quote\"",
                         "12345678901234567890123456789012345678901234567890123456789012345"};
    for (const char* name : bad) {
        // Blocks and properties share the tag rules, but a failure sticks, so each check needs a
        // writer of its own. On a shared one the second call would report the earlier failure
        // instead of the tag.
        CWriterInto w;
        DynamicString error;
        EXPECT_FALSE(w.writer().beginBlock(name, error)) << name;
        CWriterInto p;
        EXPECT_EQ(nullptr, p.writer().beginProperty(name, error)) << name;
        EXPECT_EQ(std::string("Invalid tag (") + name + ").", (const char*)error);
        EXPECT_TRUE(p.writer().hasFailed());
    }
    CWriterInto w;
    DynamicString error;
    // A null name is refused like an empty one, and the message shows nothing between its
    // parentheses.
    EXPECT_FALSE(w.writer().beginBlock(nullptr, error));
    EXPECT_STREQ("Invalid tag ().", (const char*)error);

    // 64 characters from the whole set are accepted.
    CWriterInto ok;
    // Nine characters cover letters, digits and the permitted punctuation; 55 more fill the name
    // up to 64.
    const char* longest = "Az09_-.[]xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
    ASSERT_EQ(64u, std::string(longest).size());
    EXPECT_TRUE(ok.writer().beginBlock(longest, error));
    // This writer has not failed, so its block must be closed before it is destroyed, or the
    // destructor would end the program.
    EXPECT_TRUE(ok.writer().endBlock(error));
}

// The message keeps the first 1024 characters of the name and still gets its closing text. The
// trailing space at position 10001 is therefore not shown.
TEST(WriterErrors, OverlongNameIsClippedInTheMessage)
{
    CWriterInto w;
    DynamicString error;
    std::string name(10000, 'a');
    name += ' ';
    EXPECT_FALSE(w.writer().beginBlock(name.c_str(), error));
    EXPECT_EQ(std::string("Invalid tag (") + std::string(1024, 'a') + ").", (const char*)error);
}

TEST(WriterErrors, DepthLimits)
{
    CWriterInto w;
    DynamicString error;
    for (int i = 0; i < CRWBase::kMaxDepth; ++i)
        ASSERT_TRUE(w.writer().beginBlock("B", error)) << i;
    // A property needs a free level too, so with the stack full of blocks even a single value is
    // refused.
    EXPECT_EQ(nullptr, w.writer().beginProperty("p", error));
    EXPECT_STREQ("Hierarchy too deep. Please reconsider organization", (const char*)error);
    EXPECT_TRUE(w.writer().hasFailed());

    // A second writer, because the first has already failed and would only give the general
    // message. Properties and blocks word the depth error differently, so both texts are checked.
    CWriterInto b;
    for (int i = 0; i < CRWBase::kMaxDepth; ++i)
        ASSERT_TRUE(b.writer().beginBlock("B", error)) << i;
    EXPECT_FALSE(b.writer().beginBlock("B", error));
    EXPECT_STREQ("Hierarchy is too deep. Please reconsider organization.", (const char*)error);
    EXPECT_TRUE(b.writer().hasFailed());

    // A property inside the fifteenth block is the sixteenth level.
    CWriterInto p;
    for (int i = 0; i < CRWBase::kMaxDepth - 1; ++i)
        ASSERT_TRUE(p.writer().beginBlock("B", error)) << i;
    const int one = 1;
    EXPECT_TRUE(p.writer().write_int("p", &one, error));
    // Unlike the two writers above, this one is still in good order, so all fifteen blocks have to
    // be closed before it goes out of scope.
    for (int i = 0; i < CRWBase::kMaxDepth - 1; ++i)
        ASSERT_TRUE(p.writer().endBlock(error)) << i;
    // The property line must directly follow the last opening tag, indented by one tab for each of
    // the fifteen blocks.
    EXPECT_NE(std::string::npos, p.text().find(">\n" + std::string(CRWBase::kMaxDepth - 1, '\t') + "p = 1\n"));
}

// One misuse of the call order and the exact message it must produce.
struct RefusalCase {
    const char* what;
    // A plain function pointer suffices since the lambdas capture nothing. Calls chained with &&
    // stop at the first failure, so a broken setup step also returns 0; the message tells the two
    // apart.
    int (*run)(CWriter& w, String& error);  // 1 when the last call succeeded
    const char* message;
};

// Turns the returned stream pointer into 0 or 1 so that opening a property can be one link of an
// && chain.
int openProperty(CWriter& w, String& error)
{
    return w.beginProperty("p", error) != nullptr;
}

// endProperty has two messages: one for an empty stack, one for a stack whose top is a block.
// Texts are compared letter by letter, so rewording one in the writer means changing it here too.
const RefusalCase kRefusals[] = {
    {"endBlock with nothing open", [](CWriter& w, String& e) { return (int)w.endBlock(e); }, "No block to close"},
    {"endProperty with nothing open", [](CWriter& w, String& e) { return (int)w.endProperty(e); },
     "No property to end"},
    {"endProperty inside a block",
     [](CWriter& w, String& e) { return (int)(w.beginBlock("A", e) && w.endProperty(e)); },
     "Property was never started"},
    {"beginBlock in a property", [](CWriter& w, String& e) { return (int)(openProperty(w, e) && w.beginBlock("A", e)); },
     "Previous property wasn't closed"},
    {"beginProperty in a property",
     [](CWriter& w, String& e) { return (int)(openProperty(w, e) && w.beginProperty("q", e)); },
     "Please property was never closed"},
    {"endBlock in a property",
     [](CWriter& w, String& e) { return (int)(w.beginBlock("A", e) && openProperty(w, e) && w.endBlock(e)); },
     "Previous property wasn't closed"},
};

TEST(WriterErrors, RefusalsSetTheFailure)
{
    for (const RefusalCase& c : kRefusals) {
        CWriterInto w;
        DynamicString error;
        EXPECT_EQ(0, c.run(w.writer(), error)) << c.what;
        EXPECT_STREQ(c.message, (const char*)error) << c.what;
        EXPECT_TRUE(w.writer().hasFailed()) << c.what;
        // A valid block on the same writer shows that the misuse is remembered, not just reported
        // once.
        EXPECT_FALSE(w.writer().beginBlock("Z", error)) << c.what;
        EXPECT_STREQ("The stream failed on previous call", (const char*)error) << c.what;
    }
}

// A value that can't be printed is a milder error than a misplaced call: the writer itself stays
// usable, and the caller decides what to do with the open property.
TEST(WriterErrors, FailedTypedValueLeavesThePropertyOpen)
{
    CWriterInto w;
    DynamicString error;
    // The property is opened before the string is looked at, which is why it remains open after
    // the refusal.
    EXPECT_FALSE(w.writer().write_String("s", nullptr, error));
    EXPECT_STREQ("NULL string", (const char*)error);
    EXPECT_TRUE(w.writer().isPropertyOpen());
    EXPECT_FALSE(w.writer().hasFailed());
    // The caller may still close it; an empty value is written.
    EXPECT_TRUE(w.writer().endProperty(error));
    EXPECT_EQ("s = \"\"\n", w.text());
}

// The error string is filled although the call returns true, so callers must judge success by the
// result and not by an empty message.
TEST(WriterErrors, InvalidVectorIsWrittenAsZerosAndSucceeds)
{
    CWriterInto w;
    DynamicString error;
    // A single NaN is enough to zero the whole vector; the two valid components are not kept.
    const CVector v(1.0f, __builtin_nanf(""), 2.0f);
    EXPECT_TRUE(w.writer().write_CVector("pos", &v, error));
    EXPECT_STREQ("Invalid vector - slammed to zero", (const char*)error);
    EXPECT_FALSE(w.writer().hasFailed());
    EXPECT_EQ("pos = 0, 0, 0\n", w.text());
}

TEST(WriterErrors, FullDestinationFails)
{
    char buffer[8];
    // The fixture's stream grows as needed, so running out of room takes a fixed buffer. The
    // stream is declared before the writer and thus outlives it.
    COutStreamMemory out(buffer, sizeof buffer);
    CWriter w(out);
    DynamicString error;
    EXPECT_TRUE(w.beginBlock("Level", error));  // "<Level>\n" fills it exactly
    const int one = 1;
    // No byte is left after the block tag, so the property can't be stored, and this time the
    // failure does stick.
    EXPECT_FALSE(w.write_int("x", &one, error));
    EXPECT_STREQ("Failed to write to output stream", (const char*)error);
    EXPECT_TRUE(w.hasFailed());
    // A failed writer may be discarded with its blocks open.
}

TEST(WriterErrors, LineTooLongForTheReaderIsRefused)
{
    // The limit applies to the encoded value alone: 2047 characters pass even though "v = " stands
    // before them on the line.
    const int single = CRWBase::kLineBufferSize - 1;
    EXPECT_EQ("v = " + std::string(single, 'a') + "\n", writeRawProperty("v", std::string(single, 'a')));
    EXPECT_EQ("<fail: Value line too long. 2047 characters allowed.>",
              writeRawProperty("v", std::string(single + 1, 'a')));
    // Escapes and quotes count.
    EXPECT_EQ("<fail: Value line too long. 2047 characters allowed.>",
              writeRawProperty("v", std::string(1024, '=')));
    // The leading space forces quotes: 1 + 2045 characters plus 2 quotes make 2048, one too many.
    // In the case above, 1024 equals signs double to 2048 through their escapes.
    EXPECT_EQ("<fail: Value line too long. 2047 characters allowed.>",
              writeRawProperty("v", " " + std::string(2045, 'a')));
    // A continuation line carries its indentation.
    EXPECT_EQ("<fail: Value line too long. 2046 characters allowed.>",
              writeRawProperty("v", "a\n" + std::string(2047, 'b')));
    // At the outer level a continuation line has one tab, so 2046 characters fill the 2047
    // exactly. Deeper in the hierarchy the room shrinks by one character for each block.
    EXPECT_NE(std::string::npos, writeRawProperty("v", "a\n" + std::string(2046, 'b')).find("\tbbb"));
}

// Destroying a writer that has not failed while a block is open ends the program, since the
// document would lack its closing tag. The inner braces make the destructor run inside the tested
// statement.
TEST(WriterDeathTest, OpenBlocksAtDestructionAreFatal)
{
    EXPECT_DEATH(
        {
            CWriterInto w;
            DynamicString error;
            w.writer().beginBlock("A", error);
        },
        "Not all blocks were closed before dying.");
}

} // namespace
