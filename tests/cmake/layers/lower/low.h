// A lower library's header that names the upper library: refused.
#pragma once
#include "upper/up.h"
