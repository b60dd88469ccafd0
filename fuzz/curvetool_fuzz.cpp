// The curvetool command line, and its text tables: the input is tried as a
// command line and as the source that "ccf" and "cch" read (see
// fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzToolCommandLine("curvetool", data, size);
    static const char* const kCommands[] = {"ccf\nout.ccf\nsource.txt", "cch\nout.cch\nsource.txt"};
    return fuzzToolSource("curvetool", kCommands, 2, data, size);
}
