// The fonttool command line (see fuzz/support/tool_fuzz.h): the scratch
// folder also holds a picture (a.png) and a font description (a.fnt).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzToolCommandLine("fonttool", data, size);
}
