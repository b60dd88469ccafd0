// Render-to-texture gizmos: which gizmo renders a frame, the camera its
// scene gets, the setters and their fatal range checks, and the scene
// drawn through the base view into the reserved render texture.
#include "engine/render/rtt_gizmo.h"

#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/euler_angles.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list_world.h"
#include "tests/engine/render/render_fixture.h"

#include <cmath>
#include <memory>
#include <vector>

namespace rttgizmotest {

// The game's two textures come first, as at start-up.
const int kGameTextures = 2;

// An invented non-null address that only marks the main scene as having visibility. cullByX leaves
// that parameter unnamed, so the pointer is not read through there.
CPortalVisibility* const kFakeVisibility = reinterpret_cast<CPortalVisibility*>(0x1000);
// Actors farther than this along x count as outside the visible rooms.
float gCullBeyondX = 1e30f;
// Takes the place of the culling hook and has to match its signature. A result of 1 means hidden.
// The comparison is strict, so an actor exactly at the limit still counts as seen.
int cullByX(const CVector& centre, const CMatrix&, const CVector&, float, const CPortalVisibility*)
{
    return centre.x > gCullBeyondX ? 1 : 0;
}

// A view that records the render state its gizmo scene is drawn with.
class CRecordingView : public CBaseView
{
public:
    struct SDrawn {
        int target;
        float window[4];
        float zoomX, zoomY;
        unsigned clearColour;
    };
    std::vector<SDrawn> drawn;

    // Replaces the drawing with a snapshot of the global render state, taken while the base view
    // still has the texture set as its target.
    void renderRTTScene(CDisplayList&, CDisplayListScene*) override
    {
        SDrawn d;
        // The texture number counts only while the flag is set. Storing -1 otherwise keeps a draw
        // to the screen from passing as a draw into texture 0.
        d.target = CMini3D::renderToTextureFlag ? CMini3D::renderToTextureNumber : -1;
        CMini3D::getWindow(&d.window[0], &d.window[1], &d.window[2], &d.window[3]);
        d.zoomX = CMini3D::zoomX;
        d.zoomY = CMini3D::zoomY;
        // The mask drops the alpha byte, so a clear colour of 0xFF102030 is recorded as 0x102030.
        d.clearColour = CMini3D::constantColorARGB & 0xFFFFFFu;
        drawn.push_back(d);
    }
};

class RTTGizmoTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The count is global and decides the numbers handed out. Starting from 0, the game's
        // textures get 0 and 1, and the manager then reserves number 2, which equals
        // kGameTextures. The textures are created only after all three are registered.
        gSpecialTextures.renderTextureCount = 0;
        for (int i = 0; i < kGameTextures; ++i)
            addSpecialTexture(256, 256);
        gRTTGizmoManager->setupSpecialTextures();
        CMini3D::createSpecialTextures();
        list.reset(new CDisplayList);
        view.setWindow(0, 0, 640, 480);
        // Zoom works out as focal length / 18 in these tests, so 36 gives the view a zoom of 2.
        view.focalLength = 36.0f;
        view.renderOptions.portalCulling = 0;
        list->view = &view;
        // The hook is a global that some tests replace with cullByX. TearDown puts this saved
        // value back so the replacement does not reach later tests.
        savedCull = gDisplayListWorldHooks.cullOrientedBoxWithPortalVisibility;
        gCullBeyondX = 1e30f;
    }
    void TearDown() override
    {
        gDisplayListWorldHooks.cullOrientedBoxWithPortalVisibility = savedCull;
        // Gizmos go before the screens, because they were given references to those actors.
        for (CRTTGizmo* g : gizmos)
            delete g;
        for (CActor* a : screens)
            delete a;
        gRTTGizmoManager->reset();
        list.reset();
        CMini3D::freeSpecialTextures();
        gSpecialTextures.renderTextureCount = 0;
        RenderTest::TearDown();
    }

    // A set-up gizmo at the position looking along +z, shown by `shows`
    // screens.
    CRTTGizmo* placeGizmo(const CVector& position, int shows = 1)
    {
        // The fixture owns the gizmo through the vector, and TearDown deletes it. A test that
        // deletes one itself must take it out of the vector first.
        CRTTGizmo* g = new CRTTGizmo;
        gizmos.push_back(g);
        g->warpToEulerAngles(position, CEulerAngles(0, 0, 0));
        FastString error;
        CStrList warnings;
        EXPECT_TRUE(g->setup(error, warnings)) << (const char*)error;
        // With shows at 0 the gizmo has no reference and stays unregistered, which lets a test add
        // screens at positions of its own choosing.
        for (int i = 0; i < shows; ++i)
            g->addActorReference(newScreen(CVector(0, 0, 0)), false);
        return g;
    }
    CActor* newScreen(const CVector& position)
    {
        CActor* a = new CActor;
        screens.push_back(a);
        a->warpToEulerAngles(position, CEulerAngles(0, 0, 0));
        return a;
    }
    // A frame's render-to-texture set-up on a fresh list; the scenes added.
    int setUpFrame()
    {
        // Each call starts from an empty list, so a frame can be set up repeatedly within one
        // test. The main scene counts in sceneCount but not in the returned number: one rendering
        // gizmo gives 1 returned and a sceneCount of 2.
        list->reset();
        list->view = &view;
        list->sceneCount = 0;
        CDisplayListScene* main = list->addScene();
        main->kind = kSceneMain;
        main->visibility = kFakeVisibility;
        return gRTTGizmoManager->addScenesToDisplayList(*list);
    }
    // The result points into the list's own scenes, so fetch it again after each setUpFrame. It is
    // null when no gizmo rendered.
    const CDisplayListScene* gizmoScene() const
    {
        for (int i = 0; i < list->sceneCount; ++i)
            if (list->scenes[i].kind == kSceneRenderToTexture)
                return &list->scenes[i];
        return nullptr;
    }

    std::unique_ptr<CDisplayList> list;
    CRecordingView view;
    std::vector<CRTTGizmo*> gizmos;
    std::vector<CActor*> screens;
    int (*savedCull)(const CVector&, const CMatrix&, const CVector&, float, const CPortalVisibility*) = nullptr;
};

