// Remote scripts: parsing, refusal of bad files and playback by frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/os/control.h"
#include "sdk/wpad/control.h"

namespace {

// Feeds remote scripts to the loader, as text or as files, and checks the outcome through the
// ordinary WPADProbe and KPADRead calls. The fixture resets the shared control state around each
// test and runs on a fake clock, so playback moves on only when nextFrame adds one frame's worth
// of ticks. load wraps the text loader and hands back its message, which the refusal tests search
// for a line number and a reason. A playback test loads first, then steps and reads.
class WPADScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WPADControlReset();
        // Events fall due by the OS clock. On a real clock they would arrive at moments the test
        // can't choose.
        OSControlUseFakeClock(TRUE);
    }
    void TearDown() override { WPADControlReset(); }

    static bool load(const std::string& text, std::string* message = nullptr)
    {
        // The starting text turns up in the failure output if the loader refuses a script without
        // writing a message.
        char error[256] = "untouched";
        // The length is passed on its own, so text with a zero byte inside reaches the loader
        // whole.
        BOOL ok = WPADControlLoadScriptText(text.data(), static_cast<u32>(text.size()), error, sizeof(error));
        if (message)
            *message = error;
        return ok != FALSE;
    }
    static void nextFrame() { OSControlAdvanceFakeTime(WPAD_SCRIPT_FRAME_TICKS); }
    static std::string tempPath(const char* name)
    {
        return std::string(::testing::TempDir()) + name;
    }
};

TEST_F(WPADScriptTest, EventsFallDueFrameByFrame)
{
    // Nine lines but six events: the header, the comment line and the blank line don't count. Two
    // events may share a frame, as on frames 0 and 2, and channels may be mixed freely as long as
    // the frame number never goes down.
    ASSERT_TRUE(load("WPADSCRIPT 1\n"
                     "# two remotes\n"
                     "\n"
                     "0 0 connect core\n"
                     "0 0 sample buttons=A+b acc=0,-1,0 pos=0.1,-0.2 dist=1.5\n"
                     "2 1 connect nunchuk\n"
                     "2 0 extension classic\n"
                     "3 1 sample buttons=Z+C stick=0.5,1 nacc=0,0,-2\n"
                     "4 0 disconnect\n"));
    EXPECT_EQ(6u, WPADControlGetScriptEventCount());
    u32 type = 0;
    // Events of frame 0 are due as soon as the script is loaded, with no step of the clock.
    ASSERT_EQ(WPAD_ERR_NONE, WPADProbe(0, &type));
    EXPECT_EQ(static_cast<u32>(WPAD_DEV_CORE), type);
    KPADStatus s = {};
    ASSERT_EQ(1, KPADRead(0, &s, 1));
    EXPECT_EQ(static_cast<u32>(WPAD_BUTTON_A | WPAD_BUTTON_B), s.hold);
    EXPECT_EQ(static_cast<u32>(WPAD_BUTTON_A | WPAD_BUTTON_B), s.trig);
    EXPECT_FLOAT_EQ(-1.0f, s.acc.y);
    // acc_value is the length of the acceleration vector, so (0, -1, 0) gives 1.
    EXPECT_FLOAT_EQ(1.0f, s.acc_value);
    EXPECT_FLOAT_EQ(0.1f, s.pos.x);
    EXPECT_FLOAT_EQ(-0.2f, s.pos.y);
    EXPECT_FLOAT_EQ(1.5f, s.dist);
    // The sample names no dpd key but does give pos and dist, and reads as valid. The channel 1
    // sample further down gives neither and reads 0.
    EXPECT_EQ(1, s.dpd_valid_fg);
    EXPECT_EQ(WPAD_ERR_NO_CONTROLLER, WPADProbe(1, &type));

    nextFrame();
    // The read above used up the frame 0 sample, and frame 1 brings no new one.
    EXPECT_EQ(0, KPADRead(0, &s, 1));
    EXPECT_EQ(WPAD_ERR_NO_CONTROLLER, WPADProbe(1, &type));

    nextFrame();
    ASSERT_EQ(WPAD_ERR_NONE, WPADProbe(1, &type));
    EXPECT_EQ(static_cast<u32>(WPAD_DEV_FREESTYLE), type);
    // The extension event swaps the device on a channel that stays connected: core until frame 2,
    // classic from then on.
    WPADProbe(0, &type);
    EXPECT_EQ(static_cast<u32>(WPAD_DEV_CLASSIC), type);

    nextFrame();
    ASSERT_EQ(1, KPADRead(1, &s, 1));
    EXPECT_EQ(static_cast<u32>(WPAD_BUTTON_Z | WPAD_BUTTON_C), s.hold);
    EXPECT_EQ(WPAD_DEV_FREESTYLE, s.dev_type);
    EXPECT_FLOAT_EQ(0.5f, s.ex_status.fs.stick.x);
    EXPECT_FLOAT_EQ(1.0f, s.ex_status.fs.stick.y);
    // The length of (0, 0, -2) is 2; the sign is lost.
    EXPECT_FLOAT_EQ(2.0f, s.ex_status.fs.acc_value);
    EXPECT_EQ(0, s.dpd_valid_fg);

    nextFrame();
    EXPECT_EQ(WPAD_ERR_NO_CONTROLLER, WPADProbe(0, &type));
    // The disconnect on frame 4 is the last event, so the applied count has now caught up with the
    // event count.
    EXPECT_EQ(6u, WPADControlGetScriptEventsApplied());
}

