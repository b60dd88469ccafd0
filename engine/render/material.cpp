// Materials: defaults, the binary record, comparison, texture caching and
// selection into CMini3D.
#include "engine/render/material.h"

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/file/qmstream_binary.h"
#include "engine/file/qmstream_file.h"
#include "engine/game/asset_build_deps.h"
#include "engine/platform/gtfo.h"
#include "engine/render/mini3d.h"
#include "engine/render/wiirend_texture.h"

#include <cstdio>
#include <cstring>

// Fills a material from a fixed-order binary record, compares materials, caches their textures and
// pushes their state into the static state of CMini3D. Ten texture roles, numbered alike by
// roleTexture and kRoles, drive caching, selection and comparison, and the global map switches
// decide which of them take part. A material is loaded first, then cached, then selected; select
// stops fatally while cachedFlag is zero. Values CMini3D keeps under its save names serve as the
// baseline that select returns to where a material asks for nothing special.
const char* const kMaterialDirectory = "materials";

// Zero turns a group of roles off and any other value turns it on. Both cache and select consult
// these switches through roleTakesPart, so a role switched on after cache ran brings in a texture
// that call skipped.
int32_t gDiffuseMapFlag = 1;
int32_t gSpecMapFlag = 1;
int32_t gBumpMapFlag = 1;
bool gRenderSphereMaps = true;

float CMaterial::currentTime = 0.0f;

namespace {

// Defaults of a fresh material.
constexpr int32_t kDefaultGeometryTypes = 63;
// This sets kFlag2PolyFlag40 and kFlag2PolyFlag80 but not kFlag2OwnPolyFlags, so a fresh material
// carries both depth bits without applying them.
constexpr int32_t kDefaultFlags2 = 6;
constexpr float kDefaultMaxSpecularPower = 128.0f;
constexpr float kDefaultEmbossTexelOffset = 0.01f;
constexpr int32_t kDefaultUVChannels = 0x29500;
// The reference of the alpha-tested blend, scaled by the constant alpha.
constexpr float kAlphaTestedRef = 248.0f;
// The transform's controller bits: any set means the transform is in use.
constexpr int32_t kTransformInUse = 0x1F;

// Polygon flags materials set or clear.
constexpr int kPolyDepthTest = 0x40;
constexpr int kPolyDepthWrite = 0x80;

// The renderer switch a texture role needs.
enum ERoleSwitch { kRoleAlways, kRoleDiffuse, kRoleSpecular, kRoleBump, kRoleSphere };

// Roles marked kRoleAlways fall through to the default case and are on regardless of the switches.
bool roleSwitchOn(ERoleSwitch which)
{
    switch (which) {
    case kRoleDiffuse:
        return gDiffuseMapFlag != 0;
    case kRoleSpecular:
        return gSpecMapFlag != 0;
    case kRoleBump:
        return gBumpMapFlag != 0;
    case kRoleSphere:
        return gRenderSphereMaps;
    default:
        return true;
    }
}

// Each texture role: the stage it is selected into and the switch that
// must be on for it.
struct STextureRole {
    int stage;
    ERoleSwitch needs;
};
// Indexed by role order, so the entries must stay aligned with the cases of roleTexture: entry 3
// is the glow map on stage 10, and entry 9 the sphere map on stage 39. Reordering one without the
// other would send textures to the wrong stage.
const STextureRole kRoles[CMaterialGen2::kTextureRoleCount] = {
    {0, kRoleDiffuse},  {6, kRoleSpecular}, {1, kRoleBump},     {10, kRoleAlways},   {12, kRoleDiffuse},
    {20, kRoleSpecular}, {13, kRoleBump},   {21, kRoleDiffuse}, {23, kRoleSpecular}, {39, kRoleSphere},
};

// Reads one zero-padded name field; a field without its terminating zero
// is refused.
bool readNameField(CInStream& in, textureStruct& texture)
{
    // The field is read into a local buffer, so a short or unterminated one leaves the texture's
    // old name untouched.
    char field[kTextureNameSize];
    if (in.read(field, kTextureNameSize) != kTextureNameSize)
        return false;
    // Later code treats the name as a C string, and without a zero inside the field it would read
    // past the end of the array.
    if (!std::memchr(field, 0, kTextureNameSize))
        return false;
    std::memcpy(texture.name, field, kTextureNameSize);
    texture.slot = 0;
    return true;
}

bool sameName(const textureStruct& a, const textureStruct& b)
{
    return __zel_stricmp(a.name, b.name) == 0;
}

// Opens "<directory>\<file>" for reading.
bool openMaterialFile(CInStreamFile& file, const char* fileName)
{
    return file.open(kMaterialDirectory, fileName, eFileMode_Binary);
}

}  // namespace

