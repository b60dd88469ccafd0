// The integer and float library set-up (nothing to do on this platform) and
// the bit-pattern constants of the fast square-root approximations:
// sqrt(x) ~ bits(x) / 2 + kSqrShift and 1 / sqrt(x) ~ kInvShift - bits(x) / 2,
// with 1.0f's pattern OneAsInteger (0x3F800000).
#pragma once

extern const int OneAsInteger;
extern const int kSqrShift;  // OneAsInteger / 2
extern const int kInvShift;  // OneAsInteger * 3 / 2

void initInt();
void killInt();
void initFloat();
void killFloat();
