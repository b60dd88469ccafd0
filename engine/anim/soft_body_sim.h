// CSoftBodySim: the simulation that turns chosen bones of a skinned model
// into jointed rigid bodies; CSoftBodyBone is one simulated bone.
//
// The ".sbs" text file names the bones and gives each its body (shape,
// size, mass), its joint to the parent bone and the joint limits; from
// version 12 on it also lists extra fixed joints between named bones. A file
// of more bones or extra joints than the tables hold is refused on load.
#pragma once

#include "engine/math/vector.h"

class CActor;
class CDeformableModelInstance;
class CInStream;
class CMatrix;
class String;
struct dxBody;
struct dxGeom;
struct dxJoint;
struct dxSpace;
struct dxWorld;

const int kSoftBodyMaxBones = 32;
const int kSoftBodyMaxJoints = 10;
const int kSoftBodyNameSize = 24;
const int kSoftBodyNewestVersion = 13;

enum ESoftBodyJoint { eSBJoint_Ball = 0, eSBJoint_Hinge = 1, eSBJoint_Universal = 2, eSBJoint_Fixed = 3, eSBJoint_Slider = 4 };
enum ESoftBodyShape { eSBShape_Box = 0, eSBShape_Sphere = 1, eSBShape_Capsule = 2, eSBShape_Cylinder = 3 };

class CSoftBodyBone {
public:
    CSoftBodyBone() { reset(); }
    ~CSoftBodyBone() { destroyPhysics(); }

    // Every field back to its default.
    void reset();
    // Reads the bone record of `version` (the name is read by the caller);
    // false when a line is missing or holds too few values.
    bool load(CInStream& in, int version);
    // Destroys the physics objects (body, geom, joints).
    void destroyPhysics();
    // Creates the body (once), the geom of the shape (or updates its
    // sizes), the joint of the joint type and the angular motor.
    void createBodyAndJoints(dxWorld* world, dxSpace* space);
    // The body's model-space pose from the instance's animated bone, and
    // its world pose from the owner's position and orientation.
    void pose(CDeformableModelInstance* instance, const CVector& pos, const CMatrix& orient);
    // Puts the body at the world pose.
    void placeBody();
    // Writes the body back into the instance's bone (pinned bones follow
    // the animation instead).
    void process(float dt, CDeformableModelInstance* instance, const CVector* pos, const CMatrix* orient);

    CVector modelPos;
    float modelRot[3][3];
    CVector worldPos;
    float worldRot[3][3];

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
    dxBody* body = nullptr;
    dxGeom* geom = nullptr;
    dxJoint* joint = nullptr;
    dxJoint* motor = nullptr;
    float separationTimer;
    unsigned savedCollideBits;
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

    // Builds the physics objects for the instance's skeleton (null world or
    // space: the physics manager's main ones); false with "Bone '%s' not
    // found in skeleton." when a bone name is unknown.
    bool setup(CDeformableModelInstance* instance, String& error, dxWorld* world, dxSpace* space);
    // Starts (or, within 2 ft of where it runs, carries on) the simulation
    // from the instance's pose, with an optional impulse (owner space) at an
    // optional point.
    void startSBS(CActor* actor, CDeformableModelInstance* instance, const CVector* pos, const CMatrix* orient,
                  CVector* impulse, CVector* point, int keepPose);
    void stopSBS();
    // One frame of the bone simulation: the bodies into the pose.
    void processBonesim(float dt, CDeformableModelInstance* instance, CVector* unused, const CVector* pos,
                        const CMatrix* orient);
    // One frame of the rag doll: life time, tween back, bodies into the pose.
    void process(float dt, CDeformableModelInstance* instance, CVector* unused, const CVector* pos,
                 const CMatrix* orient, int poseMatch, int keepAnimation);
    void tweenToAnimation(int animation, float startFrame, float duration);
    bool isTweeningActive() const { return tweenActive != 0; }
    bool isSBSAtRest() const { return restTest(false); }
    // Also at rest when the bodies are only candidates for sleeping.
    bool isSBSNearRest() const { return restTest(true); }
    // Total mass (physics units) of every bone, or of those simulating.
    float getMass(bool all) const;
    // How far the owner should move to follow the first bone (its body
    // lowered by half its size x); the bones' model positions move back by
    // it. Zero while tweening or when a bone has no joint.
    CVector getDelta();
    // Bit 2 of every geom's collide bits on or off.
    void setSelfCollide(bool on);
    // The collide bits become (bits & andBits) | orBits on every geom.
    void maskCollideBits(int andBits, int orBits);
    void setCollideWithHero(bool on) { collideWithHero = on; }
    void setActor(CActor* actor);
    // The body nearest to a world point (the first bone's when none is
    // nearer than 1e30).
    dxBody* getClosestBodyToPoint(const CVector& point) const;
    unsigned getCollideBits() const { return collideBits; }

    // 0 fresh, 1 running, 2 running and keeping velocities.
    int getStartState() const { return startState; }
    float getLifeTime() const { return lifeTime; }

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
    dxJoint* extraJoints[kSoftBodyMaxJoints] = {};

    // Joints of every bone to its parent, then the extra joints.
    void attachJoints(CDeformableModelInstance* instance, const CVector& pos, const CMatrix& orient, bool keepVelocities);
    void disableAll(bool geomsToo);
    bool restTest(bool nearOk) const;
    void destroyExtraJoints();
    void endSimulation();

    dxWorld* world = nullptr;
    int startState = 0;
    unsigned collideBits = 0x2010D7;
    int tweenActive = 0;
    int tweenAnimation = 0;
    float tweenStartFrame = 0;
    float tweenElapsed = 0;
    float tweenDuration = 0;
    float lifeTime = 0;
    float blendWeight = 1;
    bool collideWithHero = false;
    bool started = false;
    bool selfCollide = true;
    CVector lastPos = CVector(0, 0, 0);
    float lastOrient[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
};
