// The typed number readers with numbers at and past the ends of their
// types: a count or size past the int range reads as the nearest value of
// the range (never wrapped round to the other sign), and what lies inside
// the range reads as before.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine/file/qmstream_memory.h"
#include "engine/file/rwbase.h"

namespace rwbase_extremes_test {

// A value stream over a copy of `text`.
class CValueText {
public:
    explicit CValueText(std::string text) : mText(std::move(text)), mStream(mText.data(), (int)mText.size()) {}
    CInStream& stream() { return mStream; }

private:
    std::string mText;
    CInStreamMemory mStream;
};

TEST(RWBaseExtremes, IntsPastTheRangeSaturate)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},
        {"-2147483649", INT_MIN},
        {"4294967297", INT_MAX},
        {"-4294967297", INT_MIN},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
        {"  +3000000000 frames", INT_MAX},
        {"000000000000000000000000000042", 42},
        {"-0", 0},
    };
    for (const auto& c : cases) {
        CValueText v(c.text);
        int value = 7;
        DynamicString error;
        EXPECT_TRUE(CRWBase::readText_int(v.stream(), &value, error)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    // Still no number without a digit.
    for (const char* text : {"-", "+", " - 5", "--5", "nan"}) {
        CValueText v(text);
        int value = 7;
        DynamicString error;
        EXPECT_FALSE(CRWBase::readText_int(v.stream(), &value, error)) << text;
        EXPECT_EQ(value, 7) << text;
        EXPECT_STREQ((const char*)error, "Failed to parse input string") << text;
    }
}

// A flag stored as a huge number is set, however far past the range it is.
TEST(RWBaseExtremes, HugeBoolsAreTrueAndHugeNegativeOnesFalse)
{
    const struct {
        const char* text;
        bool value;
    } cases[] = {{"2147483648", true}, {"4294967296", true}, {"99999999999999999999", true},
                 {"-2147483649", false}, {"-4294967295", false}};
    for (const auto& c : cases) {
        CValueText v(c.text);
        bool value = !c.value;
        DynamicString error;
        EXPECT_TRUE(CRWBase::readText_bool(v.stream(), &value, error)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// Unsigned values count down from 2^32 when negative, as ever, and stop at
// the largest value past the range instead of wrapping to a small one.
TEST(RWBaseExtremes, UnsignedsPastTheRangeSaturate)
{
    const struct {
        const char* text;
        unsigned int value;
    } cases[] = {
        {"4294967295", UINT_MAX}, {"4294967296", UINT_MAX},  {"4294967297", UINT_MAX},
        {"18446744073709551617", UINT_MAX}, {"-1", UINT_MAX}, {"-4294967295", 1u},
        {"-4294967296", UINT_MAX}, {"0", 0u},
    };
    for (const auto& c : cases) {
        CValueText v(c.text);
        unsigned int value = 7;
        DynamicString error;
        EXPECT_TRUE(CRWBase::readText_unsigned(v.stream(), &value, error)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

}  // namespace rwbase_extremes_test
