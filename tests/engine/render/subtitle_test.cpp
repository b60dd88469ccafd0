// Subtitle sets: the builder's bytes, reading per language, selecting the
// subtitle of a playback time, the 32-set cache, loose files and package
// chunks, and files cut short.
#include "engine/core/newmsg.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/subtitle.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/support/subtitle_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Texts not set here keep the builder's default; leaving out fr makes the French text empty.
SSubtitleBuild line(float start, float end, const char* en, const char* fr = "")
{
    SSubtitleBuild s;
    s.start = start;
    s.end = end;
    s.text[eLanguage_English] = en;
    s.text[eLanguage_French] = fr;
    return s;
}

// Four subtitles: two back to back, a gap, and two that overlap.
SSubtitleSetBuild timeline()
{
    // The dependency name is 12 characters plus its terminator, and FilesCutShortFailAtEveryLength
    // counts those 13 bytes by hand. Renaming it means redoing that sum. Other tests rely on the
    // order and times of the four lines as well.
    SSubtitleSetBuild set;
    set.dependencies.push_back("timeline.txt");
    set.subtitles = {line(0, 1, "A", "a"), line(1, 2, "B", "b"), line(3, 4, "C", "c"), line(3.5f, 5, "D", "d")};
    return set;
}

class SubtitleTest : public FileTestDisc {
protected:
    // The language is set before CSubtitleCache::init because init fixes the language that later
    // loads keep. A test that wants another language has to set it and call init again.
    void SetUp() override
    {
        FileTestDisc::SetUp();
        setCurrentLanguage(eLanguage_English);
        CSubtitleCache::init();
    }
    // The cache goes down before the disc fixture it was started on. The language is put back
    // because some tests change it and it would otherwise carry over into the next test.
    void TearDown() override
    {
        CSubtitleCache::kill();
        setCurrentLanguage(eLanguage_English);
        FileTestDisc::TearDown();
    }
    // Reads bytes into set; the result of loadBinary.
    bool read(CSubtitleSet& set, const HostBytes& bytes)
    {
        CInStreamMemory in(bytes.data(), int(bytes.size()));
        FastString message;
        const bool ok = set.loadBinary(in, message);
        // The message is copied into the fixture so that tests can compare it after this local is
        // gone. Each call overwrites it, including one that succeeds.
        error = (const char*)message;
        return ok;
    }
    // A set named name cached from a package chunk.
    static void addChunk(const char* name, const HostBytes& bytes)
    {
        CInStreamMemory in(bytes.data(), int(bytes.size()));
        // The set enters the cache without a reference. It takes an instance's cache call with the
        // same name to hold it.
        CSubtitleCache::packageHandler__sub(int(bytes.size()), name, in);
    }
    std::string error;
};

// Pins the layout byte by byte, so the reader tests below can trust the builder. Texts are
// zero-terminated and padded to a multiple of four: "Hi" takes 4 bytes, "Salut" takes 8 and an
// empty text takes 4. The dependency list here ends at 4 + 16 + 3 + 16 + 1 = 40, already a
// multiple of four, so no padding precedes the count.
TEST(SubtitleBuilder, MatchesHandWrittenBytes)
{
    SSubtitleSetBuild set;
    set.dependencies.push_back("ab");
    SSubtitleBuild s;
    s.text[0] = "Hi";
    s.text[1] = "Salut";
    s.text[12] = "abc";
    s.start = 1.0f;
    s.end = 2.5f;
    set.subtitles.push_back(s);
    const uint8_t expected[] = {
        3, 0, 0, 0,                                      // version
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // value of "ab"
        'a', 'b', 0,                                     // name
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // value of the end
        0,                                               // empty name, ending at 40
        1, 0, 0, 0,                                      // count
        'H', 'i', 0, 0,                                  // en
        'S', 'a', 'l', 'u', 't', 0, 0, 0,                // fr
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // it es de ja
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // pt nl ko cs
        0, 0, 0, 0, 0, 0, 0, 0,                          // hu pl
        'a', 'b', 'c', 0,                                // ru
        0, 0, 0x80, 0x3F, 0, 0, 0x20, 0x40,              // 1.0, 2.5
    };
    const HostBytes bytes = buildSubtitleSet(set);
    EXPECT_EQ(bytes, HostBytes(expected, expected + sizeof expected));

    // Parsing the bytes and building them again must give the same bytes, which shows that the
    // parser loses nothing the builder writes.
    SSubtitleSetBuild back;
    HostString message;
    ASSERT_TRUE(parseSubtitleSet(bytes.data(), bytes.size(), back, message)) << message;
    EXPECT_EQ(buildSubtitleSet(back), bytes);
}

