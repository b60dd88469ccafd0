// The particle simulation modules: initial values, forces, changes over a
// particle's life and its end.
#include "engine/fx/particle_modules.h"

#include <cmath>

#include "engine/file/qmstream.h"
#include "engine/file/qmstream_binary.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_shapes.h"
#include "engine/fx/quintara_variable.h"
#include "engine/fx/ref_frame.h"
#include "engine/math/quat.h"
#include "engine/platform/gtfo.h"

namespace {

// Sets up new particles, applies forces to live ones, changes their look over time and removes
// them at the end of their life. Constructors request the particle attributes a module uses and
// choose its phases through processFlags; loadBinary then reads its settings in a fixed order. The
// processNew and processPostNew methods handle one particle, while processParticles walks the
// whole block by stride. Most settings are variables sampled at the effect's age, but size
// multipliers and colour curves are sampled at the particle's own ageTs value. Particle velocities
// are kept in the system's frame, so vectors given in a module's frame are rotated into it first.
CVector vectorOf(const CVectorBase* v, CEffectInstance* instance)
{
    return v ? v->get(instance->age, instance) : CVector(0, 0, 0);
}
CEulerAngles anglesOf(const COrientBase* v, CEffectInstance* instance)
{
    return v ? v->getAsEulerAngles(instance->age, instance) : CEulerAngles(0, 0, 0);
}
// Gives the same value as anglesOf in matrix form, for callers that join it with another rotation.
// A null variable means no rotation, hence the identity.
CMatrix matrixOf(const COrientBase* v, CEffectInstance* instance)
{
    if (v)
        return v->getAsMatrix(instance->age, instance);
    CMatrix m;
    m.identity();
    return m;
}

// A channel value truncated toward zero and held to 0..255.
uint32_t channel(float v)
{
    // Written as a negated test so that NaN also gives 0; converting NaN or a negative float to
    // unsigned is undefined.
    if (!(v > 0))
        return 0;
    // Fractions are dropped, so 127.5 gives 127, and 300 is held at 255 so that it cannot spill
    // into the neighbouring channel when packed.
    return v >= 255.0f ? 255u : static_cast<uint32_t>(v);
}

// Alpha is in the top byte: a 255, r 128, g 0, b 0 gives 0xFF800000. Each argument must already be
// within 0..255.
uint32_t packARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Every particle module type code the renderers have.
bool isRendererType(int type) { return type == 16 || type == 17 || type == 20 || type == 21; }

}  // namespace

bool particleInRegion(CParticleSystemModule* module, CEffectInstance* instance, char* particle)
{
    // A module with no linked module, or with one that is not a region, acts on all particles.
    if (!module->linkedModule || module->linkedModule->getType() != kQuintaraRegionType)
        return true;
    // A system without a position attribute is tested at its own origin, so its particles all get
    // the same answer.
    CVector p(0, 0, 0);
    if (module->hasAttrib(ePA_position))
        p = *module->attribVector(particle, ePA_position);
    // The particle's position is local to the system, so it is carried into the parent's space
    // before the region tests it.
    return static_cast<CQuintaraRegion*>(module->linkedModule)
        ->containsPoint(instance, p * module->systemFrame(instance)->localToParent);
}

namespace {

// Calls fn(i, particle) for every live particle its region lets the module
// change.
template <class F>
void forEachInRegion(CParticleSystemModule* module, CEffectInstance* instance, SParticleSystemInstance* data,
                     char* particles, F&& fn)
{
    // Particles lie one after another, particleStride bytes apart, with the live ones in the first
    // data->count places. The callback must not add or remove particles, since that would change
    // the count and the places during the walk.
    const int stride = module->getSystem()->particleStride;
    for (int i = 0; i < data->count; ++i) {
        char* p = particles + i * stride;
        if (particleInRegion(module, instance, p))
            fn(i, p);
    }
}

}  // namespace

// --- initial values ----------------------------------------------------------------

