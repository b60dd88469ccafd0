// What the level set's script globals (setGlobalWindHeading and its
// siblings) steer of the program's global wind.
//
// The wind actor belongs to the placeable actor library above the world
// library, which fills every entry in the program's start-up
// (installWorldWindServices, engine/actors) and empties them in its
// shut-down. A null entry is a program without a global wind: the script
// call does nothing. The set's frame step reaches the same wind through
// gGameLoopSystems.getGlobalWind. Main thread only.
#pragma once

struct SWorldWindHooks {
    // Degrees, 0 to 360; any other value is ignored.
    void (*setHeading)(float angle);
    // Degrees, -180 to 180; any other value is ignored.
    void (*setPitch)(float angle);
    // The greatest and least strengths (feet per second, 0 or more; a
    // negative one is ignored).
    void (*setMagnitudeMax)(float magnitude);
    void (*setMagnitudeMin)(float magnitude);
};

extern SWorldWindHooks gWorldWindHooks;
