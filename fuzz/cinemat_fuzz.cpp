// Streamed cinematic headers (".cinemat" and the "_cin" chunk): the input is
// read from memory; a header that loads has its elements and parts walked.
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
        // Keep the walk from being optimised away.
        volatile long long sink = sum;
        (void)sink;
    });
    return 0;
}
