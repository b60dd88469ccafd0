// CGameDefModelInstance: the game's model instance, advanced every frame by
// its owner's process. Main thread only.
#pragma once

#include "engine/anim/deformable_model_instance.h"

class CGameDefModelInstance : public CDeformableModelInstance {
public:
    CGameDefModelInstance() {}
    ~CGameDefModelInstance() override {}
    // Advances the channels by the frame time.
    void process(float dt) { advance(dt); }
};
