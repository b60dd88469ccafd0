// fonttool: builds and dumps bitmap font files.
//
//   fonttool create --rom OUT.fnt
//   fonttool create --grid IN.png --cell WxH [--first N] OUT.fnt
//   fonttool dump FILE.fnt
//
// create writes a version 3 font description OUT.fnt, its kerning file
// OUT.kern (no pairs) and its one page OUT.tex (the font names the page
// OUT.tga; the texture loader reads it as OUT.tex from "art"). dump prints
// what the engine reads of a description.
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/bitfont.h"
#include "tests/support/font_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/png_image.h"
#include "tests/support/tex_builder.h"
#include "tests/support/tool_cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Font files are made in two steps: a builder, for the built-in font or for a PNG grid, fills a
// CFontBuilder and a page image, then writeFontFiles writes the three outputs from them. Dumping
// goes the other way and loads the description through the engine's own CBitFont, so it shows the
// values as the engine holds them. main only routes the command word to create or dump, whose
// return values are exit codes.
const char* kUsage =
    "usage: fonttool create --rom OUT.fnt\n"
    "       fonttool create --grid IN.png --cell WxH [--first N] OUT.fnt\n"
    "       fonttool dump FILE.fnt\n"
    "       fonttool --help\n"
    "\n"
    "create: writes a version 3 font OUT.fnt, an empty kerning file OUT.kern\n"
    "  and the font's page OUT.tex (32-bit texture; the font names it OUT.tga).\n"
    "  --rom      the console's built-in bitmap font: ASCII and Latin-1.\n"
    "  --grid     a PNG of equal cells read row by row as ASCII codes from\n"
    "             --first (default 32); each glyph is as wide as its ink.\n"
    "dump: prints the header, pages and characters the engine reads.\n";

// The name put in front of errors by the shared tool helpers.
const char* const kTool = "fonttool";

// OUT.fnt with another extension.
HostString sibling(const char* fnt, const char* extension)
{
    HostString path(fnt);
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    // A dot counts only when it comes after the last slash. "a/b.fnt" with ".tex" gives "a/b.tex",
    // while "out.d/font" has no extension to cut and gives "out.d/font.tex".
    if (dot != HostString::npos && (slash == HostString::npos || dot > slash))
        path.resize(dot);
    return path + extension;
}

