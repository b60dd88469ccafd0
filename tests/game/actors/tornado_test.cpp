// CTornado: the limits of its properties, the capture box in the broad
// phase (never a contact), which bodies the funnel pushes and how, the
// wandering shaft and its draws from the shared generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/math/math_consts.h"
#include "engine/math/random.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/geom.h"
#include "game/actors/tornado.h"
#include "tests/game/actors/physics_volume_fixture.h"

namespace {

class TornadoTest : public PhysicsVolumeTest {
protected:
    // A tornado at `at` with its shaft kept straight unless a test lets it
    // wander; `tune` sets properties before set-up.
    template <class F> CTornado* tornado(const CVector& at, F tune)
    {
        CTornado* t = own(new CTornado);
        t->walkSpeed = 0.0f;
        tune(*t);
        t->warpToEulerAngles(at, CEulerAngles(0, 0, 0));
        EXPECT_TRUE(t->setupGracefully(error, warnings)) << (const char*)error;
        return t;
    }
    CTornado* tornado(const CVector& at)
    {
        return tornado(at, [](CTornado&) {});
    }
    // A falling box of one pound with its own stand-in owner.
    dxBody* boxAt(const CVector& at, const CVector& velocity = CVector(0, 0, 0))
    {
        SPhysTestBox& b = fallingBox(namedActor("Debris"), at);
        BodySetLinearVel(b.body, velocity.x, velocity.y, velocity.z);
        return b.body;
    }
    // One physics frame (the broad phase takes the new geoms in), then one
    // tornado frame, so that only the tornado's push is in the forces.
    void push(CTornado* t, float dt = 0.0f)
    {
        frames(1);
        t->process(dt);
    }
    static int sweepSlotsOf(const CActor* actor)
    {
        int n = 0;
        for (int id = 0; id < kSweepMaxObjects; ++id)
            if (gSweepObjects->slotInUse(id) && gSweepObjects->slots[id].geom->actor == actor)
                ++n;
        return n;
    }
};

TEST_F(TornadoTest, PropertiesAreHeldToTheirLimits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int divisions;
        CVector volume;
        float height, upTime, rpm, curve, bottom, walk;
        int wantDivisions;
        CVector wantVolume;
        float wantHeight, wantUpTime, wantRpm, wantCurve, wantBottom, wantWalk;
    } cases[] = {
        {25, CVector(5, 500, 5), 50, 15, 30, 4, 7, 5, 18, CVector(10, 300, 10), 50, 15, 30, 4, 7, 5},
        {-2, CVector(100, 100, 100), 1, 0, -5, 0.5f, 0, -1, 0, CVector(100, 100, 100), 5, 1, 0, 1, 1, 0},
        {7, CVector(300, 9, 301), 900, 61, 400, 25, 101, 11, 7, CVector(300, 10, 300), 500, 60, 320, 20, 100, 10},
        {3, CVector(nan, 50, 50), nan, 15, 30, 4, 7, 5, 3, CVector(10, 50, 50), 5, 15, 30, 4, 7, 5},
    };
    for (const auto& c : cases) {
        CTornado t;
        t.shaftDivisions = c.divisions;
        t.tornadoVolume = c.volume;
        t.height = c.height;
        t.upTime = c.upTime;
        t.shaftRPM = c.rpm;
        t.radiusCurve = c.curve;
        t.bottomRadius = c.bottom;
        t.walkRadius = c.walk;
        t.applyLimits();
        EXPECT_EQ(t.shaftDivisions, c.wantDivisions) << c.divisions;
        EXPECT_EQ(t.tornadoVolume.x, c.wantVolume.x) << c.divisions;
        EXPECT_EQ(t.tornadoVolume.y, c.wantVolume.y) << c.divisions;
        EXPECT_EQ(t.tornadoVolume.z, c.wantVolume.z) << c.divisions;
        EXPECT_EQ(t.height, c.wantHeight) << c.divisions;
        EXPECT_EQ(t.upTime, c.wantUpTime) << c.divisions;
        EXPECT_EQ(t.shaftRPM, c.wantRpm) << c.divisions;
        EXPECT_EQ(t.radiusCurve, c.wantCurve) << c.divisions;
        EXPECT_EQ(t.bottomRadius, c.wantBottom) << c.divisions;
        EXPECT_EQ(t.walkRadius, c.wantWalk) << c.divisions;
    }
}

