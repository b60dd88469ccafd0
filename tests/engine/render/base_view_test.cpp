// The base view: scene order and dispatch, the late pass, the cull-and-sort
// keys, the lit passes' node order, the shadow scenes' casters, projected
// shadow strength, the 2D layer order, the letterbox and the display list's
// pixel height.
#include "engine/render/base_view.h"

#include "engine/entity/actor.h"

#include "tests/engine/render/render_fixture.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace baseviewtest {

// Checks the order in which a view draws its scenes and nodes, by comparing a global text trace,
// and checks the sort-key, shadow-grey, letterbox and pixel-height arithmetic by calling those
// methods directly. The tracing view logs a hook and then mostly forwards to the base view, so the
// real dispatch still runs. Tests of whole frames build the display list, then add named nodes,
// then render, and the callbacks append each node as it is drawn. The trace and the render
// switches are globals: the fixture clears the trace, and tests put back the switches they change.
std::vector<std::string> gTrace;

// half is half the edge, not the full edge: a centre at z 10 with half 1 gives a box from 9 to 11,
// whose nearest point to a camera at the origin is 9 away.
CBoundingBox3D cubeAt(const CVector& centre, float half)
{
    return CBoundingBox3D(centre - CVector(half, half, half), centre + CVector(half, half, half));
}

// Records the node's name (its user data) and the pass it was drawn in.
void recordNode(SDisplayListCallbackInfo* info)
{
    gTrace.push_back(std::string(static_cast<const char*>(info->node->userData)) + "@" +
                     std::to_string(info->context.renderMode));
}

// Leaves the bare name, without the "@" and render mode that 3D nodes get.
void record2D(SDisplayListCallbackInfo2D* info)
{
    gTrace.push_back(static_cast<const char*>(info->node->userData));
}

// A view that adds one render-to-texture scene and traces the scene hooks.
class CTraceView : public CBaseView
{
public:
    bool addRTTScene = false;
    // Silences only the "main" entry. The "scene" and "shadow" entries are written either way.
    bool traceHooks = true;

    void setupRTTScenes(CDisplayList& list) override
    {
        // The count is zeroed before the early return, so a list that had such a scene earlier
        // does not keep the old count.
        list.rttSceneCount = 0;
        if (!addRTTScene)
            return;
        CDisplayListScene* scene = list.addScene();
        scene->kind = kSceneRenderToTexture;
        // Borrows the camera of scene 0, so the main scene has to be set up before this hook is
        // called.
        scene->camera = list.scenes[0].camera;
        list.rttSceneCount = 1;
    }
    void renderOneScene(CDisplayList& list, CDisplayListScene* scene) override
    {
        // Logged before forwarding, so the scene's number comes ahead of everything drawn inside
        // it.
        gTrace.push_back("scene " + std::to_string(scene->kind));
        CBaseView::renderOneScene(list, scene);
    }
    // The three render-to-texture hooks don't forward to the base view, so no target is opened and
    // the tests need neither a game object nor special textures.
    void beginRenderRTTScene(CDisplayList&, CDisplayListScene*) override { gTrace.push_back("rtt"); }
    void renderRTTScene(CDisplayList&, CDisplayListScene*) override {}
    void endRenderRTTScene(CDisplayList&, CDisplayListScene*) override {}
    void renderMainScene(CDisplayList& list, CDisplayListScene* scene) override
    {
        if (traceHooks)
            gTrace.push_back("main");
        CBaseView::renderMainScene(list, scene);
    }
    void renderShadowSceneGen2(CDisplayList& list, CDisplayListScene* scene) override
    {
        gTrace.push_back("shadow");
        CBaseView::renderShadowSceneGen2(list, scene);
    }
    // Logs the blob and stops there, so these tests need no level set to receive the shadow.
    void renderCheapShadowGen2(SDisplayListCallbackInfo& info) override
    {
        gTrace.push_back(std::string("blob ") + static_cast<const char*>(info.node->userData));
    }
};

class BaseViewTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        gTrace.clear();
        list.reset(new CDisplayList);
        view.setWindow(0, 0, 640, 480);
        // With portal culling off, nodes can be placed anywhere without rooms or portals to make
        // them visible.
        view.renderOptions.portalCulling = 0;
    }
    void TearDown() override
    {
        list.reset();
        RenderTest::TearDown();
    }

    // A node named by a static string, with the given pass bits.
    CDisplayListNode* addNode(const char* name, const CVector& centre, float half, int flags)
    {
        // The name's pointer is kept as the node's user data and read back at draw time, so the
        // string must outlive the render; literals do.
        return list->addNodeNoTrivialReject(cubeAt(centre, half), recordNode, flags, nullptr, 0, name);
    }

    std::unique_ptr<CDisplayList> list;
    CTraceView view;
};

