// The debug font of the developer labels drawn in the 3D scene (actor
// names): the console's ROM font, its glyph sheets turned into textures of
// the texture table when first drawn (and again after the table was
// emptied). Main thread only.
#pragma once

#include <cstdint>

// Pixels of one text cell; 0 while the ROM font is not loaded.
int debugFontCellHeight();
// The character's advance in font pixels.
int debugFontCharWidth(char c);
// A quad facing the camera around `point`: its corners lie `left`..`right`
// along the view's right axis and `bottom`..`top` along its up axis
// (world units), in the colour (0xAARRGGBB). Character -1 is an untextured
// quad; any other the character's glyph of the debug font.
void drawDebugFacingQuad(const float point[3], float left, float bottom, float right, float top, uint32_t argb,
                         int character);
