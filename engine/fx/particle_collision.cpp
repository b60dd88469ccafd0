// Child effects per particle, bounces at planes and against the world, and
// contact effects.
#include "engine/fx/particle_collision.h"

#include <cmath>

#include "engine/collide/collision_info.h"
#include "engine/file/qmstream.h"
#include "engine/file/qmstream_binary.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_variable.h"
#include "engine/fx/ref_frame.h"
#include "engine/math/random.h"
#include "engine/world/portal_set.h"

namespace {

// Starts and steers child effects for particles, and tests particles for contact either with one
// plane per effect instance or by sweeping a sphere through the world. Both collision modules take
// their radius, bounce factors and contact effect from CParticleCollider. Their setupInstance
// fills a slot in moduleMemory, where the plane module keeps its ground search for later passes.
// Bouncing is done in processParticles and killing in processDeath, with killOnContact choosing
// between them. Positions and velocities are stored in the system's frame, so contact code carries
// them out through localToParent and back through parentToLocal.
CVector add(const CVector& a, const CVector& b) { return CVector(a.x + b.x, a.y + b.y, a.z + b.z); }
CVector sub(const CVector& a, const CVector& b) { return CVector(a.x - b.x, a.y - b.y, a.z - b.z); }
CVector scaled(const CVector& a, float s) { return CVector(a.x * s, a.y * s, a.z * s); }
float dot(const CVector& a, const CVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Scatter turns a bounced velocity by a random angle of up to `scatter`
// hundredths of pi.
constexpr float kScatterToRadians = 0.031415928f;

}  // namespace

// --- CMetaEffectModule --------------------------------------------------------------

CMetaEffectModule::CMetaEffectModule() : startPercent(&kQuintaraConstantZeroFloat), attachToParticle(true)
{
    request(ePA_position);
    request(ePA_orientation);
    request(ePA_childEffectHandle);
    processFlags = eParticleProcess_AfterMotion | eParticleProcess_PostDeath;
}

// The reads must stay in record order. startPercent goes through readVariableReference, so it may
// name a variable instead of holding a fixed number.
void CMetaEffectModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    effectName.readBinary(stream, -4);
    readVariableReference(effect, stream, &startPercent);
    readBinary(stream, &attachToParticle);
}

void CMetaEffectModule::cache()
{
    CParticleSystemModule::cache();
    if (!effectName.isEmpty())
        gQuintara->cacheEffectUngracefully(effectName);
}

void CMetaEffectModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float*,
                                         float* ageTs, char* particles)
{
    const int stride = getSystem()->particleStride;
    // Without a lifetime there is no normalised age: 0 stands for it.
    for (int i = 0; i < data->count; ++i)
        processOneParticle(instance, particles + i * stride, ageTs ? ageTs[i] : 0.0f);
}

// Runs the normal step once more at the particle's final age, so a child due at the very end of
// life still starts and an attached one gets its last placement. Only then is an attached child
// released; a detached one is left to run on.
void CMetaEffectModule::processPostDeath(CEffectInstance* instance, SParticleSystemInstance*, char* particle)
{
    processOneParticle(instance, particle, getAgeT(particle));
    int* handle = attribInt(particle, ePA_childEffectHandle);
    if (attachToParticle && *handle != 0)
        gQuintara->releaseEffect(*handle);
}

// A handle of 0 means no child yet. An attached child is moved on every call, while a detached one
// is placed only in the call that starts it.
void CMetaEffectModule::processOneParticle(CEffectInstance* instance, char* particle, float t)
{
    int* handle = attribInt(particle, ePA_childEffectHandle);
    if (*handle == 0) {
        // The threshold is a percentage of the particle's life, but the variable is read at the
        // effect's age. With startPercent 50 the child starts once t reaches 0.5. Written as a
        // negated >=, the test also returns when either side is not a number.
        if (!(100.0f * t >= qntFloatValue(startPercent, instance->age, instance)))
            return;
        *handle = gQuintara->startEffect(effectName, instance->group, true);
        // The child takes over the parent's display-list callback and its data, so both are set up
        // for drawing in the same way.
        if (*handle != 0 && instance->chainCallback)
            gQuintara->setEffectSetupDisplayListChainDataCallback(*handle, instance->chainCallback,
                                                                  instance->chainData);
    } else if (!attachToParticle) {
        return;
    }
    // A failed start leaves the handle at 0, so the next call tries again.
    if (*handle == 0)
        return;
    SQntFrameInstance* sf = systemFrame(instance);
    gQuintara->setEffectPosition(*handle, *attribVector(particle, ePA_position) * sf->localToParent);
    bool alongVelocity = false, faceCamera = false;
    getParticleFrameAlignment(this, &alongVelocity, &faceCamera);
    CMatrix m;
    getParticleToWorld(m, particle, moduleFrame(instance), sf, this, getSystem(), alongVelocity, faceCamera,
                       eBillboardAxis_None, eBillboardStyle_ViewDirection, CVector(1, 1, 1));
    gQuintara->setEffectOrientation(*handle, m);
}

