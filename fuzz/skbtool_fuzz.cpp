// The skbtool text sources: the input is a source file, built both as a
// skeleton and as a transition table, and each file made is dumped back
// through the engine's readers (see fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kCommands[] = {"create\nout.skb\nsource.txt", "dump\nout.skb",
                                            "create-atb\nout.atb\nsource.txt", "dump\nout.atb"};
    return fuzzToolSource("skbtool", kCommands, 4, data, size);
}
