// CDeformableModelInstance: the live, per-actor copy of a skinned model.
//
// The model and its skeleton are shared and read-only (counted references);
// the instance owns everything that changes per frame: the pose (one
// SPoseBone per bone), the body-space bone matrices computed lazily from it,
// the matrices of the previous frame, the parts switched on, the material
// palette, the bounding box, up to nine animation channels with their tweens,
// the animation variables and the root motion gathered by advance. Each frame
// an owner calls advance(dt), reads and resets the root motion, calls
// poseToAnimation() and submits the instance to the display list.
//
// Matrices are recomputed only when asked for after a pose change; the
// previous matrices are saved once per frame (gFrameNumber), before the first
// read. Per-bone storage is allocated once per model assignment; advancing,
// posing and drawing allocate nothing from the heaps. Channel and animation
// indices given by callers are checked; a bad one is refused with a warning
// naming it. Main thread only.
#pragma once

#include <cstdint>

#include "engine/anim/anim_limits.h"
#include "engine/anim/blend_channel.h"
#include "engine/anim/deformable_model.h"
#include "engine/anim/deformable_poser.h"
#include "engine/anim/pose.h"
#include "engine/anim/skeletal_animation.h"
#include "engine/math/box3d.h"
#include "engine/math/quat.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"

class CActor;
class CDisplayList;
class CDisplayListNode;
class CEulerAngles;
class CMaterial;
class CMatrix;
class CSkeletalAnimation;
class CSkeleton;
class CStrList;
class String;
struct SAnimationVarDef;
struct SDeformableModelDisplayListData;
struct SDisplayListCallbackInfo;
struct SRenderContext;

constexpr int kInstanceModelNameSize = 80;
// Render packets one display-list node may select.
constexpr int kMaxInstancePackets = 90;
// Bytes per bone of the instance's own arrays (pose, matrices, previous).
constexpr int kInstanceBytesPerBone = 40 + 64 + 64;
// Matrix state: no bone matrix valid, the per-bone bytes tell, all valid.
enum {
    eMatrixState_Invalid = -1,
    eMatrixState_PerBone = 0,
    eMatrixState_Valid = 1,
};
constexpr uint8_t kBoneMatrixInvalid = 0xFF;

class CDeformableModelInstance {
public:
    CDeformableModelInstance();
    virtual ~CDeformableModelInstance();

    // Model ------------------------------------------------------------
    // Names the model and drops the current one; cache loads it.
    void setModelName(const char* name);
    const char* getModelName() const { return modelName; }
    bool cache(String& error, CStrList& warnings, bool unused = false);
    void setModelPtr(CDeformableModel* model);
    CDeformableModel* getModelPtr() const { return model; }
    // Fatal without a skeleton.
    CSkeleton* getSkeletonPtr() const;
    int getBoneCount() const { return boneCount; }
    int getPartCount() const;
    CMaterial** getMaterialPalette() const { return materialPalette; }
    int getMaterialCount() const { return materialCount; }
    int getMemoryUsage() const;
    // Drops every reference held without forgetting the pointers.
    void removeReferences();

    // Parts and materials ----------------------------------------------
    bool getPartStatus(int part) const;
    void setPartStatus(int part, bool on);
    void swapMaterial(const char* oldName, const char* newName);
    void resetMaterialPalette();

    // Display -----------------------------------------------------------
    const CBoundingBox3D& getGoodBoundingBox() const;
    const CBoundingBox3D& getHomePoseBoundingBox() const { return homePoseBoundingBox; }
    CDisplayListNode* addToDisplayList(CDisplayList& list, CActor* actor, const SDeformableModelRenderOptions& options);
    CDisplayListNode* addToDisplayListNoTrivialReject(CDisplayList& list, int flags, CActor* actor,
                                                      const SDeformableModelRenderOptions& options);
    SDeformableModelDisplayListData* setupDisplayListData(CDisplayList& list, CActor* actor,
                                                          const SDeformableModelRenderOptions& options);
    static void displayListCallback(SDisplayListCallbackInfo* info);
    void render(const SRenderContext& context, const SDeformableModelRenderOptions& options);
    int getDisplayListFlags() const;
    void prepareRender(bool) {}
    void setMipDemand(int) {}
    int getLodUsed() const { return lodUsed; }
    // Marks the set's bone matrices invalid (all of them for null).
    void invalidateMatrices(const CBoneSet* set);

