// Mirrors and mirror gizmos: finding the mirror and reflection parts, which
// parts a mirror draws in which scene and with which reflection map, gizmo
// references and registration, the gizmo's size property and the manager's
// reflection texture.
#include "engine/core/strlist.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/writer.h"
#include "engine/render/actor_render_services.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/mirror.h"
#include "engine/render/mirror_gizmo.h"
#include "engine/render/renderapi.h"
#include "tests/engine/render/model_fixture.h"
#include "tests/engine/render/render_fixture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// A model whose part i is a triangle at depth i + 1.
SSmbBuild mirrorPartsModel(std::initializer_list<const char*> names)
{
    // Each part is told apart by its depth: all three vertices of part i get z = i + 1, so a
    // logged draw with z 2 must come from the second name. All parts share material 0, the plain
    // one pushed here.
    SSmbBuild b;
    b.materials.push_back(smbPlainMaterial());
    int i = 0;
    for (const char* name : names) {
        SSmbMeshPart part = smbTrianglePart(name, 0);
        for (SPacketBuildVertex& v : part.packet.vertices)
            v.pos[2] = float(i + 1);
        b.meshParts.push_back(part);
        ++i;
    }
    return b;
}

// The slot on the reflection stage when its clamp mode is set, which the
// mirror does right after choosing the reflection map.
int gMirrorSlotAtClamp = -1;

// Owns one display list, one mirror and one optional gizmo, and swaps in a clamp function that
// spies on the reflection stage. Tests call setUpMirror once, then drawIn as often as they like,
// since it adds the mirror to the list afresh.
class MirrorTest : public RenderModelTest {
protected:
    void SetUp() override
    {
        RenderModelTest::SetUp();
        CMini3D::cache2DTextures();
        CMini3D::invalidateAllTextureStages();
        // The hooks and the clamp pointer are process-wide, so they are saved before being
        // replaced and put back in TearDown; otherwise later tests would run with this fixture's
        // versions.
        savedHooks = gActorRenderHooks;
        installActorRenderServices();
        savedClamp = pAPIDLLsetTextureClamp;
        // A lambda without captures is needed to convert to a plain function pointer, which is why
        // the slot is recorded in a global and not in a member.
        pAPIDLLsetTextureClamp = [](int, int stage) {
            if (stage == 33)
                gMirrorSlotAtClamp = currentSlot[33];
            return 1;
        };
        // -1 stands for no clamp call on stage 33 so far, which lets a test tell an untouched
        // stage from one with a texture chosen.
        gMirrorSlotAtClamp = -1;
        list.reset(new CDisplayList);
        // The box reaches 50 units either way, well beyond the part depths of 1 to 3, so the test
        // models lie inside the clip volume.
        list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-50, -50, -50), CVector(50, 50, 50)));
        list->masterClipVolume = list->visibleClipVolume;
        // In this model frame is part 0 at depth 1, mirror_glass part 1 at depth 2 and reflection
        // part 2 at depth 3. The depth lists expected from drawIn rest on this order.
        addModel("wall", mirrorPartsModel({"frame", "mirror_glass", "reflection"}));
        mountDisc();
    }
    void TearDown() override
    {
        // The mirror goes before the gizmo because a mirror's destructor may give its reference
        // back to the gizmo, which must still exist then. Tests that delete either one early set
        // the pointer to null, which makes the delete here harmless.
        delete mirror;
        delete gizmo;
        list.reset();
        pAPIDLLsetTextureClamp = savedClamp;
        gActorRenderHooks = savedHooks;
        RenderModelTest::TearDown();
    }

    // A mirror of the model, set up, with a gizmo when asked for.
    bool setUpMirror(const char* model, bool withGizmo, FastString& error)
    {
        // The old pointer is overwritten without a delete, so a test that calls this again must
        // delete the earlier mirror first.
        mirror = new CMirror;
        mirror->modelInstance.setModelName(model);
        if (withGizmo) {
            gizmo = new CMirrorGizmo;
            mirror->hMirrorGizmo = CEntityHandle<CActor>(gizmo);
        }
        CStrList warnings;
        return mirror->setup(error, warnings);
    }

    // Runs the mirror's node as a pass of a scene rendered for sceneGizmo;
    // the depths of what it drew.
    std::vector<float> drawIn(CMirrorGizmo* sceneGizmo)
    {
        // The node is added anew on each call, so changes to part status made between two calls
        // take effect in the second. The clip volume is set again so that it does not depend on
        // what the reset leaves behind.
        list->reset();
        list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-50, -50, -50), CVector(50, 50, 50)));
        CDisplayListNode* node = mirror->addToDisplayList(*list);
        // ASSERT_NE cannot be used in a function that returns a value, so a missing node is
        // reported here and then handled by returning an empty list.
        EXPECT_NE(nullptr, node);
        if (!node)
            return {};
        SDisplayListCallbackInfo info{};
        info.node = node;
        info.list = list.get();
        info.context.renderMode = kPassLit;
        // Null means the main view; a gizmo means the scene rendered for that gizmo's reflection.
        info.context.mirrorGizmo = sceneGizmo;
        // The log is cleared just before the callback, so the depths collected below come from
        // this pass alone.
        GXControlClearLog();
        gMirrorSlotAtClamp = -1;
        node->callback(&info);
        std::vector<float> depths;
        // One depth is taken per draw call. The first vertex is enough, since the vertices of a
        // test part share their z.
        for (u32 i = 0; i < GXControlGetDrawCount(); ++i)
            depths.push_back(GXControlGetDraw(i)->vertices[0].pos[2]);
        return depths;
    }

    std::unique_ptr<CDisplayList> list;
    // These are plain pointers owned by the fixture, so that a test can destroy one of them midway
    // and check what that does to the other.
    CMirror* mirror = nullptr;
    CMirrorGizmo* gizmo = nullptr;
    SActorRenderHooks savedHooks;
    int (*savedClamp)(int, int) = nullptr;
};

