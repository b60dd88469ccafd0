// The rigid and skinned model particle renderers, and the side table of
// the particles' skinned instances.
#include "engine/fx/model_renderer.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/anim/deformable_model.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeleton.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_binary.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/particle_render.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_variable.h"
#include "engine/fx/ref_frame.h"
#include "engine/fx/strip_renderer.h"
#include "engine/math/box3d.h"
#include "engine/math/random.h"
#include "engine/math/xform.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/model_cache.h"
#include "engine/render/model_rigid.h"

namespace {

// A box wider than this on x is taken for a fault, and the zero box at the
// origin stands in.
constexpr float kModelMaxBoxWidth = 1000000.0f;

// ---- The side table of skinned particle instances ----------------------------

CDeformableModelInstance* gParticleDeformables[kMaxParticleDeformableInstances];

// Takes the first empty entry, so with entries 0 and 1 in use and 2 empty it gives 2. The particle
// stores this index instead of a pointer. The table is shared by all skinned renderers and
// instances, and a full one gives -1, which particleInstance() reads as no model.
int takeDeformableSlot()
{
    for (int i = 0; i < kMaxParticleDeformableInstances; ++i) {
        if (!gParticleDeformables[i]) {
            gParticleDeformables[i] = new CDeformableModelInstance;
            return gParticleDeformables[i] ? i : -1;
        }
    }
    return -1;
}

void freeDeformableSlot(int slot)
{
    // A particle that never got an entry carries -1 and is turned away here. Clearing the entry
    // after the delete is what makes it available to takeDeformableSlot() again.
    if (slot < 0 || slot >= kMaxParticleDeformableInstances)
        return;
    delete gParticleDeformables[slot];
    gParticleDeformables[slot] = nullptr;
}

bool boxIsSane(const CBoundingBox3D& box)
{
    // A NaN fails these comparisons, and so does the empty box with its minimum above its maximum,
    // so both count as not sane.
    return box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z &&
           box.max.x - box.min.x <= kModelMaxBoxWidth;
}

bool hasPivot(const CVectorBase* pivot)
{
    // The shared zero constant is known by its address, which spares evaluating it for every
    // particle. Another variable that happens to give zero is still evaluated.
    return pivot && pivot != &kQuintaraConstantZeroVector;
}

// The particle's colour for the constant colour: 1 the current colour, 2
// the colour, 0 none (white).
int colourSource(const CParticleSystemModule& m)
{
    return m.hasAttrib(ePA_currentColor) ? 1 : m.hasAttrib(ePA_color) ? 2 : 0;
}

// Where a model particle is drawn: the particle's basis scaled per axis
// and its world position less the turned, scaled pivot.
struct SModelPlacement {
    CMatrix basis;
    CVector position;
    // Set when some scale component lies outside 0.9999 to 1.0001. The rigid renderer tests for
    // flatness just then and passes the flag on to CMini3D::instance().
    bool scaled;
};

// A scale flat on some axis (a quad's size, whose z is 0) leaves nothing
// to see, and the view stack could not invert its basis.
bool isFlat(const CMatrix& m)
{
    // The determinant is the volume the three axes span. With a pure rotation it is the product of
    // the scales: (2, 3, 0) gives 0 and is flat, while 0.001 on each axis gives 1e-9 and is still
    // drawn.
    const float det = m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
                      m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
                      m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
    // Written as a negated comparison so that a NaN determinant also counts as flat.
    return !(std::fabs(det) > 1e-12f);
}

SModelPlacement placeParticle(CParticleSystemModule& m, const SParticleRenderData& d, char* p, CVector scale,
                              const CVectorBase* pivot)
{
    SModelPlacement out;
    bool alignToVelocity = false, faceCamera = false;
    getParticleFrameAlignment(&m, &alignToVelocity, &faceCamera);
    getParticleToWorld(out.basis, p, d.moduleFrame, d.systemFrame, &m, d.system, alignToVelocity, faceCamera,
                       eBillboardAxis_None, eBillboardStyle_ViewDirection, CVector(1, 1, 1));
    const float s[3] = {scale.x, scale.y, scale.z};
    // Column c is multiplied by scale component c, so a scale of (2, 1, 1) doubles the first
    // column and leaves the other two.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.basis.m[r][c] *= s[c];
    out.position = *m.attribVector(p, ePA_position) * d.systemFrame->localToParent;
    // This has to follow the scaling above, because the pivot passes through the scaled basis:
    // with no rotation, a pivot of (0, 0, 1) and a z scale of 2 move the model by -2 on z. The
    // pivot may vary over the particle's life, so it is evaluated for each particle.
    if (hasPivot(pivot))
        out.position -= out.basis.xformB2I(pivot->get(m.getAgeT(p), d.instance));
    const auto near1 = [](float v) { return v > 0.9999f && v < 1.0001f; };
    out.scaled = !(near1(scale.x) && near1(scale.y) && near1(scale.z));
    return out;
}

// The model box of a particle placed by its position and orientation and
// the system's frame, grown by the pivot's length.
void addPlacedBox(CBoundingBox3D& box, const CBoundingBox3D& modelBox, CParticleSystemModule& m, char* p,
                  const CXForm& systemToWorld, const CVectorBase* pivot, CEffectInstance* instance)
{
    CXForm local;
    local.identity();
    const CEulerAngles angles = m.hasAttrib(ePA_orientation) ? *m.attribEulerAngles(p, ePA_orientation)
                                                              : CEulerAngles(0, 0, 0);
    local.setupLocalToParent(*m.attribVector(p, ePA_position), angles);
    CBoundingBox3D placed;
    // The particle's own placement is applied first and the system's frame second; swapping the
    // factors would turn the particle's offset wrongly.
    placed.setToTransformedBox(modelBox, local * systemToWorld);
    // Growing by the length covers the pivot's shift whichever way the particle is turned: a pivot
    // of (3, 4, 0) grows the box by 5.
    if (hasPivot(pivot))
        placed.expand(pivot->get(m.getAgeT(p), instance).length());
    box.add(placed);
}

}  // namespace

