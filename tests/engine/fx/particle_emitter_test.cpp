// Emission: rate and burst pacing, camera thinning, the placement of new
// particles, the skeletal emitter along a bone, and the emission shapes.
#include "engine/fx/particle_emitters.h"
#include "engine/fx/particle_modules.h"
#include "engine/fx/qnt_random.h"
#include "engine/fx/quintara_shapes.h"
#include "engine/fx/ref_frame.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/engine/fx/particle_fixture.h"

namespace particleemittertest {

using namespace particlefixture;

// Puts the screen view back after each test, since thinning tests move it, and supplies the
// modules for particles with a simple, predictable path.
class ParticleEmission : public ParticleTest {
protected:
    void TearDown() override
    {
        // The view is shared by the whole program, so a camera left near the origin would thin the
        // emitters of later tests.
        setQntScreenView(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
        ParticleTest::TearDown();
    }
    // An emitter at the origin whose particles fly along +x at 1 unit/s.
    CEmitterModule* pointEmitter()
    {
        auto* e = new CEmitterModule;
        // Keeps the shape's normal out of the velocity, so that a particle's speed comes from the
        // other modules alone.
        e->velocityFromNormal = false;
        e->shape = new CQuintaraPoint;
        return e;
    }
    CInitialVelocityModule* alongX()
    {
        auto* v = new CInitialVelocityModule;
        v->initialVelocity = k.v(1, 0, 0);
        return v;
    }
};

TEST_F(ParticleEmission, ARateEmitterBirthsEachParticleAtItsOwnMoment)
{
    auto* e = pointEmitter();
    e->rate = k.f(10);
    CParticleRig rig({e, alongX()});
    ASSERT_TRUE(rig.start());
    // Uneven frames that do not line up with the birth interval of 0.1 s. The time adds up to
    // 0.05, 0.12, 0.25, 0.27 and 0.48, which gives 1, 2, 3, 3 and 5 particles.
    const float frames[] = {0.05f, 0.07f, 0.13f, 0.02f, 0.21f};
    float now = 0;
    for (float dt : frames) {
        rig.step(dt);
        now += dt;
        // Births at 0, 0.1, 0.2, ... up to now; each aged since its birth.
        const int born = int(now * 10 + 1e-4f) + 1;
        ASSERT_EQ(born, rig.count()) << now;
        for (int i = 0; i < born; ++i) {
            EXPECT_NEAR(now - 0.1f * float(i), rig.age(i), 2e-6f) << now << " particle " << i;
            // At 1 unit per second x must equal the age. At 0.12 s the second particle is 0.02 s
            // old and at x 0.02, so a newborn is moved for the rest of its frame and particles do
            // not bunch up at the emitter.
            EXPECT_NEAR(now - 0.1f * float(i), rig.position(i).x, 2e-6f) << now << " particle " << i;
        }
    }
}

TEST_F(ParticleEmission, ARateOfZeroEmitsNothingAndCarriesTheFrame)
{
    auto* e = pointEmitter();
    e->rate = k.f(0);
    CParticleRig rig({e});
    ASSERT_TRUE(rig.start());
    rig.step(0.25f);
    EXPECT_EQ(0, rig.count());
    // The time is kept in the timer and not dropped, although no particle came of it.
    EXPECT_EQ(0.25f, e->getState(&rig.instance)->timer);
}

TEST_F(ParticleEmission, BurstsEmitTheTruncatedCountAtEachInterval)
{
    auto* e = pointEmitter();
    e->burstMode = true;
    e->burstCount = k.f(3.7f);
    e->burstInterval = k.f(0.5f);
    CParticleRig rig({e});
    ASSERT_TRUE(rig.start());
    // The first burst comes at time 0 and gives 3 of the 3.7. The next falls due at 0.5 s, so with
    // steps of 0.25 s the count grows on every second step, and a burst due exactly at the end of
    // a step is included.
    const int counts[] = {3, 6, 6, 9, 9, 12};
    for (int want : counts) {
        rig.step(0.25f);
        EXPECT_EQ(want, rig.count());
    }
    // A non-positive interval ends the frame's bursts before they emit and
    // starts the timer again.
    auto* stalled = pointEmitter();
    stalled->burstMode = true;
    stalled->burstCount = k.f(2);
    stalled->burstInterval = k.f(0);
    CParticleRig other({stalled});
    ASSERT_TRUE(other.start());
    other.step(1.0f);
    EXPECT_EQ(0, other.count());
    // Unlike a rate of zero, which keeps the elapsed time, a stalled burst leaves nothing in the
    // timer.
    EXPECT_EQ(0.0f, stalled->getState(&other.instance)->timer);
}

TEST_F(ParticleEmission, TheCameraThinsARateEmitterNearIt)
{
    // Within the distance of 10 the factor is the square of the ratio: at 5 it is 0.25, so 40 a
    // second becomes 10, and the birth at time 0 makes 11. At 10 and beyond the factor stays at 1,
    // giving 41.
    struct Case {
        float distance;
        int count;  // first frame of 1 s: rate x factor + 1
        float lodK;
    } cases[] = {{5, 11, 0.25f}, {10, 41, 1.0f}, {20, 41, 1.0f}};
    for (const Case& c : cases) {
        // The view has to be set before the step, because the distance to the emitter decides the
        // rate of that frame.
        setQntScreenView(CVector(0, c.distance, 0), CEulerAngles(0, 0, 0));
        auto* e = pointEmitter();
        e->rate = k.f(40);
        e->lodDistance = 10;
        CParticleRig rig({e});
        ASSERT_TRUE(rig.start());
        rig.step(1.0f);
        EXPECT_EQ(c.count, rig.count()) << c.distance;
        EXPECT_EQ(c.lodK, rig.at<float>(0, ePA_lodK)) << c.distance;
    }
    // The floor rate holds under the thinning.
    setQntScreenView(CVector(0, 1, 0), CEulerAngles(0, 0, 0));
    auto* e = pointEmitter();
    e->rate = k.f(40);
    e->lodDistance = 10;
    // At distance 1 the factor would be 0.01 and the rate 0.4. The floor lifts it to 20, which
    // gives 21 particles, and the stored factor becomes 20 / 40 = 0.5 to match the rate really
    // used.
    e->minRate = 20;
    CParticleRig rig({e});
    ASSERT_TRUE(rig.start());
    rig.step(1.0f);
    EXPECT_EQ(21, rig.count());
    EXPECT_EQ(0.5f, rig.at<float>(0, ePA_lodK));
}

TEST_F(ParticleEmission, TheNormalPushAddsAlongTheShapesNormal)
{
    auto* e = new CEmitterModule;
    e->rate = k.f(1);
    e->normalSpeed = k.f(3);
    auto* box = new CQuintaraBox;
    box->surface = true;
    // Makes the normal (0, 0, 1) on whichever face the point falls, so the push of 3 adds to the
    // velocity (1, 0, 0) and the sum does not depend on the random point.
    box->fixedNormal = true;
    e->shape = box;
    CParticleRig rig({e, alongX()});
    ASSERT_TRUE(rig.start());
    // A frame of no time still has the birth at time 0, and the particle is seen before it moves.
    rig.step(0.0f);
    ASSERT_EQ(1, rig.count());
    EXPECT_TRUE(near3(CVector(1, 0, 3), rig.velocity(0)));
}

TEST_F(ParticleEmission, ABoneOfLengthOneAtDensityTenGetsTenParticles)
{
    CInstanceRig anim;
    anim.load();
    // Declared before the rig, so the model outlives the instance that points to it.
    CDeformableModelInstance model;
    model.setModelPtr(&anim.model);
    // The two origins are one unit apart along y, which makes the length of the enabled bone 1.
    model.setBoneOrgInBodySpace(1, CVector(0, 0, 0));
    model.setBoneOrgInBodySpace(2, CVector(0, 1, 0));
    auto* bones = new CSkeletalEmitterModule;
    bones->boneEnabled[2] = true;
    bones->boneSize[2] = 2;
    CParticleRig rig({bones});
    // The skeletal emitter is the rig's one module, so it must be the one that asks for the size
    // attribute it writes.
    ASSERT_TRUE(rig.system->hasAttrib(ePA_initialSize));
    ASSERT_TRUE(rig.start());
    // The emitter finds its model through the instance's attachment, which therefore has to be in
    // place before the first step.
    rig.instance.attachType = eEffectAttach_SkeletalEmitter;
    rig.instance.attachA = &model;
    rig.step(1.0f / 30);
    ASSERT_EQ(10, rig.count());
    for (int i = 0; i < 10; ++i) {
        // The particles sit at y 0, 0.1 and so on up to 0.9. The far end at y 1 gets none.
        EXPECT_TRUE(near3(CVector(0, 0.1f * float(i), 0), rig.position(i))) << i;
        EXPECT_TRUE(near3(CVector(2, 2, 2), rig.at<CVector>(i, ePA_initialSize))) << i;
    }
    // The next frame makes a fresh set and removes the old one.
    rig.step(1.0f / 30);
    EXPECT_EQ(10, rig.count());
    // A negative density emits nothing on the bone.
    bones->boneDensity[2] = -10;
    // The count falls to 0 and not to 10, so the old set is removed even when no new one is made.
    rig.step(1.0f / 30);
    EXPECT_EQ(0, rig.count());
}

TEST_F(ParticleEmission, AnUnknownShapeStops)
{
    // The statement runs in a child process, so the stop does not end the test program. Types on
    // both sides of the valid ones are tried.
    EXPECT_DEATH(CQuintaraShape::createNewShape(8), "Unknown Quintara shape type");
    EXPECT_DEATH(CQuintaraShape::createNewShape(0), "Unknown Quintara shape type");
}

// --- shapes ----------------------------------------------------------------------

TEST(QuintaraShapes, UnitSpherePointsAreAlwaysInside)
{
    // The fixed seed makes the run repeatable, so a failing index can be reached again.
    gRandomNumber = 1;
    for (int i = 0; i < 20000; ++i) {
        const CVector p = qntRandomPointInUnitSphere();
        ASSERT_LE(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f + 1e-6f) << i;
    }
}

TEST(QuintaraShapes, ABoxWithAFixedNormalEmitsUpFromEveryFace)
{
    CQuintaraBox box;
    box.surface = true;
    box.fixedNormal = true;
    // The box is centred on the origin, so its faces lie at half the size: x at 1, y at 2 and z at
    // 3, each with both signs.
    box.size = CVector(2, 4, 6);
    gRandomNumber = 7;
    bool faces[6] = {};
    for (int i = 0; i < 200; ++i) {
        CVector p, n;
        box.getPointAndNormal(&p, &n);
        EXPECT_TRUE(near3(CVector(0, 0, 1), n, 0));
        // The comparisons are exact, so a point must be set onto its face and not merely computed
        // close to it. The same points must count as contained, which makes the boundary part of
        // the box.
        faces[0] |= p.x == 1, faces[1] |= p.x == -1, faces[2] |= p.y == 2, faces[3] |= p.y == -2;
        faces[4] |= p.z == 3, faces[5] |= p.z == -3;
        EXPECT_TRUE(box.containsPoint(p));
    }
    for (bool seen : faces)
        EXPECT_TRUE(seen);
    // Without the fixed normal the normal is the point's dominant axis.
    box.fixedNormal = false;
    for (int i = 0; i < 50; ++i) {
        CVector p, n;
        box.getPointAndNormal(&p, &n);
        const float ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
        // Ties go to z before y and y before x. The axis comes from the raw coordinates and not
        // from the face: the point (1, 0.5, 2) lies on the +x face, yet its normal is +z.
        if (az >= ax && az >= ay)
            EXPECT_EQ(p.z > 0 ? 1.0f : -1.0f, n.z);
        else if (ay >= ax)
            EXPECT_EQ(p.y > 0 ? 1.0f : -1.0f, n.y);
        else
            EXPECT_EQ(p.x > 0 ? 1.0f : -1.0f, n.x);
    }
}

TEST(QuintaraShapes, AConeOfEqualRadiiIsACylinder)
{
    // Covers points on the surface as well as points inside, since the two shapes must agree in
    // both modes.
    for (bool surface : {false, true}) {
        CQuintaraCone cone;
        cone.bottomRadius = cone.topRadius = 2;
        cone.height = 3;
        cone.surface = surface;
        CQuintaraCylinder cylinder;
        cylinder.radiusX = 2;
        cylinder.height = 3;
        cylinder.surface = surface;
        for (int i = 0; i < 20; ++i) {
            gRandomNumber = uint32_t(100 + i);
            CVector a, an, b, bn;
            cone.getPointAndNormal(&a, &an);
            // The seed is set again so that both shapes draw the same random numbers. The match is
            // exact, so the cone and the cylinder must also use them in the same order; an extra
            // draw in either would break it.
            gRandomNumber = uint32_t(100 + i);
            cylinder.getPointAndNormal(&b, &bn);
            EXPECT_TRUE(near3(b, a, 0));
            EXPECT_TRUE(near3(bn, an, 0));
        }
    }
}

TEST(QuintaraShapes, EmittedPointsLieInTheirVolumes)
{
    CQuintaraSphere sphere;
    sphere.radiusX = 2;
    sphere.hemisphere = true;
    CQuintaraCylinder cylinder;
    cylinder.radiusX = 1.5f;
    cylinder.height = 2;
    CQuintaraCone cone;
    cone.bottomRadius = 1;
    cone.topRadius = 3;
    cone.height = 2;
    CQuintaraShape* shapes[] = {&sphere, &cylinder, &cone};
    gRandomNumber = 99;
    for (CQuintaraShape* s : shapes)
        for (int i = 0; i < 500; ++i) {
            // The shapes surround the origin, so scaling a point by 0.999 moves it inwards in each
            // of them, including the cone, whose radius grows with z.
            const CVector p = s->getPoint();
            // A hair inside, so that rounding at the rim does not count.
            EXPECT_TRUE(s->containsPoint(CVector(p.x * 0.999f, p.y * 0.999f, p.z * 0.999f)))
                << s->getType() << " " << p.x << "," << p.y << "," << p.z;
            // The half sphere is tested on its own for being the upper half in y, which the
            // containment check alone may not show.
            if (s == &sphere) {
                EXPECT_GE(p.y, 0.0f);
            }
        }
}

TEST(QuintaraShapes, ContainmentAtTheEdges)
{
    // With radii 2, 1 and 1 the point (2, 0, 0) lies on the surface and counts as inside, while y
    // 1.01 is just past its radius.
    CQuintaraSphere ellipsoid;
    ellipsoid.ellipsoid = true;
    ellipsoid.radiusX = 2, ellipsoid.radiusY = 1, ellipsoid.radiusZ = 1;
    // Halfway up the radius is 1.5, so (1.5, 0, 0) is on the rim and inside. At the bottom 1.1 is
    // beyond the radius of 1, and z 0.6 is past the end.
    CQuintaraCone cone;  // radius 1 at z = -0.5, 2 at z = 0.5
    CQuintaraCone flat;
    // A cone without height has no volume, so even its centre is outside; the disk is held to the
    // same rule.
    flat.height = 0;
    CQuintaraDisk disk;
    struct Case {
        const CQuintaraShape* shape;
        CVector p;
        bool inside;
    } cases[] = {
        {&ellipsoid, CVector(2, 0, 0), true},     {&ellipsoid, CVector(0, 1.01f, 0), false},
        {&cone, CVector(1.5f, 0, 0), true},       {&cone, CVector(1.1f, 0, -0.5f), false},
        {&cone, CVector(0, 0, 0.6f), false},      {&flat, CVector(0, 0, 0), false},
        {&disk, CVector(0, 0, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.inside, c.shape->containsPoint(c.p)) << c.shape->getType() << " " << c.p.x << "," << c.p.z;
}

}  // namespace particleemittertest
