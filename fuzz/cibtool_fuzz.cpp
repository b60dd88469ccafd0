// The cibtool command line, and its text sources: the input is tried as a
// command line and as the source that "create" reads (see
// fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzToolCommandLine("cibtool", data, size);
    static const char* const kCommands[] = {"create\nout.cib\nsource.txt"};
    return fuzzToolSource("cibtool", kCommands, 1, data, size);
}