TEST_F(RTTGizmoTest, OnlyTheFirstEligibleGizmoRendersAFrame)
{
    CRTTGizmo* first = placeGizmo(CVector(0, 0, 0));
    CRTTGizmo* second = placeGizmo(CVector(5, 0, 0));
    ASSERT_EQ(2, gRTTGizmoManager->getGizmoCount());
    ASSERT_EQ(kGameTextures, gRTTGizmoManager->getRenderTexture());

    EXPECT_EQ(1, setUpFrame());
    EXPECT_EQ(2, list->sceneCount);
    EXPECT_EQ(kGameTextures, first->renderTexture);
    // A renderTexture of -1 marks a gizmo that was passed over for this frame.
    EXPECT_EQ(-1, second->renderTexture);
    ASSERT_NE(nullptr, gizmoScene());
    EXPECT_EQ(first, gizmoScene()->rttGizmo);
    EXPECT_EQ(nullptr, gizmoScene()->light);
    // The clip plane runs across the viewing axis through the gizmo.
    first->warpToEulerAngles(CVector(0, 0, 10), CEulerAngles(0, 0, 0));
    setUpFrame();
    EXPECT_NEAR(1.0f, first->clipNormal.z, 1e-6f);
    // The plane's distance is minus the dot product of normal and position: with normal (0, 0, 1)
    // and position (0, 0, 10) that is -10. The frame is set up again after the move because the
    // plane is checked as of that frame.
    EXPECT_NEAR(-10.0f, first->clipDistance, 1e-5f);
}

