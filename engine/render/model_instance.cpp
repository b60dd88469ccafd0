// Rigid model instances: one actor's frame, part status, transforms and box
// over a shared cached model.
#include <cstring>

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/platform/gtfo.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/model.h"
#include "engine/render/model_cache.h"
#include "engine/render/render_context.h"

// Ties one instance to a shared model in two steps: setModelName stores the name and lets go of
// the old model, then cache loads the new one, takes a reference and sizes the per-part arrays.
// Changing the frame or a part flag only marks the transforms or box stale, and drawing and box
// queries rebuild what is stale first. partXforms is allocated only for models with more than one
// key frame, so null there stands for a still model.
CModelInstance::CModelInstance()
    : partStatus(nullptr), boundingBoxDirty(true), boundingBox(), xformsDirty(true), currentFrame(0.0f),
      partXforms(nullptr), modelPtr(nullptr)
{
    name[0] = 0;
}

CModelInstance::CModelInstance(const char* modelName) : CModelInstance()
{
    setModelName(modelName);
}

CModelInstance::~CModelInstance()
{
    freeArrays();
    CModelCache::removeReference(modelPtr);
}

void CModelInstance::freeArrays()
{
    delete[] partStatus;
    delete[] partXforms;
    partStatus = nullptr;
    partXforms = nullptr;
}

// Leaves modelPtr null, so calls that go through getModelPtr hit its check until cache runs. The
// old model's part arrays stay allocated until cache or the destructor frees them.
void CModelInstance::setModelName(const char* modelName)
{
    // Longer names are kept whole up to the field and refused by the
    // model's own length test when cached.
    std::strncpy(name, modelName, sizeof name - 1);
    name[sizeof name - 1] = 0;
    CModelCache::removeReference(modelPtr);
    modelPtr = nullptr;
}

bool CModelInstance::cache(String& error, CStrList& warnings, bool)
{
    if (name[0] == 0) {
        error.printf("No model name specified");
        return false;
    }
    // A failed load returns before anything has changed, so the instance keeps the model and
    // arrays it had.
    CModel* model = CModelCache::load(name, error, warnings);
    if (!model)
        return false;
    // The new reference is taken before the old one is dropped, so caching the same model again
    // cannot bring its count to zero in between.
    CModelCache::addReference(model);
    CModelCache::removeReference(modelPtr);
    modelPtr = model;
    freeArrays();
    const int total = model->getTotalPartCount();
    // Covers mesh, collision and tag parts, with one entry even when the model has none. Every
    // part starts enabled, so flags set before a second cache are lost.
    partStatus = new bool[total > 0 ? total : 1];
    if (partStatus) {
        if (model->frameCount > 1 && !partXforms)
            partXforms = new CXForm[total > 0 ? total : 1];
        if (model->frameCount <= 1 || partXforms) {
            for (int i = 0; i < total; ++i)
                partStatus[i] = true;
            boundingBoxDirty = true;
        }
    }
    xformsDirty = true;
    // Balances the add above, so the count ends where load left it. The instance's own reference
    // is the one the destructor or the next setModelName drops.
    CModelCache::removeReference(model);
    return cacheModelPalette(model, error, warnings);
}

CModel* CModelInstance::getModelPtr() const
{
    if (!modelPtr)
        GTFO("Tried to do something with model %s, but modelPtr not set.  (CModelInstance::cache not called.)", name);
    return modelPtr;
}

bool CModelInstance::getPartStatus(int part) const
{
    const CModel* model = getModelPtr();
    if (part < 0 || part >= model->getTotalPartCount())
        GTFO("Invalid part index %d.\nModel %s only has %d parts.", part, name, model->getPartCount());
    return partStatus[part];
}

void CModelInstance::setPartStatus(int part, bool enabled)
{
    const CModel* model = getModelPtr();
    if (!partStatus)
        GTFO("Part status list for model %s not yet allocated.", name);
    // Lets the -1 of findPartByName be passed straight in without effect.
    if (part < 0)
        return;
    if (part >= model->getTotalPartCount())
        GTFO("Invalid part index %d.\nModel %s only has %d parts.", part, name, model->getPartCount());
    partStatus[part] = enabled;
    boundingBoxDirty = true;
}

int CModelInstance::findPartByName(const char* partName) const
{
    const CModel* model = getModelPtr();
    for (int i = 0; i < model->getPartCount(); ++i)
        if (__zel_stricmp(model->getPartName(i), partName) == 0)
            return i;
    return -1;
}

