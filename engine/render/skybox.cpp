// The sky box: its layer slots, the block reader, the per-frame step, the
// drawing of the five layer kinds and the lightning flash.
#include "engine/render/skybox.h"

#include <cmath>

#include "engine/core/strlist.h"
#include "engine/math/dirmat.h"
#include "engine/math/math_consts.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "engine/platform/engineglobals.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/mini3d_saved_states.h"
#include "engine/render/model_stream.h"

namespace {

// Keeps the sky as a row of layer slots, each holding one of five kinds built from the shared
// components, and draws them around the camera. LoadBinary empties the slots and rebuilds them
// from the block, cache loads their textures, materials and models, and process moves them and the
// sky angles on. draw restarts the layers when the group changes, swaps in the sky's clip planes
// and a turned view, draws the slots of that group in order and puts the view back. The lightning
// flash goes over the result, timed by a countdown that setLightning starts, process runs down and
// drawLightning reads.
CSkyBox the_SkyBox;

// How fast the drawn sky angles follow the target: a fifth of the gap per
// step, at most 0.2 rad per second.
constexpr float kAngleLagRate = 0.2f;
constexpr float kAngleLagSpeed = 0.2f;
// Clear flags: colour and depth to the fog colour; depth only.
constexpr int kClearToFog = 0x23;
constexpr int kClearDepth = 2;
// Polygon flags: depth test and depth write.
constexpr int kPolyDepthTestWrite = 0xC0;

// Also stands in when a layer's reader fails without giving a reason of its own.
const char* const kShortBlock = "CSkyBox::LoadBinary - the sky box block ends early";

// The sky rotation of the angles (rows of the matrix).
void skyRotation(const CEulerAngles& a, float r[3][3])
{
    const float sp = fsin(a.pitch), cp = fcos(a.pitch);
    const float sh = fsin(a.heading), ch = fcos(a.heading);
    const float sb = fsin(a.bank), cb = fcos(a.bank);
    // Zero angles give the identity. The columns are the turned axes: DrawQuad spans its quad with
    // the first two, and the third, (sh * cp, -sp, ch * cp), is the direction the angles point in.
    // A heading of 90 degrees turns it from (0, 0, 1) to (1, 0, 0).
    r[0][0] = ch * cb + sp * sh * sb;
    r[0][1] = -ch * sb + sp * sh * cb;
    r[0][2] = sh * cp;
    r[1][0] = sb * cp;
    r[1][1] = cb * cp;
    r[1][2] = -sp;
    r[2][0] = -sh * cb + sp * ch * sb;
    r[2][1] = sh * sb + sp * ch * cb;
    r[2][2] = ch * cp;
}

CVector cameraPosition() { return CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz); }

// The states every kind but the star field sets around its drawing:
// lighting off, the given polygon flags, fog evenly toward the fog colour
// by the layer's fog amount (or off); all put back on destruction.
class CLayerDrawStates
{
public:
    // The current states are captured in the initialisers, before the body changes them. Give the
    // object a name in the Draw that uses it: an unnamed one would be destroyed, and the states
    // put back, before anything is drawn.
    CLayerDrawStates(const SkyBoxLayerCommon& common, int polyFlags)
        : lighting(CMini3D::useLighting), fog(CMini3D::fogFlag), fogColour(CMini3D::getFogColor()),
          fogStart(CMini3D::fogMin), fogEnd(CMini3D::fogMax), fogMaximum(CMini3D::fogMaxValue),
          poly(CMini3D::polyFlag)
    {
        CMini3D::setLightEnable(0);
        CMini3D::polyFlag = polyFlags;
        if (common.fogAmount > 0) {
            CMini3D::fogFlag = 1;
            // Fog starts at 0 and ends at the near plane, so whatever is visible lies beyond its
            // end and gets the full amount. That makes the tint the same at all distances, with
            // fogAmount as its strength.
            CMini3D::setFog((fogColour >> 16) & 0xFF, (fogColour >> 8) & 0xFF, fogColour & 0xFF, 0.0f,
                            CMini3D::nearClip, common.fogAmount);
        } else {
            CMini3D::fogFlag = 0;
        }
        if (common.material)
            common.material->select();
    }
    ~CLayerDrawStates()
    {
        // The default material states are set before the saved fog and lighting go back, so
        // whatever that reset does to those two is overwritten.
        CMini3D::polyFlag = poly;
        CMini3D::setDefaultMaterialStates();
        CMini3D::fogFlag = fog;
        CMini3D::setFog((fogColour >> 16) & 0xFF, (fogColour >> 8) & 0xFF, fogColour & 0xFF, fogStart, fogEnd,
                        fogMaximum);
        CMini3D::setLightEnable(lighting);
    }

private:
    int lighting, fog;
    unsigned int fogColour;
    float fogStart, fogEnd, fogMaximum;
    int poly;
};

