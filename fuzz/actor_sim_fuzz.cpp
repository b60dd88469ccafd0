// The actor_sim level texts and command lines: the input is a level text
// that actor_sim sets up and steps, printing its events and an actor's
// property text; and the input as actor_sim's command line (see
// fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kCommands[] = {"source.txt\n--frames\n4\n--events\n--dump\nPost"};
    fuzzToolSource("actor_sim", kCommands, 1, data, size);
    return fuzzToolCommandLine("actor_sim", data, size);
}
