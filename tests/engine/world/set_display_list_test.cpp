// The level set's nodes in a view's display list and its node callbacks:
// the colour pass's packet batches, the transparent parts' sort depths, the
// actors told when they leave and enter the potentially visible rooms, the
// clear without a sky box, renderSetWithinBox's sorted collections, and
// every callback putting back the render states it changes (read from the
// GX stream around it).
#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/gamebase.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/display_list_prim.h"
#include "engine/game/editortools_render.h"
#include "engine/render/display_list_world.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/light_context_world.h"
#include "engine/render/material.h"
#include "engine/render/renderapi.h"
#include "engine/render/view_world.h"
#include "engine/math/xform.h"
#include "engine/world/portal_set.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/portal_set_draw.h"
#include "engine/world/portal_visibility.h"
#include "engine/world/bvt_render.h"
#include "tests/support/world_room_builder.h"
#include "engine/world/set_display_list.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/rendpkt_builder.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace setdisplaylisttest {

// A game object that only holds the actor list.
class CListOnlyGame : public CGameBase
{
public:
    bool init() override { return true; }
    void run() override {}
    void kill() override {}
};

// Counts what it is told; optionally leaves a transform pushed.
class CCountingActor : public CActor
{
public:
    void prepareRender(bool visible) override { (visible ? shown : hidden)++; }
    CDisplayListNode* addToDisplayList(CDisplayList& list) override
    {
        ++added;
        if (leaveTransformPushed)
            list.translate(CVector(1, 0, 0));
        return nullptr;
    }
    int shown = 0, hidden = 0, added = 0;
    bool leaveTransformPushed = false;
};

std::vector<int> gClears;
int recordClear(int flags, unsigned int)
{
    gClears.push_back(flags);
    return 1;
}

class SetDisplayListTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        savedView = gViewWorldHooks;
        savedList = gDisplayListWorldHooks;
        savedLighting = gLightContextWorldHooks;
        installWorldVisibilityServices();
        installWorldDrawServices();
        opaque.blendMode = CMaterialGen2::kBlendModeOpaque;
        tested.blendMode = CMaterialGen2::kBlendModeAlphaTested;
        glass.blendFunction = 1;
        // Untextured: nothing to cache.
        opaque.cachedFlag = tested.cachedFlag = glass.cachedFlag = 1;
        CPortalSet& set = *gPortalSet;
        set.materials[0] = &opaque;
        set.materials[1] = &glass;
        set.materials[2] = &tested;
        set.materialCount = 3;
        set.rooms = rooms;
        set.roomCount = 2;
        // Two rooms side by side along x: 0..20 and 20..40.
        for (int r = 0; r < 2; ++r) {
            rooms[r].bounds = CBoundingBox3D(CVector(20.0f * r, 0, 0), CVector(20.0f * r + 20, 12, 20));
            rooms[r].pvsCount = 0;
        }
        set.bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(40, 12, 20));
        loadRoomBsp(rooms, 2);
        gSetDisplayListStats.reset();
        list.reset(new CDisplayList);
        view.setWindow(0, 0, 640, 480);
        view.renderOptions.portalCulling = 0;
        scene.kind = kSceneMain;
        scene.visibility = &visibility;
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::setZoom(1.0f);
        CMini3D::setNearFarClippingPlane(0.25f, 2048.0f);
    }
    void TearDown() override
    {
        scene.visibility = nullptr;
        list.reset();
        CPortalSet::resetBsp();
        CPortalSet& set = *gPortalSet;
        for (CMaterial*& m : set.materials)
            m = nullptr;
        set.materialCount = 0;
        set.rooms = nullptr;
        set.roomCount = 0;
        set.lightContextsUsed = 0;
        set.fogEnabled = 0;
        set.doorwayCount = 0;
        set.doorways = nullptr;
        set.dynamicProbe = nullptr;
        set.backdropParts[0] = nullptr;
        set.backdropPartCount = 0;
        for (CRoom& room : rooms)
            room.freeMemory();
        gViewWorldHooks = savedView;
        gDisplayListWorldHooks = savedList;
        gLightContextWorldHooks = savedLighting;
        gSetDisplayListStats.reset();
        CMini3D::resetTextureCache();
        RenderTest::TearDown();
    }

    // Room r gets count parts of the material and lighting type, each a
    // unit box along the room's floor.
    void giveParts(int r, int count, int material, int renderType)
    {
        ASSERT_TRUE(rooms[r].allocGeometryMemory(count, 0));
        for (int k = 0; k < count; ++k) {
            CRenderPart& part = rooms[r].renderParts[k];
            const float x = 20.0f * r + float(k % 19) + 0.5f;
            part.bounds = CBoundingBox3D(CVector(x, 0, 10), CVector(x + 0.5f, 0.5f, 10.5f));
            part.boundsMin = part.bounds.min;
            part.boundsMax = part.bounds.max;
            part.materialIndex = (int16_t)material;
            part.renderType = renderType;
        }
    }
    // Gives the part a drawable box packet of its bounds.
    static void givePacket(CRenderPart& part)
    {
        const float min[3] = {part.bounds.min.x, part.bounds.min.y, part.bounds.min.z};
        const float max[3] = {part.bounds.max.x, part.bounds.max.y, part.bounds.max.z};
        const HostBytes block = buildMeshBlock(buildBoxPacket(min, max));
        CInStreamMemory stream(block.data(), (int)block.size());
        part.loadHeader(stream);
        part.loadData(stream);
    }
    // The camera at the point looking along the heading; its view's list.
    void look(const CVector& at, float heading)
    {
        view.position = view.visibilityPosition = at;
        view.orientation = CEulerAngles(0, heading, 0);
        view.createDisplayList(*list);
    }
    // A callback info of the render mode for the scene that sees rooms.
    SDisplayListCallbackInfo infoFor(int mode, std::initializer_list<int> seen)
    {
        visibility.visibleRoomCount = 0;
        for (int r : seen)
            visibility.visibleRooms[visibility.visibleRoomCount++] = r;
        SDisplayListCallbackInfo info{};
        info.context.reset();
        info.context.renderMode = mode;
        info.list = list.get();
        info.scene = &scene;
        return info;
    }
    std::vector<CDisplayListNode*> nodesWith(DisplayListCallback callback) const
    {
        std::vector<CDisplayListNode*> out;
        for (int i = 0; i < list->nodeCount; ++i)
            if (list->nodes[i].callback == callback)
                out.push_back(&list->nodes[i]);
        return out;
    }

    CMaterial opaque, glass, tested;
    CRoom rooms[2];
    CBaseView view;
    CPortalVisibility visibility;
    CDisplayListScene scene;
    std::unique_ptr<CDisplayList> list;
    SViewWorldHooks savedView;
    SDisplayListWorldHooks savedList;
    SLightContextWorldHooks savedLighting;
};

