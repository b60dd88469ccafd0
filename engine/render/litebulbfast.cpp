// CLiteBulbFast (see litebulbfast.h).
#include "engine/render/litebulbfast.h"

#include "engine/core/strlist.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_property.h"
#include "engine/entity/entity_registry.h"
#include "engine/render/litebulb_script.h"

#include <cmath>
#include <limits>
#include <new>

// Keeps a light's shape, distance falloff and spot cone in step with the actor's editable fields,
// and passes the switching, colour and queueing work to the shared bulb core. Both setup and
// process end up in updateLightInfo, which updates the colour first and then lets updateShape
// write the size and the terms in lightInfo.bulbTerms. getAttenuation reads those same terms back,
// so its answer is as current as the last updateShape. Cached inputs keep the fit and the
// trigonometry from being repeated while nothing has changed.
int32_t CLiteBulbFast::fileVersion = 1;
CEntityClassType CLiteBulbFast::registryEntry("CLiteBulbFast", &CLiteBulbFast::CreateFunc, &CLiteBulbFast::fileVersion,
                                              1, &CActor::registryEntry, sizeof(CLiteBulbFast), nullptr);

namespace {

// Words after the light's size: a, b, c, a fourth term, cos(half cone) and
// cos(half cone x inner cone) - cos(half cone).
enum { kTermA = 0, kTermB = 1, kTermC = 2, kTermD = 3, kTermCone = 4, kTermInnerCone = 5 };

}  // namespace

// With size 32 on an omni light the range is 16, so the default attenX1 of 0.5 gives x1 = 8, with
// y1 = 0.35. The denominator is 64 - 128 = -64, a = -0.15 / -64 = 0.00234375 and b = -(1 + 0.6) /
// 16 = -0.1. At distance 8 this gives 0.15 - 0.8 + 1 = 0.35, and at 16 it gives 0.
void ComputeLightingCoefficients(float x1, float y1, float x2, float y2, float range, float& a, float& b, float& c,
                                 float& d)
{
    (void)x2;
    (void)y2;
    (void)d;
    c = 1.0f;
    // Written as a negated comparison so that a NaN range is caught here too, before anything is
    // divided by it.
    if (!(range > 0.0f) || !std::isfinite(range)) {
        a = b = 0.0f;
        return;
    }
    // a R^2 + b R + 1 = 0 gives b; substituting into a x1^2 + b x1 + 1 = y1
    // leaves a.
    const float denominator = x1 * x1 - x1 * range;
    // A zero denominator means x1 is 0 or equals the range; a = 0 then makes the next line yield b
    // = -1 / range.
    a = denominator != 0.0f && std::isfinite(denominator) ? (y1 - 1.0f + x1 / range) / denominator : 0.0f;
    b = -(1.0f + a * range * range) / range;
}

CEntity* CLiteBulbFast::CreateFunc()
{
    // Returns null when memory runs out instead of throwing, so the caller has to check the
    // result.
    return new (std::nothrow) CLiteBulbFast;
}

void CLiteBulbFast::initClass(CEntityClassTypeRegistry* registry)
{
    // A null registry skips only the registration; the properties and the script class are still
    // set up.
    initLiteBulbClass<CLiteBulbFast>(registry);
}

void CLiteBulbFast::initProperties()
{
    typedef CEntityProperty P;
    CEntityClassType& t = registryEntry;
    t.add(P::eDataType_Int, "Type", "lightInfo.lightType", ENTITY_MEMBER_OFFSET(CLiteBulbFast, lightInfo.lightType),
          true, sizeof(int32_t));
    t.add(P::eDataType_Float, "Size", "size", ENTITY_MEMBER_OFFSET(CLiteBulbFast, size), true, sizeof(float));
    t.add(P::eDataType_Float, "Spot Light Size", "spotSize", ENTITY_MEMBER_OFFSET(CLiteBulbFast, spotSize), true,
          sizeof(float));
    t.add(P::eDataType_Float, "Spot Inner Cone", "spotInnerCone", ENTITY_MEMBER_OFFSET(CLiteBulbFast, spotInnerCone),
          true, sizeof(float));
    t.add(P::eDataType_Bool, "Show Attenuation Curves", "showAttenCurves",
          ENTITY_MEMBER_OFFSET(CLiteBulbFast, showAttenCurves), true, sizeof(bool));
    t.add(P::eDataType_Float, "X1 Attenuation", "attenX1", ENTITY_MEMBER_OFFSET(CLiteBulbFast, attenX1), true,
          sizeof(float));
    t.add(P::eDataType_Float, "Y1 Attenuation", "attenY1", ENTITY_MEMBER_OFFSET(CLiteBulbFast, attenY1), true,
          sizeof(float));
    t.add(P::eDataType_Int, "Light set geometry", "lightInfo.lightSetFlag",
          ENTITY_MEMBER_OFFSET(CLiteBulbFast, lightInfo.lightSetFlag), true, sizeof(int32_t));
    t.add(P::eDataType_Int, "Light actors", "lightInfo.lightActorFlag",
          ENTITY_MEMBER_OFFSET(CLiteBulbFast, lightInfo.lightActorFlag), true, sizeof(int32_t));
    t.add(P::eDataType_Int, "Blend mode", "lightInfo.blendMode",
          ENTITY_MEMBER_OFFSET(CLiteBulbFast, lightInfo.blendMode), true, sizeof(int32_t));
    // The core's properties live inside the bulb member, so its helpers are given that member's
    // offset within the actor as their base.
    const unsigned long core = ENTITY_MEMBER_OFFSET(CLiteBulbFast, bulb);
    SLiteBulbCore::addOnProperties(t, core);
    SLiteBulbCore::addSharedProperties(t, core);
}

