// Effects: the module factory, the render order, caching and the per-frame
// step of an instance.
#include "engine/fx/quintara_effect.h"

#include "engine/fx/quad_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeleton.h"
#include "engine/core/strutil.h"
#include "engine/file/qmstream.h"
#include "engine/file/qmstream_binary.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/particle_collision.h"
#include "engine/fx/particle_emitters.h"
#include "engine/fx/particle_modules.h"
#include "engine/fx/particle_system.h"
#include "engine/fx/quad_renderer.h"
#include "engine/fx/quintara_shapes.h"
#include "engine/fx/quintara_sound_shake.h"
#include "engine/fx/model_renderer.h"
#include "engine/fx/quintara_variable.h"
#include "engine/game/asset_build_deps.h"
#include "engine/platform/gtfo.h"

namespace {

// The body-space transform of the tag or bone an instance follows, without
// scale; false when the model has no such tag (or bone), so the instance
// stays where it is this frame.
bool attachedTransform(const CEffectInstance& instance, const CDeformableModelInstance& model, CXForm& t)
{
    if (instance.attachBone == -1) {
        if (!__zel_stricmp(instance.attachTag, "null"))
            t.identity();
        else if (!model.getTagToBodyMatrix(instance.attachTag, &t, nullptr, -1))
            return false;
    } else {
        const CSkeleton* skeleton = model.getSkeletonPtr();
        if (instance.attachBone < 0 || instance.attachBone >= skeleton->getBoneCount())
            return false;
        // The bone's matrix maps its canonical space; S^T R gives the bone's
        // own axes.
        const CXForm& bone = model.getOneMatrix(instance.attachBone);
        const CMatrix& s = skeleton->getBone(instance.attachBone).orientation;
        t = bone;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                t.m[i][j] = s.m[0][i] * bone.m[0][j] + s.m[1][i] * bone.m[1][j] + s.m[2][i] * bone.m[2][j];
    }
    t.noScale();
    return true;
}

bool isCodeInputType(int type)
{
    return type == eQntVar_FloatCodeInput || type == eQntVar_VectorCodeInput || type == eQntVar_OrientCodeInput ||
           type == eQntVar_ColorCodeInput;
}

}  // namespace

CEffect::CEffect()
    : isCached(false), duration(0), sortBias(0), startDelay(0), prerunTime(0), moduleCount(0), codeInputCount(-1)
{
    flags |= kQuintaraModuleFlag_Effect;
    effect = this;
    frames.owner = this;
    for (CQuintaraModule*& module : modules)
        module = nullptr;
    for (SQntRenderGroup& group : renderGroups) {
        for (int i = 0; i < kMaxQuintaraRenderGroupModules; ++i) {
            group.moduleIndex[i] = -1;
            group.sortDistance[i] = 0;
        }
        group.count = 0;
    }
}

CEffect::~CEffect()
{
    // The tree owns its modules; a listed module no record names as a child
    // belongs to no tree and goes here. They are picked out before any is
    // deleted: deleting one deletes its children, which are listed too.
    CQuintaraModule* roots[kMaxQuintaraModules];
    int rootCount = 0;
    for (int i = 0; i < moduleCount; ++i)
        if (modules[i] && !modules[i]->parent)
            roots[rootCount++] = modules[i];
    for (int i = 0; i < rootCount; ++i)
        delete roots[i];
    for (int i = 0; i < variables.n(); ++i)
        delete variables[i];
}

int CEffect::getMemorySizeInBytes() const
{
    int size = static_cast<int>(sizeof *this);
    for (int i = 0; i < moduleCount; ++i)
        size += modules[i]->getMemorySizeInBytes();
    for (int i = 0; i < variables.n(); ++i)
        size += variables[i]->getMemorySizeInBytes();
    return size + frames.getMemorySizeInBytes();
}

void CEffect::removeVariablePointer(CQuintaraVariable* variable)
{
    frames.removeVariablePointer(variable);
    for (int i = 0; i < moduleCount; ++i)
        modules[i]->removeVariablePointer(variable);
    for (int i = 0; i < variables.n(); ++i)
        variables[i]->removeVariablePointer(variable);
}