TEST_F(SetDisplayListTest, The2049thPacketOfAListDrawsTheFirst2048First)
{
    giveParts(0, 2049, 0, 2);  // vertex-lit
    SDisplayListCallbackInfo info = infoFor(3, {0});
    CPortalSet::opaqueDisplayListCallback(&info);
    const SSetDisplayListStats& s = gSetDisplayListStats;
    EXPECT_EQ(2049, s.partsBucketed);
    ASSERT_EQ(2, s.batchesDrawn);
    EXPECT_EQ(2048, s.batchSizes[0]);
    EXPECT_EQ(1, s.batchSizes[1]);
    // The colour pass marks what it drew for renderSetWithinBox.
    EXPECT_EQ(3, rooms[0].inUseFrames);
    EXPECT_EQ(0, rooms[1].inUseFrames);
}

TEST_F(SetDisplayListTest, TheColourPassBucketsPartsByLightingTypeAndLightMappedPartsBatchByRoom)
{
    struct SCase {
        const char* name;
        int renderType;
        int material;
        int bucketed;
        int batches;  // of the two rooms' three parts each
    } cases[] = {
        {"light-mapped: a batch per room", 1, 0, 6, 2},
        {"vertex-lit: one batch", 2, 0, 6, 1},
        {"type 3 is vertex-lit too", 3, 0, 6, 1},
        {"type 7 lights each part alone", 7, 0, 6, 0},
        {"type 0 is not drawn lit", 0, 0, 0, 0},
        {"sky-box parts are the clear's", 5, 0, 0, 0},
        {"alpha-tested parts draw here", 2, 2, 6, 1},
        {"transparent parts have their own nodes", 1, 1, 0, 0},
    };
    for (const SCase& c : cases) {
        giveParts(0, 3, c.material, c.renderType);
        giveParts(1, 3, c.material, c.renderType);
        gSetDisplayListStats.reset();
        SDisplayListCallbackInfo info = infoFor(3, {0, 1});
        CPortalSet::opaqueDisplayListCallback(&info);
        EXPECT_EQ(c.bucketed, gSetDisplayListStats.partsBucketed) << c.name;
        EXPECT_EQ(c.batches, gSetDisplayListStats.batchesDrawn) << c.name;
    }
    // Switched-off parts and rooms still streaming are left out.
    giveParts(0, 3, 0, 2);
    giveParts(1, 3, 0, 2);
    rooms[0].renderParts[1].flags |= kPartFlag_Off;
    rooms[1].streamSize = 64;
    gSetDisplayListStats.reset();
    SDisplayListCallbackInfo info = infoFor(3, {0, 1});
    CPortalSet::opaqueDisplayListCallback(&info);
    EXPECT_EQ(2, gSetDisplayListStats.partsBucketed);
    rooms[1].streamSize = 0;
}

