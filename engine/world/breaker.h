// A breakable part of the level set: a named group of room parts that
// damage can break. So far its name, by which scripts and streamed
// cinematics find it, and its master enable switch: while it is off the
// breaker's faces take no damage.
#pragma once

struct SDamageInfo;

class CBreaker
{
public:
    static constexpr int kNameSize = 32;
    char name[kNameSize] = {};
    bool masterEnable = true;

    // Whether the breaker takes the damage: while it is switched on.
    bool getHurt(SDamageInfo&) { return masterEnable; }
};
