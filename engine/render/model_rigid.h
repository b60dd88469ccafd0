// Rigid models: named parts read from a ".smb" file (or the package chunks
// "ssmf" and "_smf"). Mesh parts are drawn, collision parts carry collision
// meshes for the collision and physics code, tag parts only mark named
// frames. Parts share one index space: mesh parts, then collision parts,
// then tag parts. A model with more than one key frame or any tag part is
// animated and carries, per frame, each part's rotation and position
// relative to the model body.
//
// A model is shared by every instance showing it; the model cache
// (model_cache.h) owns it and counts its references.
#pragma once

#include <cstdint>

#include "engine/core/qmarray.h"
#include "engine/core/qmstring.h"
#include "engine/math/box3d.h"
#include "engine/math/quat.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"
#include "engine/render/model_stream.h"

class CActorBase;
class CCollisionMesh;
class CDisplayList;
class CDisplayListNode;
class CInStream;
class CMaterial;
class CMesh;
class CStrList;
class CModelDecal;
struct SModelDisplayListData;
struct SRenderContext;

const int kSMBVersion = 19;
const int kSMBMeshVersion = 2;
// Directory rigid models are read from.
extern const char* const kSimpleModelDirectory;
// Capacity of the lists an immediate draw gathers into.
const int kModelRenderListSize = 10000;

struct SModelRenderOptions {
    bool renderOpaque;
    bool renderTransparent;
    // When set, entry i replaces palette entry i.
    CMaterial** materialOverride;

    SModelRenderOptions() { setDefaults(); }
    void setDefaults()
    {
        renderOpaque = true;
        renderTransparent = true;
        materialOverride = nullptr;
    }
};

class CModel
{
public:
    struct SPart {
        CMesh* mesh = nullptr;
        int32_t materialIndex = -1;
    };

    CModel() { construct(); }
    virtual ~CModel() { freeMemory(); }

    void construct();

    bool load(const char* name, String& error, CStrList& warnings);
    bool loadHeader(CInStream& stream, String& error);
    bool loadBinaryHeaderVersion(CInStream& stream, String& error, int platform);
    // Reads the mesh data of every mesh part; false when a part's packet
    // data is missing from the stream.
    bool loadMeshData(CInStream& stream, String& error);

    void allocMemory(int partCount, int collisionPartCount, int tagPartCount, int materialCount, int frameCount,
                     int spare);
    void allocAnimationMemory(int frameCount, bool force);
    void freeAnimationMemory();
    void freeMemory();
    int getMemoryUsage(int meshArgument, bool withoutMeshData) const;

    int getPartCount() const { return parts.n(); }
    int getTotalPartCount() const { return parts.n() + collisionPartCount + tagPartCount; }
    bool isAnimated() const { return frameCount > 1 || tagPartCount > 0; }
    const char* getPartName(int part) const { return partNames[part]; }

    void calcBoundingBox(CBoundingBox3D* out, const CXForm* partXforms, const bool* partEnabled) const;
    const CBoundingBox3D& getPartBoundingBox(int part) const;
    CXForm getPartToWorldMatrix(int part, int frame) const;
    CXForm getPartToWorldMatrix(int part, float frame) const;
    bool getTagToBodyMatrix(const char* tagName, CXForm* out, float frame) const;
    // Index of the tag part of that name (ignoring case), -1 when none.
    int findTagPart(const char* tagName) const;

    // The material a part draws with: the override's entry when the options
    // carry one, else the palette's.
    CMaterial* getPartMaterial(int part, const SModelRenderOptions& options) const;
    void render(const bool* partEnabled, const CXForm* partXforms, const SRenderContext& context,
                const SModelRenderOptions& options, const CModelDecal** decals, int decalCount) const;
    CDisplayListNode* addToDisplayList(CDisplayList& list, CActorBase* actor, const bool* partEnabled,
                                       const CXForm* partXforms, const CBoundingBox3D& box,
                                       const SModelRenderOptions& options) const;
    SModelDisplayListData* setupDisplayListData(CDisplayList& list, const bool* partEnabled,
                                                const CXForm* partXforms, const SModelRenderOptions& options) const;
    SModelDisplayListData* setupDisplayListDataCommon(CDisplayList& list, const bool* partEnabled, bool withXforms,
                                                      const SModelRenderOptions& options) const;

    CCollisionMesh* getCollisionPart(int part);
    const CCollisionMesh* getCollisionPart(int part) const;
    CCollisionMesh* getCollisionPartByIndex(int i) const { return collisionParts[i]; }

    char name[kModelNameField];
    int32_t geometryTypes;
    int32_t materialCount;
    CMaterial** materialPal;
    Array<SPart> parts;
    char** partNames;
    int32_t frameCount;
    float framesPerSecond;
    uint16_t* partTree;
    CQuat** partToWorldQuats;
    CVector** partToWorldVectors;
    CBoundingBox3D boundingBox;
    int32_t collisionPartCount;
    CCollisionMesh** collisionParts;
    int32_t tagPartCount;
    bool headerOnly;

    // Kept by the model cache.
    int32_t cacheIndex;
    int32_t referenceCount;

private:
    CModel(const CModel&) = delete;
    CModel& operator=(const CModel&) = delete;

    bool partPassesOptions(int part, const bool* partEnabled, const SModelRenderOptions& options) const;

    char* partNameBlock;
};

// A material is transparent to a model when its effective blend mode
// (8 for blend functions 1 to 3, else its blend mode) is 2 or more.
bool isModelMaterialTransparent(const CMaterial* material);
