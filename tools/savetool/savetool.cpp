// savetool: dumps and builds the game's save image (GAME9.SAV).
//
//   savetool dump FILE
//   savetool build OUT LISTING [--damage KIND] [--flash]
//   savetool image OUT.tga IN.png
//
// dump prints every field of a save as a listing, after comment lines that
// say whether the version and the CRC hold; build turns such a listing back
// into the 644-byte image, or into the whole flash file (the 2,560-byte
// file header, then the image) with --flash. image converts a picture into
// the TGA form the game reads its save banner (192 x 64) and icon (48 x 48)
// from.
#include "engine/core/byteorder.h"
#include "engine/platform/savebanner.h"
#include "engine/platform/savefile.h"
#include "sdk/gx/rast/rast_colour.h"
#include "game/vadiv/save_image.h"
#include "tests/support/host_file.h"
#include "tests/support/png_image.h"
#include "tests/support/save_builder.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

#include <cstdio>
#include <cstring>

namespace {

// Converts between the game's save image and an editable listing, and turns a PNG into the picture
// file the save banner or icon is read from. dump strips a flash header when there is one and
// lists the image behind it. build goes the other way in a fixed order: parse the listing into an
// image, apply the requested damage, wrap the result in a flash header if asked, write it. image
// checks the picture's size, repacks its colours and puts the encoded texels behind a small TGA
// header.
const char* const kTool = "savetool";

const char* kUsage =
    "usage: savetool dump FILE\n"
    "       savetool build OUT LISTING [--damage KIND] [--flash]\n"
    "       savetool image OUT.tga IN.png\n"
    "       savetool --help\n"
    "\n"
    "The save image: 644 big-endian bytes, version 9, the CRC of the\n"
    "options block (bytes 596-643) at offset 4.\n"
    "\n"
    "dump FILE      prints the fields as a listing, after comment lines that\n"
    "               say whether the version and the CRC hold; FILE is a\n"
    "               644-byte image or a flash file (2,560-byte header first).\n"
    "build OUT LISTING\n"
    "               writes the image the listing describes. Listing, one\n"
    "               field a line ('#' starts a comment):\n"
    "                 NAME VALUE  or  NAME[INDEX] VALUE\n"
    "               with the names dump prints; fields not given keep the\n"
    "               values of a new game. The CRC is computed unless the\n"
    "               listing gives m_nCrc.\n"
    "                 damage KIND   spoils the image: crc, version, options\n"
    "                               (a byte changed after the CRC) or progress\n"
    "                               (4 best stars, beyond what play gives)\n"
    "  --damage KIND  the same from the command line\n"
    "  --flash        writes the whole flash file, header included, as the\n"
    "                 game stores it in its save folder\n"
    "image OUT.tga IN.png\n"
    "               the save banner (192 x 64) or icon (48 x 48) picture as\n"
    "               a TGA file carrying the console texture block the game\n"
    "               reads (\"nw4r_txd\", 16-bit texels in 4 x 4 tiles)\n";

int dump(int argc, char** argv)
{
    HostBytes bytes;
    if (const int refused = readDumpInput(kTool, argc, argv, bytes))
        return refused;
    const uint8_t* image = bytes.data();
    size_t size = bytes.size();
    HostString header;
    // The size alone tells the two forms apart: a 644-byte file is shorter than the 2,560-byte
    // header and is taken as a bare image, while a file of 2,560 bytes or more is taken to start
    // with the header. A wrong header CRC is only reported in a comment line, so a damaged file
    // can still be listed.
    if (size >= size_t(kFileHeaderSize) && size != size_t(kSaveImageBytes)) {
        const uint32_t length = readBE32(bytes.data() + kHeaderLength);
        header = HostString("# flash file header: ") + (isFileHeaderCrcValid(bytes.data()) ? "crc ok" : "crc wrong") +
                 ", data length " + hostNumber((long long)length) + "\n";
        image += kFileHeaderSize;
        size -= size_t(kFileHeaderSize);
        // Drops the padding: a flash file of 3,232 bytes leaves 672 behind the header, and a
        // stored length of 644 cuts that to the image. A length larger than what is there changes
        // nothing, so the listing code is never given bytes past the buffer.
        if (length <= size)
            size = length;
    }
    HostString listing, error;
    if (!saveListing(image, size, listing, error))
        return toolFailure(kTool, toolQuoted(argv[0]) + ": " + error);
    listing = header + listing;
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return 0;
}

int build(int argc, char** argv)
{
    const char* out = nullptr;
    const char* source = nullptr;
    bool flash = false;
    HostVector<HostString> damage;
    // Options may stand anywhere among the two file names. --damage takes the next word whatever
    // it looks like and may be repeated; another word starting with '-' is refused, so neither
    // file name can begin with a dash.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--flash") == 0) {
            flash = true;
        } else if (std::strcmp(argv[i], "--damage") == 0) {
            if (i + 1 >= argc)
                return toolUsageError(kTool, "--damage takes a KIND");
            damage.push_back(argv[++i]);
        } else if (argv[i][0] == '-') {
            return toolUsageError(kTool, HostString("unknown option ") + argv[i]);
        } else if (!out) {
            out = argv[i];
        } else if (!source) {
            source = argv[i];
        } else {
            return toolUsageError(kTool, "build takes OUT and LISTING");
        }
    }
    if (!out || !source)
        return toolUsageError(kTool, "build takes OUT and LISTING");
    HostVector<HostString> lines;
    HostString error;
    if (!readSourceLines(source, lines, error))
        return toolFailure(kTool, error);
    HostBytes image;
    if (!parseSaveListing(lines, image, error))
        return toolFailure(kTool, source + error);
    // Damage is applied in command-line order to the finished image, and an unknown kind ends the
    // command before the output is written.
    for (const HostString& kind : damage)
        if (!damageSaveImage(image, kind))
            return toolUsageError(kTool, "unknown damage " + toolQuoted(kind.c_str()) +
                                             " (crc, version, options, progress)");
    HostBytes file = image;
    // The padding rounds the image up to a multiple of 32: 644 becomes (644 + 31) / 32 * 32 = 672,
    // so the whole file is 2,560 + 672 = 3,232 bytes. The buffer starts as zeros, which also fill
    // the header bytes not set here.
    if (flash) {
        // The flash file: the big-endian file header (title, description,
        // data length, CRC), then the image, zero-padded to 32 bytes.
        file.assign(size_t(kFileHeaderSize) + (image.size() + 31) / 32 * 32, 0);
        std::memcpy(file.data() + kHeaderTitle, "Tamblor Vadiv", 13);
        std::memcpy(file.data() + kHeaderDescription, "Tamblor Vadiv\x99", 14);
        writeBE32(file.data() + kHeaderLength, uint32_t(image.size()));
        // Has to follow the title, description and length, which would otherwise change after the
        // CRC was taken. The image is copied in afterwards, so its bytes play no part in this CRC.
        writeBE32(file.data() + kHeaderCrc, computeFileHeaderCrc(file.data()));
        std::memcpy(file.data() + kFileHeaderSize, image.data(), image.size());
    }
    if (!writeHostFile(out, file.data(), file.size(), error))
        return toolFailure(kTool, error);
    // The check looks at the bare image, so damage shows up in the printed name, while the byte
    // count is that of the whole file.
    std::printf("%s: save image (%s), %zu bytes\n", out, saveImageCheckName(checkSaveImage(image.data(), image.size())),
                file.size());
    return 0;
}

