// The skeletal simulation file cache: files from the disc's "skeletal"
// folder, the "_sbs" and "_jug" package chunks, the table's limit and reset.
#include "engine/anim/skeletal_sim_file.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/support/jug_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies the characters only and adds no ending zero, so the size written into a chunk is exactly
// the length of the text.
HostBytes simText(const std::string& text)
{
    return HostBytes(text.begin(), text.end());
}

// Reads to the end of the stream, which getChar signals with a negative value. The stream is used
// up afterwards.
std::string streamText(CInStreamMemory& stream)
{
    std::string out;
    for (int c = stream.getChar(); c >= 0; c = stream.getChar())
        out += char(c);
    return out;
}

// Sends the same bytes to either of the two handlers, so a test can show that the tag makes no
// difference to what is cached.
void feedChunk(bool jug, const char* name, const HostBytes& chunk)
{
    CInStreamMemory stream(chunk.data(), int(chunk.size()));
    if (jug)
        CSkeletalSimFileCache::packageHandler__jug(0, name, stream);
    else
        CSkeletalSimFileCache::packageHandler__sbs(0, name, stream);
}

// The file table is static, so it is reset after each test; otherwise its entries would count
// towards the next test's limit.
class SkeletalSimFiles : public FileTestDisc {
protected:
    void TearDown() override
    {
        CSkeletalSimFileCache::reset();
        FileTestDisc::TearDown();
    }
    FastString error;
};

// Checks the chunk builder before the other tests depend on it. The header is two integers, low
// byte first: version 1, then size 3 for "ab\n". A version of 0x102 comes out as the bytes 2, 1,
// 0, 0.
TEST(SkeletalSimChunk, BuilderWritesVersionAndSizeBeforeTheText)
{
    const HostBytes expected = {1, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', '\n'};
    EXPECT_EQ(skeletalSimChunk(simText("ab\n")), expected);
    const HostBytes other = {2, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(skeletalSimChunk(HostBytes(), 0x102), other);
}

TEST_F(SkeletalSimFiles, DiscFilesAreServedFromTheFirstLoadIgnoringCase)
{
    addFile("skeletal/Flag.jug", std::string("first"));
    addFile("skeletal/props/rag.sbs", std::string("rag doll"));
    mountDisc();

    CInStreamMemory stream;
    ASSERT_TRUE(CSkeletalSimFileCache::cache("Flag.jug", stream, error)) << (const char*)error;
    EXPECT_EQ(streamText(stream), "first");
    // The disc changing underneath does not matter: the cached text serves.
    addFile("skeletal/Flag.jug", std::string("second"));
    CInStreamMemory again;
    ASSERT_TRUE(CSkeletalSimFileCache::cache("FLAG.JUG", again, error));
    EXPECT_EQ(streamText(again), "first");
    // Two calls with different spellings share one entry, which keeps the spelling of the first.
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), 1);
    EXPECT_STREQ(CSkeletalSimFileCache::getEntry(0)->name, "Flag.jug");

    // A model's file: its name with the extension changed, with or without
    // the leading "skeletal" folder.
    CInStreamMemory rag;
    // "skeletal\props\rag.bfm" loses its folder and changes its extension, giving "props\rag.sbs",
    // which is then looked for under "skeletal" on the disc.
    ASSERT_TRUE(CSkeletalSimFileCache::cacheForModel("skeletal\\props\\rag.bfm", ".sbs", rag, error))
        << (const char*)error;
    EXPECT_EQ(streamText(rag), "rag doll");
    char name[kSkeletalSimFileNameSize];
    CSkeletalSimFileCache::makeFileName("props\\rag", ".jug", name, sizeof name);
    EXPECT_STREQ(name, "props\\rag.jug");
    // A name too long for the table is cut, keeping its extension.
    CSkeletalSimFileCache::makeFileName(std::string(200, 'a').c_str(), ".sbs", name, sizeof name);
    // The five places held back are the four characters of ".sbs" and the ending zero.
    EXPECT_EQ(std::string(name), std::string(kSkeletalSimFileNameSize - 5, 'a') + ".sbs");

    EXPECT_FALSE(CSkeletalSimFileCache::cache("missing.jug", stream, error));
    EXPECT_STREQ((const char*)error, "Can't find file missing.jug");
    // A name longer than the table holds is refused rather than cached
    // under a cut name that no later look-up would find.
    const std::string longName = std::string(70, 'n') + ".jug";
    addFile("skeletal/" + longName, std::string("long"));
    EXPECT_FALSE(CSkeletalSimFileCache::cache(longName.c_str(), stream, error));
    EXPECT_EQ(std::string((const char*)error), "Can't load file " + longName + ": Name too long");
    // The two entries are Flag.jug and props\rag.sbs. Neither the missing file nor the one with
    // the long name used up a slot, unlike a failed load in the animation file cache.
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), 2);

    CSkeletalSimFileCache::reset();
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), 0);
    // An index past the used entries gives null rather than a stale entry.
    EXPECT_EQ(CSkeletalSimFileCache::getEntry(0), nullptr);
}

