// CSoftBodySim: the simulation that turns chosen bones of a skinned model
// into jointed rigid bodies; CSoftBodyBone is one simulated bone.
//
// The ".sbs" text file names the bones and gives each its body (shape,
// size, mass), its joint to the parent bone and the joint limits; from
// version 12 on it also lists extra fixed joints between named bones. A file
// of more bones or extra joints than the tables hold is refused on load.
#pragma once

#include "engine/math/vector.h"

class CInStream;
class String;

const int kSoftBodyMaxBones = 32;
const int kSoftBodyMaxJoints = 10;
const int kSoftBodyNameSize = 24;
const int kSoftBodyNewestVersion = 13;

enum ESoftBodyJoint { eSBJoint_Ball = 0, eSBJoint_Hinge = 1, eSBJoint_Universal = 2, eSBJoint_Fixed = 3, eSBJoint_Slider = 4 };
enum ESoftBodyShape { eSBShape_Box = 0, eSBShape_Sphere = 1, eSBShape_Capsule = 2, eSBShape_Cylinder = 3 };

class CSoftBodyBone {
public:
    CSoftBodyBone() { reset(); }

    // Every field back to its default.
    void reset();
    // Reads the bone record of `version` (the name is read by the caller);
    // false when a line is missing or holds too few values.
    bool load(CInStream& in, int version);

    CVector tip;
    float tipLength;
    char name[kSoftBodyNameSize];
    int boneIndex;
    int parentBoneIndex;
    float limitLow[3];
    float limitHigh[3];
    CSoftBodyBone* parent;
    CVector offset;
    float size[3];
    float mass; // pounds
    int jointType;
    int hingeAxis;
    int shape;
    int pinned;
    int motorLocked;
    float fixedParams[2];
};

struct SSoftBodyExtraJoint {
    int bone[2];
    char name[2][kSoftBodyNameSize];
};

class CSoftBodySim {
public:
    CSoftBodySim() { reset(); }
    ~CSoftBodySim() { reset(); }

    // Parses an ".sbs" file; false (with `error` set) on a truncated or
    // malformed file, an unknown version, or too many bones or joints.
    bool load(CInStream& in, String& error);
    // Frees every bone and restores the defaults.
    void reset();

    // True while the simulation runs (the bodies drive the pose).
    bool isSBSActive() const { return active; }

    int getVersion() const { return version; }
    int getBoneCount() const { return boneCount; }
    CSoftBodyBone* getBone(int i) const { return i >= 0 && i < boneCount ? bones[i] : nullptr; }
    int getExtraJointCount() const { return jointCount; }
    const SSoftBodyExtraJoint* getExtraJoint(int i) const { return i >= 0 && i < jointCount ? &joints[i] : nullptr; }

    bool active = false;

private:
    // The lines of the file; on false `load` resets what was read.
    bool parse(CInStream& in, String& error);

    int version = 0;
    int boneCount = 0;
    CSoftBodyBone* bones[kSoftBodyMaxBones] = {};
    int jointCount = 0;
    SSoftBodyExtraJoint joints[kSoftBodyMaxJoints] = {};
};
