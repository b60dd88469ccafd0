// PNG pictures written and read back, and picture comparison with its
// difference picture.
#include "sdk/gx/rast/rast_image.h"
#include "tests/support/host_file.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

namespace {

// Gives neighbouring pixels different values in all four channels: pixel 1 is 0x250BFE35. Sizes
// must stay within 256 pixels, or 255 - i falls below 0.
SRastImage pattern(int width, int height)
{
    SRastImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i)
        image.rgba.push_back(uint32_t(i * 37) << 24 | uint32_t(i * 11) << 16 | uint32_t(255 - i) << 8 |
                             uint32_t(i * 53 & 255));
    return image;
}

class RastImageFiles : public testing::Test {
protected:
    // A scratch folder for each test, so files of one test cannot satisfy another.
    void SetUp() override { ASSERT_TRUE(mFolder.init("rastimage")); }
    HostString path(const char* name) const { return HostString(mFolder.path()) + "/" + name; }

    ScratchFolder mFolder;
};

TEST_F(RastImageFiles, RgbaAndRgbRoundTrip)
{
    // Unequal sides, so swapped width and height would be noticed.
    SRastImage image = pattern(7, 5);
    HostString error;
    ASSERT_TRUE(rastWritePng(path("a.png").c_str(), image, true, error)) << error;
    SRastImage back;
    ASSERT_TRUE(rastReadPng(path("a.png").c_str(), back, error)) << error;
    EXPECT_EQ(7, back.width);
    EXPECT_EQ(5, back.height);
    EXPECT_EQ(image.rgba, back.rgba);

    // Without alpha the file holds three channels and reads back opaque.
    ASSERT_TRUE(rastWritePng(path("b.png").c_str(), image, false, error)) << error;
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("b.png").c_str(), bytes, error));
    // Byte 25 follows the 8-byte signature, the chunk's length and type, width, height and bit
    // depth: 8 + 4 + 4 + 4 + 4 + 1.
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(2, bytes[25]);  // IHDR colour type: truecolour without alpha
    ASSERT_TRUE(rastReadPng(path("b.png").c_str(), back, error)) << error;
    for (size_t i = 0; i < image.rgba.size(); ++i)
        ASSERT_EQ(image.rgba[i] | 0xFF, back.rgba[i]) << i;
}

TEST_F(RastImageFiles, UnreadableFilesAndBadPicturesFail)
{
    HostString error;
    SRastImage back;
    EXPECT_FALSE(rastReadPng(path("missing.png").c_str(), back, error));
    EXPECT_FALSE(error.empty());
    // A PNG cut short after its header.
    SRastImage image = pattern(16, 16);
    ASSERT_TRUE(rastWritePng(path("whole.png").c_str(), image, true, error));
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("whole.png").c_str(), bytes, error));
    // The signature and the header chunk take 8 + 25 = 33 bytes, so 40 bytes end inside the next
    // chunk.
    ASSERT_TRUE(writeHostFile(path("cut.png").c_str(), bytes.data(), 40, error));
    // Emptied so that the check below sees a message from this read.
    error.clear();
    EXPECT_FALSE(rastReadPng(path("cut.png").c_str(), back, error));
    EXPECT_FALSE(error.empty());
    // A picture whose pixels do not match its size is not written.
    image.rgba.pop_back();
    EXPECT_FALSE(rastWritePng(path("bad.png").c_str(), image, true, error));
    // The refused write must not leave a file behind either.
    EXPECT_FALSE(readHostFile(path("bad.png").c_str(), bytes, error));
}

TEST(RastImageCompare, CountsPixelsBeyondTheToleranceAndTheLargestDifference)
{
    SRastImage a = pattern(4, 4), b = a;
    // The added amounts do not carry into the next channel: red goes from 0x25 to 0x27, and blue
    // below from 250 to 253.
    b.rgba[1] += 0x02000000;  // red +2
    b.rgba[5] += 0x00000300;  // blue +3
    b.rgba[9] ^= 0x000000FF;  // alpha only
    struct SCompareCase {
        uint32_t tolerance;
        bool withAlpha;
        uint32_t different, largest;
    } cases[] = {
        {2, false, 1, 3},
        {0, false, 2, 3},
        {3, false, 0, 3},
        {3, true, 1, 0},  // largest filled below
    };
    // The tolerance is inclusive: at 2 just the blue change counts, at 3 neither does. The largest
    // difference is still 3 then, as it is taken whether or not a pixel counts as different.
    for (const SCompareCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "tolerance " << c.tolerance << " alpha " << c.withAlpha);
        SRastCompare r = rastCompareImages(a, b, c.tolerance, c.withAlpha);
        EXPECT_TRUE(r.sameSize);
        EXPECT_EQ(c.different, r.differentPixels);
        if (!c.withAlpha) {
            EXPECT_EQ(c.largest, r.largestDifference);
        }
    }
    // Flipping the bits turns alpha v into 255 - v, a change of |255 - 2v|. Pixel 9 has 9 * 53 &
    // 255 = 221, which becomes 34: a change of 187.
    uint32_t alphaChange = (a.rgba[9] & 255) > 127 ? (a.rgba[9] & 255) * 2 - 255 : 255 - (a.rgba[9] & 255) * 2;
    EXPECT_EQ(alphaChange, rastCompareImages(a, b, 3, true).largestDifference);

    SRastCompare sizes = rastCompareImages(a, pattern(4, 5), 255, true);
    EXPECT_FALSE(sizes.sameSize);
    // All 4 * 5 pixels of the larger picture count, even at a tolerance of 255.
    EXPECT_EQ(20u, sizes.differentPixels);
}

TEST(RastImageCompare, DifferencePictureMarksWhatDiffers)
{
    SRastImage a;
    a.width = 3;
    a.height = 1;
    a.rgba = {0xFFFFFFFF, 0x606060FF, 0x000000FF};
    SRastImage b = a;
    b.rgba[0] = 0x0FFFFFFF;  // red off by 240
    b.rgba[2] = 0x000002FF;  // within 2
    SRastImage d = rastDifferenceImage(a, b, 2, false);
    ASSERT_EQ(3, d.width);
    ASSERT_EQ(1, d.height);
    // A differing pixel is red at 128 plus half its difference: 240 gives 248.
    EXPECT_EQ(uint32_t(128 + 120) << 24 | 0xFF, d.rgba[0]);
    EXPECT_EQ(0x181818FFu, d.rgba[1]);  // a quarter of the grey level
    // Off by exactly the tolerance, so it is shown as unchanged: a quarter of black.
    EXPECT_EQ(0x000000FFu, d.rgba[2]);
    // A picture of another size differs everywhere.
    SRastImage other = pattern(2, 2);
    d = rastDifferenceImage(a, other, 255, true);
    for (uint32_t v : d.rgba)
        EXPECT_EQ(0xFF0000FFu, v);
}

}  // namespace
