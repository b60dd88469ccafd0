// gfxtool: checks and lists the Flash kit stand-in's movie files (".gfx",
// the text format of sdk/flash/gfx_movie_file.h).
//
//   gfxtool check FILE...   reads each movie; a bad one is reported as
//                           "gfxtool: 'FILE': line N: why" and the exit
//                           code is 1 (every file is still checked)
//   gfxtool dump FILE       the movie as read: version, behaviour, stage,
//                           fonts, styles, items with their looks, tweens,
//                           delays and parameters
//   gfxtool --help
#include "sdk/flash/gfx_movie_file.h"
#include "tests/support/host_file.h"
#include "tests/support/tool_cli.h"

#include <cstdio>

namespace {

// Reading and printing are kept apart: readMovie loads a file and parses it into a GFxMovieFile,
// which check uses only for its verdict and dump walks section by section. printLook is shared by
// styles and items, so their looks come out in the same form. Both commands return an exit code to
// runToolCommands, which main calls with the command table.
const char* const kUsage =
    "usage: gfxtool check FILE...\n"
    "       gfxtool dump FILE\n"
    "       gfxtool --help\n"
    "\n"
    "check: reads each movie file (version 1 or 2); a bad file is named with\n"
    "  its first bad line (\"line N: why\") and the exit code is 1.\n"
    "dump: prints the movie as read: behaviour, stage, fonts, styles, items\n"
    "  with their places and looks, tweens, delays and parameters.\n";
const char* const kTool = "gfxtool";

// A file that cannot be read and one that cannot be parsed both return false with the reason in
// error, so callers need one test. The caller owns bytes and, in both uses, declares it before
// movie, so the file's data outlives the movie.
bool readMovie(const char* path, HostBytes& bytes, GFxMovieFile* movie, HostString* error)
{
    if (!readHostFile(path, bytes, *error))
        return false;
    return GFxReadMovieFile(bytes.data(), bytes.size(), movie, error);
}

int check(int argc, char** argv)
{
    // Without this test an empty list would skip the loop and return 0, as if files had passed.
    if (argc < 1)
        return toolUsageError(kTool, "check takes one or more FILEs");
    int result = 0;
    for (int i = 0; i < argc; ++i) {
        // Declared inside the loop so that nothing read from one file carries over to the next.
        HostBytes bytes;
        GFxMovieFile movie;
        HostString error;
        // result is written only on failure and never set back to 0, so a bad file followed by
        // good ones still gives a failing exit code.
        if (!readMovie(argv[i], bytes, &movie, &error))
            result = toolFailure(kTool, toolQuoted(argv[i]) + ": " + error);
    }
    return result;
}

// Prints only what the movie set, taking place, alpha and visibility from display and the rest
// from look. Each piece starts with a space and none ends the line, so the caller prints the name
// before it and the newline after it.
void printLook(const GFxValue::DisplayInfo& display, const GFxLook& look)
{
    if (display.IsFlagSet(GFxValue::DisplayInfo::V_x))
        std::printf(" at %g,%g", display.GetX(), display.GetY());
    // One dimension that is set is enough to print both; the other then shows whatever value look
    // holds.
    if (look.Has(GFxLook::F_Width) || look.Has(GFxLook::F_Height))
        std::printf(" size %gx%g", double(look.width), double(look.height));
    if (display.IsFlagSet(GFxValue::DisplayInfo::V_alpha))
        std::printf(" alpha %g", display.GetAlpha());
    // Only an explicit "not visible" is shown; a visibility that is unset or set to true prints
    // nothing.
    if (display.IsFlagSet(GFxValue::DisplayInfo::V_visible) && !display.GetVisible())
        std::printf(" hidden");
    if (look.Has(GFxLook::F_Fill))
        std::printf(" fill %08X", look.fill);
    if (look.Has(GFxLook::F_Image))
        std::printf(" image %s", look.image.c_str());
    if (look.Has(GFxLook::F_Font))
        std::printf(" font \"%s\"", look.font.c_str());
    if (look.Has(GFxLook::F_Size))
        std::printf(" text size %g", double(look.size));
}

int dump(int argc, char** argv)
{
    if (argc != 1)
        return toolUsageError(kTool, "dump takes one FILE");
    HostBytes bytes;
    GFxMovieFile movie;
    HostString error;
    // Returning here, before the first printf, means a bad file gives an error and no partial
    // listing.
    if (!readMovie(argv[0], bytes, &movie, &error))
        return toolFailure(kTool, toolQuoted(argv[0]) + ": " + error);
    std::printf("version %d, behaviour %s, stage %dx%d\n", movie.version, movie.behaviour.c_str(), movie.stageWidth,
                movie.stageHeight);
    for (const GFxMovieFile::Font& font : movie.fonts)
        std::printf("font \"%s\": %s at %g\n", font.name.c_str(), font.file.c_str(), double(font.size));
    for (const GFxMovieFile::Style& style : movie.styles) {
        std::printf("style %s:", style.name.c_str());
        printLook(style.display, style.look);
        std::printf("\n");
    }
    // Indexed directly by item.kind, so the order must follow the Item_ enumerators, and a new
    // kind needs a name here or the lookup runs past the end.
    static const char* const kKinds[] = {"clip", "object", "member", "text"};
    for (const GFxMovieFile::Item& item : movie.items) {
        std::printf("%s %s", kKinds[item.kind], item.path.c_str());
        // Only members and texts have their value printed; clips and objects go straight on to
        // their look.
        if (item.kind == GFxMovieFile::Item_Member || item.kind == GFxMovieFile::Item_Text)
            std::printf(" = %s", item.value.ToLogText().c_str());
        printLook(item.display, item.look);
        std::printf("\n");
    }
    for (const GFxMovieFile::Anim& anim : movie.anims)
        std::printf("tween %s \"%s\": %d frames %s\n", anim.path.c_str(), anim.tween.label.c_str(),
                    anim.tween.frames, anim.tween.from ? "from" : "to");
    for (const GFxMovieFile::Named& delay : movie.delays)
        std::printf("delay %s %s\n", delay.name.c_str(), delay.value.c_str());
    for (const GFxMovieFile::Named& param : movie.params)
        std::printf("param %s %s\n", param.name.c_str(), param.value.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The count passed below has to match these entries.
    static const SToolCommand kCommands[] = {{"check", check}, {"dump", dump}};
    return runToolCommands(argc, argv, kTool, kUsage, kCommands, 2);
}
