// Pictures and short picture sequences drawn from a text source, for the
// demo disc's screens (legal screens, strap reminder) and the frames of its
// logo movies: flat fills and gradients, rectangles, discs, rings, stars and
// soft glows, and text in the console's ROM font (ASCII and Latin-1, from
// UTF-8), scaled by whole steps.
//
// Source, one item a line ('#' starts a comment; later items draw over
// earlier ones):
//   size W H                      the picture's size (1..1024 a side); first
//   frames N                      a sequence of N frames (1..240; default 1)
//   fade N                        frames of fade in from black and out to it
//   background TOP BOTTOM         a vertical gradient in 16 bands
//   rect X Y W H COLOUR
//   disc X Y R COLOUR             a filled circle with a soft edge
//   ring X Y R WIDTH COLOUR
//   star X Y R COLOUR             a five-pointed star, one point up
//   glow X Y R COLOUR             a radial glow, full at the centre
//   text X Y SCALE COLOUR TEXT... the rest of the line; X "centre" centres
//                                 the line on the picture
//   spin X Y R COLOUR             (sequences) a star that turns a fifth of a
//                                 turn over the sequence
//   sweep Y H COLOUR              (sequences) a light band from left to right
// COLOUR is 0xRRGGBB (opaque) or 0xAARRGGBB; numbers are whole pixels.
//
// Host code: everything lives in host memory (sdk/os/hostmem.h).
#pragma once

#include "sdk/gx/rast/rast_image.h"
#include "sdk/os/hostmem.h"

#include <cstdint>

// Limits of a source: its side, its frames and its items.
constexpr int kPictureMaxSide = 1024;
constexpr int kPictureMaxFrames = 240;
constexpr int kPictureMaxItems = 256;
constexpr int kPictureMaxTextScale = 16;
// Pixel steps a source may take to draw, all frames together (the demo
// disc's largest takes some 25 million).
constexpr double kPictureMaxCost = 100.0e6;

enum EPictureItem { eItem_Rect, eItem_Disc, eItem_Ring, eItem_Star, eItem_Glow, eItem_Text, eItem_Spin, eItem_Sweep };

struct SPictureItem {
    int kind = 0;  // EPictureItem
    int x = 0, y = 0, w = 0, h = 0;
    uint32_t colour = 0;  // 0xAARRGGBB
    bool centred = false;
    HostString text;
};

struct SPictureSource {
    int width = 0, height = 0;
    int frames = 1;
    int fade = 0;
    uint32_t top = 0xFF000000u, bottom = 0xFF000000u;
    HostVector<SPictureItem> items;
};

// Reads a source's lines; false with "LINE: message" (1-based) or a plain
// message when the source is bad.
bool parsePictureSource(const HostVector<HostString>& lines, SPictureSource& source, HostString& error);
// Frame `frame` (0 .. frames - 1) of the source, opaque RGBA.
bool drawPictureFrame(const SPictureSource& source, int frame, SRastImage& image, HostString& error);
