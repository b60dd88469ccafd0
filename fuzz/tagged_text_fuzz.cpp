// Tagged text: the input's first byte picks the line width (8 to 263
// pixels), the rest is parsed with a small font, positioned in each
// alignment and rendered through the back end (glyphs, icons and arrows as
// quads; the font's page and the icon sheet are placeholders).
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/bitfont.h"
#include "engine/render/font.h"
#include "engine/render/mini3d.h"
#include "engine/render/tagged_text.h"
#include "fuzz/support/fuzz_support.h"
#include "tests/engine/render/texture_bringup.h"
#include "tests/support/font_builder.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    static const bool ready = bringUpTextureTable();
    if (!ready || size < 1 || size > 4096)
        return 0;
    CMini3D::acquireThreadOwnership();
    static CBitFont* font = [] {
        CFontBuilder b;
        b.header.spaceWidth = 5;
        for (int c = '!'; c <= '~'; ++c)
            b.add(uint32_t(c) << 24, 0, 0, 4 + c % 5, 10);
        b.add(fontCode("\xC3\xA9"), 0, 0, 6, 10);
        const HostString text = b.buildFnt();
        CInStreamMemory in(text.data(), int(text.size()));
        FastString error;
        CStrList warnings;
        CBitFont* f = new CBitFont;
        f->loadFnt(in, "fuzz.fnt", error, warnings);
        f->cacheUngracefully();
        CTaggedTextParser::cache();
        CMini3D::setWindow(0, 0, 640, 480);
        return f;
    }();
    HostString text(reinterpret_cast<const char*>(data + 1), size - 1);
    const int width = 8 + data[0];
    fuzzGuard([&] {
        CTaggedTextParser parser;
        parser.setFont(font);
        FastString error;
        parser.parse(text.c_str(), width, error);
        for (int a = 0; a < 3; ++a) {
            parser.position(320, 240, width, ETextAlignX(a), ETextAlignY(2 - a));
            parser.render();
        }
        flushAllFonts();
    });
    return 0;
}
