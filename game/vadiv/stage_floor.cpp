// CFloor (see stage_floor.h).
#include "game/vadiv/stage_floor.h"

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_property.h"
#include "engine/entity/entity_registry.h"
#include "engine/render/material.h"
#include "engine/render/model_rigid.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/game_model_instance.h"
#include "game/vadiv/hot_streak_props.h"

#include <cstdio>
#include <cstring>
#include <new>

int32_t CFloor::fileVersion = 1;
CEntityClassType CFloor::registryEntry("CFloor", &CFloor::CreateFunc, &CFloor::fileVersion, 1,
                                       &CMirror::registryEntry, sizeof(CFloor), nullptr);

namespace {

// Frame: object, hot-streak type.
void CFloor_vShowHotStreak_proxy(void* frame)
{
    if (CFloor* floor = veskoFrameObjectOrReport<CFloor>(frame, 0, "CFloor", "vShowHotStreak"))
        floor->vShowHotStreak(veskoFrameInt(frame, 4));
}

// The floor's materials by hot-streak type (eHotStreakType None .. Both).
const int kHotStreakMaterial[] = {CFloor::eMaterial_Mirror, CFloor::eMaterial_HotStreakP1,
                                  CFloor::eMaterial_HotStreakP2, CFloor::eMaterial_HotStreakBoth};
static_assert(eHotStreakType_None == 0 && eHotStreakType_Both == 3, "the swap table follows eHotStreakType");

// The name of a palette entry, empty for a missing one.
const char* paletteName(const CModel& model, int slot)
{
    const CMaterial* material = model.materialPal ? model.materialPal[slot] : nullptr;
    return material ? material->name : "";
}

}  // namespace

CEntity* CFloor::CreateFunc()
{
    return new (std::nothrow) CFloor;
}

void CFloor::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_String, "Material Mirror", "szMaterial_Mirror", ENTITY_MEMBER_OFFSET(CFloor, szMaterial_Mirror),
          true, sizeof(DynamicString));
    t.add(P::eDataType_String, "Material Reflection", "szMaterial_Reflection",
          ENTITY_MEMBER_OFFSET(CFloor, szMaterial_Reflection), true, sizeof(DynamicString));
    t.add(P::eDataType_String, "Material to swap HS 1", "szMaterial_HS_1",
          ENTITY_MEMBER_OFFSET(CFloor, szMaterial_HS_1), true, sizeof(DynamicString));
    t.add(P::eDataType_String, "Material to swap HS 2", "szMaterial_HS_2",
          ENTITY_MEMBER_OFFSET(CFloor, szMaterial_HS_2), true, sizeof(DynamicString));
    t.add(P::eDataType_String, "Material to swap HS Both", "szMaterial_HS_B",
          ENTITY_MEMBER_OFFSET(CFloor, szMaterial_HS_B), true, sizeof(DynamicString));
    t.add(P::eDataType_HActor, "HotStreakObject", "hHSObject", ENTITY_MEMBER_OFFSET(CFloor, hHSObject), true,
          sizeof(CEntityHandle<CActor>));
    t.add(P::eDataType_CString, "bone name to attach to", "szAttachBone", ENTITY_MEMBER_OFFSET(CFloor, szAttachBone),
          true, kAttachBoneSize);
    VeskoVirtualMachine::exportClass("CFloor", "CMirror", -1);
    VeskoVirtualMachine::exportNativeFunction("CFloor", "void vShowHotStreak(eHotStreakType HS_Type)",
                                              CFloor_vShowHotStreak_proxy);
}

CFloor::CFloor() : szAttachBone(), m_nMirrorMaterialSlot(0), m_nReflectionMaterialSlot(0), m_apoMaterial()
{
    // A floor riding on a prop follows it wherever the camera is (set-up
    // decides whether it is processed at all).
    actorFlags |= kActorFlagAlwaysProcess;
}

CFloor::~CFloor()
{
    vRestoreMirrorMaterial();
    for (CMaterial*& material : m_apoMaterial) {
        CMaterialCache::removeReference(material);
        material = nullptr;
    }
    for (int i = 0; i < eMaterial_Count; ++i)
        materialName(i).empty();
}

void CFloor::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CMirror::createNetworkEntity(mode, templateEntity);
}

DynamicString& CFloor::materialName(int which)
{
    switch (which) {
    case eMaterial_Reflection:
        return szMaterial_Reflection;
    case eMaterial_HotStreakP1:
        return szMaterial_HS_1;
    case eMaterial_HotStreakP2:
        return szMaterial_HS_2;
    case eMaterial_HotStreakBoth:
        return szMaterial_HS_B;
    default:
        return szMaterial_Mirror;
    }
}

