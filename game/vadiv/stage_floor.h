// CFloor: the stage's mirror floor.
//
// A mirror (the engine's CMirror) whose mirror material the level script
// swaps while a player is on a hot streak ("void vShowHotStreak(
// eHotStreakType HS_Type)": none, player 1, player 2 or both), and which can
// ride on a bone of a hot-streak prop: while "HotStreakObject" resolves, the
// floor stands where the prop's bone "bone name to attach to" is.
//
// Set-up caches the model, loads the five named materials (each name cut at
// its first ".mtl", the property too), finds the first part named like
// "*mirror*" (the surface; without one the set-up fails) and the first
// other one like "*reflection*" (likewise), and the palette slots of the
// normal mirror and reflection materials. A swap replaces the palette entry
// of the model, which every instance of the model shares; it lasts until the
// next swap or the end of the level: the floor puts the model's own entry
// back when it goes, since a replay of the same level finds the model still
// cached. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/entity/entity_handle.h"
#include "engine/render/mirror.h"

class CEntityClassTypeRegistry;
class CMaterial;

class CFloor : public CMirror {
public:
    // The five materials in property order.
    enum EMaterial {
        eMaterial_Mirror = 0,
        eMaterial_Reflection = 1,
        eMaterial_HotStreakP1 = 2,
        eMaterial_HotStreakP2 = 3,
        eMaterial_HotStreakBoth = 4,
        eMaterial_Count = 5,
    };
    static constexpr int kAttachBoneSize = 64;

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    // Registers "CFloor" after CMirror with its properties, and exports
    // vShowHotStreak.
    static void initClass(CEntityClassTypeRegistry* registry);

    CFloor();
    // Releases the five materials.
    ~CFloor() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    bool setup(String& error, CStrList& warnings) override;
    // Follows the prop's bone while the prop resolves.
    void process(float dt) override;

    // 0 normal, 1 player 1's, 2 player 2's, 3 both players' hot streak (the
    // values of eHotStreakType); other values do nothing.
    void vShowHotStreak(int type);

    // The material name of a property (by EMaterial).
    DynamicString& materialName(int which);

    DynamicString szMaterial_Mirror;
    DynamicString szMaterial_Reflection;
    DynamicString szMaterial_HS_1;
    DynamicString szMaterial_HS_2;
    DynamicString szMaterial_HS_B;
    CEntityHandle<CActor> hHSObject;
    char szAttachBone[kAttachBoneSize];
    int32_t m_nMirrorMaterialSlot;
    int32_t m_nReflectionMaterialSlot;
    CMaterial* m_apoMaterial[eMaterial_Count];

private:
    // Puts the model's own mirror material back into its palette slot.
    void vRestoreMirrorMaterial();

    // The model's own material of the mirror slot at set-up (with a
    // reference), and its slot.
    CMaterial* m_poModelMirrorMaterial = nullptr;
    int32_t m_nModelMirrorSlot = -1;
};
