// pictool: draws the demo disc's screens and movie frames as PNG pictures
// from a text source (tests/support/picture_source.h).
//
//   pictool create OUT.png SOURCE.txt
//   pictool frames OUTDIR SOURCE.txt
//
// create draws the first frame; frames draws every frame of the source as
// OUTDIR/frame_000.png, frame_001.png, ... (the folder must exist). textool
// turns the pictures into textures, videotool the frames into a movie.
#include "tests/support/picture_source.h"
#include "tests/support/png_image.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

#include <cstdio>

namespace {

const char* const kTool = "pictool";

const char* kUsage =
    "usage: pictool create OUT.png SOURCE.txt\n"
    "       pictool frames OUTDIR SOURCE.txt\n"
    "       pictool --help\n"
    "\n"
    "create: draws the source's picture (its first frame) as a PNG.\n"
    "frames: draws each of the source's frames as OUTDIR/frame_NNN.png (the\n"
    "  folder must exist).\n"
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
    HostVector<HostString> lines;
    HostString error;
    if (!readSourceLines(path, lines, error))
        return toolFailure(kTool, toolQuoted(path) + ": " + error);
    if (!parsePictureSource(lines, source, error))
        return toolFailure(kTool, toolQuoted(path) + ":" + error);
    return 0;
}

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
    for (int f = 0; f < source.frames; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%03d.png", f);
        if (const int failed = writeFrame(source, f, HostString(argv[0]) + name))
            return failed;
    }
    std::printf("%s: %d frames of %dx%d\n", argv[0], source.frames, source.width, source.height);
    return 0;
}

const SToolCommand kCommands[] = {{"create", create}, {"frames", frames}};

}  // namespace

int main(int argc, char** argv)
{
    return runToolCommands(argc, argv, kTool, kUsage, kCommands, 2);
}
