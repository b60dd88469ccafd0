// Pictures on the host: PNG files through libpng, and the comparison of two
// pictures within a tolerance with a picture of where they differ. The tools
// read their sources with it, the rasteriser writes its frames, and picture
// tests compare frames with their goldens.
//
// Host memory only; any thread.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>

// A picture: width x height RGBA words (0xRRGGBBAA), rows top first.
struct SRastImage {
    int width = 0;
    int height = 0;
    HostVector<uint32_t> rgba;
};

// Largest side read from a file.
const int kRastMaxImageSide = 4096;

// Any PNG colour type and depth, read as 8-bit RGBA. False with the reason
// (not naming the file) when the file cannot be read, is not a PNG libpng
// can decode, or is larger than kRastMaxImageSide a side.
bool rastReadPng(const char* path, SRastImage& image, HostString& error);
// Writes 8-bit RGBA, or RGB (alpha dropped) when withAlpha is false.
bool rastWritePng(const char* path, const SRastImage& image, bool withAlpha, HostString& error);

struct SRastCompare {
    bool sameSize = false;
    uint32_t differentPixels = 0;  // pixels with a channel beyond the tolerance
    uint32_t largestDifference = 0;  // over every channel of every pixel
};

// Compares channel by channel (alpha included when withAlpha); pictures of
// different sizes compare as sameSize false with every pixel different.
SRastCompare rastCompareImages(const SRastImage& expected, const SRastImage& actual, uint32_t tolerance,
                               bool withAlpha);
// The difference picture, expected's size: a pixel beyond the tolerance is
// red, brighter with the difference (at least 128); the others are
// expected's grey level at a quarter, so the picture stays recognisable.
SRastImage rastDifferenceImage(const SRastImage& expected, const SRastImage& actual, uint32_t tolerance,
                               bool withAlpha);
