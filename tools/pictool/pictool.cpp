// pictool: draws the demo disc's screens and movie frames as PNG pictures
// from a text source (tests/support/picture_source.h).
//
//   pictool create OUT.png SOURCE.txt
//   pictool frames OUTDIR SOURCE.txt
//   pictool sheet OUT.png COLUMNS PICTURE.png LABEL [PICTURE.png LABEL]...
//
// create draws the first frame; frames draws every frame of the source as
// OUTDIR/frame_000.png, frame_001.png, ... (the folder must exist). textool
// turns the pictures into textures, videotool the frames into a movie.
// sheet lays pictures (a run's frames) out as a contact sheet of small
// copies, each with its label under it.
#include "tests/support/picture_source.h"
#include "tests/support/png_image.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kTool = "pictool";

const char* kUsage =
    "usage: pictool create OUT.png SOURCE.txt\n"
    "       pictool frames OUTDIR SOURCE.txt\n"
    "       pictool sheet OUT.png COLUMNS PICTURE.png LABEL [PICTURE.png LABEL]...\n"
    "       pictool --help\n"
    "\n"
    "create: draws the source's picture (its first frame) as a PNG.\n"
    "frames: draws each of the source's frames as OUTDIR/frame_NNN.png (the\n"
    "  folder must exist).\n"
    "sheet: a contact sheet: the PNG pictures shrunk into COLUMNS columns\n"
    "  (1..8), in the order given, each with its LABEL in the ROM font under\n"
    "  it (cut to the picture's width); the sheet is at most 1024 pixels a\n"
    "  side, so a small sheet has room for about 16 pictures.\n"
    "\n"
    "Source, one item a line ('#' starts a comment; later items draw over\n"
    "earlier ones; COLOUR is 0xRRGGBB or 0xAARRGGBB, numbers whole pixels):\n"
    "  size W H                      1..1024 a side; the first item\n"
    "  frames N                      a sequence of N frames (1..240)\n"
    "  fade N                        frames of fade in from black and out to it\n"
    "  background TOP BOTTOM         a vertical gradient\n"
    "  rect X Y W H COLOUR\n"
    "  disc X Y R COLOUR | ring X Y R WIDTH COLOUR | star X Y R COLOUR\n"
    "  glow X Y R COLOUR             a soft radial glow\n"
    "  text X Y SCALE COLOUR TEXT... the console's ROM font (ASCII, Latin-1\n"
    "                                in UTF-8) scaled 1..16; X 'centre'\n"
    "                                centres the line\n"
    "  spin X Y R COLOUR             a star turning over the sequence\n"
    "  sweep Y H COLOUR              a light band crossing over the sequence\n";

// The source of a command, or the exit code after the report.
int loadSource(const char* path, SPictureSource& source)
{
    // Returns 0 with source filled in, or the exit code of a failure that has already been
    // reported; callers pass that code on without printing more.
    HostVector<HostString> lines;
    HostString error;
    if (!readSourceLines(path, lines, error))
        return toolFailure(kTool, toolQuoted(path) + ": " + error);
    if (!parsePictureSource(lines, source, error))
        return toolFailure(kTool, toolQuoted(path) + ":" + error);
    return 0;
}

// Draws one frame and writes it to path, for both create and frames. Each call starts from a fresh
// image, so nothing of one frame carries over to the next.
int writeFrame(const SPictureSource& source, int frame, const HostString& path)
{
    SRastImage image;
    HostString error;
    if (!drawPictureFrame(source, frame, image, error))
        return toolFailure(kTool, error);
    if (!writePngImage(path.c_str(), image, error))
        return toolFailure(kTool, toolQuoted(path.c_str()) + ": " + error);
    return 0;
}

int create(int argc, char** argv)
{
    if (argc != 2)
        return toolUsageError(kTool, "create takes OUT.png and SOURCE.txt");
    SPictureSource source;
    if (const int failed = loadSource(argv[1], source))
        return failed;
    // A source with many frames is drawn here as its frame 0 alone; the later ones need the frames
    // command.
    if (const int failed = writeFrame(source, 0, argv[0]))
        return failed;
    std::printf("%s: %dx%d\n", argv[0], source.width, source.height);
    return 0;
}

