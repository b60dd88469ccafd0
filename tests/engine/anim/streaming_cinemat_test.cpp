// Streamed cinematic headers: the file layout, versions, frame sizes, bad
// input, the cache and the "_cin" package chunk.
#include "engine/anim/streaming_cinemat.h"

#include "engine/file/package.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/gameloop_systems.h"
#include "game/vadiv/game.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/support/cinemat_builder.h"
#include "tests/support/pkg_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A camera and an actor with `parts` parts.
CCinematBuilder cameraAndActor(int version, int parts)
{
    CCinematBuilder b;
    b.version = version;
    // The camera is element 0 and the actor element 1. Tests index frames and loaded elements by
    // this order, so swapping the two would break them.
    b.elements.push_back({"camera", {}});
    SCinematBuildElement actor;
    actor.name = "dancer";
    for (int i = 0; i < parts; ++i)
        actor.parts.push_back({int32_t(0x1000 + i), i});
    b.elements.push_back(actor);
    // Only the count is set. Tests that need values in the frames fill b.frames themselves.
    b.frameCount = 3;
    return b;
}

bool loadFromBytes(CStreamingCinemat& c, const HostBytes& bytes, FastString& error)
{
    // Several callers pass a temporary from build(), which is gone once this call returns, and
    // then go on reading c. The loaded header therefore must not point into these bytes.
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    return c.loadHeader(stream, error, "test.cinemat");
}

// Pins the builder to bytes written out by hand, then loads those same bytes. The other tests take
// their input from the builder, so without this one a layout mistake shared by builder and loader
// could pass unnoticed.
TEST(CinematBuilder, MatchesHandWrittenBytes) {
    CCinematBuilder b;
    b.version = 9;
    b.rooms[0] = 0x05;
    b.elements.push_back({"ab", {{0x11223344, 2}}});
    SCinematBuildFrame frame;
    SCinematBuildElementFrame share;
    share.root.x = 1.0f;
    share.root.pitch = 0x0102;
    share.parts.push_back(SCinematBuildTransform());
    share.parts[0].bank = -1;
    frame.elements.push_back(share);
    b.frames.push_back(frame);

    // Little-endian version 9, frame count 1 and rate 30.0f (0x41f00000), then the first byte of
    // the 64-byte room mask; the next line adds the other 63.
    HostBytes expected = {9, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x00, 0xf0, 0x41, 0x05};
    expected.insert(expected.end(), 63, 0);
    // Element count 1, the name "ab" with its terminator padded to 4 bytes, part count 1, then the
    // part's bone hash and index hint.
    const uint8_t elements[] = {1, 0, 0, 0, 'a', 'b', 0, 0, 1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 2, 0, 0, 0};
    expected.insert(expected.end(), elements, elements + sizeof elements);
    expected.insert(expected.end(), 24, 0);  // the frame's two vectors
    // A transform takes 20 bytes: three floats, then 16-bit angles. x = 1.0f gives 00 00 80 3f,
    // and pitch 0x0102 is stored low byte first at offset 12.
    const uint8_t root[] = {0, 0, 0x80, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), root, root + sizeof root);
    // The bank of -1 lands at offset 16 as ff ff, with two more bytes filling the transform up to
    // 20.
    const uint8_t part[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0};
    expected.insert(expected.end(), part, part + sizeof part);
    EXPECT_EQ(b.build(), expected);
    // 24 bytes for the two vectors, 20 for the root and 20 for the one part.
    EXPECT_EQ(b.frameSize(), 64);

    CStreamingCinemat c;
    FastString error;
    ASSERT_TRUE(loadFromBytes(c, expected, error)) << static_cast<const char*>(error);
    EXPECT_EQ(c.getVersion(), 9);
    EXPECT_EQ(c.getFrameCount(), 1);
    EXPECT_EQ(c.getFrameRate(), 30.0f);
    EXPECT_EQ(c.getFrameSize(), 64);
    // Version, count and rate take 12 bytes, the room mask 64, the element count 4, and the
    // element 16: name 4, part count 4, hash and hint 8. That makes 96.
    EXPECT_EQ(c.getHeaderSize(), 12 + 64 + 4 + 16);
    EXPECT_EQ(c.getRoomMask()[0], 0x05);
    ASSERT_EQ(c.getElementCount(), 1);
    EXPECT_STREQ(c.getElement(0).getName(), "ab");
    ASSERT_EQ(c.getElement(0).getPartCount(), 1);
    EXPECT_EQ(c.getElement(0).getPart(0).boneHash, 0x11223344);
    EXPECT_EQ(c.getElement(0).getPart(0).boneIndexHint, 2);
    EXPECT_FALSE(c.hasCamera());
}

