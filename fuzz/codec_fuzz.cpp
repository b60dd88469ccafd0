// Decompressors: the first byte picks a compression type 1-10 (the
// Burrows-Wheeler chains included) or, with its top bit set, a single codec
// kind 1-10; the rest is the compressed data.
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size < 1)
        return 0;
    bool codecKind = (data[0] & 0x80) != 0;
    int type = 1 + (data[0] & 0x7F) % 10;
    fuzzGuard([&] { fuzzDecode(codecKind, type, data + 1, size - 1); });
    return 0;
}
