// Water patches over many frames: a floating body carried up and down by
// a patch that rises and sinks, and waves raised by a hit that spread and
// settle while the patch moves.
#include "tests/engine/actors/water_actor_fixture.h"

namespace watertest {
namespace {

TEST_F(WaterTest, AFloatingBodyRidesThePatchUpAndDown)
{
    CWaterActorBase* p = newPatch(20, 40, 20, 16, 16, CVector(0, 0, 0));
    p->initRandDH = 0.0f;
    p->heightDelta = 6.0f;
    p->timeToMoveUp = 1.2f;
    p->timeToMoveDown = 2.0f;
    ASSERT_TRUE(p->setup(error, warnings)) << static_cast<const char*>(error);
    dxBody* b = boxBody(CVector(1, -0.3f, -2), 1.0f, 0.001f);
    for (int f = 0; f < 60; ++f)
        frame(p);
    const float restDown = BodyGetPosition(b)[1];
    EXPECT_NEAR(restDown, 0.0f, 1.0f);

    // Rising for 1.2 s (30 frames of 0.04 s), the patch reaches 6 and stays.
    p->state = eWaterState_Rising;
    for (int f = 0; f < 15; ++f)
        frame(p);
    EXPECT_EQ(p->state, eWaterState_Rising);
    EXPECT_NEAR(p->pos.y, 3.0f, 0.05f);
    for (int f = 0; f < 16; ++f)
        frame(p);
    EXPECT_EQ(p->state, eWaterState_Up);
    EXPECT_FLOAT_EQ(p->param, 1.0f);
    EXPECT_FLOAT_EQ(p->pos.y, 6.0f);
    for (int f = 0; f < 75; ++f)
        frame(p);
    // The body rose with the surface and floats where it floated before.
    EXPECT_NEAR(BodyGetPosition(b)[1], restDown + 6.0f, 0.5f);
    float h = 0;
    ASSERT_TRUE(p->getWaterHeight(CVector(1, 6, -2), &h));
    EXPECT_FLOAT_EQ(h, 6.0f);

    // Sinking over 2 s: half-way after 1 s, down after 2.
    p->state = eWaterState_Sinking;
    for (int f = 0; f < 25; ++f)
        frame(p);
    EXPECT_NEAR(p->pos.y, 3.0f, 0.05f);
    for (int f = 0; f < 26; ++f)
        frame(p);
    EXPECT_EQ(p->state, eWaterState_Down);
    EXPECT_FLOAT_EQ(p->pos.y, 0.0f);
    for (int f = 0; f < 90; ++f)
        frame(p);
    EXPECT_NEAR(BodyGetPosition(b)[1], restDown, 0.5f);
    // The still surface has moved with the patch; no wave was made.
    for (int i = 0; i < p->maxWaterX * p->maxWaterZ; ++i)
        ASSERT_NEAR(p->heights[i], p->calmH, 0.05f) << i;
}

}  // namespace
}  // namespace watertest
