// cibtool: builds compiled character info files.
//
//   cibtool create OUT.cib SOURCE.txt
//
// The source lists the info's name and its variants (see usage); OUT is the
// ".cib" file the game reads from "data", and also what pkgtool packs as a
// "_cib" chunk.
#include "tests/support/cib_builder.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

namespace {

const char* kUsage =
    "usage: cibtool create OUT.cib SOURCE.txt\n"
    "       cibtool --help\n"
    "\n"
    "Writes a character info file (version 16). Pack it with\n"
    "pkgtool build OUT.pkg _cib:OUT.cib=NAME.\n"
    "\n"
    "Source, one item a line ('#' starts a comment):\n"
    "  name NAME                    the info's name (79 characters at most)\n"
    "  variant NAME                 starts a variant; the lines below fill it\n"
    "  model NAME.bfm               the skinned model (every variant needs one)\n"
    "  cloth 0|1                    the model has a cloth simulation\n"
    "  voice NAME, voicebone BONE, lipsync NAME\n"
    "  part shown|hidden NAME       the next part of the model\n"
    "  material REPLACEMENT TARGET  shows REPLACEMENT in place of TARGET\n"
    "  decal NAME                   a decal material\n"
    "  rule TYPE PART... [if PART...]\n"
    "      1 one target at random, 2 one or none at random, 3 targets shown\n"
    "      when every condition part is, 4 hide them then, 5 show them then\n";

const char* const kTool = "cibtool";

bool makeInfo(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary, HostString& error)
{
    CCibBuilder builder;
    if (!parseCibSource(lines, builder, error))
        return false;
    bytes = builder.build();
    summary = "character info " + builder.name + ", " + hostNumber((long long)builder.variants.size()) +
              " variant(s)";
    return true;
}

int create(int argc, char** argv)
{
    if (argc != 2)
        return toolUsageError(kTool, "create takes OUT.cib and SOURCE.txt");
    return createFromSource(kTool, argv[0], argv[1], makeInfo);
}

}  // namespace

int main(int argc, char** argv)
{
    static const SToolCommand kCommands[] = {{"create", create}};
    return runToolCommands(argc, argv, kTool, kUsage, kCommands, 1);
}
