// PNG pictures and picture comparison.
#include "sdk/gx/rast/rast_image.h"

bool rastReadPng(const char* path, SRastImage& image, HostString& error)
{
    error = "not built";
    return false;
}

bool rastWritePng(const char* path, const SRastImage& image, bool withAlpha, HostString& error)
{
    error = "not built";
    return false;
}

SRastCompare rastCompareImages(const SRastImage& expected, const SRastImage& actual, uint32_t tolerance,
                               bool withAlpha)
{
    return SRastCompare();
}

SRastImage rastDifferenceImage(const SRastImage& expected, const SRastImage& actual, uint32_t tolerance,
                               bool withAlpha)
{
    return SRastImage();
}