TEST_F(SetDisplayListTest, ATransparentPartWithASortTypeSortsAtDepthZeroWithoutOneAtMinusHalfItsDiagonal)
{
    giveParts(0, 3, 1, 1);
    CRenderPart* parts = rooms[0].renderParts;
    // A 2 x 2 x 1 pane without a sort type, one with type 1 and bias 5, and
    // an opaque part that gets no node of its own.
    parts[0].bounds = CBoundingBox3D(CVector(4, 2, 10), CVector(6, 4, 11));
    parts[0].boundsMin = parts[0].bounds.min;
    parts[0].boundsMax = parts[0].bounds.max;
    parts[1].sortType = 1;
    parts[1].sortBias = 5;
    parts[2].materialIndex = 0;
    look(CVector(10, 5, 1), 0);
    const std::vector<CDisplayListNode*> nodes = nodesWith(CPortalSet::transparentDisplayListCallback);
    ASSERT_EQ(2u, nodes.size());
    EXPECT_FLOAT_EQ(-1.5f, nodes[0]->sortBias);  // half of sqrt(4 + 4 + 1)
    EXPECT_EQ(0, nodes[0]->sortType);
    EXPECT_EQ(0.0f, nodes[1]->sortBias);
    EXPECT_EQ(1, nodes[1]->sortType);
    EXPECT_EQ(5.0f, nodes[1]->actorSortBias);
    EXPECT_EQ(0x22u, nodes[0]->flags & 0x22u);
    const SSetPartNodeData* data = static_cast<const SSetPartNodeData*>(nodes[1]->userData);
    EXPECT_EQ(&parts[1], data->part);
    EXPECT_EQ(0, data->room);
    // One opaque node for the whole set, drawn first.
    const std::vector<CDisplayListNode*> opaqueNodes = nodesWith(CPortalSet::opaqueDisplayListCallback);
    ASSERT_EQ(1u, opaqueNodes.size());
    EXPECT_EQ(-10000.0f, opaqueNodes[0]->sortBias);
    EXPECT_EQ(set_draw::setNode, opaqueNodes[0]);
    // The near panes' material is needed at full detail.
    EXPECT_EQ(2, set_draw::getMaterialMipDemand(1));
    EXPECT_EQ(0, set_draw::getMaterialMipDemand(0));

    // A switched-off pane has no node; a room no scene sees has none either.
    parts[1].flags |= kPartFlag_Off;
    look(CVector(10, 5, 1), 0);
    EXPECT_EQ(1u, nodesWith(CPortalSet::transparentDisplayListCallback).size());
    look(CVector(30, 5, 10), 1.5707964f);
    EXPECT_EQ(0u, nodesWith(CPortalSet::transparentDisplayListCallback).size());
}

// The renderer's set switches: the whole set, its opaque node, its
// transparent parts, its light-mapped and vertex-lit parts, and the
// dynamic lights drawn over it.
TEST_F(SetDisplayListTest, EachSetSwitchLeavesOutWhatItNames)
{
    // Room 0: two light-mapped parts, four vertex-lit ones and a pane.
    giveParts(0, 7, 0, 2);
    CRenderPart* parts = rooms[0].renderParts;
    parts[0].renderType = parts[1].renderType = 1;
    parts[6].materialIndex = 1;
    const struct {
        const char* name;
        bool* off;
        size_t opaque, transparent;
    } nodes[] = {
        {"all on", nullptr, 1, 1},
        {"gRenderSet", &gRenderSet, 0, 0},
        {"gRenderOpaqueSet", &gRenderOpaqueSet, 0, 1},
        {"gRenderTransparentSet", &gRenderTransparentSet, 1, 0},
    };
    for (const auto& c : nodes) {
        if (c.off)
            *c.off = false;
        look(CVector(10, 5, -30), 0);
        if (c.off)
            *c.off = true;
        EXPECT_EQ(c.opaque, nodesWith(CPortalSet::opaqueDisplayListCallback).size()) << c.name;
        EXPECT_EQ(c.transparent, nodesWith(CPortalSet::transparentDisplayListCallback).size()) << c.name;
    }

    // The colour pass draws the light-mapped batch, then the vertex-lit one.
    // A dynamic light over the room draws its parts once more.
    gDynamicLightQueue->count = 0;
    const CVector at(10, 0, 10);
    gDynamicLightQueue->addGlowNextFrame(&at, 30.0f, 0xFF8040u, 0, 0, 1);
    gDynamicLightQueue->lights[0].setFalloffTexturePtr(nullptr);
    gDynamicLightQueue->lights[0].setGoboTexturePtr(nullptr);
    const struct {
        const char* name;
        bool* off;
        std::vector<int> batches;
        int packets;
    } passes[] = {
        {"all on", nullptr, {2, 4, 6}, 12},
        {"gRenderLightMappedSetGeometry", &gRenderLightMappedSetGeometry, {4, 6}, 10},
        {"gRenderVertexLitSetGeometry", &gRenderVertexLitSetGeometry, {2, 6}, 8},
        {"gRenderDynamicLightsOnSetGeometry", &gRenderDynamicLightsOnSetGeometry, {2, 4}, 6},
    };
    for (const auto& c : passes) {
        gSetDisplayListStats.reset();
        if (c.off)
            *c.off = false;
        SDisplayListCallbackInfo info = infoFor(3, {0});
        CPortalSet::opaqueDisplayListCallback(&info);
        if (c.off)
            *c.off = true;
        const SSetDisplayListStats& stats = gSetDisplayListStats;
        EXPECT_EQ(c.batches, std::vector<int>(stats.batchSizes, stats.batchSizes + stats.batchesDrawn)) << c.name;
        EXPECT_EQ(c.packets, stats.packetsDrawn) << c.name;
    }
    gDynamicLightQueue->count = 0;
}