// ---- The five kinds ----

class SkyBoxLayerDome : public SkyBoxLayerInfo
{
public:
    SkyBoxLayerCommon common;
    SkyBoxLayerPosition position;
    SkyBoxLayerUsingModel model;
    SkyBoxLayerSpinning spin;

    SkyBoxLayerDome()
    {
        type = eSkyBoxLayer_Dome;
        // One unit below the camera until LoadBinary replaces it with the position from the
        // record.
        position.position = CVector(0, -1, 0);
    }
    bool LoadBinary(CInStream& in, String& error, CStrList& log) override
    {
        // The order of the calls is the order of the records, 520 + 12 + 128 + 24 = 684 bytes;
        // swapping two would misread everything after them. The chain stops at the first part that
        // fails.
        return common.LoadBinary(in, error, log) && position.LoadBinary(in) && model.LoadBinary(in, error) &&
               spin.LoadBinary(in);
    }
    bool Cache(String& error, CStrList& log) override
    {
        return common.Cache(error, log) && model.Cache(error, log);
    }
    bool ReInit(String&, CStrList&) override
    {
        // Only the spin has a current value to restart; the dome's position is used as stored.
        spin.ReInit();
        return true;
    }
    void Process(float dt) override { spin.Process(dt); }
    void Draw() override
    {
        // Polygon flags 0 leave out depth test and depth write, so the dome covers what was drawn
        // before it and leaves no depth behind.
        const CLayerDrawStates states(common, 0);
        const unsigned int colour = CMini3D::constantColorARGB;
        const int blend = CMini3D::blendFlag, mtb = CMini3D::mtb;
        CMini3D::setMultiTextureBlend(0);
        CMini3D::blendFlag = 1;
        CMini3D::setSrcBlend(0);
        CMini3D::setDestBlend(0);
        CMini3D::enableClipping();
        CMini3D::setTextureClamp(0, 0);
        model.Draw(common.GetTexture(), common.GetMaterial(), position.position, spin.GetCurrentSelfOrientation(),
                   common.opacity);
        // The model drawing ends with blending switched off, so the caller's blend flag is put
        // back here, along with the colour and the multitexture blend.
        CMini3D::setARGB(colour);
        CMini3D::blendFlag = blend;
        CMini3D::setMultiTextureBlend(mtb);
    }
    SkyBoxLayerCommon* GetCommon() override { return &common; }
    CVector* GetPosition() override { return &position.position; }
    SkyBoxLayerSpinning* GetSpin() override { return &spin; }
    SkyBoxLayerUsingModel* GetModel() override { return &model; }
};

// A quad on a path around the camera: rotation gives the place, spin the roll, and the camera's
// own pitch and heading keep it facing the viewer.
class SkyBoxLayerBillboard : public SkyBoxLayerInfo
{
public:
    SkyBoxLayerCommon common;
    SkyBoxLayerSpinning spin;
    SkyBoxLayerWorldRotating rotation;
    SkyBoxLayerSizable size;

