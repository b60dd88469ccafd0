// The videotool program: PNG pictures make a movie whose frames decode back
// to the pictures' planes; bad inputs get one-line errors.
#include "sdk/video/bink_movie.h"
#include "sdk/video/control.h"
#include "tests/support/host_file.h"
#include "tests/support/png_image.h"
#include "tests/support/video_builder.h"
#include "tests/support/wav_file.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

namespace {

// Runs the videotool program on small PNG and WAV files in the scratch folder and checks the movie
// it writes in three ways: byte for byte against CVideoBuilder, through the kit's parser and
// decoder, and in the text of the tool's own dump command. The tests draw their pictures with one
// generator, so the tool and the builder start from identical pixels. Refusals go through the
// fixture's one-line check, which wants exit code 1 and a message naming the culprit.
class VideoToolTest : public ToolTest {
protected:
    VideoToolTest() : ToolTest("videotool") {}
    // A failed ASSERT leaves only this helper, so the calling test records the failure but still
    // carries on to its next statement.
    void writeVideoPng(const char* name, const STexImage& image)
    {
        HostString error;
        ASSERT_TRUE(writePngImage(path(name).c_str(), image, error)) << error;
    }
};

// Red varies with x, green with y and blue holds the seed, so swapped axes or swapped pictures
// change the pixels. At x 4, y 2, seed 90 the pixel is 0xFA645AFF: red 160 + 90 = 250, green 100,
// blue 90, opaque. Keep x * 40 + seed and y * 50 within 255: a larger green would spill into red.
STexImage videoPicture(int width, int height, uint32_t seed)
{
    STexImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.rgba.push_back((uint32_t(x * 40 + seed) << 24) | (uint32_t(y * 50) << 16) | (seed << 8) | 0xFF);
    return image;
}

TEST_F(VideoToolTest, PicturesRoundTripThroughTheContainer)
{
    const STexImage pictures[] = {videoPicture(5, 3, 7), videoPicture(5, 3, 90)};
    writeVideoPng("a.png", pictures[0]);
    writeVideoPng("b.png", pictures[1]);
    // The option carries its own trailing space because it is pasted straight in front of the
    // output path. Both passes write the same m.bik.
    for (const char* rle : {"", "--rle "}) {
        SCOPED_TRACE(rle);
        const std::string out = path("m.bik");
        std::string output;
        ASSERT_EQ(0, run(std::string("create --rate 25 --div 2 --tracks 3 ") + rle + out + " " + path("a.png") + " " +
                             path("b.png"),
                         output))
            << output;
        // What the tool wrote is what the builder makes of the same pictures.
        CVideoBuilder expected;
        // addRgbaFrame receives pixels without dimensions, so the size has to be set before the
        // frames are added.
        expected.width = 5;
        expected.height = 3;
        expected.frameRate = 25;
        expected.frameRateDiv = 2;
        expected.trackCount = 3;
        for (const STexImage& p : pictures)
            expected.addRgbaFrame(p.rgba, *rle != 0);
        HostBytes bytes;
        HostString error;
        ASSERT_TRUE(readHostFile(out.c_str(), bytes, error)) << error;
        EXPECT_EQ(expected.build(), bytes);

        BinkMovie* movie = VideoControlParseMovie(bytes.data(), uint32_t(bytes.size()), nullptr);
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->frameCount, 2u);
        EXPECT_EQ(movie->trackCount, 3u);
        // Luma has one byte per pixel, 5 * 3 = 15. The colour planes have half the size rounded
        // up, 3 * 2 = 6.
        uint8_t y[15], cr[6], cb[6];
        // Frame 1 is the picture with seed 90; decoding the second frame also shows that frames
        // are found past the first.
        ASSERT_TRUE(VideoControlDecodeFrame(movie, 1, y, cr, cb));
        EXPECT_EQ(HostBytes(y, y + 15), expected.frames[1].y);
        EXPECT_EQ(HostBytes(cr, cr + 6), expected.frames[1].cr);
        VideoControlFreeMovie(movie);

        ASSERT_EQ(0, run("dump " + out, output)) << output;
        EXPECT_NE(std::string::npos, output.find("5x3, 2 frames at 25/2, 3 tracks")) << output;
        EXPECT_NE(std::string::npos, output.find(*rle ? "frame 1: run-length" : "frame 1: raw")) << output;
    }
}

