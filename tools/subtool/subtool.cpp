// subtool: builds and dumps subtitle sets (".subb", the data of package
// chunks "_sub").
//
//   subtool create OUT.subb SOURCE.txt
//   subtool dump FILE.subb
//
// Dumping prints the set as a listing that create turns back into the same
// bytes.
#include "tests/support/source_text.h"
#include "tests/support/subtitle_builder.h"
#include "tests/support/tool_cli.h"

#include <cstdio>

namespace {

// Converts subtitle sets between a text listing and their binary form, with SSubtitleSetBuild as
// the step between in both directions. create has createFromSource call makeSet, which parses the
// listing and builds the bytes; dump parses the bytes and prints the listing. The format itself is
// handled by the subtitle builder's functions, so the code here only connects them to the command
// line.
const char* kUsage =
    "usage: subtool create OUT.subb SOURCE.txt\n"
    "       subtool dump FILE.subb\n"
    "       subtool --help\n"
    "\n"
    "Writes a subtitle set (version 3); pack it with\n"
    "pkgtool build OUT.pkg _sub:OUT.subb=NAME.\n"
    "\n"
    "Source, one item a line ('#' starts a comment):\n"
    "  subtitle START END      a new subtitle, times in seconds\n"
    "  LANG TEXT...            its text in LANG: en fr it es de ja pt nl ko\n"
    "                          cs hu pl ru (the rest of the line; characters\n"
    "                          up to 127 only)\n"
    "  dependency NAME         an entry of the asset build dependency list\n"
    "Languages not given stay empty.\n"
    "dump: prints the set as a source.\n";

const char* const kTool = "subtool";

// The converter for createFromSource. On a parse error `bytes` and `summary` are left alone, and
// the parser's message goes back unchanged.
bool makeSet(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary, HostString& error)
{
    SSubtitleSetBuild set;
    if (!parseSubtitleListing(lines, set, error))
        return false;
    bytes = buildSubtitleSet(set);
    summary = hostNumber((long long)set.subtitles.size()) + " subtitles";
    return true;
}

int create(int argc, char** argv)
{
    if (argc != 2)
        return toolUsageError(kTool, "create takes OUT.subb and SOURCE.txt");
    return createFromSource(kTool, argv[0], argv[1], makeSet);
}

int dump(int argc, char** argv)
{
    HostBytes bytes;
    // A nonzero result is the exit status to return at once; zero means that `bytes` is filled and
    // argv[0] can be used below.
    if (const int refused = readDumpInput(kTool, argc, argv, bytes))
        return refused;
    SSubtitleSetBuild set;
    HostString error;
    if (!parseSubtitleSet(bytes.data(), bytes.size(), set, error))
        return toolFailure(kTool, toolQuoted(argv[0]) + ": " + error);
    const HostString listing = subtitleListing(set);
    // Written by length and not as a format string, so a '%' in a subtitle comes out as it is.
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    static const SToolCommand kCommands[] = {{"create", create}, {"dump", dump}};
    // The 2 must match the number of rows in kCommands.
    return runToolCommands(argc, argv, kTool, kUsage, kCommands, 2);
}