    SkyBoxLayerBillboard() { type = eSkyBoxLayer_Billboard; }
    bool LoadBinary(CInStream& in, String& error, CStrList& log) override
    {
        // Records of 520 + 24 + 28 + 8 = 580 bytes, in this order.
        return common.LoadBinary(in, error, log) && spin.LoadBinary(in) && rotation.LoadBinary(in) &&
               size.LoadBinary(in);
    }
    bool Cache(String& error, CStrList& log) override { return common.Cache(error, log); }
    bool ReInit(String&, CStrList&) override
    {
        spin.ReInit();
        rotation.ReInit();
        return true;
    }
    void Process(float dt) override
    {
        spin.Process(dt);
        rotation.Process(dt);
    }
    void Draw() override
    {
        // Drawn without depth test or write, so overlapping layers are sorted only by their slot
        // order.
        const CLayerDrawStates states(common, 0);
        // Faces the camera and rolls with the spin.
        const CEulerAngles angles(CMini3D::vp, CMini3D::vh, spin.GetCurrentSelfOrientation().heading);
        DrawQuad(common.GetTexture(), common.GetMaterial(), rotation.GetCurrentPosition(), angles, size.width,
                 size.height, common.opacity);
    }
    SkyBoxLayerCommon* GetCommon() override { return &common; }
    SkyBoxLayerSpinning* GetSpin() override { return &spin; }
    SkyBoxLayerWorldRotating* GetWorldRotation() override { return &rotation; }
    SkyBoxLayerSizable* GetSize() override { return &size; }
};

