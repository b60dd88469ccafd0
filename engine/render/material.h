// Materials and the material cache.
//
// A material says how a surface is drawn: up to eleven textures in fixed
// roles (diffuse, specular and bump maps in three layers, glow, sphere map),
// blending, alpha test, culling, lighting and self-illumination, specular
// power, vertex colour use and an animated texture-coordinate transform.
//
// Materials live in one cache of at most 1,024 reference-counted entries,
// looked up by name ignoring case. They come from ".mtb" files in the
// directory "materials", from material records embedded in level sets and
// model files, and from package chunks "_mat". Five stock materials are
// pinned (reference count -999) from init to kill. Nothing is freed while
// its count is above 0; removeUnused deletes the entries whose count fell
// to 0 and renumbers the survivors in their old order.
//
// A material's textures must be cached (cache) before it is selected;
// select pushes its state into CMini3D in a fixed order and hands it to the
// GX back end last. Graphics owner thread only.
#pragma once

#include "engine/core/newmsg.h"
#include "engine/core/qmstring.h"
#include "engine/render/texture.h"
#include "engine/render/waveform.h"

#include <cstdint>

class CInStream;
class CStrList;
class CMaterialGen2;
class CMaterialGen3;

// The record version of every platform.
constexpr int kMaterialVersionBinary = 0x6001A;
constexpr int kMaterialCacheSize = 1024;
constexpr int kMaterialNameSize = 256;
// Reference count of a pinned (stock) entry: never counted up or down.
constexpr int kMaterialPinned = -999;
// Directory of the ".mtb" files.
extern const char* const kMaterialDirectory;

int getCurrentCMaterialVersionBinary(EPlatform platform);

enum EStockMaterial {
    eStockMaterial_WhiteDiffuse = 0,          // "stock\white_diffuse"
    eStockMaterial_WhiteSelfIlluminated = 1,  // "stock\white_self_illuminated"
    eStockMaterial_Black = 2,                 // "stock\black"
    eStockMaterial_Heinous = 3,               // "stock\heinous"
    eStockMaterial_TextureDiffuse = 4,        // "stock\texture_diffuse"
    eStockMaterial_Count = 5,
};

class CMaterialBase
{
public:
    virtual ~CMaterialBase() {}
    virtual CMaterialGen2* getAsMaterialGen2() { return nullptr; }
    virtual CMaterialGen3* getAsMaterialGen3() { return nullptr; }
    virtual FastString getDisplayName() const = 0;
};

class CMaterialGen2 : public CMaterialBase
{
public:
    // flags
    enum {
        kFlagSelfIlluminated = 0x1,
        kFlagFoliageLighting = 1 << 16,
        kFlagVertexAlpha = 1 << 19,
        kFlagVertexColor = 1 << 20,
        kFlagTwoSided = 1 << 21,
        kFlagOwnAlphaTest = 1 << 22,
    };
    // flags2
    enum {
        kFlag2OwnPolyFlags = 0x1,
        kFlag2PolyFlag40 = 0x2,
        kFlag2PolyFlag80 = 0x4,
        kFlag2ScreenSpaceTexCoords = 0x8,
    };
    // blendMode values with a meaning of their own.
    enum {
        kBlendModeOpaque = 0,
        kBlendModeAlphaTested = 1,
        kBlendModeVertexAlpha = 8,
    };
    // The material kind render passes use to skip transparent surfaces.
    enum {
        kKindOpaque = 0,
        kKindTransparent = 8,
    };
    // Texture roles in the order cache, select and operator== walk them.
    static constexpr int kTextureRoleCount = 10;

    int32_t cachedFlag;
    int32_t geometryTypes;
    int32_t flags;
    int32_t flags2;
    char name[kMaterialNameSize];
    int32_t blendMode;
    int32_t alphaCompareFunc;
    int32_t alphaRef;
    int32_t blendFunction;
    int32_t cullMode;
    textureStruct diffuseMap[3];
    textureStruct specularMap[3];
    textureStruct bumpMap[3];  // bumpMap[2] is read but never cached or selected
    textureStruct glowMap;
    textureStruct sphereMap;
    float maxSpecularPower;
    float embossTexelOffset;
    int32_t uvChannels;
    int32_t textureClamp;
    int32_t selfIlluminationColor;  // 0x00RRGGBB, or -1: full white, lighting off
    C2DTransform textureTransform;

    CMaterialGen2() { setDefaults(); }
    CMaterialGen2* getAsMaterialGen2() override { return this; }
    CMaterialGen3* getAsMaterialGen3() override { return nullptr; }
    // The name, or "(<diffuse map 1>)" when the material has none.
    FastString getDisplayName() const override;

