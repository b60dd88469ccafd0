// The objects the bank's hierarchy items create, by item type.
#pragma once

#include "sound/snd_hirc.h"

// Creates the object of an item type (2, 5-9, 14-19) in its index.
CSndHircObject* sndCreateHircItem(uint8_t type, uint32_t id);
