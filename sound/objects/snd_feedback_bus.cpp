// CSndFeedbackBus (see snd_feedback_bus.h).
#include "sound/objects/snd_feedback_bus.h"

#include "sound/objects/snd_feedback_params.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_rtpc.h"

CSndFeedbackBus* CSndFeedbackBus::s_pMasterMotionBus = nullptr;

CSndFeedbackBus* CSndFeedbackBus::Create(uint32_t id)
{
    CSndIndexTable* table = sndNodeTable();
    if (!table)
        return nullptr;
    CSndFeedbackBus* bus = new CSndFeedbackBus(id);
    if (!bus)
        return nullptr;
    // The motion record a motion bus always has (all zero).
    bus->m_pFeedbackInfo = static_cast<SndFeedbackInfo*>(sndBankAlloc(sizeof(SndFeedbackInfo)));
    // The bus is not in the table yet, so it can be deleted without anyone having found it.
    if (!bus->m_pFeedbackInfo) {
        delete bus;
        return nullptr;
    }
    *bus->m_pFeedbackInfo = SndFeedbackInfo();
    // Added only once the motion record is in place, so a lookup by ID cannot meet the bus without
    // it.
    table->Add(bus);
    // Under the bank reader's g_csMain, as the master bus is.
    if (!s_pMasterMotionBus)
        s_pMasterMotionBus = bus;
    return bus;
}

CSndFeedbackBus::~CSndFeedbackBus()
{
    // The master pointer holds no reference, so a dying master has to clear it here. No other bus
    // takes over; the pointer stays null until the next Create or ResetMasterBus.
    CSndNodeTableLock lock;
    if (s_pMasterMotionBus == this)
        s_pMasterMotionBus = nullptr;
}

CSndFeedbackBus* CSndFeedbackBus::GetMasterMotionBusAndAddRef()
{
    CSndNodeTableLock lock;
    CSndFeedbackBus* bus = s_pMasterMotionBus;
    // Counted while the lock is held, so the pointer cannot be cleared between the read and the
    // reference.
    if (bus)
        bus->AddRef();
    return bus;
}

CSndFeedbackBus* CSndFeedbackBus::ClearTempMasterBus()
{
    CSndNodeTableLock lock;
    CSndFeedbackBus* bus = s_pMasterMotionBus;
    s_pMasterMotionBus = nullptr;
    // With the master pointer cleared, this reference keeps the bus alive until
    // sndRestoreMasterMotionBus releases it.
    if (bus)
        bus->AddRef();
    return bus;
}

void CSndFeedbackBus::ResetMasterBus(CSndFeedbackBus* bus)
{
    CSndNodeTableLock lock;
    // If a motion bus was created in the meantime, it stays master and the old one is not put
    // back.
    if (!s_pMasterMotionBus && bus)
        s_pMasterMotionBus = bus;
}

CSndAudioNode* sndTakeMasterMotionBus()
{
    return CSndFeedbackBus::ClearTempMasterBus();
}

void sndRestoreMasterMotionBus(CSndAudioNode* bus)
{
    if (!bus)
        return;
    // Only motion buses are ever taken out.
    CSndFeedbackBus::ResetMasterBus(static_cast<CSndFeedbackBus*>(bus));
    // Balances the reference from ClearTempMasterBus, whether or not the bus became master again.
    bus->Release();
}

void CSndFeedbackBus::LinkChild(CSndAudioNode* child, CSndAudioNode* parent)
{
    // Unlinking may come from a child's destructor: it is told apart by its
    // links, not by its (virtual) category.
    CSndParameterNodeBase* node = static_cast<CSndParameterNodeBase*>(child);
    // When linking, the child's category decides. When unlinking a sound from this bus, its motion
    // link equals `this`, so that link is cleared and its audio parent bus stays; a child bus has
    // no such motion link and loses its parent bus.
    const bool motionLink = parent ? !sndIsBusCategory(child->NodeCategory()) : node->FeedbackParentBus() == this;
    if (motionLink)
        node->FeedbackParentBus(parent);
    else
        child->ParentBus(parent);
}

CSndAudioNode* CSndFeedbackBus::LinkedParent(const CSndAudioNode* child) const
{
    // Asks the virtual category, so unlike the unlinking in LinkChild it needs a child that is not
    // being destroyed.
    if (sndIsBusCategory(child->NodeCategory()))
        return child->ParentBus();
    return static_cast<const CSndParameterNodeBase*>(child)->FeedbackParentBus();
}

void CSndFeedbackBus::Notification(uint32_t paramID, float delta, CSndRegisteredObj* object)
{
    // The ID is changed before the base class passes the change on, so nothing further along sees
    // an audio volume or pitch change. Other IDs go through as they are.
    if (paramID == eSndParam_Volume)
        paramID = eSndParam_FeedbackVolume;
    else if (paramID == eSndParam_Pitch)
        paramID = eSndParam_FeedbackPitch;
    CSndBus::Notification(paramID, delta, object);
}

SNDRESULT CSndFeedbackBus::GetFeedbackParameters(SndFeedbackParams& params, CSndSource* source,
                                                 CSndRegisteredObj* object, bool collect)
{
    // This bus's share is gathered apart and then added to `params`, which is never cleared here.
    // With a total of -3 on this bus and -2 on a parent motion bus, the motion volume drops by 5
    // over the chain.
    SndSoundParams values = {};
    uint32_t mask = eSndParamMask_Volume | eSndParamMask_Pitch;
    values.Volume = GetDuckedVolume();
    GetAudioStateParams(values, mask);
    AddBaseValues(values, mask, nullptr);
    if (const CSndSIS* sis = m_syncs.SIS(nullptr)) {
        values.Volume += sis->m_volume;
        values.Pitch += sis->m_pitch;
    }
    params.m_fMotionVolume += values.Volume;
    params.m_fPitch += values.Pitch;
    if (CSndBus* parent = ParentBusNode())
        parent->GetFeedbackParameters(params, source, object, false);
    return SND_Success;
}
