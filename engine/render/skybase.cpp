// The sky box's layer components: their records, their motion and the
// model and star drawing they share.
#include "engine/render/skybase.h"

#include <cmath>
#include <cstring>

#include "engine/core/strlist.h"
#include "engine/file/qmstream_binary.h"
#include "engine/math/math_consts.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mini3d.h"
#include "engine/render/model_stream.h"

// Implements the parts from which the sky layer kinds are assembled, each reading its own record
// and running its own motion or drawing. LoadBinary fills only the start values of the moving
// parts, so ReInit has to run before their current values mean anything; Process then advances
// those by the elapsed time. Readers return false on a short record, mostly without an error text,
// and leave the wording to their caller. Positions are relative to the camera, because the draw
// methods add the camera position as the origin.
const char* const kDefaultDomeModelName = "skydome01.smf";

namespace {

// Half the angular size of a star, radians (0.1 degree).
constexpr float kStarHalfSize = 0.0017453293f;
constexpr float kTwoToThe31 = 2147483648.0f;

// A point of the star sphere at azimuth a and elevation e.
CVector starPoint(float a, float e)
{
    // Elevation 0 is the horizon and y points up: azimuth 0 at elevation 0 gives (1000, 0, 0), and
    // an elevation of pi/2 gives a point straight overhead.
    const float r = SkyBoxLayerStars::kRadius;
    return CVector(r * fcos(a) * fcos(e), r * fsin(e), r * fsin(a) * fcos(e));
}

}  // namespace

bool skyReadName(CInStream& in, char* out, int size)
{
    // A short read empties the name, so the caller is not left with half of one.
    if (in.read(out, size) != size) {
        out[0] = 0;
        return false;
    }
    // A field filled to the last byte loses that byte: 256 bytes hold at most 255 characters.
    out[size - 1] = 0;
    return true;
}

uint32_t skyAlpha(float opacity)
{
    const float scaled = 255.0f * opacity;
    // Written as a negated test so that NaN, which fails each comparison, also gives 0.
    if (!(scaled > 0))
        return 0;
    // The upper limit is tested before the cast, since converting a float too large for the
    // integer type is undefined. An opacity of 0.5 gives 127.5 and so 127.
    return scaled >= 255.0f ? 255u : (uint32_t)scaled;
}

void skySelectSurface(textureStruct* texture, CMaterial* material)
{
    if (material)
        material->select();
    else if (texture && texture->name[0] && texture->slot > 0)
        CMini3D::texture(texture, 0);
    else
        CMini3D::selectWhiteTexture(0);
}

// ---- Common ----

SkyBoxLayerCommon::~SkyBoxLayerCommon() { releaseMaterial(); }

void SkyBoxLayerCommon::releaseMaterial()
{
    // Gives back the reference that Cache took; clearing the pointer makes a second call harmless.
    if (material)
        CMaterialCache::removeReference(material);
    material = nullptr;
}

bool SkyBoxLayerCommon::LoadBinary(CInStream& in, String&, CStrList&)
{
    char name[kNameSize];
    if (!skyReadName(in, name, kNameSize))
        return false;
    SetTextureName(name);
    if (!skyReadName(in, materialName, kNameSize))
        return false;
    // The floats are read into a local array first, so a short read leaves opacity and fogAmount
    // as they were.
    float values[2];
    if (!readModelFloats(in, values, 2))
        return false;
    opacity = values[0];
    fogAmount = values[1];
    return true;
}

void SkyBoxLayerCommon::SetTextureName(const char* name)
{
    char copy[kNameSize];
    // strncpy writes no terminator when the name fills the space, hence the explicit zero after
    // it. A null name is treated as empty.
    std::strncpy(copy, name ? name : "", kNameSize - 1);
    copy[kNameSize - 1] = 0;
    texture.setName(copy);
}

bool SkyBoxLayerCommon::Cache(String& error, CStrList&)
{
    if (texture.name[0])
        CMini3D::cacheTextureUngracefully(&texture);
    // The old material is set aside and released only after the load, so a material named both
    // before and after keeps a holder throughout. With an empty name the old one is simply
    // released.
    CMaterial* held = material;
    material = nullptr;
    if (materialName[0]) {
        // The material is named without its extension.
        char base[kNameSize];
        // The copy fits because both buffers are kNameSize long and skyReadName terminates
        // materialName. Only the last dot is cut: "a.b.mat" becomes "a.b".
        std::strcpy(base, materialName);
        if (char* dot = std::strrchr(base, '.'))
            *dot = 0;
        material = CMaterialCache::loadByName(base, 1, error);
        if (material)
            material->cacheUngracefully();
    }
    if (held)
        CMaterialCache::removeReference(held);
    // Emptying the name makes a later Cache call succeed without a material instead of failing
    // again.
    if (materialName[0] && !material) {
        materialName[0] = 0;
        return false;
    }
    return true;
}

