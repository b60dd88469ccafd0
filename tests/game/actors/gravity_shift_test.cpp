// CGravityShift: which actors startShift takes (name filter, the body in
// the turned box at that moment, each once, deleted ones dropped), the
// swung pull it applies, stopping and starting again, the script methods.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "engine/actors/actor_script.h"
#include "engine/math/math_consts.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/gravity_shift.h"
#include "tests/game/actors/physics_volume_fixture.h"

namespace {

class GravityShiftTest : public PhysicsVolumeTest {
protected:
    void SetUp() override
    {
        PhysicsVolumeTest::SetUp();
        CGravityShift::exportScript();
    }

    CGravityShift* shift(const CVector& at, const CVector& size, const char* filter = "*",
                         const CEulerAngles& angles = CEulerAngles(0, 0, 0))
    {
        CGravityShift* s = own(new CGravityShift);
        std::snprintf(s->filterBaseName, sizeof s->filterBaseName, "%s", filter);
        s->size = size;
        s->warpToEulerAngles(at, angles);
        EXPECT_TRUE(s->setupGracefully(error, warnings)) << (const char*)error;
        return s;
    }
    static std::set<std::string> takenNames(const CGravityShift* s)
    {
        std::set<std::string> names;
        for (int i = 0; i < s->items.n(); ++i)
            if (CActor* a = s->items[i].actor.ptr())
                names.insert(asActorBase(a)->getName());
        return names;
    }
    // The force that cancels the world's pull and applies g instead.
    static CVector expectedForce(dxBody* b, const CVector& g)
    {
        const float m = BodyGetMassValue(b);
        return CVector(m * g.x, m * (32.0f + g.y), m * g.z);
    }
    static void clearForce(dxBody* b)
    {
        for (int k = 0; k < 3; ++k)
            b->externalForce[k] = 0.0f;
    }
    static void callMethod(const char* declaration, void* frame)
    {
        char key[256] = {};
        VeskoVirtualMachine::buildNativeFunctionKey("CGravityShift", declaration, key, sizeof key);
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        ASSERT_NE(nullptr, entry) << key;
        reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))(frame);
    }
};

void expectVectorNear(const CVector& want, const CVector& got, float tolerance, const char* what)
{
    EXPECT_NEAR(want.x, got.x, tolerance) << what;
    EXPECT_NEAR(want.y, got.y, tolerance) << what;
    EXPECT_NEAR(want.z, got.z, tolerance) << what;
}

TEST_F(GravityShiftTest, SetUpMakesAnUndrawnProcessedBoxStandingOnTheActor)
{
    CGravityShift* s = shift(CVector(1, 2, 3), CVector(4, 6, 8));
    EXPECT_FALSE(s->actorFlags & kActorFlagRenderable);
    EXPECT_TRUE(s->actorFlags & kActorFlagWantsProcessing);
    const CBoundingBox3D& box = s->getBoundingBox();
    expectVectorNear(CVector(-2, -0.1f, -4), box.min, 1e-6f, "min");
    expectVectorNear(CVector(2, 6.1f, 4), box.max, 1e-6f, "max");

    // The class's defaults and its level keys after the inherited ones.
    CGravityShift fresh;
    expectVectorNear(CVector(5, 5, 5), fresh.size, 0, "size");
    EXPECT_EQ(fresh.period, 8.0f);
    EXPECT_STREQ(fresh.filterBaseName, "*");
    EXPECT_FALSE(fresh.shifting || fresh.stopRequested);
}

// The filter takes names: "*" every one, other patterns case-sensitively.
TEST_F(GravityShiftTest, TheNameFilterChoosesAmongTheBodiesInTheBox)
{
    const char* const names[] = {"CrateA", "crateB", "Barrel", "Crate"};
    for (int i = 0; i < 4; ++i)
        block(names[i], CVector(-6.0f + 4.0f * i, 5, 0));
    // Inside the search sphere but outside the box.
    block("CrateOut", CVector(12, 5, 0));
    const struct {
        const char* filter;
        std::set<std::string> taken;
    } cases[] = {
        {"*", {"CrateA", "crateB", "Barrel", "Crate"}},
        {"Crate*", {"CrateA", "Crate"}},
        {"crate*", {"crateB"}},
        {"?rate?", {"CrateA", "crateB"}},
        {"Barrel", {"Barrel"}},
        {"Nothing*", {}},
    };
    for (const auto& c : cases) {
        CGravityShift* s = shift(CVector(0, 0, 0), CVector(20, 20, 20), c.filter);
        s->startShift();
        EXPECT_TRUE(s->shifting) << c.filter;
        EXPECT_EQ(takenNames(s), c.taken) << c.filter;
        EXPECT_EQ(s->items.n(), int(c.taken.size())) << c.filter;
    }
}

