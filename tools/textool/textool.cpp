// textool: builds and lists texture (".tex") files.
//
//   textool create [--type N] [--mips N] OUT.tex IN.png
//   textool list FILE.tex...
//
// create encodes a PNG picture into one of the console's texture types,
// with a chain of further levels (each half the one before) and, for the
// paletted types, a palette made from the picture's colours. list prints
// each file's header and checks that its payload holds what the type needs.
#include "engine/core/byteorder.h"
#include "engine/render/texture_format.h"
#include "tests/support/host_file.h"
#include "tests/support/png_image.h"
#include "tests/support/tex_builder.h"
#include "tests/support/tool_cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Encodes PNG pictures as console textures and checks existing texture files. create reads its
// options, then passes the picture through readPngImage, encodeConsoleTexture and the builder, and
// writes the bytes only when all of that has worked. list has describe walk each file by hand: the
// version word, the dependency list, the header at the next multiple of four, then the payload
// size. Each step there tests the file's length before it reads, so the order of the steps
// matters.
const char* kUsage =
    "usage: textool create [--type N] [--mips N] OUT.tex IN.png\n"
    "       textool list FILE.tex...\n"
    "       textool --help\n"
    "\n"
    "create: encodes a PNG picture as a version 7 texture of a console type:\n"
    "  11 GC compressed (CMPR)     17 GC 32-bit (RGBA8, the default)\n"
    "  18 GC paletted (24)         19 GC paletted (32): 256 colours, C8\n"
    "  42 GC paletted (4): 16 colours, C4\n"
    "  53 Wii cube map (8888): the picture stacks the six faces (N x 6N), one level\n"
    "  56 GC 8-bit Grayscale (I8)  59 GC 8-bit Grayscale+Alpha (IA8)\n"
    "  --mips N adds N further levels, each half the one before (default 0).\n"
    "  Sides are powers of two up to 1024, at least one tile of the type.\n"
    "list: prints each file's version, type, size, levels and payload bytes.\n";

int usageError(const HostString& message)
{
    return toolUsageError("textool", message);
}

int fail(const HostString& message)
{
    return toolFailure("textool", message);
}

// The longest value, -9223372036854775808, takes 20 characters and the closing zero, so 24 are
// enough.
HostString number(long long v)
{
    char text[24];
    std::snprintf(text, sizeof text, "%lld", v);
    return text;
}

// Accepts whole decimal numbers from 0 to 1024 and leaves `out` alone otherwise. Numbers too long
// for strtol come back as its extreme values, which the range test refuses.
bool parseNumber(const char* text, int* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 0 || v > 1024)
        return false;
    *out = int(v);
    return true;
}

int create(int argc, char** argv)
{
    int type = 17, mips = 0;
    int i = 0;
    // Options are taken in pairs while a word starts with "--" and another follows it. For "--mips
    // 2 a.tex a.png" the loop ends at i = 2 with two words left, as needed below. An option
    // without a value is not consumed and shows up as a wrong word count.
    for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
        int* target = std::strcmp(argv[i], "--type") == 0 ? &type : std::strcmp(argv[i], "--mips") == 0 ? &mips : nullptr;
        if (!target)
            return usageError(HostString("unknown option ") + argv[i]);
        if (!parseNumber(argv[i + 1], target))
            return usageError(HostString(argv[i]) + " takes a number, not '" + argv[i + 1] + "'");
    }
    if (argc - i != 2)
        return usageError("create takes OUT.tex and IN.png");
    const char* out = argv[i];
    const char* in = argv[i + 1];
    // parseNumber checks the range alone, so a number that is no supported type gets this far.
    if (!isTexToolType(type))
        return usageError("--type " + number(type) + " is not one of 11, 17, 18, 19, 42, 53, 56, 59");
    STexImage image;
    HostString error;
    if (!readPngImage(in, image, error))
        return fail(toolQuoted(in) + ": " + error);
    CTexBuilder builder;
    if (!encodeConsoleTexture(image, type, mips, builder, error))
        return fail(toolQuoted(in) + ": " + error);
    const HostBytes bytes = builder.build();
    if (!writeHostFile(out, bytes.data(), bytes.size(), error))
        return fail(error);
    std::printf("%s: type %d (%s), %dx%d, %d further levels, %zu bytes\n", out, type, getTextureTypeName(type),
                builder.width, builder.height, mips, bytes.size());
    return 0;
}