// Unlike findPartByName, which stops at the mesh parts, this walks the whole index space: with 3
// mesh, 2 collision and 1 tag part it tests indices 0 to 5, not just 0 to 2.
int CModelInstance::enablePartsByNamePattern(const char* pattern, bool enabled)
{
    const CModel* model = getModelPtr();
    int matched = 0;
    for (int i = 0; i < model->getTotalPartCount(); ++i) {
        if (simplePatternMatch(pattern, model->getPartName(i), false)) {
            setPartStatus(i, enabled);
            ++matched;
        }
    }
    return matched;
}

void CModelInstance::setToFrame(float frame)
{
    const CModel* model = getModelPtr();
    if (!partXforms)
        return;
    boundingBoxDirty = true;
    xformsDirty = true;
    const float last = (float)(model->frameCount - 1);
    // The negated test also catches NaN, which fails the comparison and becomes 0 as negative
    // values do. With 11 frames, last is 10 and a request for 12.5 ends at 10.
    if (!(frame >= 0.0f))
        frame = 0.0f;
    currentFrame = frame > last ? last : frame;
}

// percent is a fraction from 0 to 1: with 11 frames, 0.5 becomes frame 5. Values outside that
// range are clamped by setToFrame.
void CModelInstance::setToPercent(float percent)
{
    const CModel* model = getModelPtr();
    if (model->frameCount < 2)
        return;
    setToFrame(percent * (float)(model->frameCount - 1));
}

float CModelInstance::getCurrentPercent() const
{
    const CModel* model = getModelPtr();
    if (model->frameCount < 2)
        return 0.0f;
    return currentFrame / (float)(model->frameCount - 1);
}

float CModelInstance::getEndFrame() const
{
    return (float)(getModelPtr()->frameCount - 1);
}

void CModelInstance::refreshTransforms() const
{
    if (!partXforms || !xformsDirty)
        return;
    const CModel* model = getModelPtr();
    for (int i = 0; i < model->getTotalPartCount(); ++i)
        partXforms[i] = model->getPartToWorldMatrix(i, currentFrame);
    xformsDirty = false;
}

void CModelInstance::refreshBox() const
{
    if (!boundingBoxDirty)
        return;
    // calcBoundingBox reads partXforms, so they must match the current frame before the box is
    // measured.
    refreshTransforms();
    getModelPtr()->calcBoundingBox(&boundingBox, partXforms, partStatus);
    boundingBoxDirty = false;
}

const CBoundingBox3D& CModelInstance::getBoundingBox() const
{
    refreshBox();
    return boundingBox;
}

bool CModelInstance::getTagToBodyMatrix(const char* tagName, CXForm* out) const
{
    const CModel* model = getModelPtr();
    const int index = model->findTagPart(tagName);
    if (index < 0)
        return false;
    // A still model can have tags too; they are read from key frame 0. When the transforms are
    // stale, only this one part is computed and the flag stays set, which avoids filling the whole
    // array for a single tag.
    if (!partXforms)
        *out = model->getPartToWorldMatrix(index, 0);
    else if (xformsDirty)
        *out = model->getPartToWorldMatrix(index, currentFrame);
    else
        *out = partXforms[index];
    return true;
}

void CModelInstance::render() const
{
    SRenderContext context;
    context.reset();
    render(context, SModelRenderOptions());
}

void CModelInstance::render(const SRenderContext& context, const SModelRenderOptions& options) const
{
    refreshTransforms();
    getModelPtr()->render(partStatus, partXforms, context, options, nullptr, 0);
}

CDisplayListNode* CModelInstance::addToDisplayList(CDisplayList& list, CActorBase* actor,
                                                   const SModelRenderOptions& options) const
{
    refreshTransforms();
    refreshBox();
    return getModelPtr()->addToDisplayList(list, actor, partStatus, partXforms, boundingBox, options);
}

CDisplayListNode* CModelInstance::addToDisplayListNoTrivialReject(CDisplayList& list, int flags, CActorBase* actor,
                                                                  const SModelRenderOptions& options) const
{
    refreshTransforms();
    SModelDisplayListData* data = getModelPtr()->setupDisplayListData(list, partStatus, partXforms, options);
    if (!data)
        return nullptr;
    refreshBox();
    return list.addNodeNoTrivialReject(boundingBox, SModelDisplayListData::displayListCallback, flags, actor, 0,
                                       data);
}

// Looks at the model's own palette, so a materialOverride given at draw time is not reflected in
// the flags.
int CModelInstance::getDisplayListFlags() const
{
    const CModel* model = getModelPtr();
    return CDisplayList::getFlagsForMaterials(model->materialCount, model->materialPal);
}
