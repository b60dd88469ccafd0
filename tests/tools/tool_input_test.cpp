// What every tool does with inputs it cannot use (one line, exit 1) and
// with inputs far larger than the engine heaps (a 300 MB file builds, lists
// and reads back byte for byte).
#include "engine/file/pod.h"
#include "engine/file/qmstream_file.h"
#include "tests/support/host_file.h"
#include "tests/tools/tool_fixture.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// The command with IN and OUT replaced by the paths; a path is never searched
// again (scratch names are random and may hold "IN" or "OUT" themselves).
std::string replaced(const std::string& command, const std::string& file, const std::string& out)
{
    std::string result;
    for (size_t i = 0; i < command.size();) {
        if (command.compare(i, 2, "IN") == 0) {
            result += file;
            i += 2;
        } else if (command.compare(i, 3, "OUT") == 0) {
            result += out;
            i += 3;
        } else {
            result += command[i++];
        }
    }
    return result;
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
// in host memory. The test streams it: the input is written, and every
// output compared, a chunk at a time, so that only the tools handle the
// whole size at once.
// The input is made once for the suite.
class LargeInput : public ToolInput {
protected:
    static constexpr size_t kSize = 300u << 20;
    static constexpr size_t kChunk = 1u << 20;
    static constexpr size_t kChunks = kSize / kChunk;
    static_assert(kSize % kChunk == 0, "the input is whole chunks");

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(scratch().init("bigtool"));
        folder() = scratch().path();
        // One chunk of noise; each chunk of the input is that noise with
        // its index over the first bytes, so a chunk out of place shows.
        block().resize(kChunk);
        uint32_t state = 12345;
        for (size_t i = 0; i < kChunk; i += 4) {
            state = state * 1664525u + 1013904223u;
            std::memcpy(&block()[i], &state, 4);
        }
        std::FILE* file = std::fopen(bigFile().c_str(), "wb");
        ASSERT_NE(nullptr, file);
        std::vector<uint8_t> chunk(kChunk);
        for (size_t i = 0; i < kChunks; ++i) {
            inputChunk(i, chunk.data());
            ASSERT_EQ(kChunk, std::fwrite(chunk.data(), 1, kChunk, file));
        }
        ASSERT_EQ(0, std::fclose(file));
    }
    static void TearDownTestSuite()
    {
        scratch().kill();
        std::vector<uint8_t>().swap(block());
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
    static std::vector<uint8_t>& block()
    {
        static std::vector<uint8_t> bytes;
        return bytes;
    }
    static std::string bigFile() { return folder() + "/big.bin"; }
    // Chunk index of the input, into out (kChunk bytes).
    static void inputChunk(size_t index, uint8_t* out)
    {
        std::memcpy(out, block().data(), kChunk);
        const uint64_t stamp = index;
        std::memcpy(out, &stamp, sizeof stamp);
    }
    // The file's bytes from offset on equal the input, read a chunk at a time.
    void expectHolds(const std::string& file, size_t offset)
    {
        struct stat info;
        ASSERT_EQ(0, ::stat(file.c_str(), &info)) << file;
        ASSERT_GE((size_t)info.st_size, offset + kSize);
        std::FILE* in = std::fopen(file.c_str(), "rb");
        ASSERT_NE(nullptr, in) << file;
        std::vector<uint8_t> got(kChunk), expected(kChunk);
        bool same = std::fseek(in, (long)offset, SEEK_SET) == 0;
        for (size_t i = 0; same && i < kChunks; ++i) {
            inputChunk(i, expected.data());
            same = std::fread(got.data(), 1, kChunk, in) == kChunk && got == expected;
            EXPECT_TRUE(same) << file << ", chunk " << i;
        }
        std::fclose(in);
        EXPECT_TRUE(same);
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
    EXPECT_EQ((int)kSize, file.getLength());
    // Read back a chunk at a time, the last read asking for more than is left.
    std::vector<uint8_t> got(kChunk + 1), expected(kChunk);
    for (size_t i = 0; i < kChunks; ++i) {
        inputChunk(i, expected.data());
        const int want = i + 1 < kChunks ? (int)kChunk : (int)kChunk + 1;
        ASSERT_EQ((int)kChunk, file.read(got.data(), want)) << "chunk " << i;
        ASSERT_EQ(0, std::memcmp(got.data(), expected.data(), kChunk)) << "chunk " << i;
    }
    EXPECT_EQ(-1, file.read(got.data(), 1));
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