TEST_F(RTTGizmoTest, GizmosThatMayNotRenderLetTheNextOneRender)
{
    struct SCase {
        const char* what;
        // Lambdas without captures convert to this plain function pointer. The last case ignores
        // its gizmo and moves the global culling limit instead.
        void (*setUp)(CRTTGizmo* g);
    } cases[] = {
        {"far clip 0", [](CRTTGizmo* g) { g->farClip = 0.0f; }},
        {"negative far clip", [](CRTTGizmo* g) { g->farClip = -3.0f; }},
        {"no render", [](CRTTGizmo* g) { g->vSetNoRenderSetting(true); }},
        {"its screen is not seen", [](CRTTGizmo* g) { gCullBeyondX = 0.0f; }},
    };
    gDisplayListWorldHooks.cullOrientedBoxWithPortalVisibility = cullByX;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CRTTGizmo* blocked = placeGizmo(CVector(0, 0, 0), 0);
        // The two screens stand at x 100 and -100, so a limit of 0 hides only the blocked gizmo's
        // screen. At the usual limit of 1e30 both are seen, and the other three cases depend on
        // their own setting alone.
        blocked->addActorReference(newScreen(CVector(100, 0, 0)), false);
        CRTTGizmo* next = placeGizmo(CVector(0, 0, 0), 0);
        next->addActorReference(newScreen(CVector(-100, 0, 0)), false);
        c.setUp(blocked);
        EXPECT_EQ(1, setUpFrame());
        EXPECT_EQ(-1, blocked->renderTexture);
        EXPECT_EQ(next, gizmoScene() ? gizmoScene()->rttGizmo : nullptr);
        // The gizmos of this case stay alive until TearDown. Without emptying the manager, this
        // round's eligible gizmo would come first in the next round and take the frame.
        gRTTGizmoManager->reset();
        gCullBeyondX = 1e30f;
    }
    // Alone, a far clip of 0 renders nothing at all.
    placeGizmo(CVector(0, 0, 0))->farClip = 0.0f;
    EXPECT_EQ(0, setUpFrame());
    EXPECT_EQ(1, list->sceneCount);
}

TEST_F(RTTGizmoTest, ASingleAlwaysRenderReferenceSkipsTheVisibilityTestUntilASecondArrives)
{
    gDisplayListWorldHooks.cullOrientedBoxWithPortalVisibility = cullByX;
    gCullBeyondX = 0.0f;
    CRTTGizmo* g = placeGizmo(CVector(0, 0, 0), 0);
    CActor* hidden = newScreen(CVector(50, 0, 0));
    // The actor at x 50 lies beyond the limit of 0, so cullByX would call it hidden. The frame is
    // still rendered because the only reference asks for it always.
    g->addActorReference(hidden, true);
    g->addActorReference(hidden, true);  // counted once
    EXPECT_EQ(1, g->getReferenceCount());
    EXPECT_EQ(1, setUpFrame());
    g->addActorReference(newScreen(CVector(-50, 0, 0)), false);
    EXPECT_EQ(0u, g->flags & CRTTGizmo::kNoVisibilityTest);
    EXPECT_EQ(0, setUpFrame());
}

TEST_F(RTTGizmoTest, ReferencesAndEnablingRegisterTheGizmo)
{
    CRTTGizmo* g = placeGizmo(CVector(0, 0, 0), 0);
    g->onEnabled(true);
    EXPECT_FALSE(gRTTGizmoManager->isRegistered(g));  // nobody shows it yet
    // The gizmo was already enabled, so its first reference is enough to register it. Registration
    // takes both conditions, in either order.
    g->addActorReference(newScreen(CVector(0, 0, 0)), false);
    EXPECT_TRUE(gRTTGizmoManager->isRegistered(g));
    g->onEnabled(false);
    EXPECT_FALSE(gRTTGizmoManager->isRegistered(g));
    // Disabling kept the first reference, so the loop brings the attempts to kMaxReferences + 3.
    // Those over the limit are dropped without failing.
    for (int i = 1; i < CRTTGizmo::kMaxReferences + 3; ++i)
        g->addActorReference(newScreen(CVector(0, 0, 0)), false);
    EXPECT_EQ(CRTTGizmo::kMaxReferences, g->getReferenceCount());
    g->onEnabled(true);
    CRTTGizmo* other = placeGizmo(CVector(0, 0, 0));
    // Taken out of the vector before the delete, as TearDown would otherwise delete it a second
    // time.
    gizmos.pop_back();
    delete other;  // leaves the list, the others keep their order
    EXPECT_EQ(1, gRTTGizmoManager->getGizmoCount());
    EXPECT_TRUE(gRTTGizmoManager->isRegistered(g));
}

