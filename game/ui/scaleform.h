// CScaleformGFx: the game's door to the Flash player kit (the least the
// start-up needs so far: starting and stopping the kit).
//
// init takes the kit's two static blocks from the general heaps (the MEM1
// block with ourMalloc, the MEM2 block with ourMalloc2; a size of 0 skips
// a block) and starts the kit over them; kill stops it and frees them.
// gScaleform is set from init to kill. Main thread only.
#pragma once

class CScaleformGFx {
public:
    // False, doing nothing, when the kit is started already.
    static bool init(unsigned int mem1Size, unsigned int mem2Size);
    static void kill();
    // The sum of the two block sizes given to init.
    unsigned int getTotalMemory() const { return totalMemory; }

private:
    unsigned int totalMemory = 0;
};

extern CScaleformGFx* gScaleform;

// Fills the game base's kit shut-down entry; done by the game's start-up.
void installScaleformServices();
