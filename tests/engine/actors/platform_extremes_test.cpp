// Moving platforms, spinners and conveyor belts with the values a running game meets now
// and then: rates and times that are not numbers, infinite or huge, frames
// of zero length, and moves started and stopped every frame.
#include "engine/actors/conbelt.h"
#include "engine/actors/platform.h"
#include "engine/actors/spinner.h"
#include "engine/actors/waypoint.h"
#include "tests/engine/actors/mover_fixture.h"

#include <cmath>
#include <limits>

namespace platformextremestest {

using namespace mover_test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class PlatformExtremes : public MoverTest {
protected:
    // A bodiless, modelless platform on a two-key path of 2 s from the
    // origin to (10, 0, 0).
    CPlatform* makePlatform()
    {
        CCameraPathActor* path = makePath({CVector(0, 0, 0), CVector(10, 0, 0)}, 2.0f);
        CPlatform* p = make<CPlatform>("Lift");
        p->modelType = ePlatformModel_None;
        p->hPathActor = CEntityHandle<CActor>(path);
        return p;
    }
    void frames(CPlatform* p, int count, float dt = kFrame)
    {
        for (int i = 0; i < count; ++i)
            p->process(dt);
    }
    static bool onPath(const CPlatform* p)
    {
        return p->param >= 0.0f && p->param <= 2.0f && std::isfinite(p->pos.x) && std::isfinite(p->pos.y) &&
               std::isfinite(p->pos.z);
    }
};

// A rate or a frame time that is not a number, or a rate so large that one
// frame's step is infinite, must neither carry the platform off its path
// nor stop a later move with an ordinary rate from reaching the start.
TEST_F(PlatformExtremes, OddRatesAndFrameTimesKeepThePlatformOnItsPathAndMovable)
{
    const struct {
        float rate, dt;
        int loop;
    } cases[] = {
        {kNaN, kFrame, 0}, {kNaN, kFrame, 1}, {1.0f, kNaN, 0},  {1.0f, kNaN, 1},   {kInf, kFrame, 0},
        {kInf, kFrame, 1}, {3e38f, 1.0f, 1}, {1e30f, kFrame, 1}, {1.0f, 0.0f, 1}, {1.0f, 3e38f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " dt " << c.dt << " loop " << c.loop);
        CPlatform* p = makePlatform();
        p->loop = c.loop;
        ASSERT_TRUE(setUp(p)) << lastError();
        p->startMoving(2.0f, 1.0f);
        p->movementRate = c.rate;
        for (int i = 0; i < 5; ++i) {
            p->process(c.dt);
            EXPECT_TRUE(onPath(p)) << "frame " << i << " param " << p->param;
        }
        // An ordinary move back to the start gets there.
        p->startMoving(0.0f, 4.0f);
        frames(p, 30);
        EXPECT_EQ(p->param, 0.0f);
        EXPECT_NE(p->state, ePlatformState_MovingToStart);
        EXPECT_NEAR(p->pos.x, 0.0f, 1e-3f);
    }
}

// Started towards either end and stopped again every frame for many frames,
// the platform stays on its path and ends where its last move took it.
TEST_F(PlatformExtremes, StartedAndStoppedEveryFrameItStaysOnThePath)
{
    CPlatform* p = makePlatform();
    ASSERT_TRUE(setUp(p)) << lastError();
    for (int i = 0; i < 600; ++i) {
        if (i % 3 == 0)
            p->startMoving(i % 2 ? 0.0f : 2.0f, 10.0f);
        else if (i % 3 == 1)
            p->stopMoving();
        p->process(kFrame);
        ASSERT_TRUE(onPath(p)) << "frame " << i;
    }
    p->moveToEnd();
    frames(p, 100);
    EXPECT_EQ(p->state, ePlatformState_AtEnd);
    EXPECT_NEAR(p->pos.x, 10.0f, 1e-3f);
}

// Spin speeds and ramp times that are not numbers, infinite or huge leave
// the spinner's angle and orientation finite.
TEST_F(PlatformExtremes, SpinnersOfOddSpeedsAndRampsKeepAFiniteAngle)
{
    const struct {
        float rpm, up, down, dt;
    } cases[] = {
        {kNaN, 1, 1, kFrame},  {kInf, 1, 1, kFrame},  {-kInf, 1, 1, kFrame}, {3e38f, 1, 1, kFrame},
        {60, kNaN, kNaN, kFrame}, {60, kInf, kInf, kFrame}, {60, -1, -1, kFrame}, {60, 1, 1, kNaN},
        {60, 1, 1, 0.0f},       {60, 1, 1, 3e38f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rpm " << c.rpm << " up " << c.up << " down " << c.down << " dt " << c.dt);
        CSpinner* s = make<CSpinner>("Fan");
        s->modelType = 2;
        s->rpm = c.rpm;
        s->spinUpTime = c.up;
        s->spinDownTime = c.down;
        ASSERT_TRUE(setUp(s)) << lastError();
        for (int i = 0; i < 40; ++i) {
            s->enableSpin(i < 20);
            s->process(c.dt);
            ASSERT_LE(std::fabs(s->spinAngle), 3.1416f) << "frame " << i;
            ASSERT_TRUE(std::isfinite(s->orient.pitch) && std::isfinite(s->orient.heading) &&
                        std::isfinite(s->orient.bank))
                << "frame " << i;
            ASSERT_TRUE(std::isfinite(s->pos.x)) << "frame " << i;
        }
    }
}

// A belt speed or a frame time that is not a number or is infinite moves
// nothing: the actors on the belt keep their places rather than being
// thrown to NaN (which stops the program) or to the origin.
TEST_F(PlatformExtremes, ABeltOfOddSpeedLeavesItsRidersWhereTheyAre)
{
    const struct {
        float speed, dt;
    } cases[] = {{kNaN, kFrame}, {kInf, kFrame}, {-kInf, kFrame}, {4.0f, kNaN}, {4.0f, kInf}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " dt " << c.dt);
        CConbelt* belt = make<CConbelt>("Belt");
        belt->currentDirection = eConbelt_PlusX;
        belt->movementSpeed = c.speed;
        ASSERT_TRUE(setUp(belt)) << lastError();
        CWayPoint* carried = make<CWayPoint>("Box");
        ASSERT_TRUE(setUp(carried)) << lastError();
        carried->warpToEulerAngles(CVector(-1, 1, 0), CEulerAngles(0, 0, 0));
        belt->attachActor(carried);
        CWayPoint* rider = make<CWayPoint>("Crate");
        ASSERT_TRUE(setUp(rider)) << lastError();
        rider->warpToEulerAngles(CVector(1, 1, 0), CEulerAngles(0, 0, 0));
        rider->restOnActor(belt, -1);
        for (int i = 0; i < 3; ++i)
            belt->process(c.dt);
        EXPECT_EQ(carried->pos, CVector(-1, 1, 0));
        // Bodies touching the belt are not pushed at such a speed either.
        const SContactActorHooks savedHooks = gContactActorHooks;
        installConveyorServices();
        SConveyorState state = {};
        ASSERT_TRUE(gContactActorHooks.getConveyor(belt, &state));
        gContactActorHooks = savedHooks;
        EXPECT_TRUE(std::isfinite(state.movementSpeed)) << state.movementSpeed;
        EXPECT_EQ(rider->pos, CVector(1, 1, 0));
        // A sane speed carries them on again.
        belt->movementSpeed = 4.0f;
        belt->process(0.25f);
        EXPECT_NEAR(carried->pos.x, 0.0f, 1e-5f);
        carried->detachMe();
    }
}

}  // namespace platformextremestest
