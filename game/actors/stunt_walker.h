// CStuntWalker: a character a level places that goes limp, lies as a rag
// doll, gets up and walks on, wearing its model's cloth.
//
// After "fallTime" seconds it asks for its soft body with the impulse
// "fallImpulse" (in its own axes): it goes limp (physics mode 1, its
// collision off, following the simulation's root), falls and comes to rest;
// the character's soft-body step then blends it into the get-up animation
// and back to physics mode 0. "getUpTime" seconds after that it walks on
// along its facing at "walkSpeed", playing "walkAnimationName" looped. The
// soft body is the model's ".sbs" file; the cloth, when the model has a
// ".jug" file, steps at "clothFidelity" (1 to 3) every frame after the
// pose (standing, limp and walking), blown by the level's wind. Main thread
// only.
#pragma once

#include <cstdint>

#include "game/actors/character.h"

class CEntityClassTypeRegistry;

// Longest animation name.
constexpr int kStuntWalkerAnimNameSize = 32;

enum EStuntWalkerStage {
    eStuntWalker_Waiting = 0,  // before the fall
    eStuntWalker_Limp = 1,     // the soft body runs
    eStuntWalker_GettingUp = 2,
    eStuntWalker_Walking = 3,
};

class CStuntWalker : public CCharacter {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CStuntWalker();
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    // Checks the fields, sets the character up (its soft body with it) and
    // its cloth; false with the first bad field or file.
    bool setup(String& error, CStrList& warnings) override;
    void processAutonomy(float dt) override;
    // The character's step (the pose, or the soft body while limp), then the
    // wind on the cloth and the cloth's step.
    void process(float dt) override;
    bool needsSoftBody() override { return true; }
    int getClothFidelity() override { return clothFidelity; }

    int getStage() const { return stage; }

    // ---- Level fields.
    float fallTime;
    CVector fallImpulse;
    float getUpTime;
    float walkSpeed;
    int32_t clothFidelity;
    char walkAnimationName[kStuntWalkerAnimNameSize];

private:
    int stage;
    float timer;
    int walkAnimation;
};
