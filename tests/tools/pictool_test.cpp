// pictool's picture sources: what each item draws, the sequences' fades and
// turns, and the sources it refuses.
#include "tests/support/picture_source.h"

#include <gtest/gtest.h>

namespace {

HostVector<HostString> linesOf(const char* text)
{
    HostVector<HostString> lines;
    HostString line;
    for (const char* c = text; *c; ++c) {
        if (*c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += *c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

uint32_t at(const SRastImage& image, int x, int y)
{
    return image.rgba[size_t(y) * size_t(image.width) + size_t(x)];
}

SRastImage draw(const char* text, int frame = 0)
{
    SPictureSource source;
    HostString error;
    EXPECT_TRUE(parsePictureSource(linesOf(text), source, error)) << error;
    SRastImage image;
    EXPECT_TRUE(drawPictureFrame(source, frame, image, error)) << error;
    return image;
}

TEST(PictureSource, ItemsDrawWhereTheSourceSays)
{
    const SRastImage image = draw("size 64 48\nbackground 0x000000 0x0000FF\nrect 2 2 4 4 0xFF0000\n"
                                  "disc 20 10 5 0x00FF00\nstar 40 30 8 0xFFFFFF\n"
                                  "text centre 30 1 0xFFFF00 I\n");
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 48);
    EXPECT_EQ(at(image, 0, 0), 0x000000FFu);         // the gradient's top
    EXPECT_EQ(at(image, 0, 47), 0x0000FFFFu);        // and its bottom
    EXPECT_EQ(at(image, 3, 3), 0xFF0000FFu);         // inside the rectangle
    EXPECT_EQ(at(image, 20, 10), 0x00FF00FFu);       // the disc's centre
    EXPECT_EQ(at(image, 40, 31), 0xFFFFFFFFu);       // the star's middle
    EXPECT_NE(at(image, 43, 25), 0xFFFFFFFFu);       // between two points
    bool ink = false;                                // a centred "I" in yellow
    for (int y = 30; y < 48; ++y)
        for (int x = 26; x < 38; ++x)
            ink = ink || at(image, x, y) == 0xFFFF00FFu;
    EXPECT_TRUE(ink);
}

TEST(PictureSource, SequencesFadeAndMove)
{
    const char* source = "size 32 16\nframes 5\nfade 2\nbackground 0x808080 0x808080\nsweep 0 16 0xFFFFFFFF\n";
    const SRastImage first = draw(source, 0), middle = draw(source, 2), last = draw(source, 4);
    EXPECT_LT(at(first, 0, 8) >> 24, 0x80u);   // half faded in
    EXPECT_LT(at(last, 31, 8) >> 24, 0x80u);   // half faded out
    EXPECT_GT(at(middle, 16, 8) >> 24, 0x80u); // the light band crosses the middle
    EXPECT_EQ(at(middle, 0, 8), 0x808080FFu);
}

TEST(PictureSource, BadSourcesAreRefusedWithTheirLine)
{
    const struct {
        const char* text;
        const char* message;
    } kCases[] = {
        {"rect 0 0 1 1 0xFFFFFF\n", "1: the size must come first"},
        {"\n\n", "no size given"},
        {"size 0 10\n", "1: sides run from 1 to 1024"},
        {"size 8 8\nsize 8 8\n", "2: the size is given twice"},
        {"size 8 8\nframes 300\n", "2: frames run from 1 to 240"},
        {"size 8 8\nblob 1 2 3 0xFFFFFF\n", "2: unknown item 'blob'"},
        {"size 8 8\ndisc 1 2 0xFFFFFF\n", "2: 'disc' takes 3 numbers and a colour"},
        {"size 8 8\ndisc 1 2 3 red\n", "2: 'red' is not a colour (0xRRGGBB)"},
        {"size 8 8\ntext 0 0 17 0xFFFFFF big\n", "2: a text's scale runs from 1 to 16"},
        {"size 8 8\nstar 1 1 0 0xFFFFFF\n", "2: a radius runs from 1 to 1024"},
        {"size 1024 1024\nframes 240\n", "the picture takes too long to draw (make it smaller, or draw fewer or "
                                         "smaller items)"},
    };
    for (const auto& c : kCases) {
        SPictureSource source;
        HostString error;
        EXPECT_FALSE(parsePictureSource(linesOf(c.text), source, error)) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
}

}  // namespace