TEST_F(TornadoTest, SetUpPlacesACaptureBoxOfTheClampedVolumeInTheBroadPhase)
{
    CTornado* t = tornado(CVector(3, 2, -4), [](CTornado& x) {
        x.shaftDivisions = 25;
        x.tornadoVolume = CVector(5, 500, 5);
        x.activeDistanceBelowY = 4;
        x.height = 60;
    });
    EXPECT_EQ(t->shaftDivisions, 18);
    const CBoundingBox3D& box = t->getBoundingBox();
    EXPECT_EQ(box.min.x, -5.0f);
    EXPECT_EQ(box.min.y, -4.0f);
    EXPECT_EQ(box.max.y, 300.0f);
    EXPECT_EQ(box.max.z, 5.0f);

    dxGeom* g = t->getCaptureGeom();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GeomGetClass(g), int(eGeomClass_Box));
    float sides[3];
    GeomBoxGetLengths(g, sides);
    EXPECT_EQ(sides[0], 10.0f);
    EXPECT_EQ(sides[1], 304.0f);
    EXPECT_EQ(sides[2], 10.0f);
    const float* at = GeomGetPosition(g);
    EXPECT_EQ(at[0], 3.0f);
    EXPECT_EQ(at[1], 32.0f);
    EXPECT_EQ(at[2], -4.0f);
    EXPECT_EQ(g->categoryBits, uint32_t(kTornadoCategoryBits));
    EXPECT_EQ(GeomGetActor(g), t);
    EXPECT_EQ(GeomGetBody(g), nullptr);
    EXPECT_TRUE(GeomIsEnabled(g));
    // The broad phase takes it in at the next step.
    frames(1);
    EXPECT_GE(g->sweepId, 0);

    // A second set-up replaces the box; deleting the tornado takes it away.
    EXPECT_TRUE(t->setupGracefully(error, warnings));
    frames(1);
    EXPECT_EQ(sweepSlotsOf(t), 1);
    CVector moved(20, 0, 0);
    t->setPos(&moved, nullptr);
    t->process(0.0f);
    EXPECT_EQ(GeomGetPosition(t->getCaptureGeom())[0], 20.0f);
    owned.clear();
    EXPECT_EQ(sweepSlotsOf(t), 0);
}

TEST_F(TornadoTest, TheCaptureBoxNeverStopsABody)
{
    tornado(CVector(0, -30, 0), [](CTornado& x) { x.tornadoIsActive = false; });
    dxBody* inside = boxAt(CVector(0, 10, 0));
    dxBody* outside = boxAt(CVector(80, 10, 80));
    frames(25);
    EXPECT_LT(BodyGetPosition(inside)[1], 0.0f);
    EXPECT_FLOAT_EQ(BodyGetPosition(inside)[1], BodyGetPosition(outside)[1]);
    EXPECT_FLOAT_EQ(bodyVel(inside).y, bodyVel(outside).y);
}

// With no whirl the funnel only lifts: the body's sideways motion dies
// away and it rises at about height / upTime against the world's pull.
TEST_F(TornadoTest, WithoutAWhirlABodyRisesAtHeightOverUpTime)
{
    CTornado* t = tornado(CVector(0, -20, 0), [](CTornado& x) {
        x.shaftRPM = 0;
        x.height = 60;
        x.upTime = 10;
        x.walkSpeed = 1;
    });
    dxBody* b = boxAt(CVector(3, -19, 2), CVector(3, 0, -2));
    for (int frame = 0; frame < 150; ++frame) {
        t->process(kPhysicsFrameTime);
        frames(1);
    }
    const CVector v = bodyVel(b);
    EXPECT_NEAR(v.y, 60.0f / 10.0f, 0.25f);
    EXPECT_NEAR(v.x, 0.0f, 0.05f);
    EXPECT_NEAR(v.z, 0.0f, 0.05f);
    EXPECT_NEAR(BodyGetPosition(b)[0], 3.0f + 3.0f, 0.5f);
}