TEST_F(WPADScriptTest, SkippedFramesKeepTheNewestSampleAndSpeedsFollowTheFile)
{
    // Lines ending in carriage return and newline are read the same as those with a bare newline.
    ASSERT_TRUE(load("WPADSCRIPT 1\r\n"
                     "0 0 connect core\r\n"
                     "1 0 sample acc=1,0,0\r\n"
                     "2 0 sample acc=3,0,0 nacc=0,2,0\r\n"
                     "3 0 sample acc=0,0,2 dpd=-1\r\n"));
    // Nothing is read between these steps, so all three samples are waiting when KPADRead is
    // called.
    nextFrame();
    nextFrame();
    nextFrame();
    KPADStatus s[4] = {};
    // A buffer length of one gets the newest sample, the one from frame 3; the older two are
    // skipped.
    ASSERT_EQ(1, KPADRead(0, s, 1));
    EXPECT_FLOAT_EQ(2.0f, s[0].acc.z);
    EXPECT_FLOAT_EQ(2.0f, s[0].acc_value);
    EXPECT_FLOAT_EQ(-1.0f, s[0].acc_speed);  // 2 after 3
    // Speeds compare a sample with the one before it in the script, even if that one was never
    // handed out. Frame 2 had nacc of length 2 and frame 3 gives none, so the speed is 0 - 2 = -2.
    EXPECT_FLOAT_EQ(-2.0f, s[0].ex_status.fs.acc_speed);
    EXPECT_EQ(-1, s[0].dpd_valid_fg);
}

TEST_F(WPADScriptTest, HexButtonMaskAndCaseInsensitiveWords)
{
    // Event names, devices and sample keys match in any letter case. The mask is given in
    // hexadecimal and arrives in hold unchanged.
    ASSERT_TRUE(load("WPADSCRIPT 1\n0 2 CONNECT Core\n0 2 Sample BUTTONS=0x1c10\n"));
    KPADStatus s = {};
    ASSERT_EQ(1, KPADRead(2, &s, 1));
    EXPECT_EQ(0x1C10u, s.hold);
}

