// Spinners: ramps up and down, turning about the axis in its three spaces,
// setRPM, axes set by level and by script, the set-up checks, the spot
// light, attachment across turns, collision and the script methods.
#include "engine/actors/spinner.h"
#include "engine/actors/waypoint.h"
#include "engine/render/display_list.h"
#include "engine/render/dynamic_light_queue.h"
#include "tests/engine/actors/mover_fixture.h"

#include <cmath>

namespace {

using namespace mover_test;

// At 60 rpm one such frame is a quarter turn. The value is exact in binary, so four frames add up
// to exactly one second and a ramp ends on the frame the tests expect.
const float kQuarterSecond = 0.25f;

// Spinners are driven by hand: a test makes one, changes its fields, calls setUp and then
// processes frames of a chosen length. Fields that setUp checks or converts, such as the axis,
// must therefore be written before it is called.
class SpinnerTest : public MoverTest {
protected:
    // The base class goes first, since the file and the disc belong to its fixture, and the light
    // texture is added before the disc is mounted.
    void SetUp() override
    {
        MoverTest::SetUp();
        addFile("art/lights/default_light.tex", plainTexture());
        mountDisc();
        // The queue is global and nothing in a frame empties it here, so a test that counts lights
        // needs it to start at zero.
        gDynamicLightQueue->count = 0;
    }
    void TearDown() override
    {
        // Cleared again so that no light queued by this test is left for whichever test uses the
        // queue next.
        gDynamicLightQueue->count = 0;
        MoverTest::TearDown();
    }
    // A modelless spinner at the origin turning at rpm about the axis.
    CSpinner* makeSpinner(float rpm, const CVector& axis = CVector(0, 1, 0), const char* name = "Fan")
    {
        CSpinner* s = make<CSpinner>(name);
        // With this model type setUp needs no model name. The ramp times are left alone, so a test
        // that wants a gradual ramp sets them itself.
        s->modelType = 2;
        s->rpm = rpm;
        s->axisOfRotation = axis;
        return s;
    }
    static void frames(CSpinner* s, int count, float dt = kQuarterSecond)
    {
        for (int i = 0; i < count; ++i)
            s->process(dt);
    }
    // The actor's local z axis in world space.
    static CVector facing(const CActor* a)
    {
        // This reads the rotation matrix rather than the Euler angles, so it shows the turn that
        // was really applied, whatever the axis.
        return asActorBase(a)->rotation.getBodyZAxisInInertialSpace();
    }
};

TEST_F(SpinnerTest, SpinUpAndDownRampTheSpeedOverTheirTimes)
{
    // Reaching 60 rpm in 2 s gains 30 rpm each second, while stopping in 1 s loses 60 rpm each
    // second. The two rates differ, so a mix-up of the two times would show.
    CSpinner* s = makeSpinner(60.0f);
    s->spinUpTime = 2.0f;
    s->spinDownTime = 1.0f;
    ASSERT_TRUE(setUp(s)) << lastError();
    EXPECT_EQ(s->spinState, eSpinState_Stopped);
    // A full second passes before the spinner is enabled, which shows that setting rpm alone does
    // not start it.
    frames(s, 4);
    EXPECT_EQ(s->spinAngle, 0.0f);

    s->enableSpin(true);
    // The rows run on from one another: after 1 s the speed is 30 rpm, after 2 s it is 60, and a
    // third second shows that the ramp stops at the set speed.
    const struct {
        int frames;
        int state;
        float rpm;
    } steps[] = {
        {4, eSpinState_SpinningUp, 30.0f},  // 1 s of the 2 s ramp
        {4, eSpinState_Spinning, 60.0f},
        {4, eSpinState_Spinning, 60.0f},
    };
    for (const auto& step : steps) {
        frames(s, step.frames);
        EXPECT_EQ(s->spinState, step.state);
        EXPECT_FLOAT_EQ(s->currentRpm, step.rpm);
    }
    s->enableSpin(false);
    // The state changes inside enableSpin itself; the speed follows in the frames after it.
    EXPECT_EQ(s->spinState, eSpinState_SpinningDown);
    frames(s, 2);
    // Two frames are 0.5 s of the 1 s ramp, so half of the 60 rpm is left.
    EXPECT_FLOAT_EQ(s->currentRpm, 30.0f);
    frames(s, 2);
    EXPECT_EQ(s->spinState, eSpinState_Stopped);
    // Stopping keeps the angle reached instead of going back to zero, so the test compares with
    // the angle at rest.
    const float angle = s->spinAngle;
    frames(s, 4);
    EXPECT_EQ(s->spinAngle, angle);
}

TEST_F(SpinnerTest, RampsOfZeroReachFullSpeedOrStopAtTheNextFrame)
{
    // Neither ramp time is set here, so the defaults are what make the change complete within one
    // frame.
    CSpinner* s = makeSpinner(30.0f);
    ASSERT_TRUE(setUp(s)) << lastError();
    s->enableSpin(true);
    frames(s, 1);
    // The first frame already turns at full speed: 30 rpm is half a turn, or pi radians, per
    // second, which makes about 0.785 in a quarter second.
    EXPECT_EQ(s->spinState, eSpinState_Spinning);
    // 30 rpm for a quarter second: a quarter of pi.
    EXPECT_NEAR(s->spinAngle, 0.25f * 3.14159265f, 1e-5f);
    // Turning on again at full speed changes nothing.
    s->enableSpin(true);
    EXPECT_EQ(s->spinState, eSpinState_Spinning);
    s->enableSpin(false);
    frames(s, 1);
    EXPECT_EQ(s->spinState, eSpinState_Stopped);
    // Turning off a spinner that already stands still must not put it into the spinning-down
    // state.
    s->enableSpin(false);
    EXPECT_EQ(s->spinState, eSpinState_Stopped);
}

TEST_F(SpinnerTest, TheAngleStaysWithinAHalfTurnEitherWay)
{
    // Each 0.1 s frame turns it by -60 degrees, about -1.047 radians. Over 50 frames that would
    // add up to about -52.4 if the angle were not wrapped, and the negative speed tests the lower
    // end of the range.
    CSpinner* s = makeSpinner(-100.0f);
    ASSERT_TRUE(setUp(s)) << lastError();
    s->enableSpin(true);
    for (int i = 0; i < 50; ++i) {
        s->process(0.1f);
        // The bound lies just above pi, which leaves room for float rounding at the wrap.
        ASSERT_LE(std::fabs(s->spinAngle), 3.1416f);
    }
}

TEST_F(SpinnerTest, SetRpmChangesTheSpeedAtOnceAndZeroFreezesTheAngle)
{
    // With no ramp set, one frame brings it to full speed, so the later speed changes are made
    // while it is spinning.
    CSpinner* s = makeSpinner(60.0f);
    ASSERT_TRUE(setUp(s)) << lastError();
    s->enableSpin(true);
    frames(s, 1);
    s->setRPM(120.0f);
    frames(s, 1);
    EXPECT_FLOAT_EQ(s->currentRpm, 120.0f);
    // A speed of zero is not the same as being turned off: the state stays at spinning while angle
    // and heading stand still.
    s->setRPM(0.0f);
    const float angle = s->spinAngle;
    // The axis is +y, so any further turning would show in the heading.
    const CEulerAngles orient = s->orient;
    frames(s, 6);
    EXPECT_EQ(s->spinAngle, angle);
    EXPECT_EQ(s->orient.heading, orient.heading);
    EXPECT_EQ(s->spinState, eSpinState_Spinning);
}

TEST_F(SpinnerTest, ALevelAxisIsMadeUnitLengthAndAZeroAxisBecomesUp)
{
    // setUp does the conversion. (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0); a zero vector
    // has no direction to scale, so it is replaced by +y.
    const struct {
        CVector given, stored;
    } cases[] = {
        {CVector(0, 0, 0), CVector(0, 1, 0)},
        {CVector(0, 0, 5), CVector(0, 0, 1)},
        {CVector(3, 4, 0), CVector(0.6f, 0.8f, 0)},
    };
    for (const auto& c : cases) {
        CSpinner* s = makeSpinner(60.0f, c.given);
        ASSERT_TRUE(setUp(s)) << lastError();
        EXPECT_NEAR(s->axisOfRotation.x, c.stored.x, 1e-6f);
        EXPECT_NEAR(s->axisOfRotation.y, c.stored.y, 1e-6f);
        EXPECT_NEAR(s->axisOfRotation.z, c.stored.z, 1e-6f);
    }
}

TEST_F(SpinnerTest, AScriptAxisIsKeptAsGivenAndTurnsAsItsUnitAxis)
{
    // Three spinners differ only in the axis given after setUp, with the unit one as the reference
    // for the other two.
    CSpinner* unit = makeSpinner(60.0f, CVector(0, 1, 0), "Unit");
    CSpinner* longer = makeSpinner(60.0f, CVector(0, 1, 0), "Long");
    CSpinner* none = makeSpinner(60.0f, CVector(0, 1, 0), "None");
    for (CSpinner* s : {unit, longer, none}) {
        ASSERT_TRUE(setUp(s)) << lastError();
        s->enableSpin(true);
    }
    // Unlike the level's axis, one given by this call is stored unchanged, so the conversion to
    // unit length has to happen where the axis is used. A getter then returns what the script set.
    longer->setAxisOfRotation(CVector(0, 3, 0));
    none->setAxisOfRotation(CVector(0, 0, 0));
    EXPECT_EQ(longer->axisOfRotation, CVector(0, 3, 0));
    EXPECT_EQ(none->axisOfRotation, CVector(0, 0, 0));
    for (CSpinner* s : {unit, longer, none})
        frames(s, 1);
    // A quarter second at 60 rpm: a quarter turn about +y.
    EXPECT_NEAR(std::fabs(facing(unit).x), 1.0f, 1e-4f);
    for (CSpinner* s : {longer, none}) {
        // The signed x matters here: if the axis length of 3 scaled the angle, the quarter turn
        // would become three quarters and the actor would face the opposite way.
        EXPECT_NEAR(facing(s).x, facing(unit).x, 1e-5f) << asActorBase(s)->getName();
        EXPECT_NEAR(facing(s).z, facing(unit).z, 1e-5f) << asActorBase(s)->getName();
    }
    // The length must not scale the angular velocity either. 60 rpm is one turn, 2 pi radians, per
    // second.
    EXPECT_NEAR(longer->getAngularVel().y, unit->getAngularVel().y, 1e-5f);
    EXPECT_NEAR(unit->getAngularVel().y, 2.0f * 3.14159265f, 1e-4f);
}

// Type 0 takes the axis in the world and type 1 in the spinner's own frame. Type 2 takes it in the
// parent's frame, or in the world when there is no parent, which is why type 2 appears twice in
// the table.
TEST_F(SpinnerTest, TheAxisIsTakenInTheWorldTheSpinnersFrameOrTheParentsFrame)
{
    // Each spinner is turned a quarter turn about +y, so its own x axis is
    // the world's -z; the parent is turned the same way.
    CWayPoint* hub = make<CWayPoint>("Hub");
    ASSERT_TRUE(setUp(hub)) << lastError();
    hub->warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0, 1.5707963f, 0));
    const CVector parentX = hub->rotation.getBodyXAxisInInertialSpace();
    const CVector turnedX = parentX;
    const struct {
        int type;
        bool attached;
        CVector axis;
    } cases[] = {
        {0, false, CVector(1, 0, 0)},
        {1, false, turnedX},
        {2, false, CVector(1, 0, 0)},
        {2, true, parentX},
    };
    for (const auto& c : cases) {
        CSpinner* s = makeSpinner(30.0f, CVector(1, 0, 0));
        s->axisOfRotationType = c.type;
        // The quarter turn is what separates the cases; with no rotation all of them would give
        // the same world axis.
        s->warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0, 1.5707963f, 0));
        ASSERT_TRUE(setUp(s)) << lastError();
        if (c.attached)
            hub->attachActor(s);
        // 30 rpm is pi radians per second and the factor comes to 1 / pi, so w is the bare unit
        // axis. It is read before enableSpin, so the angular velocity comes from the set speed and
        // not from the current one.
        const CVector w = s->getAngularVel() * (30.0f / (30.0f * 3.14159265f));
        EXPECT_NEAR(w.x, c.axis.x, 1e-5f) << c.type << c.attached;
        EXPECT_NEAR(w.y, c.axis.y, 1e-5f) << c.type << c.attached;
        EXPECT_NEAR(w.z, c.axis.z, 1e-5f) << c.type << c.attached;
        // In the spinner's own frame and in the parent's the axis is the
        // spinner's x axis, which a turn about it leaves in place.
        s->enableSpin(true);
        // 0.1 s at 30 rpm is 18 degrees, enough to move the x axis visibly if the turn were made
        // about a wrong axis.
        frames(s, 1, 0.1f);
        const CVector after = s->rotation.xformB2I(CVector(1, 0, 0));
        // The cases with a world axis are left out, because there the turn does carry the
        // spinner's x axis away.
        if (c.type == 1 || c.attached) {
            EXPECT_NEAR(after.x, turnedX.x, 1e-4f) << c.type;
            EXPECT_NEAR(after.z, turnedX.z, 1e-4f) << c.type;
        }
        if (c.attached)
            s->detachMe();
    }
}