int getCurrentCMaterialVersionBinary(EPlatform)
{
    return kMaterialVersionBinary;
}

// Serves both the constructor and a failed loadBinary, so it has to assign every field of the
// record. A field added to the record needs its default here, or a failed load would leave a
// half-read value behind.
void CMaterialGen2::setDefaults()
{
    cachedFlag = 0;
    geometryTypes = kDefaultGeometryTypes;
    flags = 0;
    flags2 = kDefaultFlags2;
    std::memset(name, 0, sizeof name);
    blendMode = kBlendModeOpaque;
    alphaCompareFunc = 0;
    alphaRef = 0;
    blendFunction = 0;
    cullMode = 0;
    for (int i = 0; i < 3; ++i)
        diffuseMap[i] = specularMap[i] = bumpMap[i] = textureStruct();
    glowMap = sphereMap = textureStruct();
    maxSpecularPower = kDefaultMaxSpecularPower;
    embossTexelOffset = kDefaultEmbossTexelOffset;
    uvChannels = kDefaultUVChannels;
    textureClamp = 0;
    // -1 is a marker rather than a colour; select tests for it before unpacking any channels.
    selfIlluminationColor = -1;
    textureTransform.reset();
}

FastString CMaterialGen2::getDisplayName() const
{
    if (name[0])
        return FastString("%s", name);
    return FastString("(%s)", diffuseMap[0].name);
}

// The record holds neither the material's name nor its geometry types, so a successful read leaves
// both as they were and the caller sets them.
bool CMaterialGen2::loadBinary(CInStream& in)
{
    int32_t version = 0;
    if (!readBinary(in, &version)) {
        setDefaults();
        return false;
    }
    if (version != kMaterialVersionBinary)
        GTFO("CMaterialGen2::loadBinary - Wrong version %d.  Should be %d", version, kMaterialVersionBinary);
    // The dependency list lies between the version word and the names, and must be consumed even
    // though its content is not used, or the names would be read from the wrong place.
    skipAssetBuildDependencyList(in);
    // File order: diffuse, specular, bump for each of the three layers.
    textureStruct* const names[11] = {&diffuseMap[0], &specularMap[0], &bumpMap[0], &diffuseMap[1],
                                      &specularMap[1], &bumpMap[1],    &diffuseMap[2], &specularMap[2],
                                      &bumpMap[2],    &glowMap,        &sphereMap};
    // Once a read fails, ok short-circuits all the later ones, so a single test at the end covers
    // the whole record.
    bool ok = true;
    for (textureStruct* texture : names)
        ok = ok && readNameField(in, *texture);
    // The sequence of these reads is the file layout and differs from the order of the members in
    // the class, so it cannot be rearranged to match them.
    ok = ok && readBinary(in, &blendMode) && readBinary(in, &textureClamp) && readBinary(in, &flags) &&
         readBinary(in, &flags2) && readBinary(in, &maxSpecularPower) && readBinary(in, &embossTexelOffset) &&
         readBinary(in, &uvChannels) && readBinary(in, &alphaRef) && readBinary(in, &alphaCompareFunc) &&
         readBinary(in, &blendFunction) && readBinary(in, &cullMode) && readBinary(in, &selfIlluminationColor) &&
         readBinary(in, &cachedFlag);
    ok = ok && textureTransform.loadBinary(in);
    if (!ok) {
        setDefaults();
        return false;
    }
    // The flag overrides the blend mode from the record. The resulting value 8 equals
    // kKindTransparent, so getKind reports such a material as transparent whatever its blend
    // function is.
    if (flags & kFlagVertexAlpha)
        blendMode = kBlendModeVertexAlpha;
    return true;
}