TEST_F(GravityShiftTest, TheBoxTurnsWithTheActor)
{
    CPhysicsObject* o = block("Plank", CVector(0, 2, 8));
    // Twenty feet along the actor's x, two across: turned by 90 degrees it
    // reaches along the world's z.
    CGravityShift* straight = shift(CVector(0, 0, 0), CVector(20, 5, 2));
    straight->startShift();
    EXPECT_EQ(straight->items.n(), 0);
    CGravityShift* turned = shift(CVector(0, 0, 0), CVector(20, 5, 2), "*", CEulerAngles(0, kPi / 2, 0));
    turned->startShift();
    ASSERT_EQ(turned->items.n(), 1);
    EXPECT_EQ(turned->items[0].actor.ptr(), o);
}

// The search reaches the whole box: a sphere about the actor's feet would
// miss the top of a tall one.
TEST_F(GravityShiftTest, ATallBoxTakesBodiesNearItsTop)
{
    CPhysicsObject* top = block("Top", CVector(0, 38, 0));
    block("Above", CVector(0, 41, 0));
    CGravityShift* s = shift(CVector(0, 0, 0), CVector(2, 40, 2));
    s->startShift();
    ASSERT_EQ(s->items.n(), 1);
    EXPECT_EQ(s->items[0].actor.ptr(), top);
}

TEST_F(GravityShiftTest, OnlyBodiesInsideAtTheStartAreSwungWhereverTheyGo)
{
    CPhysicsObject* in = block("In", CVector(0, 5, 0));
    CPhysicsObject* out = block("Out", CVector(20, 5, 0));
    CGravityShift* s = shift(CVector(0, 0, 0), CVector(10, 10, 10));
    s->startShift();
    ASSERT_EQ(takenNames(s), std::set<std::string>{"In"});

    // They swap places: the one taken stays taken, the other stays out.
    dxBody* inBody = in->getODEBody(nullptr);
    dxBody* outBody = out->getODEBody(nullptr);
    BodySetPosition(inBody, 20, 5, 0);
    BodySetPosition(outBody, 0, 5, 0);
    s->phase = 2.0f;
    s->process(0.0f);
    expectVectorNear(expectedForce(inBody, s->shiftedGravity()), externalForce(inBody), 1e-5f, "taken");
    expectVectorNear(CVector(0, 0, 0), externalForce(outBody), 0, "never taken");
    EXPECT_GT(externalForce(inBody).y, 0.0f);
}

TEST_F(GravityShiftTest, StartingTwiceTakesNothingTwice)
{
    CPhysicsObject* o = block("Box", CVector(0, 5, 0));
    dxBody* b = o->getODEBody(nullptr);
    CGravityShift* s = shift(CVector(0, 0, 0), CVector(10, 10, 10));
    s->startShift();
    s->startShift();
    EXPECT_EQ(s->items.n(), 1);
    s->phase = 2.0f;
    s->process(0.0f);
    expectVectorNear(expectedForce(b, s->shiftedGravity()), externalForce(b), 1e-5f, "one push");

    // Stopped and started again, the same body is still listed once.
    s->stopShift();
    s->process(0.0f);
    s->startShift();
    EXPECT_EQ(s->items.n(), 1);
}

TEST_F(GravityShiftTest, StoppedAndStartedAgainItSwingsOn)
{
    CPhysicsObject* o = block("Box", CVector(0, 5, 0));
    dxBody* b = o->getODEBody(nullptr);
    CGravityShift* s = shift(CVector(0, 0, 0), CVector(10, 10, 10));
    s->phase = 2.0f;
    s->startShift();
    s->stopShift();
    EXPECT_TRUE(s->shifting);
    s->process(0.0f);
    EXPECT_FALSE(s->shifting) << "a stop ends the swing at the next frame";
    expectVectorNear(CVector(0, 0, 0), externalForce(b), 0, "stopping frame");

    s->startShift();
    EXPECT_FALSE(s->stopRequested);
    for (int frame = 0; frame < 3; ++frame) {
        clearForce(b);
        s->process(0.0f);
        EXPECT_TRUE(s->shifting) << frame;
        expectVectorNear(expectedForce(b, s->shiftedGravity()), externalForce(b), 1e-5f, "started again");
    }

    // A stop withdrawn by a start within the same frame never lands.
    s->stopShift();
    s->startShift();
    s->process(0.0f);
    EXPECT_TRUE(s->shifting);
}

TEST_F(GravityShiftTest, AnActorDeletedWhileListedDropsOut)
{
    CPhysicsObject* gone = block("Gone", CVector(-2, 5, 0));
    CPhysicsObject* kept = block("Kept", CVector(2, 5, 0));
    CGravityShift* s = shift(CVector(0, 0, 0), CVector(10, 10, 10));
    s->startShift();
    ASSERT_EQ(s->items.n(), 2);
    delete static_cast<CPhysicsObjectBase*>(asActorBase(gone));
    s->phase = 2.0f;
    s->process(0.0f);
    dxBody* b = kept->getODEBody(nullptr);
    expectVectorNear(expectedForce(b, s->shiftedGravity()), externalForce(b), 1e-5f, "survivor");
    s->stopShift();
    s->process(0.0f);
    s->startShift();
    EXPECT_EQ(takenNames(s), std::set<std::string>{"Kept"});
    EXPECT_EQ(s->items.n(), 1);
}

