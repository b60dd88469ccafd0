// The font cache over level loads: fonts released by one level are evicted
// when the next fills the cache, a kept font still draws where it did, an
// evicted name loads again from its file, and the fonts that the frame
// flushes are exactly the live ones.
#include "engine/render/bitfont.h"
#include "engine/render/font.h"
#include "tests/engine/render/texture_fixture.h"
#include "tests/support/font_builder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace fontcachelevels {

class FontCacheLevelsTest : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        gOpacity = 255;
    }
    void TearDown() override
    {
        for (int i = 0; i < CFontCache::cacheUsedCount; ++i)
            CFontCache::cacheList[i]->referenceCount = 0;
        CFontCache::removeUnused(false);
        TextureTest::TearDown();
    }
    // Glyphs 'A'..'D', each w pixels wide, spacing 0.
    static HostString glyphs(int w)
    {
        CFontBuilder b;
        b.header.charSpacing = 0;
        b.header.spaceWidth = 3;
        for (char c = 'A'; c <= 'D'; ++c)
            b.add(uint32_t(c) << 24, (c - 'A') * w, 0, w, 10);
        return b.buildFnt();
    }
    static CBitFont* load(const std::string& name)
    {
        FastString error;
        CStrList warnings;
        CBitFont* font = CFontCache::load(name.c_str(), error, warnings);
        EXPECT_NE(nullptr, font) << name << ": " << (const char*)error;
        return font;
    }
    // The left edges of the quads drawn since the log was cleared.
    static std::vector<float> lefts()
    {
        std::vector<float> out;
        for (u32 i = 0; i < GXControlGetDrawCount(); ++i) {
            const GXControlDraw* d = GXControlGetDraw(i);
            for (u32 v = 0; v + 3 < d->storedVertices; v += 4)
                out.push_back(d->vertices[v].pos[0]);
        }
        return out;
    }
};

TEST_F(FontCacheLevelsTest, FontsEvictedByTheNextLevelLoadAgainAndKeptOnesStillDraw)
{
    for (int i = 0; i < 20; ++i)
        addFile("data/lv" + std::to_string(i) + ".fnt", glyphs(4 + i));
    mountDisc();
    CFontCache::init();
    const int fontsBefore = gFontCount;
    // Level 1 fills the cache; its end releases all but lv0 and lv5.
    std::vector<CBitFont*> level1;
    for (int i = 0; i < 16; ++i)
        level1.push_back(load("lv" + std::to_string(i) + ".fnt"));
    EXPECT_EQ(fontsBefore + 16, gFontCount);
    for (int i = 0; i < 16; ++i)
        if (i != 0 && i != 5)
            CFontCache::removeReference(level1[i]);
    // Nothing is evicted until a load finds the cache full.
    EXPECT_EQ(16, CFontCache::cacheUsedCount);
    CBitFont* kept = level1[5];
    // Level 2 loads three new fonts and an evicted one again.
    CBitFont* l16 = load("lv16.fnt");
    EXPECT_EQ(3, CFontCache::cacheUsedCount);
    EXPECT_EQ(fontsBefore + 3, gFontCount);
    load("lv17.fnt");
    load("lv18.fnt");
    CBitFont* again = load("LV3.FNT");
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(7, again->getCharInfo("A")->width);  // read from its file again
    EXPECT_EQ(6, CFontCache::cacheUsedCount);
    EXPECT_EQ(fontsBefore + 6, gFontCount);
    EXPECT_EQ(kept, load("lv5.fnt"));
    EXPECT_EQ(2, static_cast<CBitFontCacheEntry*>(kept)->referenceCount);
    for (int i = 0; i < CFontCache::cacheUsedCount; ++i)
        EXPECT_EQ(i, CFontCache::cacheList[i]->index);

    // The kept font draws as it did; the frame's flush sends every live
    // font's batch, one draw each.
    kept->cacheUngracefully();
    again->cacheUngracefully();
    l16->cacheUngracefully();
    GXControlClearLog();
    EXPECT_EQ(27, kept->drawText("ABC", 10, 20, 0xFFFFFFFFu, 0));  // 9-pixel glyphs
    EXPECT_EQ(14, again->drawText("AB", 50, 20, 0xFFFFFFFFu, 0));
    EXPECT_EQ(20, l16->drawText("A", 100, 20, 0xFFFFFFFFu, 0));
    EXPECT_EQ(0u, GXControlGetDrawCount());  // batched until the flush
    flushAllFonts();
    EXPECT_EQ(3u, GXControlGetDrawCount());
    std::vector<float> x = lefts();
    std::sort(x.begin(), x.end());
    EXPECT_EQ((std::vector<float>{10, 19, 28, 50, 57, 100}), x);
    GXControlClearLog();
    flushAllFonts();
    EXPECT_EQ(0u, GXControlGetDrawCount());
}

}  // namespace fontcachelevels