// The collision debug view adds the collision tree of each room the first
// scene sees, in either collision mode; without it, none.
TEST_F(SetDisplayListTest, TheCollisionViewAddsTheTreesOfTheRoomsTheFirstSceneSees)
{
    HostVector<world_test::SRoomGeometry> geometry(2);
    for (int r = 0; r < 2; ++r) {
        geometry[r].bounds = rooms[r].bounds;
        world_test::addFloor(geometry[r], CVector(20.0f * r, 0, 0), CVector(20.0f * r + 20, 0, 20), 0.5f, 2);
        geometry[r].parts.push_back(world_test::part(1));
    }
    world_test::CTestWorld world(geometry);
    // From the first room both rooms are seen; from the second, facing
    // away, only the second.
    const struct {
        int mode;
        CVector at;
        float heading;
        std::vector<int> rooms;
        size_t opaque;
    } cases[] = {
        {0, CVector(10, 5, 1), 0, {}, 1},
        {1, CVector(10, 5, 1), 0, {0, 1}, 0},
        {2, CVector(10, 5, 1), 0, {0, 1}, 1},
        {2, CVector(30, 5, 10), 1.5707964f, {1}, 1},
    };
    for (const auto& c : cases) {
        view.renderOptions.collisionGeometry = c.mode;
        look(c.at, c.heading);
        const std::vector<CDisplayListNode*> trees = nodesWith(treeRenderCallback);
        EXPECT_EQ(c.opaque, nodesWith(CPortalSet::opaqueDisplayListCallback).size()) << "mode " << c.mode;
        ASSERT_EQ(c.rooms.size(), trees.size()) << "mode " << c.mode;
        for (size_t i = 0; i < trees.size(); ++i)
            EXPECT_EQ(world.rooms[c.rooms[i]].tree.getTree(),
                      *static_cast<CBoundingVolumeNode* const*>(trees[i]->userData));
    }
}

TEST_F(SetDisplayListTest, AnActorLeavingThePvsRoomsIsToldOnceAndOnceMoreWhenItReturns)
{
    CListOnlyGame game;
    CCountingActor* actor = new CCountingActor;
    CCountingActor* everywhere = new CCountingActor;
    game.addActorToList(actor);
    game.addActorToList(everywhere);
    CActorBase* a = asActorBase(actor);
    a->worldBoundsCenter = CVector(30, 2, 10);
    a->boundingSphereRadius = 1;
    a->centerRoom = 1;
    CActorBase* e = asActorBase(everywhere);
    e->actorFlags |= 0x200 | 0x100;  // in every room, no sphere test
    e->centerRoom = -1;

    // From room 0 the PVS is room 0 and what its list names.
    rooms[0].pvsCount = 1;
    rooms[0].pvs[0] = 1;
    look(CVector(10, 5, 10), 1.5707964f);
    EXPECT_EQ(1, actor->shown);
    EXPECT_EQ(1, actor->added);
    rooms[0].pvsCount = 0;
    for (int frame = 0; frame < 3; ++frame)
        look(CVector(10, 5, 10), 1.5707964f);
    EXPECT_EQ(1, actor->hidden);
    EXPECT_EQ(1, actor->added);
    rooms[0].pvs[0] = 0x80000001;  // a doorway entry marks no room
    rooms[0].pvsCount = 1;
    look(CVector(10, 5, 10), 1.5707964f);
    EXPECT_EQ(1, actor->shown);
    // Standing in room 1 it comes back: told once.
    look(CVector(30, 5, 10), 1.5707964f);
    look(CVector(30, 5, 10), 1.5707964f);
    EXPECT_EQ(2, actor->shown);
    EXPECT_EQ(1, actor->hidden);
    // The actor drawn in every room is never hidden.
    EXPECT_EQ(1, everywhere->shown);
    EXPECT_EQ(0, everywhere->hidden);
    EXPECT_EQ(7, everywhere->added);

    game.removeActorFromList(actor);
    game.removeActorFromList(everywhere);
    deleteActor(actor);
    deleteActor(everywhere);
}

using SetDisplayListDeathTest = SetDisplayListTest;

