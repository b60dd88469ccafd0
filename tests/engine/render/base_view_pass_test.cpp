// The base view's render-target scenes: which scene kinds render into which
// of the game's special textures, the copies after them, the motion-blur
// switch, what a
// render-to-texture scene switches off, the depth scene, and the
// post-processing bracket of the main scene.
#include "engine/render/base_view.h"
#include "engine/render/view_world.h"

#include "engine/game/gamebase.h"
#include "engine/render/post_process.h"
#include "engine/render/texture.h"
#include "engine/render/view_services.h"
#include "engine/render/wiirend_internal.h"
#include "engine/script/script_globals.h"
#include "tests/engine/render/render_fixture.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace baseviewpasstest {

// Runs single scenes through the base view and compares a text trace of the hooks and nodes
// reached, the logged graphics calls and the render-target state with what each scene kind should
// give. The fixture registers six textures and points the game's fields at them; a test then asks
// for a scene of one kind, hands it to renderOneScene or to a begin and end pair, and checks the
// outcome. The trace, the call log and the render switches are globals, so loops clear the trace,
// and the log where they count calls, before each case. The shadow tests add a recording service
// in place of the level set.
std::vector<std::string> gTrace;

// The game object whose special render textures the views read.
class CPassGame : public CGameBase
{
};

// The user data is cast back to a C string, so a node given this callback must carry a string as
// its user data. A node "opaque" drawn in render mode 8 leaves "opaque@8".
void recordNode(SDisplayListCallbackInfo* info)
{
    gTrace.push_back(std::string(static_cast<const char*>(info->node->userData)) + "@" +
                     std::to_string(info->context.renderMode));
}

// Records each scene hook with the render texture open while it runs.
class CHookView : public CBaseView
{
public:
    // The texture number is read while the hook runs, because the target is closed again by the
    // time renderOneScene returns. A hook running inside texture 5 leaves "motionBlur 5"; with no
    // target open it leaves a dash.
    void record(const char* hook)
    {
        gTrace.push_back(std::string(hook) + " " +
                         (CMini3D::renderToTextureFlag ? std::to_string(CMini3D::renderToTextureNumber) : "-"));
    }
    void renderNormalDepthScene(CDisplayList&, CDisplayListScene*) override { record("normalDepth"); }
    void renderSSAOScene(CDisplayList&, CDisplayListScene*) override { record("ssao"); }
    void renderShadowMaskScene(CDisplayList&, CDisplayListScene*) override { record("shadowMask"); }
    void renderMotionBlurScene(CDisplayList&, CDisplayListScene*) override { record("motionBlur"); }
    void renderRTTScene(CDisplayList&, CDisplayListScene*) override
    {
        // Records the globals as they stand during the scene. The caller has put them back once
        // the scene ends, so a test can see the temporary values only from in here.
        gTrace.push_back("rtt mask " + std::to_string(gGameBase->shadowMaskTexture) + " ssao " +
                         std::to_string(gUseSSAO) + " actors " + std::to_string(gRenderActors));
    }
};

// Special textures: 0 normal-depth, 1 SSAO, 2 normal-depth copy, 3 shadow
// mask, 4 shadow-mask blur source, 5 motion blur; 64 x 64 except the
// motion-blur texture (32 x 16).
class BaseViewPassTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        gTrace.clear();
        // With the count at zero the next registrations get the indices 0 to 5, which the asserts
        // below confirm and the game's fields rely on. The old count is kept for TearDown.
        savedTextures = gSpecialTextures.renderTextureCount;
        gSpecialTextures.renderTextureCount = 0;
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(i, addSpecialTexture(64, 64));
        ASSERT_EQ(5, addSpecialTexture(32, 16));
        CMini3D::createSpecialTextures();
        game.reset(new CPassGame);
        // The tests change these fields through game while the hook view reads them through
        // gGameBase, so both must reach the same object.
        game->normalDepthTexture = 0;
        game->ssaoTexture = 1;
        game->normalDepthCopyTexture = 2;
        game->shadowMaskTexture = 3;
        game->shadowMaskBlurTexture = 4;
        game->motionBlurTexture = 5;
        list.reset(new CDisplayList);
        view.setWindow(0, 0, 640, 480);
    }
    void TearDown() override
    {
        gBlurShadowMask = false;
        gUseMotionBlur = false;
        list.reset();
        game.reset();
        // The textures are freed while the count still covers the six registered here; only then
        // does the saved count come back.
        CMini3D::freeSpecialTextures();
        gSpecialTextures.renderTextureCount = savedTextures;
        RenderTest::TearDown();
    }

    // Resetting the list drops its earlier scenes and nodes, so call this before adding nodes and
    // don't keep a scene from a previous call. The list owns the returned scene. Its light is
    // null, which makes it an unlit scene.
    CDisplayListScene* sceneOfKind(int kind)
    {
        list->reset();
        CDisplayListScene* scene = list->addScene();
        scene->kind = kind;
        scene->light = nullptr;
        return scene;
    }
    // Counts exact name matches over the whole log since it was last cleared, so a test that loops
    // over cases has to clear the log for each one.
    static int countCalls(const char* name)
    {
        int count = 0;
        for (u32 i = 0; i < GXControlGetCallCount(); ++i)
            if (std::strcmp(GXControlGetCall(i)->name, name) == 0)
                ++count;
        return count;
    }

    int savedTextures = 0;
    std::unique_ptr<CPassGame> game;
    std::unique_ptr<CDisplayList> list;
    CHookView view;
};