CInitialVelocityModule::CInitialVelocityModule() : initialVelocity(&kQuintaraConstantZeroVector)
{
    // A module must request an attribute before it uses its offset; the request is what makes the
    // system's particles carry it.
    request(ePA_velocity);
    processFlags = eParticleProcess_New;
}

void CInitialVelocityModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    readVariableReference(effect, stream, &initialVelocity);
}

void CInitialVelocityModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float, char* particle)
{
    // Goes from the module's frame to the parent's, then to the system's. Only rotations are
    // applied, because a velocity is a direction with a length and must not pick up the frames'
    // positions.
    const CVector v = systemFrame(instance)->parentToLocal.rotate(
        moduleFrame(instance)->localToParent.rotate(vectorOf(initialVelocity, instance)));
    // Adds to the velocity instead of setting it, so several modules can contribute: (0, 2, 0)
    // plus (1, 0, 0) leaves (1, 2, 0).
    CVector* vel = attribVector(particle, ePA_velocity);
    *vel = CVector(vel->x + v.x, vel->y + v.y, vel->z + v.z);
}

CInitialSizeModule::CInitialSizeModule()
    : keepAspect(true), aspect(&kQuintaraConstantOneFloat), sizeX(&kQuintaraConstantOneFloat),
      sizeY(&kQuintaraConstantOneFloat), sizeZ(&kQuintaraConstantZeroFloat)
{
    request(ePA_initialSize);
    processFlags = eParticleProcess_New;
}

void CInitialSizeModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    // All five settings are in the stream whatever keepAspect says, so none may be skipped or the
    // later reads would be out of step.
    readBinary(stream, &keepAspect);
    readVariableReference(effect, stream, &aspect);
    readVariableReference(effect, stream, &sizeX);
    readVariableReference(effect, stream, &sizeY);
    readVariableReference(effect, stream, &sizeZ);
}

void CInitialSizeModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float, char* particle)
{
    const float t = instance->age;
    CVector s;
    s.x = qntFloatValue(sizeX, t, instance);
    // With keepAspect the height follows the width: sizeX 2 and aspect 0.5 give (2, 1, 0), and
    // sizeY and sizeZ are ignored.
    if (keepAspect) {
        s.y = s.x * qntFloatValue(aspect, t, instance);
        s.z = 0;
    } else {
        s.y = qntFloatValue(sizeY, t, instance);
        s.z = qntFloatValue(sizeZ, t, instance);
    }
    *attribVector(particle, ePA_initialSize) = s;
}

CInitialOrientationModule::CInitialOrientationModule()
    : initialOrientation(&kQuintaraConstantZeroOrient), orientationMode(0), renderer(nullptr)
{
    request(ePA_velocity);
    request(ePA_age);
    request(ePA_orientation);
    // The BeforeMotion pass only ages the stored rotations; orientations are written in PostNew.
    // Mode 2 needs the velocity, to which New modules such as the initial velocity contribute.
    processFlags = eParticleProcess_BeforeMotion | eParticleProcess_PostNew;
}

void CInitialOrientationModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    readVariableReference(effect, stream, &initialOrientation);
    // The value goes through an int32_t so that the stream always supplies 32 bits, and the
    // default stays if the read fails.
    int32_t mode = orientationMode;
    if (readBinary(stream, &mode))
        orientationMode = mode;
    // The module has no frame of its own.
    frame = nullptr;
}

void CInitialOrientationModule::cache()
{
    // Clears the pointer before the search, so a repeated call cannot keep a renderer that is no
    // longer among the parent's children. The first renderer found wins; without a parent or a
    // renderer it stays null, and mode 1 then does nothing.
    CParticleSystemModule::cache();
    renderer = nullptr;
    for (int i = 0; parent && i < parent->childCount && !renderer; ++i)
        if (isRendererType(parent->children[i]->getType()))
            renderer = parent->children[i];
}