bool CFloor::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    // A floor set up again gives the model it had its own entry back first.
    vRestoreMirrorMaterial();
    if (!modelInstance.cache(error, warnings, true))
        return false;
    for (int i = 0; i < eMaterial_Count; ++i) {
        DynamicString& property = materialName(i);
        if (m_apoMaterial[i] || property.isEmpty())
            continue;
        // The loader cuts the name at its ".mtl" in place: the property
        // keeps the cut name.
        char cut[kMaterialNameSize];
        std::snprintf(cut, sizeof cut, "%s", static_cast<const char*>(property));
        FastString materialError;
        CHotStreakObject::vLoadAndCacheMaterial(cut, &m_apoMaterial[i], materialError, warnings);
        property = cut;
        if (!m_apoMaterial[i])
            warnings.add(FastString("CFloor::setup: %s: material '%s' did not load: %s", name, cut,
                                    static_cast<const char*>(materialError)));
    }
    if (!findMirrorParts(true, error))
        return false;
    setBoundingBox(modelInstance.getBoundingBox());
    actorFlags |= kActorFlagRenderable | kActorFlagCollidable;
    if (hHSObject.ptr() && szAttachBone[0])
        actorFlags |= kActorFlagWantsProcessing;
    else
        actorFlags &= ~uint32_t(kActorFlagWantsProcessing);
    const CModel* model = modelInstance.getModelPtr();
    m_nMirrorMaterialSlot = m_nReflectionMaterialSlot = 0;
    bool mirrorFound = false, reflectionFound = false;
    // An empty property names no material.
    for (int i = 0; i < model->materialCount; ++i) {
        const char* material = paletteName(*model, i);
        if (!szMaterial_Mirror.isEmpty() && __zel_stricmp(material, szMaterial_Mirror) == 0) {
            if (!mirrorFound)
                m_nMirrorMaterialSlot = i;
            mirrorFound = true;
        } else if (!szMaterial_Reflection.isEmpty() && __zel_stricmp(material, szMaterial_Reflection) == 0) {
            if (!reflectionFound)
                m_nReflectionMaterialSlot = i;
            reflectionFound = true;
        }
    }
    // The entry the swaps replace, to go back when the floor goes.
    if (m_nMirrorMaterialSlot < model->materialCount && model->materialPal) {
        m_nModelMirrorSlot = m_nMirrorMaterialSlot;
        m_poModelMirrorMaterial = model->materialPal[m_nMirrorMaterialSlot];
        if (m_poModelMirrorMaterial)
            CMaterialCache::addReference(m_poModelMirrorMaterial);
    }
    return true;
}

void CFloor::process(float dt)
{
    CActor* prop = hHSObject.ptr();
    if (!prop || !prop->isOfType("CAnimatedActor"))
        return;
    CGameDefModelInstance* model = static_cast<CAnimatedActor*>(prop)->poGetGameDefModelInstance();
    const int bone = model ? model->nBone_GetIndex(szAttachBone) : -1;
    if (bone < 0)
        return;
    const CVector position = model->vecBone_GetPos(bone);
    if (position != pos)
        setPos(&position, nullptr);
}

void CFloor::vShowHotStreak(int type)
{
    if (type < eHotStreakType_None || type > eHotStreakType_Both)
        return;
    CModel* model = modelInstance.getModelPtr();
    const int slot = m_nMirrorMaterialSlot;
    if (!model || !model->materialPal || slot < 0 || slot >= model->materialCount)
        return;
    const DynamicString& name = materialName(kHotStreakMaterial[type]);
    if (name.isEmpty())
        return;
    FastString error;
    CMaterial* material = CMaterialCache::loadByName(name, 0, error);
    if (!material)
        return;
    // The set-up prepared the materials it loaded, and the cache finds them
    // by name; the placeholder standing in for a damaged file is held under
    // its own name, so it comes back here unprepared. Preparing it puts its
    // textures in the table (a texture that fails to load leaves the
    // table's placeholder), so drawing it is never fatal.
    CStrList warnings;
    material->cache(error, warnings);
    CMaterialCache::removeReference(model->materialPal[slot]);
    model->materialPal[slot] = material;
}

void CFloor::vRestoreMirrorMaterial()
{
    const int slot = m_nModelMirrorSlot;
    CMaterial* own = m_poModelMirrorMaterial;
    m_nModelMirrorSlot = -1;
    m_poModelMirrorMaterial = nullptr;
    // Only a floor whose set-up found the model holds a slot.
    if (slot < 0)
        return;
    CModel* model = modelInstance.hasModel() ? modelInstance.getModelPtr() : nullptr;
    if (!model || !model->materialPal || slot >= model->materialCount || model->materialPal[slot] == own) {
        CMaterialCache::removeReference(own);
        return;
    }
    // A swap is still in: the palette takes back the reference held for it.
    CMaterialCache::removeReference(model->materialPal[slot]);
    model->materialPal[slot] = own;
}
