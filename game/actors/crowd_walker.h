// CCrowdWalker: a character a level places with its AI controller, which
// walks the level's navigation mesh from AI node to AI node, or where the
// level's script sends it.
//
// The level text gives the look (a model, or a character info file and
// variant), the capsule ("radius", "height"), what the AI does ("aiType":
// 0 stands where placed, 1 visits its nodes, 2 goes where the script's
// walk commands send it), the nodes it visits in turn ("nodeNames", names
// of CAINode actors separated by commas; after the last it starts again at
// the first), its walking speed, how long it stays at a node, how long it
// waits before it first sets off, the AI's obstacle-avoidance mode and its
// walk and idle animations. setup checks every field and fails with the
// first bad one, naming the field; a walker that walks needs a model,
// whose root motion moves it.
//
// The walker owns a CAiControllerBase; each trip is a go-to-point command
// (for the node actor, or the script's), so the controller's
// navigation-mesh path and avoidance steer it, and the walk animation's
// root motion (this class gives it in proportion to the AI's forward
// request) moves it in the kinematic mode, where the swept move keeps it
// out of the other characters. An animation the script plays is left to
// play. The figure is drawn turned round: the demo's humanoid models face
// -z, the character walks along +z. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/entity/entity_handle.h"
#include "game/actors/character.h"

class CEntityClassTypeRegistry;

// Nodes a walker can visit.
constexpr int kCrowdWalkerMaxNodes = 8;
// Longest animation name.
constexpr int kCrowdWalkerAnimNameSize = 32;
// The fields' limits: speeds up to this (units a second), capsule sizes
// from kCharacterMinShapeSize up to this.
constexpr float kCrowdWalkerMaxSpeed = 20.0f;
constexpr float kCrowdWalkerMaxShapeSize = 10.0f;

enum ECrowdWalkerAi {
    eCrowdWalkerAi_Stand = 0,
    eCrowdWalkerAi_VisitNodes = 1,
    eCrowdWalkerAi_Script = 2,
};

class CCrowdWalker : public CCharacter {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CCrowdWalker();
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    // Checks the fields, makes the AI controller (for aiType 1 and 2), resolves
    // the nodes, sets the character up and looks the animations up; false
    // with the first bad field.
    bool setup(String& error, CStrList& warnings) override;
    // The character's step (which runs the AI), then the trip: on arrival
    // the stay, then the next node; the walk or idle animation to match,
    // unless the script plays an animation of its own.
    void processAutonomy(float dt) override;
    // The walk's root motion: forward at the walking speed times the AI's
    // forward request.
    void filterWalkRunPct(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;

    // The node walked to or stood at; null before the first trip.
    CActor* getCurrentNode() const;
    int getNodeCount() const { return nodeCount; }
    // Nodes reached since setup.
    int getArrivals() const { return arrivals; }
    bool isWalking() const { return walking; }

    // ---- Level fields.
    int32_t aiType;
    DynamicString nodeNames;
    float walkSpeed;
    float dwellTime;
    float startDelay;
    float arriveRadius;
    int32_t avoidance;
    char walkAnimationName[kCrowdWalkerAnimNameSize];
    char idleAnimationName[kCrowdWalkerAnimNameSize];

private:
    bool checkFields(String& error) const;
    bool resolveNodes(String& error);
    // Sends the controller to the next node (a go-to-point command).
    void setOffToNextNode();
    // Plays the walk or the idle animation (looped) unless it plays.
    void playAnimation(bool walk);

    CEntityHandle<CActor> nodes[kCrowdWalkerMaxNodes];
    int nodeCount;
    int currentNode;
    float waitTimer;
    bool travelling;
    bool walking;
    int arrivals;
    int walkAnimation, idleAnimation;
    int playing;
};
