// The level's sky: up to 50 layers of five kinds (a dome model, camera-
// facing billboards, drifting cloud quads, a star field, free-moving
// models), turned as a whole by the sky angles, and a full-screen
// lightning flash. There is one sky box, reached through gSkyBox.
//
// The level set reads the sky box block while it loads (LoadBinary), caches
// it (cache), restarts it when the scene is prepared (reinit), advances it
// each frame (process), empties it on unload (freeMemory) and draws it from
// the screen-clearing callback (isEmpty, draw). Water draws it into its
// reflection; light actors read the flash brightness. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/render/skybase.h"

class CInStream;
class CMaterial;
class CStrList;

// Layer kinds (the type codes of the block).
enum ESkyBoxLayerType {
    eSkyBoxLayer_None = 0,
    eSkyBoxLayer_Dome = 1,
    eSkyBoxLayer_Billboard = 2,
    eSkyBoxLayer_Cloud = 3,
    eSkyBoxLayer_StarField = 4,
    eSkyBoxLayer_Model = 5,
};

class SkyBoxLayerInfo
{
public:
    uint8_t enabled = 0;  // loaded: takes part in cache, reinit, process, draw
    uint8_t visible = 0;  // drawn when set
    int32_t type = 0;

    virtual ~SkyBoxLayerInfo() = default;
    virtual bool Cache(String& error, CStrList& log) = 0;
    virtual bool ReInit(String& error, CStrList& log) = 0;
    virtual void Process(float dt) = 0;
    virtual void Draw() = 0;
    virtual bool LoadBinary(CInStream& in, String& error, CStrList& log) = 0;

    virtual SkyBoxLayerCommon* GetCommon() { return nullptr; }
    // Where the layer is drawn: the Position component's vector, or the
    // current position of the Translating component of clouds and models.
    virtual CVector* GetPosition() { return nullptr; }
    virtual SkyBoxLayerTranslating* GetTranslation() { return nullptr; }
    virtual SkyBoxLayerSpinning* GetSpin() { return nullptr; }
    virtual SkyBoxLayerWorldRotating* GetWorldRotation() { return nullptr; }
    virtual SkyBoxLayerFading* GetFade() { return nullptr; }
    virtual SkyBoxLayerSizable* GetSize() { return nullptr; }
    virtual SkyBoxLayerUsingModel* GetModel() { return nullptr; }
    virtual SkyBoxLayerStars* GetStars() { return nullptr; }
};

// A textured quad centred at position (camera-relative), spanned by the
// first two columns of the rotation of angles, width and height being half
// extents; white with the opacity as alpha, added to the screen.
void DrawQuad(textureStruct* texture, CMaterial* material, const CVector& position, const CEulerAngles& angles,
              float width, float height, float opacity);

class CSkyBox
{
public:
    static constexpr int kMaxLayers = 50;
    // Near and far clip distances the layers are drawn with.
    static constexpr float kNearClip = 0.25f;
    static constexpr float kFarClip = 2550.0f;

    SkyBoxLayerInfo* layers[kMaxLayers] = {};
    CEulerAngles targetAngles = CEulerAngles(0, 0, 0);
    CEulerAngles currentAngles = CEulerAngles(0, 0, 0);
    float lightningTime = 0;
    float lightningAttack = 0, lightningSustain = 0, lightningDecay = 0;
    float lightningIntensity = 0;
    int32_t layerGroup[kMaxLayers] = {};

    // The moon the last block named; the level set takes them after the
    // block loads.
    CVector moonDirection = CVector(0, 0, 0);
    int moonColor[3] = {0, 0, 0};

    CSkyBox();
    ~CSkyBox();

    bool LoadBinary(CInStream& in, String& error, CStrList& log);
    bool SetLayerType(int index, int type);
    void reset();
    void freeMemory() { reset(); }
    bool isEmpty() const;
    bool cache(String& error, CStrList& log);
    bool reinit(String& error, CStrList& log);
    void process(float dt);
    void setAngles(float pitch, float bank, float heading, bool slam);
    // Draws the layers of the draw group, then the lightning flash.
    void draw(int group);

    // Starts a flash: rises over attack seconds, holds for sustain, falls
    // over decay.
    void setLightning(float attack, float sustain, float decay);
    // Brightness of the flash drawn last, 0..1; 0 without a flash.
    float getLightningIntensity() const { return lightningIntensity; }
    // Shows or hides a layer; false for an index outside 0-49 or an empty
    // slot.
    bool showLayer(int layer, bool show);

    // Registers the script class "CSkyBox" and "@CSkyBox gSkyBox".
    static void initClass();

private:
    CSkyBox(const CSkyBox&) = delete;
    CSkyBox& operator=(const CSkyBox&) = delete;
    void drawLightning();
};

extern CSkyBox* gSkyBox;
