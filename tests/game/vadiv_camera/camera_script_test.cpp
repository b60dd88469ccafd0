// The camera's script face: the dance camera's set-up and cuts, the shake,
// impact and cinematic calls through their frames, the messages on a null
// view, the global "gMainView" and the tweakables.
#include "tests/game/vadiv_camera/camera_fixture.h"

#include "engine/core/vartable.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/game_views.h"
#include "tests/support/native_call.h"

namespace camerascripttest {

using namespace camera_rig;

// Calls the camera's native script functions the way a script would and checks what each leaves on
// the view. The fixture starts the virtual machine on top of the camera stage, then callView packs
// a view and its arguments into a frame of 32-bit words and hands it to the export found by class
// name and exact declaration. The tests then read the view's fields directly, or the machine's
// exception code and message. Those two are static and outlive a call, so they must be cleared
// before a result is judged by them.
class CameraScript : public CameraStage {
protected:
    void SetUp() override
    {
        CameraStage::SetUp();
        VeskoVirtualMachine::init();
        buildGameViewList();
        CGameView::initClass();
        // Static state, so a failure left by an earlier test would otherwise show up in this one.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
    }
    void TearDown() override
    {
        // Reverse of the set-up: the machine goes down while the stage it was started on still
        // stands.
        VeskoVirtualMachine::kill();
        CameraStage::TearDown();
    }
    // A frame for a method of the view: the view's word, then the
    // arguments' words.
    void callView(const char* declaration, std::vector<uint32_t> arguments, CGameView* on)
    {
        // Zeroing the whole frame makes any argument that is not passed read as zero or null.
        // There is room for the view and fifteen arguments; the longest call here passes ten.
        frame.assign(16, 0);
        frame[0] = on ? ptrToWord(on) : 0;
        for (size_t i = 0; i < arguments.size(); ++i)
            frame[i + 1] = arguments[i];
        callNativeExport("CGameView", declaration, frame.data());
    }
    // Copies the bits instead of converting the value: 1.0f must travel as 0x3F800000, not as the
    // integer 1. Integers and flags go into the frame as they are.
    static uint32_t f(float v)
    {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return w;
    }
    static uint32_t w(void* p) { return p ? ptrToWord(p) : 0; }
    // A member, so that a test can also lay out by hand a frame callView cannot build from single
    // words.
    std::vector<uint32_t> frame;
};

TEST_F(CameraScript, TheLevelScriptSetsUpTheDanceCameraAndItsCuts)
{
    // This test drives the global main view, not the fixture's own view.
    CGameView* main = gRenderView;
    ASSERT_NE(main, nullptr);
    main->reset(dancer);
    callView("void setupVadivCamera(@CWayPoint startPoint, @CWayPoint middlePoint, @CWayPoint endPoint, "
             "float driftSpeed, float driftRadius, int min, int max)",
             {w(start), w(middle), w(end), f(0.2f), f(0.75f), 3, 6}, main);
    EXPECT_EQ(main->cameraMode, CGameView::eCamMode_Vadiv);
    expectNear(main->vadiv.startPoint, CVector(0, 4, -20), "start");
    expectNear(main->vadiv.middlePoint, CVector(0, 5, -12), "middle");
    expectNear(main->vadiv.endPoint, CVector(0, 3, -7), "end");
    // Exact comparison is right here, because the float's bits cross the frame unchanged.
    EXPECT_EQ(main->vadiv.driftSpeed, 0.2f);
    EXPECT_EQ(main->vadiv.driftRadius, 0.75f);
    EXPECT_EQ(main->vadiv.minMeasures, 3);
    EXPECT_EQ(main->vadiv.maxMeasures, 6);
    CWayPoint* cut = wayPoint("Cut", CVector(5, 1, 2));
    callView("void addVadivCameraCutPos(@CWayPoint cutPoint)", {w(cut)}, main);
    // An actor that is not a way point reads as none.
    callView("void addVadivCameraCutPos(@CWayPoint cutPoint)", {w(dancer)}, main);
    // Both calls count: the refused actor still takes the second slot, with a zero position,
    // instead of being dropped.
    EXPECT_EQ(main->vadiv.cutCount, 2);
    expectNear(main->vadiv.cutPositions[0], CVector(5, 1, 2), "the way point's position");
    expectNear(main->vadiv.cutPositions[1], CVector(0, 0, 0), "no way point");
    // An argument of the wrong class is not a script error; the code keeps the zero written in
    // SetUp.
    EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, 0);
    // Resets the global view without a hero, so it is not left set up around this test's dancer.
    main->reset();
}

