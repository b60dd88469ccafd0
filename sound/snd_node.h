// What the engine's core (actions, the pending lists, the audio manager)
// reaches of the sound objects library's nodes: play a node, apply stop,
// pause, resume, break or seek to what it plays (or to what the master bus
// passes on), and walk the hierarchy above a node.
//
// The nodes live in the sound objects library (sound/objects), which links
// above the core, so the core names them by ID through this table. The
// library fills it in the program's start-up (installSoundNodeSystems); a
// null entry means no node answers (plays and actions find nothing). Audio
// thread, under g_csMain.
#pragma once

#include "sound/snd_engine_api.h"

class CSndRegisteredObj;

// What an action applies to what a node plays.
enum ESndNodeActionKind : uint32_t {
    eSndNodeAction_Stop = 0,
    eSndNodeAction_Pause = 1,
    eSndNodeAction_Resume = 2,
    eSndNodeAction_Break = 3,
    eSndNodeAction_Seek = 4,
};

const SndCurveInterpolation kSndCurveLinear = 4;

struct SndNodeAction {
    ESndNodeActionKind kind;
    CSndRegisteredObj* gameObject;  // null: every object
    SndPlayingID playingID;         // 0: every playing ID
    int32_t transitionMs;
    SndCurveInterpolation curve;
    bool isMasterResume;            // a resume that clears every pause
    bool isMasterCall;              // the request concerns every object
    uint32_t targetNodeID;          // break: the node to break to
    // Seek: milliseconds, or a fraction of the duration when relative.
    int32_t seekTimeMs;
    float seekPercent;
    bool seekRelativeToDuration;
    bool snapToNearestMarker;
    // With a list: every child whose ID is not in it.
    const uint32_t* exceptions;
    uint32_t exceptionCount;
};

struct SndNodePlay {
    CSndRegisteredObj* gameObject;  // reference held by the caller
    SndPlayingID playingID;
    uint32_t frameOffset;           // samples into the current audio buffer
    uint32_t actionID;              // the play action
};

struct SSndNodeSystems {
    // Plays the node; 15 when there is no such node, else its result.
    SNDRESULT (*play)(uint32_t nodeID, const SndNodePlay& request);
    // Applies the action to what the node plays (0: the master bus, which
    // passes it on to everything); 15 when there is no such node.
    SNDRESULT (*executeAction)(uint32_t nodeID, const SndNodeAction& action);
    // The node's parent and own output bus (0 for none; a bus gives its
    // parent bus); false when there is no such node.
    bool (*hierarchy)(uint32_t nodeID, uint32_t* parentID, uint32_t* busID);
};
extern SSndNodeSystems gSndNodeSystems;

// The master bus, for executeAction.
const uint32_t kSndMasterBusNode = 0;
