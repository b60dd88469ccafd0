// The queued commands that act on this library's objects, carried out on
// the audio thread for the core's audio manager (SSndObjectSystems::
// objectCommand): listener spatialisation, pipeline and scaling, dynamic
// sequences, motion feedback players, source plug-in actions and node
// effects.
#include "sound/objects/snd_voice_install.h"

#include "sound/objects/snd_dynamic_seq.h"
#include "sound/objects/snd_feedback_device_mgr.h"
#include "sound/objects/snd_fx.h"
#include "sound/objects/snd_listener.h"
#include "sound/objects/snd_parameter_node_base.h"
#include "sound/objects/snd_sound.h"
#include "sound/snd_hirc.h"
#include "sound/snd_math.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_queue.h"
#include "sound/snd_registry.h"

#include <cstring>

namespace {

// Node categories up to this one carry effect slots.
const uint32_t kLastNodeCategoryWithFx = 9;
// A source plug-in's class ID, and the bit that marks the objects made for
// it at run time.
uint32_t pluginClassID(uint32_t pluginID, uint32_t companyID)
{
    // The plug-in ID fills the upper 16 bits, the company ID starts at bit 4 and the low four bits
    // hold 2: plug-in 3 of company 1 gives 0x00030012.
    return pluginID * 65536u + companyID * 16u + 2u;
}
// Set on top of the class ID, it gives the key shared by the effect and the sound made for a
// plug-in: 0x00030012 becomes 0x80030012.
const uint32_t kDynamicObjectBit = 0x80000000u;

// A non-null result carries a reference that the caller must release; null means no registry or no
// such object.
CSndRegisteredObj* objectOf(SndGameObjectID id)
{
    CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr;
    return registry ? registry->GetObjAndAddref(id) : nullptr;
}

// Close, Break and ResumeWaiting take no transition, so the time and curve are ignored for them.
// An unknown command does nothing. Number 3 is also tested in sndObjectCommand for a dropped
// close, so the two must stay in step.
void sequenceCommand(CSndDynamicSequence* sequence, uint32_t command, int32_t ms, SndCurveInterpolation curve)
{
    switch (command) {
    case 0: sequence->Play(ms, curve); break;
    case 1: sequence->Pause(ms, curve); break;
    case 2: sequence->Resume(ms, curve); break;
    case 3: sequence->Close(); break;
    case 4: sequence->Stop(ms, curve); break;
    case 5: sequence->Break(); break;
    case 6: sequence->ResumeWaiting(); break;
    default: break;
    }
}

float feedbackGain(float volumeDb)
{
    // A positive volume is the inverse of its negation's attenuation.
    if (volumeDb <= 0.0f)
        return SndMath::dBToLin(volumeDb);
    // A boost of 6 dB converts -6 dB to about 0.5, then inverts it to a gain of about 2.
    const float inverse = SndMath::dBToLin(-volumeDb);
    // A very large boost can make the attenuation zero; the fixed gain then replaces a division by
    // zero.
    return inverse != 0.0f ? 1.0f / inverse : 65535.0f;
}

void sourcePluginAction(const SndQueuedMsg& msg)
{
    // Command 1 stops and command 0 plays. Both work through the dynamic ID, so a stop finds the
    // very node that an earlier play created.
    const auto& b = msg.body.sourcePlugin;
    const uint32_t classID = pluginClassID(b.pluginID, b.companyID);
    const uint32_t dynamicID = classID | kDynamicObjectBit;
    // Nothing is created for a stop: without a node under the dynamic ID there is nothing to act
    // on. The parameters not set here stay zero, and the playing ID says which playback is meant.
    if (b.command == 1) {
        if (CSndAudioNode* node = sndGetAudioNodeAndAddRef(dynamicID)) {
            ActionParams p = {};
            p.eType = eSndActionParam_Stop;
            p.playingID = b.playingID;
            p.curve = kSndCurveLinear;
            node->ExecuteAction(p);
            node->Release();
        }
        return;
    }
    // Other commands leave before the object's reference is taken, so this exit has nothing to
    // release.
    if (b.command != 0)
        return;
    // This reference is held across the whole play and dropped on the last line; an early return
    // added in between would leak it.
    CSndRegisteredObj* object = objectOf(b.gameObject);
    if (!object)
        return;
    // The effect and the sound made for the plug-in stay in their indexes
    // for the next play.
    if (CSndFxBase* fx = sndGetFxAndAddRef(false, dynamicID)) {
        // The lookup only tests that the effect exists, so its reference is given back at once.
        fx->Release();
    } else if (CSndFxCustom* made = CSndFxCustom::Create(dynamicID)) {
        // The effect is indexed under the dynamic ID but runs the plug-in of the plain class ID,
        // with no parameters given.
        made->SetFX(classID, nullptr);
    }
    // An existing node is reused; otherwise a sound is created and looked up again. Either way the
    // node ends up with one counted reference, released below.
    CSndAudioNode* node = sndGetAudioNodeAndAddRef(dynamicID);
    if (!node) {
        if (CSndSound* sound = CSndSound::Create(dynamicID)) {
            // The source gets the same ID as the effect above, which ties the sound to the
            // plug-in.
            sound->Source().SetSource(dynamicID);
            node = sndGetAudioNodeAndAddRef(dynamicID);
        }
    }
    // The lookup returns the base node type, so the category must be checked before the cast to a
    // sound.
    if (node && node->NodeCategory() == eSndNodeCategory_Sound) {
        CSndSound* sound = static_cast<CSndSound*>(node);
        SndPBIParams params = {};
        params.gameObject = object;
        params.playingID = b.playingID;
        params.playKind = eSndPlayKind_Normal;
        params.instigator = sound;
        params.firstPlay = true;
        sound->Play(params);
    }
    if (node)
        node->Release();
    object->Release();
}

void nodeEffect(const SndQueuedMsg& msg)
{
    const auto& b = msg.body.nodeEffect;
    CSndAudioNode* node = sndGetAudioNodeAndAddRef(b.nodeID);
    if (!node)
        return;
    // The category check is what makes this cast valid; nodes of higher categories are only
    // released. The final true marks the effect as a share set, the argument that
    // SetInitialFxParams fills from its share-set byte.
    if (node->NodeCategory() <= kLastNodeCategoryWithFx)
        static_cast<CSndParameterNodeBase*>(node)->SetFX(b.slot, b.fxID, true);
    node->Release();
}

}  // namespace

