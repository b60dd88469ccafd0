// The chain elements of the cloth simulation (SBoneSim, one simulated bone
// whose tip is a point in the model's space), the collide bones their tips
// are pushed out of (capsule-like volumes that follow other bones) and the
// links that keep two tips together.
//
// Positions are in the model (body) space of the instance; lengths in feet,
// times in seconds, angles in radians.
#pragma once

#include <cstdint>

#include "engine/math/euler_angles.h"
#include "engine/math/quat.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"

class CDeformableModelInstance;
class CInStream;
class CMatrix;

constexpr int kBoneSimNameSize = 32;
constexpr int kBoneSimMaxLinks = 8;
// Pitch and heading limits that never bind.
constexpr float kBoneSimNoLimit = 9999.9f;

struct SCollideBone {
    char name[kBoneSimNameSize];
    float radiusX, radiusY;
    float radiusZ;  // (radiusX + radiusY) * 0.5, computed at set-up
    CVector offset;
    CEulerAngles angles;
    float lengthOverride;  // replaces the measured length when above 0
    int32_t bone;
    float length;
    CXForm boneToVolume;
    // Refreshed every step from the bone's body matrix.
    float modelToVolume[3][3];
    CVector volumeOrigin;

    SCollideBone();
    // Measures the volume on the instance's current pose; fatal when the
    // bone is unknown or has no orienting child.
    void setup(CDeformableModelInstance* instance);
    // The volume's frame from the bone's current body matrix.
    void refresh(CDeformableModelInstance* instance);
    // Pushes `point` out of the volume inflated by `radius`; true when it
    // moved.
    bool pushOut(CVector& point, float radius) const;
};

struct SBoneLink {
    int32_t first, second;  // element indices
    float length;           // read, then measured at set-up
    char firstName[kBoneSimNameSize];
    char secondName[kBoneSimNameSize];
};

struct SBoneSim {
    CVector tip;
    CVector velocity;
    CVector boneOrigin;
    float stiffness;
    float damping;
    float gravity;
    float inertia;
    int32_t collide;
    float tipRadius;
    float groundFriction;
    float unusedFloat;
    int32_t limits;
    int32_t segmentCollision;
    float segmentRadius;
    int32_t verlet;
    CVector tipOffset;
    float restLength;
    char name[kBoneSimNameSize];
    int32_t bone;
    int32_t parentBone;
    int32_t unusedInt;
    float pitchMin, pitchMax;
    float headingMin, headingMax;
    int32_t linkCount;
    SBoneSim* links[kBoneSimMaxLinks];
    float linkLengths[kBoneSimMaxLinks];
    CQuat rootOrientation;

    SBoneSim() { reset(); }
    // Every field back to its default.
    void reset();
    // Reads the element's name line and values line of a file of `version`;
    // false at the end of the data. Values missing from the line keep their
    // defaults.
    bool load(CInStream& in, int version);
    // Places the element on `bone` of the instance in its home pose; fatal
    // for a bone outside the skeleton.
    void setup(CDeformableModelInstance* instance, int bone);
    // One spring step (or the Verlet step when `verlet` is set).
    void process(float dt, CDeformableModelInstance* instance, const CVector* moveDelta, int collideCount,
                 const SCollideBone* collideBones, const CVector* origin, const CMatrix* orientation,
                 int groundMode);
    void processVerlet(float dt, CDeformableModelInstance* instance, const CVector* moveDelta, int collideCount,
                       const SCollideBone* collideBones, const CVector* origin, const CMatrix* orientation,
                       int groundMode);

private:
    // Steps 1-7 of both steps: damping, the bone origin and the force; `m`
    // receives the bone's body matrix, `parentInverse` the inverse of its
    // parent's (identity for a root).
    CVector beginStep(float invdt, CDeformableModelInstance* instance, const CVector* moveDelta,
                      const CMatrix* orientation, CXForm* m, CXForm* parentInverse);
    // Links, then the bone length.
    void constrainLengths(float invdt);
    // Pushes the tip out of every collide bone.
    void collideTip(float invdt, int collideCount, const SCollideBone* collideBones);
    void applyLimits(CDeformableModelInstance* instance, const CXForm& m, float invdt);
    void applyGround(float invdt, const CVector* origin, const CMatrix* orientation, int groundMode);
    void writeBone(CDeformableModelInstance* instance, const CXForm& parentInverse) const;
};

// The ground height of the cloth being stepped (copied from the cloth at the
// start of each step).
extern float gBoneSimWorldGroundHeight;
