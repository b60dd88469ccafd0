// PNG pictures through libpng (read through its simplified interface,
// written through the full one at its fast settings), and picture
// comparison.
#include "sdk/gx/rast/rast_image.h"

#include "sdk/gx/rast/rast_colour.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// Reads and writes PNG files and compares pictures, with each pixel held as one word, red in the
// top byte and alpha in the lowest. Reading decodes into a byte buffer and packs it into words;
// writing unpacks the words one row at a time into a buffer that rastWritePng owns and
// writePngRows fills. The comparison and the difference picture share sameSize and
// pixelDifference, so for pictures of equal size the pixels counted as different are the ones
// painted red.
uint32_t channelDifference(uint32_t a, uint32_t b, int shift)
{
    uint32_t x = rastChannel(a, shift), y = rastChannel(b, shift);
    return x > y ? x - y : y - x;
}

// The largest channel difference of two pixels (alpha when withAlpha).
uint32_t pixelDifference(uint32_t a, uint32_t b, bool withAlpha)
{
    uint32_t largest = 0;
    // Alpha sits at shift 0, so starting at 8 leaves it out.
    for (int shift = withAlpha ? 0 : 8; shift < 32; shift += 8) {
        uint32_t d = channelDifference(a, b, shift);
        if (d > largest)
            largest = d;
    }
    return largest;
}

// The pixel counts are compared too, because callers index both pictures with a loop bounded by
// expected's count alone.
bool sameSize(const SRastImage& a, const SRastImage& b)
{
    return a.width == b.width && a.height == b.height && a.rgba.size() == b.rgba.size();
}

}  // namespace