TEST_F(MirrorTest, SetUpFindsTheMirrorAndReflectionPartsByName)
{
    const struct {
        std::initializer_list<const char*> parts;
        bool ok;
        int mirrorPart, reflectionPart;
        const char* error;
    } cases[] = {
        {{"frame", "mirror_glass", "reflection"}, true, 1, 0 + 2, ""},
        // A name with both words is the mirror part.
        {{"mirror_reflection", "reflection"}, true, 0, 1, ""},
        // Later matches replace earlier ones; case does not matter.
        {{"Mirror_a", "REFLECTION_a", "mirror_b", "reflection_b"}, true, 2, 3, ""},
        {{"frame", "glass"}, false, -1, -1, "No part named intact_mirror found in case3\n"},
        {{"frame", "mirror"}, false, 1, -1, "No reflection part in case4"},
    };
    // All case models are added before the single mountDisc, and the second loop rebuilds the same
    // names, case0 to case4, by counting again from 0.
    int n = 0;
    for (const auto& c : cases)
        addModel("case" + std::to_string(n++), mirrorPartsModel(c.parts));
    mountDisc();
    n = 0;
    for (const auto& c : cases) {
        const std::string name = "case" + std::to_string(n++);
        FastString error;
        EXPECT_EQ(c.ok, setUpMirror(name.c_str(), false, error)) << c.error;
        EXPECT_STREQ(c.error, (const char*)error);
        // Part indices are compared for successful cases alone; a failing case is judged by its
        // result and its error text.
        if (c.ok) {
            EXPECT_EQ(c.mirrorPart, mirror->mirrorPart);
            EXPECT_EQ(c.reflectionPart, mirror->reflectionPart);
        }
        delete mirror;
        mirror = nullptr;
    }
}

TEST_F(MirrorTest, SetUpTakesTheModelsBoxAndMarksTheMirrorDrawn)
{
    FastString error;
    ASSERT_TRUE(setUpMirror("wall", true, error)) << (const char*)error;
    const CBoundingBox3D& box = mirror->modelInstance.getBoundingBox();
    EXPECT_EQ(box.min, mirror->getBoundingBox().min);
    EXPECT_EQ(box.max, mirror->getBoundingBox().max);
    // The mask 0xD looks at bits 0, 2 and 3: the first two must be set and bit 3 clear. Bit 1 is
    // left unchecked.
    EXPECT_EQ(0x5u, mirror->actorFlags & 0xDu);
}

TEST_F(MirrorTest, TheMainViewDrawsTheMirrorPartOnTheBlackMapAndHidesTheReflection)
{
    FastString error;
    ASSERT_TRUE(setUpMirror("wall", true, error)) << (const char*)error;
    EXPECT_EQ((std::vector<float>{1, 2}), drawIn(nullptr));
    // The slot must be the one caught at the clamp call, because the stage is already released
    // when drawIn returns.
    EXPECT_EQ(blackTexture.slot, gMirrorSlotAtClamp);
    // The reflection stage is free again afterwards.
    EXPECT_EQ(0, currentSlot[33]);
}

