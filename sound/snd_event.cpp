// CSndEvent (see snd_event.h).
#include "sound/snd_event.h"

#include "sound/snd_action.h"

CSndEvent* CSndEvent::CreateNoIndex(uint32_t id)
{
    return new CSndEvent(id);
}

CSndEvent* CSndEvent::GetAndAddRef(uint32_t id)
{
    CSndAudioLibIndex* index = SND::SoundEngine::g_pIndex;
    return index ? static_cast<CSndEvent*>(index->tables[eSndIndex_Events].GetPtrAndAddRef(id)) : nullptr;
}

CSndEvent::~CSndEvent()
{
    CSndAction* action = m_pFirstAction;
    while (action) {
        CSndAction* next = action->pNextInEvent;
        action->pNextInEvent = nullptr;
        action->bInEvent = false;
        action->Release();
        action = next;
    }
}

void CSndEvent::AddToIndex()
{
    if (SND::SoundEngine::g_pIndex)
        SND::SoundEngine::g_pIndex->tables[eSndIndex_Events].Add(this);
}

void CSndEvent::append(CSndAction* action)
{
    action->bInEvent = true;
    if (m_pLastAction)
        m_pLastAction->pNextInEvent = action;
    else
        m_pFirstAction = action;
    m_pLastAction = action;
    ++m_uActionCount;
}

SNDRESULT CSndEvent::SetInitialValues(const uint8_t* body, uint32_t size)
{
    SndBodyReader in(body, size);
    in.U32();  // event ID, known from creation
    uint32_t count = in.U32();
    if (in.overrun || count > in.Left() / 4)
        return SND_InvalidFile;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t actionID = in.U32();
        if (actionID == 0)
            return SND_InvalidID;
        CSndAction* action = CSndAction::GetAndAddRef(actionID);
        if (!action)
            return SND_Fail;  // actions load before the events that list them
        if (action->bInEvent) {
            // Listed twice, or by another event: linking it again would
            // tie the lists into a loop.
            action->Release();
            return SND_Fail;
        }
        append(action);  // keeps the lookup's reference
    }
    return SND_Success;
}