    void setDefaults();
    // Reads one record (version word onwards). A wrong version is fatal;
    // a short or corrupt record (a name without its terminating zero, a bad
    // transform) returns false with the defaults restored.
    bool loadBinary(CInStream& in);
    bool operator==(const CMaterialGen2& other) const;
    bool operator!=(const CMaterialGen2& other) const { return !(*this == other); }

    // Caches each participating texture in role order; false at the first
    // failure with the error.
    bool cache(String& error, CStrList& warnings);
    // The same; a failure is fatal.
    void cacheUngracefully();
    // Pushes the material's state into CMini3D and the back end.
    void select() const;
    // Selects the material when it blends, otherwise "stock\black".
    void selectTransparent() const;

    // kKindTransparent when blendFunction is 1, 2 or 3, otherwise blendMode.
    int getKind() const;
    bool isTransparent() const { return getKind() == kKindTransparent; }
    bool isSelfIlluminated() const { return (flags & kFlagSelfIlluminated) != 0; }
    bool isTwoSided() const { return (flags & kFlagTwoSided) != 0; }
    bool usesVertexColor() const { return (flags & kFlagVertexColor) != 0; }
    bool usesVertexAlpha() const { return (flags & kFlagVertexAlpha) != 0; }

    // The texture of role `order` (0..9) and the stage it is selected into.
    textureStruct* roleTexture(int order);
    const textureStruct* roleTexture(int order) const;
    static int roleStage(int order);
    // Whether the role takes part: a name, and its render switch on.
    bool roleTakesPart(int order) const;
};

class CMaterial : public CMaterialGen2
{
public:
    // The game clock for animated texture transforms, set each frame.
    static float currentTime;

    // Reads "<name>.mtb" from the materials directory; a missing file reads
    // "placeholder.bfm" there instead (with a warning); when neither opens,
    // "Can't open '%s\%s'" and false. Sets geometryTypes 63 and the name.
    bool load(const char* name, String& error);
};

class CMaterialCacheEntry : public CMaterial
{
public:
    int32_t cacheIndex = 0;
    int32_t referenceCount = 0;  // kMaterialPinned for stock materials
};

// Switches of the renderer that turn texture roles off (default on). The
// diffuse, specular and bump map switches are integers 0 or 1, as their
// developer tweakables are.
extern int32_t gDiffuseMapFlag;
extern int32_t gSpecMapFlag;
extern int32_t gBumpMapFlag;
extern bool gRenderSphereMaps;

class CMaterialCache
{
public:
    static CMaterialCacheEntry* cacheList[kMaterialCacheSize];
    static int cacheUsedCount;
    static bool materialCacheInitted;
    static CMaterialCacheEntry* stockMaterialList[eStockMaterial_Count];

    // Loads and pins the five stock materials (fatal when one is missing).
    static void init();
    // Unpins the stock materials and removes the unused; fatal when any
    // material is still referenced.
    static void kill();

    // A cached material by name (reference added), or a newly loaded one;
    // null with the error when neither the file nor the placeholder loads,
    // or when the material lacks a requested geometry type.
    static CMaterial* loadByName(const char* name, int geometryTypes, String& error);
    // The same, copying the error into `error` (errorSize bytes, always
    // terminated) on failure.
    static CMaterial* loadByName(const char* name, int geometryTypes, char* error, int errorSize);
    // One material record of a level set or model file: a name (non-zero
    // first byte) or an inline record (zero word, then the record). Null
    // when an inline record is bad.
    static CMaterial* loadBinary(CInStream& in, int geometryTypes);

    // Materials handed out by the cache are CMaterialCacheEntry objects.
    static void addReference(CMaterial* material);
    static void removeReference(CMaterial* material);
    // Deletes entries with no references and renumbers the rest 0, 1, 2 ...
    static void removeUnused(bool flag = false);
    static CMaterial* getStockMaterial(EStockMaterial which);
    // Caches the stock materials' textures (fatal on a failure).
    static void cacheStockMaterials();
    // The "_mat" package chunk.
    static void packageHandler__mat(int tag, const char* name, CInStream& in);

    // The cached material of that name (ignoring case) or null; no
    // reference is added.
    static CMaterialCacheEntry* findByName(const char* name);
};

// Fills the material cache's entries of the program's seams (shut-down,
// level clean-up, the material clock and the "_mat" chunk handler).
void installMaterialServices();
void uninstallMaterialServices();
