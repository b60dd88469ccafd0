// The particle system: layout, per-instance blocks, adding and removing
// particles, the frame order, and the helpers its modules share.
#include "engine/fx/particle_system.h"

#include <cmath>
#include <cstring>

#include "engine/file/qmstream.h"
#include "engine/file/qmstream_binary.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/particle_emitters.h"
#include "engine/fx/particle_modules.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_variable.h"
#include "engine/fx/ref_frame.h"
#include "engine/math/mathutil.h"
#include "engine/math/xform.h"
#include "engine/platform/gtfo.h"

// Stores each particle as a packed record of just the attributes its modules request, and steps
// the particles of an effect instance. Caching gathers the child modules and fixes offsets, stride
// and starting capacity, so it must come before setupInstance, which allocates one block of header
// plus records. process() then emits, ages, runs modules before and after the motion, and lets
// modules remove the dead. Adding a particle can move the block, so instance->moduleMemory[index]
// is the lasting pointer to it. This table is indexed by EParticleAttrib, and its sizes and order
// decide the layout.
const SParticleAttribInfo attribInfo[ePA_Count] = {
    {"CVector", "position", 12},
    {"CVector", "velocity", 12},
    {"CVector", "initialSize", 12},
    {"CVector", "currentSize", 12},
    {"float", "age", 4},
    {"float", "lifetime", 4},
    {"CEulerAngles", "orientation", 12},
    {"CEulerAngles", "rotationRate", 12},
    {"unsigned int", "color", 4},
    {"float", "initialAnimationFrame", 4},
    {"float", "currentAnimationFrame", 4},
    {"int", "childEffectHandle", 4},
    {"int", "deformableModelInstance", 4},
    {"CVector", "previousPosition", 12},
    {"int", "flags", 4},
    {"unsigned int", "currentColor", 4},
    {"float", "lodK", 4},
    {"CVector", "pivotPos", 12},
    {"int", "modelInstanceIndex", 4},
};

