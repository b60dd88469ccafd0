// The videotool command line (see fuzz/support/tool_fuzz.h): the scratch
// folder also holds a small picture (a.png) and movie (a.bik).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzToolCommandLine("videotool", data, size);
}