TEST_F(BaseViewTest, ScenesRenderRenderToTextureThenMainThenShadowThenDistortion)
{
    view.addRTTScene = true;
    view.createDisplayList(*list);
    // The list holds main, render-to-texture, shadow and distortion scenes. No nodes are added, so
    // the trace also shows that empty scenes still reach their hooks.
    ASSERT_EQ(4, list->sceneCount);
    view.renderDisplayList(*list);
    EXPECT_EQ((std::vector<std::string>{"scene 4", "rtt", "scene 1", "main", "scene 2", "shadow", "scene 12"}),
              gTrace);
}

TEST_F(BaseViewTest, SceneRenderOrderPutsUnlitScenesBackwardThenLitThenTheLast)
{
    struct SCase {
        std::vector<int> kinds;  // 2 carries a light
        std::vector<int> order;
    } cases[] = {
        {{1, 2, 12}, {1, 2, 12}},
        {{1, 4, 2, 12}, {4, 1, 2, 12}},
        {{1}, {1}},
    };
    CBasicLightInfo sun;
    for (const SCase& c : cases) {
        list->reset();
        for (int kind : c.kinds) {
            CDisplayListScene* s = list->addScene();
            s->kind = kind;
            // All lit scenes may share one light, since the ordering needs only to know that there
            // is one.
            s->light = kind == 2 ? &sun : nullptr;
        }
        // For 1, 4, 2, 12 the last scene, 12, is set aside. The unlit ones before it go backward
        // as 4, 1, then comes the lit 2, then 12. A lone scene is simply the last.
        view.computeSceneRenderList(*list);
        std::vector<int> got;
        for (int i = 0; i < list->sceneCount; ++i)
            got.push_back(list->renderOrder[i]->kind);
        EXPECT_EQ(c.order, got);
    }
}

TEST_F(BaseViewTest, MainPassDrawsOpaqueNearFirstThenTransparentFarFirst)
{
    view.traceHooks = false;
    view.createDisplayList(*list);
    // The camera looks down +z from the origin.
    addNode("opaqueFar", CVector(0, 0, 40), 1, kNodeOpaque);
    addNode("glassNear", CVector(0, 0, 10), 1, kNodeTransparent);
    addNode("opaqueNear", CVector(0, 0, 10), 1, kNodeOpaque);
    addNode("glassFar", CVector(0, 0, 40), 1, kNodeTransparent);
    addNode("both", CVector(0, 0, 20), 1, kNodeOpaque | kNodeTransparent);
    addNode("shadowOnly", CVector(0, 0, 5), 1, kNodeShadowCaster);
    view.renderDisplayList(*list);
    // A node with both pass bits is drawn once, at its place among the transparent ones: 40, then
    // 20, then 10 deep. The node with only the caster bit has no place in the main pass.
    EXPECT_EQ((std::vector<std::string>{"scene 1", "opaqueNear@3", "opaqueFar@3", "glassFar@3", "both@3",
                                        "glassNear@3", "scene 2", "shadow", "scene 12"}),
              gTrace);
}

TEST_F(BaseViewTest, LateDrawRendersOnlyTheMainSceneAndLateNodes)
{
    view.traceHooks = false;
    view.addRTTScene = true;
    view.createDisplayList(*list);
    addNode("normal", CVector(0, 0, 10), 1, kNodeOpaque);
    addNode("late", CVector(0, 0, 20), 1, kNodeOpaque | kNodeLateDraw);
    addNode("blobCaster", CVector(0, 0, 5), 1, kNodeCheapShadow);
    // Sets the late flag by hand to see the late round alone. Scenes 4 and 2 are still dispatched,
    // but "rtt" and "shadow" are absent because their hooks are skipped, and the blob caster gives
    // no shadow.
    g_bLateDraw = true;
    view.renderDisplayList(*list);
    g_bLateDraw = false;
    EXPECT_EQ((std::vector<std::string>{"scene 4", "scene 1", "late@3", "scene 2", "scene 12"}), gTrace);
}

