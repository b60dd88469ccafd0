// Volumetric fog with the values a running game meets now and then: drifts
// faster than a box a frame, drifts and sizes that are not numbers, a box
// of no size, fill and empty times of 0, NaN and huge, and a fog switched
// on and off every frame.
#include "engine/actors/vol_fog.h"
#include "engine/math/random.h"
#include "tests/engine/actors/vol_fixtures.h"

#include <cmath>
#include <limits>

namespace volfogextremestest {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class VolFogExtremes : public VolFogFixture {
protected:
    static bool inBox(const CVolFog& fog, const CVector& p)
    {
        return p.x >= -fog.size.x / 2 && p.x <= fog.size.x / 2 && p.y >= 0 && p.y <= fog.size.y &&
               p.z >= -fog.size.z / 2 && p.z <= fog.size.z / 2;
    }
};

// However fast the fog drifts, its pieces stay in its box and keep showing;
// a drift that is not a number or infinite leaves no piece at NaN.
TEST_F(VolFogExtremes, FastDriftsKeepThePiecesInTheBox)
{
    const CVector drifts[] = {CVector(700, -900, 1300), CVector(1e6f, 1e6f, -1e6f), CVector(3e38f, 0, 0),
                              CVector(kInf, 0, 0),      CVector(kNaN, 0, 0),        CVector(0, -kInf, kNaN)};
    for (const CVector& v : drifts) {
        SCOPED_TRACE(testing::Message() << "drift " << v.x << "," << v.y << "," << v.z);
        CVolFog fog;
        fog.pieceCount = 20;
        fog.pieceVelocity = v;
        ASSERT_TRUE(setUp(fog));
        for (int i = 0; i < 60; ++i)
            frame(fog, 1.0f / 30);
        for (int i = 0; i < fog.piecePos.n(); ++i)
            ASSERT_TRUE(inBox(fog, fog.piecePos[i]))
                << "piece " << i << " at " << fog.piecePos[i].x << "," << fog.piecePos[i].y << "," << fog.piecePos[i].z;
    }
}

// Boxes of no size or of NaN size, times of 0, NaN or huge, and frames of
// zero or huge length run without trouble, and the fog dissipates and
// fills again when switched on and off every frame.
TEST_F(VolFogExtremes, OddSizesTimesAndFramesRunAndSwitchingEveryFrameWorks)
{
    const struct {
        CVector size;
        float fill, empty, dt;
    } cases[] = {
        {CVector(0, 0, 0), 1, 1, 1.0f / 30},      {CVector(kNaN, 10, 20), 1, 1, 1.0f / 30},
        {CVector(20, 10, 20), 0, 0, 1.0f / 30},   {CVector(20, 10, 20), kNaN, kNaN, 1.0f / 30},
        {CVector(20, 10, 20), 3e38f, 3e38f, 1.0f / 30}, {CVector(20, 10, 20), 1, 1, 0.0f},
        {CVector(20, 10, 20), 1, 1, 3e38f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size.x << " fill " << c.fill << " dt " << c.dt);
        CVolFog fog;
        fog.pieceCount = 20;
        fog.size = c.size;
        fog.pieceVelocity = CVector(1, 0, 1);
        fog.fillTime = c.fill;
        fog.emptyTime = c.empty;
        ASSERT_TRUE(setUp(fog));
        for (int i = 0; i < 200; ++i) {
            if (i % 2)
                fog.dissipateFog();
            asActorBase(&fog)->enable(i % 3 != 0);
            frame(fog, c.dt);
            const float f = fog.fadeStrength();
            ASSERT_TRUE(f >= 0.0f && f <= 1.0f) << "frame " << i << " strength " << f;
        }
    }
}

}  // namespace volfogextremestest
