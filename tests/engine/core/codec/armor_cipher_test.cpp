/*
 * Checks two codecs: an armor that writes bytes as printable characters, six bits to each, and a
 * cipher that changes bytes but keeps their number. The flag given to makeCodec picks the
 * direction, true for encoding or scrambling and false for the way back. Armor codecs are reused
 * for several inputs in a row, while each cipher conversion gets a new codec. Both are also run
 * through a trickle check, which compares output taken in small pieces with output made in one go.
 */
#include "engine/core/codec/armor.h"
#include "engine/core/codec/cheesycipher.h"

#include "tests/engine/core/codec/codec_test_util.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Armor, AlphabetAvoidsConfusableLetters)
{
    // A set drops duplicates, so a size of 64 proves that all table entries differ.
    std::set<char> seen(armorTable, armorTable + 64);
    EXPECT_EQ(seen.size(), 64u);
    for (char c : {'I', 'O', 'l'})
        EXPECT_EQ(seen.count(c), 0u);
    int digits = 0, upper = 0, lower = 0, other = 0;
    for (char c : seen) {
        digits += c >= '0' && c <= '9';
        upper += c >= 'A' && c <= 'Z';
        lower += c >= 'a' && c <= 'z';
        other += !isalnum(static_cast<unsigned char>(c));
    }
    EXPECT_EQ(digits, 10);
    EXPECT_EQ(upper, 24);
    EXPECT_EQ(lower, 25);
    EXPECT_EQ(other, 5);
    for (int v = 0; v < 64; ++v)
        EXPECT_EQ(lookupArmorChar(armorTable[v]), v);
    EXPECT_EQ(lookupArmorChar('O'), lookupArmorChar('0'));
    EXPECT_EQ(lookupArmorChar('I'), lookupArmorChar('1'));
    EXPECT_EQ(lookupArmorChar('l'), lookupArmorChar('1'));
    // Characters outside the alphabet give -1, which cannot be mistaken for a value from 0 to 63.
    EXPECT_EQ(lookupArmorChar(' '), -1);
    EXPECT_EQ(lookupArmorChar('\n'), -1);
    EXPECT_EQ(lookupArmorChar(0), -1);
}

TEST(Armor, OneByteMakesTwoCharactersAndThreeMakeFour)
{
    CodecPtr enc = makeCodec(eCodec_AsciiArmor, true);
    Bytes one = convertAllOk(*enc, Bytes{0xC5});
    // 0xC5 is 11000101 in binary. The low six bits, 000101, give index 5 and the two bits left
    // over, 11, give index 3.
    EXPECT_EQ(one, Bytes({static_cast<uint8_t>(armorTable[0x05]), static_cast<uint8_t>(armorTable[0x03])}));
    Bytes three = convertAllOk(*enc, Bytes{1, 2, 3});
    EXPECT_EQ(three.size(), 4u);
    // 0x030201: groups 000001, 001000, 110000? low six bits first.
    uint32_t v = 0x030201;
    // The four indexes come out as 1, 8, 48 and 0. The last group is zero but still gets its
    // character.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(three[i], static_cast<uint8_t>(armorTable[(v >> (6 * i)) & 63]));
}

TEST(Armor, RoundTripsIgnoringDecorationAndSubstitutes)
{
    CodecPtr enc = makeCodec(eCodec_AsciiArmor, true);
    CodecPtr dec = makeCodec(eCodec_AsciiArmor, false);
    // The sizes cover empty input and every remainder modulo 3, so the last group is tested when
    // full and when partial.
    for (size_t n : {0, 1, 2, 3, 4, 5, 100, 1001}) {
        Bytes input = randomBytes(n, static_cast<uint32_t>(n));
        Bytes text = convertAllOk(*enc, input);
        EXPECT_EQ(convertAllOk(*dec, text), input) << n;
        // Line breaks and spaces between the characters change nothing.
        Bytes decorated;
        for (size_t i = 0; i < text.size(); ++i) {
            decorated.push_back(text[i]);
            // A break after every seventh character also falls inside groups of four, so the
            // decoder must keep its partial bits across skipped characters.
            if (i % 7 == 6)
                decorated.insert(decorated.end(), {'\r', '\n', ' '});
        }
        EXPECT_EQ(convertAllOk(*dec, decorated), input) << n;
        // A reader's O, I and l read as zero and one.
        Bytes substituted = text;
        for (auto& c : substituted)
            c = c == '0' ? 'O' : c == '1' ? 'l' : c;
        EXPECT_EQ(convertAllOk(*dec, substituted), input) << n;
    }
}

TEST(Armor, TrickledOutputGivesTheSameText)
{
    expectTrickleMatchesOneShot(codecOf(eCodec_AsciiArmor, true), codecOf(eCodec_AsciiArmor, false),
                                randomBytes(500, 71));
}

TEST(CheesyCipher, UnscramblesWhatItScrambled)
{
    Bytes input = textBytes(3000, 81);
    CodecPtr scrambler = makeCodec(eCodec_CheesyCipher, true);
    Bytes scrambled = convertAllOk(*scrambler, input);
    EXPECT_EQ(scrambled.size(), input.size());
    EXPECT_NE(scrambled, input);
    // A second scrambler must repeat the first one's output, so the result depends on the input
    // alone and not on anything random.
    CodecPtr again = makeCodec(eCodec_CheesyCipher, true);
    EXPECT_EQ(convertAllOk(*again, input), scrambled);
    CodecPtr unscrambler = makeCodec(eCodec_CheesyCipher, false);
    EXPECT_EQ(convertAllOk(*unscrambler, scrambled), input);
    // Equal input bytes do not give equal output bytes.
    CodecPtr fresh = makeCodec(eCodec_CheesyCipher, true);
    // A fixed byte-for-byte substitution would turn 256 zeros into one repeated value. More than
    // 100 distinct values shows that the change varies with position.
    Bytes zeros = convertAllOk(*fresh, Bytes(256, 0));
    EXPECT_GT(std::set<uint8_t>(zeros.begin(), zeros.end()).size(), 100u);
}

TEST(CheesyCipher, OneByteOfRoomAtATimeGivesTheSameBytes)
{
    expectTrickleMatchesOneShot(codecOf(eCodec_CheesyCipher, true), codecOf(eCodec_CheesyCipher, false),
                                randomBytes(1000, 82));
}

TEST(CheesyCipher, InvalidModeIsFatal)
{
    // The mode is neither 0 nor 1. Construction and conversion both sit inside the death check, so
    // the test holds whichever of them raises the fatal error.
    EXPECT_DEATH(
        {
            CCheesyCipher cipher(2);
            CGrowingInStream in(toBytes("x"));
            CTrickleOutStream out;
            cipher.convertData(in, out);
        },
        "Invalid mode.");
}

} // namespace