int image(int argc, char** argv)
{
    if (argc != 2)
        return toolUsageError(kTool, "image takes OUT.tga and IN.png");
    STexImage picture;
    HostString error;
    if (!readPngImage(argv[1], picture, error))
        return toolFailure(kTool, toolQuoted(argv[1]) + ": " + error);
    const bool banner = picture.width == 192 && picture.height == 64;
    const bool icon = picture.width == 48 && picture.height == 48;
    if (!banner && !icon)
        return toolFailure(kTool, toolQuoted(argv[1]) + ": " + hostNumber(picture.width) + " x " +
                                      hostNumber(picture.height) + ", must be 192 x 64 (banner) or 48 x 48 (icon)");
    HostBytes rgba(size_t(picture.width) * size_t(picture.height) * 4);
    // Splits each packed colour into four bytes in the order red, green, blue, alpha for the texel
    // encoder. The loop runs over the picture's colours, so it relies on there being exactly one
    // for each of the width x height pixels that rgba was sized for.
    for (size_t i = 0; i < picture.rgba.size(); ++i) {
        const uint32_t c = picture.rgba[i];
        rgba[i * 4] = uint8_t(rastRed(c));
        rgba[i * 4 + 1] = uint8_t(rastGreen(c));
        rgba[i * 4 + 2] = uint8_t(rastBlue(c));
        rgba[i * 4 + 3] = uint8_t(rastAlpha(c));
    }
    const size_t texels = size_t(banner ? kBannerTextureSize : kBannerIconSize);
    // The 18-byte TGA header and a 20-byte identifier whose last four bytes
    // give the position of the first block; then the texture block.
    const size_t kHeader = 38;
    // An 8-byte tag and a 4-byte length.
    const size_t kBlockHeader = 12;
    HostBytes file(kHeader + kBlockHeader + texels, 0);
    // These 20 bytes follow the 18-byte TGA header, which puts the texture block at byte 38. The
    // header fields not set here, width and height among them, stay zero.
    file[0] = 20;  // identifier length
    file[2] = 2;   // uncompressed true-colour
    // Bytes 34 to 37 are the last four of the identifier and hold the block's position, 38.
    writeBE32(file.data() + 34, uint32_t(kHeader));
    std::memcpy(file.data() + kHeader, "nw4r_txd", 8);
    // The stored length counts the block's own 12 bytes as well as the texels, which start at byte
    // 50 of the file.
    writeBE32(file.data() + kHeader + 8, uint32_t(kBlockHeader + texels));
    encodeBannerTexels(rgba.data(), picture.width, picture.height, file.data() + kHeader + kBlockHeader);
    if (!writeHostFile(argv[0], file.data(), file.size(), error))
        return toolFailure(kTool, error);
    std::printf("%s: save %s image, %zu bytes\n", argv[0], banner ? "banner" : "icon", file.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    static const SToolCommand kCommands[] = {{"dump", dump}, {"build", build}, {"image", image}};
    return runToolCommands(argc, argv, kTool, kUsage, kCommands, 3);
}