TEST(SubtitleBuilder, ListingsRefuseBadLines)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"en Hello\n", ":1: a text before the first subtitle line"},
        {"subtitle 1\n", ":1: subtitle takes START and END in seconds"},
        {"subtitle 1 x\n", ":1: subtitle takes START and END in seconds"},
        {"\nsubtitle 0 1\nxx Hello\n", ":3: unknown item 'xx'"},
        {"subtitle 0 1\nen caf\xc3\xa9\n", ":2: a text character above 127"},
        {"dependency\n", ":1: dependency takes one NAME"},
    };
    for (const auto& c : cases) {
        HostVector<HostString> lines;
        HostString text = c.text;
        // Cuts the text at each newline and keeps empty lines, so "\nsubtitle 0 1\nxx Hello\n"
        // becomes "", "subtitle 0 1" and "xx Hello". Anything after the last newline would be
        // dropped, so every case has to end with one.
        for (size_t at = 0, nl; (nl = text.find('\n', at)) != HostString::npos; at = nl + 1)
            lines.push_back(text.substr(at, nl - at));
        SSubtitleSetBuild set;
        HostString message;
        EXPECT_FALSE(parseSubtitleListing(lines, set, message)) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
    }
}

TEST_F(SubtitleTest, OnlyTheCachesLanguageIsKept)
{
    const HostBytes bytes = buildSubtitleSet(timeline());
    const struct {
        ELanguage language;
        int slot;
        const char* first;
    } cases[] = {
        {eLanguage_English, 0, "A"},
        {eLanguage_French, 1, "a"},
        {ELanguage(-1), 0, "A"},  // a negative language reads the first slot
    };
    for (const auto& c : cases) {
        setCurrentLanguage(c.language);
        // SetUp already started the cache in English. Without this second init the French case
        // would still read the English texts.
        CSubtitleCache::init();
        CSubtitleSet set;
        ASSERT_TRUE(read(set, bytes)) << error;
        ASSERT_EQ(set.subtitles.n(), 4);
        EXPECT_STREQ(set.subtitles[0].text[c.slot], c.first);
        // The slots of the other languages must read as empty strings, not as null.
        for (int l = 0; l < kSubtitleLanguageCount; ++l)
            if (l != c.slot) {
                EXPECT_STREQ(set.subtitles[0].text[l], "") << l;
            }
        // The last record's times come out right only if the reader stepped over every text before
        // them, kept or not. Both values are exact in binary, so plain equality holds.
        EXPECT_EQ(set.subtitles[3].start, 3.5f);
        EXPECT_EQ(set.subtitles[3].end, 5.0f);
    }
}

TEST_F(SubtitleTest, TheFirstSubtitleHoldingTheTimeIsSelected)
{
    addChunk("timeline", buildSubtitleSet(timeline()));
    CSubtitleSetInstance instance;
    FastString message;
    CStrList warnings;
    // The chunk was added as "timeline"; finding it as "TimeLine" shows that names match without
    // regard to case.
    ASSERT_TRUE(instance.cache("TimeLine", message, warnings));
    const struct {
        float time;
        const char* text;  // null: none
    } cases[] = {
        {-0.5f, nullptr}, {0.0f, "A"},
        {1.0f, "B"},      // the end of A is the start of B
        {2.0f, nullptr},  // the end of B, nothing starts there
        {3.5f, "C"},      // C and D overlap: the first in the file wins
        {4.0f, "D"},      {5.0f, nullptr},
    };
    for (const auto& c : cases) {
        instance.update(c.time);
        // Starts at a value no case expects, so the 0 checked when nothing is shown must have been
        // written by getCurrentText.
        float duration = -1.0f;
        const char* text = instance.getCurrentText(&duration);
        if (c.text) {
            EXPECT_STREQ(text, c.text) << c.time;
            EXPECT_GT(duration, 0.0f) << c.time;
        } else {
            EXPECT_EQ(text, nullptr) << c.time;
            EXPECT_EQ(duration, 0.0f) << c.time;
        }
    }
}

