// The game's script globals: GameGlobals exports the enumerations EDancer,
// ELogicalControl, eVOPriority, eVOType and eVOSpeaker and the native
// functions that level scripts link against by their exact signature
// strings; GamesysGlobals exports EDamageType (SDamageInfo::initClass, with
// the record, exports its script class). The game's class registration runs
// them once per script machine start. The natives run on the main thread.
#pragma once

#include <cstdint>

class GameGlobals {
public:
    // Number of native functions exported.
    static constexpr int kNativeCount = 34;
    static void initClass();
};

class GamesysGlobals {
public:
    static void initClass();
};

// The save game and checkpoint a level was entered from; -1 for none.
// Leaving or restarting a level forgets them.
extern int32_t gSaveGameId;
extern int32_t gCheckpointId;

// The largest value of each of fade's channels.
const float kFadeChannelMax = 255.0f;