TEST_F(BaseViewTest, TheLatePassDrawsTheLateNodesAfterTheScenesWhileItsSwitchIsOn)
{
    view.traceHooks = false;
    view.createDisplayList(*list);
    addNode("normal", CVector(0, 0, 10), 1, kNodeOpaque);
    addNode("late", CVector(0, 0, 20), 1, kNodeOpaque | kNodeLateDraw);
    const std::vector<std::string> scenes = {"scene 1", "normal@3", "scene 2", "shadow", "scene 12"};
    std::vector<std::string> withLatePass = scenes;
    // The late round visits the scenes again but skips the shadow hook, so "shadow" appears only
    // once in the full trace.
    for (const char* step : {"scene 1", "late@3", "scene 2", "scene 12"})
        withLatePass.push_back(step);
    for (bool latePass : {true, false}) {
        gTrace.clear();
        gRenderLatePass = latePass;
        // The same list is rendered again without being rebuilt. With the switch off, the late
        // node is not drawn at all; it does not fall back to the normal round.
        view.renderDisplayList(*list);
        EXPECT_EQ(latePass ? withLatePass : scenes, gTrace) << latePass;
        EXPECT_FALSE(g_bLateDraw);
    }
    gRenderLatePass = true;
    // Without late-draw nodes there is no late pass.
    list->nodes[1].flags = kNodeOpaque;
    gTrace.clear();
    view.renderDisplayList(*list);
    // The second node added has index 1. Without its late bit it joins the main scene behind the
    // nearer "normal", and no second round follows.
    EXPECT_EQ((std::vector<std::string>{"scene 1", "normal@3", "late@3", "scene 2", "shadow", "scene 12"}), gTrace);
}

TEST_F(BaseViewTest, AnActorInTheLateSceneAddsLateDrawNodes)
{
    CActor* actor = new CActor;
    for (bool late : {false, true}) {
        // The actor's flag is read when the node is added, so the list is reset and the node added
        // anew for each value. The flags passed in hold only the opaque bit; the late bit has to
        // come from the actor.
        asActorBase(actor)->lateScene = late;
        list->reset();
        CDisplayListNode* node =
            list->addNodeNoTrivialReject(cubeAt(CVector(0, 0, 10), 1), recordNode, kNodeOpaque, asActorBase(actor), 0,
                                         "actor");
        ASSERT_NE(nullptr, node);
        EXPECT_EQ(late, (node->flags & kNodeLateDraw) != 0) << late;
    }
    deleteActor(actor);
}

TEST_F(BaseViewTest, ShadowSceneGivesBlobShadowsAndSkipsLevelGeometry)
{
    view.traceHooks = false;
    view.createDisplayList(*list);
    list->sunLight.castActorShadows = 1;
    // Set shadows are on, so the light's switch is not what keeps "setCaster" out of the trace.
    list->sunLight.castSetShadows = 1;
    addNode("blobCaster", CVector(0, 0, 5), 1, kNodeCheapShadow);
    addNode("setCaster", CVector(0, 0, 5), 1, kNodeShadowCaster | kNodeLevelGeometry);
    for (bool shadows : {true, false}) {
        gTrace.clear();
        // Turning actor shadows off drops the blob but not the scene: the shadow hook still runs.
        gRenderActorShadows = shadows;
        view.renderDisplayList(*list);
        const std::vector<std::string> withShadows = {"scene 1", "scene 2", "shadow", "blob blobCaster", "scene 12"};
        const std::vector<std::string> without = {"scene 1", "scene 2", "shadow", "scene 12"};
        EXPECT_EQ(shadows ? withShadows : without, gTrace);
    }
    gRenderActorShadows = true;
}

