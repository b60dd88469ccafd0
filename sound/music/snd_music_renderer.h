// CSndMusicRenderer: the music engine's renderer.
//
// It keeps the list of top-level music contexts (one per played music
// node), gives each its matrix sequencer and runs the sequencers once per
// audio frame (a behavioural extension of the sound engine, run before the
// low-level engine), starts the music playback instances on behalf of the
// segment contexts through the upper renderer's admission, hands stop,
// pause, resume and seek actions of music nodes to the matching contexts,
// and holds state changes back until the music reaches a point where the
// state group may change (the sound engine's external state handler).
//
// One renderer: a class of static members. SND::MusicEngine::Init and Term
// run on the game thread; everything else on the audio thread under
// g_csMain. Term does not hold that lock: it waits for the audio thread to
// empty the context list, or empties it itself when no audio frame will
// come (no audio thread, or frames stepped by hand).
#pragma once

#include "sound/music/snd_matrix_seq.h"
#include "sound/snd_voice_systems.h"

class CSndMusicPBI;
struct SndTrackSrc;

// Play: the limits left the track unplayed.
const SNDRESULT kSndMusicNotPlayed = 3;

// A state change held back for the music. Its address is the handle a
// bucket action carries.
struct SndStateChangeRecord {
    SndStateChangeRecord* next;
    uint32_t stateGroupID;
    uint32_t stateID;
    uint8_t obsolete;  // must not be applied (it was, or a newer one was)
    uint8_t pending;   // scheduled with a sequencer
};

class CSndMusicRenderer {
public:
    static SNDRESULT Init(const SndMusicSettings* settings);
    static void Term();
    static bool IsInitialized() { return m_pMusicRenderer != nullptr; }
    static const SndMusicSettings& Settings() { return m_musicSettings; }

    // 1 started, 2 failed, 3 refused by the limits, 31 no track.
    static SNDRESULT Play(CSndMusicCtx* parent, CSndSoundBase* track, CSndSource* source,
                          CSndRegisteredObj* gameObject, const TransParams& fade, const UserParams& user,
                          const SndTrackSrc* trackSource, uint32_t sourceOffset, uint32_t frameOffset,
                          CSndMusicPBI*& out);
    static SNDRESULT Stop(CSndMusicNode* node, CSndRegisteredObj* gameObject, const TransParams& fade,
                          uint32_t playingID);
    // Stops at once every top-level context whose node the bank holds.
    static void StopBank(const CSndUsageSlot* bank);
    static SNDRESULT Pause(CSndMusicNode* node, CSndRegisteredObj* gameObject, const TransParams& fade);
    static SNDRESULT Resume(CSndMusicNode* node, CSndRegisteredObj* gameObject, const TransParams& fade,
                            bool isMasterResume);
    static void SeekTimeAbsolute(CSndMusicNode* node, CSndRegisteredObj* gameObject, int32_t ms, bool snapToMarker);
    static void SeekPercent(CSndMusicNode* node, CSndRegisteredObj* gameObject, float fraction, bool snapToMarker);

    static SNDRESULT AddChild(CSndMatrixAwareCtx* ctx, UserParams& user, CSndRegisteredObj* gameObject);
    static void RemoveChild(CSndMatrixAwareCtx* ctx);
    static void PerformNextFrameBehavior(bool);

    // True when the renderer took the change over.
    static bool SetState(unsigned long group, unsigned long state);
    static void PerformDelayedStateChange(void* handle);
    static void RescheduleDelayedStateChange(void* handle);
    // The delay until the group may change, minus one frame (-96 when no
    // music plays), with the context and sync point that give it.
    static int32_t GetDelayedStateChangeData(uint32_t group, CSndMatrixAwareCtx*& ctx, int32_t& syncTime,
                                             uint32_t& inNextBucket);

    static CSndMatrixAwareCtx* FirstContext() { return m_listCtx.first; }
    static uint32_t ContextCount() { return m_listCtx.count; }
    static const SndStateChangeRecord* FirstStateChange() { return m_pStateChanges; }

private:
    static void applyNow(SndStateChangeRecord* record);
    static void purgeStateChanges();
    static SndStateChangeRecord* findRecord(void* handle);

    struct SCtxList {
        CSndMatrixAwareCtx* first;
        CSndMatrixAwareCtx* last;
        uint32_t count;
    };
    struct STermEvent {
        OSThread* waiting;
        uint8_t signalled;
    };
    static void* m_pMusicRenderer;
    static SndMusicSettings m_musicSettings;
    static SCtxList m_listCtx;
    static SndStateChangeRecord* m_pStateChanges;  // newest first
    static SndStateChangeRecord* m_pFreeStateChanges;
    static STermEvent m_hTermEvent;
};
