// A breakable part of the level set: a named group of room parts that
// damage can break. So far only its name, by which scripts and streamed
// cinematics find it.
#pragma once

class CBreaker
{
public:
    static constexpr int kNameSize = 32;
    char name[kNameSize] = {};
};
