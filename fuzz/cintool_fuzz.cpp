// The cintool text sources: the input is a source file, built as a streamed
// cinematic and dumped back through the engine's reader (see
// fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kCommands[] = {"create\nout.cinemat\nsource.txt", "dump\nout.cinemat"};
    return fuzzToolSource("cintool", kCommands, 2, data, size);
}
