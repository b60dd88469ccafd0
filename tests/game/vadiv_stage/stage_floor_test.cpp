// The mirror floor: its set-up (parts, materials cut at ".mtl", palette
// slots, flags and errors), the hot-streak material swaps through the script
// export, and riding on a hot-streak prop's bone.
#include "engine/platform/ptrword.h"
#include "engine/render/model_rigid.h"
#include "game/vadiv/hot_streak_props.h"
#include "game/vadiv/stage_floor.h"
#include "tests/game/vadiv_dancers/dancer_rig.h"
#include "tests/game/vadiv_stage/stage_fixture.h"

#include <cstring>
#include <string>

namespace stagefloortest {

using stagerig::StageTest;

const char* const kShowHotStreak = "void vShowHotStreak(eHotStreakType HS_Type)";

// The floor materials on the disc.
const char* const kNormal = "floor_normal";
const char* const kReflection = "floor_refl";
const char* const kHotStreak1 = "floor_hs1";
const char* const kHotStreak2 = "floor_hs2";
const char* const kHotStreakBoth = "floor_both";

// The floor's material of each hot-streak type.
const int kHotStreakMaterialOf[] = {CFloor::eMaterial_Mirror, CFloor::eMaterial_HotStreakP1,
                                    CFloor::eMaterial_HotStreakP2, CFloor::eMaterial_HotStreakBoth};

class StageFloor : public StageTest {
protected:
    void SetUp() override
    {
        StageTest::SetUp();
        CMirror::initClass(nullptr);
        HotStreakTypesGlobals::initClass();
        CFloor::initClass(nullptr);
        for (const char* name : {kNormal, kReflection, kHotStreak1, kHotStreak2, kHotStreakBoth})
            addMaterial(name, smbPlainMaterial());
        // Palette: an unnamed entry, the reflection's material, the mirror's.
        addModel("floor", namedPartsModel({"base", "Floor_Mirror", "floor_reflection"}, 3));
        mountDisc();
        nameFloorPalette("floor", {"", kReflection, kNormal});
    }
    void TearDown() override
    {
        delete floor;
        floor = nullptr;
        StageTest::TearDown();
    }

    // A model's palette entries take these names, as a model naming its
    // materials would give them (the model stays cached).
    static void nameFloorPalette(const char* model, std::initializer_list<const char*> names)
    {
        FastString error;
        CStrList warnings;
        CModel* loaded = CModelCache::load(model, error, warnings);
        ASSERT_NE(nullptr, loaded) << (const char*)error;
        CModelCache::addReference(loaded);
        int i = 0;
        for (const char* name : names) {
            ASSERT_LT(i, loaded->materialCount);
            std::snprintf(loaded->materialPal[i++]->name, kMaterialNameSize, "%s", name);
        }
    }

    // A floor of the model with the usual materials.
    CFloor& makeFloor(const char* model = "floor")
    {
        floor = new CFloor;
        floor->modelInstance.setModelName(model);
        floor->szMaterial_Mirror = kNormal;
        floor->szMaterial_Reflection = kReflection;
        floor->szMaterial_HS_1 = kHotStreak1;
        floor->szMaterial_HS_2 = kHotStreak2;
        floor->szMaterial_HS_B = kHotStreakBoth;
        return *floor;
    }

    CMaterial* mirrorSlotMaterial(CFloor* of = nullptr) const
    {
        CFloor* f = of ? of : floor;
        const CModel* model = f->modelInstance.getModelPtr();
        return model->materialPal[f->m_nMirrorMaterialSlot];
    }

    static int references(const CMaterial* material)
    {
        return static_cast<const CMaterialCacheEntry*>(material)->referenceCount;
    }

    static void scriptShow(CFloor* target, int type)
    {
        uint32_t frame[2] = {target ? ptrToWord(target) : 0u, uint32_t(type)};
        callNativeExport("CFloor", kShowHotStreak, frame);
    }