TEST_F(CameraScript, ShakeImpactAndOverrideReachTheView)
{
    callView("void shakeCamera(float strength, float duration, float rampUpTime, float rampDownTime, float speed)",
             {f(2.0f), f(1.0f), f(0.25f), f(0.25f), f(2.0f)}, view.get());
    EXPECT_EQ(view->scriptShaker.strength, 2.0f);
    // The speed survives because the ramps fit: 0.25 + 0.25 is within the duration of 1. Ramps
    // that outlast the shake would put the speed back to 1.
    EXPECT_EQ(view->scriptShaker.speed, 2.0f);
    EXPECT_TRUE(view->gameShaker.isIdle()) << "scripts shake with their own shaker";
    frame.assign(16, 0);
    frame[0] = w(view.get());
    // These offsets are in bytes, not words. The view's word fills bytes 0 to 3, the vector's
    // three floats fill 4 to 15, so the two durations land at 16 and 20.
    setVeskoFrameVector(frame.data(), 4, CVector(1, 2, 3));
    setVeskoFrameFloat(frame.data(), 16, 0.1f);
    setVeskoFrameFloat(frame.data(), 20, 0.4f);
    callNativeExport("CGameView", "void impactCamera(vector dirMag, float hitDuration, float recoveryDuration)",
                     frame.data());
    expectNear(view->impactVector, CVector(1, 2, 3), "impact");
    // The time left covers both phases: 0.1 of hit plus 0.4 of recovery.
    EXPECT_FLOAT_EQ(view->impactTimeLeft, 0.5f);
    callView("void setCinematControlOverride(bool flag)", {1}, view.get());
    EXPECT_TRUE(view->cinematicControlOverride);
    callView("void resetCamera()", {}, view.get());
    EXPECT_EQ(view->cutRequest, CGameView::eCut_Now);
}

TEST_F(CameraScript, TheCinematicCallsSetTheirModes)
{
    CWayPoint* target = wayPoint("Target", CVector(0, 0, 0));
    callView("void setCameraModeOrbit(@CActor followTarget, float radius, float rps, float targetHeightPct, "
             "float offsetHeight, float maxTransitionDistance, float transitionTime, float initialAngle, "
             "float orbitTime, float timeFactor)",
             {w(target), f(4.0f), f(0.5f), f(0.5f), f(1.0f), f(9.0f), f(9.0f), f(0.3f), f(2.0f), f(7.0f)},
             view.get());
    EXPECT_EQ(view->cinematMode, CGameView::eCinemat_Orbit);
    EXPECT_EQ(view->cameraTarget, target);
    // Radius, initial angle and orbit time sit in words 2, 8 and 9 of the frame, and each differs
    // from its neighbours, so an argument read one word off would fail here.
    EXPECT_EQ(view->orbitRadius, 4.0f);
    EXPECT_EQ(view->orbitAngle, 0.3f);
    EXPECT_EQ(view->orbitTimeLeft, 2.0f);
    // A path that is not a camera path reads as none.
    callView("void setCameraPathActor(@CCameraPathActor path, float transitionTime, float startTime, "
             "int allowQuickLook)",
             {w(target), f(0.0f), f(1.5f), 1}, view.get());
    // The mode changes even though the path was refused, so the path mode has to cope with a null
    // pathActor.
    EXPECT_EQ(view->cinematMode, CGameView::eCinemat_PathActor);
    EXPECT_EQ(view->pathActor, nullptr);
    // Takes the start time of 1.5, not the transition time of 0 that comes before it.
    EXPECT_EQ(view->pathTime, 1.5f);
    EXPECT_TRUE(view->pathQuickLook);
    // The zero word is a null path: fixed mode is entered with only a target to follow.
    callView("void setCameraModeFixed(@CCameraPathActor path, @CActor followTarget, float transitionTime)",
             {0, w(target), f(0.0f)}, view.get());
    EXPECT_EQ(view->cinematMode, CGameView::eCinemat_Fixed);
    EXPECT_EQ(view->cutRequest, CGameView::eCut_Now);
    callView("void setCameraModeNormal(float transitionDistance, float transitionTime)", {f(0.0f), f(0.0f)},
             view.get());
    EXPECT_EQ(view->cinematMode, CGameView::eCinemat_None);
    // Going back to normal also drops the target that the fixed call had set.
    EXPECT_EQ(view->cameraTarget, nullptr);
}

