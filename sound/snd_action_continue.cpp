// Continuous plays and un-ducks (see snd_action_continue.h).
#include "sound/snd_action_continue.h"

#include "sound/snd_pending.h"
#include "sound/snd_voice_systems.h"

#include <new>

namespace {

template <class T>
T* makeIndexed(SndActionType type, uint32_t id)
{
    T* action = new T(type & kSndActionTypeMask, id);
    if (action && id != 0 && SND::SoundEngine::g_pIndex)
        SND::SoundEngine::g_pIndex->tables[eSndIndex_Actions].Add(action);
    return action;
}

}  // namespace

// ---- continuous play --------------------------------------------------------------

CSndActionPlayAndContinue* CSndActionPlayAndContinue::Create(SndActionType type, uint32_t id)
{
    return makeIndexed<CSndActionPlayAndContinue>(type, id);
}

CSndActionPlayAndContinue::~CSndActionPlayAndContinue()
{
    SetInstigator(nullptr);
}

void CSndActionPlayAndContinue::SetHistory(const SndPlayHistory& history)
{
    m_history = history;
    if (m_history.depth > SndPlayHistory::kMaxDepth)
        m_history.depth = SndPlayHistory::kMaxDepth;
}

void CSndActionPlayAndContinue::SetInstigator(CSndAudioNode* node)
{
    if (node)
        node->AddRef();
    if (m_pInstigator)
        m_pInstigator->Release();
    m_pInstigator = node;
}

SNDRESULT CSndActionPlayAndContinue::Execute(SndPendingAction* instance)
{
    CSndAudioNode* node = ElementID() ? sndGetAudioNodeAndAddRef(ElementID()) : nullptr;
    if (!node)
        return SND_IDNotFound;
    SndPBIParams p = {};
    p.gameObject = instance->pGameObj;
    p.playingID = instance->PlayingID;
    p.frameOffset = instance->LaunchFrameOffset;
    p.actionID = key;
    p.playKind = eSndPlayKind_Continuous;
    p.instigator = m_pInstigator;
    p.history = &m_history;
    p.initialState = m_uInitialState;
    p.firstPlay = m_bFirstPlay;
    SNDRESULT result = node->Play(p);
    // Each continuous play counts as a play event of its own.
    if (gSndVoiceSystems.nextPlayEvent)
        gSndVoiceSystems.nextPlayEvent();
    node->Release();
    return result;
}

bool CSndActionPlayAndContinue::BreakToNode(uint32_t, CSndRegisteredObj*, SndPendingAction*)
{
    // No container level is left to go on with.
    return true;
}

// ---- un-duck ----------------------------------------------------------------------

CSndActionDuck* CSndActionDuck::Create(SndActionType type, uint32_t id)
{
    return makeIndexed<CSndActionDuck>(type, id);
}

SNDRESULT CSndActionDuck::Execute(SndPendingAction*)
{
    if (CSndAudioNode* bus = ElementID() ? sndGetAudioNodeAndAddRef(ElementID()) : nullptr) {
        bus->DuckNotif();
        bus->Release();
    }
    return SND_Success;
}