TEST_F(BaseViewTest, SortKeysOrderByDistanceTypeAndBias)
{
    SSceneCamera camera;
    camera.farZ = 1000.0f;
    CDisplayListNode node{};
    node.orientation.identity();
    node.halfExtents = CVector(1, 1, 1);
    // The sphere around a box with half extents of 1: the root of 1 + 1 + 1.
    node.radius = std::sqrt(3.0f);
    struct SCase {
        const char* what;
        int flags;
        int sortType;
        float actorBias;
        float nodeBias;
        float z;
        // The key is the node bias plus the far distance minus the node's distance, negated for
        // opaque nodes. Ascending keys then give the draw order: opaque nodes at 10 and 40 have
        // -990 and -960, so near goes first; transparent ones have 990 and 960, so far goes first;
        // and the negative opaque keys precede them all. Holding the value at 1 beyond the far
        // plane keeps a transparent key from turning negative and landing among the opaque ones.
        float key;
    } cases[] = {
        {"opaque: nearest point of the box", kNodeOpaque, 0, 0, 0, 11, -(1000 - 10)},
        {"transparent keeps the sign", kNodeTransparent, 0, 0, 0, 11, 1000 - 10},
        {"sort type 0 ignores the actor bias", kNodeTransparent, 0, 5, 0, 11, 1000 - 10},
        {"sort type 2 measures to the centre", kNodeTransparent, 2, 0, 0, 11, 1000 - 11},
        {"sort type 2 with bias 5 sorts 5 farther", kNodeTransparent, 2, 5, 0, 11, 1000 - 16},
        {"sort type 3 measures to the farthest corner", kNodeTransparent, 3, 0, 0, 11,
         1000 - std::sqrt(1 + 1 + 12.0f * 12.0f)},
        {"the node bias adds to the key", kNodeOpaque, 0, 0, 3, 11, -(3 + 1000 - 10)},
        {"beyond the far plane the key stays 1", kNodeTransparent, 2, 0, 0, 5000, 1},
        {"a camera inside the box is at distance 0", kNodeOpaque, 0, 0, 0, 0.5f, -1000},
    };
    for (const SCase& c : cases) {
        node.flags = uint32_t(c.flags);
        node.sortType = c.sortType;
        node.actorSortBias = c.actorBias;
        node.sortBias = c.nodeBias;
        node.centre = CVector(0, 0, c.z);
        EXPECT_NEAR(c.key, CBaseView::computeSortKey(node, camera), 1e-3f) << c.what;
    }
}

TEST_F(BaseViewTest, DepthSortedNodesUseTheViewAxisAndRadius)
{
    SSceneCamera camera;
    camera.farZ = 1000.0f;
    CDisplayListNode node{};
    node.orientation.identity();
    node.flags = kNodeTransparent | kNodeSortByDepth;
    node.radius = 2.0f;
    // Off to the side: only the depth along the view axis counts.
    node.centre = CVector(30, 0, 10);
    const int types[] = {0, 1, 3};
    // Type 0 takes the depth 10 itself, type 1 subtracts the radius 2 and type 3 adds it, giving
    // keys 990, 992 and 988. The straight distance, about 31.6, would give about 968 for type 0.
    const float depths[] = {10, 8, 12};
    for (int i = 0; i < 3; ++i) {
        node.sortType = types[i];
        EXPECT_NEAR(1000 - depths[i], CBaseView::computeSortKey(node, camera), 1e-3f) << types[i];
    }
}

TEST_F(BaseViewTest, ShadowSceneTakesCastersByTheLightsSwitches)
{
    view.createDisplayList(*list);
    addNode("actor", CVector(0, 0, 10), 1, kNodeOpaque | kNodeShadowCaster);
    addNode("set", CVector(0, 0, 10), 1, kNodeOpaque | kNodeShadowCaster | kNodeLevelGeometry);
    addNode("blob", CVector(0, 0, 10), 1, kNodeOpaque | kNodeCheapShadow);
    addNode("plain", CVector(0, 0, 10), 1, kNodeOpaque);
    // Index 1 holds because this test adds no render-to-texture scene; the assert below guards
    // that.
    CDisplayListScene* shadow = &list->scenes[1];
    ASSERT_EQ(kSceneShadowMap, shadow->kind);
    // The set casts only while the renderer's set-shadow switch is on too.
    struct SCase {
        // The blob follows the actors' switch, level geometry needs both the light's set switch
        // and the renderer's, and a light marked cheap takes no casters at all. "plain" has no
        // shadow bit and appears in no case.
        int actors, set, cheap;
        bool setShadows;
        std::vector<std::string> names;
    } cases[] = {
        {1, 0, 0, true, {"actor", "blob"}},
        {0, 1, 0, true, {"set"}},
        {1, 1, 0, false, {"actor", "blob"}},
        {0, 1, 0, false, {}},
        {1, 1, 1, true, {}},
    };
    for (const SCase& c : cases) {
        list->sunLight.castActorShadows = c.actors;
        list->sunLight.castSetShadows = c.set;
        list->sunLight.cheapShadow = c.cheap;
        gRenderSetShadows = c.setShadows;
        // Called without rendering, since only the contents of the sorted list matter. The global
        // switch goes back on straight after, before any check.
        view.cullAndSortSceneDisplayLists(*list);
        gRenderSetShadows = true;
        std::vector<std::string> got;
        for (int i = 0; i < shadow->entryCount; ++i)
            got.push_back(static_cast<const char*>(shadow->sortedList[i].node->userData));
        EXPECT_EQ(c.names, got);
        // The shared shadow-node list is in use only during the sort and must be empty afterwards,
        // so that nothing keeps pointing into this display list.
        EXPECT_EQ(nullptr, shadowNodeList);
        EXPECT_EQ(0, shadowNodeCount);
    }
}