CLiteBulbFast::CLiteBulbFast()
    : size(32.0f), spotSize(32.0f), spotInnerCone(0.75f), showAttenCurves(true), attenX1(0.5f), attenY1(0.35f),
      fitX1(std::numeric_limits<float>::quiet_NaN()), fitY1(std::numeric_limits<float>::quiet_NaN()),
      fitRange(std::numeric_limits<float>::quiet_NaN()), fitDone(false),
      coneSizeY(std::numeric_limits<float>::quiet_NaN()), coneSizeZ(std::numeric_limits<float>::quiet_NaN()),
      coneInner(std::numeric_limits<float>::quiet_NaN())
{
    // The defaults go in first because the assignments below override some of them.
    lightInfo.setDefaults();
    lightInfo.lightType = eLightType_OmniPlain;
    lightInfo.lightSetFlag = 1;
    lightInfo.lightActorFlag = 1;
    lightInfo.blendMode = 1;
}

CLiteBulbFast::~CLiteBulbFast()
{
    lightInfo.freeMemory();
}

void CLiteBulbFast::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CActor::createNetworkEntity(mode, templateEntity);
}

bool CLiteBulbFast::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (tag) {
        bool handled = false;
        // The handled flag, not the return value, tells whether the tag belonged to the light. A
        // light tag that fails to parse therefore returns its error here and is not offered to
        // CActor as an unknown one.
        const bool ok = readLiteBulbLightText(tag, in, lightInfo, error, handled);
        if (handled)
            return ok;
    }
    return CActor::readPropertyText(tag, in, error);
}

bool CLiteBulbFast::writeText(CWriter& writer, String& error)
{
    return CActor::writeText(writer, error) && writeLiteBulbLightText(writer, lightInfo, error);
}

void CLiteBulbFast::setPos(const CVector* position, const CMatrix* rotationMatrix)
{
    // The actor moves first, so that the bulb is handed an actor already in its new pose.
    CActor::setPos(position, rotationMatrix);
    bulb.takeActorPose(*this, lightInfo);
}

bool CLiteBulbFast::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // Each failing step ends setup at once with its error. updateLightInfo comes last so that the
    // light has its shape and terms before the first process call.
    if (!bulb.setupLight(*this, lightInfo, error, warnings))
        return false;
    bulb.setupActor(*this);
    updateLightInfo();
    return true;
}

void CLiteBulbFast::process(float dt)
{
    // The light is queued last, after the lightning and the colour and shape updates, so the queue
    // gets this frame's values.
    bulb.beginFrame(*this, dt);
    bulb.processLightning(*this);
    updateLightInfo();
    bulb.queueLight(*this, lightInfo);
}

void CLiteBulbFast::updateLightInfo()
{
    // When updateColour returns false the shape, fit and cone stay as they were, and an edited
    // size takes effect on a later call that returns true.
    if (!bulb.updateColour(*this, lightInfo))
        return;
    updateShape();
}

// Compares each group of inputs with the values last used and recomputes just the groups that
// differ. The cached inputs start as NaN, which is unequal to everything, so the first call
// computes them all.
void CLiteBulbFast::updateShape()
{
    const bool spot = lightInfo.lightType == eLightType_SpotPlain;
    // A spot is spotSize across and size long, while an omni light is a cube with size as its
    // edge.
    const CVector shape = spot ? CVector(spotSize, spotSize, size) : CVector(size, size, size);
    if (shape != lightInfo.size) {
        lightInfo.size = shape;
        lightInfo.precomputeStuff();
        setBoundingBox(lightInfo.getBodyBoundingBox());
    }
    float* terms = lightInfo.bulbTerms;
    // An omni light sits in the middle of its cube, so it reaches half the edge, whereas a spot
    // reaches its full length. Changing the type at size 32 and spotSize 32 leaves the shape equal
    // but moves the range from 16 to 32, which is why the range is part of the fit's key.
    const float range = spot ? shape.z : shape.z * 0.5f;
    const float x1 = attenX1 * range;
    if (!fitDone || x1 != fitX1 || attenY1 != fitY1 || range != fitRange) {
        ComputeLightingCoefficients(x1, attenY1, 0.0f, 0.0f, range, terms[kTermA], terms[kTermB], terms[kTermC],
                                    terms[kTermD]);
        fitX1 = x1;
        fitY1 = attenY1;
        fitRange = range;
        fitDone = true;
    }
    if (shape.y != coneSizeY || shape.z != coneSizeZ || spotInnerCone != coneInner) {
        // Half the width over the length is the tangent of the half angle. For 32 by 32 that is
        // atan(0.5), about 26.6 degrees, with cosine 0.894; an inner cone of 0.75 gives about 19.9
        // degrees and a difference of about 0.046.
        const float halfCone = std::atan(0.5f * shape.y / shape.z);
        terms[kTermCone] = std::cos(halfCone);
        terms[kTermInnerCone] = std::cos(halfCone * spotInnerCone) - terms[kTermCone];
        coneSizeY = shape.y;
        coneSizeZ = shape.z;
        coneInner = spotInnerCone;
    }
}

// The result is not clamped: with a = 0.00234375 and b = -0.1, distance 20 lies past the range of
// 16 and gives -0.0625.
float CLiteBulbFast::getAttenuation(float distance) const
{
    const float* terms = lightInfo.bulbTerms;
    return terms[kTermA] * distance * distance + terms[kTermB] * distance + terms[kTermC];
}

CDisplayListNode* CLiteBulbFast::addToDisplayList(CDisplayList& list)
{
    return bulb.addToDisplayList(*this, list);
}
