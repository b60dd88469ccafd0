// CWaterActorBase (see water_actor_base.h): the damped wave step and the
// bodies in the water (buoyancy, drag, wading characters, splashes).
#include "engine/actors/water_actor_base.h"

#include <cmath>

#include "engine/math/random.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/geom.h"
#include "engine/physics/physics.h"

namespace {

// Noise of the resting ripple: one draw in [-kNoise, kNoise) a frame,
// filtered with gain kNoiseGain and decay kNoiseDecay per second.
const float kNoise = 0.04f;
const float kNoiseGain = 0.15f;
const float kNoiseDecay = 30.0f;
// Horizontal speed under which a character rests.
const float kRestSpeed = 0.1f;
// The bow wave: centre ahead of the character, fall-off, and how much
// water it moves per unit of speed and time.
const float kBowLead = 0.5f;
const float kBowFall = 0.8f;
const float kBowVolume = 0.4f;
// Buoyancy: bodies that may float per walk, and what counts as light.
const int kMaxFloatingBodies = 801;
const float kLightDensity = 0.0001f;
const float kLightMass = 0.002f;
const float kConvexHullFill = 0.7f;
const float kTinyVolume = 0.000001f;
const float kBuoyancyScale = 1.0f;
const float kFloatDepthOffset = 0.55f;
// Splashes of falling bodies.
const float kSplashSpeed = -8.0f;
const float kSplashScale = 0.4f;
const float kSplashLimit = -7.0f;
const float kSplashSurfaceSpeed = -2.0f;
// makeBodyFloat's constants: drag, lift, the flow drag and spin damping.
const float kDrag = 0.01f;
const float kLift = 64.0f;
const float kLiftDamping = 8.0f;
const float kFlowDragStart = 1.1f;
const float kFlowDragScale = 0.2f;
const float kFlowDragCap = 30.0f;
const float kSpinDamping = 0.05f;
const float kSpinStart = 4.0f;
const float kSpinThreshold = 4.2f;
const float kSpinScale = 0.01f;
const float kSpinCap = 10.0f;
const float kRestSpin = 0.1f;

float length(const CVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Volume of the body's first geom by its kind.
float geomVolume(dxGeom* g)
{
    switch (GeomGetClass(g)) {
    case eGeomClass_Sphere: {
        const float r = GeomSphereGetRadius(g);
        return (4.0f / 3.0f) * float(M_PI) * r * r * r;
    }
    case eGeomClass_Box: {
        float sides[3];
        GeomBoxGetLengths(g, sides);
        return sides[0] * sides[1] * sides[2];
    }
    case eGeomClass_Capsule: {
        float r = 0, l = 0;
        GeomCapsuleGetParams(g, &r, &l);
        return float(M_PI) * r * r * ((4.0f / 3.0f) * r + l);
    }
    case eGeomClass_Cylinder: {
        float r = 0, l = 0;
        dxGeom* proxy = nullptr;
        GeomCylinderGetParams(g, &r, &l, &proxy);
        return float(M_PI) * r * r * l;
    }
    case eGeomClass_Convex:
        return kConvexHullFill * (g->aabb[1] - g->aabb[0]) * (g->aabb[3] - g->aabb[2]) * (g->aabb[5] - g->aabb[4]);
    default:
        return 1.0f;
    }
}

bool isCharacter(CActor* actor)
{
    return actor && asActorBase(actor)->isOfType("CCharacter");
}

} // namespace

void CWaterActorBase::waveStep(float deltaT)
{
    if (!heights || allocX != maxWaterX || allocZ != maxWaterZ)
        return;
    // The newest heights become the older grid; the other array, still
    // holding the step before, receives the result.
    float* newest = heights;
    heights = prevHeights;
    prevHeights = newest;
    const int nx = maxWaterX, nz = maxWaterZ;
    for (int x = 0; x < nx; ++x)
        heights[cellIndex(x, 0)] = heights[cellIndex(x, nz - 1)] = calmH;
    for (int z = 0; z < nz; ++z)
        heights[cellIndex(0, z)] = heights[cellIndex(nx - 1, z)] = calmH;

    // Locals, so the stores into the grid cannot make the compiler reload
    // the patch's fields each cell.
    const float calm = calmH, band = initRandDH, damp = dampen;
    const float k = deltaT * deltaT * waterV * waterV / (calm * calm);
    const float r = deltaT / prevDeltaT;
    const float floor = calm - size.y / 2;
    const float* N = newest;
    float* H = heights;
    for (int z = 1; z < nz - 1; ++z) {
        const int row = z * nx;
        for (int x = 1; x < nx - 1; ++x) {
            const int i = row + x;
            float h = N[i] + r * (N[i] - H[i]) + k * (N[i + 1] + N[i - 1] + N[i + nx] + N[i - nx] - 4.0f * N[i]);
            if (std::fabs(h - calm) > band)
                h -= (h - calm) * damp * deltaT;
            H[i] = h >= floor ? h : floor;
        }
    }
}

void CWaterActorBase::simPhysicsBodiesOnWater(float deltaT)
{
    const float n = -kNoise + 2.0f * kNoise * randomUnit();
    filt += kNoiseGain * (n - kNoiseDecay * deltaT * filt);
    if (!gPhysics || !gPhysics->mainWorld || !heights || allocX != maxWaterX || allocZ != maxWaterZ)
        return;
    const CBoundingBox3D& box = getBoundingBox();
    int touching = 0;
    for (dxBody* b = gPhysics->mainWorld->firstBody; b; b = b->next) {
        if ((b->flags & eBodyFlag_Disabled) || !b->firstGeom)
            continue;
        float bottom = b->firstGeom->aabb[2];
        for (dxGeom* g = b->firstGeom; g; g = g->bodyNext)
            bottom = std::fmin(bottom, g->aabb[2]);
        const CVector P(b->position[0], bottom, b->position[2]);
        const CVector l = toLocal(P);
        if (!(l.x >= box.min.x && l.x <= box.max.x && l.z >= box.min.z && l.z <= box.max.z && l.y <= box.max.y))
            continue;
        int gx, gz;
        cellOf(l, &gx, &gz);
        if (isCharacter(b->actor)) {
            wade(b, l, gx, gz, deltaT);
            continue;
        }
        const float mass = b->mass.mass;
        const float V = geomVolume(b->firstGeom);
        const float rho = V > kTinyVolume ? mass / V : mass;
        const bool buoyant = touching < kMaxFloatingBodies && (rho < kLightDensity || mass < kLightMass);
        CVector force, torque;
        if (makeBodyFloat(b, kBuoyancyScale, kFloatDepthOffset, force, torque, buoyant, deltaT, 0.0f, 0.0f)) {
            ++touching;
            if (force.x != 0 || force.y != 0 || force.z != 0 || torque.x != 0 || torque.y != 0 || torque.z != 0) {
                BodyAddExternalForce(b, force.x, force.y, force.z);
                BodyAddExternalTorque(b, torque.x, torque.y, torque.z);
            }
        }
        // A body falling in fast punches the surface down.
        const float vy = b->linearVel[1];
        const float* centre = GeomGetPosition(b->firstGeom);
        if (vy < kSplashSpeed && centre && toLocal(CVector(centre[0], centre[1], centre[2])).y > box.max.y) {
            const int x = wrapOnce(gx, maxWaterX), z = wrapOnce(gz, maxWaterZ);
            if (x >= 0 && z >= 0 && deltaT > 0.0f) {
                const int i = cellIndex(x, z);
                if ((heights[i] - prevHeights[i]) / deltaT > kSplashSurfaceSpeed)
                    prevHeights[i] -= deltaT * std::fmax(kSplashScale * vy, kSplashLimit);
            }
        }
    }
}

void CWaterActorBase::wade(dxBody* body, const CVector& l, int gx, int gz, float deltaT)
{
    CVector v = rotation.xformI2B(CVector(body->linearVel[0], body->linearVel[1], body->linearVel[2]));
    v.y = 0.0f;
    const float s = length(v);
    if (s <= kRestSpeed) {
        // At rest: the four diagonal neighbours ripple with the noise.
        for (int dz = -1; dz <= 1; dz += 2)
            for (int dx = -1; dx <= 1; dx += 2) {
                const int x = wrapOnce(gx + dx, maxWaterX), z = wrapOnce(gz + dz, maxWaterZ);
                if (x >= 0 && z >= 0)
                    heights[cellIndex(x, z)] += filt;
            }
        return;
    }
    // Wading: the water ahead rises and the water behind sinks by
    // kBowVolume * s * deltaT in all, spread over the cells of a disc of
    // radius rad round a point just ahead of the character. On a fine
    // grid the disc can be wider than the grid: cells that stay outside
    // it after one wrap take no share.
    const CVector d = v * (1.0f / s);
    const float cx = l.x + kBowLead * d.x + size.x / 2, cz = l.z + kBowLead * d.z + size.z / 2;
    const float fx = cx / cellSizeX, fz = cz / cellSizeZ;
    const float fr = rad / cellSizeX, frz = rad / cellSizeZ;
    if (!std::isfinite(fx) || !std::isfinite(fz) || !std::isfinite(fr) || !std::isfinite(frz))
        return;
    // No disc reaches further than one grid side round the character.
    const int rx = int(std::fmin(fr, float(maxWaterX))), rz = int(std::fmin(frz, float(maxWaterZ)));
    const int ccx = int(std::fmax(std::fmin(fx, 1e6f), -1e6f)), ccz = int(std::fmax(std::fmin(fz, 1e6f), -1e6f));
    auto visit = [&](auto&& each) {
        for (int z = ccz - rz - 1; z <= ccz + rz + 1; ++z)
            for (int x = ccx - rx - 1; x <= ccx + rx + 1; ++x) {
                const int wx = wrapOnce(x, maxWaterX), wz = wrapOnce(z, maxWaterZ);
                if (wx < 0 || wz < 0)
                    continue;
                const CVector o(float(x) * cellSizeX - cx, 0.0f, float(z) * cellSizeZ - cz);
                const float fall = std::fmax(std::fmin(kBowFall * (rad - length(o)), 1.0f), 0.0f);
                const float a = o.x * d.x + o.z * d.z;
                const float w = std::fmin(2.0f * std::fabs(a), 1.0f) * fall;
                each(cellIndex(wx, wz), a, w);
            }
    };
    float F = 0.0f, B = 0.0f;
    visit([&](int, float a, float w) { (a > 0 ? F : B) += w; });
    const float amount = kBowVolume * s * deltaT;
    visit([&](int i, float a, float w) {
        if (a > 0 && F != 0.0f)
            heights[i] += w / F * amount;
        else if (a <= 0 && B != 0.0f)
            heights[i] -= w / B * amount;
    });
}

bool CWaterActorBase::makeBodyFloat(dxBody* body, float, float depthOffset, CVector& force, CVector& torque,
                                    bool buoyant, float, float flowX, float flowZ)
{
    force = CVector(0, 0, 0);
    torque = CVector(0, 0, 0);
    const CVector p(body->position[0], body->position[1], body->position[2]);
    float height = 0.0f;
    if (!getWaterHeight(p, &height))
        return false;
    float sub = (height - p.y) + depthOffset;
    if (sub <= 0.0f)
        return false;
    sub = buoyant ? std::fmin(sub, 1.0f) : 0.0f;

    const float m = body->mass.mass;
    const CVector v(body->linearVel[0], body->linearVel[1], body->linearVel[2]);
    const CVector w(body->angularVel[0], body->angularVel[1], body->angularVel[2]);
    force = v * (-kDrag * m * length(v));
    force.y = m * (kLift * sub - kLiftDamping * v.y);

    const float hx = v.x - flowX, hz = v.z - flowZ;
    const float h2 = hx * hx + hz * hz;
    if (h2 > kFlowDragStart) {
        const float h = std::sqrt(h2);
        const float k = m * std::fmin(kFlowDragScale * (h2 - 1.0f), kFlowDragCap * h);
        force.x -= k * hx / h;
        force.z -= k * hz / h;
    }

    const float w2 = w.x * w.x + w.y * w.y + w.z * w.z;
    float c = kSpinDamping;
    float spin = w2;
    if (w2 > kSpinThreshold) {
        c += std::fmin(kSpinScale * (w2 - kSpinStart), kSpinCap * std::sqrt(w2));
        spin = w2 - kSpinStart;
    }
    const CVector lw = rotation.xformI2B(w);
    const float* I = body->mass.inertia;
    const CVector L = rotation.xformB2I(CVector(I[0] * lw.x, I[5] * lw.y, I[10] * lw.z));
    torque = L * -c;

    // A body left alone and nearly still gets nothing, so it can sleep.
    const float f2 = force.x * force.x + force.y * force.y + force.z * force.z;
    if (body->autoDisableTimer < kAutoDisableTimerMax && f2 <= m * m && spin <= kRestSpin) {
        force = CVector(0, 0, 0);
        torque = CVector(0, 0, 0);
    }
    return true;
}
