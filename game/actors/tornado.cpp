// CTornado (see tornado.h).
#include "game/actors/tornado.h"

#include <cmath>
#include <new>

#include "engine/actors/actor_properties.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/math_consts.h"
#include "engine/math/random.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/geom.h"
#include "engine/physics/physics.h"
#include "engine/physics/sweep_objects.h"
#include "engine/script/vesko_vm.h"

// Whirls physics bodies up and around a funnel whose radius changes with height and whose shaft
// bends as its sections wander. The set-up limits the level fields, gives each section a random
// heading and makes a box geom for finding candidates. Each process call limits the fields again,
// moves the sections and the box, asks the sweep for overlaps and passes each body on once to
// applyForceToGeom. The sections must move before any force is worked out, because
// prcessSplineWalk sets the sectionFraction that applyForceToGeom divides by, and it starts at
// zero.
int32_t CTornado::fileVersion = 1;
CEntityClassType CTornado::registryEntry("CTornado", &CTornado::CreateFunc, &CTornado::fileVersion, 1,
                                         &CActor::registryEntry, sizeof(CTornado), nullptr);

namespace {

// The lift that holds a body against the world's pull before it rises.
const float kTornadoLiftGravity = 32.174f;
// The smallest funnel radius.
const float kTornadoMinRadius = 1.0f;
// A turning-back direction straight along z gets this much x, so that its
// heading is defined.
const float kTornadoTurnNudge = 0.01f;

// One draw of the shared generator as u in [0, 1) with four decimals.
float tornadoDraw()
{
    return float(randomStep() % 10000u) / 10000.0f;
}

// The value held to [lo, hi]; a value that is not a number takes lo.
float clampTo(float v, float lo, float hi)
{
    // A value that is not a number fails the comparison, and the negation catches it; "v < lo"
    // would let it pass both tests and come back unchanged.
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// The angle runs from +x towards +z, which matches atan2(z, x) in prcessSplineWalk. The result has
// unit length, so multiplying it by a step gives a distance.
CVector horizontalDirection(float angle)
{
    return CVector(std::cos(angle), 0.0f, std::sin(angle));
}

} // namespace

CEntity* CTornado::CreateFunc()
{
    return new (std::nothrow) CTornado;
}

void CTornado::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    const int f = int(sizeof(float));
    const SActorProperty properties[] = {
        {P::eDataType_Float, "Bottom Radius", "bottomRadius", ENTITY_MEMBER_OFFSET(CTornado, bottomRadius), f},
        {P::eDataType_Float, "Top Radius", "topRadius", ENTITY_MEMBER_OFFSET(CTornado, topRadius), f},
        {P::eDataType_Float, "Height", "height", ENTITY_MEMBER_OFFSET(CTornado, height), f},
        {P::eDataType_Float, "Active Distance Below Y", "activeDistanceBelowY",
         ENTITY_MEMBER_OFFSET(CTornado, activeDistanceBelowY), f},
        {P::eDataType_Float, "Up Time", "upTime", ENTITY_MEMBER_OFFSET(CTornado, upTime), f},
        {P::eDataType_Float, "RPM", "shaftRPM", ENTITY_MEMBER_OFFSET(CTornado, shaftRPM), f},
        {P::eDataType_Float, "Curve", "radiusCurve", ENTITY_MEMBER_OFFSET(CTornado, radiusCurve), f},
        {P::eDataType_Float, "Walk Radius", "walkRadius", ENTITY_MEMBER_OFFSET(CTornado, walkRadius), f},
        {P::eDataType_Float, "Walk Speed", "walkSpeed", ENTITY_MEMBER_OFFSET(CTornado, walkSpeed), f},
        {P::eDataType_Int, "Divisions", "shaftDivisions", ENTITY_MEMBER_OFFSET(CTornado, shaftDivisions),
         int(sizeof(int32_t))},
        {P::eDataType_Bool, "Active", "tornadoIsActive", ENTITY_MEMBER_OFFSET(CTornado, tornadoIsActive),
         int(sizeof(bool))},
        {P::eDataType_Float, "Min Radial Tolerance", "minRadialTolerance",
         ENTITY_MEMBER_OFFSET(CTornado, minRadialTolerance), f},
        {P::eDataType_Float, "Max Radial Tolerance", "maxRadialTolerance",
         ENTITY_MEMBER_OFFSET(CTornado, maxRadialTolerance), f},
        {P::eDataType_Float, "Radial Tolerance Curve", "radialToleranceCurve",
         ENTITY_MEMBER_OFFSET(CTornado, radialToleranceCurve), f},
        {P::eDataType_Bool, "Show Tolerance", "showRadialTolerance",
         ENTITY_MEMBER_OFFSET(CTornado, showRadialTolerance), int(sizeof(bool))},
        {P::eDataType_CVector, "Active Volume", "tornadoVolume", ENTITY_MEMBER_OFFSET(CTornado, tornadoVolume),
         int(sizeof(CVector))},
    };
    addActorProperties(registryEntry, properties);
    VeskoVirtualMachine::exportClass("CTornado", "CActor", -1);
}