TEST_F(WPADScriptTest, BadScriptsAreRefusedWithTheLineAndReason)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "empty remote script"},
        {"# nothing\n\n", "empty remote script"},
        {"WPADSCRIPT 2\n", "line 1: unsupported remote script version 2"},
        {"WPADSCRIPT\n", "line 1: not a remote script"},
        {"RIFF 1\n", "line 1: not a remote script"},
        {"WPADSCRIPT 1\n0 0 sample\n", "line 2: channel 0 is not connected"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 connect core\n", "line 3: channel 0 is already connected"},
        {"WPADSCRIPT 1\n0 0 extension nunchuk\n", "line 2: channel 0 is not connected"},
        {"WPADSCRIPT 1\n0 1 disconnect\n", "line 2: channel 1 is not connected"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 disconnect now\n", "line 3: disconnect takes no arguments"},
        {"WPADSCRIPT 1\n0 4 connect core\n", "line 2: bad channel '4'"},
        {"WPADSCRIPT 1\n0 -1 connect core\n", "line 2: bad channel '-1'"},
        {"WPADSCRIPT 1\n-1 0 connect core\n", "line 2: bad frame number '-1'"},
        {"WPADSCRIPT 1\n100000001 0 connect core\n", "line 2: bad frame number"},
        {"WPADSCRIPT 1\n99999999999999999999999 0 connect core\n", "line 2: bad frame number"},
        {"WPADSCRIPT 1\n5 0 connect core\n4 0 disconnect\n", "line 3: frame 4 comes before frame 5"},
        {"WPADSCRIPT 1\n0 0\n", "line 2: expected FRAME CHANNEL EVENT"},
        {"WPADSCRIPT 1\n0 0 jump\n", "line 2: unknown event 'jump'"},
        {"WPADSCRIPT 1\n0 0 connect wiiwheel\n", "line 2: connect needs one device"},
        {"WPADSCRIPT 1\n0 0 connect\n", "line 2: connect needs one device"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample acc=1,2\n", "line 3: bad value '1,2' for sample key 'acc'"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample acc=1,2,3,4\n", "line 3: bad value"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample acc=nan,0,0\n", "line 3: bad value"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample acc=inf,0,0\n", "line 3: bad value"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample acc=0x10,0,0\n", "line 3: bad value"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample acc=1e9,0,0\n", "line 3: bad value"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample pos=,1\n", "line 3: bad value"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample buttons=A+JUMP\n", "line 3: bad value 'A+JUMP'"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample buttons=A+\n", "line 3: bad value"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample buttons=0x0020\n", "line 3: bad value"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample buttons=0x12345\n", "line 3: bad value"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample dpd=3\n", "line 3: bad value '3'"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample dpd=-3\n", "line 3: bad value"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample speed=1\n", "line 3: unknown sample key 'speed'"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample acc\n", "line 3: sample argument 'acc' is not KEY=VALUE"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample dist=1 dist=2\n", "line 3: sample key 'dist' given twice"},
        {"WPADSCRIPT 1\n0 0 connect core\n0 0 sample a=1 a=1 a=1 a=1 a=1 a=1 a=1 a=1 a=1 a=1 a=1 a=1 a=1 a=1\n",
         "line 3: too many arguments"},
    };
    // No script is loaded beforehand, so the loaded flag must stay false after each refusal. A
    // script kept in part would show here and also spill into the next case.
    for (const auto& c : cases) {
        std::string message;
        EXPECT_FALSE(load(c.text, &message)) << c.text;
        EXPECT_NE(std::string::npos, message.find(c.error)) << c.text << " -> " << message;
        EXPECT_FALSE(WPADControlIsScriptLoaded());
    }
}

TEST_F(WPADScriptTest, LongLinesAndZeroBytesAreRefused)
{
    // The mark and the space come on top of the full limit, making this line two characters too
    // long. The longest line below has the mark plus one character fewer than the limit, which
    // fits exactly; the newline isn't counted.
    std::string longLine = "WPADSCRIPT 1\n# " + std::string(WPAD_SCRIPT_MAX_LINE, 'x') + "\n";
    std::string message;
    EXPECT_FALSE(load(longLine, &message));
    EXPECT_NE(std::string::npos, message.find("line 2: longer than")) << message;

    // The size is given because a plain C string would end at the zero: 13 bytes for the header
    // line, 16 for the event, then the zero and the newline make 31.
    std::string withZero("WPADSCRIPT 1\n0 0 connect core\0\n", 31);
    EXPECT_FALSE(load(withZero, &message));
    EXPECT_NE(std::string::npos, message.find("line 2: holds a zero byte")) << message;

    // Exactly the longest line passes.
    std::string longest = "WPADSCRIPT 1\n#" + std::string(WPAD_SCRIPT_MAX_LINE - 1, 'x') + "\n";
    EXPECT_TRUE(load(longest, &message)) << message;
}

