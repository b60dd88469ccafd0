// Animated models: pattern None plays once (the speed counting twice),
// ramps reach their target and a ramped stop ends playing, the waves run
// their fractions over time, set frame moves the geoms only on a change,
// and the script methods and network call members as registered.
#include "engine/actors/animated_model.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_class_type.h"
#include "engine/math/euler_angles.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_container.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "tests/engine/actors/animated_model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class AnimatedModelTest : public AnimatedModelFixture {
protected:
    static std::string text(const String& s) { return (const char*)s; }
};

TEST_F(AnimatedModelTest, PatternNonePlaysOnceAndTheSpeedCountsTwice)
{
    addAnimatedModel("door", 31, 30.0f);
    const struct {
        bool forward;
        float speed;
        float dt;
        int frames;      // frames until it reaches the end
        float endFrame;  // the end
    } cases[] = {
        {true, 1.0f, 1.0f / 32, 32, 30.0f},   // one second
        {true, 2.0f, 1.0f / 32, 8, 30.0f},    // a quarter: twice the speed, twice the step
        {false, 1.0f, 1.0f / 32, 32, 0.0f},   // backwards from the end to the start
        {true, 0.5f, 1.0f / 32, 128, 30.0f},  // four seconds
    };
    // It reaches the end in its time and stops in the frame that would
    // pass it.
    for (const auto& c : cases) {
        CAnimatedModel m;
        ASSERT_TRUE(setUp(m, "door")) << text(error);
        EXPECT_TRUE(m.actorFlags & kActorFlagWantsProcessing);
        if (!c.forward)
            m.setFrame(30);
        m.play(c.forward, eAnimatedModelPlayPattern_None, c.speed, 0.0f);
        for (int i = 1; i < c.frames; ++i)
            m.process(c.dt);
        EXPECT_NE(m.getFrame(), c.endFrame) << c.speed;
        m.process(c.dt);
        EXPECT_EQ(m.getFrame(), c.endFrame) << c.speed;
        EXPECT_EQ(framesUntilStopped(m, c.dt, 1000), 1) << c.speed;
        EXPECT_EQ(m.getFrame(), c.endFrame) << c.speed;
        // Stopped: further frames change nothing.
        m.process(c.dt);
        EXPECT_EQ(m.getFrame(), c.endFrame);
    }

    // At 30 frames a second the last frame comes after one second, give or
    // take the rounding of the 30 steps.
    CAnimatedModel m;
    ASSERT_TRUE(setUp(m, "door")) << text(error);
    m.play(true, eAnimatedModelPlayPattern_None, 1.0f, 0.0f);
    const int frames = framesUntilStopped(m, 1.0f / 30, 100);
    EXPECT_GE(frames, 30);
    EXPECT_LE(frames, 32);
    EXPECT_EQ(m.getFrame(), m.getLastFrame());
    EXPECT_EQ(m.getLastFrame(), 30.0f);
}

TEST_F(AnimatedModelTest, ARampReachesItsSpeedAndARampedStopEndsPlayingInTheFrameItReachesZero)
{
    addAnimatedModel("wheel", 301, 30.0f);
    CAnimatedModel m;
    ASSERT_TRUE(setUp(m, "wheel")) << text(error);
    EXPECT_EQ(m.speed, 1.0f);
    m.play(true, eAnimatedModelPlayPattern_None, 2.0f, 1.0f);
    EXPECT_EQ(m.speed, 1.0f);
    EXPECT_EQ(m.speedRate, 1.0f);
    const float dt = 1.0f / 8;
    for (int i = 1; i <= 8; ++i) {
        m.process(dt);
        EXPECT_FLOAT_EQ(m.speed, 1.0f + i / 8.0f) << i;
    }
    EXPECT_EQ(m.speed, 2.0f);
    EXPECT_EQ(m.speedRate, 0.0f);
    m.process(dt);
    EXPECT_EQ(m.speed, 2.0f);

    m.stop(0.5f);
    EXPECT_TRUE(m.isPlaying());
    EXPECT_EQ(m.speedRate, -4.0f);
    for (int i = 1; i <= 3; ++i) {
        m.process(dt);
        EXPECT_TRUE(m.isPlaying()) << i;
    }
    m.process(dt);
    EXPECT_EQ(m.speed, 0.0f);
    EXPECT_FALSE(m.isPlaying());

    // A stop without a ramp ends at once; a negative speed is taken as 0.
    m.play(true, eAnimatedModelPlayPattern_Saw, 1.0f, 0.0f);
    m.stop(0.0f);
    EXPECT_FALSE(m.isPlaying());
    m.play(true, eAnimatedModelPlayPattern_Saw, -3.0f, 0.0f);
    EXPECT_EQ(m.speed, 0.0f);
    m.process(dt);
    EXPECT_FALSE(m.isPlaying());
}

