// The top library's header names the middle library.
#pragma once
#include "mid/mid.h"
