// Video screens and their gizmos: the video each gizmo renders into its
// texture, the texture a screen's model draws with, the gizmo's player
// through open, end and reopen, and the manager's reset filled by the
// program's own video start-up.
#include "engine/render/video_to_texture.h"

#include "engine/game/levelprep_systems.h"
#include "engine/platform/consolescreen_hooks.h"
#include "engine/render/display_list.h"
#include "engine/render/video_player.h"
#include "engine/render/video_services.h"
#include "engine/render/video_to_texture_gizmo.h"
#include "engine/render/wiirend_texture.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_defs.h"
#include "engine/script/vesko_vm.h"
#include "sdk/dvd/dvd.h"
#include "sdk/video/control.h"
#include "tests/engine/render/model_fixture.h"
#include "tests/support/video_builder.h"

#include <memory>
#include <string>
#include <vector>

namespace videoscreentest {

// Video time stands still unless a test adds to this, so the number of frames due never depends on
// how fast the machine runs. SetUp puts it back to 1 for each test.
OSTime gScreenVideoNow = 1;
OSTime screenVideoNow()
{
    return gScreenVideoNow;
}
const OSTime kScreenVideoFrame = OS_TIMER_CLOCK / 30;
// Entries put into the special texture table ahead of the gizmo manager's own. With two of them at
// indices 0 and 1, the gizmos' textures are expected at 2 and 3.
const int kGameTextures = 2;

// Each frame is one flat colour, and successive frames differ only in the lowest byte: 0x20, 0x21,
// 0x22 for a movie of three. The tests look at sizes, frame counts and which texture is drawn, not
// at the picture.
HostBytes movie(uint32_t width, uint32_t height, int frames)
{
    CVideoBuilder b;
    b.width = width;
    b.height = height;
    for (int n = 0; n < frames; ++n)
        b.addRgbaFrame(HostVector<uint32_t>(width * height, 0xC0408020u + n), false);
    return b.build();
}

// Puts a one-triangle model, two short movies and a texture table on top of the model fixture.
// Gizmos and screens made through placeGizmo and placeScreen belong to the fixture, which deletes
// them after the test.
class VideoScreenTest : public RenderModelTest {
protected:
    void SetUp() override
    {
        RenderModelTest::SetUp();
        SSmbBuild b;
        b.materials.push_back(smbPlainMaterial(0));
        b.meshParts.push_back(smbTrianglePart("screen", 0));
        addModel("screen", b);
        addFile("wide.bik", movie(32, 18, 3));
        addFile("small.bik", movie(8, 4, 2));
        mountDisc();
        DVDInit();
        VideoControlReset();
        gScreenVideoNow = 1;
        VideoControlSetClock(screenVideoNow);
        CVideoPlayer::initPlatformVideoFileExtensions();
        // Counting from 0 fixes the indices the tests rely on, whatever an earlier test left in
        // the table.
        gSpecialTextures.renderTextureCount = 0;
        for (int i = 0; i < kGameTextures; ++i)
            addSpecialTexture(256, 256);
        // The manager claims its entries before createSpecialTextures runs, so that the textures
        // are created for the game's entries and the manager's together.
        gVideoToTextureGizmoManager->setupSpecialTextures();
        CMini3D::createSpecialTextures();
        list.reset(new CDisplayList);
        // Reaches 50 units either way from the origin, so that the small model lies inside it.
        // drawScreen fails if the screen gets no display list node.
        list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-50, -50, -50), CVector(50, 50, 50)));
        list->masterClipVolume = list->visibleClipVolume;
        video_render_target = -1;
    }
    void TearDown() override
    {
        // Screens go before gizmos: each screen holds a handle to its gizmo and gives back its
        // reference when it is deleted.
        for (CVideoToTexture* s : screens)
            delete s;
        for (CVideoToTextureGizmo* g : gizmos)
            delete g;
        // The manager is global and outlives the test, so its places are emptied here for the next
        // one.
        gVideoToTextureGizmoManager->reset();
        list.reset();
        CMini3D::freeSpecialTextures();
        gSpecialTextures.renderTextureCount = 0;
        VideoControlSetClock(nullptr);
        VideoControlReset();
        video_render_target = -1;
        RenderModelTest::TearDown();
    }

    // Leaves the gizmo set up but not enabled, so it has no place with the manager until onEnabled
    // is called or an enabled screen refers to it. A video that cannot be opened does not make
    // setup fail; the gizmo then has no player.
    CVideoToTextureGizmo* placeGizmo(const char* video, int looping = 1)
    {
        CVideoToTextureGizmo* g = new CVideoToTextureGizmo;
        gizmos.push_back(g);
        g->videoName = video;
        g->looping = looping;
        FastString error;
        CStrList warnings;
        EXPECT_TRUE(g->setup(error, warnings)) << (const char*)error;
        return g;
    }
    // The handle is filled in before setup and before enabling, because enabling the screen is
    // what adds a reference to the gizmo and registers it. A null gizmo leaves the handle as
    // constructed.
    CVideoToTexture* placeScreen(CVideoToTextureGizmo* gizmo)
    {
        CVideoToTexture* s = new CVideoToTexture;
        screens.push_back(s);
        s->modelInstance.setModelName("screen");
        if (gizmo)
            s->hVideoToTextureGizmo = CEntityHandle<CActor>(static_cast<CActor*>(gizmo));
        FastString error;
        CStrList warnings;
        EXPECT_TRUE(s->setup(error, warnings)) << (const char*)error;
        s->onEnabled(true);
        return s;
    }
    // Renders the videos into their textures, adds the screen and draws its
    // node in the lit pass; the texture stage 0 drew with.
    const CTexture* drawScreen(CVideoToTexture* screen)
    {
        list->reset();
        // Has to come before the screen is added: this call renders the registered videos and
        // gives each gizmo its renderTexture, on which the screen's choice of texture depends.
        gVideoToTextureGizmoManager->addScenesToDisplayList(*list);
        CDisplayListNode* node = screen->addToDisplayList(*list);
        // An ASSERT cannot be used in a function that returns a value, hence the EXPECT followed
        // by a return of null.
        EXPECT_NE(nullptr, node);
        if (!node)
            return nullptr;
        // Empties the stage first, so that the texture read at the end was set by this draw and is
        // not left over from an earlier one.
        CMini3D::disableTextureStage(0);
        SDisplayListCallbackInfo info;
        info.context.reset();
        info.context.renderMode = 3;
        info.node = node;
        info.list = list.get();
        info.view = nullptr;
        info.scene = nullptr;
        info.clipVolume = nullptr;
        node->callback(&info);
        // Rendering into the video textures must leave no render target selected, or later drawing
        // would go into a video's texture.
        EXPECT_EQ(-1, video_render_target);
        return desiredTexture[0];
    }

    std::unique_ptr<CDisplayList> list;
    // Both vectors own what they point to. A test that deletes an object itself has to take it out
    // of its vector, or TearDown would delete it a second time.
    std::vector<CVideoToTextureGizmo*> gizmos;
    std::vector<CVideoToTexture*> screens;
};

