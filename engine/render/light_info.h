// Light descriptions: CBasicLightInfo gives one light its kind, place,
// volume, colour and textures, and derives from them its matrices, its
// world-space box, clip planes and clip volume, and its visibility and
// strength tests. CDynamicLightInfo adds the lighting mode of lights that
// actors queue each frame.
//
// A light is filled (set defaults, then the level set's or an actor's
// values), then made consistent with precomputeStuff (or deriveSize when
// range and focal length are the given quantities). The light texture list
// (128 handles shared by every light, an entry free while its name is empty)
// lives for the loaded level set and is emptied by resetTextureList.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/math/box3d.h"
#include "engine/math/dirmat.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"

class CClipVolume;
class CDisplayList;
class CStrList;
struct textureStruct;

enum ELightType {
    eLightType_Spot = 0,
    eLightType_Omni = 1,
    eLightType_Parallel = 2,
    eLightType_CentredPerspective = 3,
    eLightType_FakeSpot = 4,
    eLightType_ParallelReversed = 5,
    eLightType_SpotPlain = 6,
    eLightType_OmniPlain = 7,
    eLightType_OmniParallelClip = 8,
};

// The light's plain fields, copied as one by CBasicLightInfo::operator=.
struct SBasicLightData
{
    static constexpr int kNameSize = 32;

    char name[kNameSize];
    int32_t lightType;
    CVector position;
    float innerFalloff;
    float fallOff;
    CVector size;
    // Quadratic attenuation a, b, c, a fourth term, the cosine of the half
    // cone and the inner cone's cosine difference; written by the fast light
    // bulb only.
    float bulbTerms[6];
    uint32_t colour;
    float intensity;
    int32_t lightSetFlag;
    int32_t lightSetSpare;
    int32_t lightActorFlag;
    int32_t castActorShadows;
    int32_t castSetShadows;
    int32_t skipSwitch1, skipSwitch2;
    int32_t spareSwitch;
    CEulerAngles angles;
    float focalLength;
    float aspect;
    float spareFloat;
    float nearClip;
    int32_t cheapShadow;
    int32_t simpleLight;
    CMatrix orientation;
    float worldToLight[4][4];
    float projection[4][4];
    CVector halfSize;
    CBoundingBox3D boundingBox;
    float spareMatrix[4][4];
    int32_t spareWords[2];
    int32_t shadowOwner;
    float spareState[12];
    // Entries of the light texture list or default textures; not owned.
    textureStruct* falloffTexture;
    textureStruct* goboTexture;
};

class CBasicLightInfo : public SBasicLightData
{
public:
    // Entries of the shared light texture list.
    static constexpr int kTextureListSize = 128;

    // A private copy of a texture handle, owned by the light.
    textureStruct* ownedTexture;

    CBasicLightInfo();
    ~CBasicLightInfo();
    CBasicLightInfo& operator=(const CBasicLightInfo& other);
    // Clears both texture pointers and frees the owned texture copy.
    void freeMemory();

    void setDefaults();
    // Range and perspective parameters from size, then the matrices.
    void precomputeStuff();
    // size and halfSize from the range and the perspective parameters.
    void deriveSize();
    void computeWorldToLightMatrix(const CMatrix* orientationOrNull);

    void setMini3dCamera(CDisplayList& list) const;
    CVector getLightPos() const;
    void setRenderState() const;
    bool useCubeShadow() const;
    CBoundingBox3D getBodyBoundingBox() const;
    // Six planes (inside is n . p <= d); 0 for an unknown type.
    int getWorldSpaceClipPlanes(CVector* normals, float* distances) const;
    void getWorldSpaceClipVolume(CClipVolume* volume) const;
    bool isVisible() const;
    bool isBoxVisible(const CBoundingBox3D& box) const;
    bool isSphereVisible(CVector* centre, float radius) const;
    float getScreenArea() const;
    float getStrengthBasedOnLinearFalloff(const CVector& point) const;

    void setFalloffTexture(const char* name);
    void setGoboTexture(const char* name);
    void setFalloffTexturePtr(const textureStruct* texture) { falloffTexture = const_cast<textureStruct*>(texture); }
    void setGoboTexturePtr(const textureStruct* texture) { goboTexture = const_cast<textureStruct*>(texture); }
    void setDefaultFalloffTexture();
    void setDefaultGoboTexture();

    static void getDefaultLightTextures(int type, textureStruct** gobo, textureStruct** falloff);
    static bool cacheDefaultLightTextures(CStrList& errors, CStrList& warnings);
    static void resetTextureList();

    static textureStruct textureList[kTextureListSize];
    static textureStruct spotTex, spotFalloffTex, omniFalloffTex, fakeSpotTex, fakeSpotFalloffTex;

private:
    CBasicLightInfo(const CBasicLightInfo&) = delete;
    // Light-space point to world space.
    CVector toWorld(const CVector& local) const;
    // A world point times worldToLight.
    CVector toLightSpace(const CVector& world) const;
};

class CDynamicLightInfo : public CBasicLightInfo
{
public:
    // How the world's set pass applies the light: 0, 1 or 2.
    int32_t blendMode;

    CDynamicLightInfo() : blendMode(2) {}
    void setDefaults();
};
