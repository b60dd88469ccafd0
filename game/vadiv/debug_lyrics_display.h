// CDebugLyricsDisplay: a placeable debug actor that prints the song's
// current lyric on screen. On each beat of the metronome it looks the
// beat's lyric of the chart up as a dialog tag among the loaded script
// programs and keeps the entry's text; while the tweakable "Debug screen
// prints" is on it shows that text, translated, as "[ <text> ]" at
// (50, 300) in white at twice the font's size. It draws nothing else.
// Main thread only.
#pragma once

#include "engine/entity/actor.h"

struct SSongMoveBlock;

class CDebugLyricsDisplay : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    // Registers "CDebugLyricsDisplay" (no properties of its own) and exports
    // it to scripts with CActor as its base.
    static void initClass(CEntityClassTypeRegistry* registry);

    static const int kLyricTextSize = 256;

    CDebugLyricsDisplay();
    ~CDebugLyricsDisplay() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList&) override { return nullptr; }

    const char* getLyricText() const { return m_szLyricText; }

private:
    char m_szLyricText[kLyricTextSize] = {};
    bool m_bChartTaken = false;
    int m_nNumMeasures = 0;
    const SSongMoveBlock* m_paMeasures = nullptr;
};
