// CDeformableModelInstance: construction, model assignment, memory, parts
// and materials.
#include "engine/anim/deformable_model_instance.h"

#include <cstring>

#include "engine/anim/skeletal_cache.h"
#include "engine/anim/skeleton.h"
#include "engine/core/heap.h"
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/platform/gtfo.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"

// Ties one drawable object to a shared model: assigning a model takes references to it and its
// skeleton, sizes the pose and matrix arrays by the skeleton's bone count, poses the bones at home
// and copies the model's materials into a palette of its own. Later changes only mark state as out
// of date, through the dirty flag and the matrix state. The next bounding box request then brings
// it up to date: it saves the last matrices, rebuilds them from the pose and measures the box from
// the parts that are on.
CDeformableModelInstance::CDeformableModelInstance()
    : headLookVars{nullptr, nullptr, nullptr},
      eyeLookVars{nullptr, nullptr, nullptr},
      headLookChannel(-1),
      eyeLookChannel(-1),
      eyeLimits{0, 0, 0, 0, 0, 0, 0, 0},
      externalPose(nullptr),
      model(nullptr),
      boneCount(0),
      dirty(true),
      materialCount(0),
      materialPalette(nullptr),
      pose(nullptr),
      boneMatrices(nullptr),
      savedFrame(0),
      previousMatrices(nullptr),
      matrixState(eMatrixState_Invalid),
      lodUsed(0),
      lodState(-1),
      poser(&theDefaultDeformableModelPoser),
      channelCount(0),
      movement(0.0f, 0.0f, 0.0f),
      rotation(1.0f, 0.0f, 0.0f, 0.0f),
      skeleton(nullptr)
{
    homePoseBoundingBox.empty();
    boundingBox.empty();
    modelName[0] = '\0';
    for (bool& on : partStatus) on = true;
    std::memset(boneMatrixState, kBoneMatrixInvalid, sizeof(boneMatrixState));
    for (int i = 0; i < kMaxBlendChannels; ++i) channelOrder[i] = int8_t(i);
}

CDeformableModelInstance::~CDeformableModelInstance()
{
    freeMemory();
    if (model) model->removeRef();
    if (skeleton) skeleton->removeRef();
    model = nullptr;
    skeleton = nullptr;
}

void CDeformableModelInstance::freeMemory()
{
    if (pose) ourFree2(pose);
    if (boneMatrices) ourFree2(boneMatrices);
    if (previousMatrices) ourFree2(previousMatrices);
    pose = nullptr;
    boneMatrices = nullptr;
    previousMatrices = nullptr;
    // Each filled slot owns a cache reference, so the references go back before the array does.
    // The loop relies on materialCount still being the count the array was made with.
    if (materialPalette) {
        for (int i = 0; i < materialCount; ++i)
            if (materialPalette[i]) CMaterialCache::removeReference(materialPalette[i]);
        delete[] materialPalette;
    }
    materialPalette = nullptr;
    materialCount = 0;
}

CSkeleton* CDeformableModelInstance::getSkeletonPtr() const
{
    if (!skeleton) GTFO("CDeformableModelInstance::getSkeletonPtr - Invalid skeleton pointer");
    return skeleton;
}

// Drops the current model and skeleton and switches all parts back on, but loads nothing; cache()
// does that from the stored name. The bone arrays and the material palette stay allocated until
// the next allocMemory or freeMemory.
void CDeformableModelInstance::setModelName(const char* name)
{
    std::strncpy(modelName, name ? name : "", kInstanceModelNameSize - 1);
    // strncpy writes no terminator when the name fills the space, so a longer name is cut here.
    modelName[kInstanceModelNameSize - 1] = '\0';
    if (model) model->removeRef();
    if (skeleton) skeleton->removeRef();
    model = nullptr;
    skeleton = nullptr;
    for (bool& on : partStatus) on = true;
    matrixState = eMatrixState_Invalid;
    dirty = true;
}

// Returns false if the model or one of its materials fails. In the second case the model stays
// assigned, and materials after the failing one are not cached.
bool CDeformableModelInstance::cache(String& error, CStrList& warnings, bool)
{
    CDeformableModel* loaded = CDeformableModelCache::load(modelName, true, error, warnings);
    if (!loaded) return false;
    setModelPtr(loaded);
    // setModelPtr has taken its own reference, so the one from the load is given back. Doing this
    // earlier could release the model before the instance holds it.
    CDeformableModelCache::removeReference(loaded, true);
    for (int i = 0; i < materialCount; ++i) {
        CMaterial* material = materialPalette[i];
        if (material && !material->cache(error, warnings)) return false;
    }
    return true;
}

