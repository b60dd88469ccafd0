// Subtitle sets at their limits: a set of no subtitles, times out of order,
// overlapping, reversed, negative, NaN and infinite, playback times of the
// same kinds, and a count far beyond the data.
#include "engine/core/newmsg.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/subtitle.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/support/subtitle_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace subtitleextremes {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

SSubtitleBuild cue(float start, float end, const char* en)
{
    SSubtitleBuild s;
    s.start = start;
    s.end = end;
    s.text[eLanguage_English] = en;
    return s;
}

class SubtitleExtremes : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        setCurrentLanguage(eLanguage_English);
        CSubtitleCache::init();
    }
    void TearDown() override
    {
        CSubtitleCache::kill();
        FileTestDisc::TearDown();
    }
    static void addChunk(const char* name, const HostBytes& bytes)
    {
        CInStreamMemory in(bytes.data(), int(bytes.size()));
        CSubtitleCache::packageHandler__sub(int(bytes.size()), name, in);
    }
    static void hold(CSubtitleSetInstance& instance, const char* name)
    {
        FastString error;
        CStrList warnings;
        ASSERT_TRUE(instance.cache(name, error, warnings)) << (const char*)error;
    }
};

TEST_F(SubtitleExtremes, ASetOfNoSubtitlesShowsNothingAtAnyTime)
{
    addChunk("empty", buildSubtitleSet(SSubtitleSetBuild()));
    CSubtitleSetInstance instance;
    hold(instance, "empty");
    for (float t : {0.0f, -1.0f, 1e30f, kNaN, kInf, -kInf}) {
        EXPECT_FALSE(instance.update(t)) << t;
        float duration = -1.0f;
        EXPECT_EQ(nullptr, instance.getCurrentText(&duration)) << t;
        EXPECT_EQ(0.0f, duration) << t;
    }
}

// Subtitles in file order, whatever their times: the first that holds the
// time wins; reversed, empty and NaN ranges hold no time; NaN and infinite
// playback times select nothing that is not open-ended.
TEST_F(SubtitleExtremes, OddTimesSelectOnlyTheRangesThatHoldThem)
{
    SSubtitleSetBuild set;
    set.subtitles = {
        cue(5, 6, "late"),        // 0: before an earlier one in the file
        cue(1, 2, "early"),       // 1
        cue(1.5f, 3, "overlap"),  // 2: loses to 1 where both hold
        cue(8, 7, "reversed"),    // 3: end before start
        cue(4, 4, "instant"),     // 4: empty range
        cue(kNaN, 10, "nanstart"),
        cue(9, kNaN, "nanend"),
        cue(-3, -1, "negative"),  // 7
        cue(20, kInf, "forever"), // 8
    };
    addChunk("odd", buildSubtitleSet(set));
    CSubtitleSetInstance instance;
    hold(instance, "odd");
    const struct {
        float time;
        const char* text;
        float duration;
    } cases[] = {
        {5.5f, "late", 1.0f},    {1.7f, "early", 1.0f}, {2.5f, "overlap", 1.5f}, {7.5f, nullptr, 0.0f},
        {4.0f, nullptr, 0.0f},   {9.5f, nullptr, 0.0f}, {-2.0f, "negative", 2.0f}, {1e30f, "forever", kInf},
        {kNaN, nullptr, 0.0f},   {-kInf, nullptr, 0.0f}, {kInf, nullptr, 0.0f},
    };
    for (const auto& c : cases) {
        instance.update(c.time);
        float duration = -1.0f;
        const char* text = instance.getCurrentText(&duration);
        if (c.text) {
            EXPECT_STREQ(c.text, text) << c.time;
        } else {
            EXPECT_EQ(nullptr, text) << c.time;
        }
        EXPECT_EQ(c.duration, duration) << c.time;
    }
    // Going back in time works as well as forward.
    EXPECT_TRUE(instance.update(1.2f));
    EXPECT_STREQ("early", instance.getCurrentText(nullptr));
}

// A count of 2^32 - 1 before one record ends at the first record cut short,
// without reserving room for the count.
TEST_F(SubtitleExtremes, ACountFarBeyondTheDataFailsWithoutASet)
{
    SSubtitleSetBuild set;
    set.subtitles = {cue(0, 1, "A")};
    HostBytes bytes = buildSubtitleSet(set);
    const HostBytes none = buildSubtitleSet(SSubtitleSetBuild());
    const size_t countAt = none.size() - 4;  // the count ends a set of none
    std::memset(&bytes[countAt], 0xFF, 4);
    CSubtitleSet loaded;
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    FastString error;
    EXPECT_FALSE(loaded.loadBinary(in, error));
    EXPECT_EQ(0, loaded.subtitles.n());
    EXPECT_STREQ("CSubtitleSet::loadBinary - Unexpected end of file", (const char*)error);
}

}  // namespace subtitleextremes
