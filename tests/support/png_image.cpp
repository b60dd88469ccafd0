// PNG reading and writing with libpng's simplified interface.
#include "tests/support/png_image.h"

#include <png.h>

#include <cstring>

namespace {

// Largest side accepted from a file: the texture types stop at 1024.
const png_uint_32 kMaxSide = 4096;

}  // namespace

// The picture is filled in only after decoding succeeds, so on failure the caller's image keeps
// its old contents.
bool readPngImage(const char* path, STexImage& image, HostString& error)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    // libpng checks the version and expects the rest of the structure to be zero before the first
    // call.
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) {
        error = png.message[0] ? png.message : "not a PNG file";
        return false;
    }
    // Tested before the pixel buffer is sized from these numbers. The begun read holds memory,
    // hence the free on this way out.
    if (png.width == 0 || png.height == 0 || png.width > kMaxSide || png.height > kMaxSide) {
        png_image_free(&png);
        error = "picture larger than 4096x4096";
        return false;
    }
    // Set after the begin call, which stores the file's own format here, and before
    // PNG_IMAGE_SIZE, which computes from it.
    png.format = PNG_FORMAT_RGBA;
    HostBytes bytes(PNG_IMAGE_SIZE(png));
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
        // Red goes in the top byte and alpha in the lowest: opaque red is 0xFF0000FF.
        image.rgba[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    return true;
}

bool writePngImage(const char* path, const STexImage& image, HostString& error)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGBA;
    // Sized by the pixel vector, while libpng reads width * height pixels, so the two must agree.
    HostBytes bytes(image.rgba.size() * 4);
    for (size_t i = 0; i < image.rgba.size(); ++i)
        for (int k = 0; k < 4; ++k)
            bytes[4 * i + size_t(k)] = uint8_t(image.rgba[i] >> (24 - 8 * k));
    if (!png_image_write_to_file(&png, path, 0, bytes.data(), 0, nullptr)) {
        error = png.message[0] ? png.message : "cannot write the PNG file";
        return false;
    }
    return true;
}
