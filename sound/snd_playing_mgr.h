// CSndPlayingMgr: the playing IDs of posted events, each with its poster's
// callback and an active count (the post's own, then one per action and
// sound that holds it); the ID ends when the count reaches 0.
#pragma once

#include "sdk/os/os.h"
#include "sound/snd_engine_api.h"

class CSndPlayingMgr {
public:
    SNDRESULT Init();
    void Term();
    // Records the playing ID with an active count of 1; 52 when out of memory.
    SNDRESULT AddPlayingID(SndPlayingID playingID, SndCallbackFunc callback, void* cookie, uint32_t flags,
                           uint32_t eventID);
    void AddItemActiveCount(SndPlayingID playingID);
    void RemoveItemActiveCount(SndPlayingID playingID);
    bool IsActive(SndPlayingID playingID);
    uint32_t GetCount();

private:
    struct SItem {
        SndPlayingID playingID;
        uint32_t eventID;
        uint32_t flags;
        SndCallbackFunc callback;
        void* cookie;
        uint32_t activeCount;
        SItem* next;
    };
    SItem** find(SndPlayingID playingID);

    OSMutex m_lock;
    SItem* m_head = nullptr;
    uint32_t m_count = 0;
};
