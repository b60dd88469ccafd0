// A library in a folder inside another's: it names the library whose folder
// holds it and the base library below both.
#include "top/top.h"
#include "base/base.h"
#include <cstdio>
