// CDeformableModelInstance: construction, model assignment, memory, parts
// and materials.
#include "engine/anim/deformable_model_instance.h"

#include <cstring>

#include "engine/anim/skeletal_cache.h"
#include "engine/anim/skeleton.h"
#include "engine/core/heap.h"
#include "engine/platform/gtfo.h"
#include "engine/render/material.h"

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
    if (materialPalette) {
        for (int i = 0; i < materialCount; ++i)
            if (materialPalette[i]) CMaterialCache::removeReference(materialPalette[i]);
        delete[] materialPalette;
    }
    materialPalette = nullptr;
    materialCount = 0;
}