TEST_F(BaseViewTest, ProjectedShadowFadesOverFiftyUnitsBeyondTheRadius)
{
    CDisplayListNode node{};
    node.centre = CVector(0, 0, 0);
    const struct {
        float radius;
        float distance;
        // The grey is 255 x 0.6 x fade, where fade is 1 - (distance - radius) / 50. At distance 1
        // with radius 3 the fade is 1.04, giving 159. At the centre of radius 100 it is 3, giving
        // 459, held at 255. Exactly 50 beyond the radius still gives 0, while anything farther
        // returns -1 for no shadow.
        int grey;
    } cases[] = {
        {3, 3 + 25, 76},  // 255 x 0.6 x 0.5, truncated
        {3, 3, 153},
        {3, 1, 159},  // inside the sphere the fade passes 1
        {3, 3 + 50, 0},
        {3, 3 + 50.5f, -1},
        {100, 0, 255},  // deep inside a large node: held in one byte
    };
    for (const auto& c : cases) {
        node.radius = c.radius;
        EXPECT_EQ(c.grey, CBaseView::nodeShadowGrey(node, CVector(c.distance, 0, 0))) << c.distance;
    }
}

TEST_F(BaseViewTest, TwoDNodesDrawByLayerThenInsertionOrder)
{
    // Layer 2 is added first on purpose, so plain insertion order would fail. The two nodes on
    // layer 1 must keep the order in which they were added.
    list->addNode2D(record2D, 0, "layer2", 2);
    list->addNode2D(record2D, 0, "first1", 1);
    list->addNode2D(record2D, 0, "second1", 1);
    view.renderDisplayList2D(*list);
    EXPECT_EQ((std::vector<std::string>{"first1", "second1", "layer2"}), gTrace);
}

TEST_F(BaseViewTest, LetterboxBorderOfTheWindow)
{
    // The border heights below assume square pixels, so the test stops here if they are not.
    ASSERT_NEAR(1.0f, CMini3D::getPixelAspectRatio(), 1e-5f);
    view.setWindow(0, 0, 640, 480);
    // A picture 640 wide at 16:9 is 360 high, which leaves 120 of the 480 lines, 60 for each
    // border. A 300-line window is shorter than 360, and the border is held at 0 instead of going
    // negative.
    EXPECT_EQ(60, view.getLetterboxBorderThickness());
    view.setWindow(0, 0, 640, 300);
    EXPECT_EQ(0, view.getLetterboxBorderThickness());
}

TEST_F(BaseViewTest, ResetAndCinematicMoveKeepHistory)
{
    view.position = CVector(1, 2, 3);
    // The old position moves to previousPosition before the new one is stored, and the point used
    // for visibility moves along with the camera.
    view.applyStreamingCinemat(CVector(4, 5, 6), CEulerAngles(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(CVector(1, 2, 3), view.previousPosition);
    EXPECT_EQ(CVector(4, 5, 6), view.position);
    EXPECT_EQ(CVector(4, 5, 6), view.visibilityPosition);
    view.reset();
    EXPECT_EQ(CVector(0, 0, 0), view.position);
    EXPECT_FLOAT_EQ(28.0f, view.focalLength);
    EXPECT_EQ(-1, view.cameraRoom);
    EXPECT_FLOAT_EQ(0.25f, view.getNearClip());
}

TEST_F(BaseViewTest, PixelHeightIsMeasuredFromTheViewInTheCurrentFrame)
{
    view.position = CVector(0, 0, 0);
    // The list measures from its view, which is set by hand because createDisplayList is not
    // called here.
    list->view = &view;
    EXPECT_FLOAT_EQ(1280.0f * 2 / 10, list->getPixelHeight(CVector(0, 0, 10), 2));
    list->translate(CVector(0, 0, 10));
    // The point is taken in the list's current frame: the translation puts it at depth 10 + 10 =
    // 20, so the height halves from 256 to 128.
    EXPECT_FLOAT_EQ(1280.0f * 2 / 20, list->getPixelHeight(CVector(0, 0, 10), 2));
    list->instanceRestore();
}

}  // namespace baseviewtest
