// The game's on-screen text messages: six slots, each a text shown for a
// while in a font, colour and place of its own, fading over its last second;
// and the subtitle line of a playing streamed cinematic, boxed and centred
// low in the safe area, shown at full strength until it is replaced or
// cleared (or its duration has passed).
#pragma once

#include "engine/render/tagged_text.h"

#include <cstdint>

class CBitFont;

const int kMessageSlots = 6;
const int kMessageTextLength = 255;
// A negative duration shows the text this long plus one second per
// kMessageCharactersPerSecond characters.
const float kMessageCharactersPerSecond = 20.0f;
const float kMessageBaseDuration = 1.0f;

struct SMessageSlot {
    char text[kMessageTextLength + 1];
    float timeLeft;          // seconds; shown while above 0
    ETextAlignX align;
    CBitFont* font;
    bool boxed;
    uint32_t colour;         // ARGB
    float x, y;              // 640 x 480 layout; negative: the default place
    float maxWidth;          // same layout; 0 or less: the default width
    float scale;
};

// Where a slot's text goes in the safe area (left, top, right, bottom in
// pixels): a negative x centres it, a negative y puts it three quarters
// down; otherwise x and y are in a 640 x 480 layout.
const float kMessageLayoutWidth = 640.0f;
const float kMessageLayoutHeight = 480.0f;
const float kMessageDefaultHeight = 0.75f;
const float kMessageBoxMargin = 8.0f;
const uint32_t kMessageBoxMaxAlpha = 0x88;
const int kMessageBoxClamp = 3;

// Where the subtitle line goes in the 640 x 480 layout (centred, at the
// foot of the safe area).
const float kSubtitleLayoutY = 448.0f;

struct SMessageLayout {
    float x, y;
    float wrapWidth;
    ETextAlignX align;
};
SMessageLayout layoutMessage(const SMessageSlot& slot, float left, float top, float right, float bottom);
