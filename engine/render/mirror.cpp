// CMirror (see mirror.h).
#include "engine/render/mirror.h"

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_property.h"
#include "engine/entity/entity_registry.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/mirror_gizmo.h"
#include "engine/render/model.h"
#include "engine/script/vesko_vm.h"

#include <new>

// Places a mirror model in the world and decides which of its parts each view gets. setup caches
// the model and resolves the surface and reflection parts to indices, which the draw callback
// compares against. addToDisplayList records part visibility, and basicDisplayListCallback later
// uses that record together with the gizmo of the scene being rendered. onEnabled and the
// destructor keep the gizmo's references to this mirror in step.
int32_t CMirror::fileVersion = 1;
CEntityClassType CMirror::registryEntry("CMirror", &CMirror::CreateFunc, &CMirror::fileVersion, 1,
                                        &CActor::registryEntry, sizeof(CMirror), nullptr);

namespace {

constexpr int kReflectionStage = 33;
// Clamp mode of the reflection map.
constexpr int kReflectionClamp = 7;
// Actor flags: drawn (0x1) and 0x4 set, 0x8 cleared.
constexpr uint32_t kMirrorSetFlags = 0x1 | 0x4;
constexpr uint32_t kMirrorClearedFlags = 0x8;
// At most this many parts draw in one call.
constexpr int kMaxMirrorParts = 64;

}  // namespace

CEntity* CMirror::CreateFunc()
{
    // Returns null instead of throwing when memory runs out, so callers have to test the result.
    return new (std::nothrow) CMirror;
}

void CMirror::initClass(CEntityClassTypeRegistry* registry)
{
    // The registry may be null; the properties and the script class are set up regardless.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    // The property addresses the field by offset and size, so changing the member's type means
    // changing the data type and size given here as well.
    registryEntry.add(CEntityProperty::eDataType_CModelInstance, "Model", "modelInstance",
                      ENTITY_MEMBER_OFFSET(CMirror, modelInstance), true, sizeof(CModelInstance));
    registryEntry.add(CEntityProperty::eDataType_HActor, "Mirror Gizmo", "hMirrorGizmo",
                      ENTITY_MEMBER_OFFSET(CMirror, hMirrorGizmo), true, sizeof(CEntityHandle<CActor>));
    VeskoVirtualMachine::exportClass("CMirror", "CActor", -1);
}

// An index of -1 equals no part in the draw loop, so neither part is singled out until
// findMirrorParts has run.
CMirror::CMirror() : mirrorPart(-1), reflectionPart(-1), modelInstance(kDefaultMirrorModel) {}

CMirror::~CMirror()
{
    // This can follow an onEnabled(false) that already removed the reference, so
    // removeActorReference has to accept a mirror the gizmo does not list.
    if (CMirrorGizmo* gizmo = getGizmo())
        gizmo->removeActorReference(this);
}

CMirrorGizmo* CMirror::getGizmo() const
{
    CActor* actor = hMirrorGizmo.ptr();
    // The handle may name any actor, and the static_cast below is valid only after this type
    // check.
    if (!actor || !actor->isOfType("CMirrorGizmo"))
        return nullptr;
    return static_cast<CMirrorGizmo*>(actor);
}

bool CMirror::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    if (!modelInstance.cache(error, warnings))
        return false;
    // Needs the model cached by the step above. Bounding box and flags are set only once every
    // step has succeeded.
    if (!findMirrorParts(false, error))
        return false;
    setBoundingBox(modelInstance.getBoundingBox());
    // Sets before clearing and leaves the other bits alone: 0x1A becomes 0x1F, then 0x17.
    actorFlags = (actorFlags | kMirrorSetFlags) & ~kMirrorClearedFlags;
    return true;
}

