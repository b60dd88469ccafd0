// The game's model instance advances its channels by the frame time.
#include <gtest/gtest.h>

#include "game/vadiv/game_model_instance.h"
#include "tests/engine/anim/lookat_fixture.h"

namespace {

TEST(GameModelInstance, ProcessAdvancesTheChannels)
{
    lookat_test::CLookRig rig;
    CGameDefModelInstance instance;
    instance.setModelPtr(&rig.model);
    instance.setAnimation(2, 0.0f, 0.0f, 0);
    instance.process(3.0f / 30.0f);
    EXPECT_NEAR(3.0f, instance.channels[0].frame, 1e-4f);
    instance.setModelPtr(nullptr);
}

}  // namespace
