// Light bulbs through a level: influencing actors deleted while the bulb
// follows them, a flickering bulb switched off and on and its flicker
// stopped mid-phase, and a bulb deleted between frames. Each frame checks
// what the renderer gets: the queued light and the bulb model's parts.
#include "engine/core/strlist.h"
#include "engine/math/random.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/litebulbfast.h"
#include "engine/render/skybox.h"
#include "tests/engine/render/model_fixture.h"

#include <memory>
#include <new>

namespace litebulbflow {

class LiteBulbFlowTest : public RenderModelTest {
protected:
    void SetUp() override
    {
        RenderModelTest::SetUp();
        installModelServices();
        addModel("flow_bulb", namedPartsModel({"base", "light_on", "light_off"}));
        mountDisc();
        gDynamicLightQueue->count = 0;
        gSkyBox->lightningIntensity = 0;
        gRandomNumber = 777;
    }
    void TearDown() override
    {
        gDynamicLightQueue->count = 0;
        RenderModelTest::TearDown();
    }

    static void setUpActor(CActor& actor)
    {
        FastString error;
        CStrList warnings;
        EXPECT_TRUE(actor.setup(error, warnings)) << (const char*)error;
    }
    // One game frame of the bulbs given: the lights queued for the next.
    static int frame(std::initializer_list<CLiteBulbFast*> bulbs, float dt)
    {
        gDynamicLightQueue->count = 0;
        for (CLiteBulbFast* b : bulbs)
            b->process(dt);
        return gDynamicLightQueue->count;
    }
    // A set-up bulb built in place at x (no model, not an influence of
    // anything yet).
    static CLiteBulbFast* placeAt(void* where, float x)
    {
        CLiteBulbFast* a = new (where) CLiteBulbFast;
        const CVector p(x, 0, 0);
        a->setPos(&p, nullptr);
        setUpActor(*a);
        return a;
    }
};

TEST_F(LiteBulbFlowTest, ADeletedInfluenceStopsMovingTheBulb)
{
    // The second influence lives in storage that the next actor reuses, as
    // the actor heap would.
    alignas(CLiteBulbFast) unsigned char storage[sizeof(CLiteBulbFast)];
    std::unique_ptr<CLiteBulbFast> a(new CLiteBulbFast);
    const CVector pa(0, 0, 0);
    a->setPos(&pa, nullptr);
    setUpActor(*a);
    CLiteBulbFast* b = placeAt(storage, 2);

    CLiteBulbFast bulb;
    bulb.bulb.hActor[0] = CEntityHandle<CActor>(a.get());
    bulb.bulb.hActor[1] = CEntityHandle<CActor>(b);
    bulb.bulb.heightOffset = 0;
    bulb.bulb.deltaMultiplier = 1;
    setUpActor(bulb);
    ASSERT_EQ(2, bulb.bulb.influenceCount);
    EXPECT_EQ(CVector(1, 0, 0), bulb.bulb.restPosition);

    // Both influences step along x: the bulb follows their centre.
    const CVector a1(1, 0, 0), b1(3, 0, 0);
    a->setPos(&a1, nullptr);
    b->setPos(&b1, nullptr);
    ASSERT_EQ(1, frame({&bulb}, 0.1f));
    EXPECT_NEAR(2.0f, bulb.pos.x, 1e-4f);

    // The second influence is deleted; a new actor far away takes its
    // memory. The bulb follows the one influence left.
    b->~CLiteBulbFast();
    CLiteBulbFast* stranger = placeAt(storage, 1000);
    EXPECT_EQ(nullptr, bulb.bulb.hActor[1].ptr());
    const CVector a2(2, 0, 0);
    a->setPos(&a2, nullptr);
    ASSERT_EQ(1, frame({&bulb}, 0.1f));
    EXPECT_NEAR(2.0f, bulb.pos.x, 1e-4f) << "the bulb followed an actor that is not its influence";
    EXPECT_EQ(bulb.pos, gDynamicLightQueue->lights[0].position);

    // The last influence goes too: the bulb stays where it was and still
    // shines there.
    a.reset();
    ASSERT_EQ(1, frame({&bulb}, 0.1f));
    EXPECT_NEAR(2.0f, bulb.pos.x, 1e-4f);
    EXPECT_EQ(bulb.pos, gDynamicLightQueue->lights[0].position);
    stranger->~CLiteBulbFast();
}

TEST_F(LiteBulbFlowTest, AFlickeringBulbSwitchedOffOnAndSteadyOverFrames)
{
    CLiteBulbFast bulb;
    bulb.bulb.modelInstance.setModelName("flow_bulb");
    bulb.bulb.onRGB = 0x00FFC080u;
    bulb.bulb.useFlicker = true;
    bulb.bulb.minFlickerOnTime = bulb.bulb.maxFlickerOnTime = 0.25f;
    bulb.bulb.minFlickerOffTime = bulb.bulb.maxFlickerOffTime = 0.125f;
    setUpActor(bulb);
    ASSERT_TRUE(bulb.bulb.partsValid);
    SLiteBulbCore& core = bulb.bulb;
    auto onShown = [&] { return core.modelInstance.getPartStatus(core.lightOnPart) != 0; };
    auto offShown = [&] { return core.modelInstance.getPartStatus(core.lightOffPart) != 0; };

    // Frame 1 ends the starting phase: 0.125 s dark (two frames),
    // then 0.25 s lit (four). The light and the model agree every frame.
    const bool expectLit[] = {false, false, true, true, true, true, false, false, true};
    for (size_t i = 0; i < sizeof expectLit; ++i) {
        const bool lit = frame({&bulb}, 0.0625f) == 1;
        EXPECT_EQ(expectLit[i], lit) << i;
        EXPECT_EQ(lit, onShown()) << i;
        EXPECT_NE(lit, offShown()) << i;
        if (lit)
            EXPECT_EQ(0x00FFC080u, gDynamicLightQueue->lights[0].colour) << i;
    }

    // Switched off mid-phase: dark, the model shows off, and the phase does
    // not run on while the bulb is off.
    const float timer = core.flickerTimer;
    core.activate(false);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(0, frame({&bulb}, 0.0625f)) << i;
    EXPECT_TRUE(offShown());
    EXPECT_EQ(timer, core.flickerTimer);

    // Switched on again: the on phase it was in carries on.
    core.activate(true);
    EXPECT_EQ(1, frame({&bulb}, 0.0625f));
    EXPECT_TRUE(onShown());

    // The flicker stopped: steady on colour every frame, whatever the phase.
    core.useFlicker = false;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(1, frame({&bulb}, 0.0625f)) << i;
        EXPECT_EQ(0x00FFC080u, gDynamicLightQueue->lights[0].colour) << i;
    }
}

TEST_F(LiteBulbFlowTest, ADeletedBulbIsNoLongerQueuedWhileOthersAre)
{
    std::unique_ptr<CLiteBulbFast> first(new CLiteBulbFast), second(new CLiteBulbFast);
    first->bulb.onRGB = 0x00110000u;
    second->bulb.onRGB = 0x00002200u;
    setUpActor(*first);
    setUpActor(*second);
    EXPECT_EQ(2, frame({first.get(), second.get()}, 0.1f));
    // The queue holds copies: deleting a bulb after queuing leaves them
    // intact for the frame that draws them.
    first.reset();
    EXPECT_EQ(0x00110000u, gDynamicLightQueue->lights[0].colour);
    EXPECT_EQ(1, frame({second.get()}, 0.1f));
    EXPECT_EQ(0x00002200u, gDynamicLightQueue->lights[0].colour);
}

}  // namespace litebulbflow
