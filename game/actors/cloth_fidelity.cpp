// stepClothAtFidelity (see cloth_fidelity.h).
#include "game/actors/cloth_fidelity.h"

#include "engine/anim/cloth_sim.h"

// Steps a cloth in one of three ways chosen by a number, waking it first, and returns false
// without touching it for any other number.
bool stepClothAtFidelity(CClothSim& cloth, int fidelity, float dt, CDeformableModelInstance* instance,
                         CVector* localMove, const CVector* position, const CMatrix* rotation)
{
    switch (fidelity) {
    case eClothFidelity_Single:
        cloth.pump();
        cloth.process(dt, instance, localMove, position, rotation, kClothGroundModelSpace);
        return true;
    case eClothFidelity_Halves:
        cloth.pump();
        // Two half steps add up to the frame time: a dt of 0.032 gives two steps of 0.016, each
        // handed the same pose.
        cloth.process(dt * 0.5f, instance, localMove, position, rotation, kClothGroundModelSpace);
        cloth.process(dt * 0.5f, instance, localMove, position, rotation, kClothGroundModelSpace);
        return true;
    case eClothFidelity_SubSteps:
        cloth.pump();
        cloth.process(dt, kClothFidelitySubSteps, instance, localMove, position, rotation, kClothGroundModelSpace);
        return true;
    default:
        return false;
    }
}
