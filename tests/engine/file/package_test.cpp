// Packages: the builder's layout, chunk walking and alignment, handler
// registry, errors, interruption and the named loader.
#include "engine/core/codec/codec.h"
#include "engine/core/codec/instreampipe.h"
#include "engine/core/newmsg.h"
#include "engine/file/package.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/quit_request.h"
#include "file_test_disc.h"
#include "tests/support/pkg_builder.h"
#include "tests/support/damage.h"
#include "tests/support/pod_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Tests the package format end to end: the test builder lays out chunks, the loader walks them,
// and handlers registered per tag receive each chunk's name and the stream positioned at its data.
// Recording handlers push what they were given into a shared call list, so a test can check which
// handler ran, in what order and where the stream stood. The handler registry, quit flag and
// texture cache are global, so the fixtures reset what their tests touch, and handlers must be
// registered before a load. Other tests damage the bytes and compare the loader's message, or load
// by file name from a test disc.
struct SCall {
    int tag;
    std::string name;
    int position; // of the stream when the handler was called
};

std::vector<SCall> gCalls;
int gHandlerReads = 0; // bytes each recording handler reads of its chunk

// Notes the stream position before consuming anything, so the recorded value is where the chunk's
// data begins, whatever gHandlerReads is.
void recordingHandler(int tag, const char* name, CInStream& stream)
{
    gCalls.push_back(SCall{tag, name, stream.tell()});
    for (int i = 0; i < gHandlerReads; ++i)
        stream.getChar();
}

// Stores -1 in place of the tag, which lets a test tell from the call list that this handler ran
// and not recordingHandler.
void otherHandler(int tag, const char* name, CInStream& stream)
{
    gCalls.push_back(SCall{-1, name, stream.tell()});
}

// A memory stream that refuses to seek, so a loader that skips by seeking
// would go wrong.
class CNoSeekStream : public CInStreamMemory {
public:
    CNoSeekStream(const HostBytes& bytes) : CInStreamMemory(bytes.data(), (int)bytes.size()) {}
    // Reports success without moving. A loader that relied on it would read its next header from
    // the wrong place, and the count shows that it tried.
    int seek(int, int) override
    {
        ++seeks;
        return 0;
    }
    int seeks = 0;
};

// Gives each test an empty registry and call list. Both are globals, so anything left by one test
// would change the next one's results.
class Package : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Setting the count to zero is enough to empty the registry; the entries in the tag list
        // itself are left as they are.
        packageLoadHandlerCount = 0;
        gCalls.clear();
        gHandlerReads = 0;
        setQuitFlagSource(nullptr);
    }
    void TearDown() override
    {
        packageLoadHandlerCount = 0;
        // A test may have installed the address of one of its own locals as the quit flag, so the
        // pointer must not outlive that test.
        setQuitFlagSource(nullptr);
        setPackageTextureCache(nullptr);
    }

    // Loads bytes; returns the message ("" on success).
    std::string load(const HostBytes& bytes, bool expectOk)
    {
        CNoSeekStream stream(bytes);
        char message[kPackageMessageSize];
        // Filling the buffer first means a loader that forgets to write a message on success
        // cannot pass by leaving an empty one there by luck.
        std::memset(message, 'x', sizeof message);
        bool ok = loadPackage(stream, message);
        EXPECT_EQ(expectOk, ok) << message;
        // Checked on every load through this helper, so each such test also proves that the loader
        // skips by reading.
        EXPECT_EQ(0, stream.seeks);
        return message;
    }
};

TEST(PackageBuilder, MatchesHandWrittenBytes)
{
    CPkgBuilder builder;
    ASSERT_TRUE(builder.addChunk("1tex", "ab", HostBytes{1, 2, 3}));
    HostBytes bytes = builder.build();

    // The first chunk takes a 96-byte header plus 3 data bytes padded to 32, which is 128. The end
    // chunk is a bare 96-byte header.
    HostBytes expected(128 + 96, 0);
    // Magic, tag, size, then the name from byte 12. The tag is a number with its first character
    // in the top byte, stored low byte first, so "1tex" appears as x, e, t, 1.
    const uint8_t head[] = {0x61, 0x64, 0x6F, 0x59, 'x', 'e', 't', '1', 3, 0, 0, 0, 'a', 'b'};
    std::copy(std::begin(head), std::end(head), expected.begin());
    expected[96] = 1;
    expected[97] = 2;
    expected[98] = 3;
    const uint8_t end[] = {0x61, 0x64, 0x6F, 0x59, 'o', 'M', 'o', 'N'};
    std::copy(std::begin(end), std::end(end), expected.begin() + 128);
    EXPECT_EQ(expected, bytes);

    EXPECT_FALSE(builder.addChunk("tex", "a", HostBytes{}));
    // The name field runs from byte 12 to byte 95, 84 bytes in all, so 84 characters would leave
    // no room for the terminator.
    EXPECT_FALSE(builder.addChunk("1tex", std::string(84, 'n'), HostBytes{}));
}

