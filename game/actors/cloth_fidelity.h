// The cloth step shared by the game's skinned actors (characters and
// cinematic skeleton models): a cloth stepped at a fidelity the owner
// chooses.
#pragma once

class CClothSim;
class CDeformableModelInstance;
class CMatrix;
class CVector;

// Cloth fidelities: none, one step a frame, two steps of half the frame
// time, one step in two sub-steps that interpolate the animated pose.
enum EClothFidelity {
    eClothFidelity_None = 0,
    eClothFidelity_Single = 1,
    eClothFidelity_Halves = 2,
    eClothFidelity_SubSteps = 3,
};

// Sub-steps of the highest fidelity.
constexpr int kClothFidelitySubSteps = 2;
// The cloth's ground height is in model space.
constexpr int kClothGroundModelSpace = 1;

// Wakes the cloth (pump) and steps it by dt at a fidelity of 1 to 3, the
// owner's movement of the frame given in model space. False (nothing done)
// for any other fidelity, 0 included: the caller decides what an unknown
// value means.
bool stepClothAtFidelity(CClothSim& cloth, int fidelity, float dt, CDeformableModelInstance* instance,
                         CVector* localMove, const CVector* position, const CMatrix* rotation);