TEST_F(MirrorTest, EachSceneDrawsItsOwnPartsFromTheStatusAtAdding)
{
    FastString error;
    ASSERT_TRUE(setUpMirror("wall", true, error)) << (const char*)error;
    CMirrorGizmo other;
    // Another mirror's reflection shows this one's reflection part.
    EXPECT_EQ((std::vector<float>{1, 3}), drawIn(&other));
    // Its own reflection leaves it out entirely.
    EXPECT_EQ((std::vector<float>{}), drawIn(gizmo));
    // The empty pass must not have touched the reflection stage either: drawIn set the value to -1
    // and no clamp call changed it.
    EXPECT_EQ(-1, gMirrorSlotAtClamp);
    mirror->modelInstance.setPartStatus(0, false);
    // With part 0 switched off before the mirror is added, the frame at depth 1 drops out and the
    // mirror part at depth 2 remains.
    EXPECT_EQ((std::vector<float>{2}), drawIn(nullptr));
}

TEST_F(MirrorTest, AMirrorWithoutAGizmoDrawsNothingInTheMainView)
{
    FastString error;
    ASSERT_TRUE(setUpMirror("wall", false, error)) << (const char*)error;
    // drawIn still expects a node here, so the mirror does enter the display list; it is the
    // callback that draws nothing, not even the frame.
    EXPECT_EQ((std::vector<float>{}), drawIn(nullptr));
    // A handle to an actor of another kind counts as no gizmo.
    CMirror notAGizmo;
    mirror->hMirrorGizmo = CEntityHandle<CActor>(&notAGizmo);
    EXPECT_EQ(nullptr, mirror->getGizmo());
}

TEST_F(MirrorTest, EnablingAMirrorReferencesItsGizmoWhichRegistersWithTheManager)
{
    FastString error;
    ASSERT_TRUE(setUpMirror("wall", true, error)) << (const char*)error;
    // The manager is shared by the whole process, so counts are compared with the value at the
    // start and not with fixed numbers.
    const int before = gMirrorGizmoManager->getGizmoCount();
    mirror->onEnabled(true);
    // The repeated call must not add a second reference, or the single disable further down would
    // leave the gizmo registered.
    mirror->onEnabled(true);
    EXPECT_EQ(1, gizmo->getReferenceCount());
    EXPECT_TRUE(gMirrorGizmoManager->isRegistered(gizmo));
    EXPECT_EQ(before + 1, gMirrorGizmoManager->getGizmoCount());
    // A gizmo disabled leaves the manager; enabled again with its
    // reference it comes back.
    gizmo->onEnabled(false);
    EXPECT_FALSE(gMirrorGizmoManager->isRegistered(gizmo));
    // No mirror is enabled again here, so coming back shows that the reference outlasted the
    // gizmo's own disabling.
    gizmo->onEnabled(true);
    EXPECT_TRUE(gMirrorGizmoManager->isRegistered(gizmo));
    mirror->onEnabled(false);
    EXPECT_EQ(0, gizmo->getReferenceCount());
    EXPECT_FALSE(gMirrorGizmoManager->isRegistered(gizmo));
    // Enabled without references: not registered.
    gizmo->onEnabled(true);
    EXPECT_FALSE(gMirrorGizmoManager->isRegistered(gizmo));
    // A destroyed mirror gives its reference back; a destroyed gizmo leaves.
    mirror->onEnabled(true);
    delete mirror;
    mirror = nullptr;
    EXPECT_EQ(0, gizmo->getReferenceCount());
    // The gizmo refers to itself simply to hold a reference without a mirror, so that it is
    // registered when it is deleted.
    gizmo->addActorReference(gizmo);
    delete gizmo;
    gizmo = nullptr;
    EXPECT_EQ(before, gMirrorGizmoManager->getGizmoCount());
}

TEST_F(MirrorTest, AGizmoKeepsAtMost256ReferencesInOrder)
{
    // The gizmo is declared before the mirrors and so is destroyed after them.
    CMirrorGizmo g;
    std::vector<std::unique_ptr<CMirror>> mirrors;
    for (int i = 0; i < 257; ++i) {
        mirrors.emplace_back(new CMirror);
        g.addActorReference(mirrors.back().get());
    }
    // The 257th mirror found no room and was dropped, so removing it below must leave the count at
    // 256.
    EXPECT_EQ(256, g.getReferenceCount());
    g.removeActorReference(mirrors[256].get());  // never added
    EXPECT_EQ(256, g.getReferenceCount());
    // Removing mirrors 0 to 254 leaves one reference, number 255, which must be enough to keep the
    // gizmo registered.
    for (int i = 0; i < 255; ++i)
        g.removeActorReference(mirrors[i].get());
    EXPECT_TRUE(gMirrorGizmoManager->isRegistered(&g));
    g.removeActorReference(mirrors[255].get());
    EXPECT_FALSE(gMirrorGizmoManager->isRegistered(&g));
}