// ---- Motion ----

bool SkyBoxLayerSpinning::LoadBinary(CInStream& in)
{
    float v[6];
    if (!readModelFloats(in, v, 6))
        return false;
    initialOrientation = CEulerAngles(v[0], v[1], v[2]);
    spinRate = CEulerAngles(v[3], v[4], v[5]);
    return true;
}

void SkyBoxLayerSpinning::Process(float dt)
{
    currentOrientation.pitch = wrapPi(currentOrientation.pitch + spinRate.pitch * dt);
    currentOrientation.heading = wrapPi(currentOrientation.heading + spinRate.heading * dt);
    currentOrientation.bank = wrapPi(currentOrientation.bank + spinRate.bank * dt);
}

bool SkyBoxLayerPosition::LoadBinary(CInStream& in)
{
    float v[3];
    if (!readModelFloats(in, v, 3))
        return false;
    position = CVector(v[0], v[1], v[2]);
    return true;
}

bool SkyBoxLayerTranslating::LoadBinary(CInStream& in)
{
    float v[7];
    if (!readModelFloats(in, v, 7))
        return false;
    startPosition = CVector(v[0], v[1], v[2]);
    velocity = CVector(v[3], v[4], v[5]);
    range = v[6];
    return true;
}

void SkyBoxLayerTranslating::Process(float dt)
{
    // The position is relative to the camera, so its horizontal length is the distance from the
    // viewer. Height plays no part in the range test.
    currentPosition = currentPosition + velocity * dt;
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
    // Without motion there is no direction, and the division by speed below would be by zero.
    if (!(speed > 0))
        return;
    const float distance = std::sqrt(currentPosition.x * currentPosition.x + currentPosition.z * currentPosition.z);
    if (!(distance > range))
        return;
    const CVector n = velocity * (1.0f / speed);
    const float h = std::sqrt(n.x * n.x + n.z * n.z);
    // A purely vertical drift has no side to come back from: it stays.
    if (!(h > 0))
        return;
    // Dividing by h makes up for the part of the unit direction that is vertical, so the
    // horizontal distance comes out at about the range. Velocity (3, 0, 4) with range 1000 gives n
    // = (0.6, 0, 0.8) and a return near x = -600, z = -800. Any sideways offset is dropped: the
    // new path leads through the vertical above or below the camera.
    const float s = range / h - 0.00001f;
    currentPosition = CVector(-n.x * s, startPosition.y, -n.z * s);
}

bool SkyBoxLayerWorldRotating::LoadBinary(CInStream& in)
{
    float v[7];
    if (!readModelFloats(in, v, 7))
        return false;
    initialAngles = CEulerAngles(v[0], v[1], v[2]);
    angleRate[0] = v[3];
    angleRate[1] = v[4];
    angleRate[2] = v[5];
    distance = v[6];
    return true;
}

void SkyBoxLayerWorldRotating::updatePosition()
{
    // The position is derived from the angles alone, so this must follow each change to
    // currentAngles or distance.
    currentPosition = orient2Delta(currentAngles) * distance;
}

void SkyBoxLayerWorldRotating::ReInit()
{
    currentAngles = initialAngles;
    updatePosition();
}

void SkyBoxLayerWorldRotating::Process(float dt)
{
    currentAngles.pitch += angleRate[0] * dt;
    currentAngles.heading += angleRate[1] * dt;
    currentAngles.bank += angleRate[2] * dt;
    updatePosition();
}

bool SkyBoxLayerFading::LoadBinary(CInStream& in) { return readModelFloats(in, &fadeDistance, 1); }

void SkyBoxLayerFading::Process(float distance)
{
    // Testing the far case first also keeps a fade distance of 0 out of the division. With a fade
    // distance of 1000, a distance of 250 gives 0.75.
    opacity = distance >= fadeDistance ? 0.0f : 1.0f - distance / fadeDistance;
}

bool SkyBoxLayerSizable::LoadBinary(CInStream& in)
{
    float v[2];
    if (!readModelFloats(in, v, 2))
        return false;
    width = v[0];
    height = v[1];
    return true;
}

// ---- Model ----

SkyBoxLayerUsingModel::SkyBoxLayerUsingModel() { model.setModelName(kDefaultDomeModelName); }

bool SkyBoxLayerUsingModel::LoadBinary(CInStream& in, String& error)
{
    char name[kNameSize];
    if (!skyReadName(in, name, kNameSize))
        return false;
    // An empty name gets its own message; a short read returns false with the error untouched, and
    // CSkyBox::LoadBinary then supplies the text.
    if (!name[0]) {
        error = "SkyBoxLayerUsingModel::LoadBinary - empty model name";
        return false;
    }
    model.setModelName(name);
    return true;
}