TEST_F(SetDisplayListDeathTest, AnActorLeavingTheTransformStackPushedIsFatal)
{
    CListOnlyGame game;
    CCountingActor* actor = new CCountingActor;
    game.addActorToList(actor);
    asActorBase(actor)->actorFlags |= 0x200 | 0x100;
    actor->leaveTransformPushed = true;
    std::strcpy(asActorBase(actor)->name, "sloppy");
    EXPECT_DEATH(look(CVector(10, 5, 10), 0), "Actor 'sloppy' left display list stack unbalanced");
    game.removeActorFromList(actor);
    deleteActor(actor);
}

TEST_F(SetDisplayListDeathTest, TheLightContextCacheHoldsAThousandAndTwentyFour)
{
    giveParts(0, 3, 0, 7);  // lit part by part
    gPortalSet->lightContextsUsed = 1022;
    SDisplayListCallbackInfo info = infoFor(3, {0});
    EXPECT_DEATH(CPortalSet::opaqueDisplayListCallback(&info),
                 "Need to add and increase MAX_PORTAL_GEN2_LIGHT_CONTEXTS in your global.h!");
    // Each part keeps its context from frame to frame.
    gPortalSet->lightContextsUsed = 0;
    CPortalSet::opaqueDisplayListCallback(&info);
    CPortalSet::opaqueDisplayListCallback(&info);
    EXPECT_EQ(3, gPortalSet->lightContextsUsed);
}

TEST_F(SetDisplayListTest, WithNoSkyDrawnTheClearIsTheFogsOrBlack)
{
    int (*const savedClear)(int, unsigned int) = pAPIDLLclear;
    pAPIDLLclear = recordClear;
    for (int fog : {1, 0}) {
        gPortalSet->fogEnabled = (uint8_t)fog;
        gClears.clear();
        SDisplayListCallbackInfo info = infoFor(3, {0, 1});
        rooms[1].seesSky = 1;
        gPortalSet->clearDisplayList(&info, true);
        EXPECT_EQ((std::vector<int>{2, fog ? 41 : 25}), gClears) << "fog " << fog;
    }
    pAPIDLLclear = savedClear;
}

TEST_F(SetDisplayListTest, SortedPartsBeyond256DrawInFurtherCollections)
{
    // 300 alpha-tested and opaque parts in room 0, drawn this frame.
    giveParts(0, 300, 0, 2);
    for (int k = 0; k < 300; k += 2)
        rooms[0].renderParts[k].materialIndex = 2;
    look(CVector(10, 5, -30), 0);
    SDisplayListCallbackInfo info = infoFor(3, {0});
    CPortalSet::opaqueDisplayListCallback(&info);
    ASSERT_EQ(3, rooms[0].inUseFrames);
    gSetDisplayListStats.reset();
    gPortalSet->renderSetWithinBox(gPortalSet->bounds, true);
    EXPECT_EQ(300, gSetDisplayListStats.packetsDrawn);
    // The first 256 by material, then the other 44 by material.
    EXPECT_EQ(4, gSetDisplayListStats.batchesDrawn);
    EXPECT_EQ(128, gSetDisplayListStats.batchSizes[0]);
    EXPECT_EQ(128, gSetDisplayListStats.batchSizes[1]);
    // Unsorted, the opaque parts only, in one batch.
    gSetDisplayListStats.reset();
    gPortalSet->renderSetWithinBox(gPortalSet->bounds, false);
    EXPECT_EQ(1, gSetDisplayListStats.batchesDrawn);
    EXPECT_EQ(150, gSetDisplayListStats.packetsDrawn);
    // A room the colour pass did not draw gives nothing.
    rooms[0].inUseFrames = 2;
    gSetDisplayListStats.reset();
    gPortalSet->renderSetWithinBox(gPortalSet->bounds, true);
    EXPECT_EQ(0, gSetDisplayListStats.packetsDrawn);
}

