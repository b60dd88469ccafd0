// Contact records shared by the colliders, the contact processing and the
// contact joints.
//
// ContactGeom is what every collider writes (position, normal from the
// second geom towards the first, depth, and three context words of a level
// triangle). Contact wraps it with the contact's position in both geoms'
// frames, the first friction direction and the surface parameters that the
// contact joint turns into its rows. Plain values, copied freely.
#pragma once

#include <cstdint>

struct ContactGeom {
    float pos[4];
    float normal[4];
    float depth;
    int32_t surface;      // ground type of the level triangle
    int32_t entityIndex;
    int32_t subIndex;
};

enum ESurfaceMode {
    eSurface_SeparateMu2 = 0x0001,
    eSurface_FrictionDir1 = 0x0002,
    eSurface_Bounce = 0x0004,
    eSurface_SoftERP = 0x0008,
    eSurface_SoftCFM = 0x0010,
    eSurface_Motion1 = 0x0020,
    eSurface_Motion2 = 0x0040,
    eSurface_Slip1 = 0x0080,
    eSurface_Slip2 = 0x0100,
    eSurface_FrictionIndex1 = 0x1000,
    eSurface_FrictionIndex2 = 0x2000,
};

struct SContactSurface {
    int32_t mode;
    float mu;
    float mu2;
    float bounce;
    float bounceVelocity;
    float softERP;
    float softCFM;
    float motion1;
    float motion2;
    float slip1;
    float slip2;
};

struct Contact {
    float local1[4];
    float local2[4];
    float frictionDir1[4];
    ContactGeom geom;
    SContactSurface surface;
};

// Contacts closer than this keep their penetration: no position correction.
const float kContactDepthTolerance = 0.04f;
// The solver never separates a contact faster than this (units per second).
const float kContactMaxCorrectingVel = 30.0f;