TEST_F(BaseViewPassTest, SpecialScenesRenderIntoTheGamesTexturesThenCopy)
{
    // The motion-blur case needs this switch on, or its hook would not run; TearDown turns it off
    // again.
    gUseMotionBlur = true;
    // Each render into a texture saves the frame (one copy) and copies the
    // texture out (another): a scene with a target and a copy makes four.
    struct SCase {
        int kind;
        bool blur;
        const char* hook;
        // The blurred shadow mask draws with no target open but makes one copy afterwards, hence
        // 2. Motion blur opens a target and has no further copy, also 2. SSAO does neither, hence
        // 0.
        int textureCopies;
    } cases[] = {
        {kSceneNormalDepth, false, "normalDepth 0", 4},
        {kSceneSSAO, false, "ssao -", 0},
        {kSceneShadowMask, false, "shadowMask -", 0},
        {kSceneShadowMask, true, "shadowMask -", 2},
        {kSceneMotionBlur, false, "motionBlur 5", 2},
    };
    for (const SCase& c : cases) {
        gTrace.clear();
        gBlurShadowMask = c.blur;
        GXControlClearLog();
        view.renderOneScene(*list, sceneOfKind(c.kind));
        EXPECT_EQ(std::vector<std::string>{c.hook}, gTrace) << c.kind;
        EXPECT_EQ(c.textureCopies, countCalls("GXCopyTex")) << c.kind << " blur " << c.blur;
        // Whatever the scene opened must be closed on return, or the next scene would draw into
        // the texture.
        EXPECT_FALSE(CMini3D::renderToTextureFlag) << c.kind;
    }
}

TEST_F(BaseViewPassTest, ASpecialSceneWithoutItsTextureDoesNotRender)
{
    // An index of -1 means the game has no such texture. SSAO and the shadow mask are held back as
    // well, although their hooks run without an open target.
    game->normalDepthTexture = -1;
    game->ssaoTexture = -1;
    game->shadowMaskTexture = -1;
    game->motionBlurTexture = -1;
    for (int kind : {kSceneNormalDepth, kSceneSSAO, kSceneShadowMask, kSceneMotionBlur})
        view.renderOneScene(*list, sceneOfKind(kind));
    EXPECT_TRUE(gTrace.empty());
    EXPECT_EQ(0, countCalls("GXCopyTex"));
    // Nor with a texture the game does not have.
    game->normalDepthTexture = 6;
    // The fixture registered indices 0 to 5, so 6 is the first one past the end.
    view.renderOneScene(*list, sceneOfKind(kSceneNormalDepth));
    EXPECT_TRUE(gTrace.empty());
    // Nor without a game object.
    game.reset();
    // The view has to cope with a missing game object here. TearDown resets the same pointer
    // again, which does nothing once it is empty.
    view.renderOneScene(*list, sceneOfKind(kSceneNormalDepth));
    EXPECT_TRUE(gTrace.empty());
}

