// The save image: its bytes against hand-written ones, the CRC, the load
// check and the listing that the save tool reads and prints.
#include "engine/core/byteorder.h"
#include "engine/platform/savefile.h"
#include "game/vadiv/save_game.h"
#include "game/vadiv/save_image.h"
#include "game/vadiv/save_slot.h"
#include "tests/support/save_builder.h"
#include "tests/support/source_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The options block of a reset slot, written out by hand.
const uint8_t kResetOptions[48] = {0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 13, 1, 1, 0, 0,
                                   0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 70, 0, 0, 0, 70,
                                   0, 0, 0, 70, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
// Its CRC (polynomial 0x04C11DB7, MSB first, start 0, no final XOR).
const uint32_t kResetOptionsCrc = 0x75E2FD49u;

// Copies through c_str() because the parser takes HostVector<HostString> and not the std:: types
// that the test tables are written in.
HostVector<HostString> listingLines(const std::vector<std::string>& lines)
{
    HostVector<HostString> out;
    for (const std::string& line : lines)
        out.push_back(HostString(line.c_str()));
    return out;
}

// Builds an image by changing named fields of a reset one. An empty list gives the plain reset
// image, which passes the load check. A parse failure is recorded with EXPECT, which does not end
// the calling test, so the offsets test asserts the size again before it indexes the bytes.
HostBytes imageOf(const std::vector<std::string>& lines)
{
    HostBytes image;
    HostString error;
    EXPECT_TRUE(parseSaveListing(listingLines(lines), image, error)) << error;
    return image;
}

// Goes straight through encodeSlot, without the listing parser, so a parser error cannot hide an
// encoder error. The encoder gets only a bare pointer, so the vector must have its full size
// beforehand.
std::vector<uint8_t> resetImage()
{
    SSlot slot;
    slot.reset();
    std::vector<uint8_t> image(kSaveImageBytes);
    encodeSlot(slot, image.data());
    return image;
}

}  // namespace

TEST(SaveImage, ACrcOfAbcIsTheConsoleChecksum)
{
    // The running CRC object and the one-call saveCrc must agree. The length 3 leaves out the
    // string's closing zero byte.
    SConsoleSaveFileCrc crc;
    crc.begin();
    crc.update("abc", 3);
    EXPECT_EQ(0x2C17398Cu, crc.value);
    EXPECT_EQ(0x2C17398Cu, saveCrc(reinterpret_cast<const uint8_t*>("abc"), 3));
    EXPECT_EQ(kResetOptionsCrc, saveCrc(kResetOptions, sizeof kResetOptions));
}

TEST(SaveImage, AResetSlotEncodesToTheHandWrittenBytes)
{
    const std::vector<uint8_t> image = resetImage();
    // 644 is 92 bytes before the progress block, 504 of progress and 48 of options. This is an
    // ASSERT because the lines below index up to the last byte.
    ASSERT_EQ(644u, image.size());
    // Version 9, then the CRC of the options block, then the in-use flag with three padding bytes.
    const uint8_t header[12] = {0, 0, 0, 9, 0x75, 0xE2, 0xFD, 0x49, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(header, image.data(), sizeof header));
    EXPECT_EQ(0, std::memcmp(kResetOptions, image.data() + 596, sizeof kResetOptions));
    // Time, reserved run, progress counters and the options pointer word: 0.
    for (int i = 12; i < 92 + 436; ++i)
        ASSERT_EQ(0, image[i]) << "offset " << i;
    // Songs start unlocked but for the last two of each difficulty.
    for (int song = 0; song < 30; ++song) {
        // The locked pairs close the groups 0-7, 8-15 and 16-23. Songs 24 to 29 have no locked
        // pair. Song 6, for example, is byte 92 + 436 + 6 = 534.
        const bool locked = song == 6 || song == 7 || song == 14 || song == 15 || song == 22 || song == 23;
        EXPECT_EQ(locked ? 0 : 1, image[92 + 436 + song]) << "song " << song;
    }
    // Bytes 558 to 595, the end of the progress block. Its last word, at 592, is the great count.
    for (int i = 92 + 466; i < 596; ++i)
        ASSERT_EQ(0, image[i]) << "offset " << i;
}