TEST(StreamingCinemat, FrameSizesFollowTheVersion) {
    struct SCase {
        int version;
        int tableRecords;
        int frameSize;
    };
    // With 20 actor parts, the 22 transforms (camera root, actor root, parts) take 440 bytes and
    // the camera's own data 68, which gives 508 for version 8. Versions 9 and 10 add the two
    // vectors' 24 bytes, giving 532. Table records lengthen the header but leave the frame size
    // alone.
    const SCase cases[] = {{10, 0, 532}, {9, 0, 532}, {8, 0, 508}, {10, 3, 532}, {8, 1, 508}};
    for (const SCase& k : cases) {
        CCinematBuilder b = cameraAndActor(k.version, 20);
        b.tableRecords = k.tableRecords;
        CStreamingCinemat c;
        FastString error;
        ASSERT_TRUE(loadFromBytes(c, b.build(), error)) << static_cast<const char*>(error);
        EXPECT_EQ(c.getFrameSize(), k.frameSize) << "version " << k.version;
        EXPECT_EQ(b.frameSize(), k.frameSize);
        EXPECT_EQ(c.getHeaderSize(), int(b.buildHeader().size()));
        EXPECT_EQ(c.getTableCount(), k.tableRecords ? 1 : 0);
        EXPECT_TRUE(c.hasCamera());
        EXPECT_EQ(c.getElement(0).getType(), CStreamingCinemat::eElement_Camera);
        // Without a level the actor's name stays unbound.
        EXPECT_EQ(c.getElement(1).getType(), CStreamingCinemat::eElement_Unbound);
        // The last part is checked because a wrong stride in the part list would show up most
        // clearly there.
        EXPECT_EQ(c.getElement(1).getPart(19).boneHash, 0x1000 + 19);
    }
}

TEST(StreamingCinemat, RefusesBadHeaders) {
    struct SCase {
        const char* what;
        int version;
        bool noElements;
        const char* message;
    };
    const SCase cases[] = {
        {"old", 7, false, "Old streaming cinemat test.cinemat is version 7 (newest is 10)"},
        {"new", 11, false, "Could not load cinemat test.cinemat. Invalid version 11. Corrupt file?"},
        {"empty", 10, true, "Could not load cinemat test.cinemat. No elements."},
    };
    for (const SCase& k : cases) {
        CCinematBuilder b = cameraAndActor(k.version, 2);
        if (k.noElements)
            b.elements.clear();
        CStreamingCinemat c;
        FastString error;
        EXPECT_FALSE(loadFromBytes(c, b.build(), error)) << k.what;
        EXPECT_STREQ(static_cast<const char*>(error), k.message);
    }
}