int frames(int argc, char** argv)
{
    if (argc != 2)
        return toolUsageError(kTool, "frames takes OUTDIR and SOURCE.txt");
    SPictureSource source;
    if (const int failed = loadSource(argv[1], source))
        return failed;
    // Stops at the first frame that fails; the pictures written before it stay in the folder.
    for (int f = 0; f < source.frames; ++f) {
        char name[32];
        // Three digits with leading zeros keep the files in order when sorted by name, and are
        // enough for the 240 frames the source format allows. Frame 7 becomes "/frame_007.png", 14
        // characters, well within the buffer.
        std::snprintf(name, sizeof name, "/frame_%03d.png", f);
        if (const int failed = writeFrame(source, f, HostString(argv[0]) + name))
            return failed;
    }
    std::printf("%s: %d frames of %dx%d\n", argv[0], source.frames, source.width, source.height);
    return 0;
}

// A contact sheet's layout: margins, the label band under each picture.
const int kSheetMargin = 8;
// Height kept free below each picture; the label starts 2 pixels into it.
const int kSheetLabelBand = 28;
const int kSheetMaxColumns = 8;
// With few columns this limit, not the width of the sheet, decides the size of the small pictures.
const int kSheetMaxThumbWidth = 320;
// Colours of a picture source carry their 0xFF in the top byte. The finished pixels that
// shrinkInto writes carry it in the lowest byte, so the two forms cannot be exchanged.
const uint32_t kSheetBackground = 0xFF202020u;
const uint32_t kSheetLabelColour = 0xFFE0E0E0u;

// Each picture pixel the average of the source area it covers.
void shrinkInto(const SRastImage& from, int width, int height, SRastImage& sheet, int left, int top)
{
    // The size of one target pixel measured in source pixels. Shrinking 640 to 320 gives 2, so
    // target column 3 averages source columns 6 and 7.
    const double sx = double(from.width) / width, sy = double(from.height) / height;
    for (int y = 0; y < height; ++y) {
        // The end is at least one past the start, so a picture smaller than its target still gives
        // each pixel a source row. Enlarging 100 rows to 320 gives a step of 0.3125, and row 0
        // would otherwise cover 0 up to 0, nothing at all. The columns below work the same way.
        const int y0 = int(y * sy), y1 = std::max(y0 + 1, int((y + 1) * sy));
        for (int x = 0; x < width; ++x) {
            const int x0 = int(x * sx), x1 = std::max(x0 + 1, int((x + 1) * sx));
            // 32 bits hold the sum of about 16.8 million pixels at 255, the most one target pixel
            // can cover without overflow.
            uint32_t sum[3] = {0, 0, 0}, count = 0;
            for (int v = y0; v < y1 && v < from.height; ++v)
                for (int u = x0; u < x1 && u < from.width; ++u, ++count) {
                    const uint32_t c = from.rgba[size_t(v) * size_t(from.width) + size_t(u)];
                    // k = 0, 1, 2 picks the bytes at shifts 24, 16 and 8. The lowest byte is not
                    // averaged: out starts with it at 0xFF.
                    for (int k = 0; k < 3; ++k)
                        sum[k] += c >> (24 - 8 * k) & 0xFF;
                }
            uint32_t out = 0xFF;
            for (int k = 0; k < 3; ++k)
                out |= (count ? sum[k] / count : 0) << (24 - 8 * k);
            sheet.rgba[size_t(top + y) * size_t(sheet.width) + size_t(left + x)] = out;
        }
    }
}