bool CMaterialGen2::operator==(const CMaterialGen2& other) const
{
    // Once either side has a name, the names alone decide: two materials of the same name are
    // equal even if their contents differ, and a named one never equals an unnamed one. Contents
    // are compared just for two unnamed materials.
    if (name[0] || other.name[0])
        return __zel_stricmp(name, other.name) == 0;
    for (int i = 0; i < kTextureRoleCount; ++i)
        if (!sameName(*roleTexture(i), *other.roleTexture(i)))
            return false;
    // cachedFlag, geometryTypes and bumpMap[2] take no part in the comparison. The floats are
    // compared exactly, without a tolerance.
    return blendMode == other.blendMode && textureClamp == other.textureClamp && flags == other.flags &&
           maxSpecularPower == other.maxSpecularPower && embossTexelOffset == other.embossTexelOffset &&
           uvChannels == other.uvChannels && textureTransform == other.textureTransform &&
           alphaCompareFunc == other.alphaCompareFunc && alphaRef == other.alphaRef && flags2 == other.flags2 &&
           blendFunction == other.blendFunction && cullMode == other.cullMode &&
           selfIlluminationColor == other.selfIlluminationColor;
}

textureStruct* CMaterialGen2::roleTexture(int order)
{
    // Casting const away is valid here because this overload is called on a non-const object.
    return const_cast<textureStruct*>(static_cast<const CMaterialGen2*>(this)->roleTexture(order));
}

// An order outside 0 to 9 gives null, which roleTakesPart relies on to reject it before it indexes
// kRoles.
const textureStruct* CMaterialGen2::roleTexture(int order) const
{
    switch (order) {
    case 0: return &diffuseMap[0];
    case 1: return &specularMap[0];
    case 2: return &bumpMap[0];
    case 3: return &glowMap;
    case 4: return &diffuseMap[1];
    case 5: return &specularMap[1];
    case 6: return &bumpMap[1];
    case 7: return &diffuseMap[2];
    case 8: return &specularMap[2];
    case 9: return &sphereMap;
    default: return nullptr;
    }
}

int CMaterialGen2::roleStage(int order)
{
    return (order >= 0 && order < kTextureRoleCount) ? kRoles[order].stage : -1;
}

bool CMaterialGen2::roleTakesPart(int order) const
{
    const textureStruct* texture = roleTexture(order);
    if (!texture || !texture->name[0])
        return false;
    return roleSwitchOn(kRoles[order].needs);
}

// Roles without a name or with their switch off are skipped and count as success. Textures cached
// before a failing one are not released here.
bool CMaterialGen2::cache(String& error, CStrList& warnings)
{
    for (int i = 0; i < kTextureRoleCount; ++i)
        if (roleTakesPart(i) && !CMini3D::cacheTexture(roleTexture(i), error, warnings))
            return false;
    return true;
}

// For callers without an error path. The warnings go into a local list and are dropped.
void CMaterialGen2::cacheUngracefully()
{
    FastString error;
    CStrList warnings;
    if (!cache(error, warnings))
        GTFO("Error caching material.  %s\n", (const char*)error);
}

// Blend function 4 does not count as transparent: with blendMode 0 the kind stays 0, although
// select raises blendFlag for it.
int CMaterialGen2::getKind() const
{
    return (blendFunction >= 1 && blendFunction <= 3) ? kKindTransparent : blendMode;
}