TEST_F(VideoScreenTest, AScreenShowsItsGizmosRenderTextureAndNoneWithoutAVideo)
{
    CVideoToTextureGizmo* playing = placeGizmo("wide");
    ASSERT_NE(nullptr, playing->getPlayer());
    CVideoToTexture* screen = placeScreen(playing);
    // The gizmo was never enabled directly; the reference from the enabled screen alone has
    // registered it.
    EXPECT_TRUE(gVideoToTextureGizmoManager->isRegistered(playing));
    const int texture = gVideoToTextureGizmoManager->getRenderTexture(0);
    // Stops the test on a mismatch, since the value is used as an index into renderTextureList
    // straight after.
    ASSERT_EQ(kGameTextures, texture);
    EXPECT_EQ(&renderTextureList[texture], drawScreen(screen));
    EXPECT_EQ(texture, playing->renderTexture);
    EXPECT_EQ(playing, gVideoToTextureGizmoManager->getLastGizmo());

    // A gizmo whose video did not open, and a screen without a gizmo, draw
    // the model's own material.
    CVideoToTextureGizmo* broken = placeGizmo("missing");
    EXPECT_EQ(nullptr, broken->getPlayer());
    std::string said;
    for (const std::string& w : sWarnings)
        said += w + "\n";
    EXPECT_NE(std::string::npos, said.find("GENERAL: **WARNING**: Failed to open video (missing)\n")) << said;
    // Both screens exist before the first is drawn, and the playing gizmo is still registered and
    // rendered on each draw. Comparing with every render texture shows that neither screen borrows
    // its video.
    for (CVideoToTexture* other : {placeScreen(broken), placeScreen(nullptr)}) {
        const CTexture* t = drawScreen(other);
        for (int i = 0; i < kRenderTextureCount; ++i)
            EXPECT_NE(&renderTextureList[i], t);
    }
}

