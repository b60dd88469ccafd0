// What the video player uses of systems above the renderer. The program
// fills it at start-up (installVideoServices); a null entry is a system the
// program does not have. Main thread only.
#pragma once

struct SVideoHooks {
    // The sound engine's current volume of a channel (gSound).
    float (*getChannelVolume)(int channel);
};

extern SVideoHooks gVideoHooks;