CTornado::CTornado()
    : bottomRadius(7.0f), topRadius(20.0f), height(50.0f), activeDistanceBelowY(1.0f), upTime(15.0f),
      shaftRPM(30.0f), radiusCurve(4.0f), walkRadius(5.0f), walkSpeed(1.0f), shaftDivisions(3),
      tornadoIsActive(true), minRadialTolerance(1.0f), maxRadialTolerance(30.0f), radialToleranceCurve(2.0f),
      showRadialTolerance(true), tornadoVolume(100, 100, 100), geom(nullptr), sectionHeight(0.0f),
      sectionFraction(0.0f)
{
    for (int k = 0; k < kTornadoSections; ++k) {
        sectionOffset[k] = CVector(0, 0, 0);
        sectionDirection[k] = CVector(1, 0, 0);
    }
}

CTornado::~CTornado()
{
    destroyCaptureBox();
}

void CTornado::destroyCaptureBox()
{
    // Leaving its space takes the box out of the broad phase.
    if (geom)
        GeomDestroy(geom);
    // Clearing the pointer lets the set-up and the destructor both call this without destroying
    // the box twice.
    geom = nullptr;
}

void CTornado::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CActor::createNetworkEntity(mode, templateEntity);
}

// Runs at set-up and again every frame, so a field changed in between is back in range before it
// is used. Some lower limits guard divisions: height stays at least 5, upTime at least 1, and
// shaftDivisions + 1 at least 1.
void CTornado::applyLimits()
{
    bottomRadius = clampTo(bottomRadius, 1.0f, 100.0f);
    topRadius = clampTo(topRadius, 1.0f, 100.0f);
    height = clampTo(height, 5.0f, 500.0f);
    activeDistanceBelowY = clampTo(activeDistanceBelowY, 0.0f, 500.0f);
    upTime = clampTo(upTime, 1.0f, 60.0f);
    shaftRPM = clampTo(shaftRPM, 0.0f, 320.0f);
    radiusCurve = clampTo(radiusCurve, 1.0f, 20.0f);
    walkRadius = clampTo(walkRadius, 0.0f, 10.0f);
    walkSpeed = clampTo(walkSpeed, 0.0f, 10.0f);
    if (shaftDivisions < 0)
        shaftDivisions = 0;
    // The highest section index in use is shaftDivisions + 1, so this limit keeps it at
    // kTornadoSections - 1, the last element of the arrays.
    if (shaftDivisions > kTornadoSections - 2)
        shaftDivisions = kTornadoSections - 2;
    minRadialTolerance = clampTo(minRadialTolerance, 0.0f, 50.0f);
    maxRadialTolerance = clampTo(maxRadialTolerance, 0.0f, 50.0f);
    radialToleranceCurve = clampTo(radialToleranceCurve, 1.0f, 40.0f);
    tornadoVolume.x = clampTo(tornadoVolume.x, 10.0f, 300.0f);
    tornadoVolume.y = clampTo(tornadoVolume.y, 10.0f, 300.0f);
    tornadoVolume.z = clampTo(tornadoVolume.z, 10.0f, 300.0f);
}

