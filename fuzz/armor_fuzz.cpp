// Text armour: the input is armoured text, decoded back to bytes.
#include "engine/core/codec/codec.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    fuzzGuard([&] { fuzzDecode(true, eCodec_AsciiArmor, data, size); });
    return 0;
}