    // Channels ----------------------------------------------------------
    int addChannel(float priority, int rootBone, const char* name, EChannelType type);
    int findChannelByName(const char* name) const;
    void clearChannels(bool all);
    int getChannelCount() const { return channelCount; }
    // Channel index of the i-th channel by ascending priority.
    int getChannelOrder(int i) const { return channelOrder[i]; }
    // Null for an index outside the channels in use, with a warning.
    CBlendChannel* getChannel(int channel);
    const CBlendChannel* getChannel(int channel) const;

    // Animations --------------------------------------------------------
    void setAnimation(int animation, float startFrame, float tweenTime, int channel);
    void setAnimation(const CAnimInfo& request);
    void _setAnimation(const CAnimInfo& request);
    void advance(float dt);
    bool isInRange(int range, int channel) const;
    CSkeletalAnimation* getCurrentAnimationPtr(int channel) const;
    const char* getCurrentAnimationName(int channel) const;
    CSkeletalAnimation* getTweenAnimationPtr(int channel) const;

    // Root motion gathered by advance; the owner reads and resets it.
    const CVector& getMovement() const { return movement; }
    const CQuat& getRotation() const { return rotation; }
    void resetMovement();

    CAnimationVarContext& getVarContext() { return varContext; }
    const CAnimationVarContext& getVarContext() const { return varContext; }

    // Poser ---------------------------------------------------------------
    // Null restores the default poser.
    void setPoser(IDeformableModelPoser* poser);
    IDeformableModelPoser* getPoser() const { return poser; }

    // Pose building -------------------------------------------------------
    void poseToAnimation();
    void poseToHome(const CBoneSet* set);
    void generatePrevTweenPose(int channel, EPrevTweenPoseFlag mode);
    void copyPose(SPoseBone* dst, const SPoseBone* src, const CBoneSet* set) const;
    void tweenPoses(SPoseBone* dst, const SPoseBone* src, float t, const CBoneSet* set) const;
    void tweenPoseToFrame(const SGetPoseInfo& info, float t) const;
    void tweenToPose(const SPoseBone* pose, float t, const CBoneSet* set);
    void setPose(const SPoseBone* pose, const CBoneSet* set);
    void computeFrameDifference(SPoseBone* out, int refAnimation, float refFrame, int animation, float frame,
                                const CBoneSet* set, bool refMirrored, bool mirrored,
                                const CAnimationVarContext* vars) const;
    // The model's pose of an animation at a frame (bone origins added),
    // bypassing the poser.
    void getPoseFrameRaw(const SGetPoseInfo& info) const;
    void setExternalPose(SPoseBone* pose) { externalPose = pose; }
    SPoseBone* getExternalPose() const { return externalPose; }
    const SPoseBone* getPosePtr() const { return pose; }

    // Look-at (turns the given pose toward the target in the context).
    void applyHeadLookAt(SPoseBone* pose, const CAnimationVarContext* vars) const;
    void applyEyeLookAt(SPoseBone* pose, const CAnimationVarContext* vars) const;

    // Pose and matrix queries ----------------------------------------------
    void getPose(SPoseBone* out) const;
    const CXForm& getOneMatrix(int bone) const;
    CVector getBoneOrgInBodySpace(int bone) const;
    CVector getBoneOrgInParentBoneSpace(int bone) const;
    CQuat getBoneOrientInParentBoneSpace(int bone) const;
    CQuat calcBoneOrientInBodySpace(int bone) const;
    void getBoneCanonicalToBodyMatrix(int bone, CXForm* out) const;
    CXForm getCanonicalToWorldTransform(int bone, const CVector& position, const CMatrix& orientation);
    void setBoneOrgInBodySpace(int bone, const CVector& point);
    void setBoneScale(int bone, const CVector& scale);
    void setBoneOrientInParentBoneSpace(int bone, const CQuat& q);
    void setBoneOrientInBodySpace(int bone, const CQuat& q);
    void setBoneOrientInCanonicalBodySpace(int bone, const CMatrix& m);
    void getBoneDelta(int bone, CVector* position, CEulerAngles* angles);
    bool getTagToBodyMatrix(const char* tag, CXForm* out, float* weight, int channel) const;
    bool getTagToBodyMatrixForChannel(int channel, const char* tag, CXForm* out, float& weight) const;
    float approxRayTrace(const CVector* start, const CVector* end) const;
    float approxFindDistanceToPoint(const CVector& point, CVector* closest) const;