bool SkyBoxLayerUsingModel::Cache(String& error, CStrList& log)
{
    if (!model.getModelName()[0])
        return true;
    return model.cache(error, log, true);
}

void SkyBoxLayerUsingModel::Draw(textureStruct* texture, CMaterial* material, const CVector& position,
                                 const CEulerAngles& orientation, float opacity)
{
    // Leaves before any render state is changed when no model is loaded.
    if (!model.hasModel())
        return;
    CModel* shape = model.getModelPtr();
    CMini3D::enableClipping();
    // The offset goes into the origin, so the instance itself is placed at zero and only turned.
    CMini3D::setOrigin(CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz) + position);
    CMini3D::blendFlag = 1;
    CMini3D::setOpacity(opacity);
    CMini3D::instance(orientation, CVector(0, 0, 0));
    CMesh* first = shape->parts.n() > 0 ? shape->parts[0].mesh : nullptr;
    // A material or named texture of the layer replaces the model's own surfaces, and then only
    // the mesh of the first part is drawn. Otherwise the model renders itself.
    if (material || (texture && texture->name[0])) {
        skySelectSurface(texture, material);
        if (first)
            first->render();
    } else {
        model.render();
    }
    CMini3D::blendFlag = 0;
    CMini3D::instanceRestore();
}

// ---- Stars ----

bool SkyBoxLayerStars::LoadBinary(CInStream& in, String& error)
{
    int32_t count;
    if (!readModelWords(in, &count, 1))
        return false;
    // The vertex and index arrays have a fixed size, so a larger count is refused here; starCount
    // keeps its earlier value.
    if (count < 0 || count > kMaxStars) {
        error.printf("SkyBoxLayerStars::LoadBinary - %d stars, at most %d fit", (int)count, kMaxStars);
        return false;
    }
    starCount = count;
    return true;
}

void SkyBoxLayerStars::ReInit(float opacity)
{
    // The count is held to the arrays again because starCount is public and can be set without
    // LoadBinary.
    const int count = starCount < 0 ? 0 : (starCount > kMaxStars ? kMaxStars : starCount);
    // The opacity is baked into the vertex colours, so a later change of it shows only after the
    // next ReInit.
    const uint32_t alpha = skyAlpha(opacity);
    for (int i = 0; i < count; ++i) {
        const float r1 = (float)randomStep();
        const float r2 = (float)randomStep();
        const uint32_t grey = randomStep() % 255u;
        const float azimuth = -kPi + 2.0f * kPi * r1 / kTwoToThe31;
        // The lowest elevation is 9 degrees and the random part spans 63 more; a draw of half the
        // full scale gives 40.5 degrees.
        const float elevation = kPi / 20.0f + 0.35f * kPi * r2 / kTwoToThe31;
        const uint32_t colour = (alpha << 24) | (grey << 16) | (grey << 8) | grey;
        const CVector corners[4] = {
            starPoint(azimuth + kStarHalfSize, elevation + kStarHalfSize),
            starPoint(azimuth - kStarHalfSize, elevation + kStarHalfSize),
            starPoint(azimuth - kStarHalfSize, elevation - kStarHalfSize),
            starPoint(azimuth + kStarHalfSize, elevation - kStarHalfSize),
        };
        // All corners share the texture coordinate (0.5, 0.5), so the star takes its colour from
        // the middle of the texture.
        for (int c = 0; c < 4; ++c)
            vertices[4 * i + c] = makeD3DLVertex(corners[c], colour, 0.5f, 0.5f);
        static const uint16_t kQuad[6] = {0, 1, 2, 0, 2, 3};
        // Star 1 uses vertices 4 to 7 and gets the indices 4, 5, 6, 4, 6, 7. The highest index,
        // 1023 for star 255, fits in 16 bits.
        for (int k = 0; k < 6; ++k)
            indices[6 * i + k] = (uint16_t)(4 * i + kQuad[k]);
    }
}

void SkyBoxLayerStars::Draw(textureStruct* texture, CMaterial* material)
{
    const int count = starCount < 0 ? 0 : (starCount > kMaxStars ? kMaxStars : starCount);
    const int savedFog = CMini3D::fogFlag, savedBlend = CMini3D::blendFlag;
    CMini3D::enableClipping();
    CMini3D::setOrigin(CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz));
    skySelectSurface(texture, material);
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(1);
    CMini3D::fogFlag = 0;
    // polyList takes the number of vertices and then of triangles, two for each star.
    if (count > 0)
        CMini3D::polyList(vertices, 4 * count, indices, 2 * count);
    CMini3D::setDestBlend(0);
    CMini3D::fogFlag = savedFog;
    CMini3D::blendFlag = savedBlend;
}