TEST(SaveImage, FieldsLandAtTheirOffsetsBigEndian)
{
    // Values such as 0x01020304 have four different bytes, so a swapped or shifted field shows up
    // at once. High array indexes also check the element size: m_anTimesCompleted[29] must land at
    // 92 + 4 + 29 * 4 = 212.
    const HostBytes image = imageOf({"m_bInUse 1", "m_tSaveTime[8] 0x01020304", "progress.m_bVadivTutorialDone 1",
                                     "progress.m_anTimesCompleted[29] 0x11223344", "progress.m_anBestStars[1] 3",
                                     "progress.m_anHighScore[0] 123456", "progress.m_anStarTotal[3] 7",
                                     "progress.m_fPlayTime 1.5", "progress.m_abAchievementPending[16] 1",
                                     "progress.m_nAchievementCount 2", "progress.m_nGreatCount 0x0A0B0C0D",
                                     "options.m_bCoachingEnabled 0", "options.reserved44 258"});
    ASSERT_EQ(644u, image.size());
    // Small fields are checked with their neighbours: the coaching flag is the second byte at 596
    // + 12, so turning it off changes 1, 1, 0, 0 to 1, 0, 0, 0. The number 123456 is 0x0001E240,
    // and 1.5 is the float 0x3FC00000.
    const struct {
        int offset;
        std::vector<uint8_t> bytes;
    } expected[] = {
        {8, {1, 0, 0, 0}},
        {44, {1, 2, 3, 4}},
        {93, {1}},
        {92 + 4 + 29 * 4, {0x11, 0x22, 0x33, 0x44}},
        {92 + 124 + 4, {0, 0, 0, 3}},
        {92 + 244, {0, 0x01, 0xE2, 0x40}},
        {92 + 364, {0, 0, 0, 0}},  // the options pointer is never stored
        {92 + 368 + 12, {0, 0, 0, 7}},
        {92 + 392, {0x3F, 0xC0, 0, 0}},
        {92 + 414 + 16, {1, 0}},
        {92 + 432, {0, 0, 0, 2}},
        {92 + 500, {0x0A, 0x0B, 0x0C, 0x0D}},
        {596 + 12, {1, 0, 0, 0}},
        {596 + 44, {0, 0, 1, 2}},
    };
    for (const auto& e : expected)
        EXPECT_EQ(e.bytes, std::vector<uint8_t>(image.begin() + e.offset, image.begin() + e.offset + e.bytes.size()))
            << "offset " << e.offset;
    // The CRC follows the changed options block.
    EXPECT_EQ(saveCrc(image.data() + 596, 48), readBE32(image.data() + 4));
    // Shows that the options lines really changed the block. Without this, the check above could
    // also pass on an untouched reset block.
    EXPECT_NE(kResetOptionsCrc, readBE32(image.data() + 4));
}

TEST(SaveImage, DecodingAnImageGivesBackEveryField)
{
    const HostBytes image = imageOf({"progress.m_anHighScore[17] 9000", "progress.m_fPlayTime 3600.25",
                                     "options.m_bLyricsDisplayEnabled 0", "reserved.values[8] -5"});
    SSlot slot;
    // Taken before decoding, because the image holds 0 in the pointer word at 92 + 364. A decoder
    // that copied that word would lose the slot's own address.
    SOptionsData* pointer = slot.m_oPersistData.m_poOptions;
    decodeSlot(image.data(), slot);
    EXPECT_EQ(9000, slot.m_oPersistData.m_anHighScore[17]);
    EXPECT_FLOAT_EQ(3600.25f, slot.m_oPersistData.m_fPlayTime);
    EXPECT_EQ(0, slot.m_oOptions.m_bLyricsDisplayEnabled);
    EXPECT_EQ(-5, slot.m_oReserved.m_anValue[8]);
    EXPECT_EQ(pointer, slot.m_oPersistData.m_poOptions);
    // Encoding again compares the full 644 bytes, which covers the fields not checked by name
    // above.
    std::vector<uint8_t> again(kSaveImageBytes);
    encodeSlot(slot, again.data());
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), again);
}

TEST(SaveImage, TheLoadCheckJudgesVersionCrcAndProgress)
{
    struct Case {
        const char* what;
        std::vector<std::string> listing;
        ESaveImageCheck expected;
    };
    // Rows that change progress still carry a matching CRC, since it covers only the options
    // block; bad progress has to be caught by its ranges. 0x09000000 is version 9 with its bytes
    // reversed. NaN needs its own row because it compares false with everything, so a plain "less
    // than 0" test would let it through.
    const Case cases[] = {
        {"reset", {}, eSaveImage_Ok},
        {"in-range progress", {"progress.m_anBestStars[4] 3", "progress.m_anHighScore[4] 50000"}, eSaveImage_Ok},
        {"version 8", {"m_nVersion 8"}, eSaveImage_BadVersion},
        {"version 0x09000000", {"m_nVersion 0x09000000"}, eSaveImage_BadVersion},
        {"wrong crc", {"m_nCrc 0x75E2FD48"}, eSaveImage_BadCrc},
        {"options changed after the crc", {"damage options"}, eSaveImage_BadCrc},
        {"crc damaged", {"damage crc"}, eSaveImage_BadCrc},
        {"four stars", {"progress.m_anBestStars[0] 4"}, eSaveImage_BadProgress},
        {"negative stars", {"progress.m_anBestStars[9] -1"}, eSaveImage_BadProgress},
        {"flag of 2", {"progress.m_abSongUnlocked[3] 2"}, eSaveImage_BadProgress},
        {"achievement flag of 255", {"progress.m_abAchievementAwarded[5] 255"}, eSaveImage_BadProgress},
        {"tutorial flag of 7", {"progress.m_bMenuTutorialDone 7"}, eSaveImage_BadProgress},
        {"negative completions", {"progress.m_anTimesCompleted[2] -3"}, eSaveImage_BadProgress},
        {"negative star total", {"progress.m_anStarTotal[0] -1"}, eSaveImage_BadProgress},
        {"negative achievement count", {"progress.m_nAchievementCount -1"}, eSaveImage_BadProgress},
        {"negative play time", {"progress.m_fPlayTime -2"}, eSaveImage_BadProgress},
        {"not-a-number play time", {"progress.m_fPlayTime nan"}, eSaveImage_BadProgress},
    };
    for (const Case& c : cases) {
        const HostBytes image = imageOf(c.listing);
        EXPECT_EQ(c.expected, checkSaveImage(image.data(), image.size())) << c.what;
    }
    // A sound image, so that only the length or the pointer can cause the refusal. 643 is one byte
    // too few, and a null pointer counts as short even with the full length.
    const HostBytes whole = imageOf({});
    EXPECT_EQ(eSaveImage_Short, checkSaveImage(whole.data(), 643));
    EXPECT_EQ(eSaveImage_Short, checkSaveImage(nullptr, 644));
}

