// CLiteBulb (see litebulb.h).
#include "engine/render/litebulb.h"

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_property.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/rwbase.h"
#include "engine/file/rwvalues.h"
#include "engine/file/writer.h"
#include "engine/render/litebulb_script.h"
#include "engine/render/mini3d.h"

#include <cmath>
#include <cstdio>
#include <new>

// Runs a placeable light actor whose projected texture can be animated. Setup takes the pose and
// on colour into lightInfo, caches the textures and records the rest pose, which the frame steps
// then work from. Each process call lets the shared core move and flicker the light, advances the
// gobo clock, applies the lightning link, refreshes lightInfo and queues it. That order matters,
// because the colour depends on the switch and flicker state settled just before it. Level text is
// read and written here for the values that are not registered properties.
int32_t CLiteBulb::fileVersion = 22;
CEntityClassType CLiteBulb::registryEntry("CLiteBulb", &CLiteBulb::CreateFunc, &CLiteBulb::fileVersion, 22,
                                          &CActor::registryEntry, sizeof(CLiteBulb), nullptr);

namespace {

const char* const kDefaultSpotGobo = "lights\\default_spot.tga";
// Gobo names with this prefix stand for the default spot gobo.
const char* const kDefaultGoboPrefix = "spot_gobo_default.";
// Counts the dot, so "spot_gobo_default.tga" matches but "spot_gobo_default2.tga" does not. Keep
// it equal to the length of the prefix above.
constexpr int kDefaultGoboPrefixLength = 18;

}  // namespace

CEntity* CLiteBulb::CreateFunc()
{
    // Yields null instead of throwing when memory runs out.
    return new (std::nothrow) CLiteBulb;
}

void CLiteBulb::initClass(CEntityClassTypeRegistry* registry)
{
    initLiteBulbClass<CLiteBulb>(registry);
}

void CLiteBulb::initProperties()
{
    typedef CEntityProperty P;
    CEntityClassType& t = registryEntry;
    // The core registers its own members, so it needs to know where `bulb` starts inside this
    // class.
    const unsigned long core = ENTITY_MEMBER_OFFSET(CLiteBulb, bulb);
    t.add(P::eDataType_Int, "Type", "lightInfo.lightType", ENTITY_MEMBER_OFFSET(CLiteBulb, lightInfo.lightType), true,
          sizeof(int32_t));
    t.add(P::eDataType_CVector, "Size", "lightInfo.size", ENTITY_MEMBER_OFFSET(CLiteBulb, lightInfo.size), true,
          sizeof(CVector));
    t.add(P::eDataType_Texture, "Falloff texture", "falloffTex", ENTITY_MEMBER_OFFSET(CLiteBulb, falloffTex), true,
          sizeof(textureStruct));
    t.add(P::eDataType_Int, "Light set geometry", "lightInfo.lightSetFlag",
          ENTITY_MEMBER_OFFSET(CLiteBulb, lightInfo.lightSetFlag), true, sizeof(int32_t));
    t.add(P::eDataType_Int, "Dynamic set shadows", "lightInfo.castSetShadows",
          ENTITY_MEMBER_OFFSET(CLiteBulb, lightInfo.castSetShadows), true, sizeof(int32_t));
    t.add(P::eDataType_Int, "Light actors", "lightInfo.lightActorFlag",
          ENTITY_MEMBER_OFFSET(CLiteBulb, lightInfo.lightActorFlag), true, sizeof(int32_t));
    t.add(P::eDataType_Int, "Cast dynamic actor shadows", "lightInfo.castActorShadows",
          ENTITY_MEMBER_OFFSET(CLiteBulb, lightInfo.castActorShadows), true, sizeof(int32_t));
    t.add(P::eDataType_Int, "Blend mode", "lightInfo.blendMode", ENTITY_MEMBER_OFFSET(CLiteBulb, lightInfo.blendMode),
          true, sizeof(int32_t));
    SLiteBulbCore::addOnProperties(t, core);
    t.add(P::eDataType_Float, "Gobo FPS", "goboFPS", ENTITY_MEMBER_OFFSET(CLiteBulb, goboFPS), true, sizeof(float));
    // Static storage keeps the built strings alive after this call. The longest, "Frame 31" and
    // "goboList[31]", fit their 12 and 16 bytes with the terminator.
    static char labels[kMaxGobos][12];
    static char keys[kMaxGobos][16];
    for (int i = 0; i < kMaxGobos; ++i) {
        std::snprintf(labels[i], sizeof labels[i], "Frame %d", i);
        std::snprintf(keys[i], sizeof keys[i], "goboList[%d]", i);
        t.add(P::eDataType_Texture, labels[i], keys[i],
              ENTITY_MEMBER_OFFSET(CLiteBulb, goboList) + i * sizeof(textureStruct), true, sizeof(textureStruct));
    }
    SLiteBulbCore::addSharedProperties(t, core);
}

