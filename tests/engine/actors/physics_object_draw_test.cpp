// Drawing physics objects: opaque and translucent parts in their own nodes,
// parts that are not drawn left out, and debris that turns translucent in
// its last second. The object is not set up (drawing needs no body): its
// definition comes from a physics file whose model is on the test disc.
#include "engine/actors/physics_object.h"
#include "engine/game/gamebase.h"
#include "engine/game/asset_build_deps.h"
#include "engine/physics/physobj_def.h"
#include "engine/render/display_list.h"
#include "engine/render/model.h"
#include "tests/engine/render/model_fixture.h"
#include "tests/support/physobj_chain_builder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Loads a two-part lamp from a physics file built in memory, fills in a CPhysicsObject by hand and
// inspects the display-list nodes it adds. SetUp mounts the model, installs the file hooks, reads
// the definition and gives the object only the fields that drawing needs. Each draw call then
// resets the list and returns the object's first node, whose flags, linked node and callback the
// tests compare. The object points at a definition held by the physics manager, so it is released
// before the manager is reset.
class CPhysDrawGame : public CGameBase {
public:
    bool init() override { return true; }
    void run() override {}
    void kill() override {}
};

class PhysicsObjectDrawTest : public RenderModelTest {
protected:
    void SetUp() override
    {
        RenderModelTest::SetUp();
        savedGame = gGameBase;
        game.reset(new CPhysDrawGame);
        // A lamp: part 0 opaque, part 1 blended.
        SSmbBuild lamp;
        lamp.materials = {smbPlainMaterial(0), smbPlainMaterial(8)};
        lamp.meshParts = {smbTrianglePart("base", 0), smbTrianglePart("shade", 1)};
        addModel("lamp", lamp);
        mountDisc();
        // The hooks start from defaults and are in place before the file is read, so that the
        // lamp's model comes from the model cache.
        gPhysicsFileHooks = SPhysicsFileHooks{};
        gPhysicsFileHooks.skipDependencyList = skipAssetBuildDependencyList;
        gPhysicsFileHooks.loadModel = CModelCache::load;
        gPhysicsFileHooks.releaseModel = CModelCache::removeReference;

        CPhys2bBuilder b;
        b.models = {"lamp"};
        SPhys2bDefinition d;
        d.name = "Lamp";
        addBoxComponent(d, 1, 100.0f, 0.0f);
        addBoxComponent(d, 1, 100.0f, 0.0f);
        d.renderParts = {{0, 0, 0}, {1, 0, 1}};
        // The two render parts belong to one definition, which is why a single object can need
        // both an opaque and a translucent node.
        b.definitions = {d};
        b.properties = {quietProperties()};
        const std::vector<uint8_t> file = b.build();
        CInStreamMemory s(file.data(), int(file.size()));
        packageHandler_phy2(0, "Lamp", s);
        lampDef = getPhysicsObjectDefinition("Lamp", error, warnings);
        ASSERT_NE(lampDef, nullptr) << static_cast<const char*>(error);

        object.reset(new CPhysicsObject);
        object->definition = lampDef;
        // One entry for each part. This stands in for set-up, which is not run, and leaves both
        // parts drawn at first.
        object->logicalPartStatus.n(2);
        object->logicalPartStatus[0] = object->logicalPartStatus[1] = kPartStatusDrawn | kPartStatusCollidable;
        object->setBoundingBox(lampDef->bounds);
        list.reset(new CDisplayList);
    }
    void TearDown() override
    {
        object.reset();
        list.reset();
        // Comes before the hooks are cleared, so the release hook is still installed while the
        // definitions and their models are dropped.
        resetPhysicsManager();
        gPhysicsFileHooks = SPhysicsFileHooks{};
        game.reset();
        gGameBase = savedGame;
        RenderModelTest::TearDown();
    }
    // Starts the list afresh, so a node from an earlier call must not be read after the next one.
    CDisplayListNode* draw()
    {
        list->reset();
        list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-50, -50, -50), CVector(50, 50, 50)));
        list->masterClipVolume = list->visibleClipVolume;
        CDisplayListNode* node = object->addToDisplayList(*list);
        // Every transform pushed while drawing has to be popped again, even when nothing was
        // added.
        EXPECT_EQ(list->transformDepth, 0);
        return node;
    }
    // Works only on a node whose user data is the model data itself; a fading node holds chain
    // data instead and has to be unwrapped first.
    static int meshCount(const CDisplayListNode* node)
    {
        return static_cast<const SModelDisplayListData*>(node->userData)->count;
    }

    std::unique_ptr<CPhysDrawGame> game;
    CGameBase* savedGame = nullptr;
    CPhysicsObjectDefinition* lampDef = nullptr;
    std::unique_ptr<CPhysicsObject> object;
    std::unique_ptr<CDisplayList> list;
    FastString error;
    CStrList warnings;
};

TEST_F(PhysicsObjectDrawTest, OpaqueAndTranslucentPartsGetANodeEach)
{
    object->castShadows = true;
    CDisplayListNode* node = draw();
    ASSERT_NE(node, nullptr);
    // The mask leaves out other node flags. Only the opaque node casts a shadow, although the
    // object as a whole is set to.
    EXPECT_EQ(node->flags & (kNodeOpaque | kNodeTransparent | kNodeShadowCaster), kNodeOpaque | kNodeShadowCaster);
    EXPECT_EQ(meshCount(node), 1);
    ASSERT_NE(node->linkedNode, nullptr);
    EXPECT_EQ(node->linkedNode->flags & (kNodeOpaque | kNodeTransparent | kNodeShadowCaster), kNodeTransparent);
    EXPECT_EQ(node->callback, &SModelDisplayListData::displayListCallback);
    EXPECT_EQ(object->lastVisibleFrame, CActorBase::currentFrame());

    // A part without the drawn bit is left out.
    object->logicalPartStatus[1] = kPartStatusCollidable;
    node = draw();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->linkedNode, nullptr);
    EXPECT_EQ(meshCount(node), 1);

    // The developer switch hides every physics object.
    game->setCheat(kCheatHidePhysicsObjects, 1);
    EXPECT_EQ(draw(), nullptr);
}

TEST_F(PhysicsObjectDrawTest, DebrisIsOpaqueUntilItsLastSecondThenFades)
{
    // Exactly 1.0 second left still counts as opaque; the fade begins below that.
    for (float timer : {8.0f, 1.0f}) {
        object->dieTimer = timer;
        CDisplayListNode* node = draw();
        ASSERT_NE(node, nullptr) << timer;
        EXPECT_TRUE(node->flags & kNodeOpaque) << timer;
        EXPECT_EQ(node->callback, &SModelDisplayListData::displayListCallback) << timer;
    }
    object->dieTimer = 0.4f;
    CDisplayListNode* node = draw();
    ASSERT_NE(node, nullptr);
    // Below one second the opaque part moves to the translucent pass too, so both parts share one
    // node and no second node is linked.
    EXPECT_EQ(node->flags & (kNodeOpaque | kNodeTransparent), kNodeTransparent);
    EXPECT_EQ(node->linkedNode, nullptr);
    EXPECT_EQ(node->callback, &CPhysicsObjectBase::physicsObjectBaseChainCallback);
    // The fading node wraps the usual drawing: its chain data keeps the model callback and that
    // callback's own data, here with both meshes.
    const SDisplayListChainData* chain = static_cast<const SDisplayListChainData*>(node->userData);
    EXPECT_EQ(chain->callback, &SModelDisplayListData::displayListCallback);
    EXPECT_EQ(static_cast<const SModelDisplayListData*>(chain->userData)->count, 2);
}

} // namespace
