// The subtool command line, its listings and the sets it dumps: the input
// is tried as a command line, as the listing "create" reads (the result
// dumped back) and as a set for "dump" (see fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kCommands[] = {"create\nout.subb\nsource.txt", "dump\nout.subb", "dump\nsource.txt"};
    fuzzToolSource("subtool", kCommands, 3, data, size);
    return fuzzToolCommandLine("subtool", data, size);
}
