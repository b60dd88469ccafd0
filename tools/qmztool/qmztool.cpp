// qmztool: makes, lists and extracts ".qmz" compressed files.
//
//   qmztool make [--type T] IN OUT.qmz
//   qmztool list FILE.qmz
//   qmztool extract FILE.qmz OUT
//
// Compression and decompression use the engine's own codecs; listing and
// extracting decode the whole file and check its length against the header.
// Files are read and written a piece at a time, never held whole.
#include "engine/core/codec/codec.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/host_stream.h"
#include "tests/support/pod_builder.h"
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

// Hands codec output to a host file.
void writePiece(void* user, const uint8_t* data, size_t size)
{
    static_cast<CHostFileOut*>(user)->write(data, size);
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
    // The input is read and the output written a piece at a time: a file
    // of any size up to 2 GB is never held whole.
    CInStreamHostFile plain;
    HostString error;
    if (!plain.open(input, error))
        return fail(error);
    SQmzHeader header;
    header.compressionType = (uint16_t)type;
    header.length = (uint32_t)plain.getLength();
    CHostFileOut file;
    if (!file.open(output, error))
        return fail(error);
    const HostBytes head = buildQmzHeader(header);
    file.write(head.data(), head.size());
    const bool packed = compressWithEngineCodec((int)type, plain, writePiece, &file);
    if (!file.finish(error) || !packed) {
        std::remove(output);
        return fail(packed ? error : "compressing " + toolQuoted(input) + " failed");
    }
    std::printf("%s: %s, %llu bytes from %u\n", output, kTypeNames[type], (unsigned long long)file.written(),
                header.length);
    return 0;
}

// Opens a .qmz file and reads its header, leaving the stream at the data;
// false with a message.
bool openQmz(const char* path, CInStreamHostFile& stored, SQmzHeader& header, HostString& error)
{
    if (!stored.open(path, error))
        return false;
    if (stored.getLength() == 0) {
        error = toolQuoted(path) + " is empty";
        return false;
    }
    uint8_t head[kQmzHeaderSize];
    const int got = stored.read(head, kQmzHeaderSize);
    if (!readQmzHeader(SBytesIn(head, got > 0 ? (size_t)got : 0), header, error)) {
        error = toolQuoted(path) + ": " + error;
        return false;
    }
    if (header.compressionType >= eCompressionType_Count) {
        error = toolQuoted(path) + ": unknown compression type " + hostNumber(header.compressionType);
        return false;
    }
    if (header.length > (uint32_t)INT_MAX) {
        error = toolQuoted(path) + ": too large";
        return false;
    }
    return true;
}

// Decodes the data of an opened .qmz file a piece at a time, handing the
// bytes to file (when there is one), and checks their count against the
// header; false with a message.
bool decodeQmz(const char* path, CInStream& stored, const SQmzHeader& header, CHostFileOut* file,
               uint64_t& length, HostString& error)
{
    CCodec* codec = getCompressor((ECompressionType)header.compressionType, false);
    codec->start();
    // Decoded in pieces, stopping one byte past what the header promises, so
    // a damaged length cannot make us write more than the data gives.
    const uint64_t limit = (uint64_t)header.length + 1;
    HostBytes piece(kDecodePiece);
    length = 0;
    bool ended = false;
    int result = 2;
    while (length < limit) {
        COutStreamMemory out(piece.data(), (int)piece.size());
        result = ended ? codec->end(out) : codec->convertData(stored, out);
        if (file)
            file->write(piece.data(), (size_t)out.tell());
        length += (uint64_t)out.tell();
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
    if (length != header.length) {
        bool more = length > header.length;
        error = toolQuoted(path) + ": the data decodes to " + (more ? "more than " : "") +
                hostNumber(more ? header.length : (long long)length) + " bytes, the header says " +
                hostNumber(header.length);
        return false;
    }
    return true;
}

int list(int argc, char** argv)
{
    if (argc != 1)
        return usageError("list takes one file");
    CInStreamHostFile stored;
    SQmzHeader header;
    uint64_t length = 0;
    HostString error;
    if (!openQmz(argv[0], stored, header, error) || !decodeQmz(argv[0], stored, header, nullptr, length, error))
        return fail(error);
    std::printf("%s: type %d (%s), length %u; decodes completely\n", argv[0], header.compressionType,
                kTypeNames[header.compressionType], header.length);
    return 0;
}

int extract(int argc, char** argv)
{
    if (argc != 2)
        return usageError("extract takes one file and one output");
    CInStreamHostFile stored;
    SQmzHeader header;
    HostString error;
    // The output is made once the input has a usable header, and goes again
    // when its data turns out not to decode.
    if (!openQmz(argv[0], stored, header, error))
        return fail(error);
    CHostFileOut file;
    if (!file.open(argv[1], error))
        return fail(error);
    uint64_t length = 0;
    const bool decoded = decodeQmz(argv[0], stored, header, &file, length, error);
    HostString writeError;
    const bool written = file.finish(writeError);
    if (!decoded || !written) {
        std::remove(argv[1]);
        return fail(decoded ? writeError : error);
    }
    std::printf("%s: %llu bytes\n", argv[1], (unsigned long long)length);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    static const SToolCommand kCommands[] = {{"make", make}, {"list", list}, {"extract", extract}};
    return runToolCommands(argc, argv, "qmztool", kUsage, kCommands, 3);
}
