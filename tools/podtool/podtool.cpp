// podtool: creates and lists ".POD" disc archives.
//
//   podtool create [options] OUT.POD FILE[=NAME]...
//   podtool list ARCHIVE.POD
//
// Entries are host files; an entry's logical name is NAME when given, else
// the file's path with slashes turned into backslashes. Listing reads the
// archive with the engine's own reader, so it shows what the engine sees.
// Large files are copied and read a piece at a time, never held whole.
#include "engine/file/pod.h"
#include "tests/support/host_file.h"
#include "tests/support/host_stream.h"
#include "tests/support/pod_builder.h"
#include "tests/support/tool_cli.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The ranges and lengths given here are repeated as plain numbers in the checks of create, so both
// places have to change together.
const char* kUsage =
    "usage: podtool create [options] OUT.POD FILE[=NAME]...\n"
    "       podtool list ARCHIVE.POD\n"
    "       podtool --help\n"
    "\n"
    "create options:\n"
    "  --version N     archive version 3, 4 or 5 (default 4)\n"
    "  --compress T    compression type 1-10 for every entry (versions 4 and 5)\n"
    "  --priority N    mount priority, lower is searched first (default 0)\n"
    "  --comment TEXT  comment of up to 79 characters\n"
    "  --next NAME     archive to mount after this one (version 5)\n";

int usageError(const HostString& message)
{
    return toolUsageError("podtool", message);
}

int failure(const HostString& message)
{
    return toolFailure("podtool", message);
}


// True only if the whole text is a decimal number within low and high, both included. value is
// written even when the result is false, so callers use it only after a true one.
bool parseNumber(const char* text, long low, long high, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    // text[0] rules out the empty string, for which strtol would report 0, a valid value for some
    // options. *end must be the end of the text, so "5x" is refused.
    return text[0] && end && *end == 0 && value >= low && value <= high;
}

int create(int argc, char** argv)
{
    CPodBuilder builder;
    // One type for all entries, with 0 meaning stored plainly. It is kept here rather than in the
    // header because it is passed along with each entry.
    long compress = 0;
    int i = 0;
    // Options come first and each takes exactly one value, hence the step of 2; the first argument
    // without "--" ends them. For "--version 5 --next B.POD OUT.POD a.txt" i goes 0, 2, 4, so
    // argv[4] is the output and the files start at 5. An option after the output would be taken as
    // a file.
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        const char* option = argv[i];
        // Has to come before argv[i + 1] is read, and covers unknown options in last place too.
        if (i + 1 >= argc)
            return usageError(HostString("missing value for ") + option);
        const char* value = argv[i + 1];
        long number = 0;
        if (std::strcmp(option, "--version") == 0) {
            if (!parseNumber(value, 3, 5, number))
                return usageError("--version must be 3, 4 or 5");
            builder.header.version = (int)number;
        } else if (std::strcmp(option, "--compress") == 0) {
            // 0 is accepted and has the same effect as leaving the option out.
            if (!parseNumber(value, 0, 10, compress))
                return usageError("--compress must be a compression type from 0 to 10");
        } else if (std::strcmp(option, "--priority") == 0) {
            if (!parseNumber(value, 0, 0x7FFFFFFF, number))
                return usageError("--priority must be a number from 0 to 2147483647");
            builder.header.priority = (uint32_t)number;
        } else if (std::strcmp(option, "--comment") == 0) {
            // 80 is already refused, which leaves 79 characters as the longest; --next has the
            // same limit.
            if (std::strlen(value) >= 80)
                return usageError("--comment takes at most 79 characters");
            builder.header.comment = value;
        } else if (std::strcmp(option, "--next") == 0) {
            if (std::strlen(value) >= 80)
                return usageError("--next takes at most 79 characters");
            builder.header.nextArchive = value;
        } else {
            return usageError(HostString("unknown option ") + option);
        }
    }
    // Checks that combine two options wait until all are read, so "--compress 2 --version 3" and
    // the reverse order are refused alike.
    if (compress != 0 && builder.header.version == 3)
        return usageError("version 3 archives hold no compressed entries");
    if (!builder.header.nextArchive.empty() && builder.header.version != 5)
        return usageError("--next needs a version 5 archive");
    if (i >= argc)
        return usageError("missing output archive");
    // Steps past the output, so that i stands at the first file for the check and the loop below.
    const char* output = argv[i++];
    if (i >= argc)
        return usageError("no files to add");

    for (; i < argc; ++i) {
        HostString argument = argv[i];
        size_t equals = argument.find('=');
        // Without an '=' substr takes the whole argument as the path, and the name below starts as
        // a copy of it.
        HostString path = argument.substr(0, equals);
        HostString name = equals == HostString::npos ? path : argument.substr(equals + 1);
        // Only the name gets backslashes; path keeps its slashes, because the host file is opened
        // by it. "data/a.tex" is read from there and stored as "data\a.tex", while
        // "data/a.tex=ART/A.TEX" is stored as "ART\A.TEX".
        for (char& c : name)
            if (c == '/')
                c = '\\';
        // "FILE=" ends up here with an empty name. The length is that of the logical name, not of
        // the host path.
        if (name.empty() || name.size() > 255)
            return failure("bad entry name for " + toolQuoted(path.c_str()));
        HostString error;
        if (compress == 0) {
            // Stored plainly: copied into the archive a piece at a time.
            uint64_t size = 0;
            if (!hostFileSize(path.c_str(), size, error))
                return failure(error);
            if (size > (uint64_t)INT_MAX)
                return failure(toolQuoted(path.c_str()) + " is too large");
            // Only the path and the size are handed over, so a large file takes no memory at this
            // point.
            builder.addFileEntry(name, path.c_str(), size);
            continue;
        }
        HostBytes bytes;
        // Compression works on the whole entry, so here the file is read into memory at once.
        if (!readHostFile(path.c_str(), bytes, error))
            return failure(error);
        if (bytes.size() > (size_t)INT_MAX)
            return failure(toolQuoted(path.c_str()) + " is too large");
        // compress lies between 1 and 10 at this point, so the cast to int loses nothing.
        if (!builder.addCompressedEntry(name, bytes, (int)compress))
            return failure("compressing " + toolQuoted(path.c_str()) + " failed");
    }

    // The limit is for the archive as a whole, on top of the INT_MAX limit for each file. It is
    // tested before writeTo, so a refused archive does not touch the output.
    if (builder.size() > (uint64_t)UINT32_MAX)
        return failure("the archive would be larger than 4 GB");
    HostString error;
    if (!builder.writeTo(output, error))
        return failure(error);
    std::printf("%s: %d entries, %llu bytes\n", output, (int)builder.entries().size(),
                (unsigned long long)builder.size());
    return 0;
}