// Motion blur renders only while the views' switch is on; the scripts' enableMotionBlur
// reaches it through the script globals' hook the views fill.
TEST_F(BaseViewPassTest, TheMotionBlurSceneRendersOnlyWhileMotionBlurIsOn)
{
    // Installing the services writes into this global table, so the whole table is saved and put
    // back at the end.
    const SVeskoGlobalsHooks savedHooks = gVeskoGlobalsHooks;
    installViewServices();
    ASSERT_NE(nullptr, gVeskoGlobalsHooks.setMotionBlur);
    // The closing false shows that the switch also turns the scene off again after it has been on.
    for (bool on : {false, true, false}) {
        gTrace.clear();
        gVeskoGlobalsHooks.setMotionBlur(on);
        EXPECT_EQ(on, gUseMotionBlur);
        view.renderOneScene(*list, sceneOfKind(kSceneMotionBlur));
        EXPECT_EQ(on ? std::vector<std::string>{"motionBlur 5"} : std::vector<std::string>{}, gTrace) << on;
    }
    gVeskoGlobalsHooks = savedHooks;
}

TEST_F(BaseViewPassTest, ACopyTargetOfMinusOneIsSkipped)
{
    game->normalDepthCopyTexture = -1;
    view.renderOneScene(*list, sceneOfKind(kSceneNormalDepth));
    EXPECT_EQ(std::vector<std::string>{"normalDepth 0"}, gTrace);
    // The render into texture 0 still accounts for two copies; the two belonging to the skipped
    // copy are gone from the usual four.
    EXPECT_EQ(2, countCalls("GXCopyTex"));
}

TEST_F(BaseViewPassTest, TheMotionBlurSceneDrawsOverItsTexturesWindow)
{
    CDisplayListScene* scene = sceneOfKind(kSceneMotionBlur);
    // Begin and end are called directly so that the window can be read between them. The 32 x 16
    // texture is the only one of its size, so these numbers can't come from another target.
    view.beginRenderRTTScene(*list, scene);
    EXPECT_FLOAT_EQ(32.0f, CMini3D::winX2 - CMini3D::winX1);
    EXPECT_FLOAT_EQ(16.0f, CMini3D::winY2 - CMini3D::winY1);
    view.endRenderRTTScene(*list, scene);
    EXPECT_FALSE(CMini3D::renderToTextureFlag);
}

TEST_F(BaseViewPassTest, ARenderToTextureSceneDrawsWithoutShadowMaskAndSSAO)
{
    gUseSSAO = true;
    for (int detail : {1, 0}) {
        gTrace.clear();
        // The mirror detail decides whether actors are drawn inside the scene: 1 gives "actors 1"
        // and 0 gives "actors 0". Mask -1 and ssao 0 hold for both.
        gMirrorDetail = detail;
        view.renderOneScene(*list, sceneOfKind(kSceneRenderToTexture));
        EXPECT_EQ(std::vector<std::string>{"rtt mask -1 ssao 0 actors " + std::to_string(detail)}, gTrace);
        // The three overrides last only for the scene: the mask index returns to 3, and SSAO and
        // actor drawing are on again.
        EXPECT_EQ(3, game->shadowMaskTexture);
        EXPECT_TRUE(gUseSSAO);
        EXPECT_TRUE(gRenderActors);
    }
    gMirrorDetail = 1;
    gUseSSAO = false;
}

TEST_F(BaseViewPassTest, TheDepthSceneDrawsOpaqueNodesWithoutOpeningATarget)
{
    CDisplayListScene* scene = sceneOfKind(kSceneDepth);
    const CBoundingBox3D box(CVector(-1, -1, 9), CVector(1, 1, 11));
    CDisplayListNode* opaque = list->addNodeNoTrivialReject(box, recordNode, kNodeOpaque, nullptr, 0, "opaque");
    CDisplayListNode* glass = list->addNodeNoTrivialReject(box, recordNode, kNodeTransparent, nullptr, 0, "glass");
    ASSERT_TRUE(opaque && glass);
    // The sorted list is filled by hand because renderOneScene is called directly, without the
    // cull-and-sort step that would otherwise fill it.
    scene->sortedList[0].node = opaque;
    scene->sortedList[1].node = glass;
    scene->entryCount = 2;
    // The base view opens no target for a depth scene; ending one that was
    // never opened must not stop the program.
    for (bool softParticles : {true, false}) {
        gTrace.clear();
        gUseSoftParticles = softParticles;
        GXControlClearLog();
        view.renderOneScene(*list, scene);
        // The transparent node is in the sorted list too but leaves no trace in either round. With
        // soft particles off, the opaque node is skipped as well.
        EXPECT_EQ(softParticles ? std::vector<std::string>{"opaque@8"} : std::vector<std::string>{}, gTrace);
        EXPECT_FALSE(CMini3D::renderToTextureFlag);
        // The far distance is written everywhere first: one screen quad.
        ASSERT_FALSE(draws().empty());
    }
    gUseSoftParticles = true;
}