TEST(PackageBuilder, ListerReadsChunksBackAndNamesDamage)
{
    CPkgBuilder builder;
    builder.addChunk("_smf", "model", std::string(40, 'm'));
    builder.addChunk("_bnk", "bank", std::string(0, 'b'));
    HostVector<SPkgListedChunk> chunks;
    HostString error;
    ASSERT_TRUE(readPackageChunks(builder.build(), chunks, error)) << error;
    // Two chunks were added; the lister returns the end chunk as a third entry.
    ASSERT_EQ(3u, chunks.size());
    EXPECT_EQ("_smf", chunks[0].tag);
    EXPECT_EQ(0u, chunks[0].offset);
    EXPECT_EQ(40u, chunks[0].size);
    // 96 bytes of header plus 40 bytes of data rounded up to 64 gives 160. The empty second chunk
    // adds only its header, so the end chunk starts at 256.
    EXPECT_EQ(160u, chunks[1].offset);
    EXPECT_EQ("bank", chunks[1].name);
    EXPECT_EQ(256u, chunks[2].offset);
    EXPECT_EQ("NoMo", chunks[2].tag);

    // Passing false leaves the end chunk out, and the error has to name the tag that was expected.
    EXPECT_FALSE(readPackageChunks(builder.build(false), chunks, error));
    EXPECT_NE(std::string::npos, error.find("NoMo")) << error;
    HostBytes cut = builder.build();
    // Byte 100 falls inside the first chunk's data, which runs from 96 to 136, so the header is
    // whole but the data is not.
    cut.resize(100);
    EXPECT_FALSE(readPackageChunks(cut, chunks, error));
    EXPECT_NE(std::string::npos, error.find("cut short")) << error;
}

TEST_F(Package, EndChunkAloneLoadsWithoutHandlers)
{
    addPackageLoadHandler("1tex", recordingHandler);
    EXPECT_EQ("", load(CPkgBuilder().build(), true));
    EXPECT_TRUE(gCalls.empty());
}

// The next header lies at the chunk's start + 96 + size rounded up to 32,
// whether the handler read none, some or all of its data.
TEST_F(Package, NextHeaderFollowsAlignedData)
{
    struct SCase {
        int size;
        int handlerReads;
        // For example, size 100 rounds up to 128, and 96 + 128 = 224. Size 33 rounds up to 64,
        // giving 160, while an exact 32 gets no padding.
        int nextHeader;
    } cases[] = {
        {0, 0, 96}, {1, 0, 128}, {1, 1, 128}, {32, 0, 128}, {100, 0, 224}, {100, 100, 224}, {100, 40, 224},
        {33, 33, 160},
    };
    addPackageLoadHandler("_smf", recordingHandler);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.size);
        gCalls.clear();
        gHandlerReads = c.handlerReads;
        CPkgBuilder builder;
        builder.addChunk("_smf", "first", HostBytes(c.size, 0xAB));
        builder.addChunk("_smf", "second", HostBytes(200, 1));
        EXPECT_EQ("", load(builder.build(), true));
        ASSERT_EQ(2u, gCalls.size());
        EXPECT_EQ(96, gCalls[0].position);
        EXPECT_EQ("second", gCalls[1].name);
        // The handler runs after its own header has been read, so its position is 96 past the
        // start of that header.
        EXPECT_EQ(c.nextHeader + 96, gCalls[1].position);
    }
}

TEST_F(Package, HandlersGetTagNameAndTheirData)
{
    std::vector<std::string> seen;
    // The handler is a plain function, so the lambda cannot capture anything. A static pointer
    // needs no capture and still reaches the local vector.
    static std::vector<std::string>* sSeen;
    sSeen = &seen;
    auto reader = [](int tag, const char* name, CInStream& stream) {
        char data[8] = {};
        // Reads at most 7 of the 8 zeroed bytes, so the text stays terminated.
        stream.read(data, 7);
        char tagText[5] = {(char)(tag >> 24), (char)(tag >> 16), (char)(tag >> 8), (char)tag, 0};
        sSeen->push_back(std::string(tagText) + ":" + name + ":" + data);
    };
    addPackageLoadHandler("_skl", reader);
    addPackageLoadHandler("_ani", reader);
    CPkgBuilder builder;
    builder.addChunk("_skl", "hero", "bones..");
    builder.addChunk("_ani", "hero_walk", "frames.");
    builder.addChunk("_skl", "villain", "bones!!");
    EXPECT_EQ("", load(builder.build(), true));
    EXPECT_EQ((std::vector<std::string>{"_skl:hero:bones..", "_ani:hero_walk:frames.", "_skl:villain:bones!!"}),
              seen);
}

