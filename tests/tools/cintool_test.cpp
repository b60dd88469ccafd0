// The cintool program: streamed cinematics from listings read back in the
// engine as written, dumped frame by frame; bad sources and files get one
// clear line.
#include "engine/anim/streaming_cinemat.h"
#include "engine/core/qmstring.h"
#include "engine/file/package.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/gamebase_systems.h"
#include "game/vadiv/game.h"
#include "tests/support/cinemat_builder.h"
#include "tests/support/host_file.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

namespace {

// Feeds listings to the tool and compares the resulting streamed cinematic with what the engine's
// own loader and the tool's dump report. Files that the tool would not write itself, such as an
// old version or a cut one, come from the shared builder instead. The last test takes a bare
// header through pkgtool and the game's package handlers into the engine's cinematic cache, then
// restores the handler count and clears the cache.
class CinematTool : public ToolTest {
protected:
    CinematTool() : ToolTest("cintool") {}
};

// The part lines belong to the element listed just before them, so both are the dancer's, and
// "bone dancer 1" refers to the second, with hash -5. The first frame sets every kind of item; the
// second gives just a new camera root.
const char* kSource =
    "version 10\n"
    "rooms 0 9\n"
    "element camera\n"
    "element dancer\n"
    "part 123 0\n"
    "part -5 1\n"
    "frame 1 2 3 4 5 6\n"
    "lens 1.5\n"
    "view-rooms 3 511\n"
    "root camera 0 5 -10 0 -90 0\n"
    "root dancer 1 0 0 0 45 0\n"
    "bone dancer 1 0 1 0 90 0 -45\n"
    "frame\n"
    "root camera 2.5 5 -10 0 -90 0\n";

TEST_F(CinematTool, HelpAndUsageErrors) {
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: cintool create OUT.cinemat SOURCE.txt"));
    expectOneLineError("dump", "dump takes one file");
    expectOneLineError("create x", "create takes OUT.cinemat and SOURCE.txt");
}

// The same file is read twice, by the engine's header loader and by the tool's dump, so an error
// shared by the tool's writer and its dump would still show in the engine's figures.
TEST_F(CinematTool, RoundTripThroughTheEngineAndDump) {
    writeHostFile(path("a.txt"), std::string(kSource));
    std::string output;
    ASSERT_EQ(0, run("create " + path("a.cinemat") + " " + path("a.txt"), output)) << output;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readHostFile(path("a.cinemat"), bytes));

    CStreamingCinemat c;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    FastString error;
    ASSERT_TRUE(c.loadHeader(stream, error, "a.cinemat")) << static_cast<const char*>(error);
    EXPECT_EQ(c.getFrameCount(), 2);
    // The camera element takes 88 bytes and the dancer with its two parts takes 60, on top of 24
    // bytes for the frame itself. The sum, 172, is the frame size the dump must print.
    EXPECT_EQ(c.getFrameSize(), 24 + 88 + 60);
    // Header and frames account for the whole file, with nothing between or after them.
    EXPECT_EQ(int(bytes.size()), c.getHeaderSize() + 2 * c.getFrameSize());
    // The mask has one bit for each room, eight to a byte. Room 9 is 8 + 1, so it is bit 1 of byte
    // 1, which is 0x02.
    EXPECT_EQ(c.getRoomMask()[1], 0x02);
    ASSERT_EQ(c.getElementCount(), 2);
    EXPECT_EQ(c.getElement(1).getPart(1).boneHash, -5);

    ASSERT_EQ(0, run("dump " + path("a.cinemat"), output)) << output;
    // Hashes are dumped in hex, so 123 appears as 0000007b. Angles have four decimals while
    // positions are printed short. The entry for frame 0 spans several lines, which also checks
    // that those lines follow each other in that order.
    const char* expected[] = {
        "cinemat: version 10, 2 frames at 30 per second, frame size 172",
        "rooms 0 9\n",
        "  part 0 hash 0000007b hint 0\n",
        "frame 0\n  vectors 1 2 3 4 5 6\n  camera\n    lens 1.5\n    rooms 3 511\n    root 0 5 -10 0.0000 -90.0000",
        "    bone 1 0 1 0 90.0000 0.0000 -45.0000\n",
        "frame 1\n",
        "    root 2.5 5 -10",
    };
    for (const char* text : expected)
        EXPECT_NE(std::string::npos, output.find(text)) << text << "\n" << output;
}

