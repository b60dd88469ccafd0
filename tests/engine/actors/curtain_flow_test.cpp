// A curtain over many frames: a character walks through it and on, the
// cloth parts round the capsule while it passes, swings, and falls back
// asleep near its rest once the character has gone.
#include "tests/engine/actors/curtain_fixture.h"

namespace curtaintest {
namespace {

TEST_F(CurtainTest, AWalkerPassesThroughAndTheClothSettlesBackToSleep)
{
    CCurtain* c = curtain(3, 5, 0.5f, [](CCurtain& k) { k.friction = 0.8f; });
    ASSERT_TRUE(lastSetup);
    ASSERT_EQ(c->getVertexCount(), 7 * 11);
    show(*c);
    CCurtainWalker* w = walker(CVector(0.4f, 0, 17.5f), 0.75f, 4.0f);
    w->inertia = CVector(0, 0, 3);
    int framesTouched = 0;
    // 3 units a second from z 17.5 to 22.5 past the curtain at z 20.
    for (int f = 0; f < 50; ++f) {
        w->pos.z = 17.5f + 0.1f * float(f);
        step(*c);
        bool touched = false;
        for (int i = 0; i < c->getVertexCount(); ++i) {
            const SCurtainVertex& v = c->getVertices()[i];
            touched = touched || v.touched;
            if (v.pinned) {
                ASSERT_EQ(v.bodyPos, v.restPos) << f << " " << i;
                continue;
            }
            // Below the capsule's top cap no free vertex stays inside it.
            const float dx = v.worldPos.x - w->pos.x, dz = v.worldPos.z - w->pos.z;
            if (v.worldPos.y >= 0.0f && v.worldPos.y <= 4.0f + 0.75f / 4 - 0.75f)
                ASSERT_GE(std::sqrt(dx * dx + dz * dz), 0.75f - 1e-3f) << f << " " << i;
        }
        framesTouched += touched;
    }
    // The capsule reached the cloth for a while, then it let go of it.
    EXPECT_GT(framesTouched, 3);
    EXPECT_LT(framesTouched, 50);
    EXPECT_GT(farthestFromRest(*c), 0.2f);

    // Gone: the cloth swings back and sleeps within a fifth of its rest.
    w->pos = CVector(40, 0, 40);
    int f = 0;
    while (c->isAwake() && f < 600) {
        step(*c);
        ++f;
    }
    ASSERT_FALSE(c->isAwake());
    EXPECT_EQ(CCurtain::crashCount, 0);
    for (int i = 0; i < c->getVertexCount(); ++i) {
        const SCurtainVertex& v = c->getVertices()[i];
        if (!v.pinned)
            EXPECT_LE((v.bodyPos - v.restPos).length(), 0.2f) << i;
    }
    // Asleep it stays put and draws no numbers.
    const std::vector<CVector> before = bodyPositions(*c);
    const uint32_t seed = gRandomNumber;
    step(*c, 20);
    EXPECT_EQ(bodyPositions(*c), before);
    EXPECT_EQ(gRandomNumber, seed);

    // The same walk again wakes it as the first did.
    w->pos = CVector(0.4f, 0, 19.8f);
    step(*c);
    EXPECT_TRUE(c->isAwake());
    EXPECT_EQ(CCurtain::crashCount, 1);
}

}  // namespace
}  // namespace curtaintest
