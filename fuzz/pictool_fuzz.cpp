// The pictool command line, and its picture sources: the input is tried as
// a command line (a contact sheet of the scratch folder's a.png among them)
// and as the source that "create" and "frames" read (see
// fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzToolCommandLine("pictool", data, size);
    static const char* const kCommands[] = {"create\nout.png\nsource.txt", "frames\n.\nsource.txt"};
    return fuzzToolSource("pictool", kCommands, 2, data, size);
}