TEST_F(Package, NameUsesAtMost83Characters)
{
    addPackageLoadHandler("_mat", recordingHandler);
    HostBytes bytes = CPkgBuilder::header(CPkgBuilder::kMagic, CPkgBuilder::tagNumber("_mat"), 0, "");
    // Fills the whole 84-byte name field. The loader must supply a terminator itself, which leaves
    // 83 characters for the handler.
    for (int i = 12; i < 96; ++i)
        bytes[i] = 'n'; // no terminator at all
    HostBytes end = CPkgBuilder().build();
    bytes.insert(bytes.end(), end.begin(), end.end());
    EXPECT_EQ("", load(bytes, true));
    ASSERT_EQ(1u, gCalls.size());
    EXPECT_EQ(std::string(83, 'n'), gCalls[0].name);
}

TEST_F(Package, FirstRegisteredHandlerOfATagWins)
{
    addPackageLoadHandler("_cin", otherHandler);
    addPackageLoadHandler("_cin", recordingHandler);
    CPkgBuilder builder;
    builder.addChunk("_cin", "scene", "x");
    load(builder.build(), true);
    ASSERT_EQ(1u, gCalls.size());
    EXPECT_EQ(-1, gCalls[0].tag);
    // The second registration is kept in the list although the first one serves the tag.
    EXPECT_EQ(2, packageLoadHandlerCount);
}

// Shut-down removes what start-up registered: the pair named goes, the
// others keep their order (a later registration of the same tag then
// serves), and a pair never registered changes nothing.
TEST_F(Package, RemovingAHandlerKeepsTheOthersInOrder)
{
    addPackageLoadHandler("_cin", otherHandler);
    addPackageLoadHandler("_mat", otherHandler);
    addPackageLoadHandler("_cin", recordingHandler);
    // Removal matches tag and handler together, so the first "_cin" entry, which has a different
    // handler, stays.
    removePackageLoadHandler("_cin", recordingHandler);
    removePackageLoadHandler("_skl", otherHandler);
    // A malformed or null tag is ignored here, whereas registering a malformed one ends the
    // program.
    removePackageLoadHandler("_ci", otherHandler);
    removePackageLoadHandler(nullptr, otherHandler);
    ASSERT_EQ(2, packageLoadHandlerCount);
    EXPECT_EQ(makePackageTag('_', 'c', 'i', 'n'), packageLoadHandlerTagList[0]);
    EXPECT_EQ(makePackageTag('_', 'm', 'a', 't'), packageLoadHandlerTagList[1]);

    addPackageLoadHandler("_cin", recordingHandler);
    // The list is now "_cin" other, "_mat" other, "_cin" recording. Taking out the first shifts
    // the rest down, and "_cin" loads then reach the recording handler.
    removePackageLoadHandler("_cin", otherHandler);
    ASSERT_EQ(2, packageLoadHandlerCount);
    EXPECT_EQ(makePackageTag('_', 'm', 'a', 't'), packageLoadHandlerTagList[0]);
    CPkgBuilder builder;
    builder.addChunk("_cin", "scene", "x");
    load(builder.build(), true);
    ASSERT_EQ(1u, gCalls.size());
    EXPECT_EQ(makePackageTag('_', 'c', 'i', 'n'), gCalls[0].tag);

    removePackageLoadHandler("_mat", otherHandler);
    removePackageLoadHandler("_cin", recordingHandler);
    EXPECT_EQ(0, packageLoadHandlerCount);
}

TEST_F(Package, ErrorsNameTheirCause)
{
    addPackageLoadHandler("1tex", recordingHandler);
    CPkgBuilder unknown;
    unknown.addChunk("1tex", "ok", "x");
    unknown.addChunk("_qnt", "sparks", "y");
    EXPECT_EQ("Unknown tag '_qnt', name 'sparks'", load(unknown.build(), false));
    // Chunks ahead of the unknown one have already been handled by the time the load fails;
    // nothing is rolled back.
    EXPECT_EQ(1u, gCalls.size());

    HostBytes badMagic = CPkgBuilder().build();
    badMagic[0] = 0x62;
    EXPECT_EQ("File is corrupt - magic value mismatch in chunk head", load(badMagic, false));

    CPkgBuilder noEnd;
    noEnd.addChunk("1tex", "a", "abc");
    EXPECT_EQ("I/O error or file is corrupt", load(noEnd.build(false), false));
    // Fifty zero bytes are too short for a header, so the short read is reported before the magic
    // value is compared.
    EXPECT_EQ("I/O error or file is corrupt", load(HostBytes(50, 0), false));
    EXPECT_EQ("I/O error or file is corrupt", load(HostBytes(), false));
}

