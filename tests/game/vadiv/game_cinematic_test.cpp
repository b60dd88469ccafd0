// The game's screen fade steps toward its target over the remaining time,
// and the main view takes a streamed cinematic's camera unless a script
// holds it; cinematics reach both through the game's hook table.
#include <gtest/gtest.h>

#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_cinematic.h"

namespace {

// Drives the fade and the camera through the hook table that installGameCinematicServices fills,
// then reads the results straight from gGame and gRenderView. Both are globals that outlive a
// test, so the camera tests reset the view before they start. This helper gives all four channels
// the same start and target, which lets one expected value check the whole colour.
SScreenFade makeFade(uint8_t from, uint8_t to, float remaining)
{
    SScreenFade fade;
    for (int i = 0; i < 4; ++i) {
        fade.current[i] = from;
        fade.target[i] = to;
    }
    fade.remaining = remaining;
    return fade;
}

TEST(GameScreenFade, StepsMoveTheColourByTheShareOfTheRemainingTime)
{
    struct SCase {
        uint8_t from, to;
        float remaining, dt;
        uint8_t expected;
        float left;
    } cases[] = {
        {255, 0, 2.0f, 0.5f, 191, 1.5f},  // a quarter of the way
        {0, 255, 1.0f, 0.5f, 128, 0.5f},  // half way, rounded
        {255, 0, 0.5f, 0.5f, 0, 0.0f},    // the last step lands on the target
        {255, 0, 0.2f, 1.0f, 0, 0.0f},    // a long frame does not overshoot
        {10, 200, 0.0f, 0.1f, 200, 0.0f}, // nothing left: at the target at once
    };
    for (const SCase& c : cases) {
        SScreenFade fade = makeFade(c.from, c.to, c.remaining);
        stepScreenFade(fade, c.dt);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(fade.current[i], c.expected) << int(c.from) << "->" << int(c.to) << " dt " << c.dt;
        EXPECT_FLOAT_EQ(fade.remaining, c.left);
    }
}

TEST(GameScreenFade, TheGameStepsItsOwnFadeByItsFrameTimeAndResetClears)
{
    installGameCinematicServices();
    SScreenFade* fade = gGameCinematicHooks.getScreenFade();
    ASSERT_EQ(fade, &gGame.screenFade);
    *fade = makeFade(0, 255, 2.0f);
    // The copy is taken before the hook runs and stepped by the same frame time, so the test holds
    // whatever that time happens to be.
    SScreenFade expected = *fade;
    stepScreenFade(expected, gGame.getFrameTime());
    gGameCinematicHooks.processScreenFade();
    EXPECT_EQ(fade->current[3], expected.current[3]);
    EXPECT_EQ(fade->remaining, expected.remaining);
    gGameCinematicHooks.resetScreenFade();
    EXPECT_EQ(fade->current[3], 0);
    EXPECT_EQ(fade->target[3], 0);
    EXPECT_EQ(fade->remaining, 0.0f);
}

TEST(GameCinematicCamera, AScriptOverrideKeepsTheCameraOnlyWhileACinematicHoldsIt)
{
    installGameCinematicServices();
    ASSERT_NE(gRenderView, nullptr);
    gRenderView->reset();
    const CVector target(1, 2, 3);
    const CEulerAngles angles(0.1f, 0.2f, 0.3f);

    // The camera is held only when the override and the cinematic flag are both set. The three
    // steps try the override alone, then both, then the flag alone.
    gRenderView->cinematicControlOverride = true;
    gGameCinematicHooks.applyStreamingCinemat(target, angles);
    EXPECT_EQ(gRenderView->position.x, 1.0f) << "the override alone does not hold the camera";

    // Clears the position taken in the first step; otherwise a held camera could not be told from
    // one that moved to the same target again.
    gRenderView->position = CVector(0, 0, 0);
    gGameCinematicHooks.setViewCinematicCamera(true);
    EXPECT_TRUE(gGameCinematicHooks.getViewCinematicCamera());
    gGameCinematicHooks.applyStreamingCinemat(target, angles);
    EXPECT_EQ(gRenderView->position.x, 0.0f);

    gRenderView->cinematicControlOverride = false;
    gGameCinematicHooks.applyStreamingCinemat(target, angles);
    EXPECT_EQ(gRenderView->position.z, 3.0f);
    // Heading is the second of the three angles passed in.
    EXPECT_EQ(gRenderView->orientation.heading, 0.2f);

    gGameCinematicHooks.setViewZoom(36.0f);
    gGameCinematicHooks.setViewZoomMethod(1);
    EXPECT_EQ(gGameCinematicHooks.getViewZoom(), 36.0f);
    EXPECT_EQ(gRenderView->zoomMethod, 1);
    gRenderView->reset();
    // The zoom of 36 is dropped for one worked out from the standard field of view.
    EXPECT_FLOAT_EQ(gRenderView->zoom, CGameView::zoomForFov(sGVarStandard_FOVAngle));
    EXPECT_FALSE(gRenderView->cinematicCamera);
}

TEST(GameCinematicCamera, ACameraPathIsHeldUntilTheCameraIsGivenBack)
{
    installGameCinematicServices();
    gRenderView->reset();
    // A made-up address, not an actor: the calls below may store and compare the pointer but must
    // not follow it.
    CCameraPathActor* path = reinterpret_cast<CCameraPathActor*>(uintptr_t(0x1000));
    gGameCinematicHooks.setCinematCamPathActor(path, 0.5f, 0.0f, 1.0f, false);
    EXPECT_EQ(gRenderView->pathActor, path);
    EXPECT_EQ(gRenderView->cinematMode, CGameView::eCinemat_PathActor);
    EXPECT_EQ(gRenderView->cutRequest, CGameView::eCut_Timed3);
    EXPECT_EQ(gRenderView->transitionTimeLeft, 0.5f);
    // Given back without a followed actor: a cut, whatever the transition.
    gGameCinematicHooks.setCinematCamNone(-1.0f, 2.0f);
    EXPECT_EQ(gRenderView->cinematMode, CGameView::eCinemat_None);
    EXPECT_EQ(gRenderView->cutRequest, CGameView::eCut_Now);
    EXPECT_EQ(gRenderView->transitionTimeLeft, 0.0f);
}

}  // namespace
