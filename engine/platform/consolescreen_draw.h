// Direct drawing for the console screens (disc errors, the HOME button
// icon, the strap reminder) through GX, without the renderer.
//
// A screen frame is: screenBeginFrame (screen-pixel orthographic projection,
// viewport, black clear without fog, 2D vertex format, blending on), quads,
// then screenPresentFrame (copy to one of two display buffers, flush, hand
// the buffer to the video interface and wait for the retrace). While a
// CScreenFontRenderer lives, the ROM font draws through GX as well; it puts
// the previous font renderer back when it goes. Main thread only; the
// screens must not run while another thread renders.
#pragma once

#include "engine/platform/romfont_render.h"
#include "sdk/gx/gx.h"

// Opaque black, the screens' clear colour.
const unsigned kScreenClearColor = 0x000000FFu;

void screenBeginFrame();
// An orthographic projection as the console's matrix library builds it.
void screenSetOrthographic(float top, float bottom, float left, float right, float nearZ, float farZ);
// One screen-space quad, (x0, y0) top-left to (x1, y1) bottom-right in
// pixels, coloured rgba; textured with (u0, v0)-(u1, v1) when texture is
// given, plain otherwise.
void screenDrawQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                    unsigned rgba, const GXTexObj* texture);
void screenPresentFrame();
// A frame with nothing drawn.
void screenPresentBlackFrame();

class CScreenFontRenderer {
public:
    CScreenFontRenderer();
    ~CScreenFontRenderer();

private:
    CScreenFontRenderer(const CScreenFontRenderer&) = delete;
    CScreenFontRenderer& operator=(const CScreenFontRenderer&) = delete;

    SROMFontRenderer saved;
};
