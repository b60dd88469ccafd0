// The mtbtool text sources: the input is a source file built into a
// material and dumped back, and is also dumped as a material file itself
// (see fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kCommands[] = {"create\nout.mtb\nsource.txt", "dump\nout.mtb", "dump\nsource.txt"};
    return fuzzToolSource("mtbtool", kCommands, 3, data, size);
}