TEST_F(SubtitleTest, UpdateReportsOnlyChanges)
{
    SSubtitleSetBuild build = timeline();
    // B keeps its time range but loses its text, which separates a selected subtitle with nothing
    // to say from no subtitle at all.
    build.subtitles[1].text[eLanguage_English] = "";
    addChunk("timeline", buildSubtitleSet(build));
    CSubtitleSetInstance instance;
    // An instance that holds no set reports no change and has no text, even at a time when A would
    // be shown.
    EXPECT_FALSE(instance.update(0.5f));
    EXPECT_EQ(instance.getCurrentText(nullptr), nullptr);
    FastString message;
    CStrList warnings;
    ASSERT_TRUE(instance.cache("timeline", message, warnings));
    EXPECT_TRUE(instance.update(0.25f));
    EXPECT_FALSE(instance.update(0.75f));
    float duration = 0.0f;
    EXPECT_STREQ(instance.getCurrentText(&duration), "A");
    // The duration is the subtitle's whole length, end minus start, not what remains: at 0.75 it
    // is still 1.0, not 0.25.
    EXPECT_EQ(duration, 1.0f);
    EXPECT_TRUE(instance.update(1.5f));
    const char* empty = instance.getCurrentText(nullptr);
    ASSERT_NE(empty, nullptr);  // an empty text is an empty string
    EXPECT_STREQ(empty, "");
    // Leaving B for the gap between 2 and 3 counts as a change; moving on inside the gap does not.
    EXPECT_TRUE(instance.update(2.5f));
    EXPECT_FALSE(instance.update(2.75f));
}

TEST_F(SubtitleTest, ThirtyTwoSetsFillTheCacheAndUnusedOnesMakeRoom)
{
    const HostBytes bytes = buildSubtitleSet(timeline());
    CSubtitleSetInstance instances[kSubtitleCacheSize];
    FastString message;
    CStrList warnings;
    // Each instance keeps a reference to its set, so once the loop is done no set can be purged to
    // make room.
    for (int i = 0; i < kSubtitleCacheSize; ++i) {
        const std::string name = "set" + std::to_string(i);
        addChunk(name.c_str(), bytes);
        ASSERT_TRUE(instances[i].cache(name.c_str(), message, warnings));
    }
    EXPECT_EQ(CSubtitleCache::allocFromCache(message), nullptr);
    EXPECT_STREQ(message, "Subtitle cache full. The cache can store a maximum of 32 files.");
    CSubtitleSetInstance extra;
    // "other" is not cached and would need a slot of its own, so the call fails and the instance
    // stays without a set.
    EXPECT_FALSE(extra.cache("other", message, warnings));
    EXPECT_EQ(extra.set, nullptr);

    // A second instance shares a set; freeing one set's only instance lets
    // the next allocation purge it and renumber the rest.
    CSubtitleSetInstance shared;
    // A name already in the cache needs no new slot, so this succeeds although the cache is full.
    ASSERT_TRUE(shared.cache("SET5", message, warnings));
    EXPECT_EQ(shared.set, instances[5].set);
    EXPECT_EQ(shared.set->referenceCount, 2);
    instances[3].freeMemory();
    CSubtitleSet* fresh = CSubtitleCache::allocFromCache(message);
    ASSERT_NE(fresh, nullptr);
    // Purging set3 leaves 31 sets and moves set4 to set31 down by one, so the new set takes index
    // 31. The instances' pointers stay good, as only the list positions change.
    EXPECT_EQ(fresh->cacheIndex, kSubtitleCacheSize - 1);
    EXPECT_EQ(instances[4].set->cacheIndex, 3);
    EXPECT_STREQ(CSubtitleCache::cacheList[3]->name, "set4");
}

