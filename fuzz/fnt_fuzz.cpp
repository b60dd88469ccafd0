// Bitmap font files: the input up to its first zero byte is a font
// description, the rest a ".kern" file. The description is loaded by the
// engine's reader, its pages cached (placeholders), the kerning read into
// it, and the description's own bytes (the first 256) drawn, measured and
// wrapped with it. The texture table is emptied after each input.
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/bitfont.h"
#include "engine/render/mini3d.h"
#include "fuzz/support/fuzz_support.h"
#include "tests/engine/render/texture_bringup.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    static const bool ready = bringUpTextureTable();
    if (!ready || size > (1u << 16))
        return 0;
    CMini3D::acquireThreadOwnership();
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t fntSize = split ? size_t(split - data) : size;
    fuzzGuard([&] {
        CBitFont font;
        CInStreamMemory in(data, int(fntSize));
        FastString error;
        CStrList warnings;
        if (!font.loadFnt(in, "fuzz.fnt", error, warnings) || !font.cache(error, warnings))
            return;
        if (split) {
            CInStreamMemory kern(split + 1, int(size - fntSize - 1));
            font.loadKerning(kern);
        }
        char text[257] = {};
        std::memcpy(text, data, fntSize < 256 ? fntSize : 256);
        font.drawText(text, 10, 10, 0xFFFFFFFFu, 0xFF000000u);
        font.drawTextC(text, 320, 40, 0x80FFFFFFu, 0);
        font.getTextHeight(text);
        char rows[4][32];
        font.wrapText(text, &rows[0][0], 4, 32, 120);
        char lines[96];
        font.wrapText2(text, lines, sizeof lines, 60);
        font.setScale(1.5f);
        font.drawTextR(text, 600, 80, 0xFFFFFFFFu, 0);
        font.flush();
    });
    fuzzGuard([] { CMini3D::resetTextureCache(); });
    return 0;
}