TEST_F(AnimatedModelTest, APlayWithoutARampCancelsARampStillRunning)
{
    // A saw over 241 frames at 24 fps (L = 10 s), so it never ends by itself.
    addAnimatedModel("gate", 241, 24.0f);
    const float dt = 0.1f;
    const struct {
        float rampSpeed, rampTime;  // the ramp left running: stop (speed < 0) or a play
        float newSpeed;             // then a play at once at this speed
    } cases[] = {
        {-1.0f, 2.0f, 1.5f},  // a slow stop half-way, then play on at 1.5
        {3.0f, 4.0f, 0.5f},   // a ramp up to 3 cut short by a play at 0.5
        {0.0f, 1.0f, 2.0f},   // a ramp down to 0 cut short by a play at 2
    };
    for (const auto& c : cases) {
        CAnimatedModel m;
        ASSERT_TRUE(setUp(m, "gate")) << text(error);
        m.play(true, eAnimatedModelPlayPattern_Saw, 1.0f, 0.0f);
        for (int i = 0; i < 3; ++i)
            m.process(dt);
        if (c.rampSpeed < 0)
            m.stop(c.rampTime);
        else
            m.play(true, eAnimatedModelPlayPattern_Saw, c.rampSpeed, c.rampTime);
        for (int i = 0; i < 5; ++i)
            m.process(dt);
        ASSERT_TRUE(m.isPlaying()) << c.newSpeed;
        m.play(true, eAnimatedModelPlayPattern_Saw, c.newSpeed, 0.0f);
        // The new speed holds frame after frame: the earlier ramp is over.
        for (int i = 1; i <= 40; ++i) {
            m.process(dt);
            ASSERT_EQ(m.speed, c.newSpeed) << c.newSpeed << " frame " << i;
            ASSERT_TRUE(m.isPlaying()) << c.newSpeed << " frame " << i;
        }
        EXPECT_EQ(m.speedRate, 0.0f);
    }
}

TEST_F(AnimatedModelTest, TheWavesRunTheirFractionsOverTheAnimationsLength)
{
    // L = 30 / 30 = 1 s.
    addAnimatedModel("fan", 31, 30.0f);
    const struct {
        int pattern;
        bool forward;
        float speed;
        float t[5];
        float fraction[5];
    } cases[] = {
        {eAnimatedModelPlayPattern_Triangle, true, 1.0f, {0.5f, 1.0f, 1.5f, 2.0f, 3.0f}, {0.5f, 1.0f, 0.5f, 0.0f, 1.0f}},
        {eAnimatedModelPlayPattern_Triangle, true, 2.0f, {0.25f, 0.5f, 0.75f, 1.0f, 1.5f}, {0.5f, 1.0f, 0.5f, 0.0f, 1.0f}},
        {eAnimatedModelPlayPattern_Saw, true, 1.0f, {0.25f, 0.5f, 0.75f, 1.25f, 2.5f}, {0.25f, 0.5f, 0.75f, 0.25f, 0.5f}},
        {eAnimatedModelPlayPattern_Saw, false, 1.0f, {0.25f, 0.5f, 0.75f, 1.25f, 2.5f}, {0.75f, 0.5f, 0.25f, 0.75f, 0.5f}},
        {eAnimatedModelPlayPattern_Sine, true, 1.0f, {0.5f, 1.0f, 1.5f, 2.0f, 3.0f}, {0.5f, 1.0f, 0.5f, 0.0f, 1.0f}},
    };
    const float dt = 1.0f / 64;
    for (const auto& c : cases) {
        CAnimatedModel m;
        ASSERT_TRUE(setUp(m, "fan")) << text(error);
        m.play(c.forward, c.pattern, c.speed, 0.0f);
        float t = 0;
        for (int k = 0; k < 5; ++k) {
            while (t < c.t[k]) {
                m.process(dt);
                t += dt;
            }
            EXPECT_NEAR(m.modelInstance.getCurrentPercent(), c.fraction[k], 1e-4f)
                << "pattern " << c.pattern << " forward " << c.forward << " at " << c.t[k];
        }
        // A wave never ends by itself.
        EXPECT_TRUE(m.isPlaying());
    }

    // After a sine, a saw runs the whole animation again from the start.
    CAnimatedModel m;
    ASSERT_TRUE(setUp(m, "fan")) << text(error);
    m.play(true, eAnimatedModelPlayPattern_Sine, 1.0f, 0.0f);
    m.setFrame(0);
    m.play(true, eAnimatedModelPlayPattern_Saw, 1.0f, 0.0f);
    for (int i = 0; i < 48; ++i)
        m.process(dt);
    EXPECT_NEAR(m.modelInstance.getCurrentPercent(), 0.75f, 1e-4f);
}