    CFloor* floor = nullptr;
};

TEST_F(StageFloor, SetUpFindsTheFirstMirrorAndReflectionPartsOrFails)
{
    const struct {
        std::initializer_list<const char*> parts;
        bool ok;
        int mirrorPart, reflectionPart;
        const char* error;
    } cases[] = {
        {{"base", "Floor_Mirror", "floor_reflection"}, true, 1, 2, ""},
        // The first of each counts; a name with both words is the mirror.
        {{"REFLECTION_a", "mirror_reflection", "reflection_b", "mirror_b"}, true, 1, 0, ""},
        {{"base", "glass", "reflection"}, false, -1, -1, "No part named intact_mirror found in floor_case2\n"},
        {{"mirror_a", "mirror_b"}, false, 0, -1, "No reflection part in floor_case3"},
    };
    int n = 0;
    for (const auto& c : cases)
        addModel("floor_case" + std::to_string(n++), namedPartsModel(c.parts));
    mountDisc();
    n = 0;
    for (const auto& c : cases) {
        const std::string model = "floor_case" + std::to_string(n++);
        CFloor& f = makeFloor(model.c_str());
        FastString error;
        EXPECT_EQ(c.ok, setUp(f, error)) << model;
        EXPECT_STREQ(c.error, (const char*)error) << model;
        if (c.ok) {
            EXPECT_EQ(c.mirrorPart, f.mirrorPart) << model;
            EXPECT_EQ(c.reflectionPart, f.reflectionPart) << model;
        }
        delete floor;
        floor = nullptr;
    }
    // A model that cannot be loaded fails with the cache's error.
    CFloor& missing = makeFloor("no_such_floor");
    FastString error;
    EXPECT_FALSE(setUp(missing, error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(StageFloor, SetUpLoadsTheMaterialsCutAtMtlAndFindsTheirSlots)
{
    CFloor& f = makeFloor();
    f.szMaterial_Mirror = "FLOOR_NORMAL.mtl";
    f.szMaterial_HS_1 = "floor_hs1.mtl";
    f.szMaterial_HS_2 = "floor_hs2.mtl.old";
    f.szMaterial_HS_B = "";
    setUp(f);
    // The properties lose the extension.
    EXPECT_STREQ("FLOOR_NORMAL", (const char*)f.szMaterial_Mirror);
    EXPECT_STREQ("floor_hs1", (const char*)f.szMaterial_HS_1);
    EXPECT_STREQ("floor_hs2", (const char*)f.szMaterial_HS_2);
    const struct {
        int which;
        const char* name;
    } loaded[] = {{CFloor::eMaterial_Mirror, "FLOOR_NORMAL"},
                  {CFloor::eMaterial_Reflection, kReflection},
                  {CFloor::eMaterial_HotStreakP1, kHotStreak1},
                  {CFloor::eMaterial_HotStreakP2, kHotStreak2}};
    for (const auto& m : loaded) {
        ASSERT_NE(nullptr, f.m_apoMaterial[m.which]) << m.name;
        EXPECT_EQ(0, strcasecmp(m.name, f.m_apoMaterial[m.which]->name)) << f.m_apoMaterial[m.which]->name;
    }
    EXPECT_EQ(nullptr, f.m_apoMaterial[CFloor::eMaterial_HotStreakBoth]);
    // Slots by name, case ignored.
    EXPECT_EQ(2, f.m_nMirrorMaterialSlot);
    EXPECT_EQ(1, f.m_nReflectionMaterialSlot);
    EXPECT_EQ(uint32_t(kActorFlagRenderable | kActorFlagCollidable),
              f.actorFlags & uint32_t(kActorFlagRenderable | kActorFlagCollidable));
    // Without a prop to ride on the floor is not processed.
    EXPECT_EQ(0u, f.actorFlags & kActorFlagWantsProcessing);
    // The floor holds one reference to each material it loaded and gives
    // them back when it goes.
    CMaterial* hotStreak1 = f.m_apoMaterial[CFloor::eMaterial_HotStreakP1];
    EXPECT_EQ(1, references(hotStreak1));
    CMaterialCache::addReference(hotStreak1);
    delete floor;
    floor = nullptr;
    EXPECT_EQ(1, references(hotStreak1));
    CMaterialCache::removeReference(hotStreak1);
}

TEST_F(StageFloor, UnknownNamesLeaveSlotZeroAndAMissingMaterialOnlyWarns)
{
    CFloor& f = makeFloor();
    // On the disc, but not in the model's palette.
    f.szMaterial_Mirror = kHotStreak2;
    f.szMaterial_Reflection = "";
    f.szMaterial_HS_1 = "no_such_material";
    FastString error;
    CStrList warnings;
    // No placeholder on the disc: the material does not load at all.
    ASSERT_TRUE(f.setup(error, warnings)) << (const char*)error;
    EXPECT_EQ(nullptr, f.m_apoMaterial[CFloor::eMaterial_HotStreakP1]);
    ASSERT_EQ(1, warnings.count);
    EXPECT_NE(nullptr, std::strstr(warnings[0], "no_such_material"));
    EXPECT_EQ(0, f.m_nMirrorMaterialSlot);
    EXPECT_EQ(0, f.m_nReflectionMaterialSlot);
    // The swap to a material that does not load keeps the palette.
    CMaterial* before = mirrorSlotMaterial();
    f.vShowHotStreak(eHotStreakType_OnlyP1);
    EXPECT_EQ(before, mirrorSlotMaterial());
}

TEST_F(StageFloor, AHotStreakMaterialInADamagedFileSwapsInAPlaceholderReadyToDraw)
{
    // The damaged file falls back to the placeholder, which the cache holds
    // under its own name: the swap loads it afresh and must prepare it.
    addStockMaterials();
    addFile("art/demo_checker.tex", plainTexture());
    addFile("materials/floor_hs1.mtb", HostBytes{});  // cut short: nothing in it
    mountDisc();
    CFloor& f = makeFloor();
    setUp(f);
    ASSERT_NE(nullptr, f.m_apoMaterial[CFloor::eMaterial_HotStreakP1]);
    CMaterial* normal = mirrorSlotMaterial();
    scriptShow(&f, eHotStreakType_OnlyP1);
    CMaterial* swapped = mirrorSlotMaterial();
    ASSERT_NE(normal, swapped);
    const textureStruct* diffuse = swapped->roleTexture(0);
    EXPECT_STREQ("demo_checker.tga", diffuse->name);
    EXPECT_GT(diffuse->slot, 0);  // cached, so drawing it is not fatal
    swapped->select();
    scriptShow(&f, eHotStreakType_None);
    EXPECT_EQ(normal, mirrorSlotMaterial());
}

TEST_F(StageFloor, HotStreaksSwapTheMirrorMaterialAndTheNormalOneComesBack)
{
    CFloor& f = makeFloor();
    setUp(f);
    CMaterial* normal = mirrorSlotMaterial();
    ASSERT_EQ(f.m_apoMaterial[CFloor::eMaterial_Mirror], normal);
    const int normalReferences = references(normal);
    const struct {
        int type;
        int material;  // EMaterial, or -1: unchanged
    } cases[] = {
        {eHotStreakType_OnlyP1, CFloor::eMaterial_HotStreakP1},
        {eHotStreakType_OnlyP2, CFloor::eMaterial_HotStreakP2},
        // Types outside None .. Both change nothing.
        {eHotStreakType_Toggle, -1},
        {-1, -1},
        {eHotStreakType_Count, -1},
        {eHotStreakType_Both, CFloor::eMaterial_HotStreakBoth},
        {eHotStreakType_Both, CFloor::eMaterial_HotStreakBoth},
        {eHotStreakType_None, CFloor::eMaterial_Mirror},
    };
    CMaterial* expected = normal;
    for (const auto& c : cases) {
        scriptShow(&f, c.type);
        if (c.material >= 0)
            expected = f.m_apoMaterial[c.material];
        EXPECT_EQ(expected, mirrorSlotMaterial()) << c.type;
    }
    // Each swap released what it replaced: the normal material is back
    // with the references it had.
    EXPECT_EQ(normalReferences, references(normal));
    EXPECT_EQ(1, references(f.m_apoMaterial[CFloor::eMaterial_HotStreakBoth]));
    // The reflection's slot is never touched.
    EXPECT_EQ(f.m_apoMaterial[CFloor::eMaterial_Reflection],
              f.modelInstance.getModelPtr()->materialPal[f.m_nReflectionMaterialSlot]);

    // A slot outside the palette: nothing happens.
    f.m_nMirrorMaterialSlot = 3;
    scriptShow(&f, eHotStreakType_OnlyP1);
    f.m_nMirrorMaterialSlot = -1;
    scriptShow(&f, eHotStreakType_OnlyP1);
    f.m_nMirrorMaterialSlot = 2;
    EXPECT_EQ(normal, mirrorSlotMaterial());

    scriptShow(nullptr, eHotStreakType_OnlyP1);
    EXPECT_STREQ("CFloor::vShowHotStreak - called on NULL object",
                 (const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage);
    EXPECT_EQ(-10, VeskoVirtualMachine::nativeFunctionExceptionCode);
}

TEST_F(StageFloor, ASongThatEndsInAHotStreakLeavesTheReplayAFloorLikeTheFirst)
{
    // The song ends while both players are on a hot streak; the same level
    // plays again and finds the floor's model still cached.
    CMaterial* normal = nullptr;
    int normalReferences = 0;
    for (int song = 0; song < 2; ++song) {
        SCOPED_TRACE(song);
        CFloor& f = makeFloor();
        setUp(f);
        EXPECT_EQ(2, f.m_nMirrorMaterialSlot);
        if (song == 0) {
            normal = mirrorSlotMaterial();
            normalReferences = references(normal);
        }
        EXPECT_EQ(normal, mirrorSlotMaterial());
        EXPECT_EQ(normalReferences, references(normal));
        for (int type : {eHotStreakType_OnlyP2, eHotStreakType_None, eHotStreakType_OnlyP1, eHotStreakType_Both}) {
            scriptShow(&f, type);
            EXPECT_EQ(f.m_apoMaterial[kHotStreakMaterialOf[type]], mirrorSlotMaterial()) << type;
        }
        CMaterial* both = f.m_apoMaterial[CFloor::eMaterial_HotStreakBoth];
        CMaterialCache::addReference(both);
        delete floor;
        floor = nullptr;
        // The level's end puts the model's own material back and gives the
        // swapped one up.
        const CModel* model = CModelCache::findByName("floor");
        ASSERT_NE(nullptr, model);
        EXPECT_EQ(normal, model->materialPal[2]);
        EXPECT_EQ(1, references(both));
        CMaterialCache::removeReference(both);
    }
    EXPECT_EQ(normalReferences - 2, references(normal));
}

TEST_F(StageFloor, TwoFloorsOfOneModelLeaveItsOwnMaterialWhicheverGoesFirst)
{
    for (bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst);
        CFloor* a = &makeFloor();
        floor = nullptr;
        setUp(*a);
        CMaterial* normal = mirrorSlotMaterial(a);
        const int normalReferences = references(normal);
        CFloor* b = &makeFloor();
        floor = nullptr;
        setUp(*b);
        scriptShow(a, eHotStreakType_OnlyP1);
        scriptShow(b, eHotStreakType_OnlyP2);
        EXPECT_EQ(b->m_apoMaterial[CFloor::eMaterial_HotStreakP2], mirrorSlotMaterial(a));
        CMaterial* p2 = b->m_apoMaterial[CFloor::eMaterial_HotStreakP2];
        CMaterialCache::addReference(p2);
        delete (firstGoesFirst ? a : b);
        delete (firstGoesFirst ? b : a);
        const CModel* model = CModelCache::findByName("floor");
        ASSERT_NE(nullptr, model);
        EXPECT_EQ(normal, model->materialPal[2]);
        EXPECT_EQ(normalReferences - 2, references(normal));
        EXPECT_EQ(1, references(p2));
        CMaterialCache::removeReference(p2);
    }
}

TEST_F(StageFloor, RegistersAfterTheMirrorWithItsProperties)
{
    EXPECT_EQ(&CMirror::registryEntry, CFloor::registryEntry.parent);
    EXPECT_EQ(1, *CFloor::registryEntry.fileVersion);
    const struct {
        const char* key;
        int type;
        int size;
    } properties[] = {
        {"szMaterial_Mirror", CEntityProperty::eDataType_String, int(sizeof(DynamicString))},
        {"szMaterial_Reflection", CEntityProperty::eDataType_String, int(sizeof(DynamicString))},
        {"szMaterial_HS_1", CEntityProperty::eDataType_String, int(sizeof(DynamicString))},
        {"szMaterial_HS_2", CEntityProperty::eDataType_String, int(sizeof(DynamicString))},
        {"szMaterial_HS_B", CEntityProperty::eDataType_String, int(sizeof(DynamicString))},
        {"hHSObject", CEntityProperty::eDataType_HActor, 8},
        {"szAttachBone", CEntityProperty::eDataType_CString, 64},
        // The mirror's own.
        {"modelInstance", CEntityProperty::eDataType_CModelInstance, int(sizeof(CModelInstance))},
    };
    for (const auto& p : properties) {
        const CEntityProperty* property = CFloor::registryEntry.findPropertyByKey(p.key);
        ASSERT_NE(nullptr, property) << p.key;
        EXPECT_EQ(p.type, int(property->dataType)) << p.key;
        EXPECT_EQ(p.size, int(property->size)) << p.key;
    }
}

// ---- Riding on a prop -------------------------------------------------------------------

class FloorOnProp : public StageFloor {
protected:
    void SetUp() override
    {
        StageFloor::SetUp();
        rig = new dancerrig::CDancerRig;
        prop = new CAnimatedActor;
        prop->m_oModelInstance.setModelPtr(&rig->model);
        prop->m_oModelInstance.vSetActor(prop);
        const CVector at(5, 0, 2);
        prop->setPos(&at, nullptr);
    }
    void TearDown() override
    {
        if (prop) {
            prop->m_oModelInstance.setModelPtr(nullptr);
            delete prop;
        }
        delete rig;
        StageFloor::TearDown();
    }

    CFloor& ridingFloor(const char* bone, CActor* on)
    {
        CFloor& f = makeFloor();
        std::snprintf(f.szAttachBone, sizeof f.szAttachBone, "%s", bone);
        f.hHSObject = CEntityHandle<CActor>(on);
        setUp(f);
        return f;
    }

    dancerrig::CDancerRig* rig = nullptr;
    CAnimatedActor* prop = nullptr;
};

TEST_F(FloorOnProp, TheFloorStandsOnThePropsBoneAndFollowsIt)
{
    // Posed part way into an animation that moves the spine.
    CGameDefModelInstance& model = prop->m_oModelInstance;
    ASSERT_TRUE(model.bAnimation_PlayByName("dancer_step", 0, true, 0.0f, 20.0f, true, 1.0f, -2));
    model.process(0.0f);
    CFloor& f = ridingFloor("d_spine", prop);
    EXPECT_NE(0u, f.actorFlags & kActorFlagWantsProcessing);
    const CVector bone = model.vecBone_GetPos("d_spine");
    // The bone is off the prop's origin, so following it is not the prop's
    // own position.
    ASSERT_NE(bone, prop->pos);
    f.process(1.0f / 30);
    EXPECT_EQ(bone, f.pos);
    const CVector moved = prop->pos + CVector(1, 0, -3);
    prop->setPos(&moved, nullptr);
    f.process(1.0f / 30);
    EXPECT_EQ(model.vecBone_GetPos("d_spine"), f.pos);
    EXPECT_NEAR(bone.x + 1, f.pos.x, 1e-4f);
    EXPECT_NEAR(bone.y, f.pos.y, 1e-4f);
    EXPECT_NEAR(bone.z - 3, f.pos.z, 1e-4f);

    // Once the prop is gone the floor stays where it was.
    const CVector last = f.pos;
    prop->m_oModelInstance.setModelPtr(nullptr);
    delete prop;
    prop = nullptr;
    f.process(1.0f / 30);
    EXPECT_EQ(last, f.pos);
}

TEST_F(FloorOnProp, WithoutAPropOrABoneTheFloorStaysWherePlaced)
{
    const CVector placed(-1, 0.5f, 7);
    CActor plain;
    const struct {
        const char* bone;
        CActor* on;
        bool processed;
    } cases[] = {
        {"", nullptr, false},
        {"prop", nullptr, false},
        // A bone name but no prop, or a prop but no bone name.
        {"", prop, false},
        // The prop's skeleton lacks the bone.
        {"no_such_bone", prop, true},
        // Not an animated actor: nothing to follow.
        {"prop", &plain, true},
    };
    for (const auto& c : cases) {
        CFloor& f = ridingFloor(c.bone, c.on);
        f.setPos(&placed, nullptr);
        EXPECT_EQ(c.processed, (f.actorFlags & kActorFlagWantsProcessing) != 0) << c.bone;
        f.process(1.0f / 30);
        EXPECT_EQ(placed, f.pos) << c.bone;
        delete floor;
        floor = nullptr;
    }
}

}  // namespace stagefloortest