bool CTornado::setup(String& error, CStrList& warnings)
{
    // The old box goes before anything can fail, so a failed set-up leaves geom null and process
    // then pushes nothing.
    destroyCaptureBox();
    applyLimits();
    if (!CActor::setup(error, warnings))
        return false;
    const CBoundingBox3D box(CVector(-tornadoVolume.x / 2, -activeDistanceBelowY, -tornadoVolume.z / 2),
                             CVector(tornadoVolume.x / 2, tornadoVolume.y, tornadoVolume.z / 2));
    setBoundingBox(box);
    for (int k = 0; k < kTornadoSections; ++k) {
        const float u1 = tornadoDraw();
        const float u2 = tornadoDraw();
        // The first draw picks a heading on the full circle and the second shifts it by up to 22.5
        // degrees either way. Draws of 0.25 and 0.5 give 90 + 22.5 - 22.5 = 90 degrees, which is
        // +z.
        sectionDirection[k] = horizontalDirection(kTwoPi * u1 + (kPi / 4) * u2 - kPi / 8);
        sectionOffset[k] = CVector(0, 0, 0);
    }
    if (!gPhysics->mainSpace) {
        error.printf("CTornado::setup - %s: no physics space for the capture box", getName());
        return false;
    }
    const CVector extent = box.max - box.min;
    geom = CreateBox(gPhysics->mainSpace, extent.x, extent.y, extent.z);
    if (!geom) {
        error.printf("CTornado::setup - %s: out of memory for the capture box", getName());
        return false;
    }
    GeomSetCategoryBits(geom, kTornadoCategoryBits);
    GeomSetActor(geom, this);
    GeomSetNotifyContext(geom, this);
    GeomSetNotifyContactThreshold(geom, 0.0f);
    GeomSetCollideFilterCallback(geom, &CTornado::collideFilter);
    GeomSetMaterial(geom, 0);
    GeomSetPosition(geom, pos.x, pos.y + height / 2, pos.z);
    GeomEnable(geom);
    return true;
}

// The answer is the same for every pair; bodies are found by the sweep query in process, not
// through contacts.
bool CTornado::collideFilter(void*, dxGeom*, dxGeom*)
{
    return false;
}

void CTornado::prcessSplineWalk(float deltaT)
{
    // These are set before the early returns because the forces need them even when the shaft does
    // not walk. Height 50 with 3 divisions gives sections 12.5 high, each a fraction 0.25 of the
    // whole.
    sectionHeight = height / float(shaftDivisions + 1);
    sectionFraction = sectionHeight / height;
    if (!(walkSpeed > 0.0f && walkRadius > 0.0f))
        return;
    // A step that is not a number would leave the sections there for good.
    const float step = walkSpeed * deltaT;
    if (!std::isfinite(step))
        return;
    // Section 0 is left out, so the foot of the shaft stays at the actor's position while the
    // sections above it wander.
    for (int k = 1; k <= shaftDivisions + 1; ++k) {
        CVector& offset = sectionOffset[k];
        offset += sectionDirection[k] * step;
        if (offset.length() <= walkRadius)
            continue;
        // Too far out: turn back towards the axis, give or take 22.5 degrees.
        const float length = offset.length();
        CVector back = length > 0.0f ? offset * (-1.0f / length) : CVector(0, 0, 0);
        if (back.x == 0.0f)
            back.x += kTornadoTurnNudge;
        const float angle = std::atan2(back.z, back.x) + (kPi / 4) * tornadoDraw() - kPi / 8;
        sectionDirection[k] = horizontalDirection(angle);
        // The double step makes up for the outward step just taken and carries the section back
        // in: a step of 0.02 moves it 0.04 along the new heading.
        offset += sectionDirection[k] * (2.0f * step);
    }
}

