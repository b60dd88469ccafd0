// The game base as scripts see it: the global functions of GameBaseGlobals
// (actor and actor-group lookup, level sections, animation caching,
// letterbox, tweakable variables, videos, credits, the allow switches,
// cinematics) and the script class CMaterialSystem with its one instance
// "gMaterialSystem" (texture-transform animation of materials).
//
// Every proxy reads its arguments from the script frame and writes its
// result into the first cell; a missing actor, group or material gives null
// or no effect. The materials and the animation caches belong to systems
// above the framework, reached through gGameBaseExportHooks; a null entry
// is a system the program does not have, and the call then does nothing.
// Main thread only.
#pragma once

class CStrList;
class String;

struct SGameBaseExportHooks {
    // Fetches the material by name (loading it when it is not cached),
    // assigns the 2D transform's controller of `slot` (0 to 5; any other
    // slot changes nothing) from the SWaveformControl and recomputes the
    // transform, then releases the reference. False when there is no such
    // material.
    bool (*setMaterialAnimation)(const char* name, int slot, const void* wave);
    // The same, copying the slot's controller into the SWaveformControl.
    bool (*getMaterialAnimation)(const char* name, int slot, void* wave);
    // Loads an animation file into the animation-file cache and releases
    // the reference at once; false with the loader's error.
    bool (*cacheSkeletalAnimationFile)(const char* fileName, String& error);
    // Appends the animation files that hold an animation of this name, in
    // any cached skeleton.
    void (*getSkeletalAnimationFilenameList)(const char* animationName, CStrList& files);
};
extern SGameBaseExportHooks gGameBaseExportHooks;

// Caches an animation file; a failure raises the script exception
// "Error in cacheSkeletalAnimation_proxy: <error>".
void cacheSkeletalAnimation(const char* name);
// Caches every file that holds an animation of this name; none, or a file
// that fails, raises a script exception.
void cacheSkeletalAnimationByName(const char* name);

class GameBaseGlobals {
public:
    // Exports "CMaterialSystem gMaterialSystem", then initClass_IMPL.
    static void initClass();
    // The enumeration EGameControl and the global functions.
    static void initClass_IMPL();
};

// Holds no data; scripts reach materials through its one instance.
class CMaterialSystem {
public:
    static void initClass();
};
extern CMaterialSystem gMaterialSystem;
