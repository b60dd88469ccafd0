// CVadivGame: the actor that runs one song from start to results.
//
// It waits for the chart, starts the metronome (and through it the music)
// and the background video, sets the song's maximum and gold scores from
// the chart, blacks the picture out and fades it in when the first measure
// begins, makes the crowd cheer every 8 to 15 s while the song plays and,
// when the song is over (the metronome's "ThisIsTheEnd", the script's
// endSong or the "Trigger End Game" cheat), opens the results screen.
//
// States: 0 waiting for the chart, 1 music started and picture black,
// 2 dancing, 3 song over, 4 results shown. Main thread only (the metronome
// hands its markers to the main thread). wg_poVadivGame points at the
// level's session while it lives.
#pragma once

#include <cstdint>

#include "engine/entity/actor.h"

// Measures of the chart with an input move, times the points of a Great.
extern int32_t sGVar_nSongMaxScore;
// Three quarters of the maximum, truncated; 0 until a song sets it.
extern int32_t sGVar_nSongMinGoldScore;
// Tweakables: debug text on screen; while dancing, end the song at once.
extern bool sGVarVadivGameDebugScreenPrints;
extern bool sGVarVadivGameTriggerEndGame;

enum EVadivGameState : int32_t {
    eVadivGameState_WaitForChart = 0,
    eVadivGameState_WaitForFirstMeasure = 1,
    eVadivGameState_Dancing = 2,
    eVadivGameState_SongOver = 3,
    eVadivGameState_Results = 4,
};

class CVadivGame : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    // Registers "CVadivGame" and its two tweakables.
    static void initClass(CEntityClassTypeRegistry* registry);

    CVadivGame();
    ~CVadivGame() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList&) override { return nullptr; }

    // Ends the song: the next process opens the results (from the
    // metronome's end marker or the script's endSong).
    void vEndSong() { m_eState = eVadivGameState_SongOver; }

    static const float kFirstCheerTime;

    int32_t m_eState;
    float m_fStateTime;
    float m_fCheerTimer;
    // Crowd cheers started so far (diagnostics; the crowd actors come later).
    int32_t m_nCheers;
};

extern CVadivGame* wg_poVadivGame;

// The song's maximum and gold scores from a chart's measures.
int32_t nSongMaxScore(const struct SSongMoveBlock* measures, int count);
int32_t nSongMinGoldScore(int32_t maxScore);
