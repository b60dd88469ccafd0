// Curtains with the values a running game meets now and then: script winds
// that are not numbers or infinite, a walker whose velocity is not a
// number, and frames of huge length. The cloth's box is read by collision
// and drawing, so no NaN may reach it, and the cloth must come back to
// rest once the wind is sane again.
#include "tests/engine/actors/curtain_fixture.h"

#include <limits>

namespace curtainextremestest {

using namespace curtaintest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class CurtainExtremes : public CurtainTest {
protected:
    static bool finite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
    static ::testing::AssertionResult clothFinite(const CCurtain& c)
    {
        for (int i = 0; i < c.getVertexCount(); ++i)
            if (!finite(c.getVertices()[i].bodyPos) || !finite(c.getVertices()[i].worldPos))
                return ::testing::AssertionFailure() << "vertex " << i << " is at NaN";
        if (!finite(c.getBoundingBox().min) || !finite(c.getBoundingBox().max))
            return ::testing::AssertionFailure() << "the box is NaN";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(CurtainExtremes, OddWindsAndPushesLeaveTheClothFiniteAndItSettlesAfterwards)
{
    const struct {
        CVector wind, push;
        float dt;
    } cases[] = {
        {CVector(kNaN, 0, 0), CVector(0, 0, 0), 1.0f / 30},
        {CVector(0, 0, kInf), CVector(0, 0, 0), 1.0f / 30},
        {CVector(0, 0, 3e38f), CVector(0, 0, 0), 1.0f / 30},
        {CVector(0, 0, 0), CVector(kNaN, 0, kNaN), 1.0f / 30},
        {CVector(0, 0, 0), CVector(0, 0, kInf), 1.0f / 30},
        {CVector(0, 0, 4), CVector(0, 0, 1), 3e38f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "wind " << c.wind.x << "," << c.wind.z << " push " << c.push.x << ","
                                        << c.push.z << " dt " << c.dt);
        CCurtain* curtain = this->curtain();
        ASSERT_TRUE(lastSetup);
        show(*curtain);
        curtain->setMaxWind(c.wind);
        curtain->setMinWind(c.wind);
        curtain->windTimer = curtain->maxWindTime;
        CCurtainWalker* w = walker(curtain->pos + CVector(0.3f, -1, 0.2f));
        w->inertia = c.push;
        bool finiteSoFar = true;
        for (int i = 0; i < 20 && finiteSoFar; ++i) {
            curtain->process(c.dt);
            finiteSoFar = clothFinite(*curtain);
            EXPECT_TRUE(clothFinite(*curtain)) << "frame " << i;
        }
        // Calm again and the walker gone: the cloth comes to rest.
        walkers.clear();
        deleteActor(w);
        curtain->setMaxWind(CVector(0, 0, 0));
        curtain->setMinWind(CVector(0, 0, 0));
        curtain->windTimer = curtain->maxWindTime;
        bool slept = false;
        for (int i = 0; i < 1200 && !slept; ++i) {
            step(*curtain);
            slept = !curtain->isAwake();
        }
        EXPECT_TRUE(slept);
        EXPECT_TRUE(clothFinite(*curtain));
    }
}

}  // namespace curtainextremestest
