// Banner and icon images: the input is a TGA file on the disc whose console
// texture block becomes the save banner's picture.
#include "engine/file/dosio.h"
#include "engine/platform/savebanner.h"
#include "fuzz/support/fuzz_support.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 262144)
        return 0;
    const HostString disc = fuzzScratchFolder() + "/banner";
    fuzzResetFolder(disc);
    fuzzWriteFile(disc + "/image.tga", data, size);
    if (!fuzzMountDisc(disc, true))
        return 0;
    fuzzGuard([] {
        static HostVector<char> out(kBannerFileSize);
        getTgaTexData("image.tga", out.data(), kBannerTextureSize);
        getARGBTexData("image.tga", out.data(), kBannerTextureSize);
    });
    resetGetFileInfoHooks();
    return 0;
}
