// The rigid model cache and model instances.
//
// CModelCache shares rigid models by name in 256 slots, each with a
// reference count; unreferenced models stay until removeUnused packs the
// table. CModelInstance is one actor's view of a shared model: its name,
// one reference, the current frame, a status per part and the part
// transforms and box, recomputed on demand after a change.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/math/box3d.h"
#include "engine/math/xform.h"
#include "engine/render/model_rigid.h"

class CActorBase;
class CDisplayList;
class CDisplayListNode;
class CInStream;
class COutStream;
class CStrList;
struct SRenderContext;

const int kModelCacheSize = 256;

class CModelCache
{
public:
    static CModel* cacheList[kModelCacheSize];
    static int cacheUsedCount;
    static bool initted;

    static void init();
    // Purges the unused models; fatal when any is still referenced.
    static void kill();
    static CModel* load(const char* name, String& error, CStrList& warnings);
    static void addReference(CModel* model);
    static void removeReference(CModel* model);
    static void removeUnused(bool flag = false);
    static CModel* allocFromCache(String& error);
    static void memoryUsageReport(COutStream& out, bool verbose);
    static void packageHandler__smf(int tag, const char* name, CInStream& stream);
    static void packageHandler__ssmf(int tag, const char* name, CInStream& stream);
    static int sortModelByName(CModel* const* a, CModel* const* b);
    // The cached model of that name (ignoring case), or null.
    static CModel* findByName(const char* name);
};

class CModelInstance
{
public:
    CModelInstance();
    explicit CModelInstance(const char* modelName);
    ~CModelInstance();

    void setModelName(const char* modelName);
    const char* getModelName() const { return name; }
    bool cache(String& error, CStrList& warnings, bool flag = false);
    CModel* getModelPtr() const;
    // True once cache has found the model.
    bool hasModel() const { return modelPtr != nullptr; }

    bool getPartStatus(int part) const;
    void setPartStatus(int part, bool enabled);
    int findPartByName(const char* partName) const;
    int enablePartsByNamePattern(const char* pattern, bool enabled);

    void setToFrame(float frame);
    void setToPercent(float percent);
    float getCurrentFrame() const { return currentFrame; }
    float getCurrentPercent() const;
    float getEndFrame() const;
    const CXForm* getPartXforms() const { return partXforms; }

    const CBoundingBox3D& getBoundingBox() const;
    bool getTagToBodyMatrix(const char* tagName, CXForm* out) const;

    void render() const;
    void render(const SRenderContext& context, const SModelRenderOptions& options) const;
    CDisplayListNode* addToDisplayList(CDisplayList& list, CActorBase* actor,
                                       const SModelRenderOptions& options) const;
    CDisplayListNode* addToDisplayListNoTrivialReject(CDisplayList& list, int flags, CActorBase* actor,
                                                      const SModelRenderOptions& options) const;
    int getDisplayListFlags() const;
    void prepareRender(bool) {}
    void setMipDemand(int) {}

private:
    CModelInstance(const CModelInstance&) = delete;
    CModelInstance& operator=(const CModelInstance&) = delete;

    void freeArrays();
    void refreshTransforms() const;
    void refreshBox() const;

    bool* partStatus;
    mutable bool boundingBoxDirty;
    mutable CBoundingBox3D boundingBox;
    mutable bool xformsDirty;
    float currentFrame;
    CXForm* partXforms;
    char name[64];
    CModel* modelPtr;
};

// Caches every palette material's textures; false with the error
// ("materialPal[%d] == NULL, materialCount = %d" for a missing entry) at the
// first failure.
bool cacheModelPalette(CModel* model, String& error, CStrList& warnings);

// Fills the model cache's entries of the program's seams (start-up,
// shut-down, the purge between levels, the memory report, the package
// chunks, the actors' tag transforms and the model instances' text form).
void installModelServices();
void uninstallModelServices();
// The models' services to the actors' collision
// (model_collision_services.cpp): a model instance's collision parts.
void installModelCollisionServices();
void uninstallModelCollisionServices();
