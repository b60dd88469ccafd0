// Typed value readers over a value stream, and the typed property readers
// that name the property they expect.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/text_depot.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/reader.h"
#include "engine/math/euler_angles.h"
#include "engine/math/mathutil.h"
#include "engine/math/vector.h"
#include "tests/engine/file/reader_fixture.h"

namespace {

// A value stream holding `text`, as a decoded value.
class CValue {
public:
    // Empty text leaves the stream unopened, so the tests that pass "" also cover reading from a
    // stream with nothing behind it.
    explicit CValue(std::string text) : mText(std::move(text))
    {
        if (!mText.empty())
            mStream.open(mText.data(), (int)mText.size());
    }
    CInStream& stream() { return mStream; }

private:
    // Declared before the stream, so it is destroyed after it and the characters given to open
    // exist for the stream's whole life.
    std::string mText;
    CInStreamMemory mStream;
};

// value counts only when ok is true; a failing row expects the caller's variable to be untouched.
struct IntCase {
    const char* text;
    bool ok;
    int value;
};

// Leading spaces and a plus sign are accepted, and reading stops at the first character that
// cannot belong to the number: "  -17 trailing" gives -17 and "12\n34" gives 12.
TEST(ReaderTyped, Int)
{
    const IntCase cases[] = {
        {"42", true, 42},        {"  -17 trailing", true, -17}, {"+8", true, 8},
        {"x", false, 0},         {"", false, 0},                {"\nfive", false, 0},
        {"12\n34", true, 12},
    };
    for (const IntCase& c : cases) {
        CValue v(c.text);
        // 99 is the result of no row, so finding it afterwards proves that a failed read stored
        // nothing.
        int value = 99;
        DynamicString error;
        EXPECT_EQ(CRWBase::readText_int(v.stream(), &value, error), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 99) << c.text;
        EXPECT_STREQ((const char*)error, c.ok ? "" : "Failed to parse input string") << c.text;
    }
}

TEST(ReaderTyped, Unsigned)
{
    // Above 2147483647, the largest int, so the value would not survive a detour through a signed
    // number.
    CValue big("4000000000");
    unsigned int value = 0;
    DynamicString error;
    EXPECT_TRUE(CRWBase::readText_unsigned(big.stream(), &value, error));
    EXPECT_EQ(value, 4000000000u);
    CValue bad("u");
    EXPECT_FALSE(CRWBase::readText_unsigned(bad.stream(), &value, error));
    EXPECT_STREQ((const char*)error, "Failed to parse input string");
}

// The flag is stored as a number and is true only above zero: "2" is true, but "-1" is false.
// Words such as "yes" are not accepted.
TEST(ReaderTyped, Bool)
{
    const struct {
        const char* text;
        bool value;
    } cases[] = {{"1", true}, {"2", true}, {"0", false}, {"-1", false}};
    for (const auto& c : cases) {
        CValue v(c.text);
        // Starts as the opposite of the expected value, so the check fails if the reader reports
        // success without storing.
        bool value = !c.value;
        DynamicString error;
        EXPECT_TRUE(CRWBase::readText_bool(v.stream(), &value, error)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    CValue bad("yes");
    bool value = true;
    DynamicString error;
    EXPECT_FALSE(CRWBase::readText_bool(bad.stream(), &value, error));
    EXPECT_STREQ((const char*)error, "Failed to parse input string");
    EXPECT_TRUE(value);
}

// The last argument of readText_float asks for the value to be wrapped as an angle in radians.
// Failure has a different message from the integer readers, and again leaves the value alone.
TEST(ReaderTyped, Float)
{
    DynamicString error;
    float value = 0.0f;
    CValue plain("0.1");
    EXPECT_TRUE(CRWBase::readText_float(plain.stream(), &value, error, false));
    // Compared exactly and not within a tolerance: the parsed text must give the same float as the
    // literal.
    EXPECT_EQ(value, 0.1f);
    CValue exp(" 1.23457e+06 m");
    EXPECT_TRUE(CRWBase::readText_float(exp.stream(), &value, error, false));
    EXPECT_EQ(value, 1234570.0f);
    CValue big("7");
    EXPECT_TRUE(CRWBase::readText_float(big.stream(), &value, error, true));
    // 7 is more than half a turn, so it comes back as 7 - 2π, about 0.717.
    EXPECT_EQ(value, wrapPi(7.0f));
    EXPECT_LE(std::fabs(value), 3.1416f);
    CValue bad("pi");
    value = 5.0f;
    EXPECT_FALSE(CRWBase::readText_float(bad.stream(), &value, error, false));
    EXPECT_STREQ((const char*)error, "Failed to read from input stream");
    EXPECT_EQ(value, 5.0f);
}

// Spaces may follow a comma but not precede it, so "1 , 2, 3" fails while "-1.5,2.25,   3e2 rest"
// is read. Text that does not give three numbers is a read failure; three numbers of which one is
// not finite get "Invalid vector". "1e39" belongs to the second group because it exceeds the
// largest float, about 3.4e38.
TEST(ReaderTyped, Vector)
{
    const struct {
        const char* text;
        const char* error;
        CVector value;
    } cases[] = {
        {"1, 2, 3", "", CVector(1, 2, 3)},
        {"-1.5,2.25,   3e2 rest", "", CVector(-1.5f, 2.25f, 300.0f)},
        {"a, 1, 2", "Failed to read from input stream", CVector(0, 0, 0)},
        {"1 , 2, 3", "Failed to read from input stream", CVector(0, 0, 0)},
        {"1, 2", "Failed to read from input stream", CVector(0, 0, 0)},
        {"1, nan, 3", "Invalid vector", CVector(0, 0, 0)},
        {"1, 2, inf", "Invalid vector", CVector(0, 0, 0)},
        {"1e39, 2, 3", "Invalid vector", CVector(0, 0, 0)},
    };
    for (const auto& c : cases) {
        CValue v(c.text);
        CVector value(7, 7, 7);
        DynamicString error;
        const bool ok = CRWBase::readText_CVector(v.stream(), &value, error);
        // An empty error column marks the rows that must succeed.
        EXPECT_EQ(ok, c.error[0] == 0) << c.text;
        EXPECT_STREQ((const char*)error, c.error) << c.text;
        // On failure all three components must keep their 7, including those that parsed before
        // the bad one.
        const CVector expected = ok ? c.value : CVector(7, 7, 7);
        EXPECT_EQ(value.x, expected.x) << c.text;
        EXPECT_EQ(value.y, expected.y) << c.text;
        EXPECT_EQ(value.z, expected.z) << c.text;
    }
}

// The text gives heading, pitch, bank, whereas the constructor takes pitch before heading. Mixing
// up the two orders swaps the first two angles without any error.
TEST(ReaderTyped, EulerAnglesAreHeadingPitchBankInDegrees)
{
    // The checks multiply by this same factor and compare exactly, so a reader that converts with
    // a different rounding would fail them.
    const float degToRad = 0.017453292f;
    DynamicString error;
    CEulerAngles value(0, 0, 0);
    CValue v("90, 10, -45");
    ASSERT_TRUE(CRWBase::readText_CEulerAngles(v.stream(), &value, error, false));
    EXPECT_EQ(value.heading, 90.0f * degToRad);
    EXPECT_EQ(value.pitch, 10.0f * degToRad);
    EXPECT_EQ(value.bank, -45.0f * degToRad);

    CValue wide("270, 0, 0");
    ASSERT_TRUE(CRWBase::readText_CEulerAngles(wide.stream(), &value, error, false));
    // Without wrapping, 270 degrees is kept as about 4.712 radians.
    EXPECT_EQ(value.heading, 270.0f * degToRad);
    CValue wrapped("270, 0, 0");
    ASSERT_TRUE(CRWBase::readText_CEulerAngles(wrapped.stream(), &value, error, true));
    // With wrapping, the same text becomes 270 - 360 = -90 degrees, about -1.571 radians.
    EXPECT_EQ(value.heading, wrapPi(270.0f * degToRad));
    EXPECT_LT(value.heading, 0.0f);

    // Distinct values to detect a partial store. None of the three failures below may change them,
    // even "1, 2", where two angles were readable.
    value = CEulerAngles(1, 2, 3);
    CValue infinite("inf, 0, 0");
    EXPECT_FALSE(CRWBase::readText_CEulerAngles(infinite.stream(), &value, error, false));
    EXPECT_STREQ((const char*)error, "Invalid Euler Angles");
    CValue nan("0, nan, 0");
    EXPECT_FALSE(CRWBase::readText_CEulerAngles(nan.stream(), &value, error, true));
    EXPECT_STREQ((const char*)error, "Invalid Euler Angles");
    CValue few("1, 2");
    EXPECT_FALSE(CRWBase::readText_CEulerAngles(few.stream(), &value, error, false));
    EXPECT_STREQ((const char*)error, "Failed to read from input stream");
    // The constructor's first argument is the pitch and its second the heading, hence 1 and 2
    // here.
    EXPECT_EQ(value.pitch, 1.0f);
    EXPECT_EQ(value.heading, 2.0f);
}

// The limit counts characters without the terminating zero, so a buffer of 8 goes with a limit of
// 7. Too long a line is refused and not cut short.
TEST(ReaderTyped, CStringTakesTheFirstLineWithinItsLimit)
{
    DynamicString error;
    char text[8];
    CValue fits("1234567\nsecond");
    EXPECT_TRUE(CRWBase::readText_cstring(fits.stream(), text, 7, error));
    EXPECT_STREQ(text, "1234567");
    CValue tooLong("12345678");
    EXPECT_FALSE(CRWBase::readText_cstring(tooLong.stream(), text, 7, error));
    EXPECT_STREQ((const char*)error, "Input value is too long. 7 characters allowed");
    CValue empty("");
    // The old text must be replaced: an empty value is a success that yields "", not a read that
    // leaves the buffer alone.
    std::strcpy(text, "old");
    EXPECT_TRUE(CRWBase::readText_cstring(empty.stream(), text, 7, error));
    EXPECT_STREQ(text, "");
    // A value that begins with a line feed has an empty first line.
    CValue leadingBreak("\nabc");
    std::strcpy(text, "old");
    EXPECT_TRUE(CRWBase::readText_cstring(leadingBreak.stream(), text, 7, error));
    EXPECT_STREQ(text, "");
    // This stream has already been read from, but the result does not depend on what is left in
    // it: the missing destination is reported by its own message.
    EXPECT_FALSE(CRWBase::readText_cstring(fits.stream(), nullptr, 7, error));
    EXPECT_STREQ((const char*)error, "NULL string");
}

// The decoded value is "line1\nline2", of which the string reader keeps the first line. The second
// property then reads normally, which shows that the rest of the value was dropped and did not
// leak into the next item.
TEST(ReaderTyped, StringOfAMultiLineValueIsItsFirstLine)
{
    CReaderOver r("s = <\n\tline1\n\tline2\n>\nempty = \"\"\n");
    DynamicString error;
    DynamicString value;
    ASSERT_TRUE(r.reader().read_String("s", &value, error));
    EXPECT_STREQ((const char*)value, "line1");
    value = "old";
    ASSERT_TRUE(r.reader().read_String("empty", &value, error));
    EXPECT_STREQ((const char*)value, "");
}

// The key is the first line exactly as it stands. Its leading spaces are kept and so become part
// of the lookup, as the placeholder shows. An empty key gives empty text and no placeholder.
TEST(ReaderTyped, TextDepotTagTakesTheKeyAndLooksItUp)
{
    DynamicString error;
    CTextDepotTag value;
    CValue key("  menu_title\nsecond line");
    ASSERT_TRUE(CRWBase::readText_CTextDepotTag(key.stream(), &value, error));
    EXPECT_STREQ((const char*)value.getTag(), "  menu_title");
    // No database knows it: the depot's visible placeholder.
    EXPECT_STREQ((const char*)value.getText(), "[[Unknown tag '  menu_title']]");
    CValue empty("");
    ASSERT_TRUE(CRWBase::readText_CTextDepotTag(empty.stream(), &value, error));
    EXPECT_STREQ((const char*)value.getTag(), "");
    EXPECT_STREQ((const char*)value.getText(), "");
    EXPECT_STREQ((const char*)error, "");
}

// Names are compared without regard to case, so "count" accepts "Count". The second read meets
// "size" instead; the message quotes the name found first, then the one expected, and the earlier
// 4 stays in value.
TEST(ReaderTyped, PropertyReadersCheckTheName)
{
    CReaderOver r("Count = 4\nsize = 5\n");
    DynamicString error;
    int value = 0;
    EXPECT_TRUE(r.reader().read_int("count", &value, error));
    EXPECT_EQ(value, 4);
    EXPECT_FALSE(r.reader().read_int("count", &value, error));
    EXPECT_STREQ((const char*)error, "Tag mis-match, found (\"size\"), expecting (\"count\")");
    EXPECT_EQ(value, 4);
}

// The message depends on the stage that failed. If no property starts, the cause is appended to a
// fixed prefix, and "<n>" has no cause to add, so its message ends in a space. If the value cannot
// be decoded, another prefix is used. If the decoded text is not a number, the converter's message
// is passed on alone.
TEST(ReaderTyped, PropertyReadersWrapValueFailures)
{
    const struct {
        const char* document;
        const char* error;
    } cases[] = {
        {"<n>\n", "Parse error. Next item is not a property. "},
        {"", "Parse error. Next item is not a property. End of file"},
        {"n = 1=\n", "Failed to parse the value. Unexpected character in value"},
        {"n = x\n", "Failed to parse input string"},
    };
    for (const auto& c : cases) {
        CReaderOver r(c.document);
        DynamicString error;
        int value = 0;
        EXPECT_FALSE(r.reader().read_int("n", &value, error)) << c.document;
        EXPECT_STREQ((const char*)error, c.error);
    }
}

TEST(ReaderTyped, EachPropertyReaderReadsItsType)
{
    // The readers take these properties strictly in sequence, so the calls below must follow the
    // order of the document.
    CReaderOver r("i = -3\nf = 2.5\nb = 1\nc = word\ns = \" spaced \"\nv = 1, 2, 3\na = 0, 90, 0\n");
    CReader& reader = r.reader();
    DynamicString error;
    int i = 0;
    float f = 0;
    bool b = false;
    char c[8];
    DynamicString s;
    CVector v(0, 0, 0);
    CEulerAngles a(0, 0, 0);
    // ASSERT is used because one failed read would leave every later call facing the wrong
    // property.
    ASSERT_TRUE(reader.read_int("i", &i, error));
    ASSERT_TRUE(reader.read_float("f", &f, error, false));
    ASSERT_TRUE(reader.read_bool("b", &b, error));
    ASSERT_TRUE(reader.read_cstring("c", c, 7, error));
    ASSERT_TRUE(reader.read_String("s", &s, error));
    ASSERT_TRUE(reader.read_CVector("v", &v, error));
    ASSERT_TRUE(reader.read_CEulerAngles("a", &a, error, false));
    EXPECT_EQ(i, -3);
    EXPECT_EQ(f, 2.5f);
    EXPECT_TRUE(b);
    EXPECT_STREQ(c, "word");
    // The quotes keep the outer spaces, which a plain value would lose.
    EXPECT_STREQ((const char*)s, " spaced ");
    EXPECT_EQ(v.z, 3.0f);
    // The second number is the pitch, so 90 must land here and leave the heading at zero.
    EXPECT_EQ(a.pitch, 90.0f * 0.017453292f);
    EXPECT_EQ(a.heading, 0.0f);
    EXPECT_STREQ((const char*)error, "");
}

} // namespace
