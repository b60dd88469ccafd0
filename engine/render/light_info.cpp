// Light descriptions: derived matrices, volumes, visibility and strength,
// and the shared light texture list.
#include "engine/render/light_info.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/math/clip_volume.h"
#include "engine/math/mathutil.h"
#include "engine/platform/gtfo.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"

namespace {

// Texture stages of the falloff and gobo textures, and their clamp mode.
const int kFalloffStage = 8;
const int kGoboStage = 35;
const int kLightTextureClamp = 3;

// CentredPerspective is left out: it projects like these types, but its volume is a box around the
// light, so isCentredBox claims it.
bool isPerspective(int type)
{
    return type == eLightType_Spot || type == eLightType_SpotPlain;
}

// These volumes start at the light's own plane and run size.z along its Z axis, where the centred
// boxes reach half of that both ways.
bool isParallel(int type)
{
    return type == eLightType_Parallel || type == eLightType_ParallelReversed;
}

// Types whose volume is a box centred on the light.
bool isCentredBox(int type)
{
    return type == eLightType_Omni || type == eLightType_CentredPerspective || type == eLightType_FakeSpot ||
           type == eLightType_OmniPlain || type == eLightType_OmniParallelClip;
}

// Points are row vectors here, so the last four values are the translation row, as in
// toLightSpace.
void setRows(float (&m)[4][4], const float (&rows)[16])
{
    std::memcpy(m, rows, sizeof m);
}

// Returns the shared slot for a name, compared without regard to case, and claims a free slot for
// a new name. Lights asking for the same texture get the same pointer, which the list owns. A null
// or empty name gives null; a full list ends in GTFO.
textureStruct* findTexture(const char* name)
{
    if (!name || !name[0])
        return nullptr;
    for (textureStruct& t : CBasicLightInfo::textureList) {
        // Slots fill from the front and are emptied together by resetTextureList, so the first
        // empty name means that no later slot can hold a match.
        if (!t.name[0]) {
            t.setName(name);
            return &t;
        }
        if (__zel_stricmp(t.name, name) == 0)
            return &t;
    }
    GTFO("CBasicLightInfo::findTexture - no free texture slots");
}

}  // namespace

textureStruct CBasicLightInfo::textureList[kTextureListSize];
// The default textures live outside textureList, so resetTextureList leaves them alone and
// pointers to them stay good.
textureStruct CBasicLightInfo::spotTex = namedTexture("lights\\default_spot.tga");
textureStruct CBasicLightInfo::spotFalloffTex = namedTexture("lights\\default_spot_falloff.tga");
textureStruct CBasicLightInfo::omniFalloffTex = namedTexture("lights\\default_omni_falloff.tga");
textureStruct CBasicLightInfo::fakeSpotTex = namedTexture("lights\\default_fake_spot.tga");
textureStruct CBasicLightInfo::fakeSpotFalloffTex = namedTexture("lights\\default_fake_spot_falloff.tga");

// Only the shadow owner and the texture pointers are set here. setDefaults fills the geometry,
// colour and switches and leaves these fields as they are, so calling it later does not drop a
// light's textures.
CBasicLightInfo::CBasicLightInfo() : ownedTexture(nullptr)
{
    shadowOwner = -1;
    falloffTexture = nullptr;
    goboTexture = nullptr;
}

CBasicLightInfo::~CBasicLightInfo()
{
    freeMemory();
}

// The falloff and gobo pointers are borrowed, usually from the shared list or the defaults, so
// they are only cleared. ownedTexture belongs to this light and is deleted; nulling it lets the
// destructor run after an earlier call.
void CBasicLightInfo::freeMemory()
{
    falloffTexture = nullptr;
    goboTexture = nullptr;
    delete ownedTexture;
    ownedTexture = nullptr;
}

CBasicLightInfo& CBasicLightInfo::operator=(const CBasicLightInfo& o)
{
    // Without this test freeMemory would delete the very texture that is about to be copied.
    if (this == &o)
        return *this;
    freeMemory();
    // This copies the SBasicLightData part alone. ownedTexture lies outside it and stays null from
    // freeMemory unless the source has one.
    static_cast<SBasicLightData&>(*this) = o;
    if (o.ownedTexture) {
        // The copy gets its own texture object, since both destructors delete what they hold.
        ownedTexture = new textureStruct;
        if (!ownedTexture)
            GTFO("CBasicLightInfo::operator= - Out of memory");
        *ownedTexture = *o.ownedTexture;
    }
    return *this;
}