    // Matrix bookkeeping shared by drawing and queries.
    // Copies the matrices into the previous ones once per frame.
    void savePreviousMatrices() const;
    // Computes every bone matrix unless all are valid.
    void updateAllMatrices() const;
    bool isDirty() const { return dirty; }
    int getMatrixState() const { return matrixState; }
    uint8_t getBoneMatrixState(int bone) const { return boneMatrixState[bone]; }
    const CXForm* getBoneMatrices() const { return boneMatrices; }
    const CXForm* getPreviousMatrices() const { return previousMatrices; }
    const bool* getPartStatusArray() const { return partStatus; }

    // Members, in this order -------------------------------------------------
    const SAnimationVarDef* headLookVars[3];
    const SAnimationVarDef* eyeLookVars[3];
    int32_t headLookChannel;
    int32_t eyeLookChannel;
    // Minimum heading and its frame, maximum heading and its frame, then
    // the same for pitch.
    float eyeLimits[8];
    CBoundingBox3D homePoseBoundingBox;
    SPoseBone* externalPose;
    char modelName[kInstanceModelNameSize];
    CDeformableModel* model;
    int32_t boneCount;
    bool partStatus[kMaxModelParts];
    mutable CBoundingBox3D boundingBox;
    mutable bool dirty;
    int32_t materialCount;
    CMaterial** materialPalette;
    SPoseBone* pose;
    CXForm* boneMatrices;
    mutable uint32_t savedFrame;
    CXForm* previousMatrices;
    mutable int32_t matrixState;
    mutable uint8_t boneMatrixState[MAX_BONES + 1];
    int32_t lodUsed;
    int32_t lodState;
    IDeformableModelPoser* poser;
    CBlendChannel channels[kMaxBlendChannels];
    int8_t channelOrder[kMaxBlendChannels];
    int32_t channelCount;
    CVector movement;
    CQuat rotation;
    CAnimationVarContext varContext;
    CSkeleton* skeleton;

private:
    // Sets up the node's data and adds the node with these flags.
    CDisplayListNode* addNode(CDisplayList& list, int flags, CActor* actor,
                              const SDeformableModelRenderOptions& options);
    void allocMemory();
    void freeMemory();
    // Brings the bounding box up to date.
    void updateBoundingBox() const;
    // The animation output at an index; fatal without a skeleton.
    CSkeletalAnimation* animationAt(int index) const;
    // The animation a channel plays and the one its tween fades from; null
    // for index 0 (none), an index the skeleton lacks, and look and
    // external-pose channels, whose index only switches them on or off.
    CSkeletalAnimation* playingAnimation(const CBlendChannel& c) const;
    CSkeletalAnimation* tweenSourceAnimation(const CBlendChannel& c) const;
    // True for an animation index the skeleton has; else a warning naming it.
    bool checkAnimationIndex(int animation, const char* caller) const;
    bool checkChannelIndex(int channel, const char* caller) const;
    // Root motion of an animation between two frames, weighted.
    void gatherRootMotion(const CSkeletalAnimation* animation, float from, float to, bool mirrored,
                          const CAnimationVarContext& vars, float weight);
    void advanceChannel(int channel, float dt);
    // Moves the tween by seconds of channel time and its source animation by
    // unlimitedSeconds; returns the tween source's weight.
    float advanceTween(CBlendChannel& c, float seconds, float unlimitedSeconds);
    // The snapshot of generatePrevTweenPose; true when one was taken.
    bool takeTweenSnapshot(int channel, EPrevTweenPoseFlag mode);

    CDeformableModelInstance(const CDeformableModelInstance&) = delete;
    CDeformableModelInstance& operator=(const CDeformableModelInstance&) = delete;
};
