// The objects of the bank's hierarchy items (see snd_hirc_items.h).
#include "sound/objects/snd_hirc_items.h"

#include "sound/objects/snd_actor_mixer.h"
#include "sound/objects/snd_attenuation.h"
#include "sound/objects/snd_bus.h"
#include "sound/objects/snd_dialogue.h"
#include "sound/objects/snd_feedback_bus.h"
#include "sound/objects/snd_feedback_node.h"
#include "sound/objects/snd_layer_cntr.h"
#include "sound/objects/snd_ranseq.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_switch_cntr.h"
#include "sound/objects/snd_fx.h"
#include "sound/snd_engine_api.h"

// Turns a bank item type into an object: the switch picks the class, and that class's Create takes
// the ID and answers the new object or null. The item's body is not read at this point, so the
// object comes back without its bank values.
CSndHircObject* sndCreateHircItem(uint8_t type, uint32_t id)
{
    CSndAudioLibIndex* libIndex = SND::SoundEngine::g_pIndex;
    // Without an engine index there is no table for a new object to enter, so the answer is null
    // before the type is looked at.
    if (!libIndex)
        return nullptr;
    switch (type) {
    case eSndHirc_Sound:
        return CSndSound::Create(id);
    case eSndHirc_FeedbackNode:
        return CSndFeedbackNode::Create(id);
    case eSndHirc_Bus:
        return CSndBus::Create(id);
    case eSndHirc_FeedbackBus:
        return CSndFeedbackBus::Create(id);
    case eSndHirc_ActorMixer:
        return CSndActorMixer::Create(id);
    case eSndHirc_RanSeqCntr:
        // The item's body sets the mode.
        return CSndRanSeqCntr::Create(id, eSndContainerMode_Sequence);
    case eSndHirc_SwitchCntr:
        return CSndSwitchCntr::Create(id);
    case eSndHirc_LayerCntr:
        return CSndLayerCntr::Create(id);
    case eSndHirc_FxShareSet:
        return CSndFxShareSet::Create(id);
    case eSndHirc_Attenuation:
        return CSndAttenuation::Create(id);
    case eSndHirc_FxCustom:
        return CSndFxCustom::Create(id);
    case eSndHirc_DialogueEvent:
        return CSndDialogueEvent::Create(id);
    // A type with no class here gives the same null as a missing index, so the answer alone does
    // not tell a caller which it was.
    default:
        return nullptr;
    }
}
