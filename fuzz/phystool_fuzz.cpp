// The phystool command line, its listings and the files it dumps: the
// input is tried as a command line, as the listing "create" reads and as
// the file "dump" reads (see fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzToolCommandLine("phystool", data, size);
    static const char* const kCommands[] = {"create\nout.phys2b\nsource.txt", "dump\nsource.txt"};
    return fuzzToolSource("phystool", kCommands, 2, data, size);
}
