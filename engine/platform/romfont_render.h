// The seam between the ROM font and the renderer.
//
// The platform layer sits below the renderer, so the ROM font reaches it
// only through this table, which the renderer fills when it starts (and
// tests fill with recorders). Every slot may be null: a null slot does
// nothing (a null next2DZ gives depth 0).
//
// Around each string the font remembers the renderer's colour and blend
// settings, sets the colour to opaque white, and restores both at the end;
// glyph and button quads carry their own vertex colour.
#pragma once

#include "sdk/os/os_font.h"

// One screen-space textured quad. (x0, y0) is the top-left corner in
// pixels, (x1, y1) the bottom-right; (u0, v0) and (u1, v1) are the texture
// coordinates at those corners (u0 > u1 or v0 > v1 draws a mirrored
// picture).
struct SROMFontQuad {
    float x0, y0, x1, y1;
    float z;
    float u0, v0, u1, v1;
    unsigned color;  // RGBA
};

struct SROMFontRenderer {
    // The current colour (alpha, red, green, blue, 0 to 1) and blend flag.
    void (*getColor)(float* a, float* r, float* g, float* b);
    void (*setColor)(float a, float r, float g, float b);
    int (*getBlend)();
    void (*setBlend)(int blendFlag);
    // Depth of the next 2D quad.
    float (*next2DZ)();
    // Selects a glyph sheet of the font as the system-font texture.
    void (*selectFontSheet)(const OSFontHeader* font, const void* sheet);
    // Selects the named texture (the button pictures).
    void (*selectTexture)(const char* name);
    void (*drawQuad)(const SROMFontQuad* quad);
};

extern SROMFontRenderer gROMFontRenderer;