CLiteBulb::CLiteBulb() : goboCount(1), goboTime(0.0f), goboFPS(10.0f)
{
    // Must come first: the assignments below replace some of these defaults and would be lost if
    // it ran after them.
    lightInfo.setDefaults();
    lightInfo.lightType = eLightType_Omni;
    lightInfo.size = CVector(32.0f, 32.0f, 32.0f);
    lightInfo.innerFalloff = 0.0f;
    lightInfo.fallOff = 22.0f;
    lightInfo.colour = 0x808080u;
    lightInfo.lightSetFlag = 1;
    lightInfo.castSetShadows = 0;
    lightInfo.lightActorFlag = 1;
    lightInfo.castActorShadows = 0;
    lightInfo.blendMode = 1;
    falloffTex.setName("lights\\default_omni_falloff.tga");
    goboList[0].setName(kDefaultSpotGobo);
}

CLiteBulb::~CLiteBulb()
{
    // Runs before the members are destroyed, while the falloff and gobo textures that lightInfo
    // may point to still exist.
    lightInfo.freeMemory();
}

void CLiteBulb::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CActor::createNetworkEntity(mode, templateEntity);
}

bool CLiteBulb::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (tag && __zel_stricmp(tag, "goboCount") == 0) {
        int count = 0;
        if (!CRWBase::readText_int(in, &count, error))
            return false;
        // The gobo list has 32 slots; a larger count would animate past it.
        goboCount = count > kMaxGobos ? kMaxGobos : count;
        return true;
    }
    if (tag) {
        // Only slots below goboCount are recognised, so the count has to be read before the
        // frames. With a count of 4, "goboList_3" is read here and "goboList_4" falls through to
        // the actor.
        for (int i = 0; i < goboCount && i < kMaxGobos; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "goboList_%d", i);
            if (__zel_stricmp(tag, key) == 0)
                return readTextValue(eTextValue_textureStruct, in, &goboList[i], error);
        }
        // A light key whose value fails to read still counts as handled, so the failure is
        // returned and the tag is not offered to the actor.
        bool handled = false;
        const bool ok = readLiteBulbLightText(tag, in, lightInfo, error, handled);
        if (handled)
            return ok;
    }
    return CActor::readPropertyText(tag, in, error);
}

bool CLiteBulb::writeText(CWriter& writer, String& error)
{
    if (!CActor::writeText(writer, error))
        return false;
    // Written ahead of the frames because readPropertyText needs the count to accept them.
    const int count = goboCount;
    if (!writer.write_int("goboCount", &count, error))
        return false;
    for (int i = 0; i < goboCount && i < kMaxGobos; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "goboList_%d", i);
        if (!writer.write_textureStruct(key, &goboList[i], error))
            return false;
    }
    return writeLiteBulbLightText(writer, lightInfo, error);
}

void CLiteBulb::setPos(const CVector* position, const CMatrix* rotationMatrix)
{
    // The base goes first: takeActorPose copies the position, angles and rotation that it has just
    // stored.
    CActor::setPos(position, rotationMatrix);
    bulb.takeActorPose(*this, lightInfo);
}

bool CLiteBulb::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    if (!bulb.setupLight(*this, lightInfo, error, warnings))
        return false;
    // Names are replaced before the caching below, so that the real texture file is the one
    // loaded. The comparison ignores case.
    for (int i = 0; i < goboCount && i < kMaxGobos; ++i)
        if (__zel_strnicmp(goboList[i].name, kDefaultGoboPrefix, kDefaultGoboPrefixLength) == 0)
            goboList[i].setName(kDefaultSpotGobo);
    if (!CMini3D::cacheTexture(&falloffTex, error, warnings))
        return false;
    // Slots from goboCount upward are not cached. Code that raises the count after setup must
    // cache the added frames itself.
    for (int i = 0; i < goboCount && i < kMaxGobos; ++i)
        if (!CMini3D::cacheTexture(&goboList[i], error, warnings))
            return false;
    bulb.setupActor(*this);
    updateLightInfo();
    return true;
}

void CLiteBulb::process(float dt)
{
    bulb.beginFrame(*this, dt);
    if (goboCount < 2) {
        goboTime = 0.0f;
    } else {
        // goboTime counts in frames, not seconds; its whole part is the frame shown.
        goboTime += dt * goboFPS;
        const float count = float(goboCount);
        // Wraps into 0 to count, also for a negative rate. With 4 frames, 5.5 becomes 5.5 - 4 * 1
        // = 1.5 (frame 1), and -0.5 becomes -0.5 + 4 = 3.5 (frame 3). The test below also catches
        // NaN, since it asks for "not less than".
        goboTime -= count * std::floor(goboTime / count);
        // Rounding can land exactly on the count.
        if (!(goboTime < count) || goboTime < 0.0f)
            goboTime = 0.0f;
    }
    // Comes after beginFrame, so for a linked light the flash decides the switch and the jittered
    // position replaces the one set by the influences.
    bulb.processLightning(*this);
    updateLightInfo();
    bulb.queueLight(*this, lightInfo);
}

void CLiteBulb::updateLightInfo()
{
    // A dark light keeps its earlier texture pointers; its colour of 0 stops queueLight from using
    // them.
    if (!bulb.updateColour(*this, lightInfo))
        return;
    // The light gets pointers into this actor's own members, which are valid only as long as the
    // actor lives.
    if (goboCount > 0)
        lightInfo.setGoboTexturePtr(&goboList[getGoboFrame()]);
    lightInfo.setFalloffTexturePtr(&falloffTex);
}

CDisplayListNode* CLiteBulb::addToDisplayList(CDisplayList& list)
{
    return bulb.addToDisplayList(*this, list);
}