int sheet(int argc, char** argv)
{
    // OUT.png and COLUMNS take two arguments and the pictures come in pairs, so a valid count is
    // even and at least 4.
    if (argc < 4 || argc % 2)
        return toolUsageError(kTool, "sheet takes OUT.png, COLUMNS and pairs of PICTURE.png and LABEL");
    char* end = nullptr;
    const long columns = std::strtol(argv[1], &end, 10);
    // *end is non-zero when text follows the number, as in "3x". An empty argument gives 0 and
    // falls to the lower limit.
    if (*end || columns < 1 || columns > kSheetMaxColumns)
        return toolUsageError(kTool, "COLUMNS runs from 1 to 8");
    const int count = (argc - 2) / 2;
    HostVector<SRastImage> pictures;
    pictures.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        HostString error;
        if (!rastReadPng(argv[2 + 2 * i], pictures[size_t(i)], error))
            return toolFailure(kTool, toolQuoted(argv[2 + 2 * i]) + ": " + error);
    }
    // Every cell takes the first picture's shape.
    const int thumbWidth = std::min(kSheetMaxThumbWidth, (kPictureMaxSide - kSheetMargin * int(columns + 1)) / int(columns));
    // With the limit of 1024 pixels a side, 4 columns leave (1024 - 5 * 8) / 4 = 246 pixels each,
    // while 2 columns would leave 500 and are held to 320. A first picture of 1280x720 then makes
    // the cells 246 * 720 / 1280 = 138 high.
    const int thumbHeight = std::max(1, thumbWidth * pictures[0].height / pictures[0].width);
    // Division rounded up: 9 pictures in 4 columns need (9 + 3) / 4 = 3 rows.
    const int rows = (count + int(columns) - 1) / int(columns);
    // With fewer pictures than columns the sheet is made narrower, while the small pictures keep
    // the width worked out for the full number of columns.
    const int shown = std::min(count, int(columns));
    SPictureSource source;
    source.width = kSheetMargin + shown * (thumbWidth + kSheetMargin);
    source.height = kSheetMargin + rows * (thumbHeight + kSheetLabelBand + kSheetMargin);
    // Only the height needs a check, since thumbWidth was chosen to make the width fit. Cells of
    // 246x138 take 174 pixels a row with label and margin: 5 rows come to 878, 6 rows to 1052,
    // which is refused.
    if (source.height > kPictureMaxSide)
        return toolUsageError(kTool, "too many pictures for " + HostString(argv[1]) + " columns: the sheet would be " +
                                         std::to_string(source.height).c_str() + " pixels high (1024 at most)");
    // The same colour at both ends turns the background gradient into a plain fill.
    source.top = source.bottom = kSheetBackground;
    // The ROM font's glyphs advance about 11 pixels: a label is cut to about
    // its picture's width.
    const size_t labelChars = size_t(thumbWidth / 11);
    // One label per picture, in the same order: the loop after the drawing takes item i as the
    // place of picture i, so nothing else may be put in front of the labels. With 4 columns of
    // 246x138, picture 5 sits in column 1 of row 1, and its label at x = 262, y = 322.
    for (int i = 0; i < count; ++i) {
        SPictureItem label;
        label.kind = eItem_Text;
        label.x = kSheetMargin + (i % int(columns)) * (thumbWidth + kSheetMargin);
        label.y = kSheetMargin + (i / int(columns)) * (thumbHeight + kSheetLabelBand + kSheetMargin) + thumbHeight + 2;
        label.w = 1;
        label.colour = kSheetLabelColour;
        label.text = HostString(argv[3 + 2 * i]).substr(0, labelChars);
        source.items.push_back(label);
    }
    SRastImage image;
    HostString error;
    // The background and labels are drawn first, because this call fills in the image that
    // shrinkInto then writes its pixels into.
    if (!drawPictureFrame(source, 0, image, error))
        return toolFailure(kTool, error);
    for (int i = 0; i < count; ++i) {
        const SPictureItem& label = source.items[size_t(i)];
        const SRastImage& picture = pictures[size_t(i)];
        // The picture keeps its own proportions up to the height of the cell. In a 246x138 cell a
        // square picture would need 246 rows and is squashed to 138, which keeps it off its label;
        // a 1000x200 one takes 49 rows and leaves background below it.
        const int height = std::min(thumbHeight, std::max(1, thumbWidth * picture.height / picture.width));
        // Undoes the label's offset to get back to the top of the cell: 322 - 2 - 138 = 182 for
        // picture 5 in the example above.
        shrinkInto(picture, thumbWidth, height, image, label.x, label.y - 2 - thumbHeight);
    }
    if (!writePngImage(argv[0], image, error))
        return toolFailure(kTool, toolQuoted(argv[0]) + ": " + error);
    std::printf("%s: %d pictures, %dx%d\n", argv[0], count, image.width, image.height);
    return 0;
}

const SToolCommand kCommands[] = {{"create", create}, {"frames", frames}, {"sheet", sheet}};

}  // namespace

int main(int argc, char** argv)
{
    // The 3 is the number of entries in kCommands and has to follow the table.
    return runToolCommands(argc, argv, kTool, kUsage, kCommands, 3);
}