// --- shared by the collision modules ---------------------------------------------------

CParticleCollider::CParticleCollider()
    : radiusFromSize(1), radius(1.0f), sizeFactor(1.0f), killOnContact(false), separateBounce(false),
      bounce(&kQuintaraConstantOneFloat), normalBounce(&kQuintaraConstantOneFloat),
      tangentBounce(&kQuintaraConstantOneFloat)
{
}

void CParticleCollider::cache()
{
    CParticleSystemModule::cache();
    if (!contactEffect.isEmpty())
        gQuintara->cacheEffectUngracefully(contactEffect);
}

// With radiusFromSize set, the radius is sizeFactor times the mean of the x and y sizes; z is
// ignored. A size of 2 by 4 with sizeFactor 0.5 gives 1.5. The current size wins over the initial
// one, and with neither attribute the radius is 0, which makes the particle a point.
float CParticleCollider::particleRadius(char* particle) const
{
    if (!radiusFromSize)
        return radius;
    CVector s(0, 0, 0);
    if (hasAttrib(ePA_currentSize))
        s = *attribVector(particle, ePA_currentSize);
    else if (hasAttrib(ePA_initialSize))
        s = *attribVector(particle, ePA_initialSize);
    return sizeFactor * 0.5f * (s.x + s.y);
}

// The handle is not kept, so the effect is placed this once and does not follow the particle
// afterwards.
void CParticleCollider::startContactEffect(CEffectInstance* instance, const CVector& at,
                                           const CMatrix& orientation) const
{
    if (contactEffect.isEmpty())
        return;
    const int handle = gQuintara->startEffect(contactEffect, instance->group, true);
    if (!handle)
        return;
    gQuintara->setEffectPosition(handle, at);
    gQuintara->setEffectOrientation(handle, orientation);
}

// --- CCollisionPlaneModule ----------------------------------------------------------------

CCollisionPlaneModule::CCollisionPlaneModule() : groundPlane(false), groundOffset(0), scatter(0)
{
    request(ePA_position);
    request(ePA_velocity);
    processFlags = eParticleProcess_Death | eParticleProcess_AfterMotion;
}

void CCollisionPlaneModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    // Read through a four-byte integer to match the record's width; the default stays when the
    // read fails.
    int32_t fromSize = radiusFromSize;
    if (readBinary(stream, &fromSize))
        radiusFromSize = fromSize;
    readBinary(stream, &radius);
    readBinary(stream, &sizeFactor);
    readBinary(stream, &groundPlane);
    readBinary(stream, &groundOffset);
    readBinary(stream, &killOnContact);
    readBinary(stream, &separateBounce);
    readVariableReference(effect, stream, &bounce);
    readVariableReference(effect, stream, &normalBounce);
    readVariableReference(effect, stream, &tangentBounce);
    readBinary(stream, &scatter);
    contactEffect.readBinary(stream, -4);
}

bool CCollisionPlaneModule::setupInstance(CEffectInstance* instance)
{
    auto* s = static_cast<SCollisionPlaneState*>(
        instance->allocInstanceMemory(static_cast<int>(sizeof(SCollisionPlaneState))));
    // The slot is stored even when the allocation failed, because the other methods test it for
    // null.
    instance->moduleMemory[index] = s;
    if (!s)
        return false;
    s->groundFound = false;
    s->groundToLocal.identity();
    s->groundToParent.identity();
    // A position no effect is expected to have, so the first searchGround does not take its early
    // return.
    s->lastGroundSearch = kMaxVector;
    return true;
}