// Most settings have a branch that writes a neutral or saved value, so that the previous
// material's state does not carry over. blendFlag is the exception: it is raised here and never
// cleared. Textures, alpha test, specular power and the texture transform are pushed in any case,
// while blending, fog, lighting, culling and polygon flags depend on
// allowMaterialRenderStateChanges.
void CMaterialGen2::select() const
{
    if (!cachedFlag)
        GTFO("Material '%s' selected for rendering before being cached.", (const char*)getDisplayName());

    for (int i = 0; i < kTextureRoleCount; ++i) {
        const int stage = kRoles[i].stage;
        if (roleTakesPart(i)) {
            CMini3D::texture(const_cast<textureStruct*>(roleTexture(i)), stage);
            CMini3D::setTextureClamp(textureClamp, stage);
        } else {
            // Without this, a texture left on the stage by the previous material would still be
            // drawn.
            CMini3D::disableTextureStage(stage);
        }
    }

    // Alpha test.
    if (blendMode == kBlendModeAlphaTested || blendMode == kBlendModeVertexAlpha)
        CMini3D::blendFlag = 1;
    if (flags & kFlagOwnAlphaTest) {
        CMini3D::setAlphaCompareFunc(alphaCompareFunc);
        CMini3D::setAlphaRef(alphaRef);
    } else {
        // The reference falls with the constant alpha so that a surface being faded out is not
        // rejected as a whole. At alpha 0.5 it is 248 x 0.5 = 124; fractions are cut off by the
        // cast.
        CMini3D::setAlphaCompareFunc(0);
        CMini3D::setAlphaRef(blendMode == kBlendModeAlphaTested ? (int)(kAlphaTestedRef * CMini3D::constantColorA)
                                                                : 0);
    }

    // Blending, with the fog colour that suits it.
    if (CMini3D::allowMaterialRenderStateChanges) {
        // Starting from the saved values means that a blend function outside 1 to 4 puts back the
        // factors and fog a previous material replaced. Functions 2 and 3 use black fog, while 1
        // and 4 keep the saved colour.
        unsigned int fogColour = CMini3D::saveFogColor;
        int src = CMini3D::saveSrcBlend, dest = CMini3D::saveDestBlend;
        switch (blendFunction) {
        case 1: src = 0, dest = 0; break;
        case 2: src = 1, dest = 1, fogColour = 0; break;
        case 3: src = 1, dest = 5, fogColour = 0; break;
        case 4: src = 1, dest = 4; break;
        default: break;
        }
        if (blendFunction >= 1 && blendFunction <= 4)
            CMini3D::blendFlag = 1;
        CMini3D::setSrcBlend(src);
        CMini3D::setDestBlend(dest);
        // The colour is packed as 0x00RRGGBB, so 0xFF8040 is passed on as 255, 128, 64.
        CMini3D::setFog((fogColour >> 16) & 0xFF, (fogColour >> 8) & 0xFF, fogColour & 0xFF, CMini3D::saveFogMin,
                        CMini3D::saveFogMax, CMini3D::saveFogMaxValue);
    }

    if (flags & kFlagVertexAlpha)
        CMini3D::blendFlag = 1;
    CMini3D::setMaxSpecularPower(maxSpecularPower);

    if (textureTransform.flags & kTransformInUse) {
        float matrix[8];
        textureTransform.computeTransform(CMaterial::currentTime, matrix);
        CMini3D::setTextureTransform(matrix, -1);
    } else {
        // The null matrix replaces whatever transform an earlier animated material had set.
        CMini3D::setTextureTransform(nullptr, -1);
    }

    if (CMini3D::allowMaterialRenderStateChanges) {
        if (flags & kFlagSelfIlluminated) {
            // The marker gives full white with lighting off. A real colour keeps the saved
            // lighting and is scaled to 0..1, so 0x00FF8000 becomes 1.0, about 0.5 and 0.
            if (selfIlluminationColor == -1) {
                CMini3D::setLightEnable(0);
                CMini3D::setSelfIlluminationColor(1.0f, 1.0f, 1.0f);
            } else {
                CMini3D::setLightEnable(CMini3D::saveLightEnable);
                CMini3D::setSelfIlluminationColor(((selfIlluminationColor >> 16) & 0xFF) / 255.0f,
                                                  ((selfIlluminationColor >> 8) & 0xFF) / 255.0f,
                                                  (selfIlluminationColor & 0xFF) / 255.0f);
            }
        } else {
            CMini3D::setLightEnable(CMini3D::saveLightEnable);
            CMini3D::setSelfIlluminationColor(0.0f, 0.0f, 0.0f);
        }

        const bool twoSided = (flags & kFlagTwoSided) != 0;
        if (twoSided) {
            if (blendMode > 0)
                CMini3D::polyFlag &= ~kPolyDepthWrite;
            CMini3D::setCullMode(2);
        } else {
            CMini3D::polyFlag = CMini3D::savePolyType;
            CMini3D::setCullMode(CMini3D::saveCullMode);
        }

        // The two depth bits count just when kFlag2OwnPolyFlags is set: flags2 = 3 turns the depth
        // test on and depth writing off, while the default 6 ends with the saved flags.
        if (flags2 & kFlag2OwnPolyFlags) {
            CMini3D::polyFlag = (CMini3D::polyFlag & ~(kPolyDepthTest | kPolyDepthWrite)) |
                                ((flags2 & kFlag2PolyFlag40) ? kPolyDepthTest : 0) |
                                ((flags2 & kFlag2PolyFlag80) ? kPolyDepthWrite : 0);
        } else {
            CMini3D::polyFlag = CMini3D::savePolyType;
        }

        // Values 1 to 3 map to cull modes 0 to 2 and take precedence over the two-sided flag.
        // Anything else leaves the choice to that flag or to the saved mode.
        if (cullMode >= 1 && cullMode <= 3)
            CMini3D::setCullMode(cullMode - 1);
        else
            CMini3D::setCullMode(twoSided ? 2 : CMini3D::saveCullMode);
    }

    APIDLLselectMaterial(this);
}