TEST_F(BaseViewPassTest, TheMainSceneOpensPostProcessingWhenTheOptionsAskForIt)
{
    CDisplayListScene* scene = sceneOfKind(kSceneMain);
    for (int postProcessing : {1, 0}) {
        // Each round starts with the oversize mode off, so the second round's result can't be left
        // over from the first.
        wiiRendEndOversizeEFBMode();
        // The option is set on the list, not on the view, since the main scene takes it from the
        // list it draws.
        list->renderOptions.postProcessing = uint8_t(postProcessing);
        view.beginRenderMainScene(*list, scene);
        EXPECT_EQ(postProcessing == 1, oversizeEFBActive);
        view.endRenderMainScene(*list, scene);
        CMini3D::endScene();
    }
    wiiRendEndOversizeEFBMode();
}

std::vector<CBoundingBox3D> gSetBoxes;

// Stands in for the level set's renderer. It copies the box, and it fails the test if a shadow
// asks for the set to be drawn sorted.
void recordSetBox(const CBoundingBox3D& box, bool sorted)
{
    EXPECT_FALSE(sorted);
    gSetBoxes.push_back(box);
}

// Steps from x to y and z through a pointer, which relies on the three floats of a vector lying
// next to each other in that order.
void expectBox(const CBoundingBox3D& box, const CVector& min, const CVector& max)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR((&min.x)[i], (&box.min.x)[i], 1e-4f) << i;
        EXPECT_NEAR((&max.x)[i], (&box.max.x)[i], 1e-4f) << i;
    }
}

// The level set receives the shadows through the world's service.
class BaseViewShadowTest : public BaseViewPassTest
{
protected:
    void SetUp() override
    {
        BaseViewPassTest::SetUp();
        // The shadow texture is cleared with the white texture, which level
        // set-up caches.
        if (!slotList)
            initTexture(kTextureTableSize);
        CMini3D::cache2DTextures();
        gSetBoxes.clear();
        saved = gViewWorldHooks;
        // All other world services are emptied, so the box recorder is the only one a shadow can
        // reach.
        gViewWorldHooks = SViewWorldHooks{};
        gViewWorldHooks.renderSetWithinBox = recordSetBox;
    }
    void TearDown() override
    {
        gViewWorldHooks = saved;
        CMini3D::resetTextureCache();
        BaseViewPassTest::TearDown();
    }
    SViewWorldHooks saved;
};

TEST_F(BaseViewShadowTest, ABlobShadowLandsOnTheSetInsideItsPyramid)
{
    // Called for its reset of the list; the scene itself is not needed by the blob shadow.
    sceneOfKind(kSceneMain);
    const CBoundingBox3D box(CVector(-2, 3, 8), CVector(2, 7, 12));  // radius 2 sqrt 3 around (0, 5, 10)
    CDisplayListNode* node = list->addNodeNoTrivialReject(box, recordNode, kNodeCheapShadow, nullptr, 0, "blob");
    ASSERT_NE(nullptr, node);
    SDisplayListCallbackInfo info{};
    info.node = node;
    info.list = list.get();
    // Drawing the shadow may change the constant colour, so it is kept here to check that it comes
    // back.
    const unsigned colour = CMini3D::constantColorARGB;
    view.renderCheapShadowGen2(info);
    ASSERT_EQ(1u, gSetBoxes.size());
    // 10 above the centre, from depth 7 to 20; half width 20 / s with
    // s = 5.6 x 4 / radius.
    const float half = 20.0f * node->radius / 22.4f;
    // The radius is 3.464, so half is about 3.09. The apex is at y 5 + 10 = 15; depths 7 and 20
    // below it give y 8 and -5. In z the box spans about 6.91 to 13.09.
    expectBox(gSetBoxes[0], CVector(-half, -5, 10 - half), CVector(half, 8, 10 + half));
    EXPECT_EQ(colour, CMini3D::constantColorARGB);
}

