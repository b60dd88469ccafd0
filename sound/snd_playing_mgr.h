// CSndPlayingMgr: a record per playing ID from its post until nothing of
// it is left (no queued message or delayed action, no playing instance),
// holding the poster's callback, cookie and notification flags; the
// playback code reports markers, durations, music beats and instance
// starts and ends through it.
//
// A mutex guards the table (31 buckets by playing ID) and the records; no
// callback is ever called with it held, so a callback may call the API.
#pragma once

#include "sdk/os/os.h"
#include "sound/snd_engine_api.h"

class CSndTransportAware;
class CSndPBI;
struct SndAudioMarker;

// Notification flags; the same values are the callback types.
enum SndCallbackType : uint32_t {
    SndCallback_EndOfEvent = 0x1,
    SndCallback_EndOfDynamicSequenceItem = 0x2,
    SndCallback_Marker = 0x4,
    SndCallback_Duration = 0x8,
    SndCallback_SpeakerVolumeMatrix = 0x10,
    SndCallback_MusicPlayStarted = 0x80,
    SndCallback_MusicSyncBeat = 0x100,
    SndCallback_MusicSyncBar = 0x200,
    SndCallback_MusicSyncEntry = 0x400,
    SndCallback_MusicSyncExit = 0x800,
    SndCallback_MusicSyncGrid = 0x1000,
    SndCallback_MusicSyncUserCue = 0x2000,
    SndCallback_MusicSyncPoint = 0x4000,  // a music switch reached its transition's sync point
    SndCallback_EnableGetSourcePlayPosition = 0x10000,
};

// Callback records: every one starts with cookie, game object, playing ID.
struct SndCallbackInfo {
    void* pCookie;
    SndGameObjectID gameObjID;
    SndPlayingID playingID;
};
struct SndEventCallbackInfo : SndCallbackInfo {
    uint32_t eventID;
};
struct SndDynamicSequenceItemCallbackInfo : SndCallbackInfo {
    uint32_t audioNodeID;
    void* pCustomInfo;
};
struct SndMarkerCallbackInfo : SndEventCallbackInfo {
    uint32_t uIdentifier;
    uint32_t uPosition;  // samples
    const char* strLabel;
};
struct SndDurationCallbackInfo : SndEventCallbackInfo {
    float fDuration;  // ms; the game uses this one
    float fEstimatedDuration;
    uint32_t audioNodeID;
};
// The volumes a 3D voice is about to use, four linear gains per input
// channel (front left, front right, rear left, rear right); the game may
// change them in place during the call. Places beyond the voice's channel
// count are null, and so are the auxiliary ones of a voice without sends.
struct SndSIMDSpeakerVolumes;
typedef SndSIMDSpeakerVolumes SndSpeakerVolumes;
struct SndSpeakerVolumeMatrixCallbackInfo : SndEventCallbackInfo {
    SndSpeakerVolumes* pVolumesDry[2];
    SndSpeakerVolumes* pVolumesAux[2];
    uint32_t uChannelMask;
    bool bIsEnvironmental;
};
struct SndMusicSyncCallbackInfo : SndCallbackInfo {
    uint32_t musicSyncType;
    float fBeatDuration;  // seconds
    float fBarDuration;
    float fGridDuration;
    float fGridOffset;
};
// A music node's grid, in music time (i32 samples at 32000 Hz): samples
// per beat and per bar, between two grid lines, and the first grid line
// counted from the segment's entry cue (may be negative).
struct SndMusicGrid {
    int32_t uBeatDuration;
    int32_t uBarDuration;
    int32_t uGridDuration;
    int32_t uGridOffset;
};
// A marker met in a sound.
struct SndAudioMarker {
    uint32_t dwIdentifier;
    uint32_t dwPosition;
    const char* strLabel;
};

class CSndPlayingMgr {
public:
    static const uint32_t kBuckets = 31;

    SNDRESULT Init();
    // Records left at shut-down are not freed (their pool goes with it).
    void Term();
    // Records the playing ID with an active count of 1 (the post's own);
    // 2 when the record cannot be allocated. Without a callback only bit
    // 0x4 and the bits from 0x10000 up are kept.
    SNDRESULT AddPlayingID(SndPlayingID playingID, SndGameObjectID gameObject, const SndCustomParamType* custom,
                           SndCallbackFunc callback, void* cookie, uint32_t flags, uint32_t eventID);
    // A playback instance starts: one more instance; *flags receives the
    // record's flags (unchanged for an unknown ID).
    SNDRESULT SetPBI(SndPlayingID playingID, CSndTransportAware* instance, uint32_t* flags);
    // A playback instance ends; the event may end with it.
    void Remove(SndPlayingID playingID, CSndTransportAware* instance);
    void AddItemActiveCount(SndPlayingID playingID);
    void RemoveItemActiveCount(SndPlayingID playingID);

    void NotifyMarker(SndPlayingID playingID, const SndAudioMarker* marker);
    void NotifyDuration(SndPlayingID playingID, float duration, float estimated, uint32_t nodeID);
    void NotifyMusicPlayStarted(SndPlayingID playingID);
    void NotifyMusic(SndPlayingID playingID, SndCallbackType type, const SndMusicGrid& grid);
    void NotifySpeakerVolumeMatrix(SndPlayingID playingID, SndSpeakerVolumeMatrixCallbackInfo* info);
    void NotifyEndOfDynamicSequenceItem(SndPlayingID playingID, uint32_t nodeID, void* customInfo);

    bool IsActive(SndPlayingID playingID);
    uint32_t GetCount();
    // No further callback reaches the cookie: every record posted with it
    // drops its callback, and a callback running now is waited for. Not
    // for use from inside a callback.
    void CancelCallbackCookie(void* cookie);
    // True while no callback is running.
    bool IsCallbackEventSignalled() const { return m_bCallbackSignalled; }

    struct PlayingMgrItem {
        uint32_t cntInstances;
        uint32_t cntActive;
        uint32_t eventID;
        SndGameObjectID gameObj;
        SndCustomParamType userParam;
        SndPlayingID playingID;
        SndCallbackFunc pfnCallback;
        void* pCookie;
        uint32_t uiRegisteredNotif;
        PlayingMgrItem* pNextItem;
    };

private:
    PlayingMgrItem** find(SndPlayingID playingID);
    // Lowers one count of the record and ends it when both are 0.
    void decrement(SndPlayingID playingID, uint32_t PlayingMgrItem::*count);
    // Entered with the mutex held; leaves it released.
    void checkRemove(PlayingMgrItem** link);
    // Calls the callback outside the mutex (entered with it held).
    void callOutside(SndCallbackFunc callback, uint32_t type, void* info);

    OSMutex m_lock;
    PlayingMgrItem* m_buckets[kBuckets] = {};
    uint32_t m_count = 0;
    OSThreadQueue m_callbackQueue;
    volatile bool m_bCallbackSignalled = true;
};