TEST_F(VideoScreenTest, TheManagerRendersTwoGizmosInTheirPlacesAndNoThird)
{
    CVideoToTextureGizmo* first = placeGizmo("wide");
    CVideoToTextureGizmo* second = placeGizmo("small");
    // Same movie as the second, so a refusal can only come from the manager's two places being
    // taken and not from the video.
    CVideoToTextureGizmo* third = placeGizmo("small");
    // Enabled without any screen still renders.
    for (CVideoToTextureGizmo* g : {first, second, third})
        g->onEnabled(true);
    EXPECT_EQ(2, gVideoToTextureGizmoManager->getGizmoCount());
    EXPECT_FALSE(gVideoToTextureGizmoManager->isRegistered(third));
    GXControlClearLog();
    // The return value and the scene count stay 0 because the videos are drawn into their textures
    // at once and queue no scenes. The GXCopyTex calls in the log are the trace they leave.
    EXPECT_EQ(0, gVideoToTextureGizmoManager->addScenesToDisplayList(*list));
    EXPECT_EQ(0, list->sceneCount);
    EXPECT_EQ(kGameTextures, first->renderTexture);
    EXPECT_EQ(kGameTextures + 1, second->renderTexture);
    EXPECT_EQ(-1, third->renderTexture);
    EXPECT_GE(GXControlCountCalls("GXCopyTex"), 2u);
    // Disabling keeps the other in order; reset forgets both.
    first->onEnabled(false);
    // The second gizmo moves from place 1 to place 0. Its renderTexture catches up only when the
    // videos are rendered again.
    EXPECT_EQ(second, gVideoToTextureGizmoManager->getGizmo(0));
    gVideoToTextureGizmoManager->reset();
    EXPECT_EQ(0, gVideoToTextureGizmoManager->getGizmoCount());
    // Reset also writes -1 back into the gizmos it forgets, so none keeps pointing at a texture
    // that is no longer its own.
    EXPECT_EQ(-1, second->renderTexture);
}

// Two screens over two gizmos; the first gizmo is switched off while its
// screen stays: the second gizmo moves into the first place and its video
// into the first texture, and the first gizmo's screen, whose video is no
// longer rendered, shows no video texture (not the other gizmo's video).
TEST_F(VideoScreenTest, AScreenOfADisabledGizmoShowsNoOtherGizmosVideo)
{
    CVideoToTextureGizmo* first = placeGizmo("wide");
    CVideoToTextureGizmo* second = placeGizmo("small");
    CVideoToTexture* firstScreen = placeScreen(first);
    CVideoToTexture* secondScreen = placeScreen(second);
    const int t0 = gVideoToTextureGizmoManager->getRenderTexture(0);
    const int t1 = gVideoToTextureGizmoManager->getRenderTexture(1);
    EXPECT_EQ(&renderTextureList[t0], drawScreen(firstScreen));
    EXPECT_EQ(&renderTextureList[t1], drawScreen(secondScreen));

    first->onEnabled(false);
    // Disabling takes away the gizmo's place but does not close its video. A valid player is
    // therefore not enough for a screen to show a video texture; the gizmo must also be rendered.
    ASSERT_TRUE(first->getPlayer()->isValid());
    EXPECT_EQ(1, gVideoToTextureGizmoManager->getGizmoCount());
    // drawScreen renders the videos again, and that is when the second gizmo changes from t1 to
    // t0.
    EXPECT_EQ(&renderTextureList[t0], drawScreen(secondScreen));
    EXPECT_EQ(t0, second->renderTexture);
    EXPECT_EQ(-1, first->renderTexture);
    const CTexture* shown = drawScreen(firstScreen);
    // The check includes t0, which the first gizmo used before and which now holds the second
    // gizmo's video.
    for (int i = 0; i < kRenderTextureCount; ++i)
        EXPECT_NE(&renderTextureList[i], shown) << i;

    // Switched on again it takes the free place and shows its own video.
    first->onEnabled(true);
    // The second gizmo keeps place 0, so the first comes back in place 1 and the two textures are
    // swapped compared with the start.
    EXPECT_EQ(&renderTextureList[t1], drawScreen(firstScreen));
    EXPECT_EQ(&renderTextureList[t0], drawScreen(secondScreen));
}

