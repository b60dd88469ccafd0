// The bnktool text sources and command lines: the input is a source file,
// built as a bank and as package chunk content and the bank dumped back;
// and the input as bnktool's command line (see fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kCommands[] = {"build\nout.bnk\nsource.txt", "dump\nout.bnk",
                                            "build-chunk\nout.chunk\nsource.txt"};
    fuzzToolSource("bnktool", kCommands, 3, data, size);
    return fuzzToolCommandLine("bnktool", data, size);
}