float horizontalLength(const CVector& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// A flat quad that drifts across the sky and fades out with its horizontal distance from the
// camera.
class SkyBoxLayerCloud : public SkyBoxLayerInfo
{
public:
    SkyBoxLayerCommon common;
    SkyBoxLayerSpinning spin;
    SkyBoxLayerTranslating translation;
    SkyBoxLayerFading fade;
    SkyBoxLayerSizable size;

    SkyBoxLayerCloud()
    {
        type = eSkyBoxLayer_Cloud;
        // DrawQuad measures these from the centre, so the default cloud is 200 units on each side.
        size.width = 100.0f;
        size.height = 100.0f;
        translation.startPosition = CVector(0, 100, 0);
    }
    bool LoadBinary(CInStream& in, String& error, CStrList& log) override
    {
        // Records of 520 + 24 + 28 + 4 + 8 = 584 bytes, in this order.
        return common.LoadBinary(in, error, log) && spin.LoadBinary(in) && translation.LoadBinary(in) &&
               fade.LoadBinary(in) && size.LoadBinary(in);
    }
    bool Cache(String& error, CStrList& log) override { return common.Cache(error, log); }
    bool ReInit(String&, CStrList&) override
    {
        spin.ReInit();
        translation.ReInit();
        fade.Process(horizontalLength(cameraPosition() - translation.GetCurrentPosition()));
        return true;
    }
    void Process(float dt) override
    {
        spin.Process(dt);
        translation.Process(dt);
        // The fade follows the translation because it needs this step's position. That position is
        // already relative to the camera, so its horizontal length is the distance itself.
        fade.Process(horizontalLength(translation.GetCurrentPosition()));
    }
    void Draw() override
    {
        const CLayerDrawStates states(common, 0);
        // A horizontal quad turning about the vertical.
        const CEulerAngles angles(-kPi / 2, spin.GetCurrentSelfOrientation().heading, 0);
        // The two opacities multiply: a layer at 0.8 that is halfway to its fade distance is drawn
        // at 0.4.
        DrawQuad(common.GetTexture(), common.GetMaterial(), translation.GetCurrentPosition(), angles, size.width,
                 size.height, common.opacity * fade.GetCurrentOpacity());
    }
    SkyBoxLayerCommon* GetCommon() override { return &common; }
    // Hands out the current position, so a value written through it drifts on from there and lasts
    // only until ReInit brings back the start position.
    CVector* GetPosition() override { return &translation.currentPosition; }
    SkyBoxLayerTranslating* GetTranslation() override { return &translation; }
    SkyBoxLayerSpinning* GetSpin() override { return &spin; }
    SkyBoxLayerFading* GetFade() override { return &fade; }
    SkyBoxLayerSizable* GetSize() override { return &size; }
};

// A field of stars fixed in place around the camera. It sets its own render states in
// SkyBoxLayerStars::Draw rather than through CLayerDrawStates, so the layer's fogAmount has no
// effect on it.
class SkyBoxLayerStarField : public SkyBoxLayerInfo
{
public:
    SkyBoxLayerCommon common;
    SkyBoxLayerStars stars;

    SkyBoxLayerStarField()
    {
        type = eSkyBoxLayer_StarField;
        // The name holds only for a layer set up by type; LoadBinary puts the name from the record
        // in its place.
        common.SetTextureName("white.tga");
    }
    bool LoadBinary(CInStream& in, String& error, CStrList& log) override
    {
        return common.LoadBinary(in, error, log) && stars.LoadBinary(in, error);
    }
    bool Cache(String& error, CStrList& log) override { return common.Cache(error, log); }
    bool ReInit(String&, CStrList&) override
    {
        // Each restart scatters the stars anew, and this is also the moment at which the layer's
        // opacity reaches their vertices.
        stars.ReInit(common.opacity);
        return true;
    }
    void Process(float) override {}
    void Draw() override { stars.Draw(common.GetTexture(), common.GetMaterial()); }
    SkyBoxLayerCommon* GetCommon() override { return &common; }
    SkyBoxLayerStars* GetStars() override { return &stars; }
};

// A drifting, spinning model, and the one kind that uses the depth buffer.
class SkyBoxLayerModel : public SkyBoxLayerInfo
{
public:
    SkyBoxLayerCommon common;
    SkyBoxLayerUsingModel model;
    SkyBoxLayerSpinning spin;
    SkyBoxLayerTranslating translation;

    SkyBoxLayerModel()
    {
        type = eSkyBoxLayer_Model;
        translation.startPosition = CVector(0, -1, 0);
    }
    bool LoadBinary(CInStream& in, String& error, CStrList& log) override
    {
        // Records of 520 + 128 + 24 + 28 = 700 bytes. The model name comes before the spin, as in
        // the dome, but there is no separate position.
        return common.LoadBinary(in, error, log) && model.LoadBinary(in, error) && spin.LoadBinary(in) &&
               translation.LoadBinary(in);
    }
    bool Cache(String& error, CStrList& log) override
    {
        return common.Cache(error, log) && model.Cache(error, log);
    }
    bool ReInit(String&, CStrList&) override
    {
        translation.ReInit();
        spin.ReInit();
        return true;
    }
    void Process(float dt) override
    {
        spin.Process(dt);
        translation.Process(dt);
    }
    void Draw() override
    {
        // With depth test and write on, the parts of a solid shape hide each other correctly.
        // CSkyBox::draw clears the depth afterwards for this reason.
        const CLayerDrawStates states(common, kPolyDepthTestWrite);
        model.Draw(common.GetTexture(), common.GetMaterial(), translation.GetCurrentPosition(),
                   spin.GetCurrentSelfOrientation(), common.opacity);
    }
    SkyBoxLayerCommon* GetCommon() override { return &common; }
    CVector* GetPosition() override { return &translation.currentPosition; }
    SkyBoxLayerTranslating* GetTranslation() override { return &translation; }
    SkyBoxLayerSpinning* GetSpin() override { return &spin; }
    SkyBoxLayerUsingModel* GetModel() override { return &model; }
};

// Returns a new layer that the caller owns, or null for a code without a kind. SetLayerType relies
// on the null for type 0 to empty a slot.
SkyBoxLayerInfo* newLayer(int type)
{
    switch (type) {
    case eSkyBoxLayer_Dome:
        return new SkyBoxLayerDome;
    case eSkyBoxLayer_Billboard:
        return new SkyBoxLayerBillboard;
    case eSkyBoxLayer_Cloud:
        return new SkyBoxLayerCloud;
    case eSkyBoxLayer_StarField:
        return new SkyBoxLayerStarField;
    case eSkyBoxLayer_Model:
        return new SkyBoxLayerModel;
    default:
        return nullptr;
    }
}

}  // namespace

CSkyBox* gSkyBox = &the_SkyBox;

// ---- Quads ----

