// Colour tracks and texture transforms: the first byte chooses the reader
// (0 texture transform record, 1 colour track record, 2 colour track text),
// the rest is its input. What loads is evaluated at a few times.
#include "engine/file/qmstream_memory.h"
#include "engine/render/colour_track.h"
#include "engine/render/waveform.h"
#include "fuzz/support/fuzz_support.h"

namespace {

const float kTimes[] = {-1.5f, 0.0f, 0.3f, 1.0f, 7.25f};

void evaluate(const CKeyFramedARGB& track)
{
    if (track.keys.n() == 0)
        return;
    for (float t : kTimes) {
        track.computeLoopOnce(t);
        track.computeLoop(t);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size < 1 || size > (1u << 16))
        return 0;
    const int kind = data[0] % 3;
    fuzzGuard([&] {
        CInStreamMemory in(data + 1, (int)size - 1);
        if (kind == 0) {
            C2DTransform x;
            if (!x.loadBinary(in))
                return;
            float m[8];
            for (float t : kTimes)
                x.computeTransform(t, m);
            C2DTransform copy = x;
            copy.slam();
            (void)(copy == x);
        } else {
            CKeyFramedARGB track;
            FastString error;
            if (kind == 1 ? track.loadBinary(in) : track.loadText(in, error))
                evaluate(track);
        }
    });
    return 0;
}