bool CMirror::findMirrorParts(bool firstMatch, String& error)
{
    const CModel* model = modelInstance.getModelPtr();
    mirrorPart = reflectionPart = -1;
    const int parts = model ? model->getPartCount() : 0;
    for (int i = 0; i < parts; ++i) {
        const char* name = model->getPartName(i);
        if (!name)
            continue;
        // Tested first, so a name containing both words counts as a mirror only. For parts
        // "mirror_a", "reflection", "mirror_b", the last match makes the surface 2 and the first
        // match makes it 0; the reflection is 1 either way.
        if (simplePatternMatch("*mirror*", name, false)) {
            if (!firstMatch || mirrorPart < 0)
                mirrorPart = i;
        } else if (simplePatternMatch("*reflection*", name, false)) {
            if (!firstMatch || reflectionPart < 0)
                reflectionPart = i;
        }
    }
    if (mirrorPart < 0) {
        error.printf("No part named intact_mirror found in %s\n", modelInstance.getModelName());
        return false;
    }
    if (reflectionPart < 0) {
        error.printf("No reflection part in %s", modelInstance.getModelName());
        return false;
    }
    return true;
}

void CMirror::onEnabled(bool on)
{
    CActor::onEnabled(on);
    CMirrorGizmo* gizmo = getGizmo();
    if (!gizmo)
        return;
    // The handle must name the same gizmo when enabling and disabling, or the reference is removed
    // from a gizmo that never took it.
    if (on)
        gizmo->addActorReference(this);
    else
        gizmo->removeActorReference(this);
}

CDisplayListNode* CMirror::addToDisplayList(CDisplayList& list)
{
    const CModel* model = modelInstance.getModelPtr();
    if (!model)
        return nullptr;
    const int parts = model->getPartCount();
    uint8_t status[kMaxMirrorParts];
    // The callback applies the same cap of 64 when it reads these entries back, so the two limits
    // must change together.
    const int listed = parts < kMaxMirrorParts ? parts : kMaxMirrorParts;
    for (int i = 0; i < listed; ++i)
        status[i] = modelInstance.getPartStatus(i) ? 1 : 0;
    return addBasicCallbackToDisplayList(list, uint32_t(modelInstance.getDisplayListFlags()), listed, status, true);
}

void CMirror::basicDisplayListCallback(SDisplayListCallbackInfo* info, void* userData)
{
    CMirrorGizmo* gizmo = getGizmo();
    CMirrorGizmo* sceneGizmo = info->context.mirrorGizmo;
    // The scene rendered for this mirror's own reflection leaves it out.
    if (sceneGizmo == gizmo)
        return;
    const CModel* model = modelInstance.getModelPtr();
    const uint8_t* status = static_cast<const uint8_t*>(userData);
    if (!model || !status)
        return;
    if (gizmo)
        gizmo->selectReflectionMap();
    else
        CMini3D::selectBlackTexture(kReflectionStage);
    CMini3D::setTextureClamp(kReflectionClamp, kReflectionStage);
    CMesh* meshes[kMaxMirrorParts];
    CMaterial* materials[kMaxMirrorParts];
    CXForm transforms[kMaxMirrorParts];
    // Single-frame models pass no transforms at all, and the transforms array then stays unused.
    const CXForm* partXforms = model->frameCount > 1 ? modelInstance.getPartXforms() : nullptr;
    const SModelRenderOptions options;
    const int parts = model->getPartCount() < kMaxMirrorParts ? model->getPartCount() : kMaxMirrorParts;
    int count = 0;
    for (int i = 0; i < parts; ++i) {
        if (!status[i])
            continue;
        // A null sceneGizmo means the main view, which leaves out the reflection part; a scene for
        // another gizmo leaves out the surface instead.
        if (i == reflectionPart && !sceneGizmo)
            continue;
        if (i == mirrorPart && sceneGizmo)
            continue;
        // Kept parts are packed without gaps, and mesh, material and transform must share one
        // index. With part 1 skipped, part 2 lands in entry 1 of all three arrays.
        meshes[count] = model->parts[i].mesh;
        materials[count] = model->getPartMaterial(i, options);
        if (partXforms)
            transforms[count] = partXforms[i];
        ++count;
    }
    info->context.renderMesh(meshes, materials, count, partXforms ? transforms : nullptr);
    // Unbinds the reflection so that later draws do not pick it up from this stage.
    CMini3D::disableTextureStage(kReflectionStage);
}
