// The editor message box's text through the renderer when a fatal report is
// raised before the fonts are cached (a damaged start-up file, say): the box
// draws no text rather than selecting an uncached page, which is fatal in
// turn and aborts before the first report reaches the screen.
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/editortools.h"
#include "engine/game/editortools_render.h"
#include "engine/platform/deterministic.h"
#include "engine/platform/gtfo.h"
#include "engine/render/bitfont.h"
#include "engine/render/display_list_prim.h"
#include "engine/render/font.h"
#include "tests/engine/render/texture_fixture.h"
#include "tests/support/font_builder.h"

namespace {

class EditorFontDamage : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        savedRenderer = gEditorToolsRenderer;
        savedFont = gEdFont;
        installDebugPrimServices();
        CFontBuilder b;
        for (char c = 'A'; c <= 'Z'; ++c)
            b.add(uint32_t(c) << 24, (c - 'A') * 10, 0, 10, 12);
        const HostString text = b.buildFnt();
        CInStreamMemory in(text.data(), (int)text.size());
        FastString error;
        CStrList warnings;
        ASSERT_TRUE(font.loadFnt(in, "ed.fnt", error, warnings)) << (const char*)error;
    }
    void TearDown() override
    {
        gEdFont = savedFont;
        gEditorToolsRenderer = savedRenderer;
        font.kill();
        TextureTest::TearDown();
    }

    // Draws through the renderer's editor services and flushes every font;
    // the number of draws that reached the graphics layer.
    u32 drawThroughEditor(const char* text)
    {
        GXControlClearLog();
        gEditorToolsRenderer->drawText(&font, 20, 20, 0xFFFFFFFFu, 0, text);
        gEditorToolsRenderer->flushAllFonts();
        return GXControlGetDrawCount();
    }

    IEditorToolsRenderer* savedRenderer = nullptr;
    const CBitFont* savedFont = nullptr;
    CBitFont font;
};

TEST_F(EditorFontDamage, AnUncachedFontDrawsNothingAndACachedOneDraws)
{
    EXPECT_EQ(0u, drawThroughEditor("ABC"));
    font.cacheUngracefully();
    EXPECT_GT(drawThroughEditor("ABC"), 0u);
}

TEST_F(EditorFontDamage, TheErrorBoxBeforeTheFontsAreCachedReturns)
{
    // The fatal report's sink: one frame of the box in the deterministic
    // mode, with the debug font loaded but its page not yet cached.
    const bool wasDeterministic = isDeterministicMode();
    setDeterministicMode(true);
    gEdFont = &font;
    gEd->error("FATAL ERROR\n%s", "Msg: bad material");
    setDeterministicMode(wasDeterministic);
    EXPECT_EQ(0, gtfoCalled);
}

}  // namespace
