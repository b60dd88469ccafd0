// Colour-curve package chunks ("_ccf" and "_cch") and the script operations
// on the sets. The first byte is the chunk name's length (the name follows,
// so over-long names are tried), the rest is the chunk's data, handed to
// both caches twice (a second name finds the standard cache full). The same
// bytes then drive the set operations as a script's arguments would: each
// operation takes a selector byte and 32-bit words. The caches are emptied
// after each input.
#include "engine/core/byteorder.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/color_curves.h"
#include "fuzz/support/fuzz_support.h"

#include <cstring>
#include <string>

namespace {

// Reads 32-bit words off the input, zero past its end.
struct SWords {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t word()
    {
        uint8_t b[4] = {};
        for (int i = 0; i < 4 && at < size; ++i)
            b[i] = data[at++];
        return readLE32(b);
    }
    int i() { return int(word()); }
    float f() { return bitsToFloat(word()); }
};

template <class M> void operate(M& m, SWords& in, int op)
{
    int ints[11];
    float floats[11];
    switch (op % 14) {
    case 0: m.setCCValue(in.i() & 3, in.i(), in.i(), in.i(), in.i()); break;
    case 1: m.setCCFill(in.i() & 3, in.i(), in.i(), in.i(), in.i(), in.i()); break;
    case 2: m.setCCHSVBC(in.i() & 3, in.f(), in.f(), in.f(), in.f(), in.f()); break;
    case 3: m.setCCLerp(in.i() & 3, in.i() & 3, in.i() & 3, in.f()); break;
    case 4: m.applyBrightnessContrast(in.i() & 3, in.i() & 3, in.f(), in.f()); break;
    case 5: m.applyMajorDiagonal(in.i() & 3, in.i() & 3, in.i() & 3); break;
    case 6: m.copyCCTable(in.i(), in.i(), in.i(), in.i(), in.i(), in.i()); break;
    case 7: m.copyCC(in.i(), in.i()); break;
    case 8:
    case 9: {
        const int dest = in.i();
        for (int k = 0; k < 10; ++k)
            ints[k] = in.i() & 7, floats[k] = in.f();
        m.vesko_setCCBlend(dest, ints, floats);
        break;
    }
    default: {
        const int dest = in.i() & 3, a = in.i(), b = in.i();
        int values[11];
        for (int k = 0; k < 11; ++k)
            ints[k] = in.i(), floats[k] = in.f(), values[k] = in.i();
        if (op % 14 == 10)
            m.setCCSplineIntInt(dest, a, b, ints, values);
        else if (op % 14 == 11)
            m.setCCSplineIntFloat(dest, a, b, ints, floats);
        else if (op % 14 == 12)
            m.setCCSplineFloatInt(dest, a, b, floats, values);
        else
            m.setCCSplineFloatFloat(dest, a, b, floats, floats);
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size == 0 || size > (1u << 20))
        return 0;
    const size_t nameLength = data[0] < size ? data[0] : size - 1;
    const std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
    const uint8_t* chunk = data + 1 + nameLength;
    const int chunkSize = int(size - 1 - nameLength);
    fuzzGuard([&] {
        for (const char* other : {name.c_str(), "other"}) {
            CInStreamMemory standard(chunk, chunkSize);
            CColorCurvesManager::packageHandler__ccf(0, other, standard);
            CInStreamMemory hdr(chunk, chunkSize);
            CColorCurvesHDRManager::packageHandler__cch(0, other, hdr);
        }
    });
    CColorCurvesManager::CacheCount = 0;
    CColorCurvesHDRManager::CacheCount = 0;

    fuzzGuard([&] {
        CColorCurvesManager standard;
        CColorCurvesHDRManager hdr;
        standard.init(4);
        hdr.init(4);
        SWords in{data, size};
        for (int n = 0; n < 64 && in.at < size; ++n) {
            const int op = int(in.word() & 0xFF);
            if (op & 0x80)
                operate(hdr, in, op);
            else
                operate(standard, in, op);
        }
        hdr.kill();
        standard.kill();
    });
    return 0;
}