// Bodies above the top or further below the foot than the active distance
// are left alone; one a little below the foot counts as at the foot.
TEST_F(TornadoTest, TheFunnelReachesFromJustBelowTheFootToTheTop)
{
    CTornado* t = tornado(CVector(0, 0, 0));
    const struct {
        float y;
        bool pushed;
    } cases[] = {{50.5f, false}, {49.0f, true}, {-1.5f, false}, {-0.5f, true}, {10.0f, true}};
    std::vector<dxBody*> bodies;
    for (const auto& c : cases)
        bodies.push_back(boxAt(CVector(2, c.y, 0)));
    push(t);
    for (size_t i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(externalForce(bodies[i]).lengthSq() > 0.0f, cases[i].pushed) << cases[i].y;
    // Below the foot: the radius and the pull of the foot (radius 7).
    const float w = kTwoPi * 30.0f * 7.0f / 60.0f;
    const float m = BodyGetMassValue(bodies[3]);
    EXPECT_NEAR(externalForce(bodies[3]).x, m * (-w * w / 7.0f - bodyVel(bodies[3]).x), 1e-3f);
}

// Pushed round the shaft at w = 2 pi rpm R / 60, pulled in by w^2 / R and
// lifted; a body beyond the tolerance is left alone.
TEST_F(TornadoTest, ABodyInTheFunnelIsWhirledPulledInAndLifted)
{
    CTornado* t = tornado(CVector(0, 0, 0));
    dxBody* near = boxAt(CVector(0, -0.5f, 5));
    dxBody* edge = boxAt(CVector(36.9f, -0.5f, 0));
    dxBody* beyond = boxAt(CVector(-37.1f, -0.5f, 0));
    push(t);
    const float w = kTwoPi * 30.0f * 7.0f / 60.0f;
    const float m = BodyGetMassValue(near);
    const CVector v = bodyVel(near);
    const CVector f = externalForce(near);
    EXPECT_NEAR(f.x, m * (-w - v.x), 1e-3f);
    EXPECT_NEAR(f.z, m * (-w * w / 7.0f - v.z), 1e-3f);
    EXPECT_NEAR(f.y, m * (32.174f + 50.0f / 15.0f - v.y), 1e-3f);
    EXPECT_GT(externalForce(edge).lengthSq(), 0.0f);
    EXPECT_EQ(externalForce(beyond).lengthSq(), 0.0f);
}

TEST_F(TornadoTest, TheShaftBendsThroughItsSections)
{
    // One section above the foot, pushed ten feet along x: halfway up the
    // shaft's centre stands five feet out, so a body there is on the axis.
    CTornado* t = tornado(CVector(0, 0, 0), [](CTornado& x) { x.shaftDivisions = 0; });
    dxBody* b = boxAt(CVector(5, 25, 0));
    frames(1);
    BodySetPosition(b, 5, 25, 0);
    t->sectionOffset[1] = CVector(10, 0, 0);
    t->process(0.0f);
    const float m = BodyGetMassValue(b);
    EXPECT_NEAR(externalForce(b).x, -m * bodyVel(b).x, 1e-4f);
    EXPECT_NEAR(externalForce(b).z, 0.0f, 1e-4f);

    // Straight again, the same body is five feet off the axis.
    for (int k = 0; k < 3; ++k)
        b->externalForce[k] = 0.0f;
    t->sectionOffset[1] = CVector(0, 0, 0);
    t->process(0.0f);
    EXPECT_LT(externalForce(b).x, -m * 10.0f);
    EXPECT_GT(std::fabs(externalForce(b).z), m * 10.0f);
}

TEST_F(TornadoTest, ABodyOfSeveralGeomsIsPushedOnce)
{
    CTornado* t = tornado(CVector(0, 0, 0));
    dxBody* single = boxAt(CVector(4, 10, 0));
    dxBody* twin = boxAt(CVector(-4, 10, 0));
    dxGeom* second = CreateBox(gPhysics->mainSpace, 0.5f, 0.5f, 0.5f);
    GeomSetBody(second, twin);
    push(t);
    const float m = BodyGetMassValue(single);
    ASSERT_EQ(m, BodyGetMassValue(twin));
    EXPECT_NEAR(externalForce(twin).y, externalForce(single).y, 1e-4f);
    EXPECT_NEAR(externalForce(single).y, m * (32.174f + 50.0f / 15.0f - bodyVel(single).y), 1e-3f);
    GeomDestroy(second);
}

TEST_F(TornadoTest, SectionsWanderWithinTheirRadiusUnlessStill)
{
    const struct {
        float speed, radius;
        bool moves;
    } cases[] = {{0, 5, false}, {4, 0, false}, {4, 2, true}, {10, 10, true}};
    for (const auto& c : cases) {
        CTornado* t = tornado(CVector(0, 0, 0), [&](CTornado& x) {
            x.walkSpeed = c.speed;
            x.walkRadius = c.radius;
            x.shaftDivisions = 4;
            x.tornadoIsActive = false;
        });
        dxBody* b = boxAt(CVector(1, 5, 1));
        float farthest = 0.0f;
        for (int frame = 0; frame < 300; ++frame) {
            t->process(kPhysicsFrameTime);
            for (int k = 0; k < kTornadoSections; ++k) {
                EXPECT_EQ(t->sectionOffset[k].y, 0.0f);
                farthest = std::max(farthest, t->sectionOffset[k].length());
            }
        }
        EXPECT_EQ(t->sectionOffset[0].lengthSq(), 0.0f) << "the foot stays";
        for (int k = 6; k < kTornadoSections; ++k)
            EXPECT_EQ(t->sectionOffset[k].lengthSq(), 0.0f) << k;
        EXPECT_EQ(farthest > 0.0f, c.moves) << c.speed << " " << c.radius;
        EXPECT_LE(farthest, c.radius + c.speed * kPhysicsFrameTime + 1e-4f);
        EXPECT_FLOAT_EQ(t->sectionHeight, 10.0f);
        EXPECT_FLOAT_EQ(t->sectionFraction, 0.2f);
        // Inactive: nothing pushed while the sections wander.
        EXPECT_EQ(externalForce(b).lengthSq(), 0.0f);
    }
}

// Set-up draws two numbers per section from the shared generator, in
// section order: a heading anywhere, give or take 22.5 degrees.
TEST_F(TornadoTest, SectionHeadingsComeFromTheSharedGenerator)
{
    gRandomNumber = 0;
    uint32_t state = 0;
    auto step = [&state]() {
        state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return float(state % 10000u) / 10000.0f;
    };
    CTornado* t = tornado(CVector(0, 0, 0));
    for (int k = 0; k < kTornadoSections; ++k) {
        const float u1 = step();
        const float u2 = step();
        const float a = 2.0f * kPi * u1 + (kPi / 4.0f) * u2 - kPi / 8.0f;
        EXPECT_NEAR(t->sectionDirection[k].x, std::cos(a), 1e-5f) << k;
        EXPECT_EQ(t->sectionDirection[k].y, 0.0f) << k;
        EXPECT_NEAR(t->sectionDirection[k].z, std::sin(a), 1e-5f) << k;
    }
    EXPECT_EQ(gRandomNumber, state);
}

}  // namespace

