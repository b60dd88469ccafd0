// pkgtool: builds and lists packages of tagged chunks.
//
//   pkgtool build OUT.pkg TAG:FILE[=NAME]...
//   pkgtool list PACKAGE.pkg
//
// A chunk's data is a host file; its name is NAME when given, else the
// file's name without its directory. Listing walks the chunks and then loads
// the package with the engine's own loader, so it shows what the engine
// sees.
#include "engine/file/package.h"
#include "tests/support/host_file.h"
#include "tests/support/host_stream.h"
#include "tests/support/jug_builder.h"
#include "tests/support/tool_cli.h"
#include "tests/support/pkg_builder.h"
#include "tests/support/qnb_source.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The limit of 83 characters and the end tag are typed out here, and have to follow
// CPkgBuilder::kNameSize and kEndTag.
const char* kUsage =
    "usage: pkgtool build OUT.pkg TAG:FILE[=NAME]...\n"
    "       pkgtool list PACKAGE.pkg\n"
    "       pkgtool --help\n"
    "\n"
    "build: each argument adds one chunk, in order: TAG is four characters\n"
    "  (\"1tex\", \"_smf\", \"_bnk\", ...), FILE the host file holding its data and\n"
    "  NAME the asset name (at most 83 characters; default: the file's name).\n"
    "  The package ends with the chunk \"NoMo\", which no data chunk may use.\n"
    "  FILE of a \"_sbs\" or \"_jug\" chunk is a skeletal simulation text file;\n"
    "  the chunk gets its header (version 1 and the text's size) before it.\n"
    "  FILE of a \"_qnt\" chunk is an effect file (qnbtool create), checked\n"
    "  before it is packed; NAME is the effect's name.\n"
    "list: shows each chunk's offset, size, tag and name, and checks that the\n"
    "  engine loads the package.\n";

// Shared by both commands: build refuses it as the tag of a data chunk, and list gives it no
// handler and leaves it out of the count.
const char* const kEndTag = "NoMo";

int usageError(const HostString& message)
{
    return toolUsageError("pkgtool", message);
}

int fail(const HostString& message)
{
    return toolFailure("pkgtool", message);
}


int build(int argc, char** argv)
{
    if (argc < 1)
        return usageError("missing output package");
    const char* output = argv[0];
    if (argc < 2)
        return usageError("no chunks to add");
    CPkgBuilder builder;
    for (int i = 1; i < argc; ++i) {
        const HostString argument = argv[i];
        // Split at the first colon, so a path may hold further colons but a tag may not.
        const size_t colon = argument.find(':');
        if (colon == HostString::npos)
            return usageError("chunk " + toolQuoted(argv[i]) + " is not TAG:FILE[=NAME]");
        const HostString tag = argument.substr(0, colon);
        HostString rest = argument.substr(colon + 1);
        // The first '=' after the tag ends the path, so a path that contains one cannot be given.
        const size_t equals = rest.find('=');
        // Without an '=' equals is npos, and substr takes the whole rest as the path.
        const HostString path = rest.substr(0, equals);
        // "1tex:art/logo.tex" gives the name "logo.tex", and "1tex:art/logo.tex=LOGO" gives
        // "LOGO". For a path without a slash rfind returns npos, and adding 1 wraps it to 0, so
        // the whole path becomes the name.
        HostString name = equals == HostString::npos ? path.substr(path.rfind('/') + 1) : rest.substr(equals + 1);
        if (tag.size() != 4)
            return usageError("tag " + toolQuoted(tag.c_str()) + " is not four characters");
        // The loader stops at the end tag: a data chunk carrying it would
        // end the package early.
        if (tag == kEndTag)
            return usageError("tag 'NoMo' marks the end of a package and cannot carry data");
        if (path.empty())
            return usageError("chunk " + toolQuoted(argv[i]) + " names no file");
        if (name.size() > (size_t)CPkgBuilder::kNameSize - 1)
            return fail("name " + toolQuoted(name.c_str()) + " is longer than 83 characters");
        HostString error;
        // These three tags need their data in memory, two to have a header put in front and one to
        // be checked. All others go to the builder as a path and a size.
        if (tag != "_sbs" && tag != "_jug" && tag != "_qnt") {
            // Data packed as it is: copied a piece at a time.
            uint64_t size = 0;
            if (!hostFileSize(path.c_str(), size, error))
                return fail(error);
            if (size > (uint64_t)INT_MAX)
                return fail(toolQuoted(path.c_str()) + " is too large");
            builder.addFileChunk(tag, name, path.c_str(), size);
            continue;
        }
        HostBytes data;
        if (!readHostFile(path.c_str(), data, error))
            return fail(error);
        if (data.size() > (size_t)INT_MAX)
            return fail(toolQuoted(path.c_str()) + " is too large");
        // Replaces the text by the chunk made from it, so addChunk below gets the header and the
        // text as one block.
        if (tag == "_sbs" || tag == "_jug")
            data = skeletalSimChunk(data);
        // An effect the game cannot read would stop it when the level loads.
        SQnbEffect effect;
        // The parsed effect serves only as a check and is dropped; the bytes packed are those of
        // the file. For other tags the first condition is false and nothing is parsed.
        if (tag == "_qnt" && !readQnbEffect(data, effect, error))
            return fail(toolQuoted(path.c_str()) + ": " + error);
        // data is not used again in this round, so it is moved rather than copied.
        builder.addChunk(tag, name, std::move(data));
    }
    // Tested once all chunks are in and before the output is first touched, so a package that is
    // too large leaves an existing output file as it was.
    if (builder.size() > (uint64_t)INT_MAX)
        return fail("the package would be larger than 2 GB");
    HostString error;
    if (!builder.writeTo(output, error))
        return fail(error);
    std::printf("%s: %d chunks, %llu bytes\n", output, (int)builder.chunks().size(),
                (unsigned long long)builder.size());
    return 0;
}