// One swing: down, towards `direction`, down, away from it; the y of the
// direction never counts.
TEST_F(GravityShiftTest, ThePullSwingsWithThePhase)
{
    CGravityShift s;
    s.direction = CVector(0, 5, 1);
    const struct {
        float phase;
        CVector g;
    } cases[] = {
        {0.0f, CVector(0, -32, 0)},
        {1.0f, CVector(0, -32 * 0.70710678f, 32 * 0.70710678f)},
        {2.0f, CVector(0, 0, 32)},
        {4.0f, CVector(0, -32, 0)},
        {6.0f, CVector(0, 0, -32)},
    };
    for (const auto& c : cases) {
        s.phase = c.phase;
        expectVectorNear(c.g, s.shiftedGravity(), 1e-4f, "phase");
    }
    // The phase runs at pi per second, swing or not, and wraps once.
    s.phase = 7.9f;
    s.process(0.1f);
    EXPECT_NEAR(s.phase, 7.9f + kPi * 0.1f - 8.0f, 1e-5f);
    EXPECT_FALSE(s.shifting);
    // A period that is not positive pulls straight down.
    s.period = 0.0f;
    s.phase = 3.0f;
    expectVectorNear(CVector(0, -32, 0), s.shiftedGravity(), 0, "period 0");
}

TEST_F(GravityShiftTest, ASwungBodyFallsSidewaysInsteadOfDown)
{
    CPhysicsObject* o = block("Box", CVector(0, 5, 0));
    dxBody* b = o->getODEBody(nullptr);
    CGravityShift* s = shift(CVector(0, 0, 0), CVector(10, 10, 10));
    s->startShift();
    s->phase = 2.0f;  // a quarter of the cycle: the pull lies along +x
    s->process(0.0f);
    frames(1);
    const CVector v = bodyVel(b);
    EXPECT_GT(v.x, 0.9f * 32.0f * kPhysicsFrameTime);
    EXPECT_NEAR(v.y, 0.0f, 0.05f);
    EXPECT_NEAR(v.z, 0.0f, 1e-4f);
}

TEST_F(GravityShiftTest, ScriptMethodsRunOnTheirObjectAndReportANullOne)
{
    block("Box", CVector(0, 5, 0));
    CGravityShift* s = shift(CVector(0, 0, 0), CVector(10, 10, 10));
    uint8_t frame[16] = {};
    setVeskoFrameWord(frame, 0, ptrToWord(s));
    callMethod("void startShift()", frame);
    EXPECT_TRUE(s->shifting);
    EXPECT_EQ(s->items.n(), 1);
    callMethod("void stopShift()", frame);
    EXPECT_TRUE(s->stopRequested);

    // setSpeed does not use its argument: it only raises a period below 1.
    const struct {
        float period, argument, after;
    } speeds[] = {{8, 2, 8}, {0.5f, 100, 1}, {0.5f, 0.1f, 1}, {3, 0.2f, 3}, {-4, 8, 1}};
    for (const auto& c : speeds) {
        s->period = c.period;
        setVeskoFrameWord(frame, 0, ptrToWord(s));
        setVeskoFrameFloat(frame, 4, c.argument);
        callMethod("void setSpeed(float period = 8.0f)", frame);
        EXPECT_EQ(s->period, c.after) << c.period << " " << c.argument;
    }

    const struct {
        const char* declaration;
        const char* message;
    } nulls[] = {
        {"void startShift()", "CGravityShift::startShift - called on NULL object"},
        {"void stopShift()", "CGravityShift::stopShift - called on NULL object"},
        {"void setSpeed(float period = 8.0f)", "CGravityShift::setSpeed - called on NULL object"},
    };
    for (const auto& n : nulls) {
        uint8_t empty[16] = {};
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        callMethod(n.declaration, empty);
        EXPECT_STREQ(n.message, static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage));
        EXPECT_EQ(eProcessTick_NativeException, VeskoVirtualMachine::nativeFunctionExceptionCode);
    }
}

}  // namespace

namespace {

// A frame time that is not a number leaves the phase as it was: a phase that
// is not a number would end the swing for good.
TEST_F(GravityShiftTest, AStepThatIsNotAFiniteTimeLeavesThePhase)
{
    for (float dt : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(dt);
        CGravityShift s;
        s.phase = 2.0f;
        s.process(dt);
        EXPECT_EQ(s.phase, 2.0f);
        s.process(0.1f);
        EXPECT_NEAR(s.phase, 2.0f + kPi * 0.1f, 1e-5f);
        const float theta = kTwoPi * s.phase / 8.0f;
        expectVectorNear(CVector(32 * std::sin(theta), -32 * std::fabs(std::cos(theta)), 0), s.shiftedGravity(),
                         1e-4f, "after");
    }
}

} // namespace