namespace {

// A frame time that is not a number must not carry the wandering sections
// off to places that are not numbers: the shaft would be lost for good and
// its bodies pushed by forces that are not numbers.
TEST_F(TornadoTest, AStepThatIsNotAFiniteTimeKeepsTheShaftWhereItWas)
{
    for (float dt : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(dt);
        CTornado* t = tornado(CVector(0, 0, 0), [](CTornado& x) { x.walkSpeed = 1.0f; });
        dxBody* b = boxAt(CVector(0, 10, 3));
        frames(1);
        CVector before[kTornadoSections];
        for (int k = 0; k < kTornadoSections; ++k)
            before[k] = t->sectionOffset[k];
        t->process(dt);
        for (int k = 0; k < kTornadoSections; ++k)
            EXPECT_EQ(t->sectionOffset[k], before[k]) << k;
        // The next ordinary frame pushes the body with a usable force.
        for (int k = 0; k < 3; ++k)
            b->externalForce[k] = 0.0f;
        t->process(1.0f / 30.0f);
        const CVector f = externalForce(b);
        EXPECT_TRUE(std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z));
        EXPECT_GT(f.y, 0.0f);
        for (int k = 1; k < kTornadoSections; ++k)
            EXPECT_LE(t->sectionOffset[k].length(), t->walkRadius + 2.0f / 30.0f) << k;
    }
}

} // namespace
