// Runs the built game program as a user would and checks what it says and
// how it ends. The program sits beside this test program in the build's bin
// folder.
#include "tests/support/font_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/material_builder.h"
#include "tests/support/pod_builder.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string programPath()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return "vadiv";
    self[n] = 0;
    std::string dir(self);
    dir.erase(dir.rfind('/'));
    return dir + "/vadiv";
}

struct ProgramRun {
    int code = -1;
    std::string out;  // stdout and stderr together
};

std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

ProgramRun runProgram(const std::vector<std::string>& args)
{
    // timeout guards against a hang: the program must always end by itself.
    // A --png run follows some 570 start-up frames of the strap reminder
    // through the rasteriser, which on a busy machine takes minutes.
    std::string cmd = "timeout 300 " + quote(programPath());
    for (const std::string& a : args)
        cmd += " " + quote(a);
    cmd += " 2>&1";
    ProgramRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof(buf), p)) > 0)
        r.out.append(buf, got);
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class VadivProgram : public testing::Test {
protected:
    void SetUp() override
    {
        struct stat st;
        ASSERT_EQ(stat(programPath().c_str(), &st), 0)
            << "the game program is not built: " << programPath();
        ASSERT_TRUE(mScratch.init("vadivcli"));
        mDisc = mScratch.path();
    }
    // The archives the game mounts at start-up, the stock materials and the
    // fonts it loads: it cannot run without them.
    void addRequiredArchives()
    {
        for (const char* name : {"WIISET.POD", "WIIART.POD", "WIIMODEL.POD", "WIILANGUAGE.POD", "WIICOMMON.POD"}) {
            CPodBuilder pod;
            pod.addEntry(std::string("pods\\") + name, "placeholder");
            ASSERT_TRUE(writeHostFile(mDisc + "/" + name, pod.build()));
        }
        HostString error;
        ASSERT_TRUE(writeStockMaterialFiles(mDisc.c_str(), error)) << error;
        ASSERT_TRUE(writeGameFontFiles(mDisc.c_str(), error)) << error;
    }
    ScratchFolder mScratch;
    std::string mDisc;
};

TEST_F(VadivProgram, StartsAndEndsOnADiscWithOnlyItsRequiredArchives)
{
    addRequiredArchives();
    // The front end runs until the player quits; no frame allowed ends it
    // after the legal screen and the logos (missing here).
    ProgramRun r = runProgram({"--disc", mDisc, "--deterministic", "--frames", "0"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "Starting up the application...\n");
}

TEST_F(VadivProgram, AMissingFontStopsTheStartUp)
{
    addRequiredArchives();
    ASSERT_EQ(0, unlink((mDisc + "/data/ui/font_small.fnt").c_str()));
    ProgramRun r = runProgram({"--disc", mDisc, "--deterministic"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("Could not load font ui\\font_small.fnt."), std::string::npos) << r.out;
}

TEST_F(VadivProgram, RunsTheFramesAskedFor)
{
    addRequiredArchives();
    ProgramRun r = runProgram({"--deterministic", "--frames", "120", "--disc", mDisc, "--nand", mDisc});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "Starting up the application...\n");
    // Real time: ten frames at 60 Hz end by themselves.
    r = runProgram({"--disc", mDisc, "--frames", "10"});
    EXPECT_EQ(r.code, 0) << r.out;
}

TEST_F(VadivProgram, ABadCommandLinePrintsTheUsageAndExitsWith2)
{
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--deterministic"},
        {"--disc"},
        {"--disc", mDisc, "--frames"},
        {"--disc", mDisc, "--frames", "-1"},
        {"--disc", mDisc, "--frames", "ten"},
        {"--disc", mDisc, "--frames", "5x"},
        {"--disc", mDisc, "--frames", "99999999999"},
        {"--disc", mDisc, "--nand"},
        {"--disc", mDisc, "--nand-fault"},
        {"--disc", mDisc, "--nand-fault", "slow"},
        {"--disc", mDisc, "--disc-fault"},
        {"--disc", mDisc, "--disc-fault", "dusty", "--deterministic"},
        {"--disc", mDisc, "--disc-fault", "no-disc"},  // the disc would never come back
        {"--disc", mDisc, "--remotes"},
        {"--disc", mDisc, "--wav"},
        {"--disc", mDisc, "--png"},
        {"--disc", mDisc, "--png-pictures", "1"},
        {"--disc", mDisc, "--png", mDisc, "--png-pictures"},
        {"--disc", mDisc, "--png", mDisc, "--png-pictures", ""},
        {"--disc", mDisc, "--png", mDisc, "--png-pictures", "3,"},
        {"--disc", mDisc, "--png", mDisc, "--png-pictures", "5-2"},
        {"--disc", mDisc, "--png", mDisc, "--png-pictures", "1-2-3"},
        {"--disc", mDisc, "--png", mDisc, "--png-pictures", "-4"},
        {"--disc", mDisc, "--png", mDisc, "--png-pictures", "x"},
        {"--disc", mDisc, "--fast"},
        {"--disc", mDisc, "extra"},
    };
    for (const auto& args : bad) {
        ProgramRun r = runProgram(args);
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        EXPECT_EQ(r.code, 2) << joined << "\n" << r.out;
        EXPECT_NE(r.out.find("usage: vadiv --disc DIR"), std::string::npos) << joined;
        EXPECT_EQ(r.out.find("Starting up"), std::string::npos) << joined;
    }
}

