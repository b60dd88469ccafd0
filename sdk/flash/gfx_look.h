// How a clip of the Flash kit stand-in looks: the drawing half of a movie
// clip, beside its place, scale, alpha and visibility (GFxValue's
// DisplayInfo).
//
// GFxLook: the clip's box (width and height in stage pixels from its
// place), a fill and a border colour, an image (a texture of the disc,
// drawn over the box and tinted) and the look of its text (font, size,
// colours, alignment, wrapping). Each field counts only when its bit is
// set; Merge takes the set fields of another look, so a style can be laid
// over a clip. Text fields take the text settings of the nearest clip
// above them that sets them, and a clip without a box of its own takes its
// parent's.
//
// GFxTween: a frame label's move and fade ("intro", "outro", "pulse"): over
// its frames a clip comes from an offset, alpha and scale to where it rests
// ("from"), or goes from rest to them ("to", where it then stays until the
// next label). Offsets are stage pixels, alpha and scale percent.
//
// Colours are 0xAARRGGBB. Main thread only.
#pragma once

#include "sdk/os/hostmem.h"

struct GFxLook {
    enum Field {
        F_Width = 1 << 0,
        F_Height = 1 << 1,
        F_Fill = 1 << 2,
        F_Border = 1 << 3,
        F_Image = 1 << 4,
        F_Tint = 1 << 5,
        F_Font = 1 << 6,
        F_Size = 1 << 7,
        F_Colour = 1 << 8,
        F_Shadow = 1 << 9,
        F_Align = 1 << 10,
        F_VAlign = 1 << 11,
        F_Wrap = 1 << 12,
    };
    // Fields a child text field takes from the clips above it.
    static const unsigned kTextFields = F_Font | F_Size | F_Colour | F_Shadow | F_Align | F_VAlign | F_Wrap;
    enum Align { Align_Start = 0, Align_Centre = 1, Align_End = 2 };

    unsigned set = 0;
    float width = 0.0f, height = 0.0f;
    unsigned fill = 0;
    unsigned border = 0;
    HostString image;
    unsigned tint = 0xFFFFFFFFu;
    HostString font;
    float size = 0.0f;
    unsigned colour = 0xFFFFFFFFu;
    unsigned shadow = 0;
    int align = Align_Start;   // horizontal
    int valign = Align_Start;  // vertical
    bool wrap = false;

    bool Has(unsigned field) const { return (set & field) != 0; }
    // Every field the other look sets replaces this one's.
    void Merge(const GFxLook& other);
};

struct GFxTween {
    enum Field { F_Dx = 1, F_Dy = 2, F_Alpha = 4, F_Scale = 8 };
    static const int kMaxFrames = 10000;

    HostString label;
    int frames = 0;
    bool from = true;  // false: "to"
    unsigned set = 0;
    float dx = 0.0f, dy = 0.0f;
    float alpha = 100.0f, scale = 100.0f;
};

// A tween playing on a clip: its own copy, and the frames played so far.
struct GFxTweenState {
    GFxTween tween;
    int frame = 0;
    bool active = false;

    // Where the played fraction puts the clip: offsets in stage pixels,
    // alpha and scale as factors (1 = as the clip rests).
    void Sample(float* dx, float* dy, float* alpha, float* scale) const;
};