void DrawQuad(textureStruct* texture, CMaterial* material, const CVector& position, const CEulerAngles& angles,
              float width, float height, float opacity)
{
    float r[3][3];
    skyRotation(angles, r);
    // Columns 0 and 1 of the rotation are the quad's own right and up axes in the world.
    const CVector x(r[0][0], r[1][0], r[2][0]);
    const CVector y(r[0][1], r[1][1], r[2][1]);
    const CVector wx = x * width, hy = y * height;
    const uint32_t colour = (skyAlpha(opacity) << 24) | 0x00FFFFFFu;
    // Width and height reach from the centre to the edges, so a width of 10 makes a quad 20
    // across. The corners are relative to the camera, which is set as the origin below.
    const CVector corners[4] = {position + wx + hy, position - wx + hy, position - wx - hy, position + wx - hy};
    static const float kU[4] = {1, 0, 0, 1}, kV[4] = {0, 0, 1, 1};
    SD3DLVertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = makeD3DLVertex(corners[i], colour, kU[i], kV[i]);
    static const unsigned short ballList[6] = {0, 2, 1, 0, 3, 2};

    const unsigned int savedColour = CMini3D::constantColorARGB;
    const int savedLighting = CMini3D::useLighting, savedBlend = CMini3D::blendFlag;
    CMini3D::setOrigin(cameraPosition());
    CMini3D::blendFlag = 1;
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(1);
    CMini3D::setLightEnable(0);
    CMini3D::polyFlag = 0;
    CMini3D::enableClipping();
    CMini3D::setTextureClamp(0, 0);
    skySelectSurface(texture, material);
    CMini3D::polyList(v, 4, ballList, 2);
    // The colour, lighting and blend flag go back to the caller's values, but the blend factors
    // and polyFlag are set to fixed ones. A caller that needs its own polyFlag must keep it, as
    // CLayerDrawStates does.
    CMini3D::setARGB(savedColour);
    CMini3D::setLightEnable(savedLighting);
    CMini3D::blendFlag = savedBlend;
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(0);
    CMini3D::polyFlag = kPolyDepthTestWrite;
}

// ---- The sky box ----

CSkyBox::CSkyBox() { reset(); }

CSkyBox::~CSkyBox() { reset(); }

// The slot owns its layer. Asking for the type it already holds keeps the layer with its present
// values; any other type deletes it first, so an unknown code leaves the slot empty and returns
// false.
bool CSkyBox::SetLayerType(int index, int type)
{
    if (index < 0 || index >= kMaxLayers)
        return false;
    if (layers[index] && layers[index]->type == type)
        return true;
    delete layers[index];
    layers[index] = newLayer(type);
    return layers[index] != nullptr;
}

void CSkyBox::reset()
{
    // Type 0 makes no layer, so each call deletes what the slot held. The false it returns is
    // expected here.
    for (int i = 0; i < kMaxLayers; ++i)
        SetLayerType(i, 0);
    targetAngles = CEulerAngles(0, 0, 0);
    currentAngles = CEulerAngles(0, 0, 0);
    lightningTime = lightningAttack = lightningSustain = lightningDecay = 0;
    for (int i = 0; i < kMaxLayers; ++i)
        layerGroup[i] = 0;
}

// Looks at which slots are filled, not at whether their layers are enabled or visible.
bool CSkyBox::isEmpty() const
{
    for (int i = 0; i < kMaxLayers; ++i)
        if (layers[i] && layers[i]->type != 0)
            return false;
    return true;
}

bool CSkyBox::LoadBinary(CInStream& in, String& error, CStrList& log)
{
    // The old sky is gone from here on, so a failed load does not bring it back; layers read
    // before the failure stay in their slots.
    reset();
    int32_t count;
    if (!readModelWords(in, &count, 1)) {
        error = kShortBlock;
        return false;
    }
    // The count is unsigned in the block: a huge one reads as negative.
    if (count < 0 || count > kMaxLayers) {
        // Printed as unsigned to show the value as stored: a word of all one bits appears as
        // 4294967295, not -1.
        error.printf("CSkyBox::LoadBinary - %u layers, at most %d", (unsigned)count, kMaxLayers);
        return false;
    }
    // Remembers an unknown type code while the loop goes on, so the final return can still report
    // it.
    bool result = true;
    for (int i = 0; i < count; ++i) {
        int32_t type;
        if (!readModelWords(in, &type, 1)) {
            error = kShortBlock;
            return false;
        }
        if (!SetLayerType(i, type)) {
            // Nothing of this layer can be read past an unknown type code.
            error.printf("CSkyBox::LoadBinary - layer %d has the unknown type %d", i, (int)type);
            result = false;
            continue;
        }
        if (!layers[i]->LoadBinary(in, error, log)) {
            // A more exact message from the layer, such as the one for too many stars, is kept.
            if (error.isEmpty())
                error = kShortBlock;
            return false;
        }
        // Switched on only once the whole record has been read.
        layers[i]->enabled = 1;
        layers[i]->visible = 1;
    }
    float moon[3];
    int32_t colour[3];
    // The block ends with the moon's direction and colour and one group number for each of the
    // kMaxLayers slots, however many layers were stored. The groups go straight into the member,
    // while the moon's values are copied only after all three reads succeed.
    if (!readModelFloats(in, moon, 3) || !readModelWords(in, colour, 3) || !readModelWords(in, layerGroup, kMaxLayers)) {
        error = kShortBlock;
        return false;
    }
    moonDirection = CVector(moon[0], moon[1], moon[2]);
    for (int c = 0; c < 3; ++c)
        moonColor[c] = colour[c];
    return result;
}

