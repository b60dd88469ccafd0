// CSndPBI: the play path that makes, lists and ends instances until the
// upper renderer plays them (see snd_pbi.h). The instances are kept in the
// renderer's list, in the order they were made.
#include "sound/objects/snd_pbi.h"

#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_urenderer.h"

#include "sound/snd_bank_mgr.h"
#include "sound/snd_playing_mgr.h"

namespace {

void append(CSndPBI* pbi)
{
    CSndURenderer::SPBIList& list = CSndURenderer::m_listCtxs;
    pbi->pNextItem = nullptr;
    if (list.last)
        list.last->pNextItem = pbi;
    else
        list.first = pbi;
    list.last = pbi;
    ++list.count;
}

// Unlinks the instance after `previous` (null: the first).
void unlink(CSndPBI* previous, CSndPBI* pbi)
{
    CSndURenderer::SPBIList& list = CSndURenderer::m_listCtxs;
    (previous ? previous->pNextItem : list.first) = pbi->pNextItem;
    if (list.last == pbi)
        list.last = previous;
    pbi->pNextItem = nullptr;
    --list.count;
}

// Unlinks the instance wherever it is.
void unlinkAny(CSndPBI* pbi)
{
    CSndPBI* previous = nullptr;
    for (CSndPBI* at = CSndURenderer::m_listCtxs.first; at && at != pbi; at = at->pNextItem)
        previous = at;
    unlink(previous, pbi);
}

void finish(CSndPBI* pbi)
{
    CSndURenderer::DropContextNotifs(pbi);
    CSndLEngine::DequeuePBI(pbi);
    pbi->Term(false);
    delete pbi;
}

void releaseMedia(uint32_t mediaID, CSndUsageSlot* bank)
{
    if (CSndBankMgr* banks = SND::SoundEngine::g_pBankManager)
        banks->ReleaseMedia(mediaID);
    if (bank)
        bank->Release(false);
}

}  // namespace

CSndPBI* CSndPBI::Start(CSndSoundBase* sound, SndPBIParams& params, uint32_t mediaID, CSndUsageSlot* bank,
                        const SSndWaveInfo& wave)
{
    const SndPriorityParams p = sound->GetPriority(params.gameObject);
    const PriorityInfoCurrent priority = {{p.priority, p.distanceOffset}, p.priority};
    CounterParameters counter = sndCounterParams(priority.current, params.gameObject, true);
    const SNDRESULT counted = sound->IncrementPlayCount(counter);
    SndVirtualQueueBehavior queue;
    const bool refused = counted == SND_MustBeVirtual
                             ? sound->GetVirtualBehavior(queue) == eSndBelowThreshold_KillVoice
                             : counted != SND_Success;
    CSndPBIAware* maker = params.instigator ? params.instigator : sound;
    CSndPBI* pbi = refused ? nullptr
                           : maker->CreatePBI(sound, nullptr, params, priority, counter.pNodeLimiter,
                                              counter.pBusLimiter);
    if (!pbi) {
        CounterParameters undo = sndCounterParams(0.0f, params.gameObject, true);
        sound->DecrementPlayCount(undo);
        releaseMedia(mediaID, bank);
        return nullptr;
    }
    if (pbi->Init(nullptr) != SND_Success) {
        pbi->Term(true);
        delete pbi;
        releaseMedia(mediaID, bank);
        return nullptr;
    }
    pbi->SetData(wave.samples, wave.sampleCount * 2, mediaID);
    pbi->SetSampleRate(wave.sampleRate);
    pbi->SetUsageSlot(bank);
    pbi->SetFrameOffset(int32_t(params.frameOffset));
    append(pbi);
    pbi->_InitPlay();
    const TransParams none = {0, eSndCurve_Linear};
    pbi->_Play(params.fadeIn ? *params.fadeIn : none, params.initialState == eSndPBIInitial_Paused, false);
    if (!pbi->Voice()) {
        unlinkAny(pbi);
        finish(pbi);
        return nullptr;
    }
    if (pbi->RegisteredNotifications() & SndCallback_Duration)
        if (CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr) {
            const float ms = float(wave.sampleCount) * 1000.0f / float(wave.sampleRate);
            playing->NotifyDuration(pbi->GetPlayingID(), ms, ms, sound->key);
        }
    return pbi;
}

void CSndPBI::UpdateAll()
{
    CSndPBI* previous = nullptr;
    for (CSndPBI* pbi = CSndURenderer::m_listCtxs.first; pbi;) {
        CSndPBI* next = pbi->pNextItem;
        if (CSndLEngine::UpdateVoice(pbi)) {
            previous = pbi;
        } else {
            unlink(previous, pbi);
            finish(pbi);
        }
        pbi = next;
    }
}

void CSndPBI::ExecuteAll(const ActionParams& params, Selector selects, const CSndAudioNode* node,
                         const ActionParamsExcept* except)
{
    const TransParams trans = {params.transitionMs, params.curve};
    for (CSndPBI* pbi = CSndURenderer::m_listCtxs.first; pbi; pbi = pbi->pNextItem) {
        bool chosen = selects(*pbi, node) && (!params.gameObject || params.gameObject == pbi->m_pGameObj) &&
                      (!params.playingID || params.playingID == pbi->GetPlayingID());
        for (uint32_t i = 0; chosen && except && i < except->exceptionCount; ++i)
            chosen = !pbi->m_pSound->IsOrIsChildOf(except->exceptions[i]);
        if (!chosen)
            continue;
        switch (params.eType) {
        case eSndActionParam_Stop:
            pbi->_Stop(trans, true);
            break;
        case eSndActionParam_Pause:
            pbi->_Pause(trans);
            break;
        case eSndActionParam_Resume:
            pbi->_Resume(trans, params.isMasterResume);
            break;
        default:
            // Break and seek act on containers and streams; a plain sound
            // plays on.
            break;
        }
    }
    // What stopped without a fade ends now.
    CSndPBI* previous = nullptr;
    for (CSndPBI* pbi = CSndURenderer::m_listCtxs.first; pbi;) {
        CSndPBI* next = pbi->pNextItem;
        if (pbi->IsStopped()) {
            unlink(previous, pbi);
            finish(pbi);
        } else {
            previous = pbi;
        }
        pbi = next;
    }
}

bool CSndPBI::AnySelected(Selector selects, const CSndAudioNode* node)
{
    for (CSndPBI* pbi = CSndURenderer::m_listCtxs.first; pbi; pbi = pbi->pNextItem)
        if (selects(*pbi, node))
            return true;
    return false;
}

void CSndPBI::StopAllOfBank(const CSndUsageSlot* bank)
{
    CSndPBI* previous = nullptr;
    for (CSndPBI* pbi = CSndURenderer::m_listCtxs.first; pbi;) {
        CSndPBI* next = pbi->pNextItem;
        if (!bank || pbi->IsUsingThisSlot(bank)) {
            pbi->_Stop(eSndPBIStopMode_Normal, false);
            unlink(previous, pbi);
            finish(pbi);
        } else {
            previous = pbi;
        }
        pbi = next;
    }
}

uint32_t CSndPBI::Count()
{
    return CSndURenderer::m_listCtxs.count;
}
