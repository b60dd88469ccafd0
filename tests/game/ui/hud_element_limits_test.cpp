// The overlay elements' animations given times that never end or are no
// number at all.
#include "game/ui/hud_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Non-finite times and weights go into the element's animations and into lerpHudColor, and each
// must still give a definite value: an infinite time makes no progress, while a NaN time ends on
// the next process call.
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(HudElementLimits, AnAnimationWithoutEndStaysAtItsStart)
{
    CHudElement e;
    e.colorTo(0xFF000000u, kInf);
    e.scaleTo(3.0f, kInf);
    e.moveTo(CVector(10, 20, 0), kInf);
    // After 1.5 seconds in all, the values must still be those of a new element.
    for (int frame = 0; frame < 3; ++frame)
        e.process(0.5f);
    EXPECT_EQ(0xFFFFFFFFu, e.getColor());
    EXPECT_EQ(1.0f, e.getScale());
    const CVector at = e.getScreenPosition();
    EXPECT_EQ(0.0f, at.x);
    EXPECT_EQ(0.0f, at.y);
}

TEST(HudElementLimits, ChannelsOfNoNumberAreCutToZero)
{
    const float weights[] = {kNaN, kInf, -kInf};
    // Paired by index with the weights: only plus infinity reaches the end color.
    const uint32_t expected[] = {0x00000000u, 0xFFFFFFFFu, 0x00000000u};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(expected[i], lerpHudColor(0x00000000u, 0xFFFFFFFFu, weights[i])) << i;
}

TEST(HudElementLimits, ATimeOfNoNumberEndsTheAnimationAtOnce)
{
    CHudElement e;
    e.fadeTo(0.25f, kNaN);
    e.process(0.1f);
    EXPECT_EQ(0.25f, e.getOpacity());
    e.activate(kNaN);
    e.process(0.1f);
    EXPECT_TRUE(e.isActive());
}

}  // namespace
