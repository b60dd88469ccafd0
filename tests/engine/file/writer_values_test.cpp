// Typed value writers: the exact text of every value type, and values that
// read back through CReader to what was written.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/text_depot.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/reader.h"
#include "engine/file/writer.h"
#include "engine/math/euler_angles.h"
#include "engine/math/math_consts.h"
#include "engine/math/vector.h"
#include "tests/engine/file/reader_fixture.h"
#include "tests/engine/file/writer_fixture.h"

namespace {

// The raw text a typed writer prints, or "<fail: message>"; the error
// string (also on success) goes to `message`.
template <class T, class W> std::string typedText(W writer, const T* value, std::string* message = nullptr)
{
    COutStreamMemory out;
    DynamicString error;
    const bool ok = writer(out, value, error);
    // Stored before the result is checked, because the vector and angle writers can succeed and
    // still leave a message.
    if (message)
        *message = (const char*)error;
    if (!ok)
        return std::string("<fail: ") + (const char*)error + ">";
    // A writer may succeed without printing anything, as an empty text tag does. A null buffer
    // then stands for empty text and must not reach the string constructor.
    if (!out.getBuffer())
        return std::string();
    return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getLength());
}

TEST(WriterValues, IntegersAndBools)
{
    const int ints[] = {0, 5, -17, INT_MAX, INT_MIN};
    const char* intTexts[] = {"0", "5", "-17", "2147483647", "-2147483648"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(intTexts[i], typedText(CRWBase::writeText_int, &ints[i]));
    // Above INT_MAX: printed as a signed int it would come out as -294967296.
    const unsigned int big = 4000000000u;
    EXPECT_EQ("4000000000", typedText(CRWBase::writeText_unsigned, &big));
    const bool t = true, f = false;
    EXPECT_EQ("1", typedText(CRWBase::writeText_bool, &t));
    EXPECT_EQ("0", typedText(CRWBase::writeText_bool, &f));
    // The type has to be spelled out, as it can't be deduced from nullptr.
    EXPECT_EQ("<fail: NULL value>", typedText<int>(CRWBase::writeText_int, nullptr));
}

struct FloatCase {
    float value;
    const char* text;
};

// Floats are printed with six significant digits: 123456 fits and stays plain, 1234567 is rounded
// to 1.23457e+06. Negative zero loses its sign, and the smallest subnormal value is still printed,
// not flushed to zero.
TEST(WriterValues, Floats)
{
    const FloatCase cases[] = {
        {0.0f, "0"},          {-0.0f, "0"},          {0.1f, "0.1"},         {-2.5f, "-2.5"},
        {1234567.0f, "1.23457e+06"}, {123456.0f, "123456"}, {1e-10f, "1e-10"}, {3e38f, "3e+38"},
        {FLT_MAX, "3.40282e+38"},   {FLT_MIN, "1.17549e-38"}, {-1e-5f, "-1e-05"}, {1.4e-45f, "1.4013e-45"},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(c.text, typedText(CRWBase::writeText_float, &c.value)) << c.text;
}

TEST(WriterValues, Strings)
{
    DynamicString s;
    s = "a\tb=c";
    EXPECT_EQ("a\tb=c", typedText(CRWBase::writeText_String, &s));  // raw: the writer escapes later
    EXPECT_EQ("<fail: NULL string>", typedText<String>(CRWBase::writeText_String, nullptr));
    // A string cell that was never given a text.
    uint32_t cell = 0;
    EXPECT_EQ("<fail: NULL string>", typedText(CRWBase::writeText_String, reinterpret_cast<const String*>(&cell)));
    // A null C string is refused with the same message as a null string object, so callers need
    // not tell the two writers apart.
    EXPECT_EQ("<fail: NULL string>", typedText<char>(CRWBase::writeText_cstring, nullptr));
    EXPECT_EQ("plain", typedText<char>(CRWBase::writeText_cstring, "plain"));
}

// What goes into the document is the tag, not the text it stands for. A tag object that was never
// set writes nothing and succeeds; only a null pointer is an error.
TEST(WriterValues, TextDepotTagWritesItsTag)
{
    CTextDepotTag tag;
    tag.importTextForTag(FastString("dlg_hello"));
    EXPECT_EQ("dlg_hello", typedText(CRWBase::writeText_CTextDepotTag, &tag));
    CTextDepotTag none;
    EXPECT_EQ("", typedText(CRWBase::writeText_CTextDepotTag, &none));
    EXPECT_EQ("<fail: NULL string>", typedText<CTextDepotTag>(CRWBase::writeText_CTextDepotTag, nullptr));
}

// `message` is the text left in the error string although the writer succeeds; it is empty for a
// valid vector.
struct VectorCase {
    CVector value;
    const char* text;
    const char* message;
};

TEST(WriterValues, Vectors)
{
    const float inf = __builtin_inff();
    const float nan = __builtin_nanf("");
    // Each invalid case spoils a different component, x, y and then z, so a check that leaves one
    // of them out is noticed.
    const VectorCase cases[] = {
        {CVector(1.0f, -0.0f, 2.5f), "1, 0, 2.5", ""},
        {CVector(-100.25f, 1e-7f, 1234567.0f), "-100.25, 1e-07, 1.23457e+06", ""},
        {CVector(nan, 1.0f, 2.0f), "0, 0, 0", "Invalid vector - slammed to zero"},
        {CVector(1.0f, -inf, 2.0f), "0, 0, 0", "Invalid vector - slammed to zero"},
        {CVector(1.0f, 2.0f, inf), "0, 0, 0", "Invalid vector - slammed to zero"},
    };
    for (const VectorCase& c : cases) {
        std::string message;
        EXPECT_EQ(c.text, typedText(CRWBase::writeText_CVector, &c.value, &message)) << c.text;
        // Checked for valid vectors as well, where the error string must stay empty.
        EXPECT_EQ(c.message, message) << c.text;
    }
}

struct AnglesCase {
    CEulerAngles value;  // pitch, heading, bank
    const char* text;    // heading, pitch, bank
    const char* message;
};

TEST(WriterValues, EulerAnglesAreHeadingFirstInDegrees)
{
    // The order changes between arguments and text: (0.5, -pi, -0.25) puts heading first as -180,
    // then pitch as 28.6479 and bank as -14.3239. In the last case 1e37 radians are about 5.7e38
    // degrees, above FLT_MAX, so validity has to be judged after the conversion.
    const AnglesCase cases[] = {
        {CEulerAngles(0.0f, kHalfPi, 0.0f), "90, 0, 0", ""},
        {CEulerAngles(0.5f, -kPi, -0.25f), "-180, 28.6479, -14.3239", ""},
        {CEulerAngles(-0.0f, 0.0f, -0.0f), "0, 0, 0", ""},
        {CEulerAngles(0.0f, __builtin_inff(), 0.0f), "0, 0, 0", "Invalid Euler Angles - slammed to zero"},
        // Finite in radians but beyond the float range in degrees.
        {CEulerAngles(0.0f, 0.0f, 1e37f), "0, 0, 0", "Invalid Euler Angles - slammed to zero"},
    };
    for (const AnglesCase& c : cases) {
        std::string message;
        EXPECT_EQ(c.text, typedText(CRWBase::writeText_CEulerAngles, &c.value, &message)) << c.text;
        EXPECT_EQ(c.message, message) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Round trips through the reader

TEST(WriterRoundTrip, RawValuesReadBackUnchanged)
{
    // Space to tilde, which includes each character the writer escapes. The string starts with a
    // space, so it is also quoted, and both mechanisms meet in one value.
    std::string printable;
    for (int c = 32; c < 127; ++c)
        printable.push_back(static_cast<char>(c));
    // Bytes from 128 up are negative where char is signed, so this catches a reader or writer that
    // mistakes them for control characters or for an end mark.
    std::string high;
    for (int c = 128; c < 256; ++c)
        high.push_back(static_cast<char>(c));
    // The lines with ">" after one or two backslashes test that an escaped ">" is told from the
    // one closing the value, however many backslashes come before it. The last two values are the
    // longest lines the writer accepts, alone and as a continuation.
    const std::string values[] = {
        "",
        "abc",
        "  two spaces each side  ",
        "a=b",
        "<not a block>",
        "ends with >",
        ">",
        "x > y = z",
        "tab\there",
        "\tleading and trailing tabs\t",
        "back\\slash\\",
        "quote \" inside",
        "\"quoted\"",
        "slash / too",
        "\v vertical and form \f",
        printable,
        high,
        "line1\nline2",
        "ends in a break\n",
        "\nstarts with one",
        "a\n\nb",
        "\n",
        "\n\n\n",
        "first >\nsecond >\n>",
        "odd \\>\neven \\\\>\nlast",
        " padded \n  lines  \n",
        "\ttabbed\n\tlines\t",
        std::string(2047, 'w'),
        "x\n" + std::string(2046, 'y'),
    };
    for (const std::string& raw : values) {
        // A refused write returns its "<fail: ...>" text, which then can't read back as the raw
        // value, so write errors show up here too.
        const std::string document = writeRawProperty("v", raw);
        EXPECT_EQ(raw, valueOf(document)) << "document: " << document;
    }
}

// The writer stores both carriage returns, the final one inside quotes, but the reader drops them.
// This is the one loss in raw values the round trip accepts, hence its own test.
TEST(WriterRoundTrip, CarriageReturnsAreLost)
{
    EXPECT_EQ("a b", valueOf(writeRawProperty("v", "a\r b\r")));
}

// Many properties share one name, so the reader can only tell them apart by their order. The
// reading loops must go through the same arrays in the same sequence as the writing loops.
TEST(WriterRoundTrip, TypedPropertiesReadBack)
{
    const int ints[] = {0, -1, 42, INT_MIN, INT_MAX};
    // Includes values near and below the smallest normal float, 1.5e-38 and 1e-40, which must
    // survive the trip through text as well.
    const float floats[] = {0.0f, -0.0f, 0.1f, -2.5f, 1e-10f, 3e38f, 1.5e-38f, 1e-40f, 123456.0f, -7.25e12f};
    const bool bools[] = {true, false};
    const char* strings[] = {"", "plain", " spaced ", "a=b<c>\"d\"\\e", "tab\tin", "ends >", "/"};
    const CVector vectors[] = {CVector(0, 0, 0), CVector(1.5f, -2.25f, 1e-6f), CVector(-3e30f, 0.125f, 7)};

    CWriterInto w;
    DynamicString error;
    ASSERT_TRUE(w.writer().beginBlock("Values", error));
    for (const int& v : ints)
        ASSERT_TRUE(w.writer().write_int("int", &v, error));
    for (const float& v : floats)
        ASSERT_TRUE(w.writer().write_float("float", &v, error));
    for (const bool& v : bools)
        ASSERT_TRUE(w.writer().write_bool("bool", &v, error));
    for (const char* v : strings) {
        DynamicString s;
        s = v;
        ASSERT_TRUE(w.writer().write_String("string", &s, error));
    }
    for (const CVector& v : vectors)
        ASSERT_TRUE(w.writer().write_CVector("vector", &v, error));
    ASSERT_TRUE(w.writer().endBlock(error));
    // Stronger than the results alone: an invalid vector would also have returned true but left a
    // message.
    ASSERT_STREQ("", (const char*)error);

    CReaderOver r(w.text());
    CReader& reader = r.reader();
    ASSERT_TRUE(reader.beginBlock("Values", error));
    for (const int& v : ints) {
        // A start value that is not in the array, so a read that succeeds without storing anything
        // is caught.
        int got = 7;
        ASSERT_TRUE(reader.read_int("int", &got, error)) << (const char*)error;
        EXPECT_EQ(v, got);
    }
    for (const float& v : floats) {
        float got = 7;
        ASSERT_TRUE(reader.read_float("float", &got, error, false)) << (const char*)error;
        // Every value here has at most six significant digits.
        EXPECT_EQ(v, got) << v;
        // -0.0f equals 0.0f in the comparison above, so the sign is checked separately: it was
        // written as "0" and must come back positive.
        EXPECT_FALSE(std::signbit(got) && got == 0.0f);
    }
    for (const bool& v : bools) {
        // Starting from the opposite value proves that the read really stored its result.
        bool got = !v;
        ASSERT_TRUE(reader.read_bool("bool", &got, error));
        EXPECT_EQ(v, got);
    }
    for (const char* v : strings) {
        DynamicString got;
        ASSERT_TRUE(reader.read_String("string", &got, error)) << (const char*)error;
        EXPECT_STREQ(v, (const char*)got);
    }
    for (const CVector& v : vectors) {
        CVector got(9, 9, 9);
        ASSERT_TRUE(reader.read_CVector("vector", &got, error)) << (const char*)error;
        // Exact comparison works because each component has at most six significant digits, so its
        // text identifies the same float again.
        EXPECT_EQ(v.x, got.x);
        EXPECT_EQ(v.y, got.y);
        EXPECT_EQ(v.z, got.z);
    }
    EXPECT_TRUE(reader.endBlock(error));
    EXPECT_STREQ("", (const char*)error);
}

// With more than six digits the original can't return; what must hold is that the reader yields
// the float nearest to the printed text.
TEST(WriterRoundTrip, FloatsBeyondSixDigitsReadBackAsTheirText)
{
    // FLT_MAX is rounded down to 3.40282e+38 and so stays finite. FLT_MIN becomes 1.17549e-38,
    // slightly below itself, and reads back as a subnormal value.
    const float values[] = {1234567.0f, FLT_MAX, FLT_MIN, 1.0f / 3.0f, -kPi};
    for (float v : values) {
        CWriterInto w;
        DynamicString error;
        ASSERT_TRUE(w.writer().write_float("f", &v, error));
        char text[CRWBase::kFloatTextSize];
        // Builds the same text the writer puts into the document, so the expected value comes from
        // the standard parser and not from the reader under test.
        CRWBase::formatFloatText(text, v);
        CReaderOver r(w.text());
        float got = 0;
        ASSERT_TRUE(r.reader().read_float("f", &got, error, false));
        EXPECT_EQ(std::strtof(text, nullptr), got) << text;
        // Rounding to six digits changes a value by at most 5 parts in a million, so a relative
        // bound of 1e-5 leaves some room.
        EXPECT_NEAR(v, got, std::fabs(v) * 1e-5f);
    }
}

// The document holds both lines, and reading the raw value would return them, but read_String
// stops at the first line break. Code that stores multi-line text has to read it by another way.
TEST(WriterRoundTrip, MultiLineStringReadsItsFirstLineOnly)
{
    CWriterInto w;
    DynamicString error;
    DynamicString s;
    s = "line1\nline2";
    ASSERT_TRUE(w.writer().write_String("s", &s, error));
    EXPECT_EQ("s = <\n\tline1\n\tline2\n>\n", w.text());
    CReaderOver r(w.text());
    DynamicString got;
    ASSERT_TRUE(r.reader().read_String("s", &got, error));
    EXPECT_STREQ("line1", (const char*)got);
}

// Angles go from radians to degrees with six digits and back. For 3 radians, printed as 171.887,
// the last digit is worth 0.001 degrees, so rounding costs at most about 9e-6 radians, just inside
// the tolerance.
TEST(WriterRoundTrip, EulerAngles)
{
    const CEulerAngles values[] = {
        CEulerAngles(0.0f, kHalfPi, 0.0f),
        CEulerAngles(0.5f, -1.0f, 0.25f),
        CEulerAngles(-0.001f, 3.0f, -2.0f),
    };
    for (const CEulerAngles& v : values) {
        CWriterInto w;
        DynamicString error;
        ASSERT_TRUE(w.writer().write_CEulerAngles("o", &v, error));
        CReaderOver r(w.text());
        // All three start far from the expected angles, so a component that is not stored, or is
        // stored in another's place, fails the comparison.
        CEulerAngles got(9, 9, 9);
        ASSERT_TRUE(r.reader().read_CEulerAngles("o", &got, error, false)) << (const char*)error;
        EXPECT_NEAR(v.pitch, got.pitch, 1e-5f);
        EXPECT_NEAR(v.heading, got.heading, 1e-5f);
        EXPECT_NEAR(v.bank, got.bank, 1e-5f);
    }
}

// Works on the property's own stream instead of a typed property call: the text function prints
// between beginProperty and endProperty, and its counterpart parses from the stream the reader
// returns.
TEST(WriterRoundTrip, UnsignedThroughTheValueStream)
{
    // 2147483648 is the first value beyond a signed int and 4294967295 the largest one, so parsing
    // through a signed type would fail here.
    const unsigned int values[] = {0u, 7u, 2147483648u, 4294967295u};
    for (unsigned int v : values) {
        CWriterInto w;
        DynamicString error;
        COutStream* out = w.writer().beginProperty("u", error);
        ASSERT_NE(nullptr, out);
        ASSERT_TRUE(CRWBase::writeText_unsigned(*out, &v, error));
        ASSERT_TRUE(w.writer().endProperty(error));
        CReaderOver r(w.text());
        CInStream* value = r.reader().beginProperty(error);
        ASSERT_NE(nullptr, value);
        unsigned int got = 1;
        ASSERT_TRUE(CRWBase::readText_unsigned(*value, &got, error));
        EXPECT_EQ(v, got);
    }
}

// Only the tag name travels through the document, so the check compares names, not the texts they
// refer to.
TEST(WriterRoundTrip, TextDepotTag)
{
    CTextDepotTag tag;
    tag.importTextForTag(FastString("menu_title"));
    CWriterInto w;
    DynamicString error;
    COutStream* out = w.writer().beginProperty("title", error);
    ASSERT_NE(nullptr, out);
    ASSERT_TRUE(CRWBase::writeText_CTextDepotTag(*out, &tag, error));
    ASSERT_TRUE(w.writer().endProperty(error));
    EXPECT_EQ("title = menu_title\n", w.text());

    CReaderOver r(w.text());
    CInStream* value = r.reader().beginProperty(error);
    ASSERT_NE(nullptr, value);
    // A separate, empty object, so the name found in it below can only have come from the
    // document.
    CTextDepotTag got;
    ASSERT_TRUE(CRWBase::readText_CTextDepotTag(*value, &got, error));
    EXPECT_STREQ("menu_title", (const char*)got.getTag());
}

} // namespace
