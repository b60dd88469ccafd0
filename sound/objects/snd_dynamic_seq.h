// CSndDynamicSequence: a playlist of nodes played one after the other for
// one game object and one playing ID, under commands that start, stop,
// break, pause and resume it. Each item starts as a play request of its own
// (play kind 2) on the item's node, with the item's delay and external
// sources, and the sequence as the request's instigator: it makes the
// items' instances (plain ones).
//
// One pass of the play loop starts at most one item; an item that cannot
// play is reported to the game at once as ended and the next is tried.
// Nothing advances a playing sequence when its item ends: the next item
// plays on the next command that runs the loop.
//
// The engine has no operation that opens a sequence or fills its playlist:
// both are reached only through CSndDynamicSequenceTestDoor, which the
// tests define. Sequences are reference counted and kept in the dynamic
// sequence table of the engine's index. The playlist and the next item
// change under the playlist lock; everything else belongs to the audio
// thread under g_csMain.
#pragma once

#include "sdk/os/os.h"
#include "sound/objects/snd_pbi.h"
#include "sound/snd_array.h"

// One item: node ID 0 only produces an end-of-item notification.
struct SndDynamicSequenceItem {
    uint32_t nodeID;
    int32_t delayMs;
    void* customInfo;  // handed back in the end-of-item notification
    SndExternalSourceArray* externalSources;  // counted
};

enum SndDynamicSequenceStopMode : uint32_t {
    eSndDynamicSequence_Stop = 0,
    eSndDynamicSequence_Break = 1,
};

class CSndDynamicSequence : public CSndPBIAware {
public:
    enum EState : uint32_t {
        eState_Stopped = 0,
        eState_Playing = 1,
        eState_Waiting = 2,  // the playlist ran out while playing
    };

    ~CSndDynamicSequence() override;
    // Not a bank item: nothing to read.
    SNDRESULT SetInitialValues(const uint8_t*, uint32_t, CSndUsageSlot*, bool) override { return SND_Success; }

    // Stores the object with a reference (nothing for null).
    void SetGameObject(CSndRegisteredObj* object);

    // The commands; each answers 1.
    SNDRESULT Play(int32_t fadeMs, SndCurveInterpolation curve);
    SNDRESULT Stop(int32_t fadeMs, SndCurveInterpolation curve);
    SNDRESULT Break();
    SNDRESULT Pause(int32_t fadeMs, SndCurveInterpolation curve);
    SNDRESULT Resume(int32_t fadeMs, SndCurveInterpolation curve);
    // Restarts a waiting sequence whose playlist has items again.
    void ResumeWaiting();
    // The game is done with the sequence: it is marked closed, its playing
    // ID loses the count the sequence held and the sequence one reference.
    void Close();
    bool IsClosed() const { return m_bClosed; }
    // The sequence's share of a stop, pause or resume-all action: only for
    // a null object or the sequence's own.
    void AllExec(ESndActionParamType kind, CSndRegisteredObj* object);
    // AllExec on every sequence of the table.
    static void AllExecAll(ESndActionParamType kind, CSndRegisteredObj* object);

    // A plain instance for an item's request.
    CSndPBI* CreatePBI(CSndSoundBase* sound, CSndSource* source, SndPBIParams& params,
                       const PriorityInfoCurrent& priority, CSndLimiter* nodeLimiter,
                       CSndLimiter* busLimiter) override;

    // ---- steps of the commands ------------------------------------------------------------
    // The next node ID (0 for none), its delay and custom information; node
    // ID 0 items on the way are reported ended and dropped.
    uint32_t _GetNextToPlay(int32_t& delayMs, void*& customInfo);
    // 2 without a game object or a continuation list, 15 for a node that
    // is not loaded, else the node's Play answer.
    SNDRESULT _PlayNode(uint32_t nodeID, int32_t delayMs, int32_t fadeMs, SndCurveInterpolation curve);
    SNDRESULT _Stop(SndDynamicSequenceStopMode mode, int32_t fadeMs, SndCurveInterpolation curve);

    // ---- diagnostics -----------------------------------------------------------------------
    uint32_t State() const { return m_eState; }
    uint32_t PauseCount() const { return m_uPauseCount; }
    uint32_t CurrentNodeID() const { return m_ulCurrentNodeID; }
    uint32_t NextNodeID() const { return m_next.nodeID; }
    uint32_t SequenceID() const { return m_ulSequenceID; }
    uint32_t PlaylistCount() const { return m_playlist.Count(); }
    SndPlayingID PlayingID() const { return m_user.playingID; }

private:
    friend class CSndDynamicSequenceTestDoor;
    CSndDynamicSequence(uint32_t id, SndPlayingID playingID, uint32_t type);
    // Null when memory runs out; entered in the table with one reference.
    static CSndDynamicSequence* Create(uint32_t id, SndPlayingID playingID, uint32_t type);
    // Appends under the playlist lock (a reference on the sources); false
    // out of memory.
    bool AddItem(const SndDynamicSequenceItem& item);

    // Takes items until one starts or none is left.
    void PlayLoop(int32_t fadeMs, SndCurveInterpolation curve);
    // Pauses or resumes the current and next items' nodes.
    void ForItemNodes(SNDRESULT (CSndAudioNode::*command)(CSndRegisteredObj*, SndPlayingID, int32_t,
                                                           SndCurveInterpolation),
                      int32_t fadeMs, SndCurveInterpolation curve);
    static void SetSources(SndExternalSourceArray*& slot, SndExternalSourceArray* sources);
    void NotifyEnd(uint32_t nodeID, void* customInfo);

    CSndPodArray<SndDynamicSequenceItem> m_playlist{8};
    OSMutex m_playlistLock;
    uint32_t m_eState = eState_Stopped;
    CSndRegisteredObj* m_pGameObj = nullptr;  // counted
    UserParams m_user = {};  // external sources counted
    uint32_t m_eType;  // 0: the plays share one sequence ID
    uint32_t m_ulCurrentNodeID = 0;
    SndDynamicSequenceItem m_next = {};
    uint32_t m_uPauseCount = 0;
    uint32_t m_ulSequenceID = 0;
    bool m_bClosed = false;
};
