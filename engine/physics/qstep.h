// The iterative constraint solver: one instance advances the awake bodies of
// a world by one step.
//
// It integrates forces into unconstrained velocities, builds one Jacobian row
// per constrained degree of freedom (every joint, contact joints included,
// fills its rows through its type), runs a fixed number of projected
// Gauss-Seidel sweeps on the velocity level starting from the previous
// step's impulses, and integrates positions and orientations with the
// bodies' velocity limits and time factors. Every array lives in one 128-byte aligned block taken by setup and
// released by freeMemory; an instance lives for one step. All joint rows
// precede all contact rows; a contact joint always takes exactly 3 rows.
// Main thread only.
#pragma once

#include "engine/physics/joint.h"

#include <cstdint>

// Row record: 32 floats in eight groups of four. Each group holds a vector
// in its first three floats and a scalar in its fourth.
enum ESolverRowSlot {
    eRow_J1Linear = 0,       // fourth: first body's index (int)
    eRow_J1Angular = 4,      // fourth: second body's index, -1 for none (int)
    eRow_J2Linear = 8,       // fourth: batch length (int)
    eRow_J2Angular = 12,     // fourth: friction index, -1 for none (int)
    eRow_M1Linear = 16,      // fourth: upper bound
    eRow_M1Angular = 20,     // fourth: lower bound
    eRow_M2Linear = 24,      // fourth: right-hand side
    eRow_M2Angular = 28,     // fourth: scaled CFM
    eRow_FloatCount = 32
};

struct SSolverRow {
    float f[eRow_FloatCount];
};

struct SJointRowCount {
    int32_t rowCount;
    int32_t unboundedCount;
    int32_t type;
    int32_t size;
};

// Default number of Gauss-Seidel sweeps and the raised counts.
const int kSolverDefaultIterations = 10;
const int kSolverJointIterations = 20;
const int kSolverBoostIterations = 100;
// Stacks taller than this raise the sweep count to twice their height.
const int kSolverStackThreshold = 10;
// Velocity components below these are snapped to zero after the solve.
const float kLinearVelSnap = 0.01f;
const float kAngularVelSnap = 0.001f;

struct SSolverInstance {
    int32_t bodyCount;
    int32_t jointCount;        // after setup: joints with rows plus contact joints
    int32_t contactJointCount;
    dxBody** bodies;
    dxJoint** joints;
    int32_t rowCount;
    SJointRowCount* rowCounts;
    int32_t* firstRows;
    SSolverRow* rows;
    float* impulses;
    float* constraintVel;      // 8 per body: linear (3 + spare), angular (3 + spare)
    float* worldInvInertia;    // 12 per body
    float* unconstrainedVel;   // 8 per body
    float* cfm;
    float* invMasses;
    float erp;
    float worldCFM;
    float dt;
    float invDt;
    float gravity[3];
    int32_t* doneFlag;
    dxWorld* world;
    int32_t iterations;
    void* memory;
    void* memoryEnd;
    int32_t memorySize;

    // Size in bytes of the block for the given counts.
    static int blockSize(int nb, int nj, int nc);

    void setup(dxWorld* w, dxBody** bodies, int nb, dxJoint** joints, int nj, dxJoint** contacts, int nc, float dt);
    void runSolver();
    void freeMemory();

    void computeUnconstrainedVelocities();
    void computeJacobianArray(int first, int last);
    void computeConstrainedVelocities(int first, int last);
    void velocityUpdate();
    void stepBodies();

private:
    int firstContactRow() const;
    void foldMotorForces();
    int stackDepth() const;
};

// Integrates one body's position and orientation over h.
void dxStepBody(dxBody* b, float h);