// blendMode alone decides here, not getKind, so the blend function has no say. If the black stock
// material is absent, nothing is selected and the current state stays.
void CMaterialGen2::selectTransparent() const
{
    if (blendMode != 0) {
        select();
        return;
    }
    if (const CMaterial* black = CMaterialCache::getStockMaterial(eStockMaterial_Black))
        black->select();
}

bool CMaterial::load(const char* materialName, String& error)
{
    // Rejecting names of 256 characters or more up front keeps both copies below in bounds. The
    // longest accepted name, 255 characters, needs 260 bytes with ".mtb" and the terminator, and
    // the buffer holds 264.
    if (std::strlen(materialName) >= (size_t)kMaterialNameSize) {
        error.printf("Material name '%.255s...' is too long", materialName);
        return false;
    }
    char fileName[kMaterialNameSize + 8];
    std::snprintf(fileName, sizeof fileName, "%s.mtb", materialName);
    CInStreamFile file;
    if (!openMaterialFile(file, fileName)) {
        // The placeholder's contents are stored under the requested name, so later comparisons by
        // name treat the result as the material that was asked for.
        if (!openMaterialFile(file, "placeholder.bfm")) {
            error.printf("Can't open '%s\\%s'", kMaterialDirectory, fileName);
            return false;
        }
        redText(DEBUG_CHANNEL_MODEL, "MODEL: *ERROR* '%s' was NOT FOUND! - using placeholder.\n", materialName);
    }
    if (!loadBinary(file)) {
        error.printf("Corrupt material '%s\\%s'", kMaterialDirectory, fileName);
        return false;
    }
    // Set after loadBinary has succeeded, since a failed read resets every field and the record
    // supplies neither of these.
    geometryTypes = kDefaultGeometryTypes;
    std::memcpy(name, materialName, std::strlen(materialName) + 1);
    return true;
}

void CMini3D::selectWhiteDiffuseMaterial()
{
    // If the stock material is absent this does nothing, and the previously selected material
    // stays in effect.
    if (const CMaterial* material = CMaterialCache::getStockMaterial(eStockMaterial_WhiteDiffuse))
        material->select();
}

void CMini3D::selectWhiteSelfIlluminatedMaterial()
{
    if (const CMaterial* material = CMaterialCache::getStockMaterial(eStockMaterial_WhiteSelfIlluminated))
        material->select();
}