void CEffect::readAndAssignVariableBinary(CQuintaraVariable** slot, CInStream& stream)
{
    int32_t ref = kQuintaraNoVariable;
    readBinary(stream, &ref);
    if (ref == kQuintaraNoVariable)
        *slot = nullptr;
    else if (ref <= -2 && ref >= -1 - kQuintaraConstantCount)
        *slot = kQuintaraConstantVar[-2 - ref];
    else if (ref >= 0 && ref < variables.n())
        *slot = variables[ref];
    else
        GTFO("Variable with %d index not found in effect", static_cast<int>(ref));
}

void CEffect::loadBinary(CInStream& stream)
{
    uint32_t version = 0;
    readBinary(stream, &version);
    if (version != static_cast<uint32_t>(kCurrentQuintaraBinaryVersion))
        GTFO("Invalid effect version %d.  Current version is %d.", static_cast<int>(version),
             kCurrentQuintaraBinaryVersion);
    skipAssetBuildDependencyList(stream);
    readBinary(stream, &duration);
    readBinary(stream, &sortBias);
    readBinary(stream, &startDelay);
    readBinary(stream, &prerunTime);
    if (!(prerunTime <= kMaxQuintaraPrerunTime))
        prerunTime = std::isnan(prerunTime) ? 0.0f : kMaxQuintaraPrerunTime;
    // The bias joins the depth key of every node of the effect; a NaN one
    // would leave the sort of the whole scene without an order.
    if (std::isnan(sortBias))
        sortBias = 0;
    uint32_t variableCount = 0;
    readBinary(stream, &variableCount);
    // Every type code is read before any record, so a record may name a
    // later variable. A code that cannot be read stays 0, which is fatal,
    // so a count beyond the data ends at the data's end.
    for (uint32_t i = 0; i < variableCount; ++i) {
        int32_t type = 0;
        readBinary(stream, &type);
        *variables.add() = createNewVariable(type, this);
    }
    for (int i = 0; i < variables.n(); ++i)
        variables[i]->loadBinary(stream);
    frames.loadBinary(stream);
    uint32_t count = 0;
    readBinary(stream, &count);
    if (count > static_cast<uint32_t>(kMaxQuintaraModules))
        GTFO("QUINTARA: Effect with %u modules (at most %d)", count, kMaxQuintaraModules);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t type = 0;
        readBinary(stream, &type);
        CQuintaraModule* module = createNewModule(type);
        if (!module)
            GTFO("QUINTARA: Unknown module type %d", static_cast<int>(type));
        modules[moduleCount++] = module;
    }
    for (int i = 0; i < moduleCount; ++i) {
        modules[i]->index = i;
        modules[i]->loadBinary(stream);
    }
    CQuintaraModule::loadBinary(stream);
    frame = getFrameFromIndex(0);
}

CQuintaraModule* CEffect::getModuleFromIndex(int i) const
{
    return i >= 0 && i < moduleCount ? modules[i] : nullptr;
}

CQuintaraRefFrame* CEffect::getFrameFromIndex(int ref) const
{
    return frames.getFrame(ref);
}

CQuintaraModule* CEffect::createNewModule(int type)
{
    CQuintaraModule* module = nullptr;
    if (type == eQuintaraModule_ParticleSystem)
        module = new CParticleSystem;
    if (!module)
        module = createParticleEmitterModule(type);
    if (!module)
        module = createParticleSimulationModule(type);
    if (!module)
        module = createParticleCollisionModule(type);
    if (!module)
        module = createQuintaraShapeModule(type);
    if (!module)
        module = createParticleRendererModule(type);
    if (!module)
        module = createStripModelRendererModule(type);
    if (!module)
        module = createQuintaraSoundShakeModule(type);
    if (module)
        module->effect = this;
    return module;
}