// A chunk whose size runs past the end of the file: the skip stops at the
// end of the data and the loader reports the damage instead of spinning.
TEST_F(Package, OversizedChunkEndsAtTheEndOfTheData)
{
    addPackageLoadHandler("_dfm", recordingHandler);
    // The second size wraps to 0 if it is rounded up to 32 in 32 bits. The loader would then take
    // the 200 filler bytes for a header and report a magic mismatch, which the expected message
    // rules out.
    for (uint32_t size : {1000u, 0xFFFFFFFFu}) {
        HostBytes bytes = CPkgBuilder::header(CPkgBuilder::kMagic, CPkgBuilder::tagNumber("_dfm"), size, "m");
        bytes.resize(bytes.size() + 200, 7);
        EXPECT_EQ("I/O error or file is corrupt", load(bytes, false));
    }
}

// Skipping reads the stream, so a package can be read through a
// decompressing pipe.
TEST_F(Package, LoadsThroughADecompressingStream)
{
    gHandlerReads = 10;
    addPackageLoadHandler("phy2", recordingHandler);
    CPkgBuilder builder;
    builder.addChunk("phy2", "crate", HostBytes(300, 0));
    builder.addChunk("phy2", "barrel", HostBytes(70, 9));
    HostBytes packed;
    ASSERT_TRUE(compressWithEngineCodec(eCompressionType_RLE, builder.build(), packed));

    CInStreamMemory source(packed.data(), (int)packed.size());
    CCodec* codec = getCompressor(eCompressionType_RLE, false);
    CInStreamPipe pipe;
    pipe.open(codec, &source, 0, 2048);
    char message[kPackageMessageSize];
    EXPECT_TRUE(loadPackage(pipe, message)) << message;
    ASSERT_EQ(2u, gCalls.size());
    EXPECT_EQ("barrel", gCalls[1].name);
    // The first chunk spans 96 + 320 = 416 bytes, since 300 rounds up to 320. The second chunk's
    // data follows its own 96-byte header.
    EXPECT_EQ(416 + 96, gCalls[1].position);
    // The pipe was opened on this codec, so it is closed before the codec is released.
    pipe.close();
    releaseCodec(codec);
}

TEST_F(Package, StopsBeforeReadingWhenQuitIsRequested)
{
    volatile int quit = 1;
    setQuitFlagSource(&quit);
    CNoSeekStream stream(HostBytes(10, 0));
    char message[kPackageMessageSize];
    // Quitting counts as success with an empty message. Without the flag, these 10 bytes would be
    // too short for a header and the load would fail.
    EXPECT_TRUE(loadPackage(stream, message));
    EXPECT_EQ(0, stream.tell());
    EXPECT_STREQ("", message);
}

TEST_F(Package, RegistryRefusesBadTagsAndA26thHandler)
{
    // Death tests run the statement in a child process, so the registry in this process stays
    // empty for the loop below.
    EXPECT_DEATH(addPackageLoadHandler("tex", recordingHandler), "addPackageLoadHandler - Invalid tag name 'tex'");
    EXPECT_DEATH(addPackageLoadHandler("1texx", recordingHandler), "Invalid tag name '1texx'");
    for (int i = 0; i < kMaxPackageLoadHandlers; ++i) {
        // Gives distinct four-character tags from "tags" to "tygs", the last one at index 24.
        char tag[5] = {'t', (char)('a' + i), 'g', 's', 0};
        addPackageLoadHandler(tag, recordingHandler);
    }
    EXPECT_EQ(25, packageLoadHandlerCount);
    EXPECT_EQ(makePackageTag('t', 'y', 'g', 's'), packageLoadHandlerTagList[24]);
    // The tag itself is well formed, so only the full table can stop this registration.
    EXPECT_DEATH(addPackageLoadHandler("last", recordingHandler), "addPackageLoadHandler - too many!");
}