TEST_F(RTTGizmoTest, TheSceneZoomFollowsTheViewAndTheOwnSettings)
{
    struct SCase {
        const char* what;
        float windowWidth, windowHeight;
        void (*setUp)(CRTTGizmo* g);
        float zoomX, aspect;
    } cases[] = {
        {"4:3 view", 640, 480, nullptr, 2.0f, 640.0f / 480.0f},
        {"16:9 view", 832, 468, nullptr, 2.0f * 0.75f, 832.0f / 468.0f},
        {"own aspect", 832, 468, [](CRTTGizmo* g) { g->vSetOwnAspectRatio(2.0f); }, 2.0f, 2.0f},
        {"derived aspect", 832, 468, [](CRTTGizmo* g) { g->vUseDerivedAspectRatio(true); }, 2.0f, 1.0f},
        {"own focal length", 640, 480, [](CRTTGizmo* g) { g->vSetOwnFocalLength(54.0f); }, 3.0f, 640.0f / 480.0f},
        {"own field of view", 640, 480, [](CRTTGizmo* g) { g->vSetOwnFOV(float(M_PI / 2)); }, 1.0f,
         640.0f / 480.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CRTTGizmo* g = placeGizmo(CVector(0, 0, 0));
        g->focalLength = -1.0f;  // no level value to take over
        // A null setUp leaves the gizmo following the view.
        if (c.setUp)
            c.setUp(g);
        view.setWindow(0, 0, c.windowWidth, c.windowHeight);
        ASSERT_EQ(1, setUpFrame());
        const SSceneCamera& camera = gizmoScene()->camera;
        EXPECT_NEAR(c.zoomX, camera.zoomX, 1e-5f);
        EXPECT_NEAR(c.zoomX * c.aspect, camera.zoomY, 1e-4f);
        EXPECT_EQ(0.25f, camera.nearZ);
        EXPECT_EQ(64.0f, camera.farZ);
        // The first registered gizmo takes the frame, so this one must leave the manager before
        // the next case places its own.
        gRTTGizmoManager->reset();
    }
}

TEST_F(RTTGizmoTest, ALevelFocalLengthTakesEffectFromTheSecondFrame)
{
    CRTTGizmo* g = placeGizmo(CVector(0, 0, 0));
    view.focalLength = 18.0f;  // the view's zoom is 1
    g->focalLength = 36.0f;
    // Nothing changes between the two calls. The first frame still uses the view's zoom, 18 / 18 =
    // 1, and the second uses the gizmo's own, 36 / 18 = 2.
    ASSERT_EQ(1, setUpFrame());
    EXPECT_NEAR(1.0f, gizmoScene()->camera.zoomX, 1e-6f);
    ASSERT_EQ(1, setUpFrame());
    EXPECT_NEAR(2.0f, gizmoScene()->camera.zoomX, 1e-6f);
}

TEST_F(RTTGizmoTest, SettersSwitchOffToTheirDefaults)
{
    CRTTGizmo g;
    g.vSetOwnFarClip(10.0f);
    EXPECT_EQ(10.0f, g.farClip);
    g.vSetOwnFarClip(0.0f);
    EXPECT_EQ(64.0f, g.farClip);  // the constructor's value, not 0.64
    EXPECT_EQ(0u, g.flags & CRTTGizmo::kOwnFarClip);
    g.vSetOwnNearClip(-1.0f);
    EXPECT_EQ(0.25f, g.nearClip);
    g.vSetOwnFocalLength(36.0f);
    EXPECT_EQ(2.0f, g.zoom);
    g.vSetOwnFocalLength(0.0f);
    EXPECT_EQ(1.27f, g.zoom);
    EXPECT_EQ(-1.0f, g.focalLength);
    EXPECT_FALSE(g.bClearToColor());
    g.vSetClearToColor(0xFF00FF00);
    EXPECT_TRUE(g.bClearToColor());
    g.vSetBorderSize(0.25f);
    // The size and each offset may add up to 1 at most, and 0.25 + 0.75 is exactly that limit, so
    // it is accepted.
    g.vSetBorderSizeOffsets(0.75f, 0.0f);
    EXPECT_EQ(0.75f, g.borderOffsetX);
}

TEST_F(RTTGizmoTest, OutOfRangeBordersAreFatal)
{
    CRTTGizmo g;
    // A death test runs its statement in a child process, so the refused values leave this gizmo
    // unchanged for the checks that follow.
    EXPECT_DEATH(g.vSetBorderSize(-0.1f), "Border size must be >= 0.0f");
    EXPECT_DEATH(g.vSetBorderSize(1.5f), "Border size must be <= 1.0f");
    EXPECT_DEATH(g.vSetBorderSizeOffsets(0.0f, -0.5f), "Border size offsets must be >= 0.0f");
    EXPECT_DEATH(g.vSetBorderSizeOffsets(1.5f, 0.0f), "Border size offsets must be <= 1.0f");
    // Each value is within range on its own, but 0.5 + 0.6 = 1.1 goes over the joint limit.
    g.vSetBorderSize(0.5f);
    EXPECT_DEATH(g.vSetBorderSizeOffsets(0.6f, 0.0f), "Border size and offsets are relative \\(0.0 - 1.0f MAX!");
}

TEST_F(RTTGizmoTest, TheBorderShrinksTheWindowOnBothSides)
{
    CRTTGizmo* g = placeGizmo(CVector(0, 0, 0));
    g->vSetBorderSize(0.125f);
    g->vSetBorderSizeOffsets(0.125f, 0.0f);
    ASSERT_EQ(1, setUpFrame());
    const SSceneCamera& camera = gizmoScene()->camera;
    // On a texture 256 wide, the size takes 32 pixels and the x offset another 32 from either
    // side, giving 64 to 192. Vertically only the size counts, giving 32 to 224.
    EXPECT_EQ(64.0f, camera.windowX1);
    EXPECT_EQ(32.0f, camera.windowY1);
    EXPECT_EQ(192.0f, camera.windowX2);
    EXPECT_EQ(224.0f, camera.windowY2);
    // A border that leaves no window draws nothing.
    g->vSetBorderSize(0.5f);
    g->vSetBorderSizeOffsets(0.0f, 0.0f);
    EXPECT_EQ(0, setUpFrame());
}

TEST_F(RTTGizmoTest, WithNoSpecialTextureLeftTheGizmosRenderNothing)
{
    CMini3D::freeSpecialTextures();
    // At this count the manager already refuses to reserve: it reports -1 and leaves the count as
    // it was.
    gSpecialTextures.renderTextureCount = kMaxSpecialTextures - 1;
    gRTTGizmoManager->setupSpecialTextures();
    EXPECT_EQ(-1, gRTTGizmoManager->getRenderTexture());
    EXPECT_EQ(kMaxSpecialTextures - 1, gSpecialTextures.renderTextureCount);
    CRTTGizmo* g = placeGizmo(CVector(0, 0, 0));
    EXPECT_EQ(0, setUpFrame());
    EXPECT_EQ(-1, g->renderTexture);
    // The count stands for textures that were not created, so it goes back to 0 before TearDown
    // frees the special textures.
    gSpecialTextures.renderTextureCount = 0;
}

TEST_F(RTTGizmoTest, TheViewDrawsTheGizmoSceneIntoItsTextureAndGivesTheWindowBack)
{
    CRTTGizmo* g = placeGizmo(CVector(0, 0, 0));
    g->vSetClearToColor(0xFF102030);
    // Unlike the other tests, this one goes through the view itself: createDisplayList adds the
    // gizmo's scene and renderDisplayList draws it, calling the recording override.
    view.createDisplayList(*list);
    ASSERT_EQ(1, list->rttSceneCount);
    GXControlClearLog();
    view.renderDisplayList(*list);
    ASSERT_EQ(1u, view.drawn.size());
    const CRecordingView::SDrawn& d = view.drawn[0];
    EXPECT_EQ(kGameTextures, d.target);
    // With no border set, the window covers the whole 256 by 256 texture.
    EXPECT_EQ(256.0f, d.window[2]);
    EXPECT_EQ(256.0f, d.window[3]);
    EXPECT_NEAR(2.0f, d.zoomX, 1e-6f);
    EXPECT_EQ(0x102030u, d.clearColour);
    EXPECT_EQ(0, CMini3D::renderToTextureFlag);
}

}  // namespace rttgizmotest
