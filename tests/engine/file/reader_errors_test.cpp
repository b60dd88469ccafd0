// Every reported problem: its exact message and the source line on which
// the reader found it. Each case runs a short script of reader calls over a
// document; all calls but the last succeed, the last reports the problem.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/file/reader.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "tests/engine/file/reader_fixture.h"

namespace {

// One call: a letter and an optional name.
//   B name  beginBlock        E  endBlock      S  skip     K  peek
//   P       beginProperty     C  endProperty   X name  expectPropertyTag
//   I/F/V/A/T/c name  read_int, read_float, read_CVector, read_CEulerAngles,
//           read_String, read_cstring (at most 4 characters)
bool runCall(CReader& reader, const std::string& call, DynamicString& error)
{
    const char code = call.empty() ? '?' : call[0];
    // The name starts after the letter and one space: "B Level" gives 'B' and "Level". A lone
    // letter leaves the name null, which beginBlock takes as any block.
    const std::string arg = call.size() > 2 ? call.substr(2) : "";
    const char* name = arg.empty() ? nullptr : arg.c_str();
    switch (code) {
    case 'B':
        return reader.beginBlock(name, error);
    case 'E':
        return reader.endBlock(error);
    case 'S':
        return reader.skip(error);
    case 'K': {
        DynamicString tag;
        // Block starts, block ends and properties have positive kinds. The end of the data and
        // malformed items do not, so they count as a failed call.
        return reader.peek(tag, error) > 0;
    }
    case 'P':
        return reader.beginProperty(error) != nullptr;
    case 'C':
        return reader.endProperty(error);
    case 'X':
        return reader.expectPropertyTag(name, error);
    case 'I': {
        int v;
        return reader.read_int(name, &v, error);
    }
    case 'F': {
        float v;
        return reader.read_float(name, &v, error, false);
    }
    case 'V': {
        CVector v;
        return reader.read_CVector(name, &v, error);
    }
    case 'A': {
        CEulerAngles v;
        return reader.read_CEulerAngles(name, &v, error, false);
    }
    case 'T': {
        DynamicString v;
        return reader.read_String(name, &v, error);
    }
    case 'c': {
        // Four characters plus the terminator.
        char v[5];
        return reader.read_cstring(name, v, 4, error);
    }
    }
    // Reached for a letter that no case handles, including the '?' used for an empty call. A
    // typing mistake in a script thus fails the test rather than passing as an expected reader
    // error.
    ADD_FAILURE() << "unknown call " << call;
    return false;
}

std::vector<std::string> splitCalls(const std::string& script)
{
    std::vector<std::string> calls;
    std::stringstream in(script);
    std::string call;
    while (std::getline(in, call, ';')) {
        const size_t start = call.find_first_not_of(' ');
        calls.push_back(start == std::string::npos ? "" : call.substr(start));
    }
    return calls;
}

// One row of the table: the text to read, the calls to make on it, and the message and line
// expected from the last call. Lines count from 1.
struct ErrorCase {
    std::string document;
    std::string script;
    std::string message;
    int line;
    bool lastSucceeds; // a problem reported without failing
};

std::string repeat(const char* text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

std::vector<ErrorCase> errorCases()
{
    return {
        {"<A>\n\tx = 1\n\n", "B A; I x; K", "End of file", 4, false},
        {"<A>\n\t" + std::string(3000, 'x') + "\n</A>\n", "B A; K", "Line too long. 2048 characters allowed.", 2,
         false},
        {"<A>\n\tx = 1\n\t= 2\n</A>\n", "B A; I x; K", "No valid tag information found on the line (=).", 3,
         false},
        {"<A>\n\n\tn%me = 1\n", "B A; K", "Invalid character in tag (n%me).", 3, false},
        {"<A>\n\n\t<B C>\n", "B A; B", "Invalid character in tag (B C).", 3, false},
        {"a = 1\nb = 2\n", "P; K", "Property stream already in use", 2, false},
        {"<A>\n\tx = 1\n", "B A; B", "Expected block start but instead found 'x'", 2, false},
        {"\n<Other>\n", "B Level", "Expected block 'Level' but found block 'Other'", 2, true},
        {"<A>\n\t<B>\n", "B A; P", "Next thing is not a property", 2, false},
        {"<A>\n\tx =\n", "B A; P", "Failed to read value for tag \"x\". End of file.", 3, false},
        {"<A>\n\tx = <\n" + std::string(2048, 'y') + "\n>\n", "B A; P",
         "Failed to read value for tag \"x\". Too may chars on a single line. 2048 chars allowed.", 3, false},
        {"<A>\n\tx = <\n\t\tok\n\t\tbad\\q\n\t>\n", "B A; P",
         "Failed to read value for tag \"x\". Invalid escape character (q).", 4, false},
        {"a = 1\nb = x=y\n", "I a; P", "Failed to read value for tag \"b\". Unexpected character in value", 2, false},
        {"a = 1\n", "C", "Wasn't reading a property", 1, false},
        {"<A>\n\t</A>\n", "B A; I x", "Parse error. Next item is not a property. ", 2, false},
        {"a = 1\n\nsize = 2\n", "I a; I count", "Tag mis-match, found (\"size\"), expecting (\"count\")", 3, false},
        {"a = 1\nb = \"\"\"\n", "I a; X b", "Failed to parse the value. Unexpected character in value", 2, false},
        {"<A>\n\n</A>\n", "B A; S", "Next item is neither a block start nor a property", 3, false},
        {"<A>\n\tn = <\n\t\tabc\n\t>\n", "B A; I n", "Failed to parse input string", 3, false},
        {"\n\nf = pi\n", "F f", "Failed to read from input stream", 3, false},
        {"x = 1\nv = 1, 2\n", "I x; V v", "Failed to read from input stream", 2, false},
        {"v = 1, nan, 2\n", "V v", "Invalid vector", 1, false},
        {"x = 1\na = inf, 0, 0\n", "I x; A a", "Invalid Euler Angles", 2, false},
        {"c = abcdef\n", "c c", "Input value is too long. 4 characters allowed", 1, false},
        {repeat("<L>\n", 17), "B;B;B;B;B;B;B;B;B;B;B;B;B;B;B;B;B",
         "Hierarchy is too deep. Please reconsider organization.", 17, false},
        {"x = 1\n", "E", "No block to close", 1, false},
        {"<A>\n\tx = 1\n", "B A; E", "End of file", 3, false},
    };
}

TEST(ReaderErrors, MessageAndLineOfEveryProblem)
{
    for (const ErrorCase& c : errorCases()) {
        // Adds the script and message to each failure, since the rows share the same checks.
        SCOPED_TRACE("script: " + c.script + " message: " + c.message);
        CReaderOver r(c.document);
        const std::vector<std::string> calls = splitCalls(c.script);
        DynamicString error;
        // Runs every call but the last. Writing i + 1 < size avoids size() - 1, which would wrap
        // to a huge value for an empty list.
        for (size_t i = 0; i + 1 < calls.size(); ++i)
            ASSERT_TRUE(runCall(r.reader(), calls[i], error)) << calls[i] << ": " << (const char*)error;
        // The error must still be empty here, otherwise the message checked below could come from
        // an earlier call.
        ASSERT_STREQ((const char*)error, "");
        // The result is compared with lastSucceeds rather than with false, because a problem can
        // be reported by a call that succeeds.
        EXPECT_EQ(runCall(r.reader(), calls.back(), error), c.lastSucceeds);
        EXPECT_EQ(std::string((const char*)error), c.message);
        // Asked for after the failing call, because the reader reports the line of the problem it
        // has found. Before any problem the answer is 0.
        EXPECT_EQ(r.reader().getErrorLine(), c.line);
    }
}

TEST(ReaderErrors, NoProblemNoLine)
{
    CReaderOver r("<A>\n\tx = 1\n</A>\n");
    DynamicString error;
    EXPECT_EQ(r.reader().getErrorLine(), 0);
    ASSERT_TRUE(r.reader().beginBlock("A", error));
    int x = 0;
    ASSERT_TRUE(r.reader().read_int("x", &x, error));
    // Successful calls leave the line at 0, so 0 can be read as no problem.
    EXPECT_EQ(r.reader().getErrorLine(), 0);
    // Asking for the line leaves the reader where it was.
    CReaderOver bad("x = 1\ny = 2\nz = oops\nw = 4\n");
    EXPECT_FALSE(bad.reader().read_int("y", &x, error));
    // Working out the line must not move the stream, so the position is compared before and after.
    const int position = bad.position();
    EXPECT_EQ(bad.reader().getErrorLine(), 1);
    EXPECT_EQ(bad.position(), position);
}

} // namespace