TEST_F(VadivProgram, AMissingFolderIsReportedNotACrash)
{
    ProgramRun r = runProgram({"--disc", mDisc + "/nothing-here", "--deterministic"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("disc folder"), std::string::npos) << r.out;
    r = runProgram({"--disc", mDisc, "--nand", mDisc + "/no-flash", "--deterministic"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("flash folder"), std::string::npos) << r.out;
    // A file is not a disc folder either.
    std::string file = mDisc + "/file";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    r = runProgram({"--disc", file});
    EXPECT_EQ(r.code, 1) << r.out;
    unlink(file.c_str());
}

TEST_F(VadivProgram, ARemoteScriptIsLoadedOrRefusedWithItsReason)
{
    addRequiredArchives();
    std::string script = mDisc + "/remotes.txt";
    FILE* f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("WPADSCRIPT 1\n0 0 connect core\n2 0 sample\n", f);
    fclose(f);
    ProgramRun r = runProgram({"--disc", mDisc, "--remotes", script, "--deterministic", "--frames", "3"});
    EXPECT_EQ(r.code, 0) << r.out;

    f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("WPADSCRIPT 1\n0 0 dance\n", f);
    fclose(f);
    r = runProgram({"--disc", mDisc, "--remotes", script, "--deterministic"});
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("remotes.txt"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Starting up"), std::string::npos) << r.out;

    r = runProgram({"--disc", mDisc, "--remotes", mDisc + "/missing.txt", "--deterministic"});
    EXPECT_EQ(r.code, 2) << r.out;
    unlink(script.c_str());
}

TEST_F(VadivProgram, WavHoldsTheSoundOfTheFramesAndRepeatsByteForByte)
{
    addRequiredArchives();
    std::string wav[2] = {mDisc + "/run1.wav", mDisc + "/run2.wav"};
    for (const std::string& file : wav) {
        ProgramRun r = runProgram({"--disc", mDisc, "--deterministic", "--frames", "30", "--wav", file});
        EXPECT_EQ(r.code, 0) << r.out;
    }
    SF_INFO info = {};
    SNDFILE* f = sf_open(wav[0].c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 32000);
    // The legal screen's 4.5 s hold, the logos' attempts and 30 menu and
    // loading frames, in whole 3 ms audio frames.
    EXPECT_GE(double(info.frames), 4.5 * 32000.0);
    EXPECT_LE(double(info.frames), 8.0 * 32000.0);
    EXPECT_EQ(info.frames % 96, 0);
    FILE* a = fopen(wav[0].c_str(), "rb");
    FILE* b = fopen(wav[1].c_str(), "rb");
    ASSERT_TRUE(a && b);
    std::vector<char> bytesA(1 << 20), bytesB(1 << 20);
    size_t na = fread(bytesA.data(), 1, bytesA.size(), a), nb = fread(bytesB.data(), 1, bytesB.size(), b);
    fclose(a);
    fclose(b);
    EXPECT_EQ(na, nb);
    EXPECT_TRUE(std::equal(bytesA.begin(), bytesA.begin() + na, bytesB.begin()));
    ProgramRun r = runProgram({"--disc", mDisc, "--wav", mDisc + "/no-folder/out.wav", "--deterministic"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("cannot write the WAV file"), std::string::npos) << r.out;
}

// Each shown frame is one picture, numbered without a gap from the screen's
// first present on: the strap reminder's some 570 frames come before the
// game's own. A second run that chooses pictures writes those alone, under
// their numbers and with the same bytes (the program draws no more than the
// pictures leading in to them).
TEST_F(VadivProgram, PngWritesEachShownFrameAndRepeatsByteForByte)
{
    addRequiredArchives();
    const std::string all = mDisc + "/frames", chosen = mDisc + "/chosen";
    ProgramRun r = runProgram({"--disc", mDisc, "--deterministic", "--frames", "5", "--png", all});
    EXPECT_EQ(r.code, 0) << r.out;
    ProgramRun c = runProgram(
        {"--disc", mDisc, "--deterministic", "--frames", "5", "--png", chosen, "--png-pictures", "2,300-301,9999"});
    EXPECT_EQ(c.code, 0) << c.out;
    int pictures = 0;
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05d.png", i);
        HostBytes a, b;
        HostString error;
        const bool present = readHostFile((all + name).c_str(), a, error);
        const bool wanted = present && (i == 2 || i == 300 || i == 301);
        EXPECT_EQ(wanted, readHostFile((chosen + name).c_str(), b, error)) << name;
        if (!present)
            break;
        if (wanted) {
            EXPECT_TRUE(a == b) << name;
        }
        ++pictures;
    }
    // The strap reminder alone shows for more than nine seconds.
    EXPECT_GT(pictures, 9 * 60);
    writeHostFile(mDisc + "/afile", std::string("x"));
    r = runProgram({"--disc", mDisc, "--png", mDisc + "/afile", "--deterministic"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("the picture folder"), std::string::npos) << r.out;
}

TEST_F(VadivProgram, HelpPrintsTheUsage)
{
    ProgramRun r = runProgram({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("usage: vadiv"), std::string::npos);
}

}  // namespace

namespace vadiv_cli_stop {

// Starts the program in real time with its output in outFile and sends it
// the signal a second after the WAV file appeared; the exit status, or -1
// when the signal killed it or it did not end within a minute.
int runAndStop(const std::vector<std::string>& args, const std::string& wav, const std::string& outFile, int signal)
{
    const std::string program = programPath();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // A program started in the background may inherit the signals
        // ignored: this one takes them as a terminal's user sends them.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat st = {};
    while (std::chrono::steady_clock::now() < deadline && stat(wav.c_str(), &st) != 0)
        usleep(50000);
    sleep(1);
    kill(child, signal);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 1200 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++i)
        usleep(50000);
    if (ended != child) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string fileText(const std::string& path)
{
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, got);
        fclose(f);
    }
    return text;
}

// A run in real time without --frames ends when stopped: SIGINT and SIGTERM
// end it with 128 + the signal, saying so, and its WAV file is whole (its
// header counts what it holds) instead of cut where the signal fell. Here
// the signal comes during the start-up screens, before any sound.
TEST_F(VadivProgram, ASignalStopsARealTimeRunWithItsOutputsWhole)
{
    addRequiredArchives();
    struct SCase {
        int signal;
        const char* name;
    };
    for (const SCase& c : {SCase{SIGINT, "SIGINT"}, SCase{SIGTERM, "SIGTERM"}}) {
        SCOPED_TRACE(c.name);
        const std::string wav = mDisc + "/stopped_" + c.name + ".wav", out = mDisc + "/stopped.txt";
        const int code = runAndStop({"--disc", mDisc, "--nand", mDisc, "--wav", wav}, wav, out, c.signal);
        const std::string said = fileText(out);
        EXPECT_EQ(code, 128 + c.signal) << said;
        EXPECT_NE(said.find(std::string("vadiv: stopped by ") + c.name), std::string::npos) << said;
        SF_INFO info = {};
        SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        sf_close(f);
        EXPECT_EQ(info.frames % 96, 0);
        struct stat st = {};
        ASSERT_EQ(stat(wav.c_str(), &st), 0);
        const std::string bytes = fileText(wav);
        ASSERT_GE(bytes.size(), 44u);
        const unsigned riff = unsigned(u_char(bytes[4])) | unsigned(u_char(bytes[5])) << 8 |
                              unsigned(u_char(bytes[6])) << 16 | unsigned(u_char(bytes[7])) << 24;
        EXPECT_EQ(riff + 8u, unsigned(st.st_size));
        EXPECT_EQ(unsigned(st.st_size), 44u + unsigned(info.frames) * 4u);
    }
}

}  // namespace vadiv_cli_stop