TEST_F(SetDisplayListTest, ADynamicLightAddsItsLightOverTheLitSet)
{
    // A light-mapped part in room 0, drawn by the colour pass and then lit
    // by a queued light that lights the set, inside a pass that saved its
    // states with plain blending.
    giveParts(0, 1, 0, 1);
    givePacket(rooms[0].renderParts[0]);
    look(CVector(10, 5, -30), 0);
    gDynamicLightQueue->count = 0;
    const CVector at(10, 2, 10);
    gDynamicLightQueue->addGlowNextFrame(&at, 20.0f, 0xFF8040u, 0, 0, 1);
    ASSERT_EQ(1, gDynamicLightQueue->count);
    gDynamicLightQueue->lights[0].setFalloffTexturePtr(nullptr);
    gDynamicLightQueue->lights[0].setGoboTexturePtr(nullptr);
    // The stock white material the light pass selects (untextured).
    CMaterialCacheEntry white;
    white.cachedFlag = 1;
    CMaterialCacheEntry* const savedWhite = CMaterialCache::stockMaterialList[eStockMaterial_WhiteDiffuse];
    CMaterialCache::stockMaterialList[eStockMaterial_WhiteDiffuse] = &white;
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(0);
    SDisplayListCallbackInfo info = infoFor(3, {0});
    GXControlClearLog();
    CPortalSet::opaqueDisplayListCallback(&info);
    gDynamicLightQueue->count = 0;
    CMaterialCache::stockMaterialList[eStockMaterial_WhiteDiffuse] = savedWhite;
    // The part twice: lit by its light map, then the light added over it
    // (white material, source alpha plus the destination as it stands).
    const std::vector<const GXControlDraw*> drawn = draws();
    ASSERT_EQ(2u, drawn.size());
    EXPECT_EQ(GX_BM_NONE, drawn[0]->blendMode);
    EXPECT_EQ(GX_BM_BLEND, drawn[1]->blendMode);
    EXPECT_EQ(GX_BL_SRCALPHA, drawn[1]->blendSrc);
    EXPECT_EQ(GX_BL_ONE, drawn[1]->blendDst);
    // Afterwards materials may change the render states again.
    EXPECT_FALSE(CMini3D::allowMaterialRenderStateChanges);
    EXPECT_EQ(0, CMini3D::destBlendFlag);
}

// ---- Every callback puts back the states it changes -------------------------

// The render states a draw reads, as the GX stream holds them.
struct SStreamStates {
    u32 blend[4];
    u32 z[3];
    u32 cull;
    u32 fogType;
    f32 fog[2];
    GXColor fogColor;
    u32 alphaCompare[5];
    u32 channel[6];
    GXColor material;
    u32 tevStages;

