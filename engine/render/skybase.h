// The components the sky box's layer kinds are built from: a texture and
// material, a position, a model, a spin, a drifting position, a rotation
// about the camera, a fade with distance, a quad size and a star field.
//
// Each component reads its own record of the sky box block (little-endian
// words, fixed-size zero-terminated names) and keeps its start values and
// its current ones; ReInit restarts the current values from the start
// values, Process advances them. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/render/model_cache.h"
#include "engine/render/texture.h"
#include "engine/render/vertex_desc.h"

class CInStream;
class CMaterial;
class CStrList;

// Model a dome layer shows unless its record names another.
extern const char* const kDefaultDomeModelName;

class SkyBoxLayerCommon
{
public:
    static constexpr int kNameSize = 256;

    float opacity = 1.0f;
    float fogAmount = 0.0f;
    textureStruct texture;
    char materialName[kNameSize] = {};
    CMaterial* material = nullptr;

    SkyBoxLayerCommon() = default;
    virtual ~SkyBoxLayerCommon();

    // Texture name, material name, opacity, fog amount (520 bytes).
    bool LoadBinary(CInStream& in, String& error, CStrList& log);
    // Caches the texture (fatal on failure) and loads the material; false
    // with the material name emptied when no material comes back.
    bool Cache(String& error, CStrList& log);
    bool ReInit(String&, CStrList&) { return true; }

    textureStruct* GetTexture() { return &texture; }
    CMaterial* GetMaterial() const { return material; }
    bool MaterialIsUsed() const { return material != nullptr; }
    void SetTextureName(const char* name);

private:
    SkyBoxLayerCommon(const SkyBoxLayerCommon&) = delete;
    SkyBoxLayerCommon& operator=(const SkyBoxLayerCommon&) = delete;
    void releaseMaterial();
};

class SkyBoxLayerSpinning
{
public:
    CEulerAngles initialOrientation = CEulerAngles(0, 0, 0);
    CEulerAngles spinRate = CEulerAngles(0, 0, 0);
    CEulerAngles currentOrientation = CEulerAngles(0, 0, 0);

    bool LoadBinary(CInStream& in);
    void ReInit() { currentOrientation = initialOrientation; }
    // Turns by the spin rate, each angle wrapped into [-pi, pi].
    void Process(float dt);
    const CEulerAngles& GetCurrentSelfOrientation() const { return currentOrientation; }
};

class SkyBoxLayerPosition
{
public:
    CVector position = CVector(0, 100, 0);

    bool LoadBinary(CInStream& in);
};

class SkyBoxLayerTranslating
{
public:
    CVector startPosition = CVector(0, 100, 0);
    CVector velocity = CVector(0, 0, 0);
    float range = 1000.0f;
    CVector currentPosition = CVector(0, 100, 0);

    bool LoadBinary(CInStream& in);
    void ReInit() { currentPosition = startPosition; }
    // Drifts by the velocity; past the range (horizontally) it reappears
    // just inside the range on the side it came from, at its start height.
    void Process(float dt);
    const CVector& GetCurrentPosition() const { return currentPosition; }
};

class SkyBoxLayerWorldRotating
{
public:
    CEulerAngles initialAngles = CEulerAngles(0, 0, 0);
    float angleRate[3] = {0, 0, 0};
    float distance = 100.0f;
    CEulerAngles currentAngles = CEulerAngles(0, 0, 0);
    CVector currentPosition = CVector(0, 0, 100);

    bool LoadBinary(CInStream& in);
    void ReInit();
    void Process(float dt);
    const CVector& GetCurrentPosition() const { return currentPosition; }

private:
    void updatePosition();
};

class SkyBoxLayerFading
{
public:
    float fadeDistance = 1000.0f;
    float opacity = 1.0f;

    bool LoadBinary(CInStream& in);
    // Opacity for a horizontal distance: 1 at 0, falling to 0 at the fade
    // distance.
    void Process(float distance);
    float GetCurrentOpacity() const { return opacity; }
};

class SkyBoxLayerUsingModel
{
public:
    static constexpr int kNameSize = 128;

    CModelInstance model;

    SkyBoxLayerUsingModel();

    // The model name; an empty name fails.
    bool LoadBinary(CInStream& in, String& error);
    bool Cache(String& error, CStrList& log);
    bool ReInit(String&, CStrList&) { return true; }
    void Process(float) {}
    // Draws the model camera-relative at position, turned by orientation.
    void Draw(textureStruct* texture, CMaterial* material, const CVector& position, const CEulerAngles& orientation,
              float opacity);
};

class SkyBoxLayerSizable
{
public:
    float width = 10.0f;
    float height = 10.0f;

    bool LoadBinary(CInStream& in);
};

class SkyBoxLayerStars
{
public:
    static constexpr int kMaxStars = 256;
    static constexpr float kRadius = 1000.0f;

    int starCount = 200;
    SD3DLVertex vertices[kMaxStars * 4] = {};
    uint16_t indices[kMaxStars * 6] = {};

    // The star count; more than kMaxStars is refused.
    bool LoadBinary(CInStream& in, String& error);
    // Scatters the stars at random over the sky (9 to 72 degrees up) with
    // the layer's opacity.
    void ReInit(float opacity);
    void Draw(textureStruct* texture, CMaterial* material);
};

// Reads a name field of `size` bytes; false on a short read. The name is
// always returned terminated (its last byte forced to 0).
bool skyReadName(CInStream& in, char* out, int size);

// The alpha byte of an opacity: 255 x opacity truncated, held to 0-255 (an
// opacity from a file may be anything, NaN included).
uint32_t skyAlpha(float opacity);

// Selects the layer's material, else its texture on stage 0 when it has a
// cached one, else the white texture.
void skySelectSurface(textureStruct* texture, CMaterial* material);