bool CInitialOrientationModule::setupInstance(CEffectInstance* instance)
{
    auto* s = static_cast<SInitialOrientationState*>(
        instance->allocInstanceMemory(static_cast<int>(sizeof(SInitialOrientationState))));
    // The pointer is stored even when the allocation failed, because the other methods test this
    // slot for null.
    instance->moduleMemory[index] = s;
    if (!s)
        return false;
    s->previousRotation.identity();
    s->currentRotation.identity();
    // Stage 0 means no usable rotation is stored, 1 means the current one dates from the step
    // before, and 2 means it was taken in this step.
    s->rotationStage = 0;
    return true;
}

int CInitialOrientationModule::getInstanceMemoryUsed(CEffectInstance* instance) const
{
    return instance->moduleMemory[index] ? static_cast<int>(sizeof(SInitialOrientationState)) : 0;
}

void CInitialOrientationModule::processParticles(CEffectInstance* instance, SParticleSystemInstance*, float*, float*,
                                                 char*)
{
    auto* s = static_cast<SInitialOrientationState*>(instance->moduleMemory[index]);
    // A rotation taken in the last step moves from 2 to 1 and can serve as the previous one. If a
    // step passes without new particles, 1 falls to 0, so an old rotation is never blended with a
    // new one.
    if (s)
        s->rotationStage = s->rotationStage == 2 ? 1 : 0;
}

void CInitialOrientationModule::processPostNew(CEffectInstance* instance, SParticleSystemInstance*, float dt,
                                               char* particle)
{
    CEulerAngles* out = attribEulerAngles(particle, ePA_orientation);
    if (orientationMode == 0) {
        *out = anglesOf(initialOrientation, instance);
    } else if (orientationMode == 1) {
        auto* s = static_cast<SInitialOrientationState*>(instance->moduleMemory[index]);
        // The particle keeps the orientation it already has.
        if (!renderer || !s)
            return;
        // The first new particle of a step works out the rotation and the later ones reuse it,
        // since the stage is then 2.
        if (s->rotationStage != 2) {
            // The old rotation must be saved before currentRotation is overwritten below.
            if (s->rotationStage == 1)
                s->previousRotation = s->currentRotation;
            SQntFrameInstance* own = instance->getFrameInstance(effect);
            SQntFrameInstance* drawn = instance->getFrameInstance(renderer);
            CMatrix e, p;
            // A missing frame counts as unrotated, here and for the renderer's frame.
            if (own)
                e = qntRotationOf(own->localToParent);
            else
                e.identity();
            if (drawn)
                p = qntRotationOf(drawn->parentToLocal);
            else
                p.identity();
            // Joins the effect's rotation out to its parent with the renderer's rotation inward,
            // so the result is relative to the frame the renderer draws in.
            s->currentRotation = qntConcatMatrix(e, p);
            // Without history both ends are made equal, so particles of this step all get the
            // current rotation.
            if (s->rotationStage == 0)
                s->previousRotation = s->currentRotation;
            s->rotationStage = 2;
        }
        // Finds the particle's place between the previous rotation (0) and the current one (1).
        // With dt 0.1, an age of -0.025 gives 0.75, so it turns three quarters of the way; an age
        // of 0 gives 1. A dt of 0 would divide by zero, so it takes the current rotation.
        const float u = dt != 0 ? 1.0f + *attribFloat(particle, ePA_age) / dt : 1.0f;
        CMatrix r = s->currentRotation;
        // At or before the start of the step the previous rotation is used unblended; NaN ends up
        // here too. Values of 1 and more keep the current rotation set above.
        if (!(u > 0))
            r = s->previousRotation;
        else if (u < 1)
            r.fromQuatL2P(slerp(s->previousRotation.toQuatL2P(), s->currentRotation.toQuatL2P(), u));
        *out = qntConcatMatrix(r, matrixOf(initialOrientation, instance)).extractPBH();
    } else if (orientationMode == 2) {
        const CVector v = *attribVector(particle, ePA_velocity);
        const float l2 = v.x * v.x + v.y * v.y + v.z * v.z;
        // A particle at rest has no direction to look in, and dividing by its speed would give
        // NaN, so it takes the plain initial orientation.
        if (l2 == 0) {
            *out = anglesOf(initialOrientation, instance);
            return;
        }
        const float l = std::sqrt(l2);
        CMatrix look;
        // The direction is divided by its length first, so the matrix is built from a unit vector.
        look.setupToLookInDirection(CVector(v.x / l, v.y / l, v.z / l));
        *out = qntConcatMatrix(look, matrixOf(initialOrientation, instance)).extractPBH();
    }
}

