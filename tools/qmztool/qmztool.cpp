// qmztool: makes, lists and extracts ".qmz" compressed files.
//
//   qmztool make [--type T] IN OUT.qmz
//   qmztool list FILE.qmz
//   qmztool extract FILE.qmz OUT
//
// Compression and decompression use the engine's own codecs; listing and
// extracting decode the whole file and check its length against the header.
#include "engine/core/codec/codec.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/host_file.h"
#include "tests/support/tool_cli.h"
#include "tests/support/qmz_builder.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* kUsage =
    "usage: qmztool make [--type T] IN OUT.qmz\n"
    "       qmztool list FILE.qmz\n"
    "       qmztool extract FILE.qmz OUT\n"
    "       qmztool --help\n"
    "\n"
    "make: compresses the host file IN with compression type T (0-10,\n"
    "  default 1, LZW; 0 stores it plainly) into OUT.qmz.\n"
    "list: shows the header and checks that the data decodes to its length.\n"
    "extract: writes the decoded bytes to OUT.\n"
    "types: 0 none, 1 LZW, 2 RLE, 3 DBC, 4 Huffman, 5 Fibonacci, 6 RLE16,\n"
    "  7 RLE32, 8 BwtHuffman, 9 BwtLZW, 10 BwtFibonacci\n";

const char* const kTypeNames[eCompressionType_Count] = {"None",      "LZW",   "RLE",   "DBC",
                                                        "Huffman",   "Fibonacci", "RLE16", "RLE32",
                                                        "BwtHuffman", "BwtLZW", "BwtFibonacci"};

// Decoded bytes are collected in pieces of this size.
constexpr int kDecodePiece = 64 * 1024;

int usageError(const HostString& message)
{
    return toolUsageError("qmztool", message);
}

int fail(const HostString& message)
{
    return toolFailure("qmztool", message);
}

int make(int argc, char** argv)
{
    long type = eCompressionType_LZW;
    int i = 0;
    if (i < argc && std::strcmp(argv[i], "--type") == 0) {
        if (i + 1 >= argc)
            return usageError("missing value for --type");
        char* end = nullptr;
        type = std::strtol(argv[i + 1], &end, 10);
        if (!argv[i + 1][0] || *end || type < 0 || type >= eCompressionType_Count)
            return usageError("--type must be a compression type from 0 to 10");
        i += 2;
    }
    if (argc - i != 2)
        return usageError("make takes one input and one output file");
    const char* input = argv[i];
    const char* output = argv[i + 1];
    HostBytes plain;
    HostString error;
    if (!readHostFile(input, plain, error))
        return fail(error);
    if (plain.size() > (size_t)INT_MAX)
        return fail(toolQuoted(input) + " is too large");
    HostBytes file;
    if (!buildQmz((int)type, plain, file))
        return fail("compressing " + toolQuoted(input) + " failed");
    if (!writeHostFile(output, file.data(), file.size(), error))
        return fail(error);
    std::printf("%s: %s, %zu bytes from %zu\n", output, kTypeNames[type], file.size(), plain.size());
    return 0;
}

// Reads and decodes a whole file; false with a message.
bool decodeFile(const char* path, SQmzHeader& header, HostBytes& plain, HostString& error)
{
    HostBytes bytes;
    if (!readHostFile(path, bytes, error))
        return false;
    if (bytes.empty()) {
        error = toolQuoted(path) + " is empty";
        return false;
    }
    if (!readQmzHeader(bytes, header, error)) {
        error = toolQuoted(path) + ": " + error;
        return false;
    }
    if (header.compressionType >= eCompressionType_Count) {
        error = toolQuoted(path) + ": unknown compression type " + hostNumber(header.compressionType);
        return false;
    }
    if (bytes.size() > (size_t)INT_MAX || header.length > (uint32_t)INT_MAX) {
        error = toolQuoted(path) + ": too large";
        return false;
    }
    CInStreamMemory stored(bytes.data() + kQmzHeaderSize, (int)(bytes.size() - kQmzHeaderSize));
    CCodec* codec = getCompressor((ECompressionType)header.compressionType, false);
    codec->start();
    // Decoded in pieces, stopping one byte past what the header promises, so
    // a damaged length cannot make us hold more than the data gives.
    const size_t limit = (size_t)header.length + 1;
    HostBytes piece(kDecodePiece);
    plain.clear();
    plain.reserve(header.length);
    bool ended = false;
    int result = 2;
    while (plain.size() < limit) {
        COutStreamMemory out(piece.data(), (int)piece.size());
        result = ended ? codec->end(out) : codec->convertData(stored, out);
        plain.insert(plain.end(), piece.data(), piece.data() + out.tell());
        if (result == 0)
            break;
        if (result == 1) {
            if (ended)
                break;
            ended = true;
        }
    }
    releaseCodec(codec);
    if (result == 0) {
        error = toolQuoted(path) + ": the data does not decode";
        return false;
    }
    if (plain.size() != header.length) {
        bool more = plain.size() > header.length;
        error = toolQuoted(path) + ": the data decodes to " + (more ? "more than " : "") +
                hostNumber(more ? header.length : (long long)plain.size()) + " bytes, the header says " +
                hostNumber(header.length);
        return false;
    }
    return true;
}

int list(int argc, char** argv)
{
    if (argc != 1)
        return usageError("list takes one file");
    SQmzHeader header;
    HostBytes plain;
    HostString error;
    if (!decodeFile(argv[0], header, plain, error))
        return fail(error);
    std::printf("%s: type %d (%s), length %u; decodes completely\n", argv[0], header.compressionType,
                kTypeNames[header.compressionType], header.length);
    return 0;
}

int extract(int argc, char** argv)
{
    if (argc != 2)
        return usageError("extract takes one file and one output");
    SQmzHeader header;
    HostBytes plain;
    HostString error;
    if (!decodeFile(argv[0], header, plain, error) || !writeHostFile(argv[1], plain.data(), plain.size(), error))
        return fail(error);
    std::printf("%s: %zu bytes\n", argv[1], plain.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    static const SToolCommand kCommands[] = {{"make", make}, {"list", list}, {"extract", extract}};
    return runToolCommands(argc, argv, "qmztool", kUsage, kCommands, 3);
}
