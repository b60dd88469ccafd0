// SScriptWalkInfo: the record by which a script sends a character walking
// (to a point, or along a camera path). Compiled scripts address its
// members at fixed byte offsets, so the layout is fixed at 48 bytes;
// actor and function references are 32-bit script words.
#pragma once

#include <cstdint>

#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/platform/ptrword.h"

class CActor;

struct SScriptWalkInfo {
    SScriptWalkInfo()
        : wDest(0.0f, 0.0f, 0.0f), orient(0.0f, 0.0f, 0.0f), destActor(0), atDestTol(3.0f), runDistTol(1e30f),
          facingTolInRadians(1e30f), eventFunction(0), cancelScriptControl(0)
    {
    }

    // The script class "SScriptWalkInfo" (size 48, its members at their
    // offsets, a constructor that writes the defaults and a destructor
    // that does nothing).
    static void initClass();

    CActor* getDestActor() const { return wordToPtr<CActor>(destActor); }
    void setDestActor(CActor* actor) { destActor = ptrToWord(actor); }

    CVector wDest;              // 0: the destination in world space
    CEulerAngles orient;        // 12: the orientation to take there
    uint32_t destActor;         // 24: the destination actor (script word), 0 none
    float atDestTol;            // 28: how near counts as arrived
    float runDistTol;           // 32: farther than this the character runs
    float facingTolInRadians;   // 36
    uint32_t eventFunction;     // 40: script function called on arrival, 0 none
    int32_t cancelScriptControl;  // 44: not read
};
static_assert(sizeof(SScriptWalkInfo) == 48, "scripts address the walk record by fixed offsets");
