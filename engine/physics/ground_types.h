// Ground types: the surface kind of a geom or a level triangle (the contact's
// `surface` word), with the two-letter codes that characters build their
// per-surface sound names from and the colours of the debug drawing.
//
// Types run from 0 to kGroundTypeCount - 1; every other value (negative
// included) reads as the default type "df" with the default colour.
#pragma once

#include <cstdint>

const int kGroundTypeCount = 34;
// Contacts on this type push only horizontally (see the contact processing).
const int kGroundTypeNoClimb = 32;
// Code and colour of an unknown type.
const uint32_t kGroundTypeDefaultColor = 0xFFFF00FFu;

const char* getGroundTypeCode(int type);
// ARGB: alpha in the top byte, then red, green, blue.
uint32_t getGroundTypeDebugColor(int type);
