// The smbtool text sources: the input is a source file, built as a model and
// dumped back through the engine's reader (see fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kCommands[] = {"create\nout.smb\nsource.txt", "dump\nout.smb"};
    return fuzzToolSource("smbtool", kCommands, 2, data, size);
}