// The image is not touched until decoding has succeeded; a failure sets only error.
bool rastReadPng(const char* path, SRastImage& image, HostString& error)
{
    png_image png;
    // libpng's simplified interface needs a zeroed struct with its version set before the first
    // call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) {
        error = png.message[0] ? png.message : "not a PNG file";
        return false;
    }
    // Checked from the header, before the pixel buffer is allocated: at 4096 a side it takes at
    // most 64 MiB, and the casts to int below cannot overflow.
    if (png.width == 0 || png.height == 0 || png.width > (png_uint_32)kRastMaxImageSide ||
        png.height > (png_uint_32)kRastMaxImageSide) {
        // A successful begin leaves libpng holding read state, which an early return has to
        // release.
        png_image_free(&png);
        error = "picture larger than 4096x4096";
        return false;
    }
    // Must come before PNG_IMAGE_SIZE, which works out the byte count from the format.
    png.format = PNG_FORMAT_RGBA;
    HostBytes bytes(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means tightly packed rows, which the 4 * i indexing below relies on.
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
        error = png.message[0] ? png.message : "damaged PNG data";
        png_image_free(&png);
        return false;
    }
    image.width = int(png.width);
    image.height = int(png.height);
    image.rgba.resize(size_t(png.width) * png.height);
    for (size_t i = 0; i < image.rgba.size(); ++i) {
        const uint8_t* p = &bytes[4 * i];
        image.rgba[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    return true;
}

namespace {

// libpng reports a fault by calling back; the message is kept and the
// writer jumps back out of the library.
struct SPngFault {
    char message[128];
};

// libpng requires that an error callback never returns, hence the jump to the setjmp in
// writePngRows.
void pngFault(png_structp png, png_const_charp message)
{
    SPngFault* fault = static_cast<SPngFault*>(png_get_error_ptr(png));
    std::snprintf(fault->message, sizeof fault->message, "%s", message ? message : "cannot write the PNG file");
    png_longjmp(png, 1);
}

// An empty handler keeps warnings quiet; with none given, libpng prints them to stderr.
void pngWarning(png_structp, png_const_charp)
{
}

// Writes the rows of image to an open file; row is room for one row of
// bytes and one more. Only plain data lives across the library's jumps.
bool writePngRows(FILE* file, const SRastImage& image, bool withAlpha, uint8_t* row, SPngFault& fault)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &fault, pngFault, pngWarning);
    if (!png) {
        std::snprintf(fault.message, sizeof fault.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 at first; a later fault comes back here with 1. Both png and info were set
    // before it and do not change in between, so they still hold their values for the cleanup.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Fast: rows as they are, deflate at its fastest level.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_write_info(png, info);
    const size_t width = size_t(image.width);
    for (int y = 0; y < image.height; ++y) {
        const uint32_t* in = &image.rgba[size_t(y) * width];
        uint8_t* out = row;
        if (withAlpha) {
            for (size_t x = 0; x < width; ++x, out += 4) {
                const uint32_t c = in[x];
                out[0] = uint8_t(c >> 24), out[1] = uint8_t(c >> 16), out[2] = uint8_t(c >> 8), out[3] = uint8_t(c);
            }
        } else {
            // Four bytes a pixel, three kept: the next pixel's red lands on
            // this one's alpha (the row has a byte to spare).
            for (size_t x = 0; x < width; ++x, out += 3) {
                // On a little-endian host 0x11223344 lies in memory as 44 33 22 11; swapped, it
                // lies as 11 22 33 44, the order PNG wants.
                const uint32_t bytes = __builtin_bswap32(in[x]);  // R, G, B, A in memory
                std::memcpy(out, &bytes, 4);
            }
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool rastWritePng(const char* path, const SRastImage& image, bool withAlpha, HostString& error)
{
    // writePngRows indexes rgba by width and height without checking, so it depends on this.
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() != size_t(image.width) * size_t(image.height)) {
        error = "picture size does not match its pixels";
        return false;
    }
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        error = HostString("cannot write the PNG file: ") + std::strerror(errno);
        return false;
    }
    // Owned here because a longjmp inside writePngRows would skip its destructor. An RGB row 2
    // pixels wide gets 7 bytes: the second pixel's copy covers bytes 3 to 6.
    HostBytes row(size_t(image.width) * (withAlpha ? 4 : 3) + 1);
    SPngFault fault = {};
    bool written = writePngRows(file, image, withAlpha, row.data(), fault);
    // Buffered data may reach the disk only at the close, so a failure here also fails the write;
    // an earlier fault keeps its own message.
    if (std::fclose(file) != 0 && written) {
        written = false;
        std::snprintf(fault.message, sizeof fault.message, "cannot write the PNG file: %s", std::strerror(errno));
    }
    if (!written) {
        // No partly written picture is left behind.
        std::remove(path);
        error = fault.message[0] ? fault.message : "cannot write the PNG file";
        return false;
    }
    return true;
}

SRastCompare rastCompareImages(const SRastImage& expected, const SRastImage& actual, uint32_t tolerance,
                               bool withAlpha)
{
    SRastCompare result;
    if (!sameSize(expected, actual)) {
        size_t larger = expected.rgba.size() > actual.rgba.size() ? expected.rgba.size() : actual.rgba.size();
        // With no pixel pairing to go by, the larger picture's count is used: 2x2 against 3x3
        // gives 9.
        result.differentPixels = uint32_t(larger);
        result.largestDifference = 255;
        return result;
    }
    result.sameSize = true;
    for (size_t i = 0; i < expected.rgba.size(); ++i) {
        uint32_t d = pixelDifference(expected.rgba[i], actual.rgba[i], withAlpha);
        if (d > result.largestDifference)
            result.largestDifference = d;
        // A difference equal to the tolerance passes: with tolerance 2, a 2 is accepted and a 3
        // counted. largestDifference is kept either way.
        if (d > tolerance)
            ++result.differentPixels;
    }
    return result;
}

SRastImage rastDifferenceImage(const SRastImage& expected, const SRastImage& actual, uint32_t tolerance,
                               bool withAlpha)
{
    SRastImage out;
    out.width = expected.width;
    out.height = expected.height;
    out.rgba.assign(expected.rgba.size(), 0);
    bool same = sameSize(expected, actual);
    for (size_t i = 0; i < expected.rgba.size(); ++i) {
        uint32_t e = expected.rgba[i];
        // Pictures of different sizes never index actual; every pixel takes 255 and comes out full
        // red.
        uint32_t d = same ? pixelDifference(e, actual.rgba[i], withAlpha) : 255;
        if (!same || d > tolerance) {
            // Halving keeps red within a byte: 255 gives 128 + 127 = 255.
            uint32_t r = 128 + d / 2;
            out.rgba[i] = r << 24 | 0xFF;
        } else {
            // Dividing by 12 averages three channels and takes a quarter, so white becomes 765 /
            // 12 = 63, well below the weakest red.
            uint32_t grey = (rastRed(e) + rastGreen(e) + rastBlue(e)) / 12;
            out.rgba[i] = grey << 24 | grey << 16 | grey << 8 | 0xFF;
        }
    }
    return out;
}