// Sizes everything from boneCount and model, so both must be set first. Earlier arrays are freed,
// and the pose and matrices start as zeros, not as a usable pose.
void CDeformableModelInstance::allocMemory()
{
    freeMemory();
    if (boneCount > MAX_BONES)
        GTFO("CDeformableModelInstance boneCount of %d exceeds MAX_BONES limit of %d", boneCount, MAX_BONES);
    if (boneCount > 0) {
        pose = static_cast<SPoseBone*>(ourMalloc2(int(sizeof(SPoseBone)) * boneCount));
        boneMatrices = static_cast<CXForm*>(ourMalloc2(int(sizeof(CXForm)) * boneCount));
        previousMatrices = static_cast<CXForm*>(ourMalloc2(int(sizeof(CXForm)) * boneCount));
        if (!pose || !boneMatrices || !previousMatrices) GTFO("Out of memory");
        std::memset(static_cast<void*>(pose), 0, sizeof(SPoseBone) * size_t(boneCount));
        std::memset(static_cast<void*>(boneMatrices), 0, sizeof(CXForm) * size_t(boneCount));
        std::memset(static_cast<void*>(previousMatrices), 0, sizeof(CXForm) * size_t(boneCount));
    }
    const int count = model ? model->getMaterialCount() : 0;
    if (count > 0) {
        materialPalette = new CMaterial*[count];
        if (!materialPalette) GTFO("Can't allocate material palette");
        // resetMaterialPalette releases every non-null slot before filling it, so the slots must
        // not start with garbage.
        for (int i = 0; i < count; ++i) materialPalette[i] = nullptr;
    }
    materialCount = count;
}

void CDeformableModelInstance::setModelPtr(CDeformableModel* newModel)
{
    // Adding the new reference before removing the old keeps the model alive when the same one is
    // assigned again. The skeleton below is handled the same way.
    if (newModel) newModel->addRef();
    if (model) model->removeRef();
    model = newModel;
    if (!model) {
        if (skeleton) skeleton->removeRef();
        skeleton = nullptr;
        freeMemory();
        return;
    }
    CSkeleton* newSkeleton = model->getSkeletonPtr();
    if (newSkeleton) newSkeleton->addRef();
    if (skeleton) skeleton->removeRef();
    skeleton = newSkeleton;
    // Called only for its check: a model without a skeleton is reported here, before the pointer
    // is used for the bone count.
    getSkeletonPtr();

    varContext.parent = nullptr;
    varContext.count = 0;
    channelCount = 0;
    for (CBlendChannel& c : channels) c.reset();
    addChannel(0.0f, -1, "Full Model", eChannelType_Replace);

    boneCount = skeleton->getBoneCount();
    allocMemory();
    matrixState = eMatrixState_Invalid;
    dirty = true;
    ::poseToHome(pose, &skeleton->getAllBones(), &model->getBoneOrigin(0));
    // Channels are applied on top of the home pose in channelOrder, which maps a position in the
    // order to a channel index.
    for (int i = 0; i < channelCount; ++i) {
        const int channel = channelOrder[i];
        if (channels[channel].isActive()) poser->applyChannelToModel(*this, channel);
    }
    // Needs dirty to be true, as set above; otherwise it would return early and the home box would
    // be a copy of the old one.
    updateBoundingBox();
    homePoseBoundingBox = boundingBox;
    resetMaterialPalette();
}

int CDeformableModelInstance::getPartCount() const
{
    return model ? model->getPartCount() : 0;
}

int CDeformableModelInstance::getMemoryUsage() const
{
    return int(sizeof(*this)) + kInstanceBytesPerBone * boneCount;
}

void CDeformableModelInstance::removeReferences()
{
    if (model) model->removeRef();
    if (skeleton) skeleton->removeRef();
    for (int i = 0; i < materialCount; ++i)
        if (materialPalette && materialPalette[i]) CMaterialCache::removeReference(materialPalette[i]);
}

void CDeformableModelInstance::resetMovement()
{
    movement = CVector(0.0f, 0.0f, 0.0f);
    rotation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
}

void CDeformableModelInstance::setPoser(IDeformableModelPoser* newPoser)
{
    // Null selects the default poser, so poser can be called without a check.
    poser = newPoser ? newPoser : &theDefaultDeformableModelPoser;
}

// Parts and materials ------------------------------------------------------

bool CDeformableModelInstance::getPartStatus(int part) const
{
    if (part < 0 || part >= kMaxModelParts) return false;
    if (model && part >= model->getPartCount()) return false;
    return partStatus[part];
}

// A negative part is ignored, but one past the end is reported through GTFO. With no model
// assigned the limit is kMaxModelParts, so parts 0 to 29 are accepted. The matrices stay valid, as
// only the box depends on which parts are on.
void CDeformableModelInstance::setPartStatus(int part, bool on)
{
    if (part < 0) return;
    if (part >= kMaxModelParts || (model && part >= model->getPartCount()))
        GTFO("CDeformableModel::setPartStatus - bogus part number %d for model %s", part, modelName);
    if (partStatus[part] == on) return;
    partStatus[part] = on;
    dirty = true;
}

