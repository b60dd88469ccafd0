// pictool's picture sources: what each item draws, the sequences' fades and
// turns, and the sources it refuses; its contact sheets.
#include "tests/support/picture_source.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

namespace {

// Checks picture drawing in memory first and the pictool program's contact sheets after that. For
// the drawing, a source text is split into lines, parsed and rendered to one frame, and single
// pixels of the result are compared. The sheet tests write flat PNG files, run the tool on them
// and read the sheet back, so the same pixel lookup serves both halves. Parse errors are compared
// as whole strings, while the tool's errors are matched by a fragment.
HostVector<HostString> linesOf(const char* text)
{
    HostVector<HostString> lines;
    HostString line;
    // A blank line is kept as an empty string, so the parser's line numbers agree with the text.
    for (const char* c = text; *c; ++c) {
        if (*c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += *c;
        }
    }
    // Keeps a last line that has no newline. A text that does end in one gets no extra empty line.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Pixels are stored row by row as 0xRRGGBBAA, so a source colour of 0xFF0000 reads back as
// 0xFF0000FF. There is no range check: x and y must lie inside the picture.
uint32_t at(const SRastImage& image, int x, int y)
{
    return image.rgba[size_t(y) * size_t(image.width) + size_t(x)];
}

// Frames count from 0. A failed parse is reported but does not stop the function, because ASSERT
// cannot be used where a value is returned.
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
    // Row 47 is the last of 48, and the gradient must reach its second colour exactly there.
    EXPECT_EQ(at(image, 0, 47), 0x0000FFFFu);        // and its bottom
    EXPECT_EQ(at(image, 3, 3), 0xFF0000FFu);         // inside the rectangle
    EXPECT_EQ(at(image, 20, 10), 0x00FF00FFu);       // the disc's centre
    EXPECT_EQ(at(image, 40, 31), 0xFFFFFFFFu);       // the star's middle
    // This point is 3 right of and 5 above the star's centre, about 5.8 away and so well within
    // the radius of 8. It has to miss the ink, which a filled disc would not.
    EXPECT_NE(at(image, 43, 25), 0xFFFFFFFFu);       // between two points
    // The exact place of the letter is left open. One pure yellow pixel is enough, in a window
    // around x = 32, the middle of the 64-pixel width, and from y = 30 down.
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
    // The shift by 24 leaves the red byte, which is enough for a grey picture. With five frames
    // and a fade of 2, frames 0 and 4 must be darker than the background's 0x80, while frame 2
    // shows the background unchanged away from the band.
    EXPECT_LT(at(first, 0, 8) >> 24, 0x80u);   // half faded in
    EXPECT_LT(at(last, 31, 8) >> 24, 0x80u);   // half faded out
    EXPECT_GT(at(middle, 16, 8) >> 24, 0x80u); // the light band crosses the middle
    EXPECT_EQ(at(middle, 0, 8), 0x808080FFu);
}

TEST(PictureSource, BadSourcesAreRefusedWithTheirLine)
{
    // The number in front is the source line; errors about the whole picture have none. In the
    // last row each value is at its own limit and would pass alone, but 1024 * 1024 * 240 is over
    // 251 million pixels, and the parser refuses that before anything is drawn.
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

// A flat picture of one colour, written as a PNG.
void writeFlatPng(const std::string& path, int width, int height, uint32_t colour)
{
    SRastImage image;
    image.width = width;
    image.height = height;
    image.rgba.assign(size_t(width) * size_t(height), colour);
    HostString error;
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(rastWritePng(path.c_str(), image, false, error)) << error;
}

class PictoolSheet : public ToolTest {
protected:
    PictoolSheet() : ToolTest("pictool") {}
};

TEST_F(PictoolSheet, PicturesGoInOrderIntoTheColumnsWithTheirLabels)
{
    const uint32_t colours[3] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu};
    std::string arguments = "sheet " + path("sheet.png") + " 2";
    for (int i = 0; i < 3; ++i) {
        const std::string name = path(("p" + std::to_string(i) + ".png").c_str());
        // At 640 x 448 each picture is twice the cell size both ways, so the tool has to shrink
        // it. A flat colour comes through that unchanged at the centre, where it is sampled.
        writeFlatPng(name, 640, 448, colours[i]);
        arguments += " " + name + " label" + std::to_string(i);
    }
    std::string output;
    ASSERT_EQ(0, run(arguments, output)) << output;
    SRastImage sheet;
    HostString error;
    ASSERT_TRUE(rastReadPng(path("sheet.png").c_str(), sheet, error)) << error;
    // Two columns of 320 x 224 pictures with 8-pixel margins and a label
    // band of 28 under each row.
    EXPECT_EQ(sheet.width, 8 + 2 * (320 + 8));
    // That makes 664 x 528: three pictures in two columns need two rows, and each row takes 224 +
    // 28 + 8 = 260.
    EXPECT_EQ(sheet.height, 8 + 2 * (224 + 28 + 8));
    EXPECT_EQ(at(sheet, 8 + 160, 8 + 112), colours[0]);
    EXPECT_EQ(at(sheet, 8 + 328 + 160, 8 + 112), colours[1]);
    EXPECT_EQ(at(sheet, 8 + 160, 8 + 260 + 112), colours[2]);
    EXPECT_EQ(at(sheet, 8 + 328 + 160, 8 + 260 + 112), 0x202020FFu);  // no fourth picture
    // Each label is drawn in its band under its picture, and only there.
    for (int cell = 0; cell < 4; ++cell) {
        // The column is the remainder and the row the quotient. Cell 3 has its band at x = 336 and
        // y = 8 + 260 + 224 = 492, and it must stay plain background because there is no fourth
        // picture.
        const int left = 8 + (cell % 2) * 328, top = 8 + (cell / 2) * 260 + 224;
        bool ink = false;
        for (int y = top; y < top + 28; ++y)
            for (int x = left; x < left + 320; ++x)
                ink = ink || at(sheet, x, y) != 0x202020FFu;
        EXPECT_EQ(ink, cell < 3) << "cell " << cell;
    }
}

TEST_F(PictoolSheet, BadSheetsAreRefused)
{
    // The picture itself is valid, so the errors below come from the arguments.
    writeFlatPng(path("p.png"), 64, 48, 0xFFFFFFFFu);
    const std::string p = path("p.png"), out = path("sheet.png");
    expectOneLineError("sheet " + out + " 0 " + p + " a", "COLUMNS runs from 1 to 8");
    expectOneLineError("sheet " + out + " 2 " + p, "pairs of PICTURE.png and LABEL");
    expectOneLineError("sheet " + out + " 1 " + path("missing.png") + " a", "missing.png");
    std::string many = "sheet " + out + " 1";
    // With one column each picture needs a row of its own, and five rows are more than the tool
    // accepts.
    for (int i = 0; i < 5; ++i)
        many += " " + p + " a";
    expectOneLineError(many, "too many pictures for 1 columns");
}

}  // namespace
