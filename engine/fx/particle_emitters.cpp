// Emitters: rate and burst emission with camera thinning, the placement of
// new particles, the skeletal emitter and the ordered-mesh emitter.
#include "engine/fx/particle_emitters.h"

#include <cmath>
#include <cstring>

#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeleton.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream.h"
#include "engine/file/qmstream_binary.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_shapes.h"
#include "engine/fx/quintara_variable.h"
#include "engine/fx/ref_frame.h"
#include "engine/math/quat.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"
#include "engine/render/model_cache.h"

namespace {

// A float-to-count conversion that stays within [0, limit] for any value.
int countOf(float value, int limit)
{
    // The negated test sends NaN to zero along with negative values. The limit is compared before
    // the cast because converting a float too large for an int is undefined. With a limit of
    // 10000, 2.7 gives 2, and 1e12 or infinity gives 10000.
    if (!(value > 0))
        return 0;
    return value >= float(limit) ? limit : static_cast<int>(value);
}

// The six emission fields that open the records of both emitters.
void readEmissionFields(CInStream& stream, CEffect* effect, bool* fromNormal, CFloatBase** speed, CFloatBase** rate,
                        bool* burst, CFloatBase** count, CFloatBase** interval)
{
    // The order of these reads is the record layout, so moving one shifts every field after it.
    // Variable references are resolved through the effect, which must therefore be set before the
    // module loads.
    readBinary(stream, fromNormal);
    readVariableReference(effect, stream, speed);
    readVariableReference(effect, stream, rate);
    readBinary(stream, burst);
    readVariableReference(effect, stream, count);
    readVariableReference(effect, stream, interval);
}

// A skeletal emitter particle lives for the frame it is made in.
constexpr float kSkeletalParticleAge = 0.000001f;

}  // namespace

// --- CEmitterModule -------------------------------------------------------------

CEmitterModule::CEmitterModule()
    : velocityFromNormal(true), normalSpeed(&kQuintaraConstantOneFloat), rate(&kQuintaraConstantOneFloat),
      burstMode(false), burstCount(&kQuintaraConstantOneFloat), burstInterval(&kQuintaraConstantOneFloat),
      lodDistance(0), minRate(0)
{
    request(ePA_position);
    request(ePA_velocity);
    request(ePA_age);
    request(ePA_color);
    // Requested for every emitter, though processNew writes it only when lodDistance is above
    // zero.
    request(ePA_lodK);
    processFlags = eParticleProcess_Emission | eParticleProcess_New;
}

int CEmitterModule::getMemorySizeInBytes() const
{
    // Adds the shape's own size, since the shape is reached through a pointer and sizeof does not
    // cover it. An emitter without a shape counts only itself.
    return static_cast<int>(sizeof *this) + (shape ? shape->getMemorySizeInBytes() : 0);
}

void CEmitterModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    readEmissionFields(stream, effect, &velocityFromNormal, &normalSpeed, &rate, &burstMode, &burstCount,
                       &burstInterval);
    readBinary(stream, &lodDistance);
    readBinary(stream, &minRate);
}

SEmitterState* CEmitterModule::getState(CEffectInstance* instance) const
{
    // The slot is found by the module's index and is null when setupInstance could not get memory,
    // so callers test the result.
    return static_cast<SEmitterState*>(instance->moduleMemory[index]);
}

bool CEmitterModule::setupInstance(CEffectInstance* instance)
{
    auto* s = static_cast<SEmitterState*>(instance->allocInstanceMemory(static_cast<int>(sizeof(SEmitterState))));
    // Stored before the test, so a failed allocation leaves null in the slot and the other methods
    // can see it.
    instance->moduleMemory[index] = s;
    if (!s)
        return false;
    // Marks the state as never run. processEmission replaces the mark on its first frame, which is
    // also where the two identity transforms are overwritten.
    s->timer = kEmitterTimerNotStarted;
    s->previousXForm.identity();
    s->currentXForm.identity();
    s->emitTime = 0;
    s->nextInterval = 0;
    s->lodFactor = 1.0f;
    return true;
}

int CEmitterModule::getInstanceMemoryUsed(CEffectInstance* instance) const
{
    return getState(instance) ? static_cast<int>(sizeof(SEmitterState)) : 0;
}