// Stops at the first enabled layer that fails, which leaves the later ones uncached.
bool CSkyBox::cache(String& error, CStrList& log)
{
    for (int i = 0; i < kMaxLayers; ++i)
        if (layers[i] && layers[i]->enabled && !layers[i]->Cache(error, log))
            return false;
    return true;
}

// Restarts the enabled layers of all groups, not just the one about to be drawn. It also makes
// them visible again, which undoes an earlier showLayer(layer, false).
bool CSkyBox::reinit(String& error, CStrList& log)
{
    for (int i = 0; i < kMaxLayers; ++i) {
        if (!layers[i] || !layers[i]->enabled)
            continue;
        if (!layers[i]->ReInit(error, log))
            return false;
        layers[i]->visible = 1;
    }
    return true;
}

void CSkyBox::process(float dt)
{
    // Hidden layers move on as well, so one that is shown again appears where it would have been.
    for (int i = 0; i < kMaxLayers; ++i)
        if (layers[i] && layers[i]->enabled)
            layers[i]->Process(dt);
    currentAngles = lagGracefully(currentAngles, targetAngles, kAngleLagSpeed, dt, kAngleLagRate);
    if (lightningTime > 0) {
        // Held at 0 so that a long step cannot leave a negative time.
        lightningTime -= dt;
        if (lightningTime < 0)
            lightningTime = 0;
    }
    // No flash, no brightness: the lights linked to the flash read it also
    // on frames that draw no sky (indoors, or a level without one).
    if (!(lightningTime > 0))
        lightningIntensity = 0;
}

// The parameters come as pitch, bank, heading, while CEulerAngles takes pitch, heading, bank.
// Without slam only the target changes and process lets the drawn angles follow.
void CSkyBox::setAngles(float pitch, float bank, float heading, bool slam)
{
    targetAngles = CEulerAngles(pitch, heading, bank);
    if (slam)
        currentAngles = targetAngles;
}

// The time counts down from the sum of the phases, so 0.1, 0.2 and 0.5 start it at 0.8. A call
// during a flash replaces that flash.
void CSkyBox::setLightning(float attack, float sustain, float decay)
{
    lightningAttack = attack;
    lightningSustain = sustain;
    lightningDecay = decay;
    lightningTime = attack + sustain + decay;
}

// Changes only whether the layer is drawn; process keeps moving it. An index out of range or an
// empty slot returns false.
bool CSkyBox::showLayer(int layer, bool show)
{
    if (layer < 0 || layer >= kMaxLayers || !layers[layer])
        return false;
    layers[layer]->visible = show ? 1 : 0;
    return true;
}