TEST_F(MirrorTest, TheManagerKeeps128GizmosAndResetEmptiesIt)
{
    const int before = gMirrorGizmoManager->getGizmoCount();
    std::vector<std::unique_ptr<CMirrorGizmo>> gizmos;
    // The loop makes one gizmo more than there are free places, so the last one is refused
    // whatever the count was beforehand.
    for (int i = before; i < CMirrorGizmoManager::kMaxGizmos + 1; ++i) {
        gizmos.emplace_back(new CMirrorGizmo);
        gizmos.back()->renderTexture = 5;
        gMirrorGizmoManager->registerGizmo(gizmos.back().get());
    }
    EXPECT_EQ(CMirrorGizmoManager::kMaxGizmos, gMirrorGizmoManager->getGizmoCount());
    EXPECT_FALSE(gMirrorGizmoManager->isRegistered(gizmos.back().get()));
    gMirrorGizmoManager->reset();
    EXPECT_EQ(0, gMirrorGizmoManager->getGizmoCount());
    // The reset clears the texture of the gizmos it held. The refused one keeps its 5, since the
    // manager did not know it.
    EXPECT_EQ(-1, gizmos.front()->renderTexture);
    EXPECT_EQ(5, gizmos.back()->renderTexture);
}

TEST_F(MirrorTest, AGizmosBoxComesFromItsSizeWhichTravelsUnderItsOwnKey)
{
    CMirrorGizmo g;
    // 7 is the length of the text without its terminator. The key is given in capitals, although
    // it is written back as size.
    CInStreamMemory in("3, 4, 1", 7);
    FastString error;
    ASSERT_TRUE(g.readPropertyText("SIZE", in, error)) << (const char*)error;
    CStrList warnings;
    ASSERT_TRUE(g.setup(error, warnings)) << (const char*)error;
    // The box is centred in x and y but starts at 0 in z: size 3, 4, 1 gives x from -1.5 to 1.5, y
    // from -2 to 2 and z from 0 to 1.
    EXPECT_EQ(CVector(-1.5f, -2, 0), g.getBoundingBox().min);
    EXPECT_EQ(CVector(1.5f, 2, 1), g.getBoundingBox().max);
    EXPECT_FALSE(g.restOnActorValid);
    EXPECT_EQ(0u, g.actorFlags & 0xCu);
    COutStreamMemory text;
    {
        // The inner scope ends the writer's life before the text is read from the stream.
        CWriter writer(text);
        ASSERT_TRUE(writer.beginBlock("G", error) && g.writeText(writer, error) && writer.endBlock(error))
            << (const char*)error;
    }
    const std::string written(reinterpret_cast<const char*>(text.getBuffer()), size_t(text.getLength()));
    EXPECT_NE(std::string::npos, written.find("size")) << written;
    EXPECT_NE(std::string::npos, written.find("3")) << written;
}

TEST_F(MirrorTest, TheReflectionMapIsTheGizmosTextureOrBlack)
{
    CMirrorGizmo g;
    g.selectReflectionMap();
    EXPECT_EQ(blackTexture.slot, currentSlot[33]);
    g.fogStart = 3.0f;
    g.farClip = 9.0f;
    g.applyFog();
    EXPECT_EQ(1, CMini3D::fogFlag);
    EXPECT_EQ(3.0f, CMini3D::fogMin);
    EXPECT_EQ(9.0f, CMini3D::fogMax);
    // The mask keeps the low 24 bits, so the fog colour must be black while its top byte may be
    // anything.
    EXPECT_EQ(0u, CMini3D::getFogColor() & 0xFFFFFFu);
}

TEST_F(MirrorTest, TheManagerReservesOneReflectionTextureWhileThereIsRoom)
{
    // Each case changes the global count and possibly a size entry, so the whole structure is
    // saved here and restored at the end.
    const SSpecialTextures saved = gSpecialTextures;
    const struct {
        int count;
        int reserved;
    } cases[] = {{10, 10}, {62, 62}, {63, -1}, {64, -1}};
    for (const auto& c : cases) {
        gSpecialTextures.renderTextureCount = c.count;
        CMirrorGizmoManager manager;
        manager.setupSpecialTextures();
        EXPECT_EQ(c.reserved, manager.renderTexture) << c.count;
        if (c.reserved < 0)
            continue;
        // The reserved index is the old count: with 62 in use the manager takes index 62 and the
        // count becomes 63, the point from which further requests get -1.
        EXPECT_EQ(c.count + 1, gSpecialTextures.renderTextureCount);
        EXPECT_EQ(256, gSpecialTextures.renderTextureSize[c.reserved][0]);
        EXPECT_EQ(256, gSpecialTextures.renderTextureSize[c.reserved][1]);
    }
    gSpecialTextures = saved;
}

}  // namespace
