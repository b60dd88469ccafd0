// CSndPlayingMgr (see snd_playing_mgr.h).
#include "sound/snd_playing_mgr.h"

#include "sound/snd_memory.h"

SNDRESULT CSndPlayingMgr::Init()
{
    OSInitMutex(&m_lock);
    m_head = nullptr;
    m_count = 0;
    return SND_Success;
}

void CSndPlayingMgr::Term()
{
    OSLockMutex(&m_lock);
    while (m_head) {
        SItem* next = m_head->next;
        SND::MemoryMgr::Free(SND::SoundEngine::g_DefaultPoolId, m_head);
        m_head = next;
    }
    m_count = 0;
    OSUnlockMutex(&m_lock);
}

CSndPlayingMgr::SItem** CSndPlayingMgr::find(SndPlayingID playingID)
{
    SItem** link = &m_head;
    while (*link && (*link)->playingID != playingID)
        link = &(*link)->next;
    return link;
}

SNDRESULT CSndPlayingMgr::AddPlayingID(SndPlayingID playingID, SndCallbackFunc callback, void* cookie,
                                       uint32_t flags, uint32_t eventID)
{
    SItem* item = static_cast<SItem*>(SND::MemoryMgr::Malloc(SND::SoundEngine::g_DefaultPoolId, sizeof(SItem)));
    if (!item)
        return SND_InsufficientMemory;
    *item = {playingID, eventID, flags, callback, cookie, 1, nullptr};
    OSLockMutex(&m_lock);
    item->next = m_head;
    m_head = item;
    ++m_count;
    OSUnlockMutex(&m_lock);
    return SND_Success;
}

void CSndPlayingMgr::AddItemActiveCount(SndPlayingID playingID)
{
    OSLockMutex(&m_lock);
    if (SItem* item = *find(playingID))
        ++item->activeCount;
    OSUnlockMutex(&m_lock);
}

void CSndPlayingMgr::RemoveItemActiveCount(SndPlayingID playingID)
{
    OSLockMutex(&m_lock);
    SItem** link = find(playingID);
    SItem* ended = nullptr;
    if (*link && --(*link)->activeCount == 0) {
        ended = *link;
        *link = ended->next;
        --m_count;
    }
    OSUnlockMutex(&m_lock);
    if (ended)
        SND::MemoryMgr::Free(SND::SoundEngine::g_DefaultPoolId, ended);
}

bool CSndPlayingMgr::IsActive(SndPlayingID playingID)
{
    OSLockMutex(&m_lock);
    bool active = *find(playingID) != nullptr;
    OSUnlockMutex(&m_lock);
    return active;
}

uint32_t CSndPlayingMgr::GetCount()
{
    OSLockMutex(&m_lock);
    uint32_t n = m_count;
    OSUnlockMutex(&m_lock);
    return n;
}
