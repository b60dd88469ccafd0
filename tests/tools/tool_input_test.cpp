// What every tool does with inputs it cannot use (one line, exit 1) and
// with inputs far larger than the engine heaps (a 300 MB file builds, lists
// and reads back byte for byte).
#include "engine/file/pod.h"
#include "engine/file/qmstream_file.h"
#include "tests/support/host_file.h"
#include "tests/tools/tool_fixture.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The command lines of each tool that read a host file: %s is the file.
struct SToolInputs {
    const char* tool;
    std::vector<std::string> commands;
};

class ToolInput : public ToolTest {
protected:
    ToolInput() : ToolTest("podtool") {}
    // Runs another tool of the build.
    int runTool(const char* name, const std::string& arguments, std::string& output)
    {
        return runCommand(toolPath(name) + " " + arguments, output);
    }
    void expectToolError(const char* name, const std::string& arguments, const std::string& message)
    {
        std::string output;
        EXPECT_EQ(1, runTool(name, arguments, output)) << name << " " << arguments;
        EXPECT_NE(std::string::npos, output.find(message)) << name << " " << arguments << "\n" << output;
        EXPECT_EQ(1, std::count(output.begin(), output.end(), '\n')) << name << " " << arguments << "\n" << output;
    }
};

std::string replaced(std::string command, const std::string& file, const std::string& out)
{
    size_t at;
    while ((at = command.find("IN")) != std::string::npos)
        command.replace(at, 2, file);
    while ((at = command.find("OUT")) != std::string::npos)
        command.replace(at, 3, out);
    return command;
}

TEST_F(ToolInput, ADirectoryAnEmptyOrAMissingFileGivesOneLineAndExitOne)
{
    writeHostFile(path("empty.bin"), "");
    ::mkdir(path("folder").c_str(), 0755);
    const SToolInputs tools[] = {
        {"podtool", {"list IN", "create OUT IN"}},
        {"pkgtool", {"list IN", "build OUT 1tex:IN"}},
        {"qmztool", {"list IN", "extract IN OUT", "make IN OUT"}},
    };
    const std::string out = path("out.bin");
    for (const SToolInputs& t : tools) {
        for (const std::string& command : t.commands) {
            expectToolError(t.tool, replaced(command, path("folder"), out), "is a directory");
            expectToolError(t.tool, replaced(command, path("none.bin"), out), "No such file or directory");
        }
        // An empty file is no archive, package or compressed file; as the
        // data of a new entry, chunk or file it is fine.
        expectToolError(t.tool, replaced("list IN", path("empty.bin"), out), "is empty");
    }
    expectToolError("qmztool", replaced("extract IN OUT", path("empty.bin"), out), "is empty");
    // The text-source tools read their sources and dump files the same way.
    const SToolInputs sourceTools[] = {
        {"skbtool", {"dump IN", "create OUT IN", "create-atb OUT IN"}},
        {"anitool", {"dump IN", "create OUT IN"}},
        {"skytool", {"dump IN", "create OUT IN"}},
    };
    for (const SToolInputs& t : sourceTools) {
        for (const std::string& command : t.commands) {
            expectToolError(t.tool, replaced(command, path("folder"), out), "is a directory");
            expectToolError(t.tool, replaced(command, path("none.bin"), out), "No such file or directory");
        }
    }
    std::string output;
    EXPECT_EQ(0, runTool("podtool", "create " + path("e.pod") + " " + path("empty.bin"), output)) << output;
    EXPECT_EQ(0, runTool("pkgtool", "build " + path("e.pkg") + " 1tex:" + path("empty.bin"), output)) << output;
    EXPECT_EQ(0, runTool("qmztool", "make " + path("empty.bin") + " " + path("e.qmz"), output)) << output;
    EXPECT_EQ(0, runTool("qmztool", "list " + path("e.qmz"), output)) << output;
}

// A 300 MB input is far beyond the engine's heaps: the tools keep their data
// in host memory.
// The input is made once for the suite.
class LargeInput : public ToolInput {
protected:
    static constexpr size_t kSize = 300u << 20;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(scratch().init("bigtool"));
        folder() = scratch().path();
        input().resize(kSize);
        uint32_t state = 12345;
        for (size_t i = 0; i < kSize; i += 4) {
            state = state * 1664525u + 1013904223u;
            std::memcpy(&input()[i], &state, 4);
        }
        ASSERT_TRUE(::writeHostFile(bigFile(), input()));
    }
    static void TearDownTestSuite()
    {
        scratch().kill();
        HostBytes().swap(input());
    }
    static ScratchFolder& scratch()
    {
        static ScratchFolder folder;
        return folder;
    }
    static std::string& folder()
    {
        static std::string name;
        return name;
    }
    static HostBytes& input()
    {
        static HostBytes bytes;
        return bytes;
    }
    static std::string bigFile() { return folder() + "/big.bin"; }

    // The file's bytes from offset on equal the input.
    void expectHolds(const std::string& file, size_t offset)
    {
        HostBytes bytes;
        ASSERT_TRUE(readHostFile(file, bytes));
        ASSERT_GE(bytes.size(), offset + kSize);
        EXPECT_EQ(0, std::memcmp(bytes.data() + offset, input().data(), kSize));
    }
};

TEST_F(LargeInput, PodtoolBuildsListsAndTheEngineReadsItBack)
{
    std::string output;
    ASSERT_EQ(0, runTool("podtool", "create " + root + "/BIG.POD " + bigFile() + "=big.bin", output))
        << output;
    ASSERT_EQ(0, runTool("podtool", "list " + root + "/BIG.POD", output)) << output;
    EXPECT_NE(std::string::npos, output.find(" 314572800 ")) << output;
    EXPECT_NE(std::string::npos, output.find("big.bin")) << output;

    mountDisc();
    ourPodSystem.kill();
    addGetFileInfoHook(getFileInfoPod);
    ASSERT_TRUE(ourPodSystem.mountPodSet("BIG.POD", nullptr, false));
    CInStreamFile file;
    ASSERT_TRUE(file.open("BIG.BIN", eFileMode_Binary));
    HostBytes read(kSize);
    EXPECT_EQ((int)kSize, file.read(read.data(), (int)kSize));
    EXPECT_TRUE(read == input());
    file.close();
    ourPodSystem.kill();
}

TEST_F(LargeInput, PkgtoolBuildsAndListsAndTheChunkHoldsTheBytes)
{
    std::string output;
    ASSERT_EQ(0, runTool("pkgtool", "build " + path("big.pkg") + " _big:" + bigFile(), output)) << output;
    ASSERT_EQ(0, runTool("pkgtool", "list " + path("big.pkg"), output)) << output;
    EXPECT_NE(std::string::npos, output.find(" 314572800  _big  big.bin")) << output;
    EXPECT_NE(std::string::npos, output.find("1 chunks; the engine loads them all")) << output;
    expectHolds(path("big.pkg"), 96);
}

TEST_F(LargeInput, QmztoolMakesListsAndExtractsIt)
{
    std::string output;
    ASSERT_EQ(0, runTool("qmztool", "make --type 0 " + bigFile() + " " + path("big.qmz"), output)) << output;
    ASSERT_EQ(0, runTool("qmztool", "list " + path("big.qmz"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("length 314572800; decodes completely")) << output;
    ASSERT_EQ(0, runTool("qmztool", "extract " + path("big.qmz") + " " + path("out.bin"), output)) << output;
    expectHolds(path("out.bin"), 0);
}

} // namespace