namespace {

// Particles reserved for a skeletal emitter.
constexpr int kSkeletalEmitterReserve = 150;
// Per-particle step arrays of up to this many particles live on the stack.
constexpr int kStackStepCount = 256;

// A float variable's largest and smallest value; 0 for none.
float maxOf(CFloatBase* v) { return v ? v->getMax() : 0.0f; }
float minOf(CFloatBase* v) { return v ? v->getMin() : 0.0f; }

// Rotation matrices here hold their axes in columns, which is why the billboard code reads and
// replaces whole columns.
CVector column(const CMatrix& m, int c) { return CVector(m.m[0][c], m.m[1][c], m.m[2][c]); }
void setColumn(CMatrix& m, int c, const CVector& v)
{
    m.m[0][c] = v.x;
    m.m[1][c] = v.y;
    m.m[2][c] = v.z;
}
CVector cross(const CVector& a, const CVector& b)
{
    return CVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// A zero vector comes back unchanged instead of being divided by its length.
CVector normalized(const CVector& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0 ? CVector(v.x / l, v.y / l, v.z / l) : v;
}

}  // namespace

// A stride or offset of -1 means no layout yet. addParticle and process do nothing while the
// stride is not positive.
CParticleSystem::CParticleSystem()
    : particleStride(-1), initialParticleCount(0), keepParticleOrder(false), useFixedTimeStep(false),
      fixedStepRate(30.0f), startTime(0), releaseMode(0), particleModuleCount(0)
{
    for (int& offset : attribOffset)
        offset = -1;
    for (CParticleSystemModule*& m : particleModules)
        m = nullptr;
}

void CParticleSystem::loadBinary(CInStream& stream)
{
    CQuintaraModule::loadBinary(stream);
    int32_t stride = particleStride;
    if (readBinary(stream, &stride))
        particleStride = stride;
    uint32_t n = 0;
    if (readBinary(stream, &n)) {
        // The count comes from the file, so it is checked before the loop uses it to index
        // attribOffset.
        if (n > static_cast<uint32_t>(kParticleMaxRecordOffsets))
            GTFO("QUINTARA: Particle system with %u attribute offsets (at most %d)", n, kParticleMaxRecordOffsets);
        // Replaced when the effect is cached.
        for (uint32_t i = 0; i < n; ++i) {
            int32_t offset = -1;
            if (readBinary(stream, &offset))
                attribOffset[i] = offset;
        }
    }
    readBinary(stream, &useFixedTimeStep);
    readBinary(stream, &fixedStepRate);
    readBinary(stream, &startTime);
    int32_t mode = releaseMode;
    if (readBinary(stream, &mode))
        releaseMode = mode;
}

// Child order is kept, and it is the order in which the hooks of each phase run. The count
// restarts at 0, so caching again does not list a module twice.
void CParticleSystem::gatherParticleModules()
{
    particleModuleCount = 0;
    for (int i = 0; i < childCount; ++i)
        if (CParticleSystemModule* m = children[i]->asParticleSystemModule())
            particleModules[particleModuleCount++] = m;
}

void CParticleSystem::cache()
{
    CQuintaraModule::cache();
    calculateParticleFormat();
}

// The requests of disabled modules count as well, so the layout still fits when one is enabled
// later. A single module that needs the order kept is enough to make every removal keep it.
void CParticleSystem::calculateParticleFormat()
{
    gatherParticleModules();
    uint32_t request = 0, request2 = 0;
    keepParticleOrder = false;
    for (int i = 0; i < particleModuleCount; ++i) {
        request |= particleModules[i]->attribRequest;
        request2 |= particleModules[i]->attribRequest2;
        if (particleModules[i]->processFlags & eParticleProcess_KeepOrder)
            keepParticleOrder = true;
    }
    particleStride = 0;
    // Offsets follow the enum order without gaps. With position, velocity and age requested they
    // are 0, 12 and 24, and the stride is 28. All sizes are multiples of 4, so floats stay aligned
    // within the record.
    for (int a = 0; a < ePA_Count; ++a) {
        // This attribute's request is bit 0 of the second word, not a bit of the first.
        const bool wanted = a == ePA_modelInstanceIndex ? (request2 & 1u) != 0 : (request >> a & 1u) != 0;
        attribOffset[a] = wanted ? particleStride : -1;
        if (wanted)
            particleStride += attribInfo[a].size;
    }
    calculateInitialParticleAlloc();
}

// Estimates how many particles can be alive at once, from the longest lifetime and the fastest
// emission, plus 1/15 second of slack. It only sets the first capacity: addParticle grows the
// block when the guess is too low.
void CParticleSystem::calculateInitialParticleAlloc()
{
    float longest = -1.0f;
    bool haveLifetime = false;
    for (int i = 0; i < childCount; ++i)
        if (children[i]->getType() == eParticleModule_Lifetime) {
            const float m = maxOf(getLifetimeVariable(children[i]));
            // The first lifetime module sets the value whatever it is, later ones only raise it.
            if (!haveLifetime || m > longest)
                longest = m;
            haveLifetime = true;
        }
    // Without a lifetime module, particles keep the endless default, so there is no span to
    // multiply a rate by.
    if (!haveLifetime) {
        initialParticleCount = kParticleDefaultInitialCount;
        return;
    }
    // Each estimate is worked out in single precision, as the values are
    // stored (a product such as 0.1 x 30 is 3 then, not a hair above it);
    // the sum is kept in double and capped, so that a huge or endless rate
    // in a file cannot overflow the count.
    double total = 0;
    for (int i = 0; i < childCount; ++i) {
        const int type = children[i]->getType();
        bool burst = false;
        CFloatBase *rate = nullptr, *count = nullptr, *interval = nullptr;
        if ((type == kParticleEmitterType || type == kOrderedMeshEmitterType) &&
            getEmitterEmissionVariables(children[i], &burst, &rate, &count, &interval)) {
            if (burst) {
                const float c = maxOf(count);
                float in = minOf(interval);
                // An interval of zero, below zero or NaN would break the divisions below, so it
                // counts as one burst per 1/30 second.
                if (!(in > 0))
                    in = 1.0f / 30.0f;
                // Bursts within the lifetime, then within the slack. With 5 particles every 0.5 s
                // and a lifetime of 2 s, this is 5 x 4 = 20 plus 5 x 1 = 5, so 25.
                total += double(std::ceil(c * std::ceil(longest / in))) +
                         double(std::ceil(c * std::ceil(1.0f / (15.0f * in))));
            } else {
                const float r = maxOf(rate);
                // A rate of 10 per second and a lifetime of 2 s give 20 plus 1 for the slack, so
                // 21.
                total += double(std::ceil(r * longest)) + double(std::ceil(r / 15.0f));
            }
        } else if (type == kSkeletalEmitterType) {
            total += kSkeletalEmitterReserve;
        }
    }
    constexpr double kMostInitial = 65536.0;
    // The cap comes before the cast, since converting a double too large for int is undefined. A
    // NaN total gives 0, which is a valid capacity: the first particle added grows it to 1.
    initialParticleCount = !(total > 0) ? 0 : total > kMostInitial ? static_cast<int>(kMostInitial)
                                                                    : static_cast<int>(total);
}

SParticleSystemInstance* CParticleSystem::getInstanceData(CEffectInstance* instance) const
{
    return static_cast<SParticleSystemInstance*>(instance->moduleMemory[index]);
}

bool CParticleSystem::setupInstance(CEffectInstance* instance)
{
    // An uncached system (no layout) keeps empty particles of no size.
    const int stride = particleStride > 0 ? particleStride : 0;
    const int size = kParticleBlockHeaderSize + initialParticleCount * stride;
    auto* data = static_cast<SParticleSystemInstance*>(instance->allocInstanceMemory(size));
    // Stored even when null, because getInstanceData returns this slot and its callers test it for
    // null.
    instance->moduleMemory[index] = data;
    if (!data)
        return false;
    data->sizeInBytes = size;
    data->capacity = initialParticleCount;
    data->count = 0;
    return true;
}

int CParticleSystem::getInstanceMemoryUsed(CEffectInstance* instance) const
{
    const SParticleSystemInstance* data = getInstanceData(instance);
    return data ? kParticleBlockHeaderSize + data->capacity * particleStride : 0;
}

int CParticleSystem::getParticleCount(CEffectInstance* instance) const
{
    const SParticleSystemInstance* data = getInstanceData(instance);
    return data ? data->count : 0;
}

// Gives each attribute present in the layout a defined value, since a slot may hold bytes of a
// removed particle or fresh memory. It runs before the modules' hooks, so whatever no module sets
// keeps these defaults: size 1, white, at rest and endless life.
void CParticleSystem::resetParticle(char* particle) const
{
    const auto put = [&](EParticleAttrib a, const void* value) {
        if (attribOffset[a] != -1)
            std::memcpy(particle + attribOffset[a], value, static_cast<size_t>(attribInfo[a].size));
    };
    const CVector zero(0, 0, 0), one(1, 1, 1);
    const CEulerAngles noTurn(0, 0, 0);
    const float fzero = 0, fone = 1, endless = kParticleEndlessLifetime;
    const uint32_t white = 0xFFFFFFFFu;
    const int32_t izero = 0, none = -1;
    put(ePA_position, &zero);
    put(ePA_velocity, &zero);
    put(ePA_initialSize, &one);
    put(ePA_currentSize, &one);
    put(ePA_age, &fzero);
    put(ePA_lifetime, &endless);
    put(ePA_orientation, &noTurn);
    put(ePA_rotationRate, &noTurn);
    put(ePA_color, &white);
    put(ePA_initialAnimationFrame, &fzero);
    put(ePA_currentAnimationFrame, &fzero);
    put(ePA_childEffectHandle, &izero);
    put(ePA_deformableModelInstance, &none);
    put(ePA_previousPosition, &zero);
    put(ePA_flags, &izero);
    put(ePA_currentColor, &white);
    put(ePA_lodK, &fone);
    put(ePA_pivotPos, &zero);
    put(ePA_modelInstanceIndex, &none);
}

// Two full passes, so a PostNew hook can rely on what every processNew has set, whatever the child
// order. An orientation along the velocity, for example, needs the velocity module to have run
// first.
void CParticleSystem::callNew(CEffectInstance* instance, SParticleSystemInstance* data, float dt, char* particle)
{
    for (int i = 0; i < particleModuleCount; ++i)
        if (particleModules[i]->enabled && (particleModules[i]->processFlags & eParticleProcess_New))
            particleModules[i]->processNew(instance, data, dt, particle);
    for (int i = 0; i < particleModuleCount; ++i)
        if (particleModules[i]->enabled && (particleModules[i]->processFlags & eParticleProcess_PostNew))
            particleModules[i]->processPostNew(instance, data, dt, particle);
}

// Callers run this while the particle's record is still intact in its slot, so hooks can read its
// attributes, such as handles to release.
void CParticleSystem::callPostDeath(CEffectInstance* instance, SParticleSystemInstance* data, char* particle)
{
    for (int i = 0; i < particleModuleCount; ++i)
        if (particleModules[i]->enabled && (particleModules[i]->processFlags & eParticleProcess_PostDeath))
            particleModules[i]->processPostDeath(instance, data, particle);
}

// Returns the new particle, or null without a layout or memory. The pointer and any earlier data
// pointer hold only until the next addition, as growing may move the block.
char* CParticleSystem::addParticle(CEffectInstance* instance, SParticleSystemInstance* data, float dt)
{
    if (!data || particleStride <= 0)
        return nullptr;
    if (data->count >= data->capacity) {
        // Grows by a third, so 30 becomes 40. Small capacities would not grow by integer division
        // (2 x 4 / 3 is 2), hence the minimum of one more, which also lifts 0 to 1.
        int grown = data->capacity * 4 / 3;
        if (grown < data->capacity + 1)
            grown = data->capacity + 1;
        const int newSize = kParticleBlockHeaderSize + grown * particleStride;
        auto* moved =
            static_cast<SParticleSystemInstance*>(instance->reallocInstanceMemory(data, data->sizeInBytes, newSize));
        if (!moved)
            return nullptr;
        data = moved;
        // The new address must be stored before the hooks run, as they may look the block up
        // through the instance.
        instance->moduleMemory[index] = data;
        data->capacity = grown;
        data->sizeInBytes = newSize;
    }
    char* particle = data->particles() + data->count * particleStride;
    ++data->count;
    resetParticle(particle);
    callNew(instance, data, dt, particle);
    return particle;
}

void CParticleSystem::removeParticle(CEffectInstance* instance, SParticleSystemInstance* data, char* particle)
{
    char* const base = data->particles();
    // A pointer outside the live particles is ignored, so the count and the neighbours' records
    // are not disturbed.
    const long slot = (particle - base) / particleStride;
    if (data->count <= 0 || slot < 0 || slot >= data->count)
        return;
    callPostDeath(instance, data, particle);
    --data->count;
    // The count is already lowered, so this is the final live record. Removing slot 1 of 5 puts it
    // at slot 4, and last - particle is three records, just what follows the removed one.
    char* last = base + data->count * particleStride;
    if (particle == last)
        return;
    // Shifting costs time in proportion to the particles behind. Otherwise the last one fills the
    // hole, which is cheap but reorders, so a loop over particles has to look at the same slot
    // again.
    if (keepParticleOrder)
        std::memmove(particle, particle + particleStride, static_cast<size_t>(last - particle));
    else
        std::memcpy(particle, last, static_cast<size_t>(particleStride));
}

void CParticleSystem::removeParticlesWhere(CEffectInstance* instance, SParticleSystemInstance* data,
                                           bool (*dies)(const CParticleSystem* system, const char* particle))
{
    if (!keepParticleOrder) {
        // i stays put after a removal, because the last particle has moved into that slot and
        // still has to be tested.
        for (int i = 0; i < data->count;) {
            char* p = data->particles() + i * particleStride;
            if (dies(this, p))
                removeParticle(instance, data, p);
            else
                ++i;
        }
        return;
    }
    // Survivors move down over the dead in order; a dead particle's hooks
    // run while it still sits in its own slot.
    char* const base = data->particles();
    // With A, B, C, D and B dead, C moves to slot 1, D to slot 2 and the count becomes 3, in one
    // pass instead of one shift per death. The count stays at its old value until the end, and
    // base is held throughout, so hooks here must not add or remove particles.
    int kept = 0;
    for (int i = 0; i < data->count; ++i) {
        char* p = base + i * particleStride;
        if (dies(this, p)) {
            callPostDeath(instance, data, p);
            continue;
        }
        if (kept != i)
            std::memmove(base + kept * particleStride, p, static_cast<size_t>(particleStride));
        ++kept;
    }
    data->count = kept;
}

// Runs the death hooks module by module over all particles, then empties the block. Its memory and
// capacity are kept for later particles.
void CParticleSystem::removeAllParticles(CEffectInstance* instance)
{
    SParticleSystemInstance* data = getInstanceData(instance);
    if (!data)
        return;
    for (int m = 0; m < particleModuleCount; ++m) {
        CParticleSystemModule* module = particleModules[m];
        if (!module->enabled || !(module->processFlags & eParticleProcess_PostDeath))
            continue;
        for (int i = 0; i < data->count; ++i)
            module->processPostDeath(instance, data, data->particles() + i * particleStride);
    }
    data->count = 0;
}

void CParticleSystem::process(float dt, CEffectInstance* instance)
{
    if (!enabled)
        return;
    // Each call then advances by the same step, 1/30 second at the default rate, whatever dt was
    // passed.
    if (useFixedTimeStep && fixedStepRate > 0)
        dt = 1.0f / fixedStepRate;
    if (instance->age < startTime)
        return;
    SParticleSystemInstance* data = getInstanceData(instance);
    if (!data || particleStride <= 0)
        return;
    // A released instance emits nothing more, but its remaining particles still move, age and die
    // below.
    if (instance->state != eEffectInstance_Released)
        for (int i = 0; i < particleModuleCount; ++i) {
            CParticleSystemModule* m = particleModules[i];
            if (m->enabled && (m->processFlags & eParticleProcess_Emission)) {
                m->processEmission(instance, data, dt);
                // Emission may have grown and moved the block, which would leave the old pointer
                // dangling.
                data = getInstanceData(instance);
            }
        }
    // The step arrays and the particles pointer are fixed from here on, so modules must not add or
    // remove particles in processParticles.
    const int n = data->count;
    float stackSteps[2 * kStackStepCount];
    float* heapSteps = n > kStackStepCount ? new float[2 * static_cast<size_t>(n)] : nullptr;
    if (n > kStackStepCount && !heapSteps)
        GTFO("QUINTARA - Out of memory");
    float* dts = heapSteps ? heapSteps : stackSteps;
    const bool hasAge = hasAttrib(ePA_age);
    // One buffer holds both arrays, steps first and age ratios behind them. The pointer is null
    // when age or lifetime is absent from the layout, and modules have to allow for that.
    float* ageTs = hasAge && hasAttrib(ePA_lifetime) ? dts + (heapSteps ? n : kStackStepCount) : nullptr;
    char* const particles = data->particles();
    const int stride = particleStride;
    for (int i = 0; i < n; ++i) {
        char* p = particles + i * stride;
        dts[i] = dt;
        if (hasAge) {
            float* age = reinterpret_cast<float*>(p + attribOffset[ePA_age]);
            // A negative age carries the length of the particle's own first step. An age of -0.01
            // becomes a step of 0.01 from age 0, so the particle ends this frame at age 0.01
            // instead of a whole dt.
            if (*age < 0) {
                dts[i] = -*age;
                *age = 0;
            }
            if (ageTs) {
                const float life = *reinterpret_cast<float*>(p + attribOffset[ePA_lifetime]);
                // A lifetime of 0 gives ratio 0 instead of a division by zero. The ratio is from
                // the start of the step and is not renewed for the modules that run after the
                // motion.
                ageTs[i] = life == 0 ? 0.0f : *age / life;
            }
        }
    }
    // Has to come before any module or the motion changes the position, so that the two positions
    // span exactly this step.
    if (hasAttrib(ePA_previousPosition) && hasAttrib(ePA_position))
        for (int i = 0; i < n; ++i)
            std::memcpy(particles + i * stride + attribOffset[ePA_previousPosition],
                        particles + i * stride + attribOffset[ePA_position], sizeof(CVector));
    for (int i = 0; i < particleModuleCount; ++i) {
        CParticleSystemModule* m = particleModules[i];
        if (m->enabled && (m->processFlags & eParticleProcess_BeforeMotion))
            m->processParticles(instance, data, dts, ageTs, particles);
    }
    // The motion uses the velocities and rotation rates as the BeforeMotion modules left them, so
    // their changes already move the particle in this step.
    const bool moves = hasAttrib(ePA_velocity) && hasAttrib(ePA_position);
    const bool turns = hasAttrib(ePA_rotationRate) && hasAttrib(ePA_orientation);
    for (int i = 0; i < n; ++i) {
        char* p = particles + i * stride;
        if (moves) {
            CVector* pos = reinterpret_cast<CVector*>(p + attribOffset[ePA_position]);
            const CVector* vel = reinterpret_cast<const CVector*>(p + attribOffset[ePA_velocity]);
            *pos = CVector(pos->x + vel->x * dts[i], pos->y + vel->y * dts[i], pos->z + vel->z * dts[i]);
        }
        if (turns) {
            CEulerAngles* o = reinterpret_cast<CEulerAngles*>(p + attribOffset[ePA_orientation]);
            const CEulerAngles* r = reinterpret_cast<const CEulerAngles*>(p + attribOffset[ePA_rotationRate]);
            *o = wrapPi(CEulerAngles(o->pitch + r->pitch * dts[i], o->heading + r->heading * dts[i],
                                     o->bank + r->bank * dts[i]));
        }
        // Aging comes after the motion, so the modules before it see the old age while the
        // AfterMotion and Death hooks see the new one.
        if (hasAge)
            *reinterpret_cast<float*>(p + attribOffset[ePA_age]) += dts[i];
    }
    for (int i = 0; i < particleModuleCount; ++i) {
        CParticleSystemModule* m = particleModules[i];
        if (m->enabled && (m->processFlags & eParticleProcess_AfterMotion))
            m->processParticles(instance, data, dts, ageTs, particles);
    }
    delete[] heapSteps;
    // Death comes last because removals shift records, and the step arrays would no longer match
    // the particles by index.
    if (data->count > 0)
        for (int i = 0; i < particleModuleCount; ++i) {
            CParticleSystemModule* m = particleModules[i];
            if (m->enabled && (m->processFlags & eParticleProcess_Death))
                m->processDeath(instance, data, data->particles());
        }
}

// --- shared helpers -----------------------------------------------------------

float qntFloatValue(const CFloatBase* variable, float t, CEffectInstance* instance)
{
    return variable ? variable->get(t, instance) : 0.0f;
}

// The matrix product a x b: with axes in columns, b turns first and a after it.
CMatrix qntConcatMatrix(const CMatrix& a, const CMatrix& b)
{
    CMatrix out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    return out;
}

CMatrix qntRotationOf(const CXForm& x)
{
    CMatrix m;
    x.extractDirMatrix_L2P(&m);
    return m;
}

// --- CParticleSystemModule --------------------------------------------------

CParticleSystemModule::CParticleSystemModule() : attribRequest(0), attribRequest2(0), processFlags(0) {}

// The type test is what makes the static cast valid. Under any other parent, or none, the result
// is null.
CParticleSystem* CParticleSystemModule::getSystem() const
{
    return parent && parent->getType() == 1 ? static_cast<CParticleSystem*>(parent) : nullptr;
}

// The same ratio process() puts in ageTs, for one particle at its present age; 0 when either
// attribute is absent.
float CParticleSystemModule::getAgeT(char* particle) const
{
    if (!hasAttrib(ePA_age) || !hasAttrib(ePA_lifetime))
        return 0.0f;
    const float life = *attribFloat(particle, ePA_lifetime);
    return life == 0 ? 0.0f : *attribFloat(particle, ePA_age) / life;
}

SQntFrameInstance* CParticleSystemModule::moduleFrame(CEffectInstance* instance) const
{
    SQntFrameInstance* f = instance->getFrameInstance(this);
    return f ? f : gQntWorldFrameInstance;
}

// The frame that the particles' positions and velocities are expressed in, which may differ from
// the module's own frame.
SQntFrameInstance* CParticleSystemModule::systemFrame(CEffectInstance* instance) const
{
    SQntFrameInstance* f = instance->getFrameInstance(parent);
    return f ? f : gQntWorldFrameInstance;
}

// --- SQNTGeneralParam --------------------------------------------------------

float SQNTGeneralParam::getScalar(CEffectInstance* instance, CParticleSystemModule* module, char* particle) const
{
    if (source == 1) {
        CFloatBase* v = asFloatVariable(variable);
        if (!v)
            return 0.0f;
        // The variable is read at the particle's age unless the effect's age is asked for. Without
        // an age attribute, the effect's age is used in either case.
        const float t = useEffectAge || !module->hasAttrib(ePA_age) ? instance->age
                                                                     : *module->attribFloat(particle, ePA_age);
        return v->get(t, instance);
    }
    // The range test has to come first, since attrib is read from the file and indexes both
    // attribInfo and the offsets. The size test keeps vector attributes out.
    if (source == 2 && attrib >= 0 && attrib < ePA_Count && attribInfo[attrib].size == 4 &&
        module->hasAttrib(EParticleAttrib(attrib)))
        return *module->attribFloat(particle, EParticleAttrib(attrib));
    return 0.0f;
}

CVector SQNTGeneralParam::getVector(CEffectInstance* instance, CParticleSystemModule* module, char* particle) const
{
    if (source == 1 && variable) {
        const float t = useEffectAge || !module->hasAttrib(ePA_age) ? instance->age
                                                                     : *module->attribFloat(particle, ePA_age);
        // The variable's kind is found by trying vector, orientation and colour in turn. Angles
        // come back as heading, pitch, bank in x, y, z.
        if (CVectorBase* v = asVectorVariable(variable))
            return v->get(t, instance);
        if (COrientBase* o = asOrientVariable(variable)) {
            const CEulerAngles e = o->getAsEulerAngles(t, instance);
            return CVector(e.heading, e.pitch, e.bank);
        }
        if (CColorBase* c = asColorVariable(variable)) {
            const uint32_t w = c->get(t, instance);
            // Colour bytes become 0 to 1 with alpha dropped: 0xFFFF8000 gives about (1, 0.5, 0).
            return CVector(float(w >> 16 & 0xFF) / 255.0f, float(w >> 8 & 0xFF) / 255.0f, float(w & 0xFF) / 255.0f);
        }
        return CVector(0, 0, 0);
    }
    if (source == 2 && attrib >= 0 && attrib < ePA_Count && attribInfo[attrib].size == 12 &&
        module->hasAttrib(EParticleAttrib(attrib)))
        return *module->attribVector(particle, EParticleAttrib(attrib));
    return CVector(0, 0, 0);
}

// The stream is read in sequence, so these reads must stay in the order of the record's fields. A
// number is replaced only if its read succeeds.
void SQNTGeneralParam::loadBinary(CInStream& stream, CEffect* effect)
{
    int32_t v = spare;
    if (readBinary(stream, &v))
        spare = v;
    v = source;
    if (readBinary(stream, &v))
        source = v;
    if (effect)
        effect->readAndAssignVariableBinary(&variable, stream);
    v = attrib;
    if (readBinary(stream, &v))
        attrib = v;
    v = useEffectAge;
    if (readBinary(stream, &v))
        useEffectAge = v;
}

// --- particle to world --------------------------------------------------------

void getParticleFrameAlignment(const CQuintaraModule* module, bool* alignToVelocity, bool* faceCamera)
{
    *alignToVelocity = *faceCamera = false;
    const CQuintaraRefFrame* f = module ? module->frame : nullptr;
    if (!f)
        return;
    // Only the direct parent of an orient or child frame is examined. Any other kind of frame, or
    // a deeper ancestor, leaves both flags false.
    const CQuintaraRefFrame* first = nullptr;
    if (f->getFrameType() == eQntFrame_Orient)
        first = static_cast<const CQntOrientFrame*>(f)->parent;
    else if (f->getFrameType() == eQntFrame_Child)
        first = static_cast<const CQntChildFrame*>(f)->positionParent;
    if (!first)
        return;
    *alignToVelocity = first->getFrameType() == eQntFrame_Velocity;
    *faceCamera = first->getFrameType() == eQntFrame_FaceCamera;
}

// Builds a rotation without a translation, in three stages: the particle's own orientation and
// scale, then the turn into the world from velocity, camera or module frame, and last the
// billboard correction about one axis.
void getParticleToWorld(CMatrix& out, char* particle, SQntFrameInstance* moduleFrame, SQntFrameInstance* systemFrame,
                        CParticleSystemModule* module, CParticleSystem* system, bool alignToVelocity,
                        bool faceCamera, EBillboardAxis axis, EBillboardStyle style, CVector scale)
{
    CMatrix r;
    if (system->hasAttrib(ePA_orientation))
        r.genMatrix(*module->attribEulerAngles(particle, ePA_orientation));
    else
        r.identity();
    if (!(scale.x == 1 && scale.y == 1 && scale.z == 1)) {
        // Scales columns, that is, the particle's own axes before it is turned. A zero becomes
        // 0.0001 so that no axis vanishes and the matrix stays invertible.
        const float s[3] = {scale.x == 0 ? 0.0001f : scale.x, scale.y == 0 ? 0.0001f : scale.y,
                            scale.z == 0 ? 0.0001f : scale.z};
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c)
                r.m[row][c] *= s[c];
    }
    const auto worldPosition = [&]() {
        const CVector p = system->hasAttrib(ePA_position) ? *module->attribVector(particle, ePA_position)
                                                          : CVector(0, 0, 0);
        return p * systemFrame->localToParent;
    };
    const auto lookAlong = [&](const CVector& d) {
        const float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
        // Under a length of 0.01 the direction is too uncertain to normalise, so a particle at
        // rest, or at the camera, keeps just its own orientation.
        if (l2 < 0.0001f) {
            out = r;
            return;
        }
        const float l = std::sqrt(l2);
        CMatrix look;
        look.setupToLookInDirection(CVector(d.x / l, d.y / l, d.z / l));
        out = qntConcatMatrix(look, r);
    };
    if (alignToVelocity) {
        // Only rotated, not moved: a velocity is a direction, and the frame's translation would
        // distort it.
        const CVector v = system->hasAttrib(ePA_velocity)
                              ? systemFrame->localToParent.rotate(*module->attribVector(particle, ePA_velocity))
                              : CVector(0, 0, 0);
        lookAlong(v);
    } else if (faceCamera) {
        const CVector p = worldPosition();
        lookAlong(CVector(p.x - gQNTCurrentViewPos.x, p.y - gQNTCurrentViewPos.y, p.z - gQNTCurrentViewPos.z));
    } else {
        out = qntConcatMatrix(qntRotationOf(moduleFrame->localToParent), r);
    }
    if (axis == eBillboardAxis_None)
        return;
    CVector a(0, 0, 0);
    if (style == eBillboardStyle_ViewDirection) {
        const CXForm& s = gQntScreenFrameInstance->localToParent;
        // CXForm holds its axes in rows, unlike the matrices here, so row 2 is the screen frame's
        // z axis.
        a = CVector(s.m[2][0], s.m[2][1], s.m[2][2]);
    } else if (style == eBillboardStyle_ViewPoint) {
        const CVector p = worldPosition();
        a = CVector(p.x - gQNTCurrentViewPos.x, p.y - gQNTCurrentViewPos.y, p.z - gQNTCurrentViewPos.z);
    }
    // The chosen axis stays fixed and the other two are rebuilt to turn the particle round it
    // towards the viewer. With x = (1, 0, 0) and a view along (0, 0, 1), y becomes (0, -1, 0) and
    // z (0, 0, -1), back against the view.
    if (axis == eBillboardAxis_X) {
        const CVector x = column(out, 0);
        const CVector y = normalized(cross(x, a));
        setColumn(out, 1, y);
        setColumn(out, 2, cross(x, y));
    } else if (axis == eBillboardAxis_Y) {
        const CVector y = column(out, 1);
        // The operands are swapped compared with the x case, so that z again faces back: y = (0,
        // 1, 0) and view (0, 0, 1) give x = (-1, 0, 0) and z = (0, 0, -1).
        const CVector x = normalized(cross(a, y));
        setColumn(out, 0, x);
        setColumn(out, 2, cross(x, y));
    }
}