CInitialRotationRateModule::CInitialRotationRateModule() : initialRotationRate(&kQuintaraConstantZeroOrient)
{
    request(ePA_orientation);
    request(ePA_rotationRate);
    processFlags = eParticleProcess_New;
}

void CInitialRotationRateModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    readVariableReference(effect, stream, &initialRotationRate);
}

// Sets the rate outright, unlike the initial velocity, which adds. With two such modules in a
// system the one run last decides.
void CInitialRotationRateModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float,
                                            char* particle)
{
    *attribEulerAngles(particle, ePA_rotationRate) = anglesOf(initialRotationRate, instance);
}

CInitialColorModule::CInitialColorModule() : initialColor(&kQuintaraConstantWhiteColor)
{
    request(ePA_color);
    processFlags = eParticleProcess_PostNew;
}

void CInitialColorModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    readVariableReference(effect, stream, &initialColor);
}

void CInitialColorModule::processPostNew(CEffectInstance* instance, SParticleSystemInstance*, float, char* particle)
{
    // A null variable counts as white, which leaves the particle's colour as it was.
    const uint32_t n = initialColor ? initialColor->get(instance->age, instance) : 0xFFFFFFFFu;
    unsigned int* c = attribColor(particle, ePA_color);
    uint32_t out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Multiplies the two colours channel by channel, alpha included, and scales back by about
        // 1/255: 128 times 128 is 16384, which gives 64. The float factor lies slightly above
        // 1/255, so 255 times 255 still gives 255 after truncation.
        const int product = int(*c >> shift & 0xFF) * int(n >> shift & 0xFF);
        out |= channel(float(product) * 0.003921568859368563f) << shift;
    }
    *c = out;
}

CLifetimeModule::CLifetimeModule() : particleLifetime(&kQuintaraConstantOneFloat)
{
    request(ePA_age);
    request(ePA_lifetime);
    // New stores each particle's lifetime and Death compares it with the age, so a lifetime
    // variable that changes later affects only particles born afterwards.
    processFlags = eParticleProcess_Death | eParticleProcess_New;
}

void CLifetimeModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    readVariableReference(effect, stream, &particleLifetime);
}

void CLifetimeModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float, char* particle)
{
    *attribFloat(particle, ePA_lifetime) = qntFloatValue(particleLifetime, instance->age, instance);
}

void CLifetimeModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* data, char*)
{
    // The system does the removal, as it owns the particle layout; this module supplies only the
    // test. The predicate gets a const particle and therefore reads the attributes through their
    // offsets.
    getSystem()->removeParticlesWhere(instance, data, [](const CParticleSystem* system, const char* p) {
        const float age = *reinterpret_cast<const float*>(p + system->attribOffset[ePA_age]);
        // Reaching the lifetime is enough: with a lifetime of 2, a particle of age 2 is removed.
        return age >= *reinterpret_cast<const float*>(p + system->attribOffset[ePA_lifetime]);
    });
}

CFloatBase* getLifetimeVariable(const CQuintaraModule* module)
{
    // The cast is valid only after the type test; modules of other types give null, which callers
    // must expect.
    return module->getType() == eParticleModule_Lifetime ? static_cast<const CLifetimeModule*>(module)->particleLifetime
                                                         : nullptr;
}

// --- forces -----------------------------------------------------------------------------

