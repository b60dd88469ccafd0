// CSndMusicRenderer: state changes held back until the music reaches a
// point where the state group may change (see snd_music_renderer.h).
//
// A record lives from SetState until it is neither pending (scheduled on a
// sequencer) nor needed. Newest records are at the front: applying one
// marks every older record of its group obsolete, so an earlier change is
// never applied after a later one. A change whose sync point goes away is
// rescheduled or applied at once, never lost.
#include "sound/music/snd_music_renderer.h"

#include "sound/snd_bank_mgr.h"
#include "sound/snd_engine_api.h"

namespace {

// One audio frame of music time.
const int32_t kFrameSamples = 96;

}  // namespace

int32_t CSndMusicRenderer::GetDelayedStateChangeData(uint32_t group, CSndMatrixAwareCtx*& ctx, int32_t& syncTime,
                                                     uint32_t& inNextBucket)
{
    ctx = nullptr;
    syncTime = 0;
    inNextBucket = 0;
    int32_t best = 0;
    bool found = false;
    for (CSndMatrixAwareCtx* c = m_listCtx.first; c; c = c->pNextTopLevel) {
        CSndMatrixSequencer* seq = c->Sequencer();
        if (!seq || !c->IsPlaying())
            continue;
        uint32_t next = 0;
        int32_t sync = 0;
        const int32_t delay = seq->QueryStateChangeDelay(group, next, sync);
        if (!found || delay < best) {
            found = true;
            best = delay;
            ctx = c;
            syncTime = sync;
            inNextBucket = next;
        }
    }
    return best - kFrameSamples;
}

bool CSndMusicRenderer::SetState(unsigned long group, unsigned long state)
{
    if (!m_pMusicRenderer)
        return false;
    CSndMatrixAwareCtx* ctx = nullptr;
    int32_t syncTime = 0;
    uint32_t inNextBucket = 0;
    if (GetDelayedStateChangeData(uint32_t(group), ctx, syncTime, inNextBucket) <= 0 || !ctx)
        return false;
    SndStateChangeRecord* record = m_pFreeStateChanges;
    if (record)
        m_pFreeStateChanges = record->next;
    else
        record = static_cast<SndStateChangeRecord*>(sndBankAlloc(sizeof(SndStateChangeRecord)));
    if (!record) {
        // No room to hold it back: the change happens now, and nothing
        // older of the group may come after it.
        for (SndStateChangeRecord* r = m_pStateChanges; r; r = r->next)
            if (r->stateGroupID == group)
                r->obsolete = 1;
        return false;
    }
    *record = {m_pStateChanges, uint32_t(group), uint32_t(state), 0, 0};
    m_pStateChanges = record;
    if (ctx->Sequencer()->ProcessDelayedStateChange(record, inNextBucket, syncTime) == SND_Success) {
        record->pending = 1;
        return true;
    }
    m_pStateChanges = record->next;
    record->next = m_pFreeStateChanges;
    m_pFreeStateChanges = record;
    return false;
}

SndStateChangeRecord* CSndMusicRenderer::findRecord(void* handle)
{
    for (SndStateChangeRecord* r = m_pStateChanges; r; r = r->next)
        if (r == handle)
            return r;
    return nullptr;
}

void CSndMusicRenderer::applyNow(SndStateChangeRecord* record)
{
    record->pending = 0;
    if (record->obsolete)
        return;
    record->obsolete = 1;
    SND::SoundEngine::SetState(record->stateGroupID, record->stateID, false, true);
    for (SndStateChangeRecord* r = record->next; r; r = r->next)
        if (r->stateGroupID == record->stateGroupID)
            r->obsolete = 1;
}

void CSndMusicRenderer::purgeStateChanges()
{
    for (SndStateChangeRecord** link = &m_pStateChanges; *link;) {
        SndStateChangeRecord* r = *link;
        if (r->pending) {
            link = &r->next;
            continue;
        }
        *link = r->next;
        r->next = m_pFreeStateChanges;
        m_pFreeStateChanges = r;
    }
}

void CSndMusicRenderer::PerformDelayedStateChange(void* handle)
{
    if (SndStateChangeRecord* record = findRecord(handle))
        applyNow(record);
    purgeStateChanges();
}

void CSndMusicRenderer::RescheduleDelayedStateChange(void* handle)
{
    SndStateChangeRecord* record = findRecord(handle);
    if (!record)
        return;
    if (!record->obsolete) {
        CSndMatrixAwareCtx* ctx = nullptr;
        int32_t syncTime = 0;
        uint32_t inNextBucket = 0;
        if (GetDelayedStateChangeData(record->stateGroupID, ctx, syncTime, inNextBucket) > 0 && ctx &&
            ctx->Sequencer()->ProcessDelayedStateChange(record, inNextBucket, syncTime) == SND_Success)
            return;  // still pending, on its new sync point
    }
    applyNow(record);
    purgeStateChanges();
}