// Turning rewrites the orientation on every frame, and that must not drop the parent, the tag name
// or the offset from the parent.
TEST_F(SpinnerTest, AnAttachedSpinnerKeepsItsTagAndItsPlaceWhileItTurns)
{
    CWayPoint* hub = make<CWayPoint>("Hub");
    ASSERT_TRUE(setUp(hub)) << lastError();
    CSpinner* s = makeSpinner(60.0f);
    s->axisOfRotationType = 2;
    s->warpToEulerAngles(CVector(2, 0, 0), CEulerAngles(0, 0, 0));
    ASSERT_TRUE(setUp(s)) << lastError();
    hub->attachActorToTag(s, "axle", true);
    s->enableSpin(true);
    for (int i = 0; i < 5; ++i) {
        s->process(kQuarterSecond);
        // Checked after each frame, so a failure shows the first turn that loses the parent.
        ASSERT_EQ(s->attachParent, hub);
        EXPECT_STREQ(static_cast<const char*>(s->attachedToTagName), "axle");
        EXPECT_NEAR(s->pos.x, 2.0f, 1e-5f);
    }
    // While attached, the pivot is the parent's position at the origin, not the spinner's own
    // place at x = 2.
    EXPECT_EQ(s->getPivotPoint(), hub->pos);
    // The parent carries the spinner along.
    hub->warpToEulerAngles(CVector(0, 3, 0), CEulerAngles(0, 0, 0));
    // The spinner is not processed again, so the new height comes from the parent's move alone.
    EXPECT_NEAR(s->pos.y, 3.0f, 1e-5f);
}

