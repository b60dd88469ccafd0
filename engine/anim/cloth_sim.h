// CClothSim gives chosen bones of a skinned model secondary motion. It is
// read from the model's ".jug" text file, set up on one model instance and
// stepped once per frame by its owner: every chain element's tip is pulled
// towards its animated place, by gravity, by the model's own movement and by
// outside forces, then kept by its links, its bone length, the collide
// bones, its pitch and heading limits and the ground; the bone is then
// turned to point at its tip.
//
// A cloth is awake while its pump is above 0. When every element moves
// slower than 0.1 the pump runs down by the step time; at 0 the cloth sleeps
// (the instance keeps its animated pose) until a move, a force or pump()
// wakes it. Steps are clamped to [1/60, 1/30] s and allocate nothing.
#pragma once

#include <cstdint>

#include "engine/anim/anim_limits.h"
#include "engine/anim/bone_sim.h"

class CDeformableModelInstance;
class CInStream;
class CMatrix;
class String;
struct SPoseBone;

// The newest ".jug" version the reader knows.
constexpr int kClothSimNewestVersion = 17;
constexpr float kClothSimMinStep = 1.0f / 60.0f;
constexpr float kClothSimMaxStep = 1.0f / 30.0f;
// An element slower than this counts as resting.
constexpr float kClothSimRestSpeed = 0.1f;

class CClothSim {
public:
    CClothSim();
    ~CClothSim();

    // Frees every array; counts 0, link length scale and pump 1.0. The
    // ground height keeps its value.
    void reset();

    // The file `name` through CSkeletalSimFileCache, then load(stream);
    // false with the cache's or the reader's message.
    bool load(const char* name, String& error);
    // Resets, then parses a ".jug" file. False (with the fault named in
    // `error`) for a file whose counts exceed the bytes left; the cloth is
    // then empty.
    bool load(CInStream& in, String& error);
    // Prepares the loaded cloth on the instance (bones by name, collide
    // volumes, links, the saved pose). Its failures are fatal; true.
    bool setup(CDeformableModelInstance* instance, String& error);

    void setWorldGroundHeight(float height) { groundHeight = height; }

    // One step. moveDelta (may be null): how far the model moved this frame,
    // in model space; the world place of a model point p is orientation * p
    // + origin (orientation may be null). groundMode 0: no ground; 2: the
    // ground height is a world height; other values: a model-space height.
    void process(float dt, CDeformableModelInstance* instance, CVector* moveDelta, const CVector* origin,
                 const CMatrix* orientation, int groundMode);
    // The same in `steps` sub-steps, the animated pose interpolated from the
    // previous frame's result to this frame's.
    void process(float dt, int steps, CDeformableModelInstance* instance, CVector* moveDelta, const CVector* origin,
                 const CMatrix* orientation, int groundMode);

    // Pushes the element whose tip is nearest to `location`.
    void applyForceToLocation(const CVector& location, const CVector& force);
    // Pushes every element, each component varied by up to 10% when
    // `randomize` (drawn from the shared generator, x, y, z per element).
    void applyForceToSystem(const CVector& force, bool randomize);
    void pump() { pumpTime = 1.0f; }

    bool isAsleep() const { return !(pumpTime > 0.0f); }
    float getPump() const { return pumpTime; }
    int getVersion() const { return version; }
    float getGroundHeight() const { return groundHeight; }
    float getLinkLengthScale() const { return linkLengthScale; }
    int getElementCount() const { return elementCount; }
    SBoneSim* getElement(int i) const { return i >= 0 && i < elementCount ? &elements[i] : nullptr; }
    int getCollideBoneCount() const { return collideBoneCount; }
    const SCollideBone* getCollideBone(int i) const
    {
        return i >= 0 && i < collideBoneCount ? &collideBones[i] : nullptr;
    }
    int getLinkCount() const { return linkCount; }
    const SBoneLink* getLink(int i) const { return i >= 0 && i < linkCount ? &links[i] : nullptr; }
    int32_t getUnusedInt() const { return unusedInt; }

    // The version of the ".jug" file parsed last.
    static int currentVersion;

private:
    void setupBoneLinks(CDeformableModelInstance* instance);

    int32_t collideBoneCount;
    SCollideBone* collideBones;
    int32_t linkCount;
    SBoneLink* links;
    int32_t elementCount;
    SBoneSim* elements;
    int32_t unusedInt;
    int32_t boneCount;
    SPoseBone* savedPose;
    float groundHeight;
    float linkLengthScale;
    float pumpTime;
    // The version this cloth was read from (set-up reads the cloth's own).
    int32_t version;

    CClothSim(const CClothSim&) = delete;
    CClothSim& operator=(const CClothSim&) = delete;
};