int getParticleDeformableInstanceCount()
{
    int n = 0;
    for (CDeformableModelInstance* i : gParticleDeformables)
        n += i != nullptr;
    return n;
}

void SQntMaterialInput::setDefaults(const char* defaultName)
{
    kind = 3;
    index = -1;
    std::memset(name, 0, sizeof name);
    // Copying one byte less than the buffer holds keeps the last zero written above as the
    // terminator.
    std::strncpy(name, defaultName, sizeof name - 1);
    perComponent = false;
    for (SQNTGeneralParam& p : params)
        p = SQNTGeneralParam();
}

void SQntMaterialInput::loadBinary(CInStream& stream, CEffect* effect)
{
    char raw[16] = {};
    // The name is a fixed field of 16 bytes. A short read leaves the default name in place.
    if (stream.read(raw, int(sizeof raw)) == int(sizeof raw)) {
        std::memset(name, 0, sizeof name);
        std::memcpy(name, raw, sizeof raw);
        // The field may be filled without a terminator, so its last byte is overwritten and at
        // most 15 characters count.
        name[sizeof raw - 1] = 0;
    }
    readBinary(stream, &perComponent);
    for (SQNTGeneralParam& p : params)
        p.loadBinary(stream, effect);
}

// ---- What both share ---------------------------------------------------------

CModelRendererBase::CModelRendererBase() : pivot(&kQuintaraConstantZeroVector), allPasses(0)
{
    flags |= 0x30;
    renderOrder = 1;
    inputA.setDefaults("effect_input_1");
    inputB.setDefaults("effect_input_2");
}

// Both renderers call this last, after their own fields, since these values close their records.
// The effect must be set by then, as the variable references are resolved through it.
void CModelRendererBase::loadRecordTail(CInStream& stream)
{
    inputA.loadBinary(stream, effect);
    inputB.loadBinary(stream, effect);
    readVariableReference(effect, stream, &pivot);
    // From here on the pivot is never null: a missing reference becomes the zero constant, which
    // hasPivot() then skips.
    if (!pivot)
        pivot = &kQuintaraConstantZeroVector;
    readBinary(stream, &allPasses);
}

void CModelRendererBase::removeVariablePointer(CQuintaraVariable* variable)
{
    // Called for a variable that must no longer be referred to. The pivot falls back to the zero
    // constant, while the material parameters below are simply cleared to null.
    if (variable && static_cast<CQuintaraVariable*>(pivot) == variable)
        pivot = &kQuintaraConstantZeroVector;
    for (SQntMaterialInput* input : {&inputA, &inputB})
        for (SQNTGeneralParam& p : input->params)
            if (variable && p.variable == variable)
                p.variable = nullptr;
}

// ---- Rigid models ------------------------------------------------------------

CModelRendererModule::CModelRendererModule() : reserved(0), modelCount(0), models()
{
    request(ePA_position);
    request(ePA_age);
    request(ePA_lifetime);
    request(ePA_orientation);
    request(ePA_modelInstanceIndex);
    processFlags = eParticleProcess_New;
}

