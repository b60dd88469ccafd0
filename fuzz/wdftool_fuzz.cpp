// The wdftool command lines: the input as wdftool's command line (see
// fuzz/support/tool_fuzz.h), the scratch folder's files being its inputs.
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kCommands[] = {"dump\nsource.txt", "images\nout.wdf\n0.5\nsource.txt"};
    fuzzToolSource("wdftool", kCommands, 2, data, size);
    return fuzzToolCommandLine("wdftool", data, size);
}