TEST_F(AnimatedModelTest, SetFrameMovesTheGeomsOnlyWhenTheFrameChanges)
{
    addAnimatedModel("crane", 5, 4.0f, true);
    CAnimatedModel m;
    ASSERT_TRUE(setUp(m, "crane", true)) << text(error);
    ASSERT_EQ(m.geomList.n(), 1);
    dxGeom* geom = m.geomList[0]->getGeom(0);
    EXPECT_NEAR(GeomGetPosition(geom)[2], 0.5f, 1e-5f);

    m.setFrame(2);
    EXPECT_EQ(m.getFrame(), 2.0f);
    EXPECT_NEAR(GeomGetPosition(geom)[2], 2.5f, 1e-5f);
    // Beyond the last frame: the last one.
    m.setFrame(99);
    EXPECT_EQ(m.getFrame(), 4.0f);
    EXPECT_NEAR(GeomGetPosition(geom)[2], 4.5f, 1e-5f);
    // The same frame again leaves a geom moved by hand where it is.
    const float moved[3] = {7, 7, 7};
    GeomSetPosition(geom, moved[0], moved[1], moved[2]);
    m.setFrame(4);
    EXPECT_EQ(GeomGetPosition(geom)[0], 7.0f);

    // Playing carries the geoms with the parts; the frame-and-timer call
    // sets the frame, then the wave time.
    m.setFrameAndTimer(0, 0.25f);
    EXPECT_EQ(m.waveTime, 0.25f);
    EXPECT_NEAR(GeomGetPosition(geom)[2], 0.5f, 1e-5f);
    m.play(true, eAnimatedModelPlayPattern_None, 1.0f, 0.0f);
    for (int i = 0; i < 4; ++i)
        m.process(0.25f);
    EXPECT_EQ(m.getFrame(), 4.0f);
    m.process(0.25f);
    EXPECT_FALSE(m.isPlaying());
    EXPECT_NEAR(GeomGetPosition(geom)[2], 4.5f, 1e-5f);
}

