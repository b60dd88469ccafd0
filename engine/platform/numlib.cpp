/*
 * Defines the square-root constants and empty set-up hooks.
 */
#include "engine/platform/numlib.h"

const int OneAsInteger = 0x3F800000;
const int kSqrShift = OneAsInteger / 2;
// Halving first keeps the product inside int; OneAsInteger * 3 would overflow.
const int kInvShift = OneAsInteger / 2 * 3;

void initInt() {}
void killInt() {}
void initFloat() {}
void killFloat() {}
