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
#include "engine/file/qmstream_memory.h"
#include "tests/support/host_file.h"
#include "tests/support/tool_cli.h"
#include "tests/support/pkg_builder.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: pkgtool build OUT.pkg TAG:FILE[=NAME]...\n"
    "       pkgtool list PACKAGE.pkg\n"
    "       pkgtool --help\n"
    "\n"
    "build: each argument adds one chunk, in order: TAG is four characters\n"
    "  (\"1tex\", \"_smf\", \"_bnk\", ...), FILE the host file holding its data and\n"
    "  NAME the asset name (at most 83 characters; default: the file's name).\n"
    "  The package ends with the chunk \"NoMo\".\n"
    "list: shows each chunk's offset, size, tag and name, and checks that the\n"
    "  engine loads the package.\n";

int usageError(const std::string& message)
{
    return toolUsageError("pkgtool", kUsage, message);
}

int fail(const std::string& message)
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
        const std::string argument = argv[i];
        const size_t colon = argument.find(':');
        if (colon == std::string::npos)
            return usageError("chunk '" + argument + "' is not TAG:FILE[=NAME]");
        const std::string tag = argument.substr(0, colon);
        std::string rest = argument.substr(colon + 1);
        const size_t equals = rest.find('=');
        const std::string path = rest.substr(0, equals);
        std::string name = equals == std::string::npos ? path.substr(path.rfind('/') + 1) : rest.substr(equals + 1);
        if (tag.size() != 4)
            return usageError("tag '" + tag + "' is not four characters");
        if (path.empty())
            return usageError("chunk '" + argument + "' names no file");
        if (name.size() > (size_t)CPkgBuilder::kNameSize - 1)
            return fail("name '" + name + "' is longer than 83 characters");
        std::vector<uint8_t> data;
        if (!readHostFile(path, data))
            return fail("cannot read '" + path + "'");
        if (data.size() > 0x7FFFFFFFu)
            return fail("'" + path + "' is too large");
        builder.addChunk(tag, name, data);
    }
    const std::vector<uint8_t> package = builder.build();
    if (!writeHostFile(output, package))
        return fail(std::string("cannot write '") + output + "'");
    std::printf("%s: %d chunks, %zu bytes\n", output, (int)builder.chunks().size(), package.size());
    return 0;
}

int gLoadedChunks = 0;

void countChunk(int, const char*, CInStream&)
{
    ++gLoadedChunks;
}

int list(int argc, char** argv)
{
    if (argc != 1)
        return usageError("list takes one package");
    std::vector<uint8_t> bytes;
    if (!readHostFile(argv[0], bytes))
        return fail(std::string("cannot read '") + argv[0] + "'");
    if (bytes.size() > 0x7FFFFFFFu)
        return fail(std::string("'") + argv[0] + "' is too large");

    std::vector<SPkgListedChunk> chunks;
    std::string error;
    const bool whole = readPackageChunks(bytes, chunks, error);
    if (!chunks.empty())
        std::printf("%10s %10s  %-4s  %s\n", "offset", "size", "tag", "name");
    for (const SPkgListedChunk& chunk : chunks) {
        std::string tag;
        for (char c : chunk.tag)
            tag += (c >= 32 && c < 127) ? c : '?';
        std::printf("%10u %10u  %-4s  %s\n", chunk.offset, chunk.size, tag.c_str(), chunk.name.c_str());
    }
    if (!whole)
        return fail(std::string("'") + argv[0] + "': " + error);

    // The engine's loader, with a counting handler for every tag present.
    std::set<std::string> tags;
    for (const SPkgListedChunk& chunk : chunks)
        if (chunk.tag != "NoMo")
            tags.insert(chunk.tag);
    if ((int)tags.size() > kMaxPackageLoadHandlers) {
        std::printf("%d chunks; more than %d tags, engine check skipped\n", (int)chunks.size() - 1,
                    kMaxPackageLoadHandlers);
        return 0;
    }
    for (const std::string& tag : tags)
        addPackageLoadHandler(tag.c_str(), countChunk);
    CInStreamMemory stream(bytes.data(), (int)bytes.size());
    char message[kPackageMessageSize];
    if (!loadPackage(stream, message))
        return fail(std::string("'") + argv[0] + "': engine: " + message);
    std::printf("%d chunks; the engine loads them all\n", gLoadedChunks);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    static const SToolCommand kCommands[] = {{"build", build}, {"list", list}};
    return runToolCommands(argc, argv, "pkgtool", kUsage, kCommands, 2);
}