TEST_F(BaseViewShadowTest, AProjectedShadowLandsOnTheSetAndTheReceiversInsideTheLightsBox)
{
    CDisplayListScene* scene = sceneOfKind(kSceneMain);
    const CBoundingBox3D near(CVector(-1, -1, 9), CVector(1, 1, 11));
    const CBoundingBox3D far(CVector(-1, -1, 99), CVector(1, 1, 101));
    CDisplayListNode* caster = list->addNodeNoTrivialReject(near, recordNode, kNodeOpaque | kNodeShadowReceiver,
                                                            nullptr, 0, "caster");
    CDisplayListNode* inside = list->addNodeNoTrivialReject(near, recordNode, kNodeOpaque | kNodeShadowReceiver,
                                                            nullptr, 0, "inside");
    CDisplayListNode* plain = list->addNodeNoTrivialReject(near, recordNode, kNodeOpaque, nullptr, 0, "plain");
    CDisplayListNode* outside = list->addNodeNoTrivialReject(far, recordNode, kNodeOpaque | kNodeShadowReceiver,
                                                             nullptr, 0, "outside");
    ASSERT_TRUE(caster && inside && plain && outside);
    // Each of the other three nodes fails one condition: the caster would shadow itself, plain
    // lacks the receiver bit, and outside lies at z 99 to 101 while the light's box ends at 15.
    // Only inside passes them all.
    CDisplayListNode* entries[] = {caster, inside, plain, outside};
    for (int i = 0; i < 4; ++i)
        scene->sortedList[i].node = entries[i];
    scene->entryCount = 4;
    scene->camera.setFromMini3D();
    CBasicLightInfo light;
    light.boundingBox = CBoundingBox3D(CVector(-5, -5, 5), CVector(5, 5, 15));
    SDisplayListCallbackInfo info{};
    info.node = caster;
    info.list = list.get();
    info.view = &view;
    info.scene = scene;
    view.renderNodeShadowOnSetGen2(light, info, scene);
    ASSERT_EQ(1u, gSetBoxes.size());
    expectBox(gSetBoxes[0], light.boundingBox.min, light.boundingBox.max);
    EXPECT_EQ(std::vector<std::string>{"inside@11"}, gTrace);
}

TEST_F(BaseViewShadowTest, TheNodeShadowTextureIsDrawnInTheCastersGreyAndPutsTheViewBack)
{
    CDisplayListScene* scene = sceneOfKind(kSceneMain);
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setViewPosition(CVector(0, 0, 0));
    // Taken after the window and position are set, so that the scene's camera holds those values.
    scene->camera.setFromMini3D();
    // Radius sqrt 3 at radius + 25 from the camera: fade 0.5, grey 76.
    const float r = std::sqrt(3.0f);
    const CVector centre(0, 0, r + 25.0f);
    CDisplayListNode* node = list->addNodeNoTrivialReject(CBoundingBox3D(centre - CVector(1, 1, 1), centre + CVector(1, 1, 1)),
                                                          recordNode, kNodeShadowCaster, nullptr, 0, "caster");
    ASSERT_NE(nullptr, node);
    CBasicLightInfo light;
    std::strcpy(light.name, "moon");
    light.lightType = 2;
    light.orientation.identity();
    SDisplayListCallbackInfo info{};
    info.node = node;
    info.list = list.get();
    // A colour unlike the shadow's grey, so that a missing restore would show up below.
    CMini3D::setARGB(0xFF102030u);
    ASSERT_TRUE(view.beginRenderNodeShadowGen2(light, info, scene));
    // 255 x 0.6 x 0.5 is 76.5, truncated to 76, which is 0x4C in each colour channel, with full
    // alpha.
    EXPECT_EQ(0xFF4C4C4Cu, CMini3D::constantColorARGB);
    EXPECT_TRUE(CMini3D::renderToTextureFlag);
    EXPECT_EQ(0, CMini3D::renderToTextureNumber);
    EXPECT_FLOAT_EQ(64.0f, CMini3D::winX2 - CMini3D::winX1);
    // End has to undo all that begin changed: the open target, the constant colour and the 64-wide
    // window.
    view.endRenderNodeShadowGen2(info);
    EXPECT_FALSE(CMini3D::renderToTextureFlag);
    EXPECT_EQ(0xFF102030u, CMini3D::constantColorARGB);
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    EXPECT_EQ((std::vector<float>{0, 0, 640, 480}), (std::vector<float>{x1, y1, x2, y2}));
}

using BaseViewPassDeathTest = BaseViewPassTest;

// The death test runs the call in a child process, so the fatal stop ends only the child, and the
// message is matched against its error output.
TEST_F(BaseViewPassDeathTest, AnUnknownSceneKindIsFatal)
{
    CDisplayListScene* scene = sceneOfKind(5);
    EXPECT_DEATH(view.beginRenderRTTScene(*list, scene), "CBaseView::beginRenderRTTScene - Invalid Scene Type");
}

}  // namespace baseviewpasstest
