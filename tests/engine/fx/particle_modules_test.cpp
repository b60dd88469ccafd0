// The simulation modules: initial values, forces, regions, changes over a
// particle's life and the end of its life.
#include "engine/fx/particle_emitters.h"
#include "engine/fx/particle_modules.h"
#include "engine/fx/quintara_shapes.h"
#include "tests/engine/fx/particle_fixture.h"

namespace particlemodulestest {

using namespace particlefixture;

class ParticleModules : public ParticleTest {};

// Linear drag multiplies the velocity by 1 - drag x dt: 0.5 x 0.1 takes 5% off 10, giving 9.5.
// With drag 20 the product is 2, and the particle stops instead of turning back. Quadratic drag
// also multiplies by the speed, so 0.05 x 10 x 0.1 again takes 5%. A drag of zero or below changes
// nothing.
TEST_F(ParticleModules, DragScalesOrStopsTheVelocity)
{
    struct Case {
        float drag;
        int quadratic;
        CVector start;
        CVector after;  // one 0.1 s step
    } cases[] = {
        {0.5f, 0, CVector(10, 0, 0), CVector(9.5f, 0, 0)},
        {20, 0, CVector(10, 0, 0), CVector(0, 0, 0)},
        {0.05f, 1, CVector(0, 10, 0), CVector(0, 9.5f, 0)},
        {0, 0, CVector(10, 0, 0), CVector(10, 0, 0)},
        {-1, 0, CVector(10, 0, 0), CVector(10, 0, 0)},
    };
    for (const Case& c : cases) {
        // Made anew for each case, because the rig's effect takes the module over and deletes it.
        // The constants from k belong to the fixture and outlive each rig.
        auto* drag = new CDragModule;
        drag->drag = k.f(c.drag);
        drag->quadraticDrag = c.quadratic;
        // The probe asks for the position only, so the velocity used below is in the layout
        // through the drag module's own request; without it, at() would report a failure.
        CParticleRig rig({drag, new CProbeModule({ePA_position})});
        ASSERT_TRUE(rig.start());
        rig.add();
        rig.velocity(0) = c.start;
        rig.step(0.1f);
        EXPECT_TRUE(near3(c.after, rig.velocity(0))) << c.drag;
    }
}

// The pull adds strength x dt towards the point, divided by the distance once for each step of
// falloff. At distance 4 with strength 2 that is 0.2, then 0.2 / 4 = 0.05, then 0.2 / 16 = 0.0125.
// The cap of distance / dt lets a strong pull bring a resting particle to the point in one step
// but not past it.
TEST_F(ParticleModules, AttractionIsCappedAndSkipsAParticleAtThePoint)
{
    struct Case {
        float strength;
        int falloff;
        CVector at;
        CVector velocity;  // after one 0.1 s step, before motion
    } cases[] = {
        // 1000 x 0.1 = 100 per unit, capped at r / dt = 10: d x 10.
        {1000, 0, CVector(1, 0, 0), CVector(-10, 0, 0)},
        {2, 0, CVector(0, 4, 0), CVector(0, -0.2f, 0)},
        {2, 1, CVector(0, 4, 0), CVector(0, -0.05f, 0)},
        {2, 2, CVector(0, 4, 0), CVector(0, -0.0125f, 0)},
        // A negative strength repels, without a cap.
        {-1000, 0, CVector(1, 0, 0), CVector(100, 0, 0)},
    };
    for (const Case& c : cases) {
        auto* pull = new CAttractionModule;
        pull->strength = k.f(c.strength);
        pull->falloff = c.falloff;
        CParticleRig rig({pull, new CProbeModule({ePA_age})});
        ASSERT_TRUE(rig.start());
        rig.add();
        rig.add();
        // At distance zero there is no direction to pull in, and dividing by the distance would
        // spoil the velocity.
        rig.position(0) = CVector(0, 0, 0);  // at the point: left alone
        rig.position(1) = c.at;
        rig.step(0.1f);
        EXPECT_TRUE(near3(CVector(0, 0, 0), rig.velocity(0))) << c.strength;
        EXPECT_TRUE(near3(c.velocity, rig.velocity(1))) << c.strength << " falloff " << c.falloff;
    }
}

// The velocity is changed before the particle moves: -10 x 0.1 gives -1, and the same step then
// moves it by -1 x 0.1 = -0.1. The particle outside the region gets no acceleration at all.
TEST_F(ParticleModules, AccelerationActsInTheSameStepAndRespectsItsRegion)
{
    auto* gravity = new CAccelerationModule;
    gravity->acceleration = k.v(0, -10, 0);
    auto* region = new CQuintaraRegion;
    auto* box = new CShapeModule(kQuintaraBoxShapeModuleType, eQuintaraShape_Box);
    static_cast<CQuintaraBox*>(box->shape)->size = CVector(2, 2, 2);
    CParticleRig rig({gravity, new CProbeModule({ePA_position})});
    // The region sits under the effect, beside the particle system, and takes its extent from the
    // box that is its child. The acceleration module reaches it only through linkedModule, which
    // is set before the instance starts.
    adopt(rig.effect, &rig.effect, region);
    adopt(rig.effect, region, box);
    gravity->linkedModule = region;
    ASSERT_TRUE(rig.start());
    rig.add();
    rig.add();
    rig.position(1) = CVector(5, 0, 0);  // outside the box
    rig.step(0.1f);
    EXPECT_TRUE(near3(CVector(0, -1, 0), rig.velocity(0)));
    EXPECT_TRUE(near3(CVector(0, -0.1f, 0), rig.position(0)));
    EXPECT_TRUE(near3(CVector(0, 0, 0), rig.velocity(1)));
}

// A new particle starts white, so a single module gives its colour exactly. A second one
// multiplies each channel, alpha included, as a x b / 255 rounded down: 0x80 x 0x80 is 128 x 128 /
// 255 = 64, or 0x40, while 0xFF x 0x80 stays 0x80.
TEST_F(ParticleModules, InitialColoursMultiplyChannelByChannel)
{
    auto* first = new CInitialColorModule;
    first->initialColor = k.c(0x80FF8040);
    auto* second = new CInitialColorModule;
    second->initialColor = k.c(0x80808080);
    CParticleRig one({first});
    ASSERT_TRUE(one.start());
    one.add();
    EXPECT_EQ(0x80FF8040u, one.at<uint32_t>(0, ePA_color));
    // The first module already belongs to the other rig's effect, so an equal one is made for this
    // rig; sharing it would delete it twice.
    auto* again = new CInitialColorModule;
    again->initialColor = k.c(0x80FF8040);
    CParticleRig two({again, second});
    ASSERT_TRUE(two.start());
    two.add();
    EXPECT_EQ(0x40804020u, two.at<uint32_t>(0, ePA_color));
}

// While the aspect is kept, Y is sizeX x aspect = 2 x 0.5 = 1 and Z is 0. Otherwise each axis has
// its own value.
TEST_F(ParticleModules, InitialSizeKeepsTheAspectOrTakesEachAxis)
{
    auto* keep = new CInitialSizeModule;
    keep->sizeX = k.f(2);
    keep->aspect = k.f(0.5f);
    CParticleRig rig({keep});
    ASSERT_TRUE(rig.start());
    rig.add();
    EXPECT_TRUE(near3(CVector(2, 1, 0), rig.at<CVector>(0, ePA_initialSize), 0));
    // The sizes are read when a particle is added, so changing the live module affects the second
    // particle without caching the effect again.
    keep->keepAspect = false;
    keep->sizeY = k.f(3);
    keep->sizeZ = k.f(4);
    rig.add();
    EXPECT_TRUE(near3(CVector(2, 3, 4), rig.at<CVector>(1, ePA_initialSize), 0));
}

// Reaching the lifetime is enough to end a particle. Two steps of 0.5 add up to exactly 1 in
// floating point, so the second step tests equality, not an overshoot.
TEST_F(ParticleModules, ALifetimeEndsTheParticleInTheFrameItIsReached)
{
    auto* life = new CLifetimeModule;
    life->particleLifetime = k.f(1);
    CParticleRig rig({life});
    ASSERT_TRUE(rig.start());
    rig.add();
    rig.step(0.5f);
    EXPECT_EQ(1, rig.count());
    rig.step(0.5f);
    EXPECT_EQ(0, rig.count());
}

// With no initial size in the layout the multipliers are the size themselves. With one, X is 3 x 2
// = 6, Y stays 3 because multiplierY is unset, and Z stays 0 because a size that keeps its aspect
// has no depth.
TEST_F(ParticleModules, SizeMultipliersScaleTheInitialSizeOrStandAlone)
{
    auto* grow = new CSizeMultiplierModule;
    grow->multiplierX = k.f(2);
    grow->multiplierY = k.f(3);
    grow->multiplierZ = k.f(4);
    CParticleRig bare({grow});
    ASSERT_TRUE(bare.start());
    bare.add();
    bare.step(0.1f);
    EXPECT_TRUE(near3(CVector(2, 3, 4), bare.at<CVector>(0, ePA_currentSize), 0));
    auto* again = new CSizeMultiplierModule;
    again->multiplierX = k.f(2);
    auto* size = new CInitialSizeModule;
    size->sizeX = k.f(3);
    CParticleRig sized({size, again});
    ASSERT_TRUE(sized.start());
    sized.add();
    sized.step(0.1f);
    EXPECT_TRUE(near3(CVector(6, 3, 0), sized.at<CVector>(0, ePA_currentSize), 0));
}

// Colour curves: one key gives its colour at every age, two keys blend
// over the life, channels are held to 0..255, and no keys leave the colour.
TEST_F(ParticleModules, TheColourCurveOverTheLife)
{
    auto* curve = new CColorModule;
    auto* life = new CLifetimeModule;
    life->particleLifetime = k.f(2);
    CParticleRig rig({curve, life});
    ASSERT_TRUE(rig.start());
    rig.add();
    // Written straight into the particle as a marker, so a module that wrote any colour without
    // keys would show.
    rig.at<uint32_t>(0, ePA_currentColor) = 0x12345678u;
    rig.step(0.5f);
    EXPECT_EQ(0x12345678u, rig.at<uint32_t>(0, ePA_currentColor));  // no keys

    // A key lists its time, then alpha, red, green and blue, as the expected colours show.
    // Channels are scaled by 255 and rounded down, so 0.5 becomes 0x7F.
    curve->colorCurve.type = 1;
    *curve->colorCurve.keys.add() = {0, 1, 0, 0.5f, 1};
    rig.step(0.5f);
    EXPECT_EQ(0xFF007FFFu, rig.at<uint32_t>(0, ePA_currentColor));

    *curve->colorCurve.keys.add() = {1, 0, 2, -1, 0};
    rig.step(0.5f);  // age 1 of 2 at the frame's start: halfway
    // Channels are limited after the blend, not before. Red is halfway from 0 to 2, which is 1 and
    // gives 0xFF; limiting the key first would give 0x7F. Green is halfway from 0.5 to -1, which
    // is -0.25 and gives 0.
    EXPECT_EQ(0x7FFF007Fu, rig.at<uint32_t>(0, ePA_currentColor));

}

// The curve's factors are not held to 1 before they multiply: green 0x20 x 2 gives 0x40, while red
// 0x40 x 0.5 gives 0x20 and blue x 0 gives 0.
TEST_F(ParticleModules, ModulatedColourMultipliesTheParticlesColour)
{
    auto* tint = new CInitialColorModule;
    tint->initialColor = k.c(0x80402010);
    auto* curve = new CColorModule;
    curve->modulateColor = true;
    *curve->colorCurve.keys.add() = {0, 1, 0.5f, 2, 0};
    CParticleRig rig({tint, curve});
    ASSERT_TRUE(rig.start());
    rig.add();
    rig.step(0.1f);
    EXPECT_EQ(0x80204000u, rig.at<uint32_t>(0, ePA_currentColor));
}

// The tables are for four frames, the module's default. Ping-pong shows each end frame once per
// turn, so it repeats after 2 x (4 - 1) = 6 frames and position 7 shows frame 1.
TEST_F(ParticleModules, AnimatedTextureFramesByPlayMode)
{
    const float clamp[] = {0, 1, 2, 3, 3, 3, 3, 3};
    const float loop[] = {0, 1, 2, 3, 0, 1, 2, 3};
    const float pingPong[] = {0, 1, 2, 3, 2, 1, 0, 1};
    const float* modes[] = {clamp, loop, pingPong};
    CAnimatedTextureModule texture;
    for (int mode = 0; mode < 3; ++mode) {
        texture.playMode = mode;
        for (int age = 0; age < 8; ++age)
            EXPECT_EQ(modes[mode][age], texture.frameAt(float(age))) << "mode " << mode << " age " << age;
    }
    // One frame or none shows frame 0 in every mode.
    for (int count : {1, 0, -3})
        for (int mode = 0; mode < 3; ++mode) {
            // Loop's length is 0 with no frames and ping-pong's is 0 with one, so a remainder by
            // the length would have no meaning for these counts.
            texture.frameCount = count;
            texture.playMode = mode;
            EXPECT_EQ(0.0f, texture.frameAt(5.5f)) << count << " " << mode;
        }
}

TEST_F(ParticleModules, AnimatedTextureRunsFromTheStartFrameWithTheAge)
{
    auto* texture = new CAnimatedTextureModule;
    texture->playMode = 1;
    texture->frameRate = 2;
    texture->startFrame = k.f(1);
    CParticleRig rig({texture});
    // No other module here asks for the age, so the texture module must request it itself; the
    // layout is already built when the rig is constructed.
    EXPECT_TRUE(rig.system->hasAttrib(ePA_age));
    ASSERT_TRUE(rig.start());
    rig.add();
    rig.step(0.5f);
    rig.step(0.5f);  // age 0.5 at the second frame's start: 1 + 2 x 0.5
    EXPECT_EQ(2.0f, rig.at<float>(0, ePA_currentAnimationFrame));
}

// The drag acts on the rate that the acceleration has just raised. In the other order it would
// scale the initial zero and leave (0.1, 0.2, 0).
TEST_F(ParticleModules, RotationalForcesChangeTheRotationRate)
{
    auto* spin = new CRotationalAccelerationModule;
    auto* orient = new COrientConstant;
    orient->angles = CEulerAngles(1, 2, 0);
    // The constant holds its rotation both as angles and as a matrix, so both are filled to agree.
    orient->matrix.genMatrix(orient->angles);
    // SConstants has no list for orientations, so this pointer owns the constant; declared before
    // the rig, it is destroyed after it.
    std::unique_ptr<COrientConstant> keep(orient);
    spin->rotationalAcceleration = orient;
    auto* slow = new CRotationalDragModule;
    slow->rotationalDrag = k.f(5);
    CParticleRig rig({spin, slow});
    ASSERT_TRUE(rig.start());
    rig.add();
    rig.step(0.1f);
    // +(0.1, 0.2, 0), then x 0.5.
    const CEulerAngles& r = rig.at<CEulerAngles>(0, ePA_rotationRate);
    EXPECT_NEAR(0.05f, r.pitch, 1e-6f);
    EXPECT_NEAR(0.1f, r.heading, 1e-6f);
}

// Mode 2 turns the particle's Z axis along its velocity. Both values are set while the particle is
// added, so no step is needed, and the orientation depends on the velocity being there first.
TEST_F(ParticleModules, InitialOrientationAlongTheVelocity)
{
    auto* velocity = new CInitialVelocityModule;
    velocity->initialVelocity = k.v(0, 0, 5);
    auto* orient = new CInitialOrientationModule;
    orient->orientationMode = 2;
    CParticleRig rig({velocity, orient});
    ASSERT_TRUE(rig.start());
    rig.add();
    CMatrix m;
    m.genMatrix(rig.at<CEulerAngles>(0, ePA_orientation));
    EXPECT_TRUE(near3(CVector(0, 0, 1), m.getBodyZAxisInInertialSpace()));
}

}  // namespace particlemodulestest
