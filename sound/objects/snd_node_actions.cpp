// The core's node table over the nodes (see snd_node_actions.h): requests
// by node ID become calls on the node found in the audio node index.
#include "sound/objects/snd_node_actions.h"

#include "sound/objects/snd_parameter_node.h"
#include "sound/objects/snd_wiimote.h"
#include "sound/snd_node.h"
#include "sound/snd_voice_systems.h"

namespace {

// Runs a play request on the node behind the ID. GetAndAddRef hands over a reference, so the node
// cannot go away while Play works on it.
SNDRESULT playNode(uint32_t nodeID, const SndNodePlay& request)
{
    CSndParameterNodeBase* node = CSndParameterNodeBase::GetAndAddRef(nodeID);
    if (!node)
        return SND_IDNotFound;
    // The instance learns the post's flags from CSndPlayingMgr::SetPBI.
    SndPBIParams params = {request.gameObject, request.playingID, request.frameOffset, 0, request.actionID};
    SNDRESULT result = node->Play(params);
    // The result is kept in a local because the node must not be touched once its reference is
    // given back.
    node->Release();
    return result;
}

SNDRESULT executeAction(uint32_t nodeID, const SndNodeAction& action)
{
    // The master bus has a reserved ID and is fetched directly instead of being looked up. Both
    // ways return a counted reference, so the single Release below fits either.
    CSndParameterNodeBase* node = nodeID == kSndMasterBusNode ? CSndBus::GetMasterBusAndAddRef()
                                                               : CSndParameterNodeBase::GetAndAddRef(nodeID);
    if (!node)
        return SND_IDNotFound;
    // Zeroing the whole structure leaves the exception list empty for the plain action.
    ActionParamsExcept params = {};
    params.eType = ESndActionParamType(action.kind);
    params.gameObject = action.gameObject;
    params.playingID = action.playingID;
    params.transitionMs = action.transitionMs;
    params.curve = action.curve;
    params.isMasterResume = action.isMasterResume;
    SNDRESULT result;
    // The pointer decides, not the count: a non-null list of 0 entries still goes to
    // ExecuteActionExcept.
    if (action.exceptions) {
        params.exceptions = action.exceptions;
        params.exceptionCount = action.exceptionCount;
        result = node->ExecuteActionExcept(params);
    } else {
        result = node->ExecuteAction(params);
    }
    node->Release();
    return result;
}

// Both outputs are written only when the node is found, so a caller must look at the result before
// it reads them.
bool hierarchy(uint32_t nodeID, uint32_t* parentID, uint32_t* busID)
{
    CSndParameterNodeBase* node = CSndParameterNodeBase::GetAndAddRef(nodeID);
    if (!node)
        return false;
    *parentID = node->ParentID();
    *busID = node->OutputBusID();
    node->Release();
    return true;
}

}  // namespace

void installSoundNodeSystems()
{
    gSndNodeSystems.play = playNode;
    gSndNodeSystems.executeAction = executeAction;
    gSndNodeSystems.hierarchy = hierarchy;
    gSndVoiceSystems.incrementSpeakerActivity = CSndWiimoteMgr::IncrementSpeakerActivityCount;
    gSndVoiceSystems.decrementSpeakerActivity = CSndWiimoteMgr::DecrementSpeakerActivityCount;
}
