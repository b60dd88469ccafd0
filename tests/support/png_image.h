// PNG pictures for the texture tool and its tests: the host picture reader
// and writer, under the names the tools use. Any PNG colour type and depth
// is read as 8-bit RGBA; pictures are written as RGBA.
#pragma once

#include "sdk/gx/rast/rast_image.h"
#include "tests/support/tex_builder.h"

// False with the reason (not naming the file) when the file cannot be read
// or is not a PNG libpng can decode.
inline bool readPngImage(const char* path, STexImage& image, HostString& error)
{
    return rastReadPng(path, image, error);
}

inline bool writePngImage(const char* path, const STexImage& image, HostString& error)
{
    return rastWritePng(path, image, true, error);
}