TEST_F(CinematTool, BadSourcesNameTheLine) {
    struct SCase {
        const char* source;
        const char* message;
    };
    // Several cases sit just past a limit: room 512 where 511 is the last, and part 1 of an
    // element whose single part is 0. A source that ends without elements has no line to blame, so
    // its message names the file alone.
    const SCase cases[] = {
        {"version 7\n", "a.txt:1: version 7 is not 8, 9 or 10"},
        {"element camera\nframe\nroot dancer 0 0 0 0 0 0\n", "a.txt:3: no element 'dancer'"},
        {"element a\npart 1 0\nframe\nbone a 1 0 0 0 0 0 0\n", "a.txt:4: part '1' of a is not 0 to 0"},
        {"element a\nframe\nlens 2\n", "a.txt:3: lens without a camera element"},
        {"element camera\nframe\nlens 40\n", "a.txt:3: lens takes one number from 0 to below 32"},
        {"rooms 512\n", "a.txt:1: room '512' is not 0 to 511"},
        {"frame\n", "a.txt:1: frame before the first element"},
        {"rate 30\n", "a.txt: no elements"},
        {"element a\nelement a\n", "a.txt:2: element 'a' is listed twice"},
    };
    for (const SCase& k : cases) {
        writeHostFile(path("a.txt"), std::string(k.source));
        expectOneLineError("create " + path("a.cinemat") + " " + path("a.txt"), k.message);
    }
}

TEST_F(CinematTool, DumpRefusesBadFiles) {
    // The builder is needed here because the tool's create command refuses version 7, as the first
    // case of the test above shows.
    CCinematBuilder old;
    old.version = 7;
    old.elements.push_back({"camera", {}});
    ASSERT_TRUE(::writeHostFile(path("old.cinemat"), old.build()));
    expectOneLineError("dump " + path("old.cinemat"), "is version 7 (newest is 10)");

    CCinematBuilder cut;
    cut.elements.push_back({"camera", {}});
    cut.frameCount = 2;
    HostBytes bytes = cut.build();
    // The header still promises two frames of 112 bytes, 224 in all, so losing one byte is enough
    // to make them overrun.
    bytes.pop_back();
    ASSERT_TRUE(::writeHostFile(path("cut.cinemat"), bytes));
    expectOneLineError("dump " + path("cut.cinemat"), "2 frames of 112 bytes overrun the file");
}

// pkgtool packs the header as a "_cin" chunk; the handler the game's
// start-up installs caches it under the chunk's name.
TEST_F(CinematTool, PkgtoolPacksCinChunksTheGameCaches) {
    const std::string pkgtool = toolPath("pkgtool");
    if (access(pkgtool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "pkgtool is not built";
    CCinematBuilder b;
    b.version = 8;
    // The capital letter matters: hasCamera() below must recognise the element whatever its case.
    // The chunk name "Outro.cinemat" is likewise looked up in lower case.
    b.elements.push_back({"Camera", {}});
    b.frameCount = 4;
    // Just the header goes into the chunk, without any frame data; the frame count of 4 is read
    // from it all the same.
    ASSERT_TRUE(::writeHostFile(path("head.bin"), b.buildHeader()));
    std::string output;
    ASSERT_EQ(0, runCommand(pkgtool + " build " + path("c.pkg") + " _cin:" + path("head.bin") + "=Outro.cinemat",
                            output))
        << output;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readHostFile(path("c.pkg"), bytes));

    installStreamingCinemats();
    // Registering the game's handlers extends a global list. The count is put back right after the
    // load and before its result is asserted, because a failed assertion leaves the function and
    // would leave the extra handlers in place for later tests.
    const int handlersBefore = packageLoadHandlerCount;
    gGame.registerPackageLoadHandlers();
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    char message[kPackageMessageSize];
    const bool loaded = loadPackage(stream, message);
    packageLoadHandlerCount = handlersBefore;
    ASSERT_TRUE(loaded) << message;
    const CStreamingCinemat* c = findStreamingCinemat("outro.cinemat");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getFrameCount(), 4);
    // A version 8 frame with just a camera is the element's 88 bytes, without the 24 bytes that a
    // version 10 frame adds.
    EXPECT_EQ(c->getFrameSize(), 88);
    EXPECT_TRUE(c->hasCamera());
    resetStreamingCinematCache();
}

}  // namespace