CQuintaraModule* CEffect::createNewDuplicateModule(const CQuintaraModule* source)
{
    if (!source)
        return nullptr;
    CQuintaraModule* copy = createNewModule(source->getType());
    if (!copy)
        return nullptr;
    copy->assignFrom(*source);
    copy->isDuplicate = true;
    return copy;
}

void CEffect::calculateRenderOrder()
{
    struct SPair {
        int module;
        int order;
    };
    SPair pairs[kMaxQuintaraModules];
    int pairCount = 0;
    for (int i = 0; i < moduleCount; ++i)
        if (modules[i]->flags & kQuintaraModuleFlag_Renders)
            pairs[pairCount++] = {i, modules[i]->renderOrder};
    std::stable_sort(pairs, pairs + pairCount, [](const SPair& a, const SPair& b) { return a.order < b.order; });
    int groups = 0;
    for (int i = 0; i < pairCount; ++i) {
        if (i == 0 || pairs[i].order != pairs[i - 1].order) {
            if (groups == kMaxQuintaraRenderGroups)
                break;
            renderGroups[groups++].count = 0;
        }
        SQntRenderGroup& group = renderGroups[groups - 1];
        if (group.count < kMaxQuintaraRenderGroupModules)
            group.moduleIndex[group.count++] = pairs[i].module;
    }
    if (groups < kMaxQuintaraRenderGroups)
        renderGroups[groups].count = -1;
}

void CEffect::cache()
{
    // Marked first: a module that names its own effect (a particle's child
    // or contact effect) finds it cached instead of caching it again and
    // again.
    isCached = true;
    calculateRenderOrder();
    for (int i = 0; i < childCount; ++i)
        children[i]->cache();
    codeInputCount = 0;
    for (int i = 0; i < variables.n(); ++i)
        codeInputCount += isCodeInputType(variables[i]->type);
    isCached = true;
}

bool CEffect::setupEffectInstance(CEffectInstance* instance)
{
    for (int i = 0; i < moduleCount; ++i)
        if (!modules[i]->setupInstance(instance))
            return false;
    if (!instance->frameInstances.setFrameInstanceCount(frames.getFrameCount(), instance))
        return false;
    // The frames read the instance's placement and code inputs through their
    // frame instances' owner.
    for (int i = 0; i < instance->frameInstances.count; ++i)
        instance->frameInstances.getFrameInstance(i)->owner = instance;
    if (codeInputCount <= 0)
        return true;
    instance->codeInputs =
        static_cast<SQntCodeInput*>(instance->allocInstanceMemory(codeInputCount * int(sizeof(SQntCodeInput))));
    if (!instance->codeInputs)
        return false;
    SQntCodeInput* record = instance->codeInputs;
    for (int i = 0; i < variables.n(); ++i) {
        CQuintaraVariable* v = variables[i];
        if (!isCodeInputType(v->type))
            continue;
        record->variable = v;
        record->source = nullptr;
        record->value.f[0] = record->value.f[1] = record->value.f[2] = 0;
        if (v->type == eQntVar_FloatCodeInput) {
            record->value.f[0] = static_cast<CFloatCodeInput*>(v)->defaultValue;
        } else if (v->type == eQntVar_VectorCodeInput) {
            const CVector& d = static_cast<CVectorCodeInput*>(v)->defaultValue;
            record->value.f[0] = d.x, record->value.f[1] = d.y, record->value.f[2] = d.z;
        } else if (v->type == eQntVar_OrientCodeInput) {
            const CEulerAngles& d = static_cast<COrientCodeInput*>(v)->defaultValue;
            record->value.f[0] = d.pitch, record->value.f[1] = d.heading, record->value.f[2] = d.bank;
        } else {
            record->value.color = static_cast<CColorCodeInput*>(v)->defaultValue;
        }
        ++record;
    }
    return true;
}

void CEffect::processWithTimeSlice(float time, float slice, CEffectInstance* instance)
{
    while (time > slice) {
        process(slice, instance);
        time -= slice;
    }
    process(time, instance);
}

