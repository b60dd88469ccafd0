// curvetool: builds the contents of colour-curve package chunks.
//
//   curvetool ccf OUT SOURCE.txt
//   curvetool cch OUT SOURCE.txt
//
// The source is a text table of curve entries; OUT holds the chunk's data,
// which pkgtool packs as a "_ccf" or "_cch" chunk.
#include "tests/support/color_curves_builder.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

namespace {

// Both commands share one path: main gives runToolCommands a table of names and handlers, and a
// handler passes its own maker to create, which checks the argument count and leaves the files to
// createFromSource. The two makers differ only in the flag they hand to makeSet, which parses the
// source lines into a builder and takes the chunk's bytes from it.
const char* kUsage =
    "usage: curvetool ccf OUT SOURCE.txt\n"
    "       curvetool cch OUT SOURCE.txt\n"
    "       curvetool --help\n"
    "\n"
    "Writes the data of a colour-curve chunk: ccf a standard set (\"_ccf\",\n"
    "256 8-bit entries per table), cch an HDR set (\"_cch\", 1024 16-bit\n"
    "entries). Pack it with pkgtool build OUT.pkg _ccf:OUT=NAME.\n"
    "\n"
    "Source, one table line a line ('#' starts a comment):\n"
    "  IN OUT FIRST VALUE...   entries FIRST, FIRST + 1, ... of table (IN, OUT)\n"
    "IN and OUT are red, green, blue or alpha; values run from 0 to 255 (ccf)\n"
    "or 0 to 1023 (cch). Tables not written keep the identity.\n";

const char* const kTool = "curvetool";

bool makeSet(bool hdr, const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary,
             HostString& error)
{
    // The kind of set is fixed here because parseColorCurvesTable gets no flag of its own, only
    // the builder.
    CColorCurvesBuilder builder(hdr);
    if (!parseColorCurvesTable(lines, builder, error))
        return false;
    // Reached only when the whole table parsed, so a bad source leaves bytes and summary as they
    // came.
    bytes = builder.build();
    summary = hdr ? "HDR colour curves" : "colour curves";
    return true;
}

// Fixes hdr, since a SourceFileMaker has no parameter for it.
bool makeStandard(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary, HostString& error)
{
    return makeSet(false, lines, bytes, summary, error);
}

bool makeHdr(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary, HostString& error)
{
    return makeSet(true, lines, bytes, summary, error);
}

int create(const char* command, SourceFileMaker make, int argc, char** argv)
{
    // argc no longer counts the command word: argv[0] is OUT and argv[1] the source.
    if (argc != 2)
        return toolUsageError(kTool, HostString(command) + " takes OUT and SOURCE.txt");
    return createFromSource(kTool, argv[0], argv[1], make);
}

int ccf(int argc, char** argv)
{
    return create("ccf", makeStandard, argc, argv);
}

int cch(int argc, char** argv)
{
    return create("cch", makeHdr, argc, argv);
}

}  // namespace

int main(int argc, char** argv)
{
    // The 2 passed below must match the number of entries here.
    static const SToolCommand kCommands[] = {{"ccf", ccf}, {"cch", cch}};
    return runToolCommands(argc, argv, kTool, kUsage, kCommands, 2);
}
