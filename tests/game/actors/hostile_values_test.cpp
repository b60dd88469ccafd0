// Level values that are not numbers, or too large to use, reaching an
// actor that pushes other actors' physics bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/actors/gravity_shift.h"
#include "tests/game/actors/physics_volume_fixture.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

bool finite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class HostileGravityShiftTest : public PhysicsVolumeTest {
protected:
    // A shift over a block, swung a quarter cycle (pull along +x or +z),
    // then a few physics frames.
    void swing(const CVector& direction, CPhysicsObject*& o)
    {
        o = block("Box", CVector(0, 5, 0));
        CGravityShift* s = own(new CGravityShift);
        s->direction = direction;
        s->warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
        ASSERT_TRUE(s->setupGracefully(error, warnings)) << (const char*)error;
        s->startShift();
        ASSERT_EQ(1, s->items.n());
        s->phase = 2.0f;
        s->process(0.0f);
        force = externalForce(o->getODEBody(nullptr));
        frames(3);
    }
    CVector force;
};

TEST_F(HostileGravityShiftTest, ADirectionThatIsNotANumberOrOverflowsLeavesTheBodyAlone)
{
    const CVector directions[] = {CVector(kNaN, 0, 0), CVector(0, 0, kNaN), CVector(kInf, 0, 0),
                                  CVector(0, 0, -kInf), CVector(3e38f, 0, 0)};
    for (const CVector& d : directions) {
        SCOPED_TRACE(testing::Message() << "direction " << d.x << ", " << d.z);
        CPhysicsObject* o = nullptr;
        swing(d, o);
        EXPECT_TRUE(finite(force));
        EXPECT_EQ(0.0f, force.x);
        EXPECT_EQ(0.0f, force.z);
        // Not pushed, it falls under the world's pull and stays a number.
        EXPECT_TRUE(finite(bodyPos(o)));
        EXPECT_TRUE(finite(bodyVel(o->getODEBody(nullptr))));
        destroyActors();
    }
}

TEST_F(HostileGravityShiftTest, ALargeButUsableDirectionStillPushes)
{
    CPhysicsObject* o = nullptr;
    swing(CVector(100, 0, 0), o);
    const float m = BodyGetMassValue(o->getODEBody(nullptr));
    EXPECT_NEAR(m * 3200.0f, force.x, m * 0.5f);
    EXPECT_TRUE(finite(bodyPos(o)));
}

} // namespace