void CTornado::applyForceToGeom(dxGeom* g)
{
    // A geom without a body has no mass or velocity to work on and is passed over.
    dxBody* body = g ? GeomGetBody(g) : nullptr;
    if (!body)
        return;
    const float m = BodyGetMassValue(body);
    const float* bp = BodyGetPosition(body);
    const float* bv = BodyGetLinearVel(body);
    const CVector p(bp[0], bp[1], bp[2]);
    const CVector v(bv[0], bv[1], bv[2]);
    CVector rel = p - pos;
    if (rel.y < -activeDistanceBelowY || rel.y > height)
        return;
    // The height as a fraction: 0 at the actor's position and anywhere below it, 1 at the top.
    const float t = (rel.y > 0.0f ? rel.y : 0.0f) / height;

    // Relative to the shaft at this height, between the two sections around it.
    const float sectionPlace = t / sectionFraction;
    if (sectionPlace >= 0.0f && sectionPlace < float(shaftDivisions + 1)) {
        // The whole part picks the lower section and the rest is the blend: t = 0.4 with a
        // fraction of 0.25 gives 1.6, so k = 1, f = 0.6, and the centre takes 0.4 of section 1 and
        // 0.6 of section 2.
        const int k = int(sectionPlace);
        const float f = (t - float(k) * sectionFraction) / sectionFraction;
        const CVector centre = pos + sectionOffset[k] * (1.0f - f) + sectionOffset[k + 1] * f;
        rel = p - centre;
    }

    // An exponent above 1 holds the funnel near its bottom radius until high up. With the
    // defaults, t = 0.5 gives 0.0625 and a radius of 7 * 0.9375 + 20 * 0.0625, about 7.8, where a
    // straight blend would give 13.5.
    const float t1 = (radiusCurve > 1.0f && radiusCurve < 20.0f) ? std::pow(t, radiusCurve) : t;
    float radius = bottomRadius * (1.0f - t1) + topRadius * t1;
    if (radius < kTornadoMinRadius)
        radius = kTornadoMinRadius;
    // Turns per minute become speed along the funnel wall: 30 turns at radius 7 give about 22
    // units per second.
    const float whirl = kTwoPi * shaftRPM * radius / 60.0f;

    const CVector across(rel.x, 0.0f, rel.z);
    const float d = across.length();
    // A body exactly on the axis has no outward direction. Its zero vector also zeroes the tangent
    // and the pull, which leaves the lift and the braking of its own velocity.
    const CVector n = d > 0.0f ? across * (1.0f / d) : CVector(0, 0, 0);

    // Measured from the top down, so the reach beyond the wall is widest at the foot. With the
    // defaults it is 30 at t = 0, 8.25 at t = 0.5 and 1 at t = 1.
    const float t2 = (radialToleranceCurve > 0.0f && radialToleranceCurve < 50.0f)
                         ? std::pow(1.0f - t, radialToleranceCurve)
                         : t;
    const float tolerance = minRadialTolerance * (1.0f - t2) + maxRadialTolerance * t2;
    // Only the outside is bounded: within the funnel d - radius is negative, so a body there is
    // still pushed.
    if (d - radius > tolerance)
        return;

    // This is n turned a quarter turn in the horizontal plane; an n along +x gives a tangent along
    // +z.
    CVector tangent(-n.z, 0.0f, n.x);
    const float tangentLength = tangent.length();
    if (tangentLength > 0.0f)
        tangent = tangent * (1.0f / tangentLength);
    // The climb, height / upTime, covers the funnel's height in upTime seconds: 50 / 15 is about
    // 3.33, added to the lift.
    const CVector target = tangent * whirl + CVector(0.0f, kTornadoLiftGravity + height / upTime, 0.0f);
    // Speed squared over radius is the inward acceleration that keeps a body on its circle; 22 at
    // radius 7 needs about 69.
    const CVector pull = n * (-whirl * whirl / radius);
    // The push fades as the body nears the wanted velocity, and the factor m gives heavy and light
    // bodies the same acceleration.
    const CVector force = (target - v + pull) * m;
    BodyEnable(body);
    BodyAddExternalForce(body, force.x, force.y, force.z);
    BodyEnable(body);
}

void CTornado::process(float deltaT)
{
    applyLimits();
    prcessSplineWalk(deltaT);
    if (!geom)
        return;
    // Placed before the test of tornadoIsActive, so the box follows the actor even while the
    // tornado is switched off.
    GeomSetPosition(geom, pos.x, pos.y + height / 2, pos.z);
    if (!tornadoIsActive || geom->sweepId < 0 || !gSweepObjects)
        return;
    dxGeom* overlapping[kSweepMaxObjects];
    const int count = gSweepObjects->findOverlappingGeoms(geom, overlapping, kSweepMaxObjects);
    // A body of several geoms is pushed once.
    dxBody* pushed[kSweepMaxObjects];
    // The list gains at most one entry per overlap and has the same size as the overlap array, so
    // adding to it needs no check.
    int pushedCount = 0;
    for (int i = 0; i < count; ++i) {
        dxBody* body = GeomGetBody(overlapping[i]);
        if (!body)
            continue;
        bool seen = false;
        for (int j = 0; j < pushedCount && !seen; ++j)
            seen = pushed[j] == body;
        if (seen)
            continue;
        pushed[pushedCount++] = body;
        applyForceToGeom(overlapping[i]);
    }
}