TEST_F(CameraScript, EveryCallOnANullViewFailsWithItsMessage)
{
    // The message names the native function, which may differ from the script's name:
    // setCameraModeNormal reports setCinematCamNone, and some carry a vesko_ prefix. The texts
    // must match to the letter.
    const struct {
        const char* declaration;
        const char* message;
    } cases[] = {
        {"void resetCamera()", "CGameView::resetCamera - called on NULL object"},
        {"void shakeCamera(float strength, float duration, float rampUpTime, float rampDownTime, float speed)",
         "CGameView::vesko_shakeCamera - called on NULL object"},
        {"void impactCamera(vector dirMag, float hitDuration, float recoveryDuration)",
         "CGameView::impactCamera - called on NULL object"},
        {"void setCameraModeNormal(float transitionDistance, float transitionTime)",
         "CGameView::setCinematCamNone - called on NULL object"},
        {"void setCameraPathActor(@CCameraPathActor path, float transitionTime, float startTime, int allowQuickLook)",
         "CGameView::vesko_setCameraPathActor - called on NULL object"},
        {"void setCameraModeFixed(@CCameraPathActor path, @CActor followTarget, float transitionTime)",
         "CGameView::setCinematCamFixed - called on NULL object"},
        {"void setCameraModeOrbit(@CActor followTarget, float radius, float rps, float targetHeightPct, "
         "float offsetHeight, float maxTransitionDistance, float transitionTime, float initialAngle, "
         "float orbitTime, float timeFactor)",
         "CGameView::setCinematCamOrbit - called on NULL object"},
        {"void setCinematControlOverride(bool flag)", "CGameView::setCinematControlOverride - called on NULL object"},
        {"void setupVadivCamera(@CWayPoint startPoint, @CWayPoint middlePoint, @CWayPoint endPoint, "
         "float driftSpeed, float driftRadius, int min, int max)",
         "CGameView::setupVadivCamera - called on NULL object"},
        {"void addVadivCameraCutPos(@CWayPoint cutPoint)", "CGameView::addVadivCameraCutPos - called on NULL object"},
    };
    for (const auto& c : cases) {
        // Cleared for each case; otherwise the -10 of one call would let a later call that reports
        // nothing pass the code check.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        // No arguments are needed: the words after the null view are all zero, and the view alone
        // must make the call fail.
        callView(c.declaration, {}, nullptr);
        EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, -10) << c.declaration;
        EXPECT_STREQ(static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage), c.message);
    }
    // A word that is not memory scripts may reach is no view either.
    callView("void resetCamera()", {}, reinterpret_cast<CGameView*>(uintptr_t(0x10)));
    EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, -10);
}

TEST_F(CameraScript, TheMainViewIsTheGlobalAndTheFirstOfTwoViewsWithOneInUse)
{
    // The count is the number of views in use, not the length of the list: a second, distinct view
    // exists in slot 1 while the count stays at 1.
    EXPECT_EQ(gGameViewCount, 1);
    EXPECT_EQ(gGameViewList[0], gRenderView);
    ASSERT_NE(gGameViewList[1], nullptr);
    EXPECT_NE(gGameViewList[1], gGameViewList[0]);
    const VeskoExport* global = VeskoVirtualMachine::findExport("@CGameView gMainView");
    ASSERT_NE(global, nullptr);
    uint32_t word = 0;
    // Two steps: the export's value is the address, as a word, of the global's storage, and the
    // word stored there is the view. Comparing the value itself with the view would be wrong.
    std::memcpy(&word, wordToPtr<void>(uint32_t(global->value)), 4);
    EXPECT_EQ(word, ptrToWord(gRenderView)) << "scripts read the main view through the global";
}

TEST_F(CameraScript, TheCameraTweakablesAreRegisteredWithTheirDefaults)
{
    const struct {
        const char* group;
        const char* name;
    } cases[] = {
        {"Camera", "FOV Angle"},          {"Camera", "FOV Wide Angle"},       {"Camera", "Standard Distance"},
        {"Camera", "Standard Pivot Height"}, {"Camera", "Controlled Max Pitch"}, {"Camera - Other", "Big Hurt Pitch"},
    };
    // A tweakable is looked up by group and name together. This loop only proves that each is
    // registered; the default values are checked through the view below.
    for (const auto& c : cases) {
        CGlobalVariable* v = gGVars->findMember(c.group, c.name);
        ASSERT_NE(v, nullptr) << c.name;
    }
    EXPECT_NE(gGVars->findMember("Rendering", "Use Unlit Mode"), nullptr);
    EXPECT_NE(gGVars->findMember("Rendering", "Use Basic Directional Light"), nullptr);
    // The zoom is 18 over the tangent of half the angle: for 44 degrees, 18 / tan(22 degrees),
    // about 44.55. A wider angle gives a smaller zoom.
    EXPECT_FLOAT_EQ(CGameView::zoomForFov(44.0f), 18.0f / std::tan(22.0f * 3.14159265f / 180.0f));
    // A newly built view, with no reset or script call, shows the defaults themselves: a 44 degree
    // angle and a look-at distance of 5.
    CGameView fresh;
    EXPECT_NEAR(fresh.zoom, CGameView::zoomForFov(44.0f), 1e-4f);
    EXPECT_EQ(fresh.lookAtDistance, 5.0f);
}

}  // namespace camerascripttest
