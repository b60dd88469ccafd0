// The Flash kit stand-in's movie file: a few text lines that say which
// behaviour plays the movie (gfx_behaviour.h), which clips and objects it
// starts with, their members and texts, the behaviour's frame delays and
// its parameters. The stand-in plays no real movies; a ".gfx" file of the
// demo disc is such a text.
//
//     GFXMOVIE 1                      first line: magic and version 1
//     behaviour container             exactly one: a registered behaviour
//     clip _root.header               a clip at the path (parents made)
//     object _root.data               a plain object at the path
//     member _root.header.tag "text"  a member: undefined, null, true,
//                                     false, a number or a quoted text
//     text _root.header.dtText "$ui_title"   a text field showing the text
//                                     (through the translator)
//     delay screen_loaded 2           frames before the named callback
//     param items 5                   a behaviour parameter (rest of line)
//     # a comment; blank lines are ignored
//
// Quoted texts take \" and \\. Paths start with "_root" or "_levelN" and
// go on with "."-separated names of letters, digits and "_". A file that
// breaks any of this is no movie: the reader names the first bad line.
// Limits: 64 KB of text, 1024 characters a line, 255 a path, 1024 items,
// delays 0 to 10000.
#pragma once

#include <cstddef>

#include "sdk/flash/gfx_value.h"

struct GFxMovieFile {
    enum ItemKind { Item_Clip, Item_Object, Item_Member, Item_Text };
    struct Item {
        ItemKind kind;
        HostString path;
        GFxValue value;  // members: the value; texts: the text
    };
    struct Named {
        HostString name;
        HostString value;
    };

    static const int kVersion = 1;
    static const std::size_t kMaxBytes = 64 * 1024;
    static const std::size_t kMaxLine = 1024;
    static const std::size_t kMaxPath = 255;
    static const std::size_t kMaxItems = 1024;
    static const int kMaxDelay = 10000;

    HostString behaviour;
    HostVector<Item> items;          // in file order
    HostVector<Named> delays;        // value: the frames as text
    HostVector<Named> params;

    // The frames of the named delay, else fallback.
    int GetDelay(const char* name, int fallback) const;
    // The parameter's text, else null.
    const char* GetParam(const char* name) const;
};

// Reads the movie; false with "line N: why" (or a reason for the whole
// file) in error, out then empty. Never reads past size.
bool GFxReadMovieFile(const unsigned char* bytes, std::size_t size, GFxMovieFile* out, HostString* error);

// Whether the path is one the kit can resolve: "_root" or "_levelN"
// (N 0 to 9999) followed by ".name" parts, at most kMaxPath long.
bool GFxIsValidPath(const char* path);