void CEffect::processAttachment(CEffectInstance* instance)
{
    if (instance->attachType == eEffectAttach_PositionAndOrientation) {
        // A placement that is not all numbers leaves the last one.
        if (instance->attachA && static_cast<const CVector*>(instance->attachA)->isFinite())
            instance->position = *static_cast<const CVector*>(instance->attachA);
        if (instance->attachB && qntIsFinite(*static_cast<const CMatrix*>(instance->attachB)))
            instance->orientation = *static_cast<const CMatrix*>(instance->attachB);
    } else if (instance->attachType == eEffectAttach_DeformableModel && instance->attachA) {
        CXForm t;
        if (!attachedTransform(*instance, *static_cast<const CDeformableModelInstance*>(instance->attachA), t))
            return;
        // The model's world placement; without one, the origin unturned.
        CMatrix m;
        m.identity();
        if (instance->attachC)
            m = *static_cast<const CMatrix*>(instance->attachC);
        const CVector p = instance->attachB ? *static_cast<const CVector*>(instance->attachB) : CVector(0, 0, 0);
        const float origin[3] = {p.x, p.y, p.z};
        float moved[3];
        CMatrix turned;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                turned.m[r][c] = m.m[r][0] * t.m[c][0] + m.m[r][1] * t.m[c][1] + m.m[r][2] * t.m[c][2];
            moved[r] = origin[r] + m.m[r][0] * t.m[3][0] + m.m[r][1] * t.m[3][1] + m.m[r][2] * t.m[3][2];
        }
        // A model placed at NaN leaves the effect where it was.
        const CVector at(moved[0], moved[1], moved[2]);
        if (qntIsFinite(turned) && at.isFinite()) {
            instance->orientation = turned;
            instance->position = at;
        }
    }
    for (int i = 0; instance->codeInputs && i < codeInputCount; ++i) {
        SQntCodeInput& record = instance->codeInputs[i];
        if (!record.source)
            continue;
        if (record.variable->type == eQntVar_FloatCodeInput)
            std::memcpy(record.value.f, record.source, sizeof(float));
        else if (record.variable->type == eQntVar_ColorCodeInput)
            std::memcpy(&record.value.color, record.source, sizeof(uint32_t));
        else
            std::memcpy(record.value.f, record.source, 3 * sizeof(float));
    }
}

void CEffect::process(float dt, CEffectInstance* instance)
{
    if (instance->state == eEffectInstance_Inactive || instance->state == eEffectInstance_Hibernating)
        return;
    if (instance->state == eEffectInstance_Queued) {
        instance->startDelay -= dt;
        if (instance->startDelay > 0)
            return;
        instance->state = eEffectInstance_Active;
        if (prerunTime > 0)
            processWithTimeSlice(prerunTime, kQuintaraPrerunDT, instance);
    }
    instance->age += dt;
    if (instance->state == eEffectInstance_Released) {
        // A particle system in release mode 0 keeps the instance alive until
        // its last particle has died; mode 1 ends its particles at once.
        bool heldBack = false;
        for (int i = 0; i < moduleCount; ++i) {
            if (modules[i]->getType() != eQuintaraModule_ParticleSystem)
                continue;
            CParticleSystem* system = static_cast<CParticleSystem*>(modules[i]);
            if (system->releaseMode == 1)
                system->removeAllParticles(instance);
            else if (system->releaseMode == 0 && system->enabled && system->getParticleCount(instance) > 0)
                heldBack = true;
        }
        if (!heldBack) {
            instance->state = eEffectInstance_Inactive;
            return;
        }
    }
    if (instance->duration > 0 && instance->age >= instance->duration)
        instance->state = eEffectInstance_Released;
    processAttachment(instance);
    // The effect's own frame is the instance's placement.
    if (SQntFrameInstance* own = instance->frameInstances.getFrameInstance(0))
        own->setRotationAndPosition(instance->orientation, instance->position);
    frames.computeAllXForms(instance->age, instance);
    CQuintaraModule::process(dt, instance);
}