// Five chunks go in and three entries come out: "FLAG.jug" repeats a cached name, and the name of
// 64 characters is too long and is skipped without stopping the program.
TEST_F(SkeletalSimFiles, BothChunkTagsCacheAlikeAndAKnownNameIsIgnored)
{
    mountDisc();
    feedChunk(false, "rag.sbs", skeletalSimChunk(simText("soft")));
    feedChunk(true, "Flag.jug", skeletalSimChunk(simText("cloth")));
    feedChunk(true, "FLAG.jug", skeletalSimChunk(simText("other")));
    // A chunk of size zero is valid and takes a slot; it is served later as an empty stream.
    feedChunk(false, "empty.jug", skeletalSimChunk(HostBytes()));
    feedChunk(true, std::string(64, 'x').c_str(), skeletalSimChunk(simText("lost")));
    ASSERT_EQ(CSkeletalSimFileCache::getUsedCount(), 3);
    CInStreamMemory stream;
    ASSERT_TRUE(CSkeletalSimFileCache::cache("flag.jug", stream, error));
    // The first chunk wins: "other" arrived under the same name and was dropped.
    EXPECT_EQ(streamText(stream), "cloth");
    ASSERT_TRUE(CSkeletalSimFileCache::cache("rag.sbs", stream, error));
    EXPECT_EQ(streamText(stream), "soft");
    ASSERT_TRUE(CSkeletalSimFileCache::cache("empty.jug", stream, error));
    EXPECT_EQ(streamText(stream), "");
}

TEST_F(SkeletalSimFiles, BadChunksAreFatal)
{
    // The header still promises 6 characters, but only 5 follow it.
    HostBytes shortText = skeletalSimChunk(simText("abcdef"));
    shortText.pop_back();
    HostBytes huge = skeletalSimChunk(HostBytes());
    // Byte 7 is the top byte of the size, so the header now claims 0x7f000000 bytes, about two
    // billion, with no text behind it.
    huge[7] = 0x7f;
    // The last case ends inside the header itself, with a whole version but only one byte of the
    // size.
    struct SCase {
        HostBytes chunk;
        const char* message;
    } cases[] = {
        {skeletalSimChunk(simText("x"), 2), "Incorrect skeletal sim file package header version 2 should be 1"},
        {shortText, "Error reading file"},
        {huge, "Error reading file"},
        {HostBytes{1, 0, 0, 0, 5}, "Error reading file"},
    };
    for (const SCase& c : cases)
        EXPECT_DEATH(feedChunk(true, "bad.jug", c.chunk), c.message);
}

// Fills the table with f0.jug to f63.jug through both handlers in turn, since both tags share one
// table.
TEST_F(SkeletalSimFiles, TheSixtyFifthFileIsFatal)
{
    for (int i = 0; i < kSkeletalSimFileCacheSize; ++i)
        feedChunk(i % 2 != 0, ("f" + std::to_string(i) + ".jug").c_str(), skeletalSimChunk(simText("x")));
    // The file really is on the disc, so the only thing that can stop the load below is the full
    // table.
    addFile("skeletal/late.jug", std::string("late"));
    mountDisc();
    CInStreamMemory stream;
    // A name already in the table needs no new slot and is still served.
    EXPECT_TRUE(CSkeletalSimFileCache::cache("F63.jug", stream, error));
    // A full table is fatal here even for a plain load; the skeleton and animation caches return
    // null with a message instead.
    EXPECT_DEATH(CSkeletalSimFileCache::cache("late.jug", stream, error), "CSkeletalSimFileCache - FULL");
    EXPECT_DEATH(feedChunk(false, "late.sbs", skeletalSimChunk(simText("x"))), "CSkeletalSimFileCache - FULL");
}

}  // namespace