// Messages that carry a sequence reference go through the first switch even when execute is false,
// because that reference must be dropped either way. The others reach the second switch and only
// matter when executed.
void sndObjectCommand(const SndQueuedMsg& msg, bool execute)
{
    const auto& b = msg.body;
    switch (msg.type) {
    case SndQueuedMsgType_DynamicSequenceObject: {
        CSndDynamicSequence* sequence = static_cast<CSndDynamicSequence*>(b.event.event);
        if (!sequence)
            return;
        if (execute) {
            // If the game object is no longer registered, the sequence is left as it was.
            CSndRegisteredObj* object = objectOf(b.event.gameObject);
            if (object) {
                sequence->SetGameObject(object);
                object->Release();
            }
        }
        // The message's own reference goes last, since it may be the one keeping the sequence
        // alive.
        sequence->Release();
        return;
    }
    case SndQueuedMsgType_DynamicSequenceCommand: {
        CSndDynamicSequence* sequence = static_cast<CSndDynamicSequence*>(b.sequenceCommand.sequence);
        if (!sequence)
            return;
        if (execute) {
            sequenceCommand(sequence, b.sequenceCommand.command, b.sequenceCommand.transitionMs,
                            b.sequenceCommand.curve);
        } else if (b.sequenceCommand.command == 3) {
            // A close never carried out still lets go of what it would have.
            if (CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr)
                playing->RemoveItemActiveCount(sequence->PlayingID());
            // This release stands in for the one Close would have led to; the release after it is
            // the message's own. The playing ID is read first, while the sequence is still held.
            sequence->Release();
        }
        sequence->Release();
        return;
    }
    default:
        break;
    }
    // Nothing below is cleaned up on a drop, so a new message type that carries a reference
    // belongs in the switch above.
    if (!execute)
        return;
    switch (msg.type) {
    case SndQueuedMsgType_ListenerSpatialization: {
        SndSpeakerVolumes volumes;
        // The copy is made in either case, but the listener gets a null pointer unless the message
        // says it has volumes. The local array lasts only for this call.
        memcpy(volumes.volumes, b.spatialization.volumes, sizeof b.spatialization.volumes);
        CSndListener::SetListenerSpatialization(b.spatialization.listenerIndex, b.spatialization.spatialized != 0,
                                                b.spatialization.hasVolumes ? &volumes : nullptr);
        break;
    }
    case SndQueuedMsgType_ListenerPipeline:
        CSndListener::SetListenerPipeline(b.pipeline.listenerIndex, b.pipeline.audio != 0, b.pipeline.motion != 0);
        break;
    case SndQueuedMsgType_ListenerScalingFactor:
        CSndListener::SetScalingFactor(b.listenerScaling.listenerIndex, b.listenerScaling.factor);
        break;
    case SndQueuedMsgType_FeedbackPlayerListener:
        if (CSndFeedbackDeviceMgr* feedback = CSndFeedbackDeviceMgr::Get())
            feedback->SetPlayerListener(b.feedbackListener.player, b.feedbackListener.listener);
        break;
    case SndQueuedMsgType_FeedbackPlayerDevice:
        // Adding a device is the one feedback command that creates the manager; the others use the
        // existing one and do nothing without it.
        if (b.feedbackDevice.add) {
            if (CSndFeedbackDeviceMgr* feedback = CSndFeedbackDeviceMgr::Create())
                feedback->AddPlayerFeedbackDevice(b.feedbackDevice.player, b.feedbackDevice.companyID,
                                                  b.feedbackDevice.pluginID, b.feedbackDevice.device);
        } else if (CSndFeedbackDeviceMgr* feedback = CSndFeedbackDeviceMgr::Get()) {
            feedback->RemovePlayerFeedbackDevice(b.feedbackDevice.player, b.feedbackDevice.companyID,
                                                 b.feedbackDevice.pluginID);
        }
        break;
    // The player number is cut to its low byte, and the decibel volume becomes a linear gain
    // before it is passed on.
    case SndQueuedMsgType_FeedbackPlayerVolume:
        if (CSndFeedbackDeviceMgr* feedback = CSndFeedbackDeviceMgr::Get())
            feedback->SetPlayerGain(uint8_t(b.feedbackVolume.player & 0xFF), feedbackGain(b.feedbackVolume.volumeDb));
        break;
    case SndQueuedMsgType_SourcePluginAction:
        sourcePluginAction(msg);
        break;
    case SndQueuedMsgType_NodeEffect:
        nodeEffect(msg);
        break;
    default:
        break;
    }
}