TEST_F(SpinnerTest, SetUpRefusesBogusAxisTypesAndCollisionOnlyWithoutCollision)
{
    // The values lie on both sides of the valid range 0 to 2, including the two directly next to
    // it.
    for (int type : {-1, 3, 7}) {
        CSpinner* s = makeSpinner(60.0f);
        s->axisOfRotationType = type;
        EXPECT_FALSE(setUp(s)) << type;
        EXPECT_EQ(lastError(), "Bogus axis of rotation type");
    }
    for (int type : {0, 1, 2}) {
        CSpinner* s = makeSpinner(60.0f);
        s->axisOfRotationType = type;
        EXPECT_TRUE(setUp(s)) << type << lastError();
    }
    // The name is part of the expected message, so it has to be given here.
    CSpinner* ghost = makeSpinner(60.0f, CVector(0, 1, 0), "Ghost");
    ghost->modelType = 1;
    ghost->collisionType = 0;
    EXPECT_FALSE(setUp(ghost));
    EXPECT_EQ(lastError(), "CSpinner 'Ghost' is model type 'collision only' but is set to collision type none - "
                           "this will not work.");
}

TEST_F(SpinnerTest, AModelWithoutACollisionPartFallsBackToBoxCollision)
{
    CSpinner* s = makeSpinner(60.0f);
    s->modelType = 0;
    s->modelInstance.setModelName("slab");
    // Type 2 asks for the model's own collision part. The slab has none, so setUp still succeeds
    // but changes the type to 1, sets the part index to -1 and warns once.
    s->collisionType = 2;
    s->groundType = 7;
    ASSERT_TRUE(setUp(s)) << lastError();
    EXPECT_EQ(s->collisionType, 1);
    EXPECT_EQ(s->collisionPart, -1);
    ASSERT_EQ(warnings.count, 1);
    EXPECT_STREQ(warnings[0], "slab does not have a 'collision' part!  Forcing box collision.");
    EXPECT_TRUE(s->actorFlags & kActorFlagRenderable);
    EXPECT_TRUE(s->actorFlags & kActorFlagCollidable);

    CCollisionInfo query;
    query.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
    // The ray falls from y = 5 to y = -5 and first meets the top of the slab's box at 0.5.
    ASSERT_TRUE(s->collideWithMe(query));
    ASSERT_GE(query.resultCount, 1);
    // The ground type is written to the result's context, while the query's own context reads 0
    // after the call, so it does not pass to whatever is tested next with the same query.
    EXPECT_EQ(query.results[query.resultCount - 1].context.surface, 7u);
    EXPECT_EQ(query.context.surface, 0u);
    EXPECT_NEAR(query.results[0].point.y, 0.5f, 1e-4f);

    // The type is read at each query, so changing it after setUp takes effect at once. The same
    // ray then misses or hits by the last argument alone.
    s->collisionType = 0;
    EXPECT_FALSE(rayHits(s, CVector(0, 5, 0), CVector(0, -5, 0), 0));
    EXPECT_TRUE(rayHits(s, CVector(0, 5, 0), CVector(0, -5, 0), 7));
}