// Leaves a light that is not yet ready for use: the matrices are zero and the bounding box is
// empty until precomputeStuff or computeWorldToLightMatrix has run. For the default omni,
// precomputeStuff also replaces the fallOff of 32 with the half diagonal of the 32-unit box, about
// 27.7.
void CBasicLightInfo::setDefaults()
{
    lightType = eLightType_Omni;
    position = vzero;
    innerFalloff = 0.0f;
    fallOff = 32.0f;
    size = CVector(32.0f, 32.0f, 32.0f);
    for (float& f : bulbTerms)
        f = 0.0f;
    colour = 0x00FFFFFFu;
    intensity = 1.0f;
    lightSetFlag = lightSetSpare = lightActorFlag = 1;
    castActorShadows = castSetShadows = 0;
    skipSwitch1 = skipSwitch2 = 1;
    spareSwitch = 0;
    angles = kZeroEulerAngles;
    focalLength = 28.0f;
    aspect = 1.0f;
    spareFloat = 0.0f;
    nearClip = 1.0f;
    cheapShadow = simpleLight = 0;
    orientation.identity();
    std::memset(worldToLight, 0, sizeof worldToLight);
    std::memset(projection, 0, sizeof projection);
    halfSize = CVector(16.0f, 16.0f, 16.0f);
    boundingBox.empty();
    std::memset(spareMatrix, 0, sizeof spareMatrix);
    for (int i = 0; i < 4; ++i)
        spareMatrix[i][i] = 1.0f;
    spareWords[0] = spareWords[1] = 0;
    for (float& f : spareState)
        f = 0.0f;
}

void CDynamicLightInfo::setDefaults()
{
    // The base defaults must come first, because they switch on actor shadows and both skip
    // switches, which the lines below turn off again.
    CBasicLightInfo::setDefaults();
    castActorShadows = castSetShadows = 0;
    skipSwitch1 = skipSwitch2 = 0;
    blendMode = 2;
}

// Takes size as the given value and derives fallOff and, for the perspective shapes, aspect and
// focalLength from it; deriveSize goes the other way. Run it after changing size, position,
// angles, nearClip or the type. size.x and size.y must not be zero for perspective shapes, as they
// are divisors.
void CBasicLightInfo::precomputeStuff()
{
    switch (lightType) {
    case eLightType_Spot:
    case eLightType_SpotPlain:
        fallOff = size.z;
        aspect = size.x / size.y;
        // A focal length of 18 means a half width equal to the depth. A spot of size 64 x 32 x 128
        // gets fallOff 128, aspect 2 and focal length 72, from which deriveSize finds 2 * 128 / 4
        // = 64 wide and 32 high again.
        focalLength = 18.0f * (2.0f * size.z / size.x);
        break;
    case eLightType_CentredPerspective:
        // The light sits in the middle of its box, so it reaches only half of size.z. The focal
        // length below is the spot formula with that half depth put in.
        fallOff = 0.5f * size.z;
        aspect = size.x / size.y;
        focalLength = 18.0f * (size.z / size.x);
        break;
    case eLightType_Omni:
    case eLightType_FakeSpot:
    case eLightType_OmniPlain:
    case eLightType_OmniParallelClip:
        // The half diagonal is the distance to a corner, so the falloff sphere encloses the whole
        // box.
        fallOff = (size * 0.5f).length();
        break;
    case eLightType_Parallel:
    case eLightType_ParallelReversed:
        fallOff = size.z;
        break;
    default:
        GTFO("CBasicLightInfo::deriveSize - Shouldn't have type here %d", lightType);
    }
    // Must follow the switch, since the bounding box of the perspective types uses the new
    // fallOff. Passing null rebuilds the orientation from angles.
    computeWorldToLightMatrix(nullptr);
    if (simpleLight)
        castActorShadows = castSetShadows = 0;
}

