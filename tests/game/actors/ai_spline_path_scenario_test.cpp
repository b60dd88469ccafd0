// AI paths over their life in a level: set up, followed along by time (one
// second a foot), edited while followed (a key warped, keys dropped and the
// path rebuilt), with one or two keys, and looping round a closed course.
#include "engine/core/strlist.h"
#include "engine/math/euler_angles.h"
#include "game/actors/ai_spline_path.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class AiPathScenario : public ::testing::Test {
protected:
    // The path's keys at the points (local to the path, which stands at the
    // origin) with the level's own durations, set up as the loader does.
    void place(const std::vector<CVector>& points, int loopType = CSplinePath::eLoop_Clamp)
    {
        path.loopType = loopType;
        path.setKeyCount(int(points.size()));
        for (int i = 0; i < int(points.size()); ++i) {
            path.getKey(i)->position = points[i];
            path.getKey(i)->duration = 1.0f;
            path.getKey(i)->tangentMode = CSplinePath::eTangentsMode_Linear;
        }
        ASSERT_TRUE(path.setup(error, warnings)) << (const char*)error;
    }
    CVector at(float time) const { return path.getWPosForTime(time); }
    // A follower walking the path at one foot a second checks where it is
    // every half second: at each time t it has walked t feet.
    void walkAlongStraightX(float length)
    {
        for (float t = 0.0f; t <= length; t += 0.5f)
            EXPECT_NEAR(t, at(t).x, 0.05f) << "at " << t << " s";
        EXPECT_NEAR(length, at(length + 3.0f).x, 0.05f);
    }

    CAiSplinePath path;
    FastString error;
    CStrList warnings;
};

TEST_F(AiPathScenario, AFollowerKeepsOneFootASecondAfterAKeyIsWarpedUnderIt)
{
    place({CVector(0, 0, 0), CVector(12, 0, 0), CVector(20, 0, 0)});
    EXPECT_FLOAT_EQ(12.0f, path.getKey(0)->duration);
    EXPECT_FLOAT_EQ(8.0f, path.getKey(1)->duration);
    EXPECT_FLOAT_EQ(20.0f, path.getTotalTime());
    walkAlongStraightX(20.0f);

    // A script moves the end ten feet further while the follower is at 5 s.
    EXPECT_NEAR(5.0f, at(5.0f).x, 0.05f);
    path.warpKey(2, CVector(30, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_NEAR(5.0f, at(5.0f).x, 0.05f);
    EXPECT_FLOAT_EQ(18.0f, path.getKey(1)->duration);
    EXPECT_FLOAT_EQ(30.0f, path.getTotalTime());
    walkAlongStraightX(30.0f);

    // And pulled back in: the path gets shorter again.
    path.warpKey(1, CVector(4, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_FLOAT_EQ(30.0f, path.getTotalTime());
    EXPECT_FLOAT_EQ(4.0f, path.getKey(0)->duration);
    path.warpKey(2, CVector(10, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_FLOAT_EQ(10.0f, path.getTotalTime());
    walkAlongStraightX(10.0f);
}

TEST_F(AiPathScenario, DroppingKeysWhileFollowedAndRebuildingKeepsTheTimingAndTheEnds)
{
    place({CVector(0, 0, 0), CVector(6, 0, 0), CVector(6, 0, 8), CVector(0, 0, 8)});
    ASSERT_FLOAT_EQ(20.0f, path.getTotalTime());
    const CVector beforeDrop = at(9.0f);
    EXPECT_NEAR(6.0f, beforeDrop.x, 0.05f);
    EXPECT_NEAR(3.0f, beforeDrop.z, 0.05f);

    // The last two keys go; until the path is rebuilt, evaluation stays on
    // what is left and never reaches past the last key.
    path.setKeyCount(2);
    for (float t : {0.0f, 5.0f, 9.0f, 14.0f, 40.0f}) {
        const CVector p = at(t);
        EXPECT_GE(p.x, -0.01f) << t;
        EXPECT_LE(p.x, 6.01f) << t;
        EXPECT_NEAR(0.0f, p.z, 0.01f) << t;
    }
    // Rebuilt (the editor warps the end key onto itself): a 6-foot path.
    path.warpKey(1, path.getWKeyPos(1), CEulerAngles(0, 0, 0));
    EXPECT_FLOAT_EQ(6.0f, path.getTotalTime());
    walkAlongStraightX(6.0f);

    // Down to one key: the path is a point whatever the time.
    path.setKeyCount(1);
    ASSERT_TRUE(path.setup(error, warnings));
    EXPECT_EQ(0.0f, path.getTotalTime());
    for (float t : {0.0f, 3.0f, 100.0f})
        EXPECT_EQ(CVector(0, 0, 0), at(t)) << t;
    int key = -1;
    float param = -1.0f;
    EXPECT_EQ(0.0f, path.findClosestTimeToPoint(CVector(5, 0, 5), &key, &param, 0.01f));

    // And back to two keys, 12 feet apart: durations 12 and 0.
    path.setKeyCount(2);
    path.getKey(1)->position = CVector(12, 0, 0);
    path.getKey(1)->tangentMode = CSplinePath::eTangentsMode_Linear;
    ASSERT_TRUE(path.setup(error, warnings));
    EXPECT_FLOAT_EQ(12.0f, path.getKey(0)->duration);
    EXPECT_EQ(0.0f, path.getKey(1)->duration);
    walkAlongStraightX(12.0f);
    EXPECT_FALSE(path.isOccupied());
}

TEST_F(AiPathScenario, AClosedCourseLoopsByDistanceLapAfterLap)
{
    // A square course of 10-foot sides that returns to its start.
    place({CVector(0, 0, 0), CVector(10, 0, 0), CVector(10, 0, 10), CVector(0, 0, 10), CVector(0, 0, 0)},
          CSplinePath::eLoop_Wrap);
    ASSERT_FLOAT_EQ(40.0f, path.getTotalTime());
    const struct {
        float time;
        CVector where;
    } cases[] = {{5, CVector(5, 0, 0)}, {15, CVector(10, 0, 5)}, {25, CVector(5, 0, 10)}, {35, CVector(0, 0, 5)}};
    for (int lap = 0; lap < 3; ++lap)
        for (const auto& c : cases) {
            const CVector p = at(c.time + 40.0f * float(lap));
            EXPECT_NEAR(c.where.x, p.x, 0.05f) << "lap " << lap << " at " << c.time;
            EXPECT_NEAR(c.where.z, p.z, 0.05f) << "lap " << lap << " at " << c.time;
        }
    // Widening one side while laps run keeps the course timed by distance.
    path.warpKey(2, CVector(20, 0, 10), CEulerAngles(0, 0, 0));
    path.warpKey(1, CVector(20, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_FLOAT_EQ(60.0f, path.getTotalTime());
    const CVector p = at(60.0f + 25.0f);
    EXPECT_NEAR(20.0f, p.x, 0.05f);
    EXPECT_NEAR(5.0f, p.z, 0.05f);
}

}  // namespace
