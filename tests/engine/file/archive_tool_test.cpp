// The podtool program: archives it creates list every entry and mount in
// the engine; bad input gets a clear error.
#include "engine/file/pod.h"
#include "engine/file/qmstream_file.h"
#include "file_test_disc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// podtool sits beside the test program in the build's bin folder.
std::string podtoolPath()
{
    char self[4096] = {};
    // readlink writes no terminator, so the length n builds the string. If it fails, path stays
    // empty, rfind gives npos, npos + 1 wraps to 0 and the result is plain "podtool", looked up in
    // the current directory.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, n) : std::string();
    return path.substr(0, path.rfind('/') + 1) + "podtool";
}

// Runs a command; returns its exit code and fills its output (both streams).
int run(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 512> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        output.append(chunk.data(), n);
    // pclose hands back a wait status, not an exit code. A tool killed by a signal yields -1,
    // which matches neither the 0 nor the 1 the tests expect, so a crash can't pass as a reported
    // error.
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ArchiveTool : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        tool = podtoolPath();
        // Skipping in SetUp keeps the test body from running, but gtest still calls TearDown,
        // which therefore has to work after this early return.
        if (access(tool.c_str(), X_OK) != 0)
            GTEST_SKIP() << "podtool is not built";
        ourPodSystem.kill();
    }
    void TearDown() override
    {
        ourPodSystem.kill();
        FileTestDisc::TearDown();
    }
    std::string tool;
};

TEST_F(ArchiveTool, CreateThenListShowsEveryEntryAndTheEngineReadsThem)
{
    writeHostFile(outer + "/in/a.txt", "alpha text");
    writeHostFile(outer + "/in/b.bin", std::string(3000, 'b'));
    for (int version : {3, 4, 5}) {
        SCOPED_TRACE(version);
        std::string pod = root + "/V" + std::to_string(version) + ".POD";
        // Version 3 is built without compression, version 4 with type 2 and version 5 with type 8,
        // so the later reads cover stored and compressed entries.
        std::string compress = version == 3 ? "" : " --compress " + std::to_string(version == 4 ? 2 : 8);
        std::string output;
        // An argument of the form host=name stores the host file under the given entry name. The
        // listing then shows data/a.txt with a backslash and its case kept.
        ASSERT_EQ(0, run(tool + " create --version " + std::to_string(version) + compress + " " + pod + " " +
                             outer + "/in/a.txt=data/a.txt " + outer + "/in/b.bin=B.BIN",
                         output))
            << output;
        ASSERT_EQ(0, run(tool + " list " + pod, output)) << output;
        EXPECT_NE(std::string::npos, output.find("POD" + std::to_string(version))) << output;
        EXPECT_NE(std::string::npos, output.find("data\\a.txt")) << output;
        EXPECT_NE(std::string::npos, output.find("B.BIN")) << output;
    }
    mountDisc();
    addGetFileInfoHook(getFileInfoPod);
    for (const char* pod : {"V3.POD", "V4.POD", "V5.POD"}) {
        // Unmounting first leaves one archive to answer the lookups; otherwise an entry of the
        // same name from the previous pass could hide a fault in this one.
        ourPodSystem.kill();
        ASSERT_TRUE(ourPodSystem.mountPodSet(pod, nullptr, false)) << pod;
        CInStreamFile file;
        // The entry was stored as data/a.txt, so this also shows that lookup ignores case.
        ASSERT_TRUE(file.open("DATA\\A.TXT", eFileMode_Binary)) << pod;
        // The zeroed buffer is longer than the 10 bytes of the entry, so the text is still
        // terminated for the string comparison.
        char text[32] = {};
        EXPECT_EQ(10, file.read(text, sizeof text));
        EXPECT_STREQ("alpha text", text);
        EXPECT_EQ(3000, dosFileLength(nullptr, "b.bin"));
    }
}

TEST_F(ArchiveTool, BadInputGetsClearErrors)
{
    writeHostFile(outer + "/junk.pod", "not an archive at all");
    std::string output;
    EXPECT_EQ(0, run(tool + " --help", output));
    EXPECT_NE(std::string::npos, output.find("usage: podtool"));
    EXPECT_EQ(1, run(tool + " list " + outer + "/junk.pod", output));
    EXPECT_NE(std::string::npos, output.find("File is corrupt")) << output;
    EXPECT_EQ(1, run(tool + " list " + outer + "/none.pod", output));
    EXPECT_NE(std::string::npos, output.find("cannot read")) << output;
    EXPECT_EQ(1, run(tool + " create " + outer + "/o.pod " + outer + "/missing.txt", output));
    EXPECT_NE(std::string::npos, output.find("cannot read")) << output;
    EXPECT_EQ(1, run(tool + " create --version 6 " + outer + "/o.pod x", output));
    EXPECT_NE(std::string::npos, output.find("--version must be 3, 4 or 5")) << output;
    EXPECT_EQ(1, run(tool + " create --version 3 --compress 2 " + outer + "/o.pod x", output));
    EXPECT_EQ(1, run(tool + " frobnicate", output));
    EXPECT_EQ(1, run(tool, output));
    // Run with no arguments, the tool prints this one line and nothing else on either stream.
    EXPECT_EQ("podtool: missing command (see 'podtool --help')\n", output);
}

} // namespace
