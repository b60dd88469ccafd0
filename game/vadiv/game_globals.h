// The game's script globals: GameGlobals exports the enumerations EDancer,
// ELogicalControl, eVOPriority, eVOType and eVOSpeaker and the 35 native
// functions that level scripts link against by their exact signature
// strings; GamesysGlobals exports EDamageType. SDamageInfo's script class
// (its members, constructor and destructor) is exported by
// exportDamageInfoScriptClass. All run once per script machine start, from
// the game's class registration. The natives run on the main thread.
#pragma once

class GameGlobals {
public:
    // Number of native functions exported.
    static const int kNativeCount = 35;
    static void initClass();
};

class GamesysGlobals {
public:
    static void initClass();
};

// SDamageInfo's script class ("SDamageInfo", no base, the record's size):
// the enumeration name, constructor, destructor and the six members.
void exportDamageInfoScriptClass();

// The proxies scripts reach (frame: the script call frame; a result goes in
// its first slot).
void GameGlobals_getCurrentScore_proxy(void* frame);
void GameGlobals_getCurrScoreAvg_proxy(void* frame);
void GameGlobals_fade_proxy(void* frame);
void GameGlobals_chainToLevel_proxy(void* frame);
void SDamageInfo_constructor_proxy(void* frame);
void SDamageInfo_destructor_proxy(void* frame);