// Script text lives in low memory, as the machine's strings do.
TEST_F(AnimatedModelTest, ScriptMethodsRunLocallyAndANullObjectFailsTheCall)
{
    VeskoVirtualMachine::init();
    CAnimatedModel::initClass(nullptr);
    addAnimatedModel("gate", 31, 30.0f);
    CAnimatedModel* m = new CAnimatedModel;
    ASSERT_TRUE(setUp(*m, "gate")) << text(error);
    auto call = [](const char* declaration, void* frame) {
        char key[256] = {};
        VeskoVirtualMachine::buildNativeFunctionKey("CAnimatedModel", declaration, key, sizeof key);
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        ASSERT_NE(nullptr, entry) << key;
        reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))(frame);
    };
    const char* const kPlay = "void play(bool forward = true, EAnimatedModelPlayPattern pattern = "
                              "eAnimatedModelPlayPattern_None, float newSpeed = 1.0f, float rampTime = 0.0f)";
    uint8_t frame[32] = {};
    setVeskoFrameWord(frame, 0, ptrToWord(m));
    setVeskoFrameBool(frame, 4, false);
    setVeskoFrameInt(frame, 8, eAnimatedModelPlayPattern_Triangle);
    setVeskoFrameFloat(frame, 12, 3.0f);
    setVeskoFrameFloat(frame, 16, 0.0f);
    call(kPlay, frame);
    EXPECT_TRUE(m->isPlaying());
    EXPECT_FALSE(m->playsForward);
    EXPECT_EQ(m->playPattern, eAnimatedModelPlayPattern_Triangle);
    EXPECT_EQ(m->speed, 3.0f);

    setVeskoFrameWord(frame, 4, ptrToWord(m));
    call("float getLastFrame()", frame);
    EXPECT_EQ(veskoFrameFloat(frame, 0), 30.0f);
    setVeskoFrameWord(frame, 0, ptrToWord(m));
    setVeskoFrameFloat(frame, 4, 12.0f);
    call("void setFrame(float frame)", frame);
    setVeskoFrameWord(frame, 4, ptrToWord(m));
    call("float getFrame()", frame);
    EXPECT_EQ(veskoFrameFloat(frame, 0), 12.0f);
    setVeskoFrameWord(frame, 0, ptrToWord(m));
    setVeskoFrameFloat(frame, 4, 0.0f);
    call("void stop(float rampTime = 0.0f)", frame);
    setVeskoFrameWord(frame, 4, ptrToWord(m));
    call("bool isPlaying()", frame);
    EXPECT_FALSE(veskoFrameBool(frame, 0));

    const struct {
        const char* declaration;
        const char* message;
    } nulls[] = {
        {kPlay, "CAnimatedModel::play - called on NULL object"},
        {"void stop(float rampTime = 0.0f)", "CAnimatedModel::stop - called on NULL object"},
        {"bool isPlaying()", "CAnimatedModel::isPlaying - called on NULL object"},
        {"void setFrame(float frame)", "CAnimatedModel::setFrame - called on NULL object"},
        {"float getFrame()", "CAnimatedModel::getFrame - called on NULL object"},
        {"float getLastFrame()", "CAnimatedModel::getLastFrame - called on NULL object"},
    };
    for (const auto& n : nulls) {
        uint8_t empty[32] = {};
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        call(n.declaration, empty);
        EXPECT_STREQ(n.message, static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage));
        EXPECT_EQ(eProcessTick_NativeException, VeskoVirtualMachine::nativeFunctionExceptionCode);
    }
    delete m;
    VeskoVirtualMachine::kill();
}

TEST_F(AnimatedModelTest, TheClassCarriesFourNetworkCallsAndThePlaceholderModel)
{
    for (int i = 0; i < 2; ++i) {
        VeskoVirtualMachine::init();
        CAnimatedModel::initClass(nullptr);
        VeskoVirtualMachine::kill();
    }
    const CEntityClassType& t = CAnimatedModel::registryEntry;
    ASSERT_EQ(t.netClassType, &CAnimatedModel::NetCAnimatedModel_networkPropertyList);
    EXPECT_EQ(CAnimatedModel::NetCAnimatedModel_networkPropertyList.networkCallCount, 4);
    const char* const keys[] = {"CAnimatedModel_CRPC_net_setAnimFrameAndTimer", "CAnimatedModel_CRPC_play",
                                "CAnimatedModel_CRPC_stop", "CAnimatedModel_CRPC_setFrame"};
    const int32_t indices[] = {CAnimatedModel::CRPC_net_setAnimFrameAndTimer::propertyIndex,
                               CAnimatedModel::CRPC_play::propertyIndex, CAnimatedModel::CRPC_stop::propertyIndex,
                               CAnimatedModel::CRPC_setFrame::propertyIndex};
    const int bytes[] = {8, 16, 4, 4};
    for (int i = 0; i < 4; ++i) {
        const CEntityProperty* p = t.findPropertyByKey(keys[i]);
        ASSERT_NE(p, nullptr) << keys[i];
        EXPECT_EQ(p->dataType, CEntityProperty::eDataType_RPC);
        EXPECT_TRUE(p->hasFlag(CEntityProperty::eFlag_Network1));
        EXPECT_EQ(p->index, indices[i]);
        EXPECT_EQ(p->size, bytes[i]);
    }
    // In the order of the class's fields.
    EXPECT_LT(t.findPropertyByKey(keys[0])->index, t.findPropertyByKey("playPattern")->index);
    EXPECT_LT(t.findPropertyByKey("playsForward")->index, t.findPropertyByKey(keys[1])->index);

    CAnimatedModel m;
    EXPECT_STREQ(m.modelInstance.getModelName(), "placeholder_ani.smf");
    EXPECT_EQ(m.playPattern, eAnimatedModelPlayPattern_Saw);
    EXPECT_FALSE(m.isPlaying());
}

} // namespace