int CCollisionPlaneModule::getInstanceMemoryUsed(CEffectInstance* instance) const
{
    return instance->moduleMemory[index] ? static_cast<int>(sizeof(SCollisionPlaneState)) : 0;
}

// Finds the ground below the effect's position, not below each particle, and keeps the plane until
// the effect moves. The ray starts kGroundSearchRise above the effect, so ground slightly higher
// than it is still found, and ends kGroundSearchDrop below that start.
void CCollisionPlaneModule::searchGround(CEffectInstance* instance, SCollisionPlaneState* s) const
{
    const CVector& at = instance->position;
    if (at.x == s->lastGroundSearch.x && at.y == s->lastGroundSearch.y && at.z == s->lastGroundSearch.z)
        return;
    s->lastGroundSearch = at;
    const CVector start(at.x, at.y + kGroundSearchRise, at.z);
    const CVector drop(0, -kGroundSearchDrop, 0);
    CCollisionInfo q;
    q.setupRay(start, add(start, drop));
    q.purpose = kGroundSearchPurpose;
    q.ignoredActorCount = -1;
    if (!gPortalSet || !gPortalSet->collisionDetection(q) || q.resultCount <= 0) {
        s->groundFound = false;
        return;
    }
    CVector p = add(start, scaled(drop, q.earliestT));
    CVector n = q.results[q.resultCount - 1].normal;
    // The transforms need a unit normal. One whose squared length is off by 0.001 or more, or is
    // not a number, is replaced by straight up.
    if (!(std::fabs(dot(n, n) - 1.0f) < 0.001f))
        n = CVector(0, 1, 0);
    // The offset is applied along the normal, so on a slope the plane shifts at right angles to
    // its surface, not vertically. Both transforms are built from the same point and normal and so
    // undo each other.
    p = add(p, scaled(n, groundOffset));
    s->groundToLocal.setupParentToLocal(p, n);
    s->groundToParent.setupLocalToParent(p, n);
    s->groundFound = true;
}

// In the plane's local frame the surface is z = 0 with the normal along +z, which lets the callers
// test contact on z alone. Returns false, leaving the outputs unset, when there is no state or no
// ground was found.
bool CCollisionPlaneModule::planeTransforms(CEffectInstance* instance, const CXForm** toLocal,
                                            const CXForm** toParent)
{
    auto* s = static_cast<SCollisionPlaneState*>(instance->moduleMemory[index]);
    if (!s)
        return false;
    if (groundPlane) {
        if (!s->groundFound)
            return false;
        *toLocal = &s->groundToLocal;
        *toParent = &s->groundToParent;
        return true;
    }
    SQntFrameInstance* f = moduleFrame(instance);
    *toLocal = &f->parentToLocal;
    *toParent = &f->localToParent;
    return true;
}

void CCollisionPlaneModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float*,
                                             float*, char* particles)
{
    auto* s = static_cast<SCollisionPlaneState*>(instance->moduleMemory[index]);
    if (!s)
        return;
    // This must come before the early returns: processDeath uses the stored ground but does not
    // search for it.
    if (groundPlane)
        searchGround(instance, s);
    const CXForm *toLocal = nullptr, *toParent = nullptr;
    if (!planeTransforms(instance, &toLocal, &toParent))
        return;
    // When contact kills, the only work here is starting the contact effect; processDeath does the
    // removal.
    if (killOnContact && contactEffect.isEmpty())
        return;
    SQntFrameInstance* sf = systemFrame(instance);
    const int stride = getSystem()->particleStride;
    for (int i = 0; i < data->count; ++i) {
        char* particle = particles + i * stride;
        CVector p = (*attribVector(particle, ePA_position) * sf->localToParent) * *toLocal;
        const float r = particleRadius(particle);
        if (!(p.z <= r))
            continue;
        // Lifts the particle until it just touches the plane: with r 0.5, a depth of p.z 0.3
        // becomes 0.5.
        p.z = r;
        const CVector world = p * *toParent;
        startContactEffect(instance, world, qntRotationOf(*toParent));
        // Position and velocity are left alone so that processDeath still finds the particle in
        // contact.
        if (killOnContact)
            continue;
        *attribVector(particle, ePA_position) = world * sf->parentToLocal;
        CVector v = toLocal->rotate(sf->localToParent.rotate(*attribVector(particle, ePA_velocity)));
        if (separateBounce) {
            const float nb = qntFloatValue(normalBounce, instance->age, instance);
            const float tb = qntFloatValue(tangentBounce, instance->age, instance);
            // A negative normal factor counts as 0, so it cannot drive the particle into the
            // plane. With a factor of 0.5, a v.z of -4 becomes 2. The tangent factor is not
            // clamped, so a negative one reverses the slide.
            v.z *= -(nb > 0 ? nb : 0.0f);
            v.x *= tb;
            v.y *= tb;
        } else {
            float e = qntFloatValue(bounce, instance->age, instance);
            e = e > 0 ? e : 0.0f;
            v = CVector(v.x * e, v.y * e, -v.z * e);
        }
        const float speed2 = dot(v, v);
        if (scatter > 0 && speed2 > 0) {
            CVector w = perturbVector(v, scatter * kScatterToRadians);
            // Scatter may tip the velocity below the surface. It is then laid flat in the plane
            // and stretched back to its speed before scattering: at speed 5, (3, 0, -4) becomes
            // (3, 0, 0), k is 5/3, and the result is (5, 0, 0). A velocity pointing straight down
            // has no flat direction and becomes zero, which also avoids dividing by zero.
            if (w.z < 0) {
                w.z = 0;
                const float h2 = w.x * w.x + w.y * w.y;
                if (h2 <= 0) {
                    w.x = w.y = 0;
                } else {
                    const float k = std::sqrt(speed2 / h2);
                    w.x *= k;
                    w.y *= k;
                }
            }
            v = w;
        }
        *attribVector(particle, ePA_velocity) = sf->parentToLocal.rotate(toParent->rotate(v));
    }
}

// Uses the same contact test as processParticles, p.z <= r. After a removal i stays put, as the
// loop counts on that slot then holding another particle or lying past the reduced count.
void CCollisionPlaneModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* data, char*)
{
    if (!killOnContact)
        return;
    const CXForm *toLocal = nullptr, *toParent = nullptr;
    if (!planeTransforms(instance, &toLocal, &toParent))
        return;
    CParticleSystem* system = getSystem();
    SQntFrameInstance* sf = systemFrame(instance);
    for (int i = 0; i < data->count;) {
        char* particle = data->particles() + i * system->particleStride;
        const CVector p = (*attribVector(particle, ePA_position) * sf->localToParent) * *toLocal;
        if (p.z - particleRadius(particle) <= 0)
            system->removeParticle(instance, data, particle);
        else
            ++i;
    }
}

// --- CCollisionModule ----------------------------------------------------------------------

CCollisionModule::CCollisionModule()
{
    request(ePA_position);
    request(ePA_velocity);
    // Requesting the initial size gives particleRadius a size to fall back on when there is no
    // current one.
    request(ePA_initialSize);
    request(ePA_previousPosition);
    processFlags = eParticleProcess_Death | eParticleProcess_AfterMotion;
}

// The order differs from the plane module's record: a name comes first, and there are no ground or
// scatter fields.
void CCollisionModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    name.readBinary(stream, -4);
    int32_t fromSize = radiusFromSize;
    if (readBinary(stream, &fromSize))
        radiusFromSize = fromSize;
    readBinary(stream, &radius);
    readBinary(stream, &sizeFactor);
    readBinary(stream, &killOnContact);
    readBinary(stream, &separateBounce);
    readVariableReference(effect, stream, &bounce);
    readVariableReference(effect, stream, &normalBounce);
    readVariableReference(effect, stream, &tangentBounce);
    contactEffect.readBinary(stream, -4);
}

bool CCollisionModule::setupInstance(CEffectInstance* instance)
{
    // Three words nothing changes; the block still has to be had.
    auto* words = static_cast<int32_t*>(instance->allocInstanceMemory(3 * static_cast<int>(sizeof(int32_t))));
    instance->moduleMemory[index] = words;
    if (!words)
        return false;
    words[0] = words[1] = words[2] = 0;
    return true;
}

int CCollisionModule::getInstanceMemoryUsed(CEffectInstance* instance) const
{
    return instance->moduleMemory[index] ? 3 * static_cast<int>(sizeof(int32_t)) : 0;
}

