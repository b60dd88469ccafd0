// The game base registers one package chunk handler per tag, in its order,
// and each chunk of a package reaches the handler of the system that owns
// its tag.
#include "tests/engine/game/gamebase_fixture.h"

#include "engine/file/qmstream_memory.h"
#include "tests/support/pkg_builder.h"

#include <memory>

namespace {

// A chunk as a handler saw it.
struct SSeenChunk {
    // The tag as four characters, so that a failed comparison is readable.
    std::string tag;
    std::string name;
    // At most the first four bytes of the chunk, fewer if the stream ended early.
    std::string data;

    bool operator==(const SSeenChunk& other) const
    {
        return tag == other.tag && name == other.name && data == other.data;
    }
};
// Global because the handlers are plain functions with no context argument. SetUp empties it for
// each test.
std::vector<SSeenChunk> gSeen;

// Takes the bytes from the highest down, so 0x31746578 gives "1tex". The mask also removes the
// sign bits that a right shift of a negative tag would bring in.
std::string tagText(int tag)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += char((tag >> shift) & 0xFF);
    return text;
}

// Reads the chunk's first four bytes, so the test sees the handler got the
// stream at the chunk's data.
void recordChunk(int tag, const char* name, CInStream& stream)
{
    SSeenChunk seen{tagText(tag), name, ""};
    for (int i = 0; i < 4; ++i) {
        int c = stream.getChar();
        // A negative value is the end of the stream, so a chunk of two bytes is recorded with two.
        if (c < 0)
            break;
        seen.data += char(c);
    }
    gSeen.push_back(seen);
}

// The texture hook has its own signature without a tag, so the tag is filled in here to let
// texture entries compare like the others.
void recordTexture(const char* name, bool streamed, CInStream& stream)
{
    recordChunk(makePackageTag('1', 't', 'e', 'x'), name, stream);
}

class GameBasePackageTest : public GameBaseTest {
protected:
    void SetUp() override
    {
        GameBaseTest::SetUp();
        gSeen.clear();
        game.reset(new CGameBase);
    }
    void TearDown() override
    {
        // The texture hook is set outside the game object, so it is taken out here before a later
        // test can reach it.
        setPackageTextureCache(nullptr);
        game.reset();
        GameBaseTest::TearDown();
    }
    // Loads package bytes; false with the loader's message.
    bool load(const HostBytes& bytes, std::string& message)
    {
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        char text[kPackageMessageSize];
        // The buffer starts uninitialized, so copying it relies on loadPackage leaving a
        // terminated string on success as well as on failure.
        bool ok = loadPackage(stream, text);
        message = text;
        return ok;
    }
    std::unique_ptr<CGameBase> game;
};

// The position is part of the contract: it is the index into the registered lists, with the
// texture tag at 0.
const char* const kExpectedTags[] = {"1tex", "_smf", "ssmf", "_skl", "_dfm", "sdfm", "_ani", "_bnk", "_mat",
                                     "_cin", "_cib", "phy2", "_sub", "_ccf", "_cch", "_qnt", "_sbs", "_jug"};

}  // namespace

TEST_F(GameBasePackageTest, RegistersEighteenTagsInOrder)
{
    game->registerPackageLoadHandlers();
    ASSERT_EQ(18, packageLoadHandlerCount);
    for (int i = 0; i < 18; ++i) {
        const char* tag = kExpectedTags[i];
        EXPECT_EQ(makePackageTag(tag[0], tag[1], tag[2], tag[3]), packageLoadHandlerTagList[i]) << tag;
    }
    EXPECT_EQ(&packageHandler_1tex, packageLoadHandlerFuncList[0]);
}

TEST_F(GameBasePackageTest, EveryRegisteredTagReachesItsOwnersHandler)
{
    setPackageTextureCache(recordTexture);
    // Starts at 1 because textures, at index 0, go through the cache hook set above instead of
    // this table.
    for (int i = 1; i < eGamePackageHandler_Count; ++i)
        gGameBaseSystems.packageHandlers[i] = recordChunk;
    game->registerPackageLoadHandlers();

    CPkgBuilder builder;
    std::vector<SSeenChunk> expected;
    for (int i = 0; i < 18; ++i) {
        // Names and data differ for each tag, so a mix-up shows. Index 0 gives "asseta" with
        // "DAxyz-and-more", recorded as "DAxy", and index 17 gives "assetr" and "DRxy".
        std::string name = std::string("asset") + char('a' + i);
        std::string data = std::string("D") + char('A' + i) + "xyz-and-more";
        ASSERT_TRUE(builder.addChunk(kExpectedTags[i], name, data));
        expected.push_back({kExpectedTags[i], name, data.substr(0, 4)});
    }
    std::string message;
    EXPECT_TRUE(load(builder.build(), message)) << message;
    // The handlers read only 4 of the 14 bytes, so a full match also proves that the loader finds
    // the next chunk however little was consumed.
    EXPECT_EQ(expected, gSeen);
}

TEST_F(GameBasePackageTest, ChunksOfAnAbsentSystemAreSkipped)
{
    // Only the sound banks have an owner in this program.
    gGameBaseSystems.packageHandlers[eGamePackageHandler_bnk] = recordChunk;
    game->registerPackageLoadHandlers();

    CPkgBuilder builder;
    // The two chunks without an owner come first and differ in size, so the bank is reached only
    // if both are passed over by their full length.
    ASSERT_TRUE(builder.addChunk("_smf", "model", std::string(100, 'm')));
    ASSERT_TRUE(builder.addChunk("phy2", "physics", std::string(40, 'p')));
    ASSERT_TRUE(builder.addChunk("_bnk", "bank", "BANKdata"));
    std::string message;
    EXPECT_TRUE(load(builder.build(), message)) << message;
    EXPECT_EQ((std::vector<SSeenChunk>{{"_bnk", "bank", "BANK"}}), gSeen);
}

TEST_F(GameBasePackageTest, OtherTagsFollowThePackageReadersRule)
{
    game->registerPackageLoadHandlers();
    CPkgBuilder builder;
    // Unlike the chunks of an absent system, whose tags are registered, this tag has no entry at
    // all, and that fails the load.
    ASSERT_TRUE(builder.addChunk("_xyz", "stranger", "data"));
    std::string message;
    EXPECT_FALSE(load(builder.build(), message));
    EXPECT_EQ("Unknown tag '_xyz', name 'stranger'", message);
}