// The handler receives no pointer of the caller's choosing, so the count has to live outside it.
// It starts at 0 and is never reset, which suits a program that runs one command.
int gLoadedChunks = 0;

// Registered by list for each data tag. It counts the call and reads nothing from the stream.
void countChunk(int, const char*, CInStream&)
{
    ++gLoadedChunks;
}

int list(int argc, char** argv)
{
    if (argc != 1)
        return usageError("list takes one package");
    // Read through a stream: the chunks' data is never held whole.
    CInStreamHostFile stream;
    HostString readError;
    if (!stream.open(argv[0], readError))
        return fail(readError);
    if (stream.getLength() == 0)
        return fail(toolQuoted(argv[0]) + " is empty");

    HostVector<SPkgListedChunk> chunks;
    HostString error;
    // A false result can still leave chunks in the list. They are printed first and the error
    // reported after them, so the user sees how far the walk got.
    const bool whole = readPackageChunks(stream, chunks, error);
    if (!chunks.empty())
        std::printf("%10s %10s  %-4s  %s\n", "offset", "size", "tag", "name");
    for (const SPkgListedChunk& chunk : chunks) {
        HostString tag;
        // A tag is four arbitrary bytes; those outside 32 to 126 show as '?', which keeps control
        // characters off the terminal and the columns aligned.
        for (char c : chunk.tag)
            tag += (c >= 32 && c < 127) ? c : '?';
        std::printf("%10u %10u  %-4s  %s\n", chunk.offset, chunk.size, tag.c_str(), chunk.name.c_str());
    }
    if (!whole)
        return fail(toolQuoted(argv[0]) + ": " + error);

    // The engine's loader, with a counting handler for every tag present.
    HostVector<HostString> tags;
    for (const SPkgListedChunk& chunk : chunks) {
        // Starting as known keeps the end tag out of the list. The loop then drops repeats, as one
        // handler serves all chunks of a tag: 1tex, 1tex, _smf, NoMo leave 1tex and _smf.
        bool known = chunk.tag == kEndTag;
        for (const HostString& tag : tags)
            known = known || tag == chunk.tag;
        if (!known)
            tags.push_back(chunk.tag);
    }
    // The loader takes a limited number of handlers. A package with more tags than that has been
    // listed in full, so the command still succeeds and says that the check was left out. The 1
    // subtracted is the end chunk.
    if ((int)tags.size() > kMaxPackageLoadHandlers) {
        std::printf("%d chunks; more than %d tags, engine check skipped\n", (int)chunks.size() - 1,
                    kMaxPackageLoadHandlers);
        return 0;
    }
    // tags lives until list returns, so the pointers handed over here stay valid throughout the
    // load.
    for (const HostString& tag : tags)
        addPackageLoadHandler(tag.c_str(), countChunk);
    // Filled in beforehand for the case where the seek fails: loadPackage is then not called and
    // cannot supply a message. The seek is needed because readPackageChunks has already moved
    // through the stream.
    char message[kPackageMessageSize] = "cannot read the package from its start";
    if (stream.seek(0, 0) != 1 || !loadPackage(stream, message))
        return fail(toolQuoted(argv[0]) + ": engine: " + message);
    // This number comes from the handler calls during the load, not from the list printed above.
    std::printf("%d chunks; the engine loads them all\n", gLoadedChunks);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    static const SToolCommand kCommands[] = {{"build", build}, {"list", list}};
    // The 2 has to match the number of entries in kCommands.
    return runToolCommands(argc, argv, "pkgtool", kUsage, kCommands, 2);
}
