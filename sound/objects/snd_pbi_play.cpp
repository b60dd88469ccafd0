// CSndPBI: how the least voices keep the renderer's instances (see
// snd_pbi.h): each audio buffer ends those whose voice has ended, actions
// reach the instances they select, and unloading a bank ends at once the
// instances that read its media.
#include "sound/objects/snd_pbi.h"

#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_urenderer.h"

#include "sound/snd_bank_mgr.h"
#include "sound/snd_playing_mgr.h"

namespace {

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

void finish(CSndPBI* pbi)
{
    CSndURenderer::DropContextNotifs(pbi);
    CSndLEngine::DequeuePBI(pbi);
    pbi->Term(false);
    delete pbi;
}

}  // namespace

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