TEST(StreamingCinemat, EveryTruncatedHeaderFails) {
    // Version 8 with a table record makes the cuts fall inside the table as well as inside the
    // fixed fields, names and parts.
    CCinematBuilder b = cameraAndActor(8, 3);
    b.tableRecords = 1;
    const HostBytes header = b.buildHeader();
    // Runs from an empty stream to one byte short of the full header. Each length gets a new
    // object and error string, so nothing is left over from the previous cut.
    for (size_t n = 0; n < header.size(); ++n) {
        CStreamingCinemat c;
        FastString error;
        const HostBytes cut(header.begin(), header.begin() + long(n));
        EXPECT_FALSE(loadFromBytes(c, cut, error)) << n;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(StreamingCinemat, HugeCountsAreRefusedBeforeAllocating) {
    HostBytes bytes = cameraAndActor(10, 1).buildHeader();
    // Element count, then the camera's part count.
    const size_t elementCount = 12 + 64;
    HostBytes manyElements = bytes;
    // Offset 3 is the high byte of a little-endian count, so 2 elements become 0x7f000002, over
    // two billion.
    manyElements[elementCount + 3] = 0x7f;
    HostBytes manyParts = bytes;
    // Skips the 4-byte element count and "camera" padded to 8 bytes to reach the part count.
    manyParts[elementCount + 4 + 8 + 3] = 0x7f;
    HostBytes negativeParts = bytes;
    // Sets the sign bit: the count reads as 0xff000000, or -16777216, which a check against an
    // upper limit alone would let through.
    negativeParts[elementCount + 4 + 8 + 3] = 0xff;
    for (const HostBytes* b : {&manyElements, &manyParts, &negativeParts}) {
        CStreamingCinemat c;
        FastString error;
        EXPECT_FALSE(loadFromBytes(c, *b, error));
    }
}

// Degrees in the file's angle units.
int16_t units(float degrees)
{
    // 180 degrees would give 32768, one more than int16_t holds, so callers stay below it. 179
    // gives 32586.
    return int16_t(std::lround(degrees * 32768.0 / 180.0));
}

TEST(StreamingCinemat, ReadsTheCurrentAndNextFrame) {
    CCinematBuilder b = cameraAndActor(10, 20);
    b.frames.resize(2);
    for (SCinematBuildFrame& f : b.frames) {
        f.elements.resize(2);
        f.elements[1].parts.resize(20);
    }
    // 2048 lens units make 1.0, so this frame reads back as 3.0. The next frame's 5.0 would show
    // up if the wrong frame were read.
    b.frames[0].elements[0].lens = 3 * 2048;
    b.frames[0].elements[0].rooms[2] = 0x80;
    b.frames[0].elements[1].parts[19].heading = 1234;
    b.frames[1].elements[0].lens = 5 * 2048;
    b.frames[1].elements[1].root.y = 7.0f;
    const HostBytes bytes = b.build();
    CStreamingCinemat c;
    FastString error;
    ASSERT_TRUE(loadFromBytes(c, bytes, error));
    const uint8_t* frames = bytes.data() + c.getHeaderSize();
    // Both frames must fit in the data, so one byte less than two frames is refused.
    EXPECT_FALSE(c.readFrames(frames, 2 * 532 - 1));
    ASSERT_TRUE(c.readFrames(frames, 2 * 532));
    EXPECT_EQ(c.getLens(), 3.0f);
    EXPECT_EQ(c.getRoomMask()[2], 0x80);
    EXPECT_EQ(c.getElement(1).getPart(19).transform.heading, 1234);
    EXPECT_EQ(c.getElement(1).getNextRoot().y, 7.0f);
    EXPECT_EQ(c.getElement(1).getRoot().y, 0.0f);
}

// A camera cut (a jump over 1 unit or a turn over 30 degrees between the two
// frames) is not interpolated; smaller moves are.
TEST(StreamingCinemat, CameraCutsDropInterpolation) {
    struct SCase {
        const char* what;
        float x0, x1;
        float heading0, heading1;
        float fraction;
    };
    const SCase cases[] = {
        {"still", 0, 0, 0, 0, 0.5f},          {"half-unit step", 0, 0.5f, 0, 0, 0.5f},
        {"2-unit jump", 0, 2, 0, 0, 0},       {"20-degree turn", 0, 0, 0, 20, 0.5f},
        {"40-degree turn", 0, 0, 0, 40, 0},   {"turn across 180", 0, 0, 179, -179, 0.5f},
    };
    // In the last case, 179 to -179 degrees is 32586 to -32586 units. The difference of -65172
    // wraps in 16 bits to 364, a 2-degree turn, so it is no cut.
    for (const SCase& k : cases) {
        CCinematBuilder b = cameraAndActor(9, 0);
        b.frames.resize(2);
        for (SCinematBuildFrame& f : b.frames)
            f.elements.resize(2);
        b.frames[0].elements[0].root.x = k.x0;
        b.frames[1].elements[0].root.x = k.x1;
        b.frames[0].elements[0].root.heading = units(k.heading0);
        b.frames[1].elements[0].root.heading = units(k.heading1);
        // A large actor move never counts as a cut.
        b.frames[1].elements[1].root.x = 50;
        const HostBytes bytes = b.build();
        CStreamingCinemat c;
        FastString error;
        ASSERT_TRUE(loadFromBytes(c, bytes, error));
        ASSERT_TRUE(c.readFrames(bytes.data() + c.getHeaderSize(), 2 * c.getFrameSize()));
        // The cursor is in seconds. At 30 frames per second this is frame 1.5, hence a fraction of
        // 0.5 unless a cut forces it to 0.
        c.setCursor(1.5f / 30.0f);
        EXPECT_NEAR(c.getInterpolationFraction(), k.fraction, 1e-4f) << k.what;
    }
}

class StreamingCinematDisc : public FileTestDisc {
protected:
    void TearDown() override
    {
        // The cache is global, and the tests count its entries from zero, so it is emptied after
        // each test, before the base fixture takes down its disc.
        resetStreamingCinematCache();
        FileTestDisc::TearDown();
    }
};

TEST_F(StreamingCinematDisc, CachesByBaseNameAndRefusesFramesThatOverrunTheFile) {
    CCinematBuilder good = cameraAndActor(10, 20);
    addFile("cinemats/intro.cinemat", good.build());
    HostBytes cut = good.build();
    // One byte short: the header is still whole, but the three frames it announces no longer fit
    // in the file.
    cut.pop_back();
    addFile("cinemats/cut.cinemat", cut);
    addFile("cinemats/old.cinemat", cameraAndActor(7, 1).build());
    mountDisc();

    // Folder and extension are dropped and ".cinemat" put in their place. The spelling's case is
    // kept in the stored name but ignored in lookups, so the second call finds this entry and adds
    // none.
    EXPECT_TRUE(cacheStreamingCinemat("levels\\Intro.cin"));
    EXPECT_TRUE(cacheStreamingCinemat("intro"));
    EXPECT_EQ(gStreamingCinematCount, 1);
    CStreamingCinemat* c = findStreamingCinemat("INTRO.cinemat");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->getFileName(), "Intro.cinemat");
    EXPECT_EQ(c->getFrameCount(), 3);
    EXPECT_EQ(findStreamingCinemat("intro"), nullptr);  // callers name the extension

    EXPECT_FALSE(cacheStreamingCinemat("cut"));
    EXPECT_FALSE(cacheStreamingCinemat("old"));
    EXPECT_FALSE(cacheStreamingCinemat("missing"));
    EXPECT_EQ(gStreamingCinematCount, 1);

    resetStreamingCinematCache();
    EXPECT_EQ(gStreamingCinematCount, 0);
    EXPECT_EQ(findStreamingCinemat("intro.cinemat"), nullptr);
}

TEST_F(StreamingCinematDisc, CacheHoldsSixtyFour) {
    const HostBytes bytes = cameraAndActor(10, 1).build();
    // Runs to kMaxStreamingCinemats inclusive, so that c64 exists on the disc and its refusal
    // below comes from the full cache, not from a missing file.
    for (int i = 0; i <= kMaxStreamingCinemats; ++i)
        addFile("cinemats/c" + std::to_string(i) + ".cinemat", bytes);
    mountDisc();
    for (int i = 0; i < kMaxStreamingCinemats; ++i)
        ASSERT_TRUE(cacheStreamingCinemat(("c" + std::to_string(i)).c_str())) << i;
    EXPECT_FALSE(cacheStreamingCinemat("c64"));
    // A name already cached still succeeds when the cache is full, as it needs no new slot.
    EXPECT_TRUE(cacheStreamingCinemat("c0"));
    EXPECT_EQ(gStreamingCinematCount, kMaxStreamingCinemats);
}

// The handler the game's start-up installs reads "_cin" chunks into the
// cache, once per name; the game base's reset empties it.
TEST_F(StreamingCinematDisc, StartUpHandlerCachesPackageChunks) {
    // Installed first, so the "_cin" slot is filled by the time the game registers its package
    // handlers.
    installStreamingCinemats();
    ASSERT_NE(gGameBaseSystems.packageHandlers[eGamePackageHandler_cin], nullptr);
    const int handlersBefore = packageLoadHandlerCount;
    gGame.registerPackageLoadHandlers();

    CPkgBuilder pkg;
    pkg.addChunk("_cin", "stage\\Finale.cinemat", cameraAndActor(10, 20).buildHeader());
    // Same base name as the first chunk but version 8. The version 10 and frame size 532 found
    // below show that the first one stays.
    pkg.addChunk("_cin", "finale.cinemat", cameraAndActor(8, 1).buildHeader());
    const HostBytes bytes = pkg.build();
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    char message[kPackageMessageSize];
    ASSERT_TRUE(loadPackage(stream, message)) << message;
    // Drops the handlers registered above from the global list, so they don't pile up for later
    // tests.
    packageLoadHandlerCount = handlersBefore;

    ASSERT_EQ(gStreamingCinematCount, 1);
    const CStreamingCinemat* c = findStreamingCinemat("finale.cinemat");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getVersion(), 10);
    EXPECT_EQ(c->getFrameSize(), 532);

    // The game base's cache reset empties the cache through the same start-up.
    ASSERT_NE(gGameLoopSystems.stopStreamingCinemats, nullptr);
    // Stopping ends playback but leaves the headers cached; it is resetCaches that empties the
    // cache.
    gGameLoopSystems.stopStreamingCinemats();
    EXPECT_EQ(gStreamingCinematCount, 1);
    gGame.resetCaches();
    EXPECT_EQ(gStreamingCinematCount, 0);
}

}  // namespace