void CSkyBox::draw(int group)
{
    // Kept across calls, so drawing the same group again lets the motion run on, while a switch to
    // another group restarts it. The -1 makes the first draw of any other group number a restart.
    static int lastDrawnLayer = -1;
    const unsigned int savedColour = CMini3D::constantColorARGB;
    const int savedSrc = CMini3D::srcBlend, savedDest = CMini3D::destBlendFlag;
    // Both ways out of the function go through this, so the blend factors and colour are put back
    // even when the restart fails.
    auto restore = [&] {
        CMini3D::setSrcBlend(savedSrc);
        CMini3D::setDestBlend(savedDest);
        CMini3D::setARGB(savedColour);
    };

    if (group != lastDrawnLayer) {
        lastDrawnLayer = group;
        FastString error;
        CStrList log;
        if (!reinit(error, log)) {
            restore();
            return;
        }
    }

    // A first layer that covers the screen makes clearing needless.
    const SkyBoxLayerInfo* first = layers[0];
    if (first) {
        const bool shown = first->enabled && first->visible;
        SkyBoxLayerInfo* layer = layers[0];
        const SkyBoxLayerCommon* common = layer->GetCommon();
        // Something would show through if the first layer is hidden or partly transparent, so the
        // screen is cleared for it. At opacity 1 the clear is skipped.
        if (!shown || (common && common->opacity < 1.0f))
            CMini3D::clear(kClearToFog);
    }

    // The view is kept as it was before the sky turns it, to be restored after the layers.
    CMatrix camera;
    CMini3D::getViewOrientation(&camera);
    const float nearZ = CMini3D::nearClip, farZ = CMini3D::farClip;
    CMini3D::setNearFarClippingPlane(kNearClip, kFarClip);
    float r[3][3];
    // The sky is turned by turning the view: the camera matrix is multiplied by the rotation of
    // the lagging angles. With all angles 0 the product is the camera matrix itself.
    skyRotation(currentAngles, r);
    CMatrix turned;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            turned.m[i][j] = camera.m[i][0] * r[0][j] + camera.m[i][1] * r[1][j] + camera.m[i][2] * r[2][j];
    CMini3D::setViewOrientation(turned);

    bool drewModel = false;
    // Slot order is drawing order, so a later slot lies over an earlier one. Slots of other groups
    // are passed over.
    for (int i = 0; i < kMaxLayers; ++i) {
        if (layerGroup[i] != group)
            continue;
        CMini3D::setDefaultMaterialStates();
        SkyBoxLayerInfo* layer = layers[i];
        if (layer && layer->enabled && layer->visible) {
            layer->Draw();
            drewModel = drewModel || layer->type == eSkyBoxLayer_Model;
        }
    }
    // Model layers have written depth. Clearing it keeps whatever is drawn next from being hidden
    // behind the sky.
    if (drewModel)
        CMini3D::clear(kClearDepth);

    CMini3D::setNearFarClippingPlane(nearZ, farZ);
    CMini3D::setViewOrientation(camera);
    CMini3D::setTextureTransform(nullptr, -1);

    // Comes after the view is restored and before the blend factors and colour are, since the
    // flash changes both.
    drawLightning();
    restore();
}

void CSkyBox::drawLightning()
{
    const float t = lightningTime;
    // Nothing is drawn once the time has run out, and the published brightness drops to 0 with it.
    if (!(t > 0)) {
        lightningIntensity = 0;
        return;
    }
    const float a = lightningAttack, s = lightningSustain, d = lightningDecay;
    float k;
    // The time left tells the phase. With attack 0.1, sustain 0.2 and decay 0.5, 0.75 left is
    // rising at (0.8 - 0.75) / 0.1 = 0.5, 0.6 left is full brightness, and 0.25 left is falling at
    // 0.25 / 0.5 = 0.5. The tests on a and d keep a phase of no length out of the divisions.
    if (t > d + s)
        k = a > 0 ? (a + s + d - t) / a : 1.0f;  // rising
    else if (t < d)
        k = d > 0 ? t / d : 0.0f;  // falling
    else
        k = 1.0f;
    // A new random factor on each draw makes the flash flicker beneath the curve.
    k *= randomUnit();
    // The negated test also turns NaN into 0.
    if (!(k > 0))
        k = 0;
    if (k > 1)
        k = 1;
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(1);
    CMini3D::setARGB(0xFFFFFFFFu);
    // Above half brightness one fill at full alpha comes first, then the one scaled by k. For k =
    // 0.75, n starts at 1.5, so the loop runs once and the last fill has alpha 191; for k = 0.5
    // the loop does not run.
    for (float n = 2 * k; n > 1; n -= 1)
        CMini3D::boxFill(0, 0, PIXX, PIXY);
    CMini3D::setARGB((skyAlpha(k) << 24) | 0x00FFFFFFu);
    CMini3D::boxFill(0, 0, PIXX, PIXY);
    CMini3D::setDestBlend(0);
    // Published after the flicker and the limits, so readers see the same brightness as the
    // screen.
    lightningIntensity = k;
}
