// The pkgtool command line (see fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzToolCommandLine("pkgtool", data, size);
}
