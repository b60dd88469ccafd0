// The bsttool text sources and command lines: the input is a source file,
// built into a set file that is dumped back through the engine's loader;
// and the input as bsttool's command line (see fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kCommands[] = {"create\nout.bst\nsource.txt", "dump\nout.bst", "dump\nsource.txt"};
    fuzzToolSource("bsttool", kCommands, 3, data, size);
    return fuzzToolCommandLine("bsttool", data, size);
}
