// CSoftBodySim: the simulation that turns chosen bones of a skinned model
// into jointed rigid bodies; CSoftBodyBone is one simulated bone.
//
// The ".sbs" text file names the bones and gives each its body (shape,
// size, mass), its joint to the parent bone and the joint limits; from
// version 12 on it also lists extra fixed joints between named bones. A file
// of more bones or extra joints than the tables hold is refused on load.
#pragma once

#include "engine/core/timefactor.h"
#include "engine/math/vector.h"

class CActor;
class CCollisionInfo;
class CDeformableModelInstance;
class CInStream;
class CMatrix;
class String;
struct dxBody;
struct dxGeom;
struct dxJoint;
struct dxJointContactGroup;
struct dxSpace;
struct dxWorld;

// What a soft body's geoms call when they touch something.
typedef void (*SoftBodyContactFn)(void* context, const dxJointContactGroup* contacts);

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
    // The model-space pose into the instance's bone.
    void writeBone(CDeformableModelInstance* instance) const;
    // Writes the body back into the instance's bone (pinned bones follow
    // the animation instead, and drag their joint's world anchor along).
    void process(float dt, CDeformableModelInstance* instance, const CVector* pos, const CMatrix* orient);
    // True for the step in which the body began touching something.
    bool hasNewContact() const { return newContact != 0; }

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
    // Where the body was before a pose match placed it on the animation.
    CVector savedPos;
    float savedRot[12];
    int prevContactCount;
    unsigned char newContact;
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
    // Reads the model's ".sbs" file (the model name with a leading
    // "skeletal" directory dropped and its extension replaced) through the
    // skeletal sim file cache; false with the cache's or the parser's error.
    bool load(const char* modelName, String& error);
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
    // poseMatch makes the ball joints' motors hold the animation's angles;
    // keepAnimation leaves the instance's pose as the caller built it.
    void process(float dt, CDeformableModelInstance* instance, CVector* unused, const CVector* pos,
                 const CMatrix* orient, int poseMatch, int keepAnimation);
    // Blends from the bodies into the animation over `duration`; returns
    // the heading the owner should take (getLyingHeading).
    float tweenToAnimation(int animation, float startFrame, float duration);
    // The world heading (radians, atan2(x, z)) along which the first body's
    // up axis lies, flattened onto the ground: where the head points when
    // the body lies down. 0 without bodies.
    float getLyingHeading() const;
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
    // Tests a collision query against a box around bone `boneSlot` in the
    // bone's frame; a hit restarts the time factor's ramp and carries the
    // skeleton bone index as the hit part.
    bool collideWithPart(CCollisionInfo& info, int boneSlot);
    // Every body and geom gets the context; every geom the callback.
    void setNotifyContactCallback(SoftBodyContactFn callback, void* context);
    // The body nearest to a world point (the first bone's when none is
    // nearer than 1e30).
    dxBody* getClosestBodyToPoint(const CVector& point) const;
    unsigned getCollideBits() const { return collideBits; }

    // 0 fresh, 1 running, 2 running and keeping velocities.
    int getStartState() const { return startState; }
    float getLifeTime() const { return lifeTime; }

    // True while the simulation runs (the bodies drive the pose).
    bool isSBSActive() const { return active; }
    float getBlendWeight() const { return blendWeight; }
    // The skeleton's "Bip01 Spine" (-1 without one), found at set-up.
    int getReferenceBone() const { return referenceBone; }
    CLocalTimeFactor& getLocalTimeFactor() { return localTime; }
    // The two anchor joints, made at set-up and attached to nothing; an
    // owner that attaches one to a body sets the anchor mode and point, and
    // every step then moves that joint's world anchor to the point.
    dxJoint* getBallAnchorJoint() const { return ballAnchor; }
    dxJoint* getHingeAnchorJoint() const { return hingeAnchor; }
    enum EAnchorMode { eAnchor_None = 0, eAnchor_Hinge = 1, eAnchor_Ball = 2 };
    int anchorMode = eAnchor_None;
    CVector anchorPoint = CVector(0, 0, 0);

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
    void destroyAnchors();
    void endSimulation();
    // Reset to this object's ramp (type 2) starting now.
    void restartTimeFactor();
    void moveAnchor();
    void detachAnchors();
    // Every bone steps with the local time factor.
    void stepBones(float dt, CDeformableModelInstance* instance, const CVector* pos, const CMatrix* orient);
    void matchPose(CDeformableModelInstance* instance, const CVector& pos, const CMatrix& orient);
    // Pins the first bone to the skeleton root when it is not the root.
    void followRoot(CDeformableModelInstance* instance, const CVector& pos, const CMatrix& orient, int keepAnimation);
    void runDownBlend(float dt, CDeformableModelInstance* instance);
    void storeOwner(const CVector& pos, const CMatrix& orient);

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
    bool selfCollide = true;
    int referenceBone = -1;
    CLocalTimeFactor localTime;
    dxJoint* ballAnchor = nullptr;
    dxJoint* hingeAnchor = nullptr;
    CVector lastPos = CVector(0, 0, 0);
    float lastOrient[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
};