// Sets size and halfSize from fallOff, focalLength and aspect, but leaves the matrices and
// bounding box as they were, so computeWorldToLightMatrix has to follow. focalLength and aspect
// must not be zero for perspective and parallel lights.
void CBasicLightInfo::deriveSize()
{
    if (isPerspective(lightType)) {
        const float width = 2.0f * fallOff / (focalLength / 18.0f);
        size = CVector(width, width / aspect, fallOff);
    } else if (isParallel(lightType)) {
        // Rays do not spread, so fallOff plays no part in the width. focalLength / 18 is the zoom
        // that setMini3dCamera uses: a focal length of 9 gives zoom 0.5 and a width of 4.
        const float width = 2.0f / (focalLength / 18.0f);
        size = CVector(width, width / aspect, fallOff);
    } else if (isCentredBox(lightType)) {
        // A cube around the falloff sphere. This is no exact inverse of precomputeStuff, which
        // takes the half diagonal: fallOff 32 gives a side of 64, and that cube gives back about
        // 55.4.
        size = CVector(2.0f * fallOff, 2.0f * fallOff, 2.0f * fallOff);
    } else {
        GTFO("CBasicLightInfo::deriveSize - Shouldn't have type here %d", lightType);
    }
    halfSize = size * 0.5f;
}

// Works from position and orientation alone, in unscaled units, so it does not need worldToLight
// to be up to date.
CVector CBasicLightInfo::toWorld(const CVector& local) const
{
    return position + orientation.xformB2I(local);
}