void CEmitterModule::processEmission(CEffectInstance* instance, SParticleSystemInstance*, float dt)
{
    SEmitterState* s = getState(instance);
    if (!s || !getSystem())
        return;
    bool first = false;
    if (s->timer == kEmitterTimerNotStarted) {
        s->timer = 0;
        s->nextInterval = 0;
        first = true;
    }
    // Takes points from the module's frame to the system's frame by way of their parent space.
    // Points are row vectors here (p * x), so the product reads left to right.
    s->currentXForm = moduleFrame(instance)->localToParent * systemFrame(instance)->parentToLocal;
    // Without this the first frame would interpolate from the identity set in setupInstance, and
    // smear new particles between the system's origin and the emitter.
    if (first)
        s->previousXForm = s->currentXForm;
    if (burstMode)
        emitBursts(instance, s, dt);
    else
        emitAtRate(instance, s, dt, first);
    // Must come after the emission, because processNew blends from the previous transform to the
    // current one.
    s->previousXForm = s->currentXForm;
}

void CEmitterModule::emitBursts(CEffectInstance* instance, SEmitterState* s, float dt)
{
    CParticleSystem* system = getSystem();
    // The timer holds the time since the last burst, so its negative is that burst's moment
    // measured from the start of this frame. With timer 0.05, interval 0.1 and dt 0.08, the next
    // burst falls at -0.05 + 0.1 = 0.05, and the timer ends at 0.08 - 0.05 = 0.03.
    float start = -s->timer;
    int emitted = 0;
    for (int burst = 0; burst < kMaxBurstsPerFrame; ++burst) {
        s->timer = dt - start;
        // On the first frame the interval is 0, so a burst is due at once, at time 0. Afterwards
        // the interval is the one drawn at the previous burst.
        if (s->timer < s->nextInterval)
            return;
        s->emitTime = start + s->nextInterval;
        s->nextInterval = qntFloatValue(burstInterval, instance->age, instance);
        // An interval of zero, below zero or NaN would never advance the time, so nothing is
        // emitted for it. The variable is read again next frame and bursts begin once it is
        // positive.
        if (!(s->nextInterval > 0)) {
            s->timer = 0;
            return;
        }
        // The cap is shared by all bursts of the frame: after 9000 particles a burst asking for
        // 3000 gets 1000. Once it is used up, n is 0 and the loop only moves the time on.
        const int n = countOf(qntFloatValue(burstCount, instance->age, instance), kMaxEmittedPerFrame - emitted);
        for (int k = 0; k < n; ++k, ++emitted)
            if (!system->addParticle(instance, system->getInstanceData(instance), dt))
                break;
        start = s->emitTime;
    }
    // Out of bursts for the frame. When more were due, they are dropped,
    // not owed to later frames (whose bursts would come ever later).
    s->timer = dt - start;
    // Starts a fresh interval at the end of the frame. At an interval of 0.00001 and dt 0.033, the
    // 1000 bursts cover about 0.01, and the remaining 0.023 is forgotten.
    if (!(s->timer < s->nextInterval))
        s->timer = 0;
}

