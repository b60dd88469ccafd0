// Camera-path followers with the values a running game meets now and then:
// paths of one key or of repeated keys closed into a loop, follower speeds
// and times that are not numbers, infinite or huge, and frames of zero and
// huge length.
#include "tests/engine/actors/trigger_fixture.h"

#include "engine/actors/camera_path_actor.h"

#include <cmath>
#include <limits>

namespace camerapathextremestest {

using namespace trigger_test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class CameraPathExtremes : public TriggerTest {
protected:
    // A path through the positions given, a second for each key, looped as
    // asked.
    CCameraPathActor* makePath(const std::vector<CVector>& keys, int loopType)
    {
        CCameraPathActor* path = new CCameraPathActor;
        std::snprintf(asActorBase(path)->name, CActorBase::kNameSize, "Loop");
        path->loopType = loopType;
        path->setKeyCount(int(keys.size()));
        for (int i = 0; i < int(keys.size()); ++i) {
            path->getKey(i)->position = keys[i];
            path->getKey(i)->duration = 1.0f;
        }
        game->addActorToList(path);
        actors.push_back(path);
        FastString error;
        CStrList warnings;
        EXPECT_TRUE(path->setup(error, warnings)) << static_cast<const char*>(error);
        return path;
    }
};

// A time that is not a number is clamped like any other: onto the path, so
// that the follower keeps moving and a clamped path still lets it go at
// its end.
TEST_F(CameraPathExtremes, AFollowerTimeThatIsNotANumberLandsOnThePath)
{
    CCameraPathActor* path = makePath({CVector(0, 0, 0), CVector(10, 0, 0), CVector(20, 0, 0)}, 0);
    CWayPoint* rider = makeMover("Rider", CVector(0, 50, 0));
    path->addFollower(rider);
    path->setFollowerTime(rider, kNaN);
    const float t = path->getFollowerTime(rider);
    EXPECT_TRUE(t >= 0.0f && t <= path->getTotalTime()) << t;
    for (int i = 0; i < 100 && path->getFollowerCount() > 0; ++i)
        path->process(1.0f / 10);
    EXPECT_EQ(0, path->getFollowerCount());
}

// Paths of one key, of two keys at one place, and of two keys looped, with
// odd speeds and frame lengths: every follower stays at a real place on
// the path, and nothing hangs.
TEST_F(CameraPathExtremes, OddSpeedsOnDegeneratePathsKeepFollowersOnThePath)
{
    const std::vector<std::vector<CVector>> paths = {
        {CVector(5, 1, 5)},
        {CVector(5, 1, 5), CVector(5, 1, 5)},
        {CVector(0, 1, 0), CVector(10, 1, 0)},
    };
    const struct {
        float speed, dt;
    } cases[] = {{kInf, 1.0f / 30}, {3e38f, 1.0f / 30}, {kNaN, 1.0f / 30}, {1.0f, 3e38f}, {1.0f, kNaN},
                 {1.0f, 0.0f},      {-kInf, 1.0f / 30}};
    for (int loop = 0; loop < 3; ++loop)
        for (size_t n = 0; n < paths.size(); ++n)
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << "loop " << loop << " path " << n << " speed " << c.speed << " dt "
                                                << c.dt);
                CCameraPathActor* path = makePath(paths[n], loop);
                CWayPoint* rider = makeMover("Rider", CVector(0, 50, 0));
                path->addFollower(rider);
                path->setFollowerSpeed(rider, c.speed);
                const CVector before = asActorBase(rider)->pos;
                for (int i = 0; i < 10 && path->getFollowerCount() > 0; ++i) {
                    path->process(c.dt);
                    const CVector& p = asActorBase(rider)->pos;
                    // A follower without a speed above 0 is left where it is.
                    if (!(c.speed > 0))
                        ASSERT_EQ(before, p) << "frame " << i;
                    else
                        ASSERT_TRUE(p.x >= 0 && p.x <= 10 && p.y == 1.0f && p.z >= 0 && p.z <= 5)
                            << "frame " << i << " at " << p.x << "," << p.y << "," << p.z;
                }
            }
}

}  // namespace camerapathextremestest
