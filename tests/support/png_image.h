// PNG pictures for the texture tool and its tests, through libpng: any PNG
// colour type and depth is read as 8-bit RGBA.
#pragma once

#include "tests/support/tex_builder.h"

// False with the reason (not naming the file) when the file cannot be read
// or is not a PNG libpng can decode.
bool readPngImage(const char* path, STexImage& image, HostString& error);
bool writePngImage(const char* path, const STexImage& image, HostString& error);