// The header of one file, checked against its size.
bool describe(const char* path, HostString& line, HostString& error)
{
    HostBytes bytes;
    if (!readHostFile(path, bytes, error))
        return false;
    const size_t size = bytes.size();
    // The version word takes four bytes, which must be there before it is read.
    if (size < 4)
        return error = toolQuoted(path) + ": no version word", false;
    const int version = int(readLE32(bytes.data()));
    if (version != kCurrentTexVersion)
        return error = toolQuoted(path) + ": version " + number(version) + ", not 7", false;
    // The dependency list: 16 bytes and a name per entry, an empty name ends it.
    size_t at = 4;
    int entries = 0;
    for (;;) {
        // Skips the entry's 16 bytes unread. This may pass the end of the file; the scan then
        // stops at once and the test after it reports the error.
        at += 16;
        const size_t start = at;
        while (at < size && bytes[at] != 0)
            ++at;
        if (at >= size)
            return error = toolQuoted(path) + ": the dependency list runs past the end", false;
        ++at;
        // A length of 1 is the zero alone, so the name is empty and the list ends. A list without
        // entries still has this closing one: it starts at 4, its zero lies at 20, and the scan
        // stops at 21.
        if (at - start == 1)
            break;
        ++entries;
    }
    // The header starts at the next multiple of four from the start of the file: 21 becomes 24,
    // and 24 stays.
    at = (at + 3) & ~size_t(3);
    // Compared as a sum, since after the rounding `at` may lie beyond the end and size - at would
    // wrap. Passing this test also keeps the payload subtraction below from wrapping.
    if (at + size_t(kTextureFormatFileSize) > size)
        return error = toolQuoted(path) + ": the header runs past the end", false;
    SAPITextureFormat format;
    const uint8_t* h = bytes.data() + at;
    format.type = int(readLE32(h));
    format.width = int(readLE32(h + 4));
    format.height = int(readLE32(h + 8));
    format.transparency = int(readLE32(h + 12));
    format.mipCount = int(readLE32(h + 16));
    const size_t payload = size - at - size_t(kTextureFormatFileSize);
    line = HostString(path) + ": version 7, " + number(entries) + " dependencies, type " + number(format.type) +
           " (" + getTextureTypeName(format.type) + "), " + number(format.width) + "x" + number(format.height) +
           ", " + number(format.mipCount) + " further levels, transparency " + number(format.transparency) + ", " +
           number((long long)payload) + " payload bytes";
    // Textures of other load groups are listed without a check of size or payload.
    if (getTextureLoadGroup(format.type) == eTextureLoad_Console) {
        // Tested before the payload size is worked out, so that it is computed from sensible
        // numbers. Ten further levels are the most a side of 1024 can have, as ten halvings bring
        // it to 1.
        if (format.width <= 0 || format.height <= 0 || format.width > 1024 || format.height > 1024 ||
            format.mipCount < 0 || format.mipCount > 10)
            return error = toolQuoted(path) + ": size " + number(format.width) + "x" + number(format.height) +
                           " with " + number(format.mipCount) + " further levels is not a texture",
                   false;
        const int needed = getConsolePayloadSize(format);
        // Only a payload that is too short is an error; extra bytes are accepted.
        if (payload < size_t(needed))
            return error = toolQuoted(path) + ": payload holds " + number((long long)payload) + " bytes, type " +
                           number(format.type) + " needs " + number(needed),
                   false;
    }
    return true;
}

int list(int argc, char** argv)
{
    if (argc < 1)
        return usageError("list takes at least one file");
    for (int i = 0; i < argc; ++i) {
        HostString line, error;
        // The first bad file ends the run, with the lines of the files before it already printed.
        // describe may have filled `line` by then, but it is printed only on success.
        if (!describe(argv[i], line, error))
            return fail(error);
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    static const SToolCommand kCommands[] = {{"create", create}, {"list", list}};
    return runToolCommands(argc, argv, "textool", kUsage, kCommands, 2);
}
