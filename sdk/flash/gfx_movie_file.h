// The Flash kit stand-in's movie file: text lines that say which behaviour
// plays the movie (gfx_behaviour.h), which clips and objects it starts
// with, their members, texts and looks, the moves and fades of their frame
// labels, the looks the behaviour gives the clips it makes, the fonts the
// movie holds, the behaviour's frame delays and its parameters. A ".gfx"
// file of the demo disc is such a text.
//
//     GFXMOVIE 2                      first line: magic and version (1 or 2)
//     behaviour container             exactly one: a registered behaviour
//     stage 640 448                   the stage's size in pixels (default
//                                     640 x 448)
//     clip _root.header x=20 y=16 w=600 h=40 fill=#203060C0
//                                     a clip at the path (parents made),
//                                     with its look
//     object _root.data               a plain object at the path
//     member _root.header.tag "text"  a member: undefined, null, true,
//                                     false, a number or a quoted text
//     text _root.header.dtText "$ui_title" size=24 align=centre
//                                     a text field showing the text
//                                     (through the translator), with its look
//     style item w=300 h=32 fill=#304070FF
//                                     a named look for the behaviour's clips
//     anim _root.header intro 12 from dy=-60 alpha=0
//                                     the label's move and fade over its
//                                     frames: "from" the values to rest, or
//                                     "to" them from rest
//     font "VAG Round" ui\font_vaground_16.fnt 16
//                                     a font the movie holds: its name, its
//                                     bitmap font on the disc and the size
//                                     its glyphs are drawn at
//     delay screen_loaded 2           frames before the named callback
//     param items 5                   a behaviour parameter (rest of line)
//     # a comment; blank lines are ignored
//
// Look keys (version 2): x, y (stage pixels), w, h (0 or more), alpha (0 to
// 100), scale (percent, above 0), visible (true/false), fill, border,
// tint, colour, shadow ("#RRGGBB" or "#RRGGBBAA"), image (a disc path of
// letters, digits and "_-./\"), font (a name, quoted when it holds spaces),
// size (above 0), align (left/centre/right), valign (top/middle/bottom),
// wrap (true/false) and, on clips and texts, style (a style named on an
// earlier line, laid under the line's own keys). Tweens take dx, dy, alpha
// and scale. Version 1 files have none of the keys, stage, style, anim and
// font lines.
//
// Quoted texts take \" and \\. Paths start with "_root" or "_levelN" and
// go on with "."-separated names of letters, digits and "_". A file that
// breaks any of this is no movie: the reader names the first bad line.
// Limits: 64 KB of text, 1024 characters a line, 255 a path, 1024 items,
// 256 styles, 1024 tweens, 16 fonts, delays 0 to 10000, tweens 1 to 10000
// frames, coordinates within +-100000.
#pragma once

#include <cstddef>

#include "sdk/flash/gfx_look.h"
#include "sdk/flash/gfx_value.h"

struct GFxMovieFile {
    enum ItemKind { Item_Clip, Item_Object, Item_Member, Item_Text };
    struct Item {
        ItemKind kind;
        HostString path;
        GFxValue value;                 // members: the value; texts: the text
        GFxValue::DisplayInfo display;  // clips and texts: place, scale, alpha, visibility given
        GFxLook look;                   // clips and texts
    };
    struct Named {
        HostString name;
        HostString value;
    };
    struct Style {
        HostString name;
        GFxValue::DisplayInfo display;
        GFxLook look;
    };
    struct Anim {
        HostString path;
        GFxTween tween;
    };
    struct Font {
        HostString name;
        HostString file;
        float size;
    };

    static const int kVersion = 2;
    static const std::size_t kMaxBytes = 64 * 1024;
    static const std::size_t kMaxLine = 1024;
    static const std::size_t kMaxPath = 255;
    static const std::size_t kMaxItems = 1024;
    static const std::size_t kMaxStyles = 256;
    static const std::size_t kMaxAnims = 1024;
    static const std::size_t kMaxFonts = 16;
    static const int kMaxDelay = 10000;
    static const int kMaxStageSide = 4096;
    static constexpr double kMaxCoordinate = 100000.0;
    static const int kDefaultStageWidth = 640;
    static const int kDefaultStageHeight = 448;

    int version = kVersion;
    HostString behaviour;
    int stageWidth = kDefaultStageWidth;
    int stageHeight = kDefaultStageHeight;
    HostVector<Item> items;          // in file order
    HostVector<Named> delays;        // value: the frames as text
    HostVector<Named> params;
    HostVector<Style> styles;
    HostVector<Anim> anims;
    HostVector<Font> fonts;

    // The frames of the named delay, else fallback.
    int GetDelay(const char* name, int fallback) const;
    // The parameter's text, else null.
    const char* GetParam(const char* name) const;
    // The named style, else null.
    const Style* FindStyle(const char* name) const;
};

// Reads the movie; false with "line N: why" (or a reason for the whole
// file) in error, out then empty. Never reads past size.
bool GFxReadMovieFile(const unsigned char* bytes, std::size_t size, GFxMovieFile* out, HostString* error);

// Whether the path is one the kit can resolve: "_root" or "_levelN"
// (N 0 to 9999) followed by ".name" parts, at most kMaxPath long.
bool GFxIsValidPath(const char* path);
