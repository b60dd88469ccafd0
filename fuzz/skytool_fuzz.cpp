// The skytool text sources and command lines: the input is a source file,
// built into a block that is dumped back through the engine's reader; and
// the input as skytool's command line (see fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kCommands[] = {"create\nout.sky\nsource.txt", "dump\nout.sky"};
    fuzzToolSource("skytool", kCommands, 2, data, size);
    return fuzzToolCommandLine("skytool", data, size);
}