// Needs a current worldToLight. For Spot and CentredPerspective x and y come back multiplied by
// the matrix's width scale, so they are not plain distances; z always is.
CVector CBasicLightInfo::toLightSpace(const CVector& p) const
{
    const float(&m)[4][4] = worldToLight;
    return CVector(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                   p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                   p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
}

// Rebuilds everything derived from the placement: orientation, worldToLight, projection, halfSize
// and the world bounding box. A given matrix replaces the orientation without changing angles, so
// a later call with null goes back to the angles. size, nearClip and fallOff must be set
// beforehand.
void CBasicLightInfo::computeWorldToLightMatrix(const CMatrix* given)
{
    if (given)
        orientation = *given;
    else
        orientation.genMatrix(angles);
    // Scales a spot so that its side edge lies where |x| equals z. With size 64 x 64 x 128 the
    // factor is 4, and the far edge at x = 32 becomes 128, equal to its depth.
    const float a = (lightType == eLightType_Spot || lightType == eLightType_CentredPerspective)
                        ? 2.0f * size.z / size.x
                        : 1.0f;
    const CVector X = orientation.getBodyXAxisInInertialSpace();
    const CVector Y = orientation.getBodyYAxisInInertialSpace();
    const CVector Z = orientation.getBodyZAxisInInertialSpace();
    const float axes[3][3] = {{X.x, X.y, X.z}, {Y.x, Y.y, Y.z}, {Z.x, Z.y, Z.z}};
    for (int i = 0; i < 3; ++i) {
        // The light's axes stand in the columns, so multiplying a row vector by the matrix takes
        // its dot product with each axis.
        worldToLight[i][0] = axes[0][i] * a;
        worldToLight[i][1] = axes[1][i] * a;
        worldToLight[i][2] = axes[2][i];
        worldToLight[i][3] = 0.0f;
    }
    // Moves the light's position to the origin. The offset needs the same scale as its column, or
    // the origin would shift sideways.
    worldToLight[3][0] = -(position * X) * a;
    worldToLight[3][1] = -(position * Y) * a;
    worldToLight[3][2] = -(position * Z);
    worldToLight[3][3] = 1.0f;

    const float n = nearClip, d = size.z, w = size.x, h = size.y;
    switch (lightType) {
    case eLightType_Spot:
        // The fourth result is z, so after the divide u is 0.5 * x / z + 0.5: 0 at x = -z and 1 at
        // x = z, with v running the other way. Before the divide, depth goes from 0 at nearClip to
        // 1 at size.z, so the two must differ.
        setRows(projection, {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, 1.0f / (d - n), 1, 0, 0, -n / (d - n), 0});
        break;
    case eLightType_Omni:
    case eLightType_FakeSpot:
        // No perspective divide: the box maps straight to 0..1 on each axis, with y flipped. For a
        // width of 32, x = -16 gives 0 and x = 16 gives 1.
        setRows(projection, {1.0f / w, 0, 0, 0, 0, -1.0f / h, 0, 0, 0, 0, 1.0f / d, 0, 0.5f, 0.5f, 0.5f, 1});
        break;
    case eLightType_Parallel:
        setRows(projection,
                {1.0f / w, 0, 0, 0, 0, -1.0f / h, 0, 0, 0, 0, 1.0f / (d - n), 0, 0.5f, 0.5f, -n / (d - n), 1});
        break;
    case eLightType_CentredPerspective:
        setRows(projection, {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0.5f, 0.5f, 1.0f / d, 1, 0, 0, 0.5f, 0});
        break;
    case eLightType_ParallelReversed:
        // Depth runs backwards and stays in world units: size.z at the light's plane, 0 at the far
        // end.
        setRows(projection, {1.0f / w, 0, 0, 0, 0, -1.0f / h, 0, 0, 0, 0, -1.0f, 0, 0.5f, 0.5f, d, 1});
        break;
    // These types keep whatever projection they had, which is all zero after setDefaults.
    case eLightType_SpotPlain:
    case eLightType_OmniPlain:
    case eLightType_OmniParallelClip:
        break;
    default:
        GTFO("CBasicLightInfo::computeWorldToLightMatrix - Don't know light of %d type", lightType);
    }

    halfSize = size * 0.5f;
    boundingBox.empty();
    if (isPerspective(lightType)) {
        static const float kSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        // Dividing by the scale turns the edge slope back into world width: with a scale of 4, the
        // corner at depth 128 lies 32 to the side.
        for (float depth : {nearClip, fallOff})
            for (const auto& s : kSigns)
                boundingBox.add(toWorld(CVector(s[0] / a, s[1] / a, 1.0f) * depth));
    } else {
        const float zNear = isParallel(lightType) ? 0.0f : -halfSize.z;
        const float zFar = isParallel(lightType) ? size.z : halfSize.z;
        for (int i = 0; i < 8; ++i)
            boundingBox.add(toWorld(CVector(i & 1 ? halfSize.x : -halfSize.x, i & 2 ? halfSize.y : -halfSize.y,
                                            i & 4 ? zFar : zNear)));
    }
}

// Makes the light the camera, for views drawn from where it stands. Parallel lights pass a zoom
// ratio and the others a focal length; both need focalLength to match size.
void CBasicLightInfo::setMini3dCamera(CDisplayList&) const
{
    if (isParallel(lightType)) {
        CMini3D::setProjectionMode(1);
        CMini3D::setZoom(focalLength / 18.0f, eZoom_Default);
    } else {
        CMini3D::setProjectionMode(0);
        CMini3D::setFocalLength(focalLength, eZoom_Default);
    }
    CMini3D::setViewPosition(position);
    CMini3D::setViewOrientation(orientation);
}

// A fake spot shines from the middle of its box's +Y face. Its box and
// getStrengthBasedOnLinearFalloff still go by position, so the two points must not be swapped.
CVector CBasicLightInfo::getLightPos() const
{
    if (lightType == eLightType_FakeSpot)
        return position + orientation.getBodyYAxisInInertialSpace() * (0.5f * size.y);
    return position;
}

// Sends the stored matrices as they are, so computeWorldToLightMatrix must have run since the
// light last moved.
void CBasicLightInfo::setRenderState() const
{
    CMini3D::setWorldToLightMatrix(&worldToLight[0][0], &projection[0][0], nearClip, fallOff);
    // Splits the packed 0x00RRGGBB colour. Intensity may push a channel above 1, as nothing is
    // clamped here: 255 at intensity 2 gives 2.0.
    const float r = (float)((colour >> 16) & 255) * intensity / 255.0f;
    const float g = (float)((colour >> 8) & 255) * intensity / 255.0f;
    const float b = (float)(colour & 255) * intensity / 255.0f;
    CMini3D::setLightColor(r, g, b, 0);
    CMini3D::setLightVector(orientation.getBodyZAxisInInertialSpace(), 0);
    // A null texture is not sent, so this call leaves the stage's texture alone, though the clamp
    // modes below are set either way.
    if (falloffTexture)
        CMini3D::texture(falloffTexture, kFalloffStage);
    if (goboTexture)
        CMini3D::texture(goboTexture, kGoboStage);
    CMini3D::setTextureClamp(kLightTextureClamp, kFalloffStage);
    CMini3D::setTextureClamp(kLightTextureClamp, kGoboStage);
    CMini3D::setOmniLight(getLightPos(), fallOff, r, g, b);
}

// The plain omni and the parallel-clip omni answer false, although their volumes are centred boxes
// too.
bool CBasicLightInfo::useCubeShadow() const
{
    return lightType == eLightType_Omni || lightType == eLightType_CentredPerspective ||
           lightType == eLightType_FakeSpot;
}

// The box is in the light's own unrotated space. For spots it encloses the whole cone, which is
// widest at its far end.
CBoundingBox3D CBasicLightInfo::getBodyBoundingBox() const
{
    const bool fromPlane = isPerspective(lightType) || isParallel(lightType);
    return CBoundingBox3D(CVector(-0.5f * size.x, -0.5f * size.y, fromPlane ? 0.0f : -0.5f * size.z),
                          CVector(0.5f * size.x, 0.5f * size.y, fromPlane ? size.z : 0.5f * size.z));
}

// Writes six planes with outward normals, so a point is inside when normal * point <= distance for
// each of them; both arrays need room for six. A type without a volume returns 0 and writes
// nothing. halfSize must be current.
int CBasicLightInfo::getWorldSpaceClipPlanes(CVector* normals, float* distances) const
{
    const CVector X = orientation.getBodyXAxisInInertialSpace();
    const CVector Y = orientation.getBodyYAxisInInertialSpace();
    const CVector Z = orientation.getBodyZAxisInInertialSpace();
    if (isPerspective(lightType)) {
        const CVector c0 = toWorld(CVector(halfSize.x, halfSize.y, size.z));
        const CVector c1 = toWorld(CVector(-halfSize.x, halfSize.y, size.z));
        const CVector c2 = toWorld(CVector(halfSize.x, -halfSize.y, size.z));
        const CVector c3 = toWorld(CVector(-halfSize.x, -halfSize.y, size.z));
        // The pairs walk round the far rectangle in one direction, so all four normals face the
        // same way relative to the cone. Swapping the two corners of a pair would turn its plane
        // inside out.
        const CVector* pairs[4][2] = {{&c3, &c1}, {&c1, &c0}, {&c0, &c2}, {&c2, &c3}};
        for (int i = 0; i < 4; ++i) {
            normals[i] = computeNormal(position, *pairs[i][0], *pairs[i][1]);
            // Each side plane passes through the light itself, so the position gives its distance.
            distances[i] = normals[i] * position;
        }
        normals[4] = Z * -1.0f;
        distances[4] = -(Z * position) - nearClip;
        normals[5] = Z;
        distances[5] = Z * position + size.z;
        return 6;
    }
    const bool halfOpen = isParallel(lightType) || lightType == eLightType_OmniParallelClip;
    if (!halfOpen && !isCentredBox(lightType))
        return 0;
    const CVector axes[3] = {X, Y, Z};
    const float extents[3] = {halfSize.x, halfSize.y, halfSize.z};
    for (int i = 0; i < 3; ++i) {
        const float at = axes[i] * position;
        normals[2 * i] = axes[i] * -1.0f;
        normals[2 * i + 1] = axes[i];
        // Along Z these volumes start at the light and run the full size.z, which includes
        // OmniParallelClip although it is centred on its other two axes.
        if (i == 2 && halfOpen) {
            distances[4] = -at;
            distances[5] = at + size.z;
        } else {
            distances[2 * i] = -at + extents[i];
            distances[2 * i + 1] = at + extents[i];
        }
    }
    return 6;
}

// Describes the volume as slabs, each a normal with a lowest and highest dot product. Types not
// listed leave the volume untouched, including its count, so the caller must not take an old count
// for this light's.
void CBasicLightInfo::getWorldSpaceClipVolume(CClipVolume* volume) const
{
    const CVector X = orientation.getBodyXAxisInInertialSpace();
    const CVector Y = orientation.getBodyYAxisInInertialSpace();
    const CVector Z = orientation.getBodyZAxisInInertialSpace();
    auto slab = [volume](const CVector& n, float lo, float hi) {
        SClipSlab& s = volume->slabs[volume->count++];
        s.normal = n;
        s.min = lo;
        s.max = hi;
    };
    switch (lightType) {
    case eLightType_Omni:
    case eLightType_CentredPerspective:
    case eLightType_FakeSpot:
        volume->count = 0;
        slab(X, X * position - halfSize.x, X * position + halfSize.x);
        slab(Y, Y * position - halfSize.y, Y * position + halfSize.y);
        slab(Z, Z * position - halfSize.z, Z * position + halfSize.z);
        break;
    case eLightType_Spot: {
        CVector normals[6];
        float distances[6];
        // Only the first four normals are used; the near and far planes share the Z axis and
        // become the single slab after the loop.
        getWorldSpaceClipPlanes(normals, distances);
        const CVector corners[4] = {toWorld(CVector(halfSize.x, halfSize.y, size.z)),
                                    toWorld(CVector(-halfSize.x, halfSize.y, size.z)),
                                    toWorld(CVector(halfSize.x, -halfSize.y, size.z)),
                                    toWorld(CVector(-halfSize.x, -halfSize.y, size.z))};
        volume->count = 0;
        for (int i = 0; i < 4; ++i) {
            // The far corners across the frustum lie furthest inside.
            float lowest = normals[i] * corners[0];
            for (const CVector& c : corners)
                lowest = std::fmin(lowest, normals[i] * c);
            // The side plane goes through the light, so its upper bound is the dot product there.
            // For a light at the origin with size 20 x 20 x 10, the +x side has the normal (0.707,
            // 0, -0.707), and its slab runs from about -14.1 to 0.
            slab(normals[i], lowest, normals[i] * position);
        }
        slab(Z, Z * position + nearClip, Z * position + fallOff);
        break;
    }
    case eLightType_Parallel:
    case eLightType_ParallelReversed:
        volume->count = 0;
        slab(X, X * position - halfSize.x, X * position + halfSize.x);
        slab(Y, Y * position - halfSize.y, Y * position + halfSize.y);
        slab(Z, Z * position, Z * position + size.z);
        break;
    default:
        break;
    }
}

// Gives each box corner one bit for each side of the volume it lies beyond. One corner with no
// bits settles it as visible; otherwise the box is rejected only when all eight corners share a
// bit. A box that merely passes near an edge may therefore count as visible.
bool CBasicLightInfo::isBoxVisible(const CBoundingBox3D& box) const
{
    int common = 0x3F;
    for (int i = 0; i < 8; ++i) {
        const CVector p = toLightSpace(box.corner(i));
        int code = 0;
        if (isPerspective(lightType)) {
            // Corners behind the light have negative depth; the absolute value keeps the left,
            // right, up and down tests in order for them.
            const float az = std::fabs(p.z);
            code |= p.z < nearClip ? 0x10 : 0;
            code |= p.z > fallOff ? 0x20 : 0;
            code |= p.x > az ? 1 : 0;
            code |= p.x < -az ? 2 : 0;
            code |= p.y > az ? 4 : 0;
            code |= p.y < -az ? 8 : 0;
        } else if (isCentredBox(lightType) || isParallel(lightType)) {
            code |= p.x > halfSize.x ? 1 : 0;
            code |= p.x < -halfSize.x ? 2 : 0;
            code |= p.y > halfSize.y ? 4 : 0;
            code |= p.y < -halfSize.y ? 8 : 0;
            if (isParallel(lightType)) {
                // Near and far swap bits compared with the perspective branch. That is harmless,
                // as codes are compared only among corners tested against the same light.
                code |= p.z > size.z ? 0x10 : 0;
                code |= p.z < 0.0f ? 0x20 : 0;
            } else {
                code |= p.z > halfSize.z ? 0x10 : 0;
                code |= p.z < -halfSize.z ? 0x20 : 0;
            }
        } else {
            GTFO("CBasicLightInfo::isBoxVisible - Unknown light type %d", lightType);
        }
        if (code == 0)
            return true;
        // Corners coded 1 and 5 keep bit 1, so both lie beyond the same side; 1 and 4 leave 0, and
        // the box may cross the volume.
        common &= code;
    }
    return common == 0;
}

// Uses position and orientation rather than worldToLight, so the radius is compared in world
// units. Spots are tested against their enclosing box, not the cone, so true can mean merely
// close. Touching counts as visible, and a radius of 0 makes this a point test, as the strength
// code uses it.
bool CBasicLightInfo::isSphereVisible(CVector* centre, float r) const
{
    const CVector d = *centre - position;
    const CVector p(d * orientation.getBodyXAxisInInertialSpace(), d * orientation.getBodyYAxisInInertialSpace(),
                    d * orientation.getBodyZAxisInInertialSpace());
    float zLow, zHigh;
    if (isCentredBox(lightType)) {
        zLow = -halfSize.z;
        zHigh = halfSize.z;
    } else if (isPerspective(lightType)) {
        zLow = nearClip;
        zHigh = size.z;
    } else if (isParallel(lightType)) {
        zLow = 0.0f;
        zHigh = size.z;
    } else {
        GTFO("CBasicLightInfo::isSphereVisible - Unknown light type %d", lightType);
    }
    return !(p.x - r > halfSize.x || p.x + r < -halfSize.x || p.y - r > halfSize.y || p.y + r < -halfSize.y ||
             p.z + r < zLow || p.z - r > zHigh);
}

// Tests the light's volume against the current CMini3D view, so the view must be set up first. As
// in isBoxVisible, the light is hidden only when all eight corners share an outside bit.
bool CBasicLightInfo::isVisible() const
{
    CVector local[8];
    if (isPerspective(lightType)) {
        const float sx = size.x / size.z, sy = size.y / size.z;
        for (int i = 0; i < 8; ++i)
            local[i] = CVector(i & 1 ? sx : -sx, i & 2 ? sy : -sy, 1.0f) * (i & 4 ? fallOff : nearClip);
    } else if (isCentredBox(lightType) || isParallel(lightType)) {
        const bool fromPlane = isParallel(lightType);
        for (int i = 0; i < 8; ++i)
            local[i] = CVector(i & 1 ? halfSize.x : -halfSize.x, i & 2 ? halfSize.y : -halfSize.y,
                               i & 4 ? (fromPlane ? size.z : halfSize.z) : (fromPlane ? 0.0f : -halfSize.z));
    } else {
        GTFO("CBasicLightInfo::isVisible - Don't know how to handle light of type %d", lightType);
    }
    // The corners are world positions, so the origin goes to zero first. It is not put back, and
    // callers must expect it changed.
    CMini3D::setOrigin(vzero);
    int codes = 63;
    for (const CVector& c : local) {
        const CVector w = toWorld(c);
        const float point[3] = {w.x, w.y, w.z};
        codes &= CMini3D::returnCode(point);
    }
    return codes == 0;
}

// A ranking value that shrinks with distance, not a true area: the light's size counts only
// through the radius added to the depth. It needs a current bounding box and, like isVisible,
// resets the CMini3D origin.
float CBasicLightInfo::getScreenArea() const
{
    CMini3D::setOrigin(vzero);
    const CVector centre = boundingBox.center();
    const float radius = ((boundingBox.max - boundingBox.min) * 0.5f).length();
    const float point[3] = {centre.x, centre.y, centre.z};
    const float depth = CMini3D::rotateZ(point) + radius;
    // The far side of the bounding sphere is at or behind the viewer. Stopping here also keeps the
    // quotient below 100.
    if (depth <= 1.0f)
        return 0.0f;
    const float area = 100.0f / depth;
    // Since the quotient is under 100, a cheap-shadow light always scores below -100, behind every
    // other light: at depth 50 it gets -198 instead of 2.
    return cheapShadow ? area - 200.0f : area;
}

// Returns 0..1 for a world point from shape and distance alone; colour and intensity are not
// included. Needs current matrices for the cone types.
float CBasicLightInfo::getStrengthBasedOnLinearFalloff(const CVector& p) const
{
    float s = 0.0f;
    switch (lightType) {
    case eLightType_Spot:
    case eLightType_CentredPerspective:
    case eLightType_FakeSpot:
    case eLightType_SpotPlain: {
        const float t = distance(position, p) - innerFalloff;
        if (t < 0.0f) {
            s = 1.0f;
        } else {
            // The second test also protects the division below from a zero or negative range.
            if (t > fallOff || fallOff <= innerFalloff)
                return 0.0f;
            // With no inner radius and a fallOff of 32, a point 8 away gets 24 / 32 = 0.75 before
            // the cone factor.
            s = (fallOff - t) / (fallOff - innerFalloff);
            if (s <= 0.0f)
                return 0.0f;
        }
        const CVector l = toLightSpace(p);
        float z = l.z;
        if (z <= 0.0f) {
            // Spots light nothing behind them, while the centred perspective light shines both
            // ways and has its depth mirrored.
            if (lightType != eLightType_CentredPerspective)
                return 0.0f;
            z = std::fabs(z);
        }
        // Written as a negated test so that a NaN coordinate also ends in 0.
        if (!(std::fabs(l.x) <= z && std::fabs(l.y) <= z))
            return 0.0f;
        // Both axes of worldToLight share the scale taken from the width, so aspect brings the
        // height edge to 1 as well. In a 64 x 32 x 128 spot, y = 16 at depth 128 gives 64 / 128 *
        // 2 = 1. Strength fades with the distance from the axis: u = 0.3 and v = 0.4 leave half.
        const float u = l.x / z, v = aspect * l.y / z;
        s *= 1.0f - std::fmin(1.0f, std::sqrt(u * u + v * v));
        break;
    }
    case eLightType_Parallel:
    case eLightType_ParallelReversed:
    case eLightType_OmniParallelClip: {
        // These lights do not fade: full strength inside both the box and the fallOff sphere,
        // nothing elsewhere. Far corners of the box can lie beyond the sphere: with fallOff 64, a
        // point at x = 32, z = 60 is 68 away and gets 0.
        if (distance(position, p) > fallOff)
            return 0.0f;
        CVector at = p;
        if (!isSphereVisible(&at, 0.0f))
            return 0.0f;
        s = 1.0f;
        break;
    }
    case eLightType_Omni:
    case eLightType_OmniPlain: {
        const float d = distance(p, position);
        // Checking fallOff here keeps a zero radius from reaching the division. The light's box
        // and rotation play no part.
        if (d > fallOff || fallOff <= 0.0f)
            return 0.0f;
        s = d <= 0.0f ? 1.0f : 1.0f - d / fallOff;
        break;
    }
    default:
        break;
    }
    return s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
}

// A null or empty name removes the texture. The pointer is into the shared list, so the light must
// not delete it.
void CBasicLightInfo::setFalloffTexture(const char* textureName)
{
    falloffTexture = findTexture(textureName);
}

void CBasicLightInfo::setGoboTexture(const char* textureName)
{
    goboTexture = findTexture(textureName);
}

// The omni borrows the spot's gobo but has its own falloff. Plain types get null for both, and so
// does an unknown type, without GTFO.
void CBasicLightInfo::getDefaultLightTextures(int type, textureStruct** gobo, textureStruct** falloff)
{
    switch (type) {
    case eLightType_Omni:
        *gobo = &spotTex;
        *falloff = &omniFalloffTex;
        break;
    case eLightType_FakeSpot:
        *gobo = &fakeSpotTex;
        *falloff = &fakeSpotFalloffTex;
        break;
    case eLightType_Spot:
    case eLightType_Parallel:
    case eLightType_CentredPerspective:
    case eLightType_ParallelReversed:
        *gobo = &spotTex;
        *falloff = &spotFalloffTex;
        break;
    default:
        *gobo = nullptr;
        *falloff = nullptr;
        break;
    }
}

// Goes by the current lightType, so set the type first and call this again after changing it. The
// gobo half of the pair is dropped.
void CBasicLightInfo::setDefaultFalloffTexture()
{
    textureStruct* gobo;
    getDefaultLightTextures(lightType, &gobo, &falloffTexture);
}

void CBasicLightInfo::setDefaultGoboTexture()
{
    textureStruct* falloff;
    getDefaultLightTextures(lightType, &goboTexture, &falloff);
}

bool CBasicLightInfo::cacheDefaultLightTextures(CStrList& errors, CStrList& warnings)
{
    bool ok = true;
    // Carries on after a failure, so one call reports each default texture that could not be
    // cached.
    for (textureStruct* t : {&spotTex, &spotFalloffTex, &omniFalloffTex, &fakeSpotTex, &fakeSpotFalloffTex}) {
        FastString error;
        if (!CMini3D::cacheTexture(t, error, warnings)) {
            errors.add(error);
            ok = false;
        }
    }
    return ok;
}

// Empties the slots for reuse. Lights keep their pointers into the list, and a slot may soon hold
// another name, so they must have their textures set again.
void CBasicLightInfo::resetTextureList()
{
    for (textureStruct& t : textureList)
        t = textureStruct();
}
