// The qnbtool command line, its text sources and the effect files it dumps:
// the input is tried as a command line, as the source that "create" reads
// (and "dump" then reads back), and as a file for "dump" (see
// fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzToolCommandLine("qnbtool", data, size);
    static const char* const kCommands[] = {"create\nout.qnb\nsource.txt", "dump\nout.qnb", "dump\nsource.txt"};
    return fuzzToolSource("qnbtool", kCommands, 3, data, size);
}