TEST_F(SpinnerTest, TheSpotLightShinesEachFrameItIsOnEvenWithoutTurning)
{
    // The speed is zero and the spinner is never enabled, so the light cannot depend on any
    // turning.
    CSpinner* s = makeSpinner(0.0f);
    s->emitLight = 1;
    s->blendMode = 0;
    s->onRGB = 0xFF102030u;
    ASSERT_TRUE(setUp(s)) << lastError();
    frames(s, 1);
    ASSERT_EQ(gDynamicLightQueue->count, 1);
    EXPECT_EQ(gDynamicLightQueue->lights[0].colour, 0xFF102030u);
    // Focal length and fall-off are not set in this test, so these two values are the defaults.
    EXPECT_FLOAT_EQ(gDynamicLightQueue->lights[0].focalLength, 28.0f);
    EXPECT_FLOAT_EQ(gDynamicLightQueue->lights[0].fallOff, 255.0f);
    s->lightEnabled = false;
    frames(s, 1);
    // The queue is not emptied between frames; a count still at 1 means the second frame added
    // nothing.
    EXPECT_EQ(gDynamicLightQueue->count, 1);
}

TEST_F(SpinnerTest, TheModelIsDrawnOnlyWhenTheListSeesItsBox)
{
    CDisplayList list;
    // The list is reset first and then given both clip volumes, a cube 10 units wide around the
    // centre.
    auto seeAround = [&list](const CVector& centre) {
        list.reset();
        const CBoundingBox3D box(centre - CVector(5, 5, 5), centre + CVector(5, 5, 5));
        list.visibleClipVolume.setToBox(box);
        list.masterClipVolume.setToBox(box);
    };
    CSpinner* shown = makeSpinner(60.0f, CVector(0, 1, 0), "Shown");
    shown->modelType = 0;
    shown->modelInstance.setModelName("slab");
    shown->plotInShadowFlag = 0;
    ASSERT_TRUE(setUp(shown)) << lastError();
    seeAround(CVector(0, 0, 0));
    CDisplayListNode* node = shown->addToDisplayList(list);
    ASSERT_NE(node, nullptr);
    // The cleared shadow flag on the actor must reach the node.
    EXPECT_EQ(node->flags & kNodeShadowCaster, 0u);
    EXPECT_TRUE(node->flags & kNodeOpaque);
    // The cube now spans x from 95 to 105, far from the slab at the origin.
    seeAround(CVector(100, 0, 0));
    EXPECT_EQ(shown->addToDisplayList(list), nullptr);
    // No model, nothing drawn.
    CSpinner* bare = makeSpinner(60.0f, CVector(0, 1, 0), "Bare");
    ASSERT_TRUE(setUp(bare)) << lastError();
    seeAround(CVector(0, 0, 0));
    EXPECT_EQ(bare->addToDisplayList(list), nullptr);
}