CModelRendererModule::~CModelRendererModule()
{
    // The models belong to the module that is not a duplicate; deleting them from a duplicate as
    // well would free them twice.
    if (!isDuplicate)
        for (int i = 0; i < modelCount; ++i)
            delete models[i];
}

void CModelRendererModule::addModel(const char* modelName)
{
    if (modelCount >= kMaxModelRendererModels)
        return;
    CModelInstance* model = new CModelInstance;
    if (!model)
        return;
    // An empty name still takes a place in the list. Particles can be given its index, and having
    // no model they draw nothing.
    model->setModelName(modelName);
    models[modelCount++] = model;
}

void CModelRendererModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    readBinary(stream, &reserved);
    int32_t count = 0;
    readBinary(stream, &count);
    // A count beyond the list's room is a broken record: the names past it
    // are read and dropped, and a count beyond the data ends with it.
    for (int32_t i = 0; i < count; ++i) {
        if (stream.eof())
            break;
        DynamicString modelName;
        modelName.readBinary(stream, -4);
        addModel(modelName.isEmpty() ? "" : (const char*)modelName);
    }
    loadRecordTail(stream);
}

void CModelRendererModule::cache()
{
    CParticleSystemModule::cache();
    for (int i = 0; i < modelCount; ++i) {
        if (!models[i]->getModelName()[0])
            continue;
        FastString error;
        CStrList warnings;
        // A model that fails to load is reported but stays in the list, so the indices of the
        // others do not move; drawing and bounds skip it through hasModel().
        if (!models[i]->cache(error, warnings))
            redText(DEBUG_CHANNEL_QUINTARA, "CModelRendererModule::cache - %s\n", (const char*)error);
    }
}

void CModelRendererModule::processNew(CEffectInstance*, SParticleSystemInstance*, float, char* particle)
{
    // The choice is made once, at birth, so a particle keeps its model for life: three models give
    // an index from 0 to 2, and an empty list gives -1.
    if (hasAttrib(ePA_modelInstanceIndex))
        *attribInt(particle, ePA_modelInstanceIndex) = modelCount > 0 ? iRand(0, modelCount - 1) : -1;
}

void CModelRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    if (!info || !instance)
        return;
    const int mode = info->context.renderMode;
    // Mode 17 draws whatever allPasses says, a first pass draws only with allPasses set, and other
    // modes draw nothing.
    if (!((isFirstPass(mode) && allPasses) || mode == 17))
        return;
    SParticleRenderData d;
    // These exits come before the colour is saved or changed, so they have nothing to restore.
    if (!collectParticleRenderData(this, instance, d) || d.data->count <= 0 || !hasAttrib(ePA_modelInstanceIndex))
        return;
    const unsigned int savedColour = CMini3D::constantColorARGB;
    const int source = colourSource(*this);
    if (source == 0)
        CMini3D::setARGB(0xFFFFFFFFu);
    const SModelRenderOptions options;
    for (int i = 0; i < d.data->count; ++i) {
        char* p = d.data->particles() + i * d.system->particleStride;
        CModelInstance* model = getModel(*attribInt(p, ePA_modelInstanceIndex));
        if (!model || !model->hasModel())
            continue;
        // The current size wins over the initial one, and a system with neither draws its models
        // at their own size.
        const CVector scale = hasAttrib(ePA_currentSize)   ? *attribVector(p, ePA_currentSize)
                              : hasAttrib(ePA_initialSize) ? *attribVector(p, ePA_initialSize)
                                                           : CVector(1, 1, 1);
        const SModelPlacement at = placeParticle(*this, d, p, scale, pivot);
        // The skip must come before CMini3D::instance(), so that each placement pushed is matched
        // by the restore after the render.
        if (at.scaled && isFlat(at.basis))
            continue;
        if (source)
            CMini3D::setARGB(*attribColor(p, source == 1 ? ePA_currentColor : ePA_color));
        CMini3D::instance(at.basis, at.position, at.scaled);
        model->render(info->context, options);
        CMini3D::instanceRestore();
    }
    CMini3D::setARGB(savedColour);
}

void CModelRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance)
{
    box.empty();
    CParticleSystem* system = getSystem();
    SParticleSystemInstance* data = system ? system->getInstanceData(instance) : nullptr;
    // Returning with the box still empty makes the display list pass over this module instead of
    // adding a point to the effect's bounds.
    if (!data || data->count <= 0 || !hasAttrib(ePA_position) || !hasAttrib(ePA_modelInstanceIndex))
        return;
    const CXForm& toWorld = systemFrame(instance)->localToParent;
    bool any = false;
    for (int i = 0; i < data->count; ++i) {
        char* p = data->particles() + i * system->particleStride;
        CModelInstance* model = getModel(*attribInt(p, ePA_modelInstanceIndex));
        if (!model || !model->hasModel())
            continue;
        addPlacedBox(box, model->getBoundingBox(), *this, p, toWorld, pivot, instance);
        any = true;
    }
    // The empty box also fails the sanity test, so without the any check a system with no drawable
    // model would get the zero box and could count as visible at the origin.
    if (any && !boxIsSane(box))
        box = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
}

// ---- Skinned models ----------------------------------------------------------

CDeformableModelRendererModule::CDeformableModelRendererModule()
    : destBlend(0), templateInstance(new CDeformableModelInstance)
{
    animationName = "NULL";
    request(ePA_position);
    request(ePA_age);
    request(ePA_lifetime);
    request(ePA_orientation);
    request(ePA_deformableModelInstance);
    // The three hooks form one cycle: processNew() takes a table entry, processParticles()
    // animates it and processPostDeath() gives it back. Without the last one the table would fill
    // up for good.
    processFlags = eParticleProcess_AfterMotion | eParticleProcess_New | eParticleProcess_PostDeath;
}

CDeformableModelRendererModule::~CDeformableModelRendererModule()
{
    if (!isDuplicate)
        delete templateInstance;
}

void CDeformableModelRendererModule::assignFrom(const CQuintaraModule& source)
{
    // The assignment below overwrites the pointer, so an owned template has to be deleted first.
    // Afterwards both modules point to the source's template. The source must be another object of
    // this same type, since the cast does not check it.
    if (!isDuplicate)
        delete templateInstance;
    *this = static_cast<const CDeformableModelRendererModule&>(source);
}

CDeformableModelInstance* CDeformableModelRendererModule::particleInstance(char* particle) const
{
    if (!hasAttrib(ePA_deformableModelInstance))
        return nullptr;
    const int slot = *attribInt(particle, ePA_deformableModelInstance);
    // The range test turns -1 into null, so callers need only one check for a particle without a
    // model.
    return slot >= 0 && slot < kMaxParticleDeformableInstances ? gParticleDeformables[slot] : nullptr;
}

void CDeformableModelRendererModule::loadBinary(CInStream& stream)
{
    CParticleSystemModule::loadBinary(stream);
    readBinary(stream, &destBlend);
    DynamicString modelName;
    modelName.readBinary(stream, -4);
    // The name is read from the stream even when there is no template to take it, which keeps the
    // fields after it in step.
    if (templateInstance)
        templateInstance->setModelName(modelName.isEmpty() ? "" : (const char*)modelName);
    animationName.readBinary(stream, -4);
    loadRecordTail(stream);
}

void CDeformableModelRendererModule::cache()
{
    CParticleSystemModule::cache();
    if (!templateInstance || !templateInstance->getModelName()[0])
        return;
    FastString error;
    CStrList warnings;
    if (!templateInstance->cache(error, warnings))
        redText(DEBUG_CHANNEL_QUINTARA, "CDeformableModelRendererModule::cache - %s\n", (const char*)error);
}

void CDeformableModelRendererModule::processNew(CEffectInstance*, SParticleSystemInstance*, float, char* particle)
{
    if (!hasAttrib(ePA_deformableModelInstance))
        return;
    // The entry is set to -1 before any exit, because the particle's memory may hold an old value
    // that would otherwise be taken for a live index.
    int* slot = attribInt(particle, ePA_deformableModelInstance);
    *slot = -1;
    if (!templateInstance || !templateInstance->getModelName()[0])
        return;
    *slot = takeDeformableSlot();
    // With the table full the particle lives on without a model. Each particle needs an instance
    // of its own because its animation time and pose differ from the others'.
    CDeformableModelInstance* own = particleInstance(particle);
    if (!own)
        return;
    own->setModelName(templateInstance->getModelName());
    FastString error;
    CStrList warnings;
    // After a failed load the particle keeps its table entry, which goes back through
    // processPostDeath() like the rest.
    if (!own->cache(error, warnings))
        return;
    // Without the animation the instance keeps its default pose.
    const CSkeleton* skeleton = own->getSkeletonPtr();
    char lookup[256] = {};
    const int animation = skeleton ? skeleton->findAnimationByName(animationName, lookup) : -1;
    if (animation >= 0)
        own->setAnimation(animation, 0.0f, -1.0f, -1);
}