TEST(SaveImage, TheListingRoundTripsAnyImage)
{
    // A busy image, then the listing printed from it built back.
    std::vector<uint8_t> busy(kSaveImageBytes);
    // The first four bytes are 11, 48, 85 and 122, which read as version 0x0B30557A and not 9. The
    // play time at byte 484 becomes 0xFF24496E, about -2.18e38: finite, but it returns to the same
    // bits only if the listing prints enough digits.
    for (int i = 0; i < kSaveImageBytes; ++i)
        busy[i] = uint8_t(i * 37 + 11);
    // Padding and the pointer word are not fields: zero them as the encoder does.
    {
        // Without this pass the final comparison would fail, because a listing of fields cannot
        // bring back bytes that belong to no field.
        SSlot slot;
        decodeSlot(busy.data(), slot);
        encodeSlot(slot, busy.data());
    }
    HostString listing, error;
    ASSERT_TRUE(saveListing(busy.data(), busy.size(), listing, error)) << error;
    EXPECT_NE(HostString::npos, listing.find("# version")) << listing;
    EXPECT_NE(HostString::npos, listing.find("# crc 0x")) << listing;
    EXPECT_NE(HostString::npos, listing.find("wrong")) << listing;
    HostVector<HostString> lines;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        HostString line = listing.substr(start, end - start);
        // Lines starting with '#' hold verdicts such as "# version 9: ok", not NAME VALUE pairs,
        // so only the field lines go back to the parser.
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
        start = end + 1;
    }
    HostBytes rebuilt;
    ASSERT_TRUE(parseSaveListing(lines, rebuilt, error)) << error;
    EXPECT_EQ(busy, std::vector<uint8_t>(rebuilt.begin(), rebuilt.end()));

    const std::vector<uint8_t> reset = resetImage();
    ASSERT_TRUE(saveListing(reset.data(), reset.size(), listing, error));
    EXPECT_NE(HostString::npos, listing.find("# version 9: ok")) << listing;
    EXPECT_NE(HostString::npos, listing.find("# crc 0x75E2FD49: ok")) << listing;
    // The word at options offset 8 holds 0, 0, 0, 13. The newline in the search text keeps a
    // longer number such as 130 from matching.
    EXPECT_NE(HostString::npos, listing.find("options.reserved8 13\n")) << listing;
}

TEST(SaveImage, BadListingsAreRefusedWithTheirLine)
{
    // The messages are searched for as parts of the error text. Line numbers start at 1 and blank
    // lines count, so the field after the empty string is reported at ":2:". Index 30 is well
    // formed but past the last song, 29, while -1 and x are refused as names. 256 is one more than
    // a byte holds.
    const struct {
        std::vector<std::string> listing;
        const char* message;
    } cases[] = {
        {{"m_nVersion"}, ":1: a line is NAME VALUE"},
        {{"", "progress.m_nScorez 3"}, ":2: no field 'progress.m_nScorez'"},
        {{"progress.m_anBestStars[30] 1"}, "no field"},
        {{"progress.m_anBestStars[-1] 1"}, "bad field name"},
        {{"progress.m_anBestStars[x] 1"}, "bad field name"},
        {{"m_bInUse 256"}, "bad value '256'"},
        {{"m_nVersion 9x"}, "bad value"},
        {{"m_nCrc -1"}, "bad value"},
        {{"damage everything"}, "unknown damage 'everything'"},
    };
    for (const auto& c : cases) {
        HostBytes image;
        HostString error;
        EXPECT_FALSE(parseSaveListing(listingLines(c.listing), image, error)) << c.message;
        EXPECT_NE(HostString::npos, error.find(c.message)) << error;
    }
    HostString listing, error;
    // An image of the wrong size gets no listing, and the error must give the size it had.
    const std::vector<uint8_t> shortImage(100, 0);
    EXPECT_FALSE(saveListing(shortImage.data(), shortImage.size(), listing, error));
    EXPECT_NE(HostString::npos, error.find("100 bytes")) << error;
}