TEST_F(VideoScreenTest, ScreenReferencesRegisterTheGizmoOnce)
{
    CVideoToTextureGizmo* g = placeGizmo("wide");
    CVideoToTexture* a = placeScreen(g);
    a->onEnabled(true);  // a second time counts once
    EXPECT_EQ(1, g->getReferenceCount());
    CVideoToTexture* b = placeScreen(g);
    EXPECT_EQ(2, g->getReferenceCount());
    // The count drops from 2 to 1, and the reference held by the other screen keeps the gizmo
    // registered.
    a->onEnabled(false);
    EXPECT_TRUE(gVideoToTextureGizmoManager->isRegistered(g));
    // The last entry is b. It leaves the vector before the delete so that TearDown does not free
    // it again.
    screens.pop_back();
    delete b;  // the last reference goes with its screen
    EXPECT_EQ(0, g->getReferenceCount());
    EXPECT_FALSE(gVideoToTextureGizmoManager->isRegistered(g));
}

TEST_F(VideoScreenTest, SetVideoSizesTheVideoTexturesAndOpensOverAnEarlierVideo)
{
    CVideoToTextureGizmo* g = placeGizmo("");
    g->onEnabled(true);
    ASSERT_NE(nullptr, g->getPlayer());
    const int t0 = gVideoToTextureGizmoManager->getRenderTexture(0);
    const int t1 = gVideoToTextureGizmoManager->getRenderTexture(1);
    EXPECT_EQ(64, gSpecialTextures.renderTextureSize[t0][0]);
    g->setVideo("wide");
    EXPECT_STREQ("wide", (const char*)g->videoName);
    ASSERT_TRUE(g->getPlayer()->isValid());
    // The entry takes on the size of the opened movie, 32 x 18, in place of 64. The second place's
    // entry has no new video and stays 64 x 64.
    EXPECT_EQ(32, gSpecialTextures.renderTextureSize[t0][0]);
    EXPECT_EQ(18, gSpecialTextures.renderTextureSize[t0][1]);
    EXPECT_EQ(64, gSpecialTextures.renderTextureSize[t1][0]);
    EXPECT_EQ(64, gSpecialTextures.renderTextureSize[t1][1]);
    // A second video replaces the one playing.
    g->setVideo("small");
    EXPECT_STREQ("small", g->getPlayer()->getFileName());
    EXPECT_EQ(8, gSpecialTextures.renderTextureSize[t0][0]);
}

TEST_F(VideoScreenTest, AFinishedVideoIsClosedAndItsScreensFallBack)
{
    CVideoToTextureGizmo* g = placeGizmo("small", 0);
    CVideoToTexture* screen = placeScreen(g);
    // The movie has two frames and does not loop, so five rounds are more than enough; the bound
    // only keeps a video that never ends from hanging the test. The clock moves one frame per
    // round so that the next frame is due.
    for (int i = 0; i < 5 && g->getPlayer()->isValid(); ++i) {
        g->process(1.0f / 30);
        gScreenVideoNow += kScreenVideoFrame;
    }
    // The video is closed but the player object stays and keeps the file name, so the gizmo can
    // open the same video again.
    ASSERT_NE(nullptr, g->getPlayer());
    EXPECT_FALSE(g->getPlayer()->isValid());
    EXPECT_STREQ("small", g->getPlayer()->getFileName());
    const CTexture* t = drawScreen(screen);
    for (int i = 0; i < kRenderTextureCount; ++i)
        EXPECT_NE(&renderTextureList[i], t);
    // After a disc error the video rendered last opens again, looping.
    installVideoServices();
    gConsoleScreenHooks.reopenVideos();
    EXPECT_TRUE(g->getPlayer()->isValid());
    // The gizmo was placed with looping 0, so the looping comes from the reopening and not from
    // the gizmo's own setting.
    EXPECT_TRUE(g->getPlayer()->isLooping());
}