// Sweeps the particle's sphere from its previous to its current position, so a fast particle
// cannot skip over thin geometry between frames. The outputs are in the parent's space; point,
// normal and time are set only when it returns true.
bool CCollisionModule::queryParticle(CEffectInstance* instance, char* particle, CVector* a, CVector* b,
                                     CVector* point, CVector* normal, float* time) const
{
    if (!gPortalSet)
        return false;
    SQntFrameInstance* sf = systemFrame(instance);
    *a = *attribVector(particle, ePA_previousPosition) * sf->localToParent;
    *b = *attribVector(particle, ePA_position) * sf->localToParent;
    CCollisionInfo q;
    q.setupMovingSphere(*a, particleRadius(particle), sub(*b, *a));
    if (!gPortalSet->collisionDetection(q) || q.resultCount <= 0)
        return false;
    const SCollisionResult& hit = q.results[q.resultCount - 1];
    *point = hit.point;
    *normal = hit.normal;
    // The fraction of the motion at the hit; the query's earliest time when
    // the result carries none, and never outside the motion.
    float t = hit.time;
    // The negated range test also rejects a time that is not a number. A hit time of -1 with an
    // earliest time of 0.25 gives 0.25; if neither is usable, the particle goes back to the start
    // of its motion.
    if (!(t >= 0 && t <= 1))
        t = q.earliestT;
    *time = t >= 0 && t <= 1 ? t : 0.0f;
    return true;
}

void CCollisionModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float*, float*,
                                        char* particles)
{
    if (killOnContact)
        return;
    SQntFrameInstance* sf = systemFrame(instance);
    const int stride = getSystem()->particleStride;
    for (int i = 0; i < data->count; ++i) {
        char* particle = particles + i * stride;
        CVector a, b, point, n;
        float h = 0;
        if (!queryParticle(instance, particle, &a, &b, &point, &n, &h))
            continue;
        CMatrix look;
        look.setupToLookInDirection(n);
        startContactEffect(instance, point, look);
        *attribVector(particle, ePA_position) = add(a, scaled(sub(b, a), h)) * sf->parentToLocal;
        const CVector nl = sf->parentToLocal.rotate(n);
        const CVector v = *attribVector(particle, ePA_velocity);
        // vN is the normal part already reversed, so adding it to v leaves just the tangent part.
        // For v (3, -4, 0) and normal (0, 1, 0), vN is (0, 4, 0) and vT is (3, 0, 0); a bounce of
        // 0.5 then gives (1.5, 2, 0).
        CVector vN = scaled(nl, -dot(v, nl));
        CVector vT = add(v, vN);
        if (separateBounce) {
            const float nb = qntFloatValue(normalBounce, instance->age, instance);
            vN = scaled(vN, nb > 0 ? nb : 0.0f);
            vT = scaled(vT, qntFloatValue(tangentBounce, instance->age, instance));
        } else {
            const float e = qntFloatValue(bounce, instance->age, instance);
            vN = scaled(vN, e > 0 ? e : 0.0f);
            vT = scaled(vT, e > 0 ? e : 0.0f);
        }
        *attribVector(particle, ePA_velocity) = add(vN, vT);
    }
}

// Starts the contact effect here, unlike the plane module, because processParticles returns at
// once when contact kills. The query reads the particle's attributes, so it has to come before the
// removal.
void CCollisionModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* data, char*)
{
    if (!killOnContact)
        return;
    CParticleSystem* system = getSystem();
    for (int i = 0; i < data->count;) {
        char* particle = data->particles() + i * system->particleStride;
        CVector a, b, point, n;
        float h = 0;
        if (queryParticle(instance, particle, &a, &b, &point, &n, &h)) {
            CMatrix look;
            look.setupToLookInDirection(n);
            startContactEffect(instance, point, look);
            system->removeParticle(instance, data, particle);
        } else {
            ++i;
        }
    }
}

// The caller receives a newly allocated module, or null for a type this factory does not handle.
CQuintaraModule* createParticleCollisionModule(int type)
{
    switch (type) {
    case kMetaEffectModuleType:
        return new CMetaEffectModule;
    case kCollisionPlaneModuleType:
        return new CCollisionPlaneModule;
    case kCollisionModuleType:
        return new CCollisionModule;
    default:
        return nullptr;
    }
}
