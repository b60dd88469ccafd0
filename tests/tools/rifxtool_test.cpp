// The rifxtool program: media from WAV files and marker texts, byte for
// byte what the writer makes, dumps that give the marker text back, and
// clear errors.
#include "tests/support/host_file.h"
#include "tests/support/rifx_writer.h"
#include "tests/support/wav_file.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

namespace {

// Runs the tool as a command line and judges it by its exit status, its printed text and the bytes
// it leaves on disk. SetUp first writes two WAV files of 1000 frames. The tests then add marker
// texts, run create, and compare the result with the tool's own dump or with writeRifx. The sample
// vectors stay in the fixture so that a test can build the expected media from the same data.
class RifxTool : public ToolTest {
protected:
    RifxTool() : ToolTest("rifxtool") {}
    void SetUp() override
    {
        ToolTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it is tested for again
        // here; otherwise the files below would still be written.
        if (IsSkipped())
            return;
        // Steps of 97 wrapped at 20000 and shifted stay within -10000 to 9999, which fits int16_t:
        // i = 207 gives 20079 % 20000 - 10000 = -9921.
        for (int i = 0; i < 1000; ++i)
            mMono.push_back(int16_t((i * 97) % 20000 - 10000));
        // The two channels are interleaved and opposite in sign, so swapped channels would change
        // the bytes. Frame 999 holds 19980 and -19980.
        for (int i = 0; i < 1000; ++i) {
            mStereo.push_back(int16_t(i * 20));
            mStereo.push_back(int16_t(-i * 20));
        }
        ::writeHostFile(path("mono.wav"), wavFileBytes(mMono, 22050));
        ::writeHostFile(path("stereo.wav"), wavFileBytes(mStereo, 32000, 2));
    }
    void writeText(const char* name, const std::string& text) { ::writeHostFile(path(name), text); }

    HostVector<int16_t> mMono, mStereo;
};

// The lines of the dump that are not comments.
std::string markerLines(const std::string& dump)
{
    std::string out;
    size_t at = 0;
    while (at < dump.size()) {
        size_t end = dump.find('\n', at);
        // The newline stays with its line, and a last line without one runs to the end of the
        // dump. Either way end is past at, so the loop moves on.
        end = end == std::string::npos ? dump.size() : end + 1;
        if (dump[at] != '#')
            out += dump.substr(at, end - at);
        at = end;
    }
    return out;
}

TEST_F(RifxTool, DumpGivesBackWhatCreateWrote)
{
    // The cue numbers are out of order while their positions rise, and cue 7 has no label, so the
    // exact comparison below also catches reordering or an added label.
    const std::string text =
        "cue 1 0\n"
        "cue 7 500\n"
        "cue 3 999\n"
        "label 1 Start\n"
        "label 3 Last one, with spaces\n"
        "loop 100 899\n";
    writeText("markers.txt", "# the markers\n" + text);
    struct SCase {
        const char* flag;
        const char* wav;
        const char* kind;
    };
    // The --adpcm flag brings its own trailing space, so the empty flag adds nothing to the
    // command line.
    const SCase cases[] = {{"", "mono.wav", "PCM, 1 channel(s), 22050 Hz, 1000 sample frames"},
                           {"--adpcm ", "stereo.wav", "DSP-ADPCM, 2 channel(s), 32000 Hz, 1000 sample frames"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.wav);
        std::string output;
        ASSERT_EQ(0, run(std::string("create ") + c.flag + path("out.rifx") + " " + path(c.wav) + " " +
                             path("markers.txt"),
                         output))
            << output;
        ASSERT_EQ(0, run("dump " + path("out.rifx"), output)) << output;
        EXPECT_EQ(markerLines(output), text);
        EXPECT_NE(output.find(c.kind), std::string::npos) << output;
    }
}

TEST_F(RifxTool, CreateWritesTheWritersBytes)
{
    std::string output;
    ASSERT_EQ(0, run("create " + path("plain.rifx") + " " + path("stereo.wav"), output)) << output;
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("plain.rifx"), bytes));
    // Fields not set here keep their defaults, so the match also needs those defaults to agree
    // with what the tool takes from the 32000 Hz WAV file.
    SRifxMedia media;
    media.channels = 2;
    media.samples = mStereo;
    EXPECT_TRUE(bytes == writeRifx(media));
    ASSERT_EQ(0, run("dump " + path("plain.rifx"), output)) << output;
    EXPECT_EQ(markerLines(output), "");
}

TEST_F(RifxTool, BadInputGivesOneLineNamingTheFault)
{
    writeText("unknown.txt", "cue 1 5\nfade 3\n");
    writeText("nocue.txt", "label 4 Lost\n");
    writeText("twice.txt", "cue 4 1\nlabel 4 A\nlabel 4 B\n");
    writeText("backwards.txt", "loop 10 10\n");
    writeText("late.txt", "cue 1 1001\n");
    // With 1000 frames in mono.wav, a loop end of 1000 is already refused.
    writeText("longloop.txt", "loop 0 1000\n");
    writeText("junk.rifx", "RIFXjunk");
    const struct {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"create " + path("o") + " " + path("none.wav"), "cannot read"},
        {"create " + path("o") + " " + path("markers.txt"), "cannot read"},
        {"create " + path("o") + " " + path("mono.wav") + " " + path("unknown.txt"), "unknown.txt':2: unknown item 'fade'"},
        {"create " + path("o") + " " + path("mono.wav") + " " + path("nocue.txt"), "names no cue"},
        {"create " + path("o") + " " + path("mono.wav") + " " + path("twice.txt"), "a second label"},
        {"create " + path("o") + " " + path("mono.wav") + " " + path("backwards.txt"), "must end after"},
        {"create " + path("o") + " " + path("mono.wav") + " " + path("late.txt"), "lies past the media's 1000"},
        {"create " + path("o") + " " + path("mono.wav") + " " + path("longloop.txt"), "loop ends past"},
        {"create " + path("o"), "create takes"},
        {"dump " + path("junk.rifx"), "not RIFX WAVE media"},
        {"dump " + path("none.rifx"), "none.rifx"},
        {"mix " + path("o"), "mix"},
    };
    for (const auto& c : cases)
        expectOneLineError(c.arguments, c.message);
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(output.find("usage: rifxtool create"), std::string::npos);
}

}  // namespace