CAccelerationModule::CAccelerationModule() : acceleration(&kQuintaraConstantZeroVector)
{
    request(ePA_velocity);
    processFlags = eParticleProcess_BeforeMotion;
}

void CAccelerationModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    readVariableReference(effect, stream, &acceleration);
}

void CAccelerationModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts,
                                           float*, char* particles)
{
    // Computed once per call because it is the same for all particles. As with the initial
    // velocity, only the rotations of the frames apply.
    const CVector a = systemFrame(instance)->parentToLocal.rotate(
        moduleFrame(instance)->localToParent.rotate(vectorOf(acceleration, instance)));
    forEachInRegion(this, instance, data, particles, [&](int i, char* p) {
        // Each particle has its own time step: at -10 over 0.1 seconds, a velocity of 3 becomes 2.
        CVector* v = attribVector(p, ePA_velocity);
        *v = CVector(v->x + a.x * dts[i], v->y + a.y * dts[i], v->z + a.z * dts[i]);
    });
}

CRotationalAccelerationModule::CRotationalAccelerationModule() : rotationalAcceleration(&kQuintaraConstantZeroOrient)
{
    request(ePA_orientation);
    request(ePA_rotationRate);
    processFlags = eParticleProcess_BeforeMotion;
}

void CRotationalAccelerationModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    readVariableReference(effect, stream, &rotationalAcceleration);
}

void CRotationalAccelerationModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* data,
                                                     float* dts, float*, char* particles)
{
    // The angles are used as they are, without a turn between frames, and are added to the rate
    // one by one.
    const CEulerAngles a = anglesOf(rotationalAcceleration, instance);
    forEachInRegion(this, instance, data, particles, [&](int i, char* p) {
        CEulerAngles* r = attribEulerAngles(p, ePA_rotationRate);
        r->pitch += a.pitch * dts[i];
        r->heading += a.heading * dts[i];
        r->bank += a.bank * dts[i];
    });
}

CDragModule::CDragModule() : drag(&kQuintaraConstantOneFloat), quadraticDrag(0)
{
    request(ePA_velocity);
    processFlags = eParticleProcess_BeforeMotion;
}

void CDragModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    readVariableReference(effect, stream, &drag);
    int32_t q = quadraticDrag;
    if (readBinary(stream, &q))
        quadraticDrag = q;
}

void CDragModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts, float*,
                                   char* particles)
{
    forEachInRegion(this, instance, data, particles, [&](int i, char* p) {
        // The variable is sampled for each particle inside the region, so one that gives a
        // different value on each call can slow particles differently.
        const float k = qntFloatValue(drag, instance->age, instance);
        // Zero, negative and NaN coefficients do nothing, so drag can never speed a particle up.
        if (!(k > 0))
            return;
        CVector* v = attribVector(p, ePA_velocity);
        // Linear drag uses 1 in place of the speed, so the same formula below serves both kinds.
        const float speed = quadraticDrag ? std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z) : 1.0f;
        // With k 2 and a step of 0.1, linear drag leaves 0.8 of the velocity. Quadratic drag at
        // speed 5 gives 1 - 2 * 5 * 0.1 = 0 and stops the particle. A negative factor would
        // reverse the motion, so it becomes zero.
        const float f = 1.0f - k * speed * dts[i];
        *v = f <= 0 ? CVector(0, 0, 0) : CVector(v->x * f, v->y * f, v->z * f);
    });
}

CRotationalDragModule::CRotationalDragModule() : rotationalDrag(&kQuintaraConstantOneFloat)
{
    request(ePA_rotationRate);
    processFlags = eParticleProcess_BeforeMotion;
}

void CRotationalDragModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    readVariableReference(effect, stream, &rotationalDrag);
}

void CRotationalDragModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts,
                                             float*, char* particles)
{
    forEachInRegion(this, instance, data, particles, [&](int i, char* p) {
        const float k = qntFloatValue(rotationalDrag, instance->age, instance);
        if (!(k > 0))
            return;
        CEulerAngles* r = attribEulerAngles(p, ePA_rotationRate);
        // Works as linear drag does, but on the three turning rates: k 4 over 0.3 seconds gives
        // -0.2, so the turning stops instead of reversing.
        const float f = 1.0f - k * dts[i];
        *r = f <= 0 ? CEulerAngles(0, 0, 0) : CEulerAngles(r->pitch * f, r->heading * f, r->bank * f);
    });
}

CAttractionModule::CAttractionModule() : strength(&kQuintaraConstantOneFloat), falloff(0)
{
    request(ePA_position);
    request(ePA_velocity);
    processFlags = eParticleProcess_BeforeMotion;
}

void CAttractionModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    readVariableReference(effect, stream, &strength);
    int32_t f = falloff;
    if (readBinary(stream, &f))
        falloff = f;
}

void CAttractionModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts,
                                         float*, char* particles)
{
    // The pull is toward the module's origin. This is a point, so it goes through the full matrix
    // including the translation, unlike the vectors of the other forces.
    const CVector a = moduleFrame(instance)->localToParent.extractTrans() * systemFrame(instance)->parentToLocal;
    const float s = qntFloatValue(strength, instance->age, instance);
    const int stride = getSystem()->particleStride;
    // Walks all live particles itself instead of using forEachInRegion, so a linked region has no
    // effect on attraction.
    for (int i = 0; i < data->count; ++i) {
        char* p = particles + i * stride;
        const CVector at = *attribVector(p, ePA_position);
        const CVector d(a.x - at.x, a.y - at.y, a.z - at.z);
        const float r2 = d.x * d.x + d.y * d.y + d.z * d.z;
        // A particle exactly on the centre has no direction to be pulled in, and the divisions
        // below would be by zero.
        if (!(r2 > 0))
            continue;
        const float r = std::sqrt(r2);
        float f = s * dts[i];
        // Falloff 1 weakens the pull with the distance and 2 with its square; other values keep it
        // constant.
        if (falloff == 1)
            f /= r;
        else if (falloff == 2)
            f /= r2;
        // Limits the added speed to what would cover the distance in one step, which keeps the
        // pull from throwing a close particle past the centre. With strength 100, no falloff, a
        // step of 0.1 and distance 0.5, the pull of 10 is cut to 5.
        if (f > r / dts[i])
            f = r / dts[i];
        CVector* v = attribVector(p, ePA_velocity);
        // The offset d has length r, so dividing by r here makes the added velocity exactly f
        // long.
        const float k = f / r;
        *v = CVector(v->x + d.x * k, v->y + d.y * k, v->z + d.z * k);
    }
}

// --- over the particle's life -----------------------------------------------------------

CSizeMultiplierModule::CSizeMultiplierModule()
    : multiplierX(&kQuintaraConstantOneFloat), multiplierY(&kQuintaraConstantOneFloat),
      multiplierZ(&kQuintaraConstantOneFloat)
{
    request(ePA_currentSize);
    request(ePA_age);
    request(ePA_lifetime);
    processFlags = eParticleProcess_BeforeMotion;
}

void CSizeMultiplierModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    readVariableReference(effect, stream, &multiplierX);
    readVariableReference(effect, stream, &multiplierY);
    readVariableReference(effect, stream, &multiplierZ);
}

void CSizeMultiplierModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float*,
                                             float* ageTs, char* particles)
{
    const int stride = getSystem()->particleStride;
    // The initial size is not requested here, so it exists only if another part of the system
    // asked for it. Without it the multipliers themselves become the size.
    const bool scaled = hasAttrib(ePA_initialSize);
    for (int i = 0; i < data->count; ++i) {
        char* p = particles + i * stride;
        // Without an ageTs array the variables are sampled at 0 for all particles.
        const float t = ageTs ? ageTs[i] : 0.0f;
        CVector m;
        m.x = qntFloatValue(multiplierX, t, instance);
        m.y = qntFloatValue(multiplierY, t, instance);
        m.z = qntFloatValue(multiplierZ, t, instance);
        // Starts from the initial size on each pass and not from the last result, so the scaling
        // does not build up: size 2 with multiplier 0.5 stays 1 however often this runs.
        if (scaled) {
            const CVector s = *attribVector(p, ePA_initialSize);
            m = CVector(s.x * m.x, s.y * m.y, s.z * m.z);
        }
        *attribVector(p, ePA_currentSize) = m;
    }
}

