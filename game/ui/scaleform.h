// CScaleformGFx: the game's door to the Flash player kit (the least the
// game needs so far: starting and stopping the kit, loading movie
// definitions).
//
// init takes the kit's two static blocks from the general heaps (the MEM1
// block with ourMalloc, the MEM2 block with ourMalloc2; a size of 0 skips
// a block), starts the kit over them and makes its loader, which reads
// files through the engine's file layer; kill stops it and frees them.
// gScaleform is set from init to kill. Main thread only.
#pragma once

#include "engine/core/qmstring.h"

class CStrList;
class GFxLoader;
class GFxMovieDef;

class CScaleformGFx {
public:
    // False, doing nothing, when the kit is started already.
    static bool init(unsigned int mem1Size, unsigned int mem2Size);
    static void kill();
    // The sum of the two block sizes given to init.
    unsigned int getTotalMemory() const { return totalMemory; }
    // The movie definition of a movie named with ".swf", read from the file
    // of the same name ending in ".gfx" (one reference, the caller's).
    // Null with "Unable to load '%s'.  Debug log may have more info." (the
    // ".gfx" path) in error when it cannot be read; null when the kit is
    // not started.
    static GFxMovieDef* load(const char* name, unsigned int loadFlags, String& error, CStrList& warnings);
    // The kit's loader while it runs, else null.
    static GFxLoader* getLoader();

private:
    unsigned int totalMemory = 0;
};

extern CScaleformGFx* gScaleform;

// Fills the game base's kit shut-down entry; done by the game's start-up.
void installScaleformServices();
