// The upper library names the lower one, which it links: allowed.
#pragma once
#include "lower/low.h"
