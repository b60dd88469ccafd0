// The savetool command line, its listings and the images it dumps: the
// input is tried as a command line, as the listing "build" reads (also
// damaged and as a flash file, each result dumped back) and as a file for
// "dump" (see fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kCommands[] = {"build\nout.sav\nsource.txt", "dump\nout.sav",
                                            "build\nout.sav\nsource.txt\n--damage\ncrc\n--flash", "dump\nout.sav",
                                            "dump\nsource.txt"};
    fuzzToolSource("savetool", kCommands, 5, data, size);
    return fuzzToolCommandLine("savetool", data, size);
}