TEST_F(VideoToolTest, WavFilesBecomeMonoSoundTracks)
{
    writeVideoPng("a.png", videoPicture(2, 2, 5));
    // Track 0 from a stereo file (mixed to mono), track 1 from a mono one.
    const HostBytes stereo = wavFileBytes({100, 300, -50, -150, 32767, 32765}, 22050, 2);
    const HostBytes mono = wavFileBytes({7, -7}, 22050, 1);
    // The iterator pair keeps zero bytes in the WAV data, where a C string would end at the first
    // one.
    writeHostFile(path("s.wav"), std::string(stereo.begin(), stereo.end()));
    writeHostFile(path("m.wav"), std::string(mono.begin(), mono.end()));
    const std::string out = path("m.bik");
    std::string output;
    // Sounds take track numbers in the order of their options, even with --tracks between them.
    ASSERT_EQ(0, run("create --sound " + path("s.wav") + " --tracks 3 --sound " + path("m.wav") + " " + out + " " +
                         path("a.png"),
                     output))
        << output;
    CVideoBuilder expected;
    expected.width = expected.height = 2;
    expected.trackCount = 3;
    expected.sampleRate = 22050;
    // Each stereo pair is averaged: (100 + 300) / 2 = 200, (-50 - 150) / 2 = -100. The last pair
    // adds up to 65532, which a 16-bit sum could not hold. The third track gets no samples.
    expected.sound = {{200, -100, 32766}, {7, -7}};
    expected.addRgbaFrame(videoPicture(2, 2, 5).rgba, false);
    HostBytes bytes;
    HostString error;
    ASSERT_TRUE(readHostFile(out.c_str(), bytes, error)) << error;
    EXPECT_EQ(expected.build(), bytes);
    ASSERT_EQ(0, run("dump " + out, output)) << output;
    EXPECT_NE(std::string::npos, output.find("3 tracks\ntrack 0: 3 samples at 22050 Hz\n"
                                             "track 1: 2 samples at 22050 Hz\ntrack 2: 0 samples")) << output;

    // 7000 Hz is below the accepted range; 32000 Hz is within it and is refused only beside the
    // 22050 Hz of m.wav.
    const HostBytes slow = wavFileBytes({1, 2}, 7000, 1);
    const HostBytes other = wavFileBytes({1, 2}, 32000, 1);
    writeHostFile(path("slow.wav"), std::string(slow.begin(), slow.end()));
    writeHostFile(path("other.wav"), std::string(other.begin(), other.end()));
    expectOneLineError("create --sound " + path("missing.wav") + " " + out + " " + path("a.png"), "missing.wav");
    expectOneLineError("create --sound " + path("slow.wav") + " " + out + " " + path("a.png"),
                       "slow.wav': the sample rate must be 8000..48000 Hz");
    expectOneLineError("create --sound " + path("m.wav") + " --sound " + path("other.wav") + " " + out + " " +
                           path("a.png"),
                       "other.wav': not the sample rate of the first sound");
    expectOneLineError("create --sound", "--sound takes a WAV file");
}

TEST_F(VideoToolTest, BadInputsGiveOneLineNamingTheFile)
{
    writeVideoPng("small.png", videoPicture(4, 4, 1));
    writeVideoPng("big.png", videoPicture(6, 4, 1));
    writeHostFile(path("text.bik"), std::string("not a movie at all, not at all...."));
    CVideoBuilder broken;
    broken.width = broken.height = 2;
    SVideoFrame frame;
    // A 2x2 picture needs 4 luma bytes. Pushing the frame directly skips addRgbaFrame, which would
    // derive the planes from pixels; the container still parses, so dump fails at the frame and
    // not at the file.
    frame.y = HostBytes(3, 1);  // one byte short
    broken.frames.push_back(frame);
    {
        const HostBytes b = broken.build();
        writeHostFile(path("broken.bik"), std::string(b.begin(), b.end()));
    }
    const std::string out = path("out.bik");
    expectOneLineError("create " + out + " " + path("missing.png"), "missing.png");
    expectOneLineError("create " + out + " " + path("small.png") + " " + path("big.png"),
                       "big.png': not the size of the first picture");
    // A number out of range gets the same message as text that is no number.
    expectOneLineError("create --tracks 17 " + out + " " + path("small.png"), "--tracks takes a number, not '17'");
    expectOneLineError("create --rate 0 " + out + " " + path("small.png"), "--rate takes a number, not '0'");
    expectOneLineError("create " + out, "create takes OUT.bik and at least one IN.png");
    expectOneLineError("dump " + path("text.bik"), "text.bik': not a video file");
    expectOneLineError("dump " + path("broken.bik"), "broken.bik': frame 0 does not decode");
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: videotool create"));
}

}  // namespace
