// videotool at the limits of what the video player plays: frame rates at
// and past 1000 frames a second and pictures at and past the largest
// texture. What the tool writes the kit reads; what the kit or the player
// would refuse is refused with one line and no file.
#include "sdk/video/bink_movie.h"
#include "sdk/video/control.h"
#include "tests/support/host_file.h"
#include "tests/support/png_image.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace videotool_extremes_test {

class VideoToolExtremes : public ToolTest {
protected:
    VideoToolExtremes() : ToolTest("videotool") {}
    // A grey picture of the size, written as name.
    void writePicture(const char* name, int width, int height)
    {
        STexImage image;
        image.width = width;
        image.height = height;
        image.rgba.assign(size_t(width) * size_t(height), 0x808080FFu);
        HostString error;
        ASSERT_TRUE(writePngImage(path(name).c_str(), image, error)) << error;
    }
    // The movie the tool wrote parses; its size and rate as "WxH r/d".
    std::string parsed(const std::string& file)
    {
        HostBytes bytes;
        HostString error;
        if (!readHostFile(file.c_str(), bytes, error))
            return "<unreadable>";
        const char* why = "";
        BinkMovie* movie = VideoControlParseMovie(bytes.data(), uint32_t(bytes.size()), &why);
        if (!movie)
            return std::string("<refused: ") + why + ">";
        const std::string text = std::to_string(movie->width) + "x" + std::to_string(movie->height) + " " +
                                 std::to_string(movie->frameRate) + "/" + std::to_string(movie->frameRateDiv);
        VideoControlFreeMovie(movie);
        return text;
    }
    bool exists(const std::string& file) const { return access(file.c_str(), F_OK) == 0; }
};

TEST_F(VideoToolExtremes, FrameRatesPastAThousandASecondAreRefused)
{
    writePicture("a.png", 2, 2);
    const struct {
        const char* rate;
        const char* div;
        bool ok;
    } cases[] = {
        {"1000", "1", true},      {"1001", "1", false},    {"2000", "2", true},      {"2001", "2", false},
        {"1000000", "1000", true}, {"1000000", "999", false}, {"1000000", "1", false}, {"1", "1000000", true},
    };
    for (const auto& c : cases) {
        const std::string out = path("rate.bik");
        unlink(out.c_str());
        const std::string args = std::string("create --rate ") + c.rate + " --div " + c.div + " " + out + " " +
                                 path("a.png");
        SCOPED_TRACE(args);
        if (c.ok) {
            std::string output;
            ASSERT_EQ(0, run(args, output)) << output;
            EXPECT_EQ(parsed(out), std::string("2x2 ") + c.rate + "/" + c.div);
        } else {
            expectOneLineError(args, std::string("--rate ") + c.rate + " --div " + c.div +
                                         " is more than 1000 frames a second");
            EXPECT_FALSE(exists(out));
        }
    }
}

TEST_F(VideoToolExtremes, PicturesLargerThanATextureAreRefused)
{
    const struct {
        int width, height;
        bool ok;
    } cases[] = {{1024, 2, true}, {2, 1024, true}, {1025, 2, false}, {2, 1025, false}, {4096, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        writePicture("p.png", c.width, c.height);
        const std::string out = path("size.bik");
        unlink(out.c_str());
        const std::string args = "create --rle " + out + " " + path("p.png");
        if (c.ok) {
            std::string output;
            ASSERT_EQ(0, run(args, output)) << output;
            EXPECT_EQ(parsed(out), std::to_string(c.width) + "x" + std::to_string(c.height) + " 30/1");
        } else {
            expectOneLineError(args, "p.png': larger than 1024x1024");
            EXPECT_FALSE(exists(out));
        }
    }
}

}  // namespace videotool_extremes_test
