// Subtitles over a cinematic's playback: the texts shown, replaced and
// timed out frame by frame, and a set from a level package that outlives
// the level only while a cinematic holds it.
#include "engine/core/newmsg.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/subtitle.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/support/subtitle_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace subtitleplayback {

SSubtitleBuild cue(float start, float end, const char* en, const char* de)
{
    SSubtitleBuild s;
    s.start = start;
    s.end = end;
    s.text[eLanguage_English] = en;
    s.text[eLanguage_German] = de;
    return s;
}

class SubtitlePlaybackTest : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        setCurrentLanguage(eLanguage_German);
        CSubtitleCache::init();
    }
    void TearDown() override
    {
        CSubtitleCache::kill();
        setCurrentLanguage(eLanguage_English);
        FileTestDisc::TearDown();
    }
    static void addChunk(const char* name, const HostBytes& bytes)
    {
        CInStreamMemory in(bytes.data(), int(bytes.size()));
        CSubtitleCache::packageHandler__sub(int(bytes.size()), name, in);
    }
    // Plays the instance from 0 in steps of dt up to end, as a streamed
    // cinematic does; each change as "frame:text/duration" ("-" for none).
    static std::string play(CSubtitleSetInstance& sub, float dt, int frames)
    {
        std::string out;
        for (int f = 0; f < frames; ++f) {
            if (!sub.update(float(f) * dt))
                continue;
            float duration = -1.0f;
            const char* text = sub.getCurrentText(&duration);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s%d:%s/%.2f", out.empty() ? "" : " ", f, text ? text : "-", duration);
            out += buf;
        }
        return out;
    }
};

TEST_F(SubtitlePlaybackTest, ACinematicShowsReplacesAndTimesOutItsLines)
{
    SSubtitleSetBuild set;
    // Back to back, a gap, an overlap where the earlier line wins, and a
    // last line the playback ends inside.
    set.subtitles = {cue(0.5f, 1.0f, "one", "eins"), cue(1.0f, 1.5f, "two", "zwei"),
                     cue(2.0f, 3.0f, "three", "drei"), cue(2.5f, 3.5f, "four", "vier"),
                     cue(4.0f, 9.0f, "five", "")};
    addChunk("intro_cine", buildSubtitleSet(set));
    CSubtitleSetInstance sub;
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(sub.cache("INTRO_CINE", error, warnings)) << (const char*)error;
    // Steps of 0.25 s, exact in binary: frame 2 = 0.5 s and so on.
    EXPECT_EQ("2:eins/0.50 4:zwei/0.50 6:-/0.00 8:drei/1.00 12:vier/1.00 14:-/0.00 16:/5.00", play(sub, 0.25f, 20));
    // The cinematic restarts: the cursor follows the time backwards.
    EXPECT_TRUE(sub.update(0.75f));
    EXPECT_STREQ("eins", sub.getCurrentText(nullptr));
    EXPECT_FALSE(sub.update(0.9f));
    sub.freeMemory();
    EXPECT_FALSE(sub.update(0.75f));
    EXPECT_EQ(nullptr, sub.getCurrentText(nullptr));
}

TEST_F(SubtitlePlaybackTest, APackageSetOutlivesItsLevelOnlyWhileHeld)
{
    SSubtitleSetBuild a, b;
    a.subtitles = {cue(0, 1, "a", "A")};
    b.subtitles = {cue(0, 2, "b", "B")};
    // Level 1 brings two sets; its cinematic holds one.
    addChunk("cine_a", buildSubtitleSet(a));
    addChunk("cine_b", buildSubtitleSet(b));
    CSubtitleSetInstance held;
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(held.cache("cine_b", error, warnings));
    CSubtitleCache::removeUnused(false);  // level 1 unloads
    ASSERT_EQ(1, CSubtitleCache::cacheUsedCount);
    EXPECT_EQ(0, CSubtitleCache::cacheList[0]->cacheIndex);
    EXPECT_EQ(1, CSubtitleCache::cacheList[0]->referenceCount);
    EXPECT_TRUE(held.update(1.5f));
    float duration = 0;
    EXPECT_STREQ("B", held.getCurrentText(&duration));
    EXPECT_EQ(2.0f, duration);
    // Level 2 brings the same name again: the held set is kept, unread.
    SSubtitleSetBuild other;
    other.subtitles = {cue(0, 2, "x", "X")};
    addChunk("CINE_B", buildSubtitleSet(other));
    EXPECT_EQ(1, CSubtitleCache::cacheUsedCount);
    // A second cinematic shares it; both release, and it goes with level 2.
    CSubtitleSetInstance second;
    ASSERT_TRUE(second.cache("cine_b", error, warnings));
    EXPECT_EQ(2, CSubtitleCache::cacheList[0]->referenceCount);
    EXPECT_TRUE(second.update(0.0f));
    EXPECT_STREQ("B", second.getCurrentText(nullptr));
    held.freeMemory();
    second.freeMemory();
    CSubtitleCache::removeUnused(false);
    EXPECT_EQ(0, CSubtitleCache::cacheUsedCount);
    // Without the package and without a loose file, the name no longer loads.
    CSubtitleSetInstance late;
    EXPECT_FALSE(late.cache("cine_b", error, warnings));
    EXPECT_STREQ("CSubtitleSet - unable to open file cine_b", (const char*)error);
    EXPECT_FALSE(late.update(0.5f));
}

}  // namespace subtitleplayback