    bool operator==(const SStreamStates& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

SStreamStates readStreamStates()
{
    const GXControlState& s = *GXControlGetState();
    SStreamStates out;
    std::memset(&out, 0, sizeof out);
    out.blend[0] = s.blendMode;
    out.blend[1] = s.blendSrc;
    out.blend[2] = s.blendDst;
    out.blend[3] = s.logicOp;
    out.z[0] = s.zCompare;
    out.z[1] = s.zFunc;
    out.z[2] = s.zUpdate;
    out.cull = s.cullMode;
    out.fogType = s.fogType;
    out.fog[0] = s.fog[0];
    out.fog[1] = s.fog[1];
    out.fogColor = s.fogColor;
    std::memcpy(out.alphaCompare, s.alphaCompare, sizeof out.alphaCompare);
    std::memcpy(out.channel, s.chanCtrl[0], sizeof out.channel);
    out.material = s.chanMat[0];
    out.tevStages = s.numTevStages;
    return out;
}

// A see-through piece of a broken breaker that flew off is drawn where its
// transform puts it, and its node lies where its chunk is; left at rest, the
// pieces would still show the whole part.
TEST_F(SetDisplayListTest, AFlyingTransparentPieceIsDrawnWhereItsTransformPutsIt)
{
    giveParts(0, 1, 1, 1);
    CRenderPart& piece = rooms[0].renderParts[0];
    givePacket(piece);
    const auto drawnTranslation = [&](CVector* out) {
        look(CVector(1, 1, 1), 0);
        const std::vector<CDisplayListNode*> nodes = nodesWith(CPortalSet::transparentDisplayListCallback);
        ASSERT_EQ(1u, nodes.size());
        SDisplayListCallbackInfo info = infoFor(3, {0});
        info.node = nodes[0];
        CMini3D::beginScene();
        CMini3D::setOrigin(CVector(0, 0, 0));
        const u32 drawsBefore = GXControlGetDrawCount();
        CPortalSet::transparentDisplayListCallback(&info);
        ASSERT_GT(GXControlGetDrawCount(), drawsBefore);
        const GXControlState* state = GXControlGetState();
        const Mtx& m = state->posMtx[state->currentMtx / 3];
        *out = CVector(m[0][3], m[1][3], m[2][3]);
        CMini3D::endScene();
    };
    CVector resting, flying;
    drawnTranslation(&resting);
    CXForm transform;
    transform.setupLocalToParent(CVector(0, 3, 0), CEulerAngles(0, 0, 0));
    piece.transform = &transform;
    piece.bounds = CBoundingBox3D(CVector(0.5f, 3, 10), CVector(1, 3.5f, 10.5f));
    drawnTranslation(&flying);
    EXPECT_NEAR(3.0f, std::fabs(flying.y - resting.y), 1e-3f);
    EXPECT_NEAR(resting.x, flying.x, 1e-3f);
    EXPECT_NEAR(resting.z, flying.z, 1e-3f);
    const std::vector<CDisplayListNode*> nodes = nodesWith(CPortalSet::transparentDisplayListCallback);
    ASSERT_EQ(1u, nodes.size());
    EXPECT_FLOAT_EQ(3.25f, nodes[0]->centre.y);
    piece.transform = nullptr;
}

// The translation of the position matrix each draw is made with.
void recordDrawTranslation(const GXStreamRecord* record, void* user)
{
    if (record->kind != GX_RECORD_DRAW)
        return;
    const GXControlState* state = GXControlGetState();
    const Mtx& m = state->posMtx[state->currentMtx / 3];
    static_cast<std::vector<CVector>*>(user)->push_back(CVector(m[0][3], m[1][3], m[2][3]));
}

// An opaque piece of a broken breaker is drawn where its transform puts it
// by the colour pass's light-mapped and vertex-lit lists; the raw geometry,
// the depth prepare and a dynamic light's box leave it out instead of
// drawing it at its resting place.
TEST_F(SetDisplayListTest, AFlyingOpaquePieceIsDrawnWhereItsTransformPutsItOrNotAtAll)
{
    struct SCase {
        const char* name;
        int renderType;
        int mode;
        bool withinBox;
        bool drawnFlying;
    } cases[] = {
        {"light-mapped colour pass", 1, 3, false, true},
        {"vertex-lit colour pass", 2, 3, false, true},
        {"raw geometry", 2, 11, false, false},
        {"depth prepare", 2, 12, false, false},
        {"a dynamic light's box", 2, 3, true, false},
    };
    if (gDynamicLightQueue)
        gDynamicLightQueue->count = 0;
    for (const SCase& c : cases) {
        giveParts(0, 1, 0, c.renderType);
        CRenderPart& piece = rooms[0].renderParts[0];
        givePacket(piece);
        look(CVector(10, 5, -30), 0);
        // The translations of the pass's draws.
        const auto draws = [&]() {
            SDisplayListCallbackInfo info = infoFor(c.mode, {0});
            std::vector<CVector> drawn;
            CMini3D::beginScene();
            CMini3D::setOrigin(CVector(0, 0, 0));
            if (c.withinBox)
                CPortalSet::opaqueDisplayListCallback(&info);
            GXControlSubscribe(recordDrawTranslation, &drawn);
            if (c.withinBox)
                gPortalSet->renderSetWithinBox(gPortalSet->bounds, false);
            else
                CPortalSet::opaqueDisplayListCallback(&info);
            GXControlUnsubscribe(recordDrawTranslation, &drawn);
            CMini3D::endScene();
            return drawn;
        };
        const std::vector<CVector> resting = draws();
        ASSERT_FALSE(resting.empty()) << c.name;
        CXForm transform;
        transform.setupLocalToParent(CVector(0, 3, 0), CEulerAngles(0, 0, 0));
        piece.transform = &transform;
        piece.bounds = CBoundingBox3D(CVector(0.5f, 3, 10), CVector(1, 3.5f, 10.5f));
        const std::vector<CVector> flying = draws();
        piece.transform = nullptr;
        if (!c.drawnFlying) {
            EXPECT_TRUE(flying.empty()) << c.name;
            continue;
        }
        ASSERT_FALSE(flying.empty()) << c.name;
        EXPECT_NEAR(3.0f, std::fabs(flying.back().y - resting.back().y), 1e-3f) << c.name;
        EXPECT_NEAR(resting.back().x, flying.back().x, 1e-3f) << c.name;
        EXPECT_NEAR(resting.back().z, flying.back().z, 1e-3f) << c.name;
    }
}

// The states an untextured triangle is drawn with.
SStreamStates statesOfAReferenceDraw()
{
    const SD3DLVertex v[3] = {{0, 0, 10, 0, 0xFF808080u, 0, 0, 0},
                              {1, 0, 10, 0, 0xFF808080u, 0, 1, 0},
                              {0, 1, 10, 0, 0xFF808080u, 0, 0, 1}};
    static const unsigned short kIndices[3] = {0, 1, 2};
    CMini3D::polyList(v, 3, kIndices, 1);
    return readStreamStates();
}

TEST_F(SetDisplayListTest, EveryCallbackPutsBackTheStatesItChanges)
{
    // Room 0: a light-mapped, a vertex-lit, a part-by-part lit and an
    // alpha-tested part, and a pane; all drawable.
    giveParts(0, 5, 0, 1);
    CRenderPart* parts = rooms[0].renderParts;
    parts[1].renderType = 2;
    parts[2].renderType = 7;
    parts[3].materialIndex = 2;
    parts[4].materialIndex = 1;
    for (int k = 0; k < 5; ++k)
        givePacket(parts[k]);
    // An omni light over the room that lights the set.
    CBasicLightInfo light;
    light.lightType = eLightType_Omni;
    light.position = CVector(10, 6, 10);
    light.size = CVector(60, 60, 60);
    light.lightSetFlag = 1;
    light.precomputeStuff();
    light.deriveSize();
    ASSERT_TRUE(light.isBoxVisible(parts[0].bounds));
    // The debug boxes draw through the renderer's editor-tools service.
    IEditorToolsRenderer* const savedEditorRenderer = gEditorToolsRenderer;
    installDebugPrimServices();
    // A backdrop part drawn with the set's probe, and a doorway shown.
    CDynamicLightProbe probe;
    gPortalSet->dynamicProbe = &probe;
    gPortalSet->backdropParts[0] = &parts[0];
    gPortalSet->backdropPartCount = 1;
    SDoorway doorway;
    const CVector outline[4] = {CVector(8, 0, 12), CVector(12, 0, 12), CVector(12, 8, 12), CVector(8, 8, 12)};
    for (const CVector& p : outline)
        doorway.outline[doorway.outlineCount++] = p;
    gPortalSet->doorways = &doorway;
    gPortalSet->doorwayCount = 1;
    gRenderDoorways = true;
    look(CVector(10, 5, 1), 0);
    gRenderDoorways = false;
    const std::vector<CDisplayListNode*> panes = nodesWith(CPortalSet::transparentDisplayListCallback);
    ASSERT_EQ(1u, panes.size());
    const std::vector<CDisplayListNode*> backdrops = nodesWith(CPortalSet::backdropDisplayListCallback);
    ASSERT_EQ(1u, backdrops.size());
    EXPECT_EQ(-100000.0f, backdrops[0]->sortBias);
    const std::vector<CDisplayListNode*> doorways = nodesWith(CPortalSet::renderDoorwayCallback);
    ASSERT_EQ(1u, doorways.size());
    CMini3D::setFog(40, 50, 70, 10, 100, 1);
    CMini3D::fogFlag = 1;
    CMini3D::setCullMode(1);
    CMini3D::setAlphaCompareFunc(3);
    CMini3D::polyFlag = 0xC0;
    CMini3D::setMultiTextureBlend(41);

    struct SCase {
        const char* name;
        DisplayListCallback callback;
        int mode;
        CDisplayListNode* node;
    } cases[] = {
        {"opaque colour", CPortalSet::opaqueDisplayListCallback, 3, nullptr},
        {"opaque colour 0", CPortalSet::opaqueDisplayListCallback, 0, nullptr},
        {"opaque light", CPortalSet::opaqueDisplayListCallback, 4, nullptr},
        {"opaque shadow map", CPortalSet::opaqueDisplayListCallback, 8, nullptr},
        {"opaque raw", CPortalSet::opaqueDisplayListCallback, 11, nullptr},
        {"opaque depth", CPortalSet::opaqueDisplayListCallback, 12, nullptr},
        {"opaque cheap shadow", CPortalSet::opaqueDisplayListCallback, 14, nullptr},
        {"opaque ambient occlusion", CPortalSet::opaqueDisplayListCallback, 16, nullptr},
        {"opaque normal depth", CPortalSet::opaqueDisplayListCallback, 17, nullptr},
        {"opaque motion blur", CPortalSet::opaqueDisplayListCallback, 18, nullptr},
        {"opaque fast light", CPortalSet::opaqueDisplayListCallback, 19, nullptr},
        {"transparent colour", CPortalSet::transparentDisplayListCallback, 3, panes[0]},
        {"transparent light", CPortalSet::transparentDisplayListCallback, 4, panes[0]},
        {"transparent raw", CPortalSet::transparentDisplayListCallback, 11, panes[0]},
        {"backdrop colour", CPortalSet::backdropDisplayListCallback, 3, backdrops[0]},
        {"doorway", CPortalSet::renderDoorwayCallback, 3, doorways[0]},
    };
    CMini3D::beginScene();
    for (const SCase& c : cases) {
        SDisplayListCallbackInfo info = infoFor(c.mode, {0});
        info.node = c.node;
        info.context.light = c.mode == 4 || c.mode == 19 ? &light : nullptr;
        const SStreamStates before = statesOfAReferenceDraw();
        const int polyFlag = CMini3D::polyFlag, mtb = CMini3D::mtb, fog = CMini3D::fogFlag;
        const int blend = CMini3D::blendFlag, lighting = CMini3D::useLighting;
        const u32 drawsBefore = GXControlGetDrawCount();
        c.callback(&info);
        EXPECT_GT(GXControlGetDrawCount(), drawsBefore) << c.name << ": drew nothing";
        const SStreamStates after = statesOfAReferenceDraw();
        EXPECT_TRUE(before == after) << c.name;
        EXPECT_EQ(polyFlag, CMini3D::polyFlag) << c.name;
        EXPECT_EQ(mtb, CMini3D::mtb) << c.name;
        EXPECT_EQ(fog, CMini3D::fogFlag) << c.name;
        EXPECT_EQ(blend, CMini3D::blendFlag) << c.name;
        EXPECT_EQ(lighting, CMini3D::useLighting) << c.name;
        EXPECT_FALSE(CMini3D::allowMaterialRenderStateChanges) << c.name;
    }
    CMini3D::endScene();
    gEditorToolsRenderer = savedEditorRenderer;
}

}  // namespace setdisplaylisttest
