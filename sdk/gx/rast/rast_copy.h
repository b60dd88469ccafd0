// Copies from the embedded frame buffer into texture memory: a rectangle of
// the colour or depth buffer encoded into one of the copy formats in the
// texture tile layouts (the same tiles the decoders read), optionally halved
// by the copy's 2 x 2 box filter. Clearing the copied area is the caller's
// part.
//
// Encoding rules:
// - RGB565, RGB5A3, RGBA8: channels truncated to the stored bits; RGB5A3 is
//   the opaque 5:5:5 form when the alpha's top three bits are all set, else
//   the 3:4:4:4 form;
// - I4, I8, IA4, IA8 take the video luma of the colour, (66 R + 129 G + 25 B
//   + 128) / 256 + 16 (16 .. 235, as the hardware converts), IA with alpha;
// - R4, RA4, RA8 are I4, IA4, IA8 with red in place of the intensity; A8,
//   R8, G8, B8 store one channel as I8 does; RG8 and GB8 two bytes, the
//   first named channel first;
// - depth (24 bits): Z24X8 stores 0xFF, Z[23:16], Z[15:8], Z[7:0] in the
//   RGBA8 layout; Z16 the top 16 bits and Z16L the low 16 bits, big-endian;
//   Z8, Z8M, Z8L bits 23..16, 15..8, 7..0; Z4 bits 23..20;
// - halving: each destination texel is the rounded mean (a + b + c + d + 2)
//   / 4 of its 2 x 2 source block, per channel or of the depth values.
#pragma once

#include "sdk/gx/gx.h"

// The frame buffer a copy reads: width x height colour words (0xRRGGBBAA)
// and depth values (24 bits), rows top first.
struct SRastFrame {
    const u32* colour = nullptr;
    const u32* depth = nullptr;
    u32 width = 0;
    u32 height = 0;
};

// True when format (GXTexFmt, copy formats included) reads the depth buffer.
bool rastCopyReadsDepth(u32 format);

// Encodes the rectangle (left, top, width, height) of frame into dest
// (destSize bytes) in format, halved when halve is set (the destination is
// then (width / 2) x (height / 2), at least 1 x 1). False, writing nothing,
// when the format is not a copy format, the rectangle leaves the frame, the
// buffer the format reads is missing, or dest is shorter than
// GXGetTexBufferSize of the destination.
bool rastEncodeCopy(const SRastFrame& frame, u32 left, u32 top, u32 width, u32 height, u32 format, bool halve,
                    u8* dest, u32 destSize);
