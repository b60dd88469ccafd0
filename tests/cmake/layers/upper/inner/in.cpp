// A library in a folder inside another's reaches both below it.
#include "upper/up.h"
#include "lower/low.h"
#include <cstdio>
