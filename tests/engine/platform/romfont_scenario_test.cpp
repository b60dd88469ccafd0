// The ROM font as a console screen uses it over many frames: the screen's
// own scale, colours and shadow, messages measured between draws, wrapped
// lines drawn centred, and the memory of it all given back afterwards.
#include "engine/core/heap.h"
#include "engine/core/strlist.h"
#include "engine/platform/gcutil.h"
#include "engine/platform/romfont.h"
#include "tests/engine/platform/romfont_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace romfont_scenario {

using ROMFontScreenScenario = ROMFontTest;

const char* const kScreenText =
    "The disc could not be read. Press {A} to try again or {HOME} to leave; "
    "please read the Wii Operations Manual for more information.";

// One frame of the screen: it sets its look, measures a message between
// draws (as the retry screen lays its buttons out) and draws the wrapped
// text centred line by line. Returns the quads drawn this frame.
std::vector<SROMFontQuad> drawScreenFrame(CROMFont& font, CROMFontRecorder& recorder, CMessage& message,
                                          int frame)
{
    recorder.events.clear();
    recorder.nextZ = 0.0f;
    font.scale = 1.5f;
    font.color = 0xFFFFFFC0u;
    font.shadowColor = 0x000000FFu;
    CStrList lines;
    wrapText(kScreenText, lines, 420.0f);
    // Every other frame the message changes; the font's look must not.
    message.setText(frame % 2 ? "Retry {A}" : "Retry");
    float y = 100.0f;
    for (int i = 0; i < lines.count; ++i) {
        font.drawStringC(320.0f, y, lines.get(i));
        y += float(font.fontData->leading) * font.scale;
    }
    return recorder.quads();
}

bool sameQuads(const std::vector<SROMFontQuad>& a, const std::vector<SROMFontQuad>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].x0 != b[i].x0 || a[i].y0 != b[i].y0 || a[i].x1 != b[i].x1 || a[i].y1 != b[i].y1 ||
            a[i].u0 != b[i].u0 || a[i].v0 != b[i].v0 || a[i].color != b[i].color)
            return false;
    }
    return true;
}

// Frame after frame the screen draws the same picture: measuring a message
// at scale 1 in the middle of the frame, the shadow pass and the wrapped
// lines leave scale, colours and the renderer's state as they were. Each
// line is centred on the screen at the screen's scale, the shadow lies two
// pixels down and right of the text, and once the screen has gone every
// byte it took from MEM2 is back.
TEST_F(ROMFontScreenScenario, FramesRepeatExactlyAndTheScreenGivesItsMemoryBack)
{
    {
        // gtest keeps the storage of its trace stack once used.
        SCOPED_TRACE("warm-up");
    }
    const int usedBefore = gOurMem2Heap.usedBytes;
    std::vector<SROMFontQuad> first;
    {
        CMessage message;
        for (int frame = 0; frame < 6; ++frame) {
            std::vector<SROMFontQuad> quads = drawScreenFrame(font, recorder, message, frame);
            SCOPED_TRACE(frame);
            EXPECT_EQ(font.scale, 1.5f);
            EXPECT_EQ(font.color, 0xFFFFFFC0u);
            EXPECT_EQ(font.shadowColor, 0x000000FFu);
            // The renderer's colour and blend are put back after each string.
            const SROMFontEvent& last = recorder.events.back();
            EXPECT_EQ(last.what, "setColor");
            EXPECT_EQ(last.a, recorder.colorA);
            EXPECT_EQ(last.r, recorder.colorR);
            if (frame == 0)
                first = quads;
            else
                EXPECT_TRUE(sameQuads(first, quads));
            // The message is measured at scale 1 whatever the screen uses.
            const char* text = frame % 2 ? "Retry {A}" : "Retry";
            font.scale = 1.0f;
            EXPECT_EQ(message.width, font.getTextWidth(text));
            font.scale = 1.5f;
        }
    }
    ASSERT_FALSE(first.empty());

    // Shadow quads come first in each string and mirror the text's.
    CStrList lines;
    wrapText(kScreenText, lines, 420.0f);
    ASSERT_GE(lines.count, 2);
    size_t q = 0;
    for (int i = 0; i < lines.count; ++i) {
        SCOPED_TRACE(lines.get(i));
        const float width = font.getTextWidth(lines.get(i));
        EXPECT_LE(width, 420.0f);
        // Buttons are drawn once, by the text pass; characters twice.
        int characters = 0, buttons = 0;
        for (const char* p = lines.get(i); *p;) {
            float u0, v0, u1, v1, size;
            if (font.getButtonTex(p, u0, v0, u1, v1, size)) {
                ++buttons;
                p = std::strchr(p, '}') + 1;
            } else {
                ++characters;
                ++p;
            }
        }
        ASSERT_LE(q + size_t(2 * characters + buttons), first.size());
        const SROMFontQuad* shadow = &first[q];
        const SROMFontQuad* text = &first[q + size_t(characters)];
        EXPECT_EQ(shadow[0].color, 0x000000FFu);
        EXPECT_NEAR(shadow[0].x0 - text[0].x0, font.shadowOffsetX, 1e-3f);
        EXPECT_NEAR(shadow[0].y0 - text[0].y0, font.shadowOffsetY, 1e-3f);
        // Centred on 320 at the screen's scale.
        EXPECT_NEAR(text[0].x0, 320.0f - width * 0.5f, 1e-2f);
        q += size_t(2 * characters + buttons);
    }
    EXPECT_EQ(q, first.size());
    // The test's own records live in MEM2 too.
    lines.removeAll();
    std::vector<SROMFontQuad>().swap(first);
    std::vector<SROMFontEvent>().swap(recorder.events);
    EXPECT_EQ(gOurMem2Heap.usedBytes, usedBefore);
}

}  // namespace romfont_scenario
