// The rifxtool marker texts and command lines: the input is a marker text
// given to create (PCM and DSP-ADPCM) with the scratch folder's WAV file,
// media given to dump, and rifxtool's command line (see
// fuzz/support/tool_fuzz.h).
#include "fuzz/support/tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kCommands[] = {"create\nout.rifx\na.wav\nsource.txt",
                                            "create\n--adpcm\nout.rifx\na.wav\nsource.txt", "dump\nsource.txt"};
    fuzzToolSource("rifxtool", kCommands, 3, data, size);
    return fuzzToolCommandLine("rifxtool", data, size);
}