TEST_F(SubtitleTest, LooseFilesLoadFromTheSubtitleFolder)
{
    addFile("data/subtitle/intro.subb", buildSubtitleSet(timeline()));
    mountDisc();
    CSubtitleSetInstance instance;
    FastString message;
    CStrList warnings;
    // Raised beforehand to show that the load gets through despite the flag and leaves it as it
    // found it. It is global, so it is lowered again below for the tests that follow.
    gShouldNotHitTheDisk = true;
    ASSERT_TRUE(instance.cache("intro.txt", message, warnings)) << (const char*)message;
    EXPECT_TRUE(gShouldNotHitTheDisk);  // restored after the read
    gShouldNotHitTheDisk = false;
    // The file is found as intro.subb in the subtitle folder, but the set keeps the name it was
    // asked for, extension included.
    EXPECT_STREQ(instance.set->name, "intro.txt");
    EXPECT_EQ(instance.set->referenceCount, 1);
    EXPECT_TRUE(instance.update(1.0f));
    EXPECT_STREQ(instance.getCurrentText(nullptr), "B");

    CSubtitleSetInstance missing;
    EXPECT_FALSE(missing.cache("absent", message, warnings));
    EXPECT_STREQ(message, "CSubtitleSet - unable to open file absent");
    EXPECT_EQ(missing.set, nullptr);
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, 2);  // the failed set waits, unreferenced
    // The intro set survives because its instance still references it; the failed set has no
    // reference and goes.
    CSubtitleCache::removeUnused(false);
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, 1);
}

TEST_F(SubtitleTest, ACachedChunkIsLeftUnread)
{
    const HostBytes bytes = buildSubtitleSet(timeline());
    addChunk("scene", bytes);
    // The handler is called directly rather than through addChunk, so that the stream's position
    // can be checked afterwards.
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    CSubtitleCache::packageHandler__sub(int(bytes.size()), "SCENE", in);
    EXPECT_EQ(in.tell(), 0);
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, 1);
    EXPECT_EQ(CSubtitleCache::cacheList[0]->referenceCount, 0);
}

TEST_F(SubtitleTest, TheLanguageIsFixedWhenTheCacheStarts)
{
    setCurrentLanguage(eLanguage_French);
    // The chunk is read after the switch to French, yet the English "A" is kept, since init ran in
    // SetUp while the language was English.
    addChunk("late", buildSubtitleSet(timeline()));
    CSubtitleSetInstance instance;
    FastString message;
    CStrList warnings;
    ASSERT_TRUE(instance.cache("late", message, warnings));
    instance.update(0.5f);
    EXPECT_STREQ(instance.getCurrentText(nullptr), "A");
}

TEST_F(SubtitleTest, FilesCutShortFailAtEveryLength)
{
    // Cuts inside the dependency list (bytes 4 to 35) stop in its shared
    // skipper's own fatal report; every other cut is an error.
    const HostBytes whole = buildSubtitleSet(timeline());
    // Version, value, "timeline.txt" with its terminator, end value, empty name and two bytes of
    // padding add up to 52, the offset of the count.
    const size_t listEnd = 4 + 16 + 13 + 16 + 1 + 2;
    ASSERT_EQ(listEnd % 4, 0u);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        if (cut >= 4 && cut < listEnd)
            continue;
        // A heap block of the cut's own size, so the sanitizer sees overreads.
        HostBytes part(whole.begin(), whole.begin() + long(cut));
        part.shrink_to_fit();
        CSubtitleSet set;
        EXPECT_FALSE(read(set, part)) << cut;
        EXPECT_EQ(error, "CSubtitleSet::loadBinary - Unexpected end of file") << cut;
        // Records read whole before the cut are dropped too: a cut inside the fourth subtitle
        // leaves none, not three.
        EXPECT_EQ(set.subtitles.n(), 0) << cut;
    }
    // A count far beyond the data ends at the first record cut short.
    HostBytes huge = whole;
    huge[listEnd] = huge[listEnd + 1] = huge[listEnd + 2] = huge[listEnd + 3] = 0xFF;
    CSubtitleSet set;
    EXPECT_FALSE(read(set, huge));
}

TEST_F(SubtitleTest, CutPackageChunksAndBadVersionsStopTheProgram)
{
    SSubtitleSetBuild build = timeline();
    build.version = 2;
    CSubtitleSet set;
    // EXPECT_DEATH runs its statement in a child process, so neither stop touches this test's own
    // cache. A wrong version ends the program inside loadBinary instead of returning false.
    EXPECT_DEATH(read(set, buildSubtitleSet(build)), "CSubtitleSet::loadBinary - Bad version 2 must be 3");
    const HostBytes whole = buildSubtitleSet(timeline());
    // One byte short cuts D's end time. Through read the same bytes merely return false; the
    // package handler turns that failure into a fatal report naming the chunk.
    const HostBytes cut(whole.begin(), whole.end() - 1);
    EXPECT_DEATH(addChunk("cut", cut),
                 "Subtitle 'cut' in package is corrupt.  CSubtitleSet::loadBinary - Unexpected end of file");
}

}  // namespace