TEST_F(Package, NamesOfPackageFiles)
{
    char out[kMaxPathLength];
    getPackageName("level1", out);
    EXPECT_STREQ("level1.pkg", out);
    // The language is a global setting, so it is saved here and put back once both prefixes have
    // been checked.
    const ELanguage language = getCurrentLanguage();
    setCurrentLanguage(eLanguage_French);
    getLocalizedPackageName("level1", out);
    EXPECT_STREQ("fr_level1.pkg", out);
    setCurrentLanguage(eLanguage_English);
    getLocalizedPackageName("level1", out);
    EXPECT_STREQ("en_level1.pkg", out);
    setCurrentLanguage(language);
    // Results are cut to the path buffer.
    getPackageName(std::string(400, 'a').c_str(), out);
    EXPECT_EQ((size_t)kMaxPathLength - 1, std::strlen(out));
}

TEST_F(Package, TextureChunksGoToTheInstalledCache)
{
    static std::string sCached;
    addPackageLoadHandler("1tex", packageHandler_1tex);
    CPkgBuilder builder;
    builder.addChunk("1tex", "wall", "texels");
    builder.addChunk("1tex", "floor", "more");
    EXPECT_EQ("", load(builder.build(), true)); // no cache: skipped

    setPackageTextureCache([](const char* name, bool streamed, CInStream& stream) {
        // Six bytes are read into seven zeroed ones. For "more" the last two come from the chunk's
        // zero padding, so the text still ends after four characters.
        char data[7] = {};
        stream.read(data, 6);
        sCached += std::string(name) + (streamed ? "+" : "-") + data + ";";
    });
    EXPECT_EQ("", load(builder.build(), true));
    EXPECT_EQ("wall-texels;floor-more;", sCached);
}

// Covers loading by file name, which needs a mounted disc. The disc is set up before the registry
// is cleared and torn down after it.
class PackageFile : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        packageLoadHandlerCount = 0;
        gCalls.clear();
        gHandlerReads = 0;
    }
    void TearDown() override
    {
        packageLoadHandlerCount = 0;
        FileTestDisc::TearDown();
    }
};

TEST_F(PackageFile, LoadsFromThePackageDirectory)
{
    addPackageLoadHandler("_sub", recordingHandler);
    CPkgBuilder builder;
    builder.addChunk("_sub", "subtitles", "hello");
    addFile("package/level1.pkg", builder.build());
    HostBytes bad = builder.build();
    // Byte 4 is the low byte of the tag, and so its last character.
    bad[4] = 'q'; // tag "_suq"
    addFile("package/bad.pkg", bad);
    mountDisc();

    // A missing file only returns false, while a damaged one, as the last check shows, ends the
    // program with the package name and the loader's message.
    EXPECT_FALSE(loadPackage("missing.pkg"));
    EXPECT_TRUE(gCalls.empty());
    // The file was added in lower case under package/, so the lookup has to supply the directory
    // and ignore case.
    EXPECT_TRUE(loadPackage("LEVEL1.PKG"));
    ASSERT_EQ(1u, gCalls.size());
    EXPECT_EQ("subtitles", gCalls[0].name);
    EXPECT_DEATH(loadPackage("bad.pkg"), "Error loading bad.pkg: Unknown tag '_suq', name 'subtitles'");
}

} // namespace

// A small package cut at every byte and with each byte flipped in turn:
// every copy loads or is refused with one of the loader's messages; a cut
// copy never loads, since its end chunk is gone.
TEST_F(Package, EveryCutAndFlipLoadsOrIsRefusedWithItsMessage)
{
    addPackageLoadHandler("1tex", recordingHandler);
    gHandlerReads = 4;
    CPkgBuilder builder;
    builder.addChunk("1tex", "first", "abcdefgh");
    builder.addChunk("1tex", "second", "");
    const std::vector<std::string> messages = {"I/O error or file is corrupt",
                                               "File is corrupt - magic value mismatch in chunk head"};
    int refused = 0;
    for (const SDamagedCopy& copy : damagedCopies(builder.build())) {
        CInStreamMemory stream(copy.bytes.data(), (int)copy.bytes.size());
        char message[kPackageMessageSize];
        if (loadPackage(stream, message)) {
            EXPECT_FALSE(copy.cut) << copy.describe();
            continue;
        }
        ++refused;
        const std::string text = message;
        // The tag and name quoted in this message depend on which byte was flipped, so only its
        // start is compared. The other two messages must match exactly.
        EXPECT_TRUE(text.rfind("Unknown tag '", 0) == 0 ||
                    std::find(messages.begin(), messages.end(), text) != messages.end())
            << copy.describe() << ": " << text;
    }
    // The built package is 320 bytes long: 128 for the first chunk, then 96 for the empty one and
    // 96 for the end chunk. Cuts account for about one refusal per byte, so passing this count
    // requires refused flips as well.
    EXPECT_GT(refused, (int)builder.build().size());
}
