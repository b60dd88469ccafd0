// The camera's shakes and impact: the shaker's ramps and waves, a script
// shake whose ramps outlast it, both shakers moving the camera turned by its
// orientation, and the impact's kick, pitch dip and blur.
#include "tests/game/vadiv_camera/camera_fixture.h"

#include <cmath>
#include <limits>

#include "engine/math/math_consts.h"
#include "engine/render/post_process.h"

namespace camerashaketest {

using namespace camera_rig;

TEST(CameraShaker, TheAmplitudeRampsUpAndDownAndTheWavesRunAt30And37Hertz)
{
    const struct {
        float rampUp, rampDown, dt, amplitude;
    } cases[] = {
        {0.0f, 0.0f, 0.25f, 2.0f},  // no ramps: full strength
        {0.5f, 0.0f, 0.25f, 1.0f},  // half the ramp up
        {0.0f, 1.0f, 0.75f, 0.5f},  // a quarter of a second left of a 1 s ramp down
        {0.5f, 0.5f, 0.5f, 2.0f},   // between the ramps
    };
    for (const auto& c : cases) {
        CGameView::CShaker s;
        s.start(2.0f, 1.0f, c.rampUp, c.rampDown);
        s.speed = 1.5f;
        s.process(c.dt);
        const float left = 1.0f - c.dt;
        EXPECT_FLOAT_EQ(s.timeLeft, left);
        EXPECT_NEAR(s.offset.x, c.amplitude * std::sin(kTwoPi * left * 30.0f * 1.5f), 1e-4f) << c.rampUp;
        EXPECT_NEAR(s.offset.y, c.amplitude * std::cos(kTwoPi * left * 37.0f * 1.5f), 1e-4f) << c.rampUp;
        EXPECT_EQ(s.offset.z, 0.0f);
    }
}

TEST(CameraShaker, AnIdleShakerDoesNothingAndOneThatRunsOutIsCleared)
{
    CGameView::CShaker s;
    s.process(0.5f);
    EXPECT_TRUE(s.isIdle());
    EXPECT_EQ(s.speed, 1.0f);
    s.start(1.0f, 0.5f, 0.0f, 0.0f);
    s.speed = 3.0f;
    s.process(0.25f);
    EXPECT_FALSE(s.isIdle());
    s.process(0.25f);
    EXPECT_TRUE(s.isIdle());
    EXPECT_EQ(s.strength, 0.0f);
    EXPECT_EQ(s.speed, 1.0f);
    EXPECT_EQ(s.offset.x, 0.0f);
    EXPECT_EQ(s.offset.y, 0.0f);
}

TEST(CameraShaker, AScriptShakeWhoseRampsOutlastItRunsAtFullStrengthAndSpeedOne)
{
    CGameView view;
    view.shakeDueToScript(2.0f, 1.0f, 0.8f, 0.4f, 3.0f);
    EXPECT_EQ(view.scriptShaker.rampUpTime, 0.0f);
    EXPECT_EQ(view.scriptShaker.rampDownTime, 0.0f);
    EXPECT_EQ(view.scriptShaker.speed, 1.0f);
    // Ramps that fit keep the speed asked for.
    view.shakeDueToScript(2.0f, 1.0f, 0.5f, 0.5f, 3.0f);
    EXPECT_EQ(view.scriptShaker.rampUpTime, 0.5f);
    EXPECT_EQ(view.scriptShaker.speed, 3.0f);
    // The game's shake keeps its speed.
    view.gameShaker.speed = 2.0f;
    view.shakeCamera(1.0f, 2.0f, 0.1f, 0.1f);
    EXPECT_EQ(view.gameShaker.speed, 2.0f);
    EXPECT_EQ(view.gameShaker.timeLeft, 2.0f);
}

TEST(CameraShake, BothShakesMoveTheCameraTurnedByItsOrientationAtAFifth)
{
    CGameView view;
    view.position = CVector(1, 2, 3);
    view.orientation = CEulerAngles(0.0f, kHalfPi, 0.0f);
    view.scriptShaker.start(1.0f, 1.0f, 0.0f, 0.0f);
    view.gameShaker.start(2.0f, 1.0f, 0.0f, 0.0f);
    view.processCameraShake(0.31f);
    const CVector sum = view.scriptShaker.offset + view.gameShaker.offset;
    ASSERT_GT(std::fabs(sum.x), 0.01f);
    CMatrix turn;
    turn.genMatrix(view.orientation);
    const CVector moved = turn.xformB2I(sum) * 0.2f;
    expectNear(view.position, CVector(1, 2, 3) + moved, "offset turned and scaled");
    // Turned a quarter round the heading, the sideways wave moves along z.
    EXPECT_NEAR(std::fabs(moved.z), std::fabs(sum.x) * 0.2f, 1e-4f);
}

TEST(CameraShake, AShakeOfNoNumberLeavesTheCameraWhereItIs)
{
    // The shakes come from scripts and from effect files: a strength,
    // time or speed that is no number must not carry the camera away.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float strength, duration, speed;
    } cases[] = {
        {1.0f, nan, 1.0f}, {1.0f, inf, 1.0f}, {nan, 1.0f, 1.0f}, {inf, 1.0f, 1.0f},
        {1.0f, 1.0f, nan}, {1.0f, 1.0f, inf},
    };
    for (const auto& c : cases) {
        CGameView view;
        view.position = CVector(1, 2, 3);
        view.shakeDueToScript(c.strength, c.duration, 0.0f, 0.0f, c.speed);
        view.shakeCamera(c.strength, c.duration, 0.0f, 0.0f);
        for (int frame = 0; frame < 3; ++frame)
            view.processCameraShake(0.1f);
        EXPECT_TRUE(std::isfinite(view.position.x) && std::isfinite(view.position.y) &&
                    std::isfinite(view.position.z))
            << c.strength << " " << c.duration << " " << c.speed;
    }
    // A broken shake never runs for ever.
    CGameView::CShaker s;
    s.start(1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f);
    EXPECT_TRUE(s.isIdle());
}