void CEmitterModule::emitAtRate(CEffectInstance* instance, SEmitterState* s, float dt, bool first)
{
    CParticleSystem* system = getSystem();
    float e = qntFloatValue(rate, instance->age, instance);
    // Thins emission near the camera by the squared distance over lodDistance squared. At
    // lodDistance 10 and distance 5 the factor is 25 / 100, so a rate of 20 becomes 5. The test
    // for a positive rate also protects the division by e below.
    if (e > 0 && lodDistance > 0) {
        const CVector camera = gQntScreenFrameInstance->localToParent.extractTrans();
        const CVector at = moduleFrame(instance)->localToParent.extractTrans();
        const CVector d(camera.x - at.x, camera.y - at.y, camera.z - at.z);
        const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        const float l2 = lodDistance * lodDistance;
        s->lodFactor = d2 >= l2 ? 1.0f : d2 / l2;
        float r = e * s->lodFactor;
        // minRate is a floor for the thinned rate, and the factor is recomputed to match: with
        // rate 20 thinned to 5 and minRate 8, the factor becomes 0.4 and the rate 8.
        if (r < minRate) {
            s->lodFactor = minRate / e;
            r = minRate;
        }
        if (s->lodFactor <= 0) {
            s->lodFactor = 0;
            r = 0;
        }
        // Reached when minRate exceeds the authored rate. The factor stops at 1 but the rate stays
        // at minRate, so rate 5 with minRate 8 still emits 8.
        if (s->lodFactor > 1)
            s->lodFactor = 1;
        e = r;
    }
    // A rate of zero or below clears the timer each frame, so a long pause does not build up
    // particles to be released when the rate rises again.
    float spacing = 0;
    if (e > 0)
        spacing = 1.0f / e;
    else
        s->timer = 0;
    // The timer is the time since the last particle. At rate 10, timer 0.05 and dt 0.2, 2.5 rounds
    // down to 2 particles, born at 0.05 and 0.15, and the timer ends at 0.05 again.
    int n = countOf((s->timer + dt) * e, kMaxEmittedPerFrame);
    float s0;
    if (first) {
        s0 = 0;
        // The extra particle is the one born at time 0, which the elapsed time does not count. The
        // test keeps n within the cap.
        if (e > 0 && n < kMaxEmittedPerFrame)
            ++n;
    } else {
        // Falls below zero when the rate has risen since the last particle, as the old wait is
        // then longer than the new spacing. processNew places such a particle by the previous
        // transform.
        s0 = spacing - s->timer;
    }
    // Also taken when exactly the cap is due, where emitLatest gives the same birth times as the
    // loop below.
    if (n == kMaxEmittedPerFrame) {
        emitLatest(instance, s, dt, e, spacing, s0, first);
        return;
    }
    // Set before the loop, so the schedule holds even if addParticle fails. With n at 0 this comes
    // to the old timer plus dt, and the wait carries on.
    s->timer = dt - (s0 + float(n - 1) * spacing);
    for (int k = 0; k < n; ++k) {
        s->emitTime = s0 + float(k) * spacing;
        if (!system->addParticle(instance, system->getInstanceData(instance), dt))
            return;
    }
}

void CEmitterModule::emitLatest(CEffectInstance* instance, SEmitterState* s, float dt, float e, float spacing,
                                float s0, bool first)
{
    // More particles are due than one frame makes: the frame makes the
    // latest of them and the rest are dropped, not owed. Owing them would
    // date every later particle further back, until each is born older
    // than its lifetime.
    CParticleSystem* system = getSystem();
    // Counted again in double, since n has been cut to the cap and the true number may be beyond
    // an int. The first frame adds its particle at time 0, as emitAtRate does.
    const double due = std::floor((double(s->timer) + double(dt)) * double(e)) + (first ? 1.0 : 0.0);
    double last = double(s0) + (due - 1.0) * double(spacing);
    // An endless rate, or rounding to the frame's end: the last particle
    // comes just before the end, so that its age says it is new.
    const float beforeEnd = std::nextafter(dt, 0.0f);
    // Written as a negated test to catch NaN: an infinite rate gives an infinite count times a
    // spacing of 0.
    if (!(last <= double(beforeEnd)))
        last = beforeEnd;
    s->timer = dt - float(last);
    for (int k = 0; k < kMaxEmittedPerFrame; ++k) {
        // Counts back from the last birth, so times rise with k and the final one equals last. At
        // rate 1000000 and dt 0.05, about 50000 are due, and the 10000 made cover roughly 0.04 to
        // 0.05.
        s->emitTime = float(last - double(kMaxEmittedPerFrame - 1 - k) * double(spacing));
        if (!system->addParticle(instance, system->getInstanceData(instance), dt))
            return;
    }
}

void CEmitterModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float dt, char* particle)
{
    SEmitterState* s = getState(instance);
    if (!s)
        return;
    SQntFrameInstance* mf = moduleFrame(instance);
    SQntFrameInstance* sf = systemFrame(instance);
    CVector p(0, 0, 0);
    if (velocityFromNormal) {
        const float v = qntFloatValue(normalSpeed, instance->age, instance);
        // A speed of zero needs no normal, so only a point is asked of the shape and the velocity
        // is left as it is.
        if (v == 0) {
            if (shape)
                p = shape->getPoint();
        } else if (shape) {
            CVector n;
            shape->getPointAndNormal(&p, &n);
            // Turns the push from module to system space by rotation alone, since a velocity must
            // not pick up the frames' translation. It is added to the velocity already there.
            const CVector push = sf->parentToLocal.rotate(mf->localToParent.rotate(CVector(n.x * v, n.y * v, n.z * v)));
            CVector* vel = attribVector(particle, ePA_velocity);
            *vel = CVector(vel->x + push.x, vel->y + push.y, vel->z + push.z);
        }
    } else if (shape) {
        p = shape->getPoint();
    }
    CXForm x = s->currentXForm;
    // Bursts use the current transform, whatever their moment in the frame. Rate emission spreads
    // particles along the emitter's path, so a fast emitter leaves a trail without clumps.
    if (!burstMode && !(s->previousXForm == s->currentXForm)) {
        const float u = s->emitTime / dt;
        // Covers births at or before the frame's start, and the NaN of 0 / 0 when dt is zero. At u
        // of 1 or more, x keeps the current transform.
        if (!(u > 0)) {
            x = s->previousXForm;
        } else if (u < 1) {
            // Rotation is blended as a quaternion because mixing matrix rows directly would not
            // stay a rotation. Translation is mixed linearly: with emitTime 0.05 and dt 0.2, u is
            // 0.25, a quarter of the way.
            x.setRotationFromQuat(slerp(xform2quat(s->previousXForm), xform2quat(s->currentXForm), u));
            const CVector a = s->previousXForm.extractTrans(), b = s->currentXForm.extractTrans();
            x.m[3][0] = a.x * (1 - u) + b.x * u;
            x.m[3][1] = a.y * (1 - u) + b.y * u;
            x.m[3][2] = a.z * (1 - u) + b.z * u;
        }
    }
    const CVector placed = p * x;
    *attribVector(particle, ePA_position) = placed;
    // Both positions start equal, so the particle shows no movement before its first step.
    if (hasAttrib(ePA_previousPosition))
        *attribVector(particle, ePA_previousPosition) = placed;
    *attribFloat(particle, ePA_age) = s->emitTime - dt;
    if (lodDistance > 0)
        *attribFloat(particle, ePA_lodK) = s->lodFactor;
}

// --- CSkeletalEmitterModule ------------------------------------------------------

CSkeletalEmitterModule::CSkeletalEmitterModule() : boneEntryCount(0)
{
    // The defaults leave every bone disabled, so entries that a file does not supply emit nothing.
    std::memset(spareBlock, 0, sizeof spareBlock);
    for (int i = 0; i < kSkeletalEmitterBones; ++i) {
        boneEnabled[i] = false;
        boneSize[i] = 1.0f;
        boneDensity[i] = 10.0f;
    }
    request(ePA_position);
    request(ePA_velocity);
    request(ePA_age);
    // It writes each particle's size, so it asks for it.
    request(ePA_initialSize);
    processFlags = eParticleProcess_Death | eParticleProcess_Emission | eParticleProcess_New;
}

void CSkeletalEmitterModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    for (uint8_t& b : spareBlock)
        if (!readBinary(stream, &b))
            break;
    int32_t count = 0;
    if (!readBinary(stream, &count))
        return;
    // Checked before the loop because the bone arrays have a fixed size and the count comes
    // straight from the file.
    if (count < 0 || count > kSkeletalEmitterBones)
        GTFO("QUINTARA: Skeletal emitter with %d bone entries (at most %d)", static_cast<int>(count),
             kSkeletalEmitterBones);
    boneEntryCount = count;
    for (int i = 0; i < count; ++i) {
        readBinary(stream, &boneEnabled[i]);
        readBinary(stream, &boneSize[i]);
        readBinary(stream, &boneDensity[i]);
    }
}

bool CSkeletalEmitterModule::setupInstance(CEffectInstance* instance)
{
    // The instance memory is a single pointer to the model last emitted from. The model itself is
    // not owned here.
    auto* last = static_cast<const CDeformableModelInstance**>(
        instance->allocInstanceMemory(static_cast<int>(sizeof(const CDeformableModelInstance*))));
    instance->moduleMemory[index] = last;
    if (!last)
        return false;
    *last = nullptr;
    return true;
}

int CSkeletalEmitterModule::getInstanceMemoryUsed(CEffectInstance* instance) const
{
    return instance->moduleMemory[index] ? static_cast<int>(sizeof(const CDeformableModelInstance*)) : 0;
}

