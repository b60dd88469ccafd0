// CMetronome: the beat and measure clock of a song level.
//
// vActivate starts the song's music event on the metronome's own game
// object, so the music's labelled markers come back to soundMarkerCallback:
// a beat marker ("B...") advances the beat, a measure marker opens the
// next measure of the chart (and may change the tempo), "ThisIsTheEnd"
// ends the song. Between markers the metronome keeps the song time from the
// frame time so that every actor can ask where in the beat it is.
//
// Threads: markers arrive on the sound engine's audio thread. The callback
// only appends the label to a small locked queue; process drains the queue
// as it starts, on the main thread, so every field here is written and read
// by the main thread alone, and a marker takes effect in the frame after it
// arrived (the same frame in every deterministic run). A full queue drops
// the marker with a warning.
//
// The song marker file (vLoadBeats), read when the chart loads, gives each
// chart measure its beat times, from which vResetToStartOfCurrentBar seeks
// the music back to the start of a bar.
//
// wg_poMetronome points at the level's metronome while it lives.
#pragma once

#include <cstdint>

#include "engine/entity/actor.h"
#include "sdk/os/os.h"
#include "sound/hsound.h"

struct SSongMoveBlock;

// Keeps the chart's measures for the readers of the controller.
class CMetronomeController {
public:
    virtual ~CMetronomeController() {}
    // Forgets the chart.
    virtual void vInitialize();
    // Takes the chart's measures once it is loaded.
    virtual void vUpdate(float dt);

    int32_t m_nNumMeasures = 0;
    SSongMoveBlock* m_paMeasures = nullptr;
};

extern CMetronomeController* wg_poMetronomeController;

class CMetronome : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    // Registers "CMetronome" (no properties of its own) and exports
    // setMusicTrack, setBaseBPM and endSong to scripts.
    static void initClass(CEntityClassTypeRegistry* registry);

    // Not running at 120 beats a minute; wg_poMetronome points here until
    // destruction.
    CMetronome();
    ~CMetronome() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    // The actor's set-up, then the start values; neither drawn nor collided
    // with.
    bool setup(String& error, CStrList& warnings) override;
    CDisplayListNode* addToDisplayList(CDisplayList&) override { return nullptr; }
    // The start values: beat 0 of measure 0, all times 0, the keys still to
    // be handed over; pending markers are dropped.
    void vInitialize();
    // Without a music event named, nothing. Otherwise starts the music when
    // the sound layer knows it, takes the chart's measures and runs from
    // beat -1 of measure 0.
    void vActivate();
    // Drains the markers that arrived, then (while running) advances the
    // song time, the beat phase and the key hand-over.
    void process(float dt) override;
    // Audio thread: queues the label for the next process.
    void soundMarkerCallback(const char* label) override;
    // One music marker's effect (the music marker table); process calls it
    // for each queued label, tests may call it directly.
    void vHandleMarker(const char* label);
    // A beat; newMeasure opens the next measure of the chart.
    void OnBeatProc(bool newMeasure);
    // Reads the song marker file into the chart's beat times.
    void vLoadBeats(const char* path);
    // The same from text in memory (name for the messages).
    void vLoadBeatsFromMemory(const char* name, const char* text, long length);
    // Rewinds to the start of the bar being danced and seeks the music;
    // markers still queued (passed before the rewind) are dropped.
    void vResetToStartOfCurrentBar();
    // Script methods.
    void setMusicTrack(const char* name);
    void setBaseBPM(float beatsPerMinute);
    void endSong();

    static const int kMusicTrackLength = 64;
    static const int kAnimationLength = 64;
    // Markers that may wait for the next frame; a music event puts out a
    // handful a frame at most.
    static const int kMarkerQueueLength = 32;
    static const int kMarkerLabelLength = 32;
    // Longest marker file line, terminator excluded.
    static const int kMaxMarkerLineLength = 127;

    bool m_bOnBeat = false;
    float m_fBeatPhase = 0.0f;
    int32_t m_nBeat = 0;
    int32_t m_nBeatsPerMeasure = 4;
    int32_t m_nMeasure = 0;
    float m_fBeatLength = 0.5f;
    bool m_bRunning = false;
    float m_fBPM = 120.0f;
    bool m_bBarReset = false;
    char m_szMusicTrack[kMusicTrackLength] = {};
    float m_fTime = 0.0f;
    float m_fLastBeatTime = 0.0f;
    float m_fTimeSinceBeat = 0.0f;
    float m_fMeasureStartTime = 0.0f;
    float m_fTimeSinceMeasure = 0.0f;
    bool m_bKeysPending = true;
    SSongMoveBlock* m_paMeasures = nullptr;
    int32_t m_nNumMeasures = 0;
    HSound m_oMusic;
    HSoundInstance m_oMusicInstance;
    int32_t m_nMarkerMeasures = 0;
    bool m_bMeasureHasMove = false;
    char m_szCurrentAnimation[kAnimationLength] = {};
    CMetronomeController m_oController;

    // Markers queued and dropped since the last vInitialize (diagnostics).
    int getDroppedMarkers() const { return mDroppedMarkers; }

private:
    // Measure record n of the chart copied at activation; null past the
    // chart (or without one): such a measure has no move.
    SSongMoveBlock* measureRecord(int n) const;
    // The chart's measure j for the marker file; null outside the chart.
    SSongMoveBlock* markerMeasure(int j) const;
    void checkMarkerMeasure(int j, const char* line);
    void drainMarkers();

    OSMutex mQueueLock;
    char mQueue[kMarkerQueueLength][kMarkerLabelLength];
    int mQueueCount = 0;
    int mDroppedMarkers = 0;
    // Beats taken so far and the last of them reported on m_bOnBeat: a beat
    // is reported in one frame only, also when the frames after it take no
    // time.
    uint32_t mBeatSerial = 0;
    uint32_t mReportedBeatSerial = 0;
};

extern CMetronome* wg_poMetronome;