CColorModule::CColorModule() : modulateColor(false)
{
    request(ePA_age);
    request(ePA_lifetime);
    request(ePA_currentColor);
    processFlags = eParticleProcess_BeforeMotion;
}

CColorModule::~CColorModule() { colorCurve.reset(); }

int CColorModule::getMemorySizeInBytes() const
{
    return static_cast<int>(sizeof *this) + colorCurve.getMemorySizeInBytes();
}

void CColorModule::loadBinary(CInStream& stream)
{
    // The curve reads its own part of the stream, so the flag after it is found only if the curve
    // is read in full first.
    CParticleSystemModule::loadBinary(stream);
    colorCurve.loadBinary(stream);
    readBinary(stream, &modulateColor);
}

void CColorModule::processParticles(CEffectInstance*, SParticleSystemInstance* data, float*, float* ageTs,
                                    char* particles)
{
    const int keys = colorCurve.keys.n();
    // Without keys, or with several and no play mode, the curve names no
    // colour and the particles keep theirs.
    if (keys == 0 || (keys > 1 && colorCurve.type == 0))
        return;
    const int stride = getSystem()->particleStride;
    // Modulating needs the base colour, which this module does not request; without that attribute
    // the curve colour is used alone.
    const bool modulate = modulateColor && hasAttrib(ePA_color);
    for (int i = 0; i < data->count; ++i) {
        char* p = particles + i * stride;
        const float t = ageTs ? ageTs[i] : 0.0f;
        SColourARGB c;
        // A single key is a constant colour in any play mode. Several keys with an unknown mode
        // also fall back to the first key; mode 0 has already returned above.
        if (keys == 1 || (colorCurve.type != 1 && colorCurve.type != 2)) {
            const CKeyFramedARGB::SKeyFrame& k = colorCurve.keys[0];
            c = SColourARGB{k.alpha, k.red, k.green, k.blue};
        } else if (colorCurve.type == 1) {
            c = colorCurve.computeLoopOnce(t);
        } else {
            c = colorCurve.computeLoop(t);
        }
        uint32_t a, r, g, b;
        // Curve channels are fractions, so a base channel of 200 at 0.5 gives 100. Without
        // modulation the base is a full 255, and 0.5 gives 127. The result goes into the current
        // colour, so the base is kept for the next pass.
        if (modulate) {
            const uint32_t base = *attribColor(p, ePA_color);
            a = channel(float(base >> 24 & 0xFF) * c.a);
            r = channel(float(base >> 16 & 0xFF) * c.r);
            g = channel(float(base >> 8 & 0xFF) * c.g);
            b = channel(float(base & 0xFF) * c.b);
        } else {
            a = channel(255.0f * c.a), r = channel(255.0f * c.r), g = channel(255.0f * c.g),
            b = channel(255.0f * c.b);
        }
        *attribColor(p, ePA_currentColor) = packARGB(a, r, g, b);
    }
}

CAnimatedTextureModule::CAnimatedTextureModule()
    : playMode(0), frameRate(1.0f), frameCount(4), blendFrames(false), startFrame(&kQuintaraConstantZeroFloat)
{
    request(ePA_initialAnimationFrame);
    request(ePA_currentAnimationFrame);
    // It reads the age as well, so it asks for it.
    request(ePA_age);
    // New stores the start frame and BeforeMotion derives the current frame from it.
    processFlags = eParticleProcess_BeforeMotion | eParticleProcess_New;
}

void CAnimatedTextureModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    int32_t v = playMode;
    if (readBinary(stream, &v))
        playMode = v;
    readBinary(stream, &frameRate);
    // The temporary is loaded with the present value again before it is reused, so it does not
    // carry the play mode over into the frame count.
    v = frameCount;
    if (readBinary(stream, &v))
        frameCount = v;
    readBinary(stream, &blendFrames);
    readVariableReference(effect, stream, &startFrame);
}

void CAnimatedTextureModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float, char* particle)
{
    *attribFloat(particle, ePA_initialAnimationFrame) = qntFloatValue(startFrame, instance->age, instance);
}

float CAnimatedTextureModule::frameAt(float f) const
{
    // One frame or none: frame 0 whatever the mode.
    if (frameCount <= 1)
        return 0.0f;
    const float last = float(frameCount - 1);
    // Plays once and then holds: with 4 frames, 5.2 gives 3, and values below 0 give 0.
    if (playMode == 0)
        return f < 0 ? 0.0f : f > last ? last : f;
    // Loops from the last frame back to the first and keeps the fraction: with 4 frames, 5.5 gives
    // 1.5.
    if (playMode == 1)
        return std::fmod(f, float(frameCount));
    if (playMode == 2) {
        // Plays forward and then back without showing either end frame twice, so 4 frames make a
        // cycle of 6. Position 4 gives 6 - 4 = 2, and position 7 wraps round to 1.
        const float e = 2.0f * float(frameCount) - 2.0f;
        const float g = std::fmod(f, e);
        return g <= last ? g : e - g;
    }
    return f;
}

void CAnimatedTextureModule::processParticles(CEffectInstance*, SParticleSystemInstance* data, float*, float*,
                                              char* particles)
{
    // An unknown mode leaves the current frame attribute as it was.
    if (playMode < 0 || playMode > 2)
        return;
    const int stride = getSystem()->particleStride;
    for (int i = 0; i < data->count; ++i) {
        char* p = particles + i * stride;
        // The frame is worked out from the age each time instead of being stepped, so it does not
        // depend on the step length: start 1, rate 10 and age 0.25 give 3.5.
        const float f = *attribFloat(p, ePA_initialAnimationFrame) + frameRate * *attribFloat(p, ePA_age);
        *attribFloat(p, ePA_currentAnimationFrame) = frameAt(f);
    }
}

// The module has no settings of its own in the stream, only those of the base class.
void COrientWithVelocityModule::loadBinary(CInStream& stream) { CParticleSystemModule::loadBinary(stream); }

// Turns a module type code into a new object with its default settings, which the caller then owns
// and fills through loadBinary. A new module class has to be added here before it can be created
// by its code.
CQuintaraModule* createParticleSimulationModule(int type)
{
    switch (type) {
    case eParticleModule_InitialVelocity:
        return new CInitialVelocityModule;
    case eParticleModule_InitialSize:
        return new CInitialSizeModule;
    case eParticleModule_InitialOrientation:
        return new CInitialOrientationModule;
    case eParticleModule_InitialRotationRate:
        return new CInitialRotationRateModule;
    case eParticleModule_InitialColor:
        return new CInitialColorModule;
    case eParticleModule_Lifetime:
        return new CLifetimeModule;
    case eParticleModule_Acceleration:
        return new CAccelerationModule;
    case eParticleModule_Drag:
        return new CDragModule;
    case eParticleModule_Attraction:
        return new CAttractionModule;
    case eParticleModule_SizeMultiplier:
        return new CSizeMultiplierModule;
    case eParticleModule_Color:
        return new CColorModule;
    case eParticleModule_AnimatedTexture:
        return new CAnimatedTextureModule;
    case eParticleModule_OrientWithVelocity:
        return new COrientWithVelocityModule;
    case eParticleModule_RotationalAcceleration:
        return new CRotationalAccelerationModule;
    case eParticleModule_RotationalDrag:
        return new CRotationalDragModule;
    default:
        // Codes that are not simulation modules give null, so the caller must test the result
        // before using it.
        return nullptr;
    }
}