void CSkeletalEmitterModule::processEmission(CEffectInstance* instance, SParticleSystemInstance*, float dt)
{
    CParticleSystem* system = getSystem();
    auto* last = static_cast<const CDeformableModelInstance**>(instance->moduleMemory[index]);
    if (!system || !last || instance->attachType != eEffectAttach_SkeletalEmitter || !instance->attachA)
        return;
    const auto* model = static_cast<const CDeformableModelInstance*>(instance->attachA);
    *last = model;
    const CSkeleton* skeleton = model->getSkeletonPtr();
    if (!model->getModelPtr() || !skeleton)
        return;
    CMatrix r;
    r.identity();
    // The rotation and position of the attachment are both optional: without them the bones are
    // taken as unrotated and at the origin.
    if (instance->attachC)
        r = *static_cast<const CMatrix*>(instance->attachC);
    const CVector at = instance->attachB ? *static_cast<const CVector*>(instance->attachB) : CVector(0, 0, 0);
    const auto worldPoint = [&](int bone) {
        const CVector t = model->getOneMatrix(bone).extractTrans();
        const CVector turned = r.xformB2I(t);
        return CVector(turned.x + at.x, turned.y + at.y, turned.z + at.z);
    };
    float carried[kSkeletalEmitterBones];
    int emitted = 0;
    const int bones = skeleton->getBoneCount();
    for (int b = 0; b < bones && b < kSkeletalEmitterBones; ++b) {
        // Set before the skips below, so a child of a skipped bone reads 0 and starts its spacing
        // at the joint.
        carried[b] = 0;
        const int parentBone = skeleton->getBone(b).parent;
        // A parent after its child (or none) carries nothing into it.
        if (!boneEnabled[b] || parentBone < 0 || parentBone >= b)
            continue;
        // A density of zero or below asks for no particles on the bone.
        if (!(boneDensity[b] > 0))
            continue;
        const CVector a = worldPoint(parentBone), e = worldPoint(b);
        const CVector d(e.x - a.x, e.y - a.y, e.z - a.z);
        float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Avoids dividing by zero. A bone of no length has a zero direction, so a particle made on
        // it sits exactly at the joint.
        if (length == 0)
            length = 0.0001f;
        const CVector u(d.x / length, d.y / length, d.z / length);
        const float step = 1.0f / boneDensity[b];
        // Starts with the distance left over from the parent, which keeps the spacing even across
        // joints. At density 10 a bone of length 0.25 gets particles at 0, 0.1 and 0.2, then
        // carries 0.3 - 0.25 = 0.05 into its children.
        float s = carried[parentBone];
        for (; s < length; s += step) {
            // Ends the whole frame's emission, not just this bone. It also stops the loop when a
            // huge density makes the step too small to advance s.
            if (emitted++ >= kMaxEmittedPerFrame)
                return;
            char* p = system->addParticle(instance, system->getInstanceData(instance), dt);
            if (!p)
                return;
            *attribVector(p, ePA_position) = CVector(a.x + u.x * s, a.y + u.y * s, a.z + u.z * s);
            *attribFloat(p, ePA_age) = -kSkeletalParticleAge;
            *attribVector(p, ePA_initialSize) = CVector(boneSize[b], boneSize[b], boneSize[b]);
        }
        carried[b] = s - length;
    }
}

void CSkeletalEmitterModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* data, char*)
{
    CParticleSystem* system = getSystem();
    if (!system)
        return;
    // The index moves on only past a particle that is kept. After a removal the loop looks at slot
    // i again, and relies on removeParticle to lower data->count.
    for (int i = 0; i < data->count;) {
        char* p = data->particles() + i * system->particleStride;
        if (*attribFloat(p, ePA_age) > kSkeletalParticleAge)
            system->removeParticle(instance, data, p);
        else
            ++i;
    }
}

// --- COrderedMeshEmitterModule ----------------------------------------------------

namespace {

// Per-instance state kept as the module keeps it; nothing reads it.
struct SOrderedMeshState {
    float timer;
    CXForm a, b;
    float f[3];
    int32_t third;
    uint8_t table[256];
    int32_t direction;
};

}  // namespace

