// Where the sound engine takes its memory: hooks the game's sound layer
// defines (sound_engine.cpp). The memory manager calls them while creating
// and destroying pools, the audio thread for its stack. Both kinds draw from
// the one sound heap; a request it cannot satisfy is fatal.
#pragma once

#include <cstddef>

namespace SND {

void* AllocHook(size_t size);
void FreeHook(void* pointer);
void* AllocMEM2Hook(size_t size);
void FreeMEM2Hook(void* pointer);

}  // namespace SND
