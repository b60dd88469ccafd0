// PNG pictures through libpng's simplified interface, and picture
// comparison.
#include "sdk/gx/rast/rast_image.h"

#include "sdk/gx/rast/rast_colour.h"

#include <png.h>

#include <cstring>

namespace {

uint32_t channelDifference(uint32_t a, uint32_t b, int shift)
{
    uint32_t x = rastChannel(a, shift), y = rastChannel(b, shift);
    return x > y ? x - y : y - x;
}

// The largest channel difference of two pixels (alpha when withAlpha).
uint32_t pixelDifference(uint32_t a, uint32_t b, bool withAlpha)
{
    uint32_t largest = 0;
    for (int shift = withAlpha ? 0 : 8; shift < 32; shift += 8) {
        uint32_t d = channelDifference(a, b, shift);
        if (d > largest)
            largest = d;
    }
    return largest;
}

bool sameSize(const SRastImage& a, const SRastImage& b)
{
    return a.width == b.width && a.height == b.height && a.rgba.size() == b.rgba.size();
}

}  // namespace

bool rastReadPng(const char* path, SRastImage& image, HostString& error)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) {
        error = png.message[0] ? png.message : "not a PNG file";
        return false;
    }
    if (png.width == 0 || png.height == 0 || png.width > (png_uint_32)kRastMaxImageSide ||
        png.height > (png_uint_32)kRastMaxImageSide) {
        png_image_free(&png);
        error = "picture larger than 4096x4096";
        return false;
    }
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
        image.rgba[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    return true;
}

bool rastWritePng(const char* path, const SRastImage& image, bool withAlpha, HostString& error)
{
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() != size_t(image.width) * size_t(image.height)) {
        error = "picture size does not match its pixels";
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    size_t channels = withAlpha ? 4 : 3;
    HostBytes bytes(image.rgba.size() * channels);
    for (size_t i = 0; i < image.rgba.size(); ++i)
        for (size_t k = 0; k < channels; ++k)
            bytes[channels * i + k] = uint8_t(image.rgba[i] >> (24 - 8 * k));
    if (!png_image_write_to_file(&png, path, 0, bytes.data(), 0, nullptr)) {
        error = png.message[0] ? png.message : "cannot write the PNG file";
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
        result.differentPixels = uint32_t(larger);
        result.largestDifference = 255;
        return result;
    }
    result.sameSize = true;
    for (size_t i = 0; i < expected.rgba.size(); ++i) {
        uint32_t d = pixelDifference(expected.rgba[i], actual.rgba[i], withAlpha);
        if (d > result.largestDifference)
            result.largestDifference = d;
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
        uint32_t d = same ? pixelDifference(e, actual.rgba[i], withAlpha) : 255;
        if (!same || d > tolerance) {
            uint32_t r = 128 + d / 2;
            out.rgba[i] = r << 24 | 0xFF;
        } else {
            uint32_t grey = (rastRed(e) + rastGreen(e) + rastBlue(e)) / 12;
            out.rgba[i] = grey << 24 | grey << 16 | grey << 8 | 0xFF;
        }
    }
    return out;
}