int list(int argc, char** argv)
{
    if (argc != 1)
        return usageError("list takes one archive");
    // Read through a stream: only the header and the directory are read.
    CInStreamHostFile in;
    HostString readError;
    if (!in.open(argv[0], readError))
        return failure(readError);
    // Reported here in plain words, before the reader is asked to make sense of a file without a
    // header.
    if (in.getLength() == 0)
        return failure(toolQuoted(argv[0]) + " is empty");
    CPodFile pod;
    // Starts as an empty string, so that it can be printed whether or not the reader writes to it.
    char error[kPodErrorTextSize] = {};
    if (!pod.readArchive(in, (int64_t)in.getLength(), error))
        return failure(toolQuoted(argv[0]) + ": " + error);
    // The version is divided by 100 to give the digit shown: 500 prints as POD5. The line is left
    // open here, because the name of the next archive may still follow.
    std::printf("POD%d  entries %d  priority %d  comment \"%s\"", pod.getVersion() / 100, pod.getEntryCount(),
                pod.getPriority(), pod.getComment());
    // An archive that names no successor has an empty string here and prints nothing. The line
    // break comes with the column titles below, so it appears in both cases.
    if (pod.getNextName()[0])
        std::printf("  next \"%s\"", pod.getNextName());
    std::printf("\n%10s %10s %4s %10s  %s\n", "stored", "size", "type", "offset", "name");
    for (int i = 0; i < pod.getEntryCount(); ++i) {
        const fileEntryStruct& entry = pod.getEntry(i);
        std::printf("%10u %10u %4u %10u  %s\n", entry.storedSize, entry.uncompressedSize, entry.compressionType,
                    entry.dataOffset, entry.name);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    static const SToolCommand kCommands[] = {{"create", create}, {"list", list}};
    // The 2 is the number of entries in kCommands; a command added to the table is counted here as
    // well.
    return runToolCommands(argc, argv, "podtool", kUsage, kCommands, 2);
}
