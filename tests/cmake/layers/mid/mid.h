// The middle library's header names the base library.
#pragma once
#include "base/base.h"
