// CSndAudioMgr: the queued commands on game objects' values and the event
// actions (see snd_audio_mgr.h).
#include "sound/snd_audio_mgr.h"

#include "sound/snd_action.h"
#include "sound/snd_event.h"
#include "sound/snd_hirc.h"
#include "sound/snd_registry.h"

// Passes the game object's ID and the values to the registry, without looking the object up here.
// With no registry the command is dropped.
void CSndAudioMgr::handleObjectValues(const SndQueuedMsg& msg)
{
    CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr;
    if (!registry)
        return;
    const auto& b = msg.body;
    switch (msg.type) {
    case SndQueuedMsgType_GameObjActiveListeners:
        registry->SetActiveListeners(b.controllers.gameObject, b.controllers.mask);
        break;
    case SndQueuedMsgType_GameObjObstruction:
        registry->SetObjectObstructionAndOcclusion(b.obstruction.gameObject, b.obstruction.listenerIndex,
                                                   b.obstruction.obstruction, b.obstruction.occlusion);
        break;
    case SndQueuedMsgType_GameObjScalingFactor:
        registry->SetGameObjectScalingFactor(b.scaling.gameObject, b.scaling.factor);
        break;
    case SndQueuedMsgType_GameObjMultiPosition: {
        // The count is the writer's; the message's own size bounds it.
        const uint32_t room =
            msg.size > SndQueuedMsg::Sizeof_GameObjMultiPosition(0)
                ? (msg.size - uint32_t(offsetof(SndQueuedMsg, body.multiPosition.positions))) / sizeof(SndSoundPosition)
                : 0;
        // The smaller of the stated count and the positions that fit in the message is used: a
        // count of 5 in a message with room for 2 sets 2. A result of 0 leaves the object's
        // positions as they were.
        const uint16_t count = uint16_t(b.multiPosition.count < room ? b.multiPosition.count : room);
        if (count)
            registry->SetPosition(b.multiPosition.gameObject, b.multiPosition.positions, count,
                                  MultiPositionType(b.multiPosition.type), kSndInvalidGameObject);
        break;
    }
    default:
        break;
    }
}

// Applies the event action to one play action's target. The reference taken on the node keeps it
// alive through both steps and is released at the end. Element 0 or an unknown node does nothing,
// and so does a kind above Resume.
void CSndAudioMgr::ProcessCustomAction(uint32_t element, CSndRegisteredObj* object, uint32_t kind,
                                       int32_t transitionMs, SndCurveInterpolation curve)
{
    CSndAudioNode* node = element ? sndGetAudioNodeAndAddRef(element) : nullptr;
    if (!node)
        return;
    if (kind <= eSndActionParam_Resume) {
        // The delayed plays of the element take the same turn first.
        if (kind == eSndActionParam_Stop)
            StopPendingAction(element, object);
        else if (kind == eSndActionParam_Pause)
            PausePendingAction(element, object, true);
        else
            ResumePausedPendingAction(element, object, false);
        // The transition and curve reach only the node; the delayed plays above are stopped,
        // paused or resumed without a fade.
        ActionParams p = {};
        p.eType = ESndActionParamType(kind);
        p.gameObject = object;
        p.transitionMs = transitionMs;
        p.curve = curve;
        node->ExecuteAction(p);
    }
    node->Release();
}

// Walks the event's actions in order. Play actions are applied to their target element, while the
// others are selected among the delayed instances by action key.
void CSndAudioMgr::handleEventAction(const SndQueuedMsg& msg)
{
    const auto& b = msg.body.eventAction;
    const bool all = b.gameObject == kSndInvalidGameObject;
    CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr;
    CSndRegisteredObj* object = all || !registry ? nullptr : registry->GetObjAndAddref(b.gameObject);
    CSndEvent* event = static_cast<CSndEvent*>(b.event);
    // A null object means every object to the calls below, so a named object that was not found
    // must skip the loop rather than widen the command.
    if ((all || object) && event) {
        for (CSndAction* action = event->FirstAction(); action; action = action->pNextInEvent) {
            if (action->ActionType() == SndActionType_Play)
                ProcessCustomAction(action->ElementID(), object, b.kind, b.transitionMs, b.curve);
            else if (b.kind == eSndActionParam_Stop)
                StopAction(action->key);
            else if (b.kind == eSndActionParam_Pause)
                PauseAction(action->key);
            else
                ResumeAction(action->key);
        }
    }
    if (object)
        object->Release();
    // Runs on every path, even when nothing was applied, and only after the last use of the event.
    dropReferences(msg);
}
