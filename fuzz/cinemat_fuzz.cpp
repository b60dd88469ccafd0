// Streamed cinematic headers (".cinemat" and the "_cin" chunk): the input is
// read from memory; a header that loads has its elements and parts walked,
// and every pair of frames that follows it is read as playback reads it,
// with the camera-cut test at a few cursor positions.
#include "engine/anim/streaming_cinemat.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "fuzz/support/fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    fuzzGuard([&] {
        CStreamingCinemat cinemat;
        FastString error;
        CInStreamMemory stream(data, (int)size);
        if (!cinemat.loadHeader(stream, error, "fuzz.cinemat"))
            return;
        long long sum = cinemat.getFrameSize() + cinemat.getHeaderSize();
        for (int e = 0; e < cinemat.getElementCount(); ++e) {
            const CStreamingCinemat::CElement& element = cinemat.getElement(e);
            sum += element.getFrameBytes() + (long long)std::strlen(element.getName());
            for (int p = 0; p < element.getPartCount(); ++p)
                sum += element.getPart(p).boneHash;
        }
        const int frameSize = cinemat.getFrameSize();
        const size_t header = size_t(cinemat.getHeaderSize());
        for (size_t at = header; frameSize > 0 && at + 2 * size_t(frameSize) <= size; at += size_t(frameSize)) {
            if (!cinemat.readFrames(data + at, 2 * frameSize))
                break;
            for (float cursor : {0.0f, 0.4f, 1.7f}) {
                cinemat.setCursor(cursor);
                sum += (long long)(cinemat.getInterpolationFraction() * 1000.0f);
            }
            sum += (long long)cinemat.getLens();
        }
        // Keep the walk from being optimised away.
        volatile long long sink = sum;
        (void)sink;
    });
    return 0;
}
