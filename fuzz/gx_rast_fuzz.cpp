// The software rasteriser over saved graphics command streams: the input is
// a stream file, loaded and rasterised record by record; displayed frames
// are read through and dropped.
#include "fuzz/support/fuzz_support.h"
#include "sdk/gx/rast/rast.h"

namespace {

void readFrame(const SRastImage& image, u32, void*)
{
    volatile u32 sum = 0;
    for (u32 word : image.rgba)
        sum = sum + word;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    const HostString path = fuzzScratchFolder() + "/stream.gxs";
    fuzzWriteFile(path, data, size);
    HostString error;
    rastReplayStreamFile(path.c_str(), readFrame, nullptr, error);
    return 0;
}
