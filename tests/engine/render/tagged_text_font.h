// The font of the tagged-text tests: glyphs 'A'-'Z' and '-' 10 pixels
// wide, 12 tall; spaces 10; no spacing and no line gap.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/bitfont.h"
#include "tests/support/font_builder.h"

// The result of loadFnt; its error in error.
inline bool loadTaggedTextFont(CBitFont& font, FastString& error)
{
    CFontBuilder b;
    b.header.charSpacing = 0;
    b.header.lineGap = 0;
    b.header.maxHeight = 12;
    b.header.maxWidth = 10;
    b.header.spaceWidth = 10;
    for (char c = 'A'; c <= 'Z'; ++c)
        b.add(uint32_t(c) << 24, 0, 0, 10, 12);
    b.add(fontCode("-"), 0, 0, 10, 12);
    const HostString text = b.buildFnt();
    CInStreamMemory in(text.data(), int(text.size()));
    CStrList warnings;
    return font.loadFnt(in, "t.fnt", error, warnings);
}