TEST_F(WPADScriptTest, TruncatedAndScrambledScriptsNeverCrash)
{
    const std::string good =
        "WPADSCRIPT 1\n"
        "0 0 connect nunchuk\n"
        "0 0 sample buttons=A+B+UP acc=0.5,-1,0.25 pos=0.1,-0.2 dist=1.5 dpd=2 stick=0.5,1 nacc=0,0,-1\n"
        "12 1 connect classic\n"
        "13 0 extension core\n"
        "20 1 disconnect\n";
    char error[128];
    // Every prefix either loads or is refused with a message.
    for (size_t n = 0; n <= good.size(); ++n) {
        // Cleared before each call, or a message from an earlier refusal could pass for this
        // one's.
        error[0] = '\0';
        if (!WPADControlLoadScriptText(good.data(), static_cast<u32>(n), error, sizeof(error))) {
            EXPECT_NE('\0', error[0]) << n;
        }
    }
    // Bytes replaced by a fixed pseudo-random sequence.
    u32 seed = 12345;
    // A linear congruential generator in unsigned arithmetic, which wraps without harm. It yields
    // 0 to 32767, and the fixed seed gives the same numbers on each run.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 2000; ++round) {
        std::string text = good;
        // One to four bytes change. A byte may be hit twice or replaced by its own value, so a
        // round can leave a valid script, and loading is as acceptable as a refusal with a
        // message.
        int changes = 1 + static_cast<int>(next() % 4);
        for (int i = 0; i < changes; ++i)
            text[next() % text.size()] = static_cast<char>(next() & 0xFF);
        error[0] = '\0';
        if (!WPADControlLoadScriptText(text.data(), static_cast<u32>(text.size()), error, sizeof(error))) {
            EXPECT_NE('\0', error[0]) << round;
        }
    }
    // Whatever loaded last plays without trouble.
    for (int frame = 0; frame < 30; ++frame) {
        KPADStatus s[2];
        KPADRead(0, s, 2);
        WPADProbe(1, nullptr);
        nextFrame();
    }
}

TEST_F(WPADScriptTest, ErrorTextIsCutToTheBuffer)
{
    char error[8];
    // Filled with a letter first, so the zero found at the end must have been written by the
    // loader.
    std::memset(error, 'z', sizeof(error));
    // Eight bytes leave room for at most seven characters of the message and its closing zero.
    EXPECT_FALSE(WPADControlLoadScriptText("nope", 4, error, sizeof(error)));
    EXPECT_EQ('\0', error[sizeof(error) - 1]);
    // With no buffer the script is still refused; there is just no message.
    EXPECT_FALSE(WPADControlLoadScriptText("nope", 4, nullptr, 0));
}

TEST_F(WPADScriptTest, ARefusedScriptLeavesTheEarlierOneInPlace)
{
    ASSERT_TRUE(load("WPADSCRIPT 1\n0 0 connect core\n10 0 disconnect\n"));
    EXPECT_FALSE(load("WPADSCRIPT 1\n0 0 bogus\n"));
    EXPECT_TRUE(WPADControlIsScriptLoaded());
    // Two is the count of the first script, so the refused text replaced neither its events nor
    // its loaded flag.
    EXPECT_EQ(2u, WPADControlGetScriptEventCount());
    WPADControlUnloadScript();
    EXPECT_FALSE(WPADControlIsScriptLoaded());
}

TEST_F(WPADScriptTest, ScriptFilesLoadFromDiskAndBadOnesNameTheFile)
{
    std::string good = tempPath("wpad_good.txt");
    std::string bad = tempPath("wpad_bad.txt");
    // Binary mode writes the newlines to disk exactly as they stand in the string.
    FILE* f = std::fopen(good.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("WPADSCRIPT 1\n0 1 connect nunchuk\n", f);
    std::fclose(f);
    f = std::fopen(bad.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("WPADSCRIPT 1\n0 1 connect nunchuk\n0 1 sample stick=2\n", f);
    std::fclose(f);

    char error[256] = "";
    ASSERT_TRUE(WPADControlLoadScript(good.c_str(), error, sizeof(error))) << error;
    EXPECT_EQ(WPAD_ERR_NONE, WPADProbe(1, nullptr));

    EXPECT_FALSE(WPADControlLoadScript(bad.c_str(), error, sizeof(error)));
    // Loading from a file puts the path in front of the same line and reason that the text loader
    // gives.
    EXPECT_NE(std::string::npos, std::string(error).find(bad + ": line 3: bad value '2'")) << error;

    EXPECT_FALSE(WPADControlLoadScript((bad + ".missing").c_str(), error, sizeof(error)));
    EXPECT_NE(std::string::npos, std::string(error).find("cannot open remote script")) << error;
    // A folder gets the same message as a missing file, although on some platforms fopen succeeds
    // on a folder.
    EXPECT_FALSE(WPADControlLoadScript(::testing::TempDir().c_str(), error, sizeof(error)));
    EXPECT_NE(std::string::npos, std::string(error).find("cannot open remote script")) << error;
    EXPECT_FALSE(WPADControlLoadScript(nullptr, error, sizeof(error)));
    std::remove(good.c_str());
    std::remove(bad.c_str());
}

}  // namespace
