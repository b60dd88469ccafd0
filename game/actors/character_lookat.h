// CCharacterLookatController: where a character's head looks.
//
// It grows the animation system's head and eye controller
// (CLookatController, which turns the head toward a point in the
// character's own axes) with a choice of what to look at. Every 0.25 to
// 0.35 seconds it scans the game's characters, scores each visible one by
// how central it lies in the owner's view and how near it is (a talking
// character counts three times; farther than 70 feet, behind the owner or
// hidden behind level geometry it is not a candidate), and looks at the
// best; after five seconds on one it glances at another, and a newly seen
// character is noted as a glance. A look-at point from the AI controller,
// else the actor the script named with lookAt, wins while it is visible
// (scored above 0); the scan then runs every frame.
//
// Glances choose a pending object but the head keeps following the
// target (the glance states only time out back to the best object).
// Actors are held by entity handle, so a character deleted while looked at
// is simply no longer a target. The character owns the controller, sets
// its owner at construction and runs process from its animation step.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/anim/lookat_controller.h"
#include "engine/entity/entity_handle.h"
#include "engine/math/vector.h"

class CActor;
class CCharacter;

// Farthest a candidate may be from the eye, in feet.
constexpr float kLookatMaxDistance = 70.0f;
// Half-angle of the scoring cone around the forward line (80 degrees).
constexpr float kLookatConeAngle = 1.3962634f;
// A talking candidate's score is multiplied by this.
constexpr float kLookatTalkingFactor = 3.0f;
// The scan interval: kLookatScanBase + kLookatScanSpread x u, u in [0, 1).
constexpr float kLookatScanBase = 0.25f;
constexpr float kLookatScanSpread = 0.1f;
// Seconds a glance lasts, and seconds on one object before a glance.
constexpr float kLookatGlanceTime = 2.0f;
constexpr float kLookatBoredTime = 5.0f;

class CCharacterLookatController : public CLookatController {
public:
    // At most this many scanned objects are kept.
    static constexpr int kMaxObjects = 10;

    // What the head is doing.
    enum ELookatState {
        eLookat_Nowhere = 0,       // look nowhere
        eLookat_Best = 1,          // look at the best object
        eLookat_Glance = 2,        // glance at another object
        eLookat_NewObject = 3,     // a new object appeared
        eLookat_ScriptTarget = 4,  // the script's lookAt actor
        eLookat_AiPoint = 5,       // the AI controller's look-at point
    };

    // Kinds of SLookatObject.
    enum {
        eLookatObject_None = 0,
        eLookatObject_TalkingActor = 1,  // handled like an actor; nothing makes one
        eLookatObject_Actor = 2,
        eLookatObject_Point = 3,
    };

    // Something to look at: an actor (kinds 1 and 2) or a world point
    // (kind 3), its score and whether it was in the previous scan's list.
    struct SLookatObject {
        CEntityHandle<CActor> actor;
        CVector point{0.0f, 0.0f, 0.0f};
        int32_t kind = eLookatObject_None;
        float score = 0.0f;
        bool seenBefore = false;

        // The actor of an actor kind while it exists; else null.
        CActor* getActor() const;
        bool isActorKind() const { return kind == eLookatObject_TalkingActor || kind == eLookatObject_Actor; }
    };

    CCharacterLookatController();

    // The character whose head is turned; nothing happens without one.
    void setOwner(CCharacter* character) { owner = character; }
    CCharacter* getOwner() const { return owner; }
    // State 0, no objects, no target or pending object (the character's
    // init); the head look itself is left to the base's tweens.
    void reset();

    // Per-frame step (the character's animation step): the scan, the
    // state changes, the target into the head channels, then the base's
    // process.
    void process(float deltaT);
    // Enters the state: timer 0, the target it implies, and the look
    // blended in (1.0 s unless the state says less) or faded out.
    void setState(ELookatState newState);
    // Rebuilds the object list from the game's characters, best first; the
    // index of the best object not seen before, or -1.
    int buildObjectList();
    // Points the head at the object (nothing for kind 0).
    void updateLookatData(const SLookatObject& object);

    // qsort order of SLookatObject records: higher score first.
    static int scoreSortCmpFunc(const void* a, const void* b);
    // Whether the viewer can see the point (within 70 feet of the eye, no
    // level geometry between), with its score: 0 behind the viewer or
    // outside the 80-degree cone, up to 1 straight ahead at the eye.
    static bool testLookatObjectHelper(CCharacter* viewer, const CVector& point, float& score);

    ELookatState getState() const { return state; }
    int getObjectCount() const { return objectCount; }
    const SLookatObject& getObject(int i) const { return objects[i]; }
    const SLookatObject& getTarget() const { return target; }
    const SLookatObject& getPending() const { return pending; }
    float getStateTimer() const { return stateTimer; }

private:
    // The world point of the object and whether it has one.
    bool objectWorldPoint(const SLookatObject& object, CVector& world) const;
    // The world point in the owner's axes, relative to its position.
    CVector toOwnerLocal(const CVector& world) const;

    CCharacter* owner;
    SLookatObject objects[kMaxObjects];
    int32_t objectCount;
    ELookatState state;
    float stateTimer;
    SLookatObject target;
    SLookatObject pending;
    // The index of this frame's newly seen object (-1 none), for state 1.
    int32_t newObjectThisFrame;
};