void CDeformableModelRendererModule::processParticles(CEffectInstance*, SParticleSystemInstance* data, float* dt,
                                                      float*, char* particles)
{
    if (!data)
        return;
    const int stride = getSystem()->particleStride;
    for (int i = 0; i < data->count; ++i) {
        CDeformableModelInstance* own = particleInstance(particles + i * stride);
        if (!own || !own->getModelPtr())
            continue;
        // Time steps are per particle, by the same index as the particles. Without them the pose
        // is still rebuilt, with a step of 0. Posing has to follow the advance, or the model would
        // show the previous step's pose.
        own->advance(dt ? dt[i] : 0.0f);
        own->poseToAnimation();
    }
}

void CDeformableModelRendererModule::processPostDeath(CEffectInstance*, SParticleSystemInstance*, char* particle)
{
    if (!hasAttrib(ePA_deformableModelInstance))
        return;
    // Writing -1 after the release makes a repeated call harmless, and stops the particle from
    // reaching an entry that a newer one may have taken.
    int* slot = attribInt(particle, ePA_deformableModelInstance);
    // Deleting the side table's instance drops its model, skeleton and
    // material references.
    freeDeformableSlot(*slot);
    *slot = -1;
}

void CDeformableModelRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    if (!info || !instance)
        return;
    // Unlike the rigid renderer, this one draws in every first pass, and allPasses adds the
    // remaining modes.
    if (!isFirstPass(info->context.renderMode) && !allPasses)
        return;
    if (!templateInstance || !templateInstance->getModelPtr())
        return;
    SParticleRenderData d;
    if (!collectParticleRenderData(this, instance, d) || d.data->count <= 0)
        return;
    const unsigned int savedColour = CMini3D::constantColorARGB;
    // Blending and colour are shared renderer state, so both are saved here and put back after the
    // loop; otherwise later draws would inherit this module's settings.
    const int savedDestBlend = CMini3D::destBlendFlag;
    CMini3D::setDestBlend(destBlend);
    const int source = colourSource(*this);
    if (source == 0)
        CMini3D::setARGB(0xFFFFFFFFu);
    SDeformableModelRenderOptions options;
    options.setDefaults();
    for (int i = 0; i < d.data->count; ++i) {
        char* p = d.data->particles() + i * d.system->particleStride;
        CDeformableModelInstance* own = particleInstance(p);
        if (!own || !own->getModelPtr())
            continue;
        // Skinned models ignore the particle's size. The scale of 1 makes a flatness test needless
        // and allows the false passed to CMini3D::instance() below.
        const SModelPlacement at = placeParticle(*this, d, p, CVector(1, 1, 1), pivot);
        if (source)
            CMini3D::setARGB(*attribColor(p, source == 1 ? ePA_currentColor : ePA_color));
        CMini3D::instance(at.basis, at.position, false);
        own->render(info->context, options);
        CMini3D::instanceRestore();
    }
    CMini3D::setDestBlend(savedDestBlend);
    CMini3D::setARGB(savedColour);
}

void CDeformableModelRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance)
{
    box.empty();
    CParticleSystem* system = getSystem();
    SParticleSystemInstance* data = system ? system->getInstanceData(instance) : nullptr;
    if (!data || data->count <= 0 || !hasAttrib(ePA_position))
        return;
    const CXForm& toWorld = systemFrame(instance)->localToParent;
    bool any = false;
    for (int i = 0; i < data->count; ++i) {
        char* p = data->particles() + i * system->particleStride;
        CDeformableModelInstance* own = particleInstance(p);
        if (!own || !own->getModelPtr())
            continue;
        // The box comes from the particle's own instance, not from the template, so particles at
        // different points of the animation can contribute different boxes.
        addPlacedBox(box, own->getGoodBoundingBox(), *this, p, toWorld, pivot, instance);
        any = true;
    }
    if (any && !boxIsSane(box))
        box = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
}

CQuintaraModule* createStripModelRendererModule(int type)
{
    if (type == kStripRendererModuleType)
        return new CStripRendererModule;
    if (type == kModelRendererModuleType)
        return new CModelRendererModule;
    if (type == kDeformableModelRendererModuleType)
        return new CDeformableModelRendererModule;
    // Null tells the caller that the type is none of these three. A module that is returned is new
    // and belongs to the caller.
    return nullptr;
}