TEST(CameraImpact, AHitOfATenthAndARecoveryOfFourTenthsPeaksThenFallsFromEightTenths)
{
    CGameView view;
    view.position = CVector(0, 0, 0);
    view.orientation = CEulerAngles(0, 0, 0);
    view.impactCamera(CVector(0, 0, 1), 0.1f, 0.4f);
    EXPECT_FLOAT_EQ(view.impactTimeLeft, 0.5f);
    const struct {
        float elapsed, factor;
    } steps[] = {
        {0.05f, 0.5f},       // half way into the hit
        {0.0999f, 0.999f},   // the full kick at 0.1 s
        {0.1001f, 0.7998f},  // the recovery starts at 1 - 0.1 / 0.5
        {0.3f, 0.4f},        // then falls in a straight line
        {0.5f, 0.0f},        // and ends at 0
    };
    float elapsed = 0.0f;
    for (const auto& s : steps) {
        view.position = CVector(0, 0, 0);
        view.orientation = CEulerAngles(0, 0, 0);
        view.processCameraShake(s.elapsed - elapsed);
        elapsed = s.elapsed;
        EXPECT_NEAR(view.position.z, s.factor, 2e-4f) << "at " << s.elapsed;
        EXPECT_NEAR(view.orientation.pitch, -s.factor * 0.0872665f, 2e-5f) << "at " << s.elapsed;
        EXPECT_NEAR(CPostProcessFx::blurAmount, s.factor * 5.0f, 1e-3f) << "at " << s.elapsed;
    }
    EXPECT_EQ(view.impactTimeLeft, 0.0f);
    // Without an impact the blur is cleared every frame.
    gPostProcessFx->setBlurAmount(3.0f);
    view.processCameraShake(0.1f);
    EXPECT_EQ(CPostProcessFx::blurAmount, 0.0f);
}

TEST(CameraImpact, TheKickIsTurnedByTheCameraAndADegenerateImpactDoesNothing)
{
    CGameView view;
    view.position = CVector(0, 0, 0);
    view.orientation = CEulerAngles(0.0f, kHalfPi, 0.0f);
    view.impactCamera(CVector(0, 0, 2), 0.0f, 1.0f);
    view.processCameraShake(0.5f);
    // No hit time: the kick starts at full and recovers; turned by the
    // heading, forward is +x.
    EXPECT_NEAR(view.position.x, 2.0f * 0.5f, 1e-4f);
    EXPECT_NEAR(view.position.z, 0.0f, 1e-4f);
    const float durations[][2] = {{0.0f, 0.0f}, {-1.0f, 0.5f}};
    for (const auto& d : durations) {
        view.position = CVector(0, 0, 0);
        view.impactCamera(CVector(1, 1, 1), d[0], d[1]);
        view.processCameraShake(0.1f);
        EXPECT_TRUE(std::isfinite(view.position.x));
        EXPECT_EQ(view.position.x, 0.0f) << d[0] << " " << d[1];
    }
}

}  // namespace camerashaketest