// The frame holds the return value first, then the object, then the arguments. The object is
// therefore at 0 for a void method, at 4 after a float and at 12 after a vector.
TEST_F(SpinnerTest, ScriptMethodsSetAndReadTheSpinAndRefuseANullObject)
{
    CSpinner* s = makeSpinner(45.0f);
    ASSERT_TRUE(setUp(s)) << lastError();
    uint8_t frame[32] = {};
    setVeskoFrameWord(frame, 4, ptrToWord(s));
    callMethod("CSpinner", "float getRPM()", frame);
    EXPECT_EQ(veskoFrameFloat(frame, 0), 45.0f);
    setVeskoFrameWord(frame, 0, ptrToWord(s));
    setVeskoFrameVector(frame, 4, CVector(0, 0, 2));
    callMethod("CSpinner", "void setAxisOfRotation(vector axis)", frame);
    setVeskoFrameWord(frame, 12, ptrToWord(s));
    callMethod("CSpinner", "vector getAxisOfRotation()", frame);
    EXPECT_EQ(veskoFrameVector(frame, 0), CVector(0, 0, 2));
    setVeskoFrameWord(frame, 0, ptrToWord(s));
    setVeskoFrameBool(frame, 4, true);
    callMethod("CSpinner", "void enableSpin(bool enable)", frame);
    // Even without a ramp time the call only reaches spinning up; full speed comes with the next
    // processed frame.
    EXPECT_EQ(s->spinState, eSpinState_SpinningUp);
    setVeskoFrameWord(frame, 0, ptrToWord(s));
    setVeskoFrameBool(frame, 4, false);
    callMethod("CSpinner", "void enableLight(bool enable)", frame);
    EXPECT_FALSE(s->lightEnabled);

    expectNullObjectMessages("CSpinner", {
                                             {"float getRPM()", "CSpinner::getRPM - called on NULL object"},
                                             {"void setRPM(float rpm)", "CSpinner::setRPM - called on NULL object"},
                                             {"vector getAxisOfRotation()",
                                              "CSpinner::getAxisOfRotation - called on NULL object"},
                                             {"void setAxisOfRotation(vector axis)",
                                              "CSpinner::setAxisOfRotation - called on NULL object"},
                                             {"void enableSpin(bool enable)",
                                              "CSpinner::enableSpin - called on NULL object"},
                                             {"void enableLight(bool enable)",
                                              "CSpinner::enableLight - called on NULL object"},
                                         });
}

}  // namespace