COrderedMeshEmitterModule::COrderedMeshEmitterModule()
    : velocityFromNormal(true), normalSpeed(&kQuintaraConstantOneFloat), rate(&kQuintaraConstantOneFloat),
      burstMode(false), burstCount(&kQuintaraConstantOneFloat), burstInterval(&kQuintaraConstantOneFloat),
      mesh(nullptr)
{
    for (int32_t& v : values)
        v = 0;
    for (bool& f : flags)
        f = false;
    extra[0] = extra[1] = &kQuintaraConstantOneFloat;
    request(ePA_position);
    request(ePA_velocity);
    request(ePA_age);
    // Neither processEmission nor processNew is overridden in this class, so both calls end in the
    // base class.
    processFlags = eParticleProcess_Emission | eParticleProcess_New;
}

COrderedMeshEmitterModule::~COrderedMeshEmitterModule()
{
    // A duplicate shares the mesh pointer without holding a reference, so only the module that
    // loaded the mesh gives it back.
    if (mesh && !isDuplicate)
        CModelCache::removeReference(mesh);
    mesh = nullptr;
}

void COrderedMeshEmitterModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    readEmissionFields(stream, effect, &velocityFromNormal, &normalSpeed, &rate, &burstMode, &burstCount,
                       &burstInterval);
    meshName.readBinary(stream, -4);
    for (int32_t& v : values)
        readBinary(stream, &v);
    for (bool& f : flags)
        readBinary(stream, &f);
    readVariableReference(effect, stream, &extra[0]);
    readVariableReference(effect, stream, &extra[1]);
}

void COrderedMeshEmitterModule::cache()
{
    CParticleSystemModule::cache();
    // The test on mesh makes repeated calls harmless: a second load would take a reference that
    // the destructor, which releases one, never returns.
    if (mesh || meshName.isEmpty())
        return;
    DynamicString error;
    CStrList warnings;
    mesh = CModelCache::load(meshName, error, warnings);
}

bool COrderedMeshEmitterModule::setupInstance(CEffectInstance* instance)
{
    auto* s = static_cast<SOrderedMeshState*>(instance->allocInstanceMemory(static_cast<int>(sizeof(SOrderedMeshState))));
    instance->moduleMemory[index] = s;
    if (!s)
        return false;
    s->timer = kEmitterTimerNotStarted;
    s->a.identity();
    s->b.identity();
    s->f[0] = s->f[1] = s->f[2] = 0;
    s->third = values[2];
    std::memset(s->table, 0, sizeof s->table);
    // A value of 2 picks 0 or 1 at random for each instance, so a draw of 0.7 gives 1 and 0.3
    // gives 0. Other values are copied as they are.
    s->direction = values[4] == 2 ? (randomUnit() >= 0.5f ? 1 : 0) : values[4];
    return true;
}

int COrderedMeshEmitterModule::getInstanceMemoryUsed(CEffectInstance* instance) const
{
    return instance->moduleMemory[index] ? static_cast<int>(sizeof(SOrderedMeshState)) : 0;
}

// --- shared ---------------------------------------------------------------------

bool getEmitterEmissionVariables(const CQuintaraModule* module, bool* burstMode, CFloatBase** rate,
                                 CFloatBase** burstCount, CFloatBase** burstInterval)
{
    // The type code decides the cast, as the two emitter classes hold these fields separately and
    // share no base that has them. For other types the outputs are left untouched, so callers must
    // check the result. The variables handed out are the module's own pointers, not copies.
    if (module->getType() == kParticleEmitterType) {
        const auto* e = static_cast<const CEmitterModule*>(module);
        *burstMode = e->burstMode, *rate = e->rate, *burstCount = e->burstCount, *burstInterval = e->burstInterval;
        return true;
    }
    if (module->getType() == kOrderedMeshEmitterType) {
        const auto* e = static_cast<const COrderedMeshEmitterModule*>(module);
        *burstMode = e->burstMode, *rate = e->rate, *burstCount = e->burstCount, *burstInterval = e->burstInterval;
        return true;
    }
    return false;
}

CQuintaraModule* createParticleEmitterModule(int type)
{
    // The new module has its constructor's defaults, with every variable reference pointing at the
    // constant one until loadBinary replaces it. The caller takes over the object.
    switch (type) {
    case kParticleEmitterType:
        return new CEmitterModule;
    case kSkeletalEmitterType:
        return new CSkeletalEmitterModule;
    case kOrderedMeshEmitterType:
        return new COrderedMeshEmitterModule;
    default:
        return nullptr;
    }
}