TEST_F(VideoScreenTest, WithTheTableFullTheGizmosRenderNothing)
{
    // The textures made by SetUp are freed before the count is overwritten with a pretended one.
    CMini3D::freeSpecialTextures();
    // With two entries left below the maximum the setup already refuses: getRenderTexture gives -1
    // and the count is left as it was.
    gSpecialTextures.renderTextureCount = kMaxSpecialTextures - 2;
    gVideoToTextureGizmoManager->setupSpecialTextures();
    EXPECT_EQ(-1, gVideoToTextureGizmoManager->getRenderTexture(0));
    EXPECT_EQ(kMaxSpecialTextures - 2, gSpecialTextures.renderTextureCount);
    // The pretended entries have no textures behind them, so the count returns to 0 before
    // anything is rendered.
    gSpecialTextures.renderTextureCount = 0;
    CVideoToTextureGizmo* g = placeGizmo("wide");
    g->onEnabled(true);
    GXControlClearLog();
    gVideoToTextureGizmoManager->addScenesToDisplayList(*list);
    EXPECT_EQ(0u, GXControlGetDrawCount());
    EXPECT_EQ(-1, g->renderTexture);
}

// The program's own video start-up fills the level reset.
TEST_F(VideoScreenTest, TheProgramsStartUpResetsTheVideoGizmosWithTheLevel)
{
    SLevelPrepSystems saved = gLevelPrepSystems;
    // Cleared first, so that finding it set afterwards proves installVideoServices filled it.
    gLevelPrepSystems.resetVideoToTextureGizmos = nullptr;
    installVideoServices();
    ASSERT_NE(nullptr, gLevelPrepSystems.resetVideoToTextureGizmos);
    CVideoToTextureGizmo* g = placeGizmo("wide");
    g->onEnabled(true);
    // Gives the gizmo a texture and makes it the last one rendered. Without this the checks for -1
    // and null would hold even if the reset did nothing.
    gVideoToTextureGizmoManager->addScenesToDisplayList(*list);
    gLevelPrepSystems.resetVideoToTextureGizmos();
    EXPECT_EQ(0, gVideoToTextureGizmoManager->getGizmoCount());
    EXPECT_EQ(-1, g->renderTexture);
    EXPECT_EQ(nullptr, gVideoToTextureGizmoManager->getLastGizmo());
    gLevelPrepSystems = saved;
}

// Scripts reach the gizmo and the screen; a null object fails the call
// with the method's name.
TEST_F(VideoScreenTest, ScriptMethodsSetTheVideoAndFailOnANullObject)
{
    VeskoVirtualMachine::init();
    // Lives as long as the process, so repeating the test in one run does not export the classes a
    // second time.
    static bool classesExported = false;
    if (!classesExported) {
        classesExported = true;
        CVideoToTextureGizmo::initClass(nullptr);
        CVideoToTexture::initClass(nullptr);
    }
    typedef void (*Proxy)(void*);
    // Finds a native method by class name and exact declaration. Gives null if the key cannot be
    // built, nothing is exported under it, or the export is not native. The export holds the
    // function as a 32-bit word, which wordToPtr turns back into a host pointer.
    auto find = [](const char* className, const char* declaration) -> Proxy {
        char key[kVeskoErrorBufferSize];
        if (!VeskoVirtualMachine::buildNativeFunctionKey(className, declaration, key, sizeof key))
            return nullptr;
        const VeskoExport* e = VeskoVirtualMachine::findExport(key);
        return e && e->kind == VeskoExport::eKind_Native ? reinterpret_cast<Proxy>(wordToPtr(uint32_t(e->value)))
                                                         : nullptr;
    };
    const struct {
        const char* className;
        const char* declaration;
        const char* message;
    } cases[] = {
        {"CVideoToTextureGizmo", "void setVideo(string videoPath)",
         "CVideoToTextureGizmo::setVideo - called on NULL object"},
        {"CVideoToTextureGizmo", "void setVideoName(string videoPath)",
         "CVideoToTextureGizmo::setVideoName - called on NULL object"},
        {"CVideoToTexture", "void setFade(float fade)", "CVideoToTexture::setFade - called on NULL object"},
    };
    for (const auto& c : cases) {
        Proxy proxy = find(c.className, c.declaration);
        ASSERT_NE(nullptr, proxy) << c.declaration;
        // Every word is zero, so the object the proxy reads from the frame is null.
        uint32_t frame[4] = {};
        // Cleared for each case, so that a proxy raising nothing cannot pass on the exception of
        // the one before.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        proxy(frame);
        EXPECT_EQ(eProcessTick_NativeException, VeskoVirtualMachine::nativeFunctionExceptionCode) << c.declaration;
        EXPECT_STREQ(c.message, VeskoVirtualMachine::nativeFunctionExceptionMessage);
    }
    VeskoVirtualMachine::kill();
}

}  // namespace videoscreentest
