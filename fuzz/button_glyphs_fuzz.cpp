// Button tags in menu texts (the UI database's words): the input is a text
// cut into runs of words and icons line by line, as the text fields cut
// it; every run must take at least one byte and stay inside the text.
#include <cstdlib>
#include <cstring>

#include "fuzz/support/fuzz_support.h"
#include "game/ui/button_glyphs.h"
#include "sdk/os/hostmem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 4096)
        return 0;
    const HostString text(reinterpret_cast<const char*>(data), size);
    const char* const begin = text.c_str();
    const char* const end = begin + std::strlen(begin);
    const char* at = begin;
    while (*at) {
        SButtonGlyphRun run;
        const char* before = at;
        while (bNextButtonGlyphRun(&at, &run)) {
            if (run.bytes <= 0 || run.text != before || at != before + run.bytes || at > end)
                std::abort();
            if (run.glyph != eButtonGlyph_None) {
                float u0 = 0.0f, u1 = 0.0f;
                vButtonGlyphU(run.glyph, &u0, &u1);
                if (!(u0 >= 0.0f && u1 <= 1.0f && u0 < u1))
                    std::abort();
            }
            before = at;
        }
        if (!*at)
            break;
        if (*at != '\n')
            std::abort();  // the runs stop only at a line feed or the end
        ++at;
    }
    bHasButtonGlyph(begin);
    return 0;
}
