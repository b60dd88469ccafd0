// CMetronome: the song level's clock (the least the game shell needs so
// far). Once activated with a music event named, it keeps the song time
// from the frame time, and when the song has run 2 s it hands the game its
// in-level keys (the Plus pause, the cinematic skip, the HOME menu), which
// every level load takes away. The beat, the measures and the music itself
// are not kept yet. wg_poMetronome points at the level's metronome.
#pragma once

#include "engine/entity/actor.h"

class CMetronome : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    // Registers "CMetronome" (no properties of its own).
    static void initClass(CEntityClassTypeRegistry* registry);

    // Not running; wg_poMetronome points here until destruction.
    CMetronome();
    ~CMetronome() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    // The actor's set-up, then the start values; neither drawn nor collided
    // with.
    bool setup(String& error, CStrList& warnings) override;
    // The start values: song time 0, the keys still to be handed over.
    void vInitialize();
    // Starts the song clock; nothing without a music event named.
    void vActivate();
    // While running: the song time advances by dt; past 2 s the game's
    // keys are enabled, once.
    void process(float dt) override;
    // The music event the song plays (at most 63 characters kept).
    void setMusicTrack(const char* name);

    static const int kMusicTrackLength = 64;
    bool m_bRunning = false;
    float m_fTime = 0.0f;
    bool m_bKeysPending = true;
    char m_szMusicTrack[kMusicTrackLength] = {};
};

extern CMetronome* wg_poMetronome;