int create(int argc, char** argv)
{
    const char* grid = nullptr;
    const char* cell = nullptr;
    const char* first = "32";
    bool rom = false;
    int i = 0;
    // Takes the leading words that start with "--" and leaves i on the first other word, which has
    // to be OUT.fnt. Options are therefore not recognised after OUT.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        if (std::strcmp(argv[i], "--rom") == 0) {
            rom = true;
            continue;
        }
        // target is the variable that receives the option's value; null means the name is unknown.
        // An option given twice keeps its last value.
        const char** target = std::strcmp(argv[i], "--grid") == 0    ? &grid
                              : std::strcmp(argv[i], "--cell") == 0  ? &cell
                              : std::strcmp(argv[i], "--first") == 0 ? &first
                                                                     : nullptr;
        if (!target)
            return toolUsageError(kTool, HostString("unknown option ") + argv[i]);
        if (i + 1 >= argc)
            return toolUsageError(kTool, HostString(argv[i]) + " takes a value");
        *target = argv[++i];
    }
    // Exactly one word may remain. "--rom a.fnt --first 40" leaves three and is refused here.
    if (argc - i != 1)
        return toolUsageError(kTool, "create takes one OUT.fnt");
    // The two sides are equal when both sources are given or when neither is, so one test refuses
    // both cases.
    if (rom == (grid != nullptr))
        return toolUsageError(kTool, "create takes either --rom or --grid");
    const char* out = argv[i];
    CFontBuilder font;
    STexImage page;
    HostString error;
    if (rom) {
        if (!buildRomFont(font, page, error))
            return toolFailure(kTool, error);
    } else {
        int w = 0, h = 0, n = 0;
        char end = 0;
        // The final %c catches trailing characters: "16x16" converts 2 fields and passes, "16x16a"
        // converts 3 and "16" only 1, so both are refused. The null test on cell must come first,
        // as sscanf needs a string.
        if (!cell || std::sscanf(cell, "%dx%d%c", &w, &h, &end) != 2 || w <= 0 || h <= 0 || w > 1024 || h > 1024)
            return toolUsageError(kTool, "--grid needs --cell WxH (1 to 1024 each)");
        // Same trailing-character test: "65" converts one field, "65a" two.
        if (std::sscanf(first, "%d%c", &n, &end) != 1)
            return toolUsageError(kTool, HostString("--first takes a number, not '") + first + "'");
        // The picture read here is also the font's page, so buildGridFont has to run on it
        // afterwards. Both branches end with font and page ready for writeFontFiles.
        if (!readPngImage(grid, page, error))
            return toolFailure(kTool, toolQuoted(grid) + ": " + error);
        if (!buildGridFont(page, w, h, n, font, error))
            return toolFailure(kTool, toolQuoted(grid) + ": " + error);
    }
    const HostString texPath = sibling(out, ".tex"), kernPath = sibling(out, ".kern");
    // Tells the two kinds of failure apart. An encoding error gets the picture's path, or "rom
    // font", put in front; other errors are printed as writeFontFiles worded them.
    bool encodeFailed = false;
    if (!writeFontFiles(font, page, out, kernPath.c_str(), texPath.c_str(), error, &encodeFailed))
        return toolFailure(kTool, encodeFailed ? toolQuoted(rom ? "rom font" : grid) + ": " + error : error);
    std::printf("%s: %d characters on one %dx%d page (%s), kerning %s\n", out, int(font.glyphs.size()), page.width,
                page.height, texPath.c_str(), kernPath.c_str());
    return 0;
}

int dump(int argc, char** argv)
{
    HostBytes bytes;
    // A nonzero result is already the exit code; zero means that bytes is filled and the dump can
    // go on.
    if (const int refused = readDumpInput(kTool, argc, argv, bytes))
        return refused;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    CBitFont font;
    FastString error;
    CStrList warnings;
    const char* name = argv[0];
    // The loader gets the name without its folder, "art/x.fnt" becoming "x.fnt", while the error
    // below still shows the full path.
    if (const char* slash = std::strrchr(name, '/'))
        name = slash + 1;
    if (!font.loadFnt(stream, name, error, warnings))
        return toolFailure(kTool, toolQuoted(argv[0]) + ": " + static_cast<const char*>(error));
    std::printf("font: spacing %d, line height %d, gap %d, shadow %d,%d, max %dx%d, padding %d,%d,%d,%d, space %d\n",
                font.charSpacing, font.lineHeight, font.lineGap, font.shadowX, font.shadowY, font.maxCharWidth,
                font.maxCharHeight, font.paddingTop, font.paddingRight, font.paddingBottom, font.paddingLeft,
                font.getSpaceWidth());
    // Unused slots have an empty name and are skipped. The number printed is the slot index, so it
    // does not close up over gaps.
    for (int p = 0; p < kFontMaxPages; ++p)
        if (font.pages[p].name[0])
            std::printf("page %d %s\n", p, font.pages[p].name);
    std::printf("%u characters\n", font.charCount);
    for (uint32_t i = 0; i < font.charCount; ++i) {
        const SChar& c = font.charList[i];
        std::printf("%08x page %d at %d,%d size %dx%d y %d advance %d x %d\n", c.code, c.page, c.x, c.y, c.width,
                    c.height, c.yOffset, c.advance, c.xOffset);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The count passed below has to grow with this table.
    static const SToolCommand kCommands[] = {{"create", create}, {"dump", dump}};
    return runToolCommands(argc, argv, kTool, kUsage, kCommands, 2);
}