// Replaces the first palette entry whose name matches, ignoring case; later entries of the same
// name keep their material. The replacement is loaded before the old one is released, so a failed
// load leaves the palette as it was.
void CDeformableModelInstance::swapMaterial(const char* oldName, const char* newName)
{
    if (!model || !oldName || !newName) return;
    for (int i = 0; i < materialCount; ++i) {
        CMaterial* material = materialPalette[i];
        if (!material || __zel_stricmp(material->name, oldName) != 0) continue;
        FastString error;
        CMaterial* replacement = CMaterialCache::loadByName(newName, model->getMaterialGeometryTypes(), error);
        if (!replacement) return;
        // A placeholder standing in for a damaged file comes back
        // unprepared (the cache holds it under its own name): prepared, it
        // can be drawn.
        CStrList warnings;
        replacement->cache(error, warnings);
        CMaterialCache::removeReference(material);
        materialPalette[i] = replacement;
        return;
    }
}

// Undoes any swaps by pointing each slot at the model's own material again, with a new reference
// for each. materialCount changes only at the end because the first loop and the comparison need
// the old count.
void CDeformableModelInstance::resetMaterialPalette()
{
    for (int i = 0; i < materialCount; ++i) {
        if (materialPalette[i]) CMaterialCache::removeReference(materialPalette[i]);
        materialPalette[i] = nullptr;
    }
    const int count = model ? model->getMaterialCount() : 0;
    if (count != materialCount) {
        delete[] materialPalette;
        materialPalette = nullptr;
        if (count > 0) {
            materialPalette = new CMaterial*[count];
            if (!materialPalette) GTFO("Can't allocate material palette");
        }
    }
    for (int i = 0; i < count; ++i) {
        materialPalette[i] = model->getMaterial(i);
        if (materialPalette[i]) CMaterialCache::addReference(materialPalette[i]);
    }
    materialCount = count;
}

// Matrices and the bounding box ----------------------------------------------

void CDeformableModelInstance::invalidateMatrices(const CBoneSet* set)
{
    // Nothing is left to mark: wherever the state becomes invalid, dirty is set as well.
    if (matrixState == eMatrixState_Invalid) return;
    // Only a set of exactly one block is tracked bone by bone; a null set, an empty one, several
    // blocks or all bones invalidate everything.
    if (!set || set->count() != 1 || set->isAllBones()) {
        matrixState = eMatrixState_Invalid;
    } else {
        const CBoneSet::Block& b = set->block(0);
        // The block may reach past this skeleton: with 12 bones, a block of 10 to 14 marks only 10
        // and 11.
        for (int bone = b.first; bone <= b.last && bone < boneCount; ++bone) boneMatrixState[bone] = kBoneMatrixInvalid;
        matrixState = eMatrixState_PerBone;
    }
    dirty = true;
}

// Copies at most once per frame number. If the pose changes twice in frame 8, the first update
// saves the matrices from before the frame and the second leaves them alone, so previousMatrices
// never receives a half-finished pose of the same frame.
void CDeformableModelInstance::savePreviousMatrices() const
{
    const uint32_t frame = uint32_t(gFrameNumber);
    if (savedFrame == frame) return;
    if (boneCount > 0) std::memcpy(previousMatrices, boneMatrices, sizeof(CXForm) * size_t(boneCount));
    savedFrame = frame;
}

// Rebuilds every bone even when only some are marked, then clears all the per-bone marks.
void CDeformableModelInstance::updateAllMatrices() const
{
    if (matrixState == eMatrixState_Valid) return;
    getSkeletonPtr()->computeMatricesForPose(boneMatrices, pose);
    matrixState = eMatrixState_Valid;
    std::memset(boneMatrixState, 0, sizeof(boneMatrixState));
}

void CDeformableModelInstance::updateBoundingBox() const
{
    // Without a model the box is a unit cube centred on the origin, and dirty is left as it is, so
    // a model assigned later still gets measured.
    if (!model) {
        boundingBox.empty();
        boundingBox.add(CVector(-0.5f, -0.5f, -0.5f));
        boundingBox.add(CVector(0.5f, 0.5f, 0.5f));
        return;
    }
    if (!dirty) return;
    // Must come before updateAllMatrices, which overwrites the matrices being saved.
    savePreviousMatrices();
    updateAllMatrices();
    model->calcBoundingBox(&boundingBox, boneMatrices, partStatus);
    dirty = false;
}

// The reference is to the instance's own box, so its contents change with a later update; copy it
// to keep a value.
const CBoundingBox3D& CDeformableModelInstance::getGoodBoundingBox() const
{
    updateBoundingBox();
    return boundingBox;
}
